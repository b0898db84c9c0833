#pragma once
// RAII ownership of a VARIANT. Uses only Windows API names, so it builds
// against the Windows headers and against Corvane's own layer alike.

#include "platform/com.h"

namespace corvane {

// A VARIANT that starts empty (VT_EMPTY), so that a callee leaving it
// untouched reads as "no value", and that gives back whatever it was given on
// every way out through VariantClear: an array it holds by value is
// destroyed, a string freed, an interface released. A by-reference VARIANT
// owns nothing.
class ScopedVariant {
public:
    ScopedVariant() noexcept { VariantInit(&value_); }
    ~ScopedVariant() { release(); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    // For out-parameters (VARIANT*).
    VARIANT* get() noexcept { return &value_; }
    const VARIANT& operator*() const noexcept { return value_; }
    const VARIANT* operator->() const noexcept { return &value_; }

private:
    // VariantClear destroys an array held by value, frees a string and
    // releases an interface; it leaves a by-reference VARIANT's target alone.
    void release() noexcept { VariantClear(&value_); }

    VARIANT value_;
};

} // namespace corvane
