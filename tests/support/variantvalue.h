#pragma once
// A VARIANT as a test script describes it: a plain value that can be copied
// freely and is turned into a real VARIANT each time the test reader hands
// one out.

#include "platform/com.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::test {

class VariantValue {
public:
    VariantValue() = default; // VT_EMPTY

    static VariantValue empty() { return {}; }
    static VariantValue null();
    static VariantValue i1(signed char value);
    static VariantValue ui1(unsigned char value);
    static VariantValue i2(SHORT value);
    static VariantValue ui2(USHORT value);
    static VariantValue i4(LONG value);
    static VariantValue ui4(ULONG value);
    static VariantValue int32(INT value);   // VT_INT
    static VariantValue uint32(UINT value); // VT_UINT
    static VariantValue i8(LONGLONG value);
    static VariantValue ui8(ULONGLONG value);
    static VariantValue r4(float value);
    static VariantValue r8(double value);
    static VariantValue boolean(bool value); // VARIANT_TRUE is -1
    // Handed out as a fresh BSTR on every call; the receiver owns it.
    static VariantValue bstr(std::string_view utf8);
    static VariantValue bstr(std::basic_string_view<OLECHAR> utf16);
    // Any type word with the given 8 payload bytes and no resource attached
    // (VT_DATE, VT_ERROR, VT_CY, or nonsense types a faulty reader might give).
    static VariantValue raw(VARTYPE type, std::uint64_t payload);
    // VT_BYREF | target's type, pointing at storage that this value (and
    // every copy of it) keeps alive: the receiver must not free it.
    static VariantValue byRef(const VariantValue& target);

    VARTYPE type() const noexcept { return type_; }

    // Overwrites *out (whatever it held) with a new VARIANT of this value.
    // Returns E_OUTOFMEMORY when a BSTR cannot be made.
    HRESULT copyTo(VARIANT* out) const;

    // For messages: "VT_I2 2", "VT_BSTR \"Predicted\"", ...
    std::string describe() const;

private:
    struct ByRefTarget;

    VARTYPE type_ = VT_EMPTY;
    std::uint64_t payload_ = 0;           // scalar bits, as they lie in the VARIANT
    std::basic_string<OLECHAR> text_;     // VT_BSTR
    std::shared_ptr<ByRefTarget> target_; // VT_BYREF
};

} // namespace corvane::test
