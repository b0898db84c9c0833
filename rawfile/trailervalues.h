#pragma once
// Trailer-extra values read as numbers, whichever integer or real type the
// instrument chose for the field.

#include "rawfile/genericdata.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::rawfile {

class RawFile;

// The double nearest to the shortest decimal text of `value`: narrowed, it
// gives `value` again, and written as a double it gives the float's own
// short text (0.1f becomes 0.1, not 0.10000000149011612). The instruments
// write decimal values into their FLOAT fields; this is the value they wrote,
// for code that carries reals as doubles. Infinities and NaN stay as they
// are.
double decimalWidening(float value);

// The value of a DOUBLE field as stored, of a FLOAT field by
// decimalWidening; nullopt for every other type.
std::optional<double> realValueOf(const TypedValue& value);

// The value of an integer field (CHAR to ULONG); nullopt for the boolean,
// real, text and empty types.
std::optional<std::int64_t> integerValueOf(const TypedValue& value);

// The scan's trailer value of the field with this label as a real or an
// integer; nullopt when the file has no such field or it holds another type.
std::optional<double> realTrailerValue(const RawFile& raw, std::int32_t scan,
                                       std::string_view label);
std::optional<std::int64_t> integerTrailerValue(const RawFile& raw, std::int32_t scan,
                                                std::string_view label);

} // namespace corvane::rawfile
