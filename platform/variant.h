#pragma once
// RAII ownership of a VARIANT. Uses only Windows API names, so it builds
// against the Windows headers and against Corvane's own layer alike.

#include "platform/com.h"

namespace corvane {

// A VARIANT that starts empty (VT_EMPTY), so that a callee leaving it
// untouched reads as "no value", and that gives back whatever it was given on
// every way out: an array it holds by value is destroyed with
// SafeArrayDestroy, anything else (a string, an interface) is cleared with
// VariantClear. A by-reference VARIANT owns nothing.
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
    void release() noexcept
    {
        if (value_.vt == VT_EMPTY)
            return;
        if ((value_.vt & VT_ARRAY) != 0 && (value_.vt & VT_BYREF) == 0) {
            SafeArrayDestroy(value_.parray);
            value_.parray = nullptr;
            value_.vt = VT_EMPTY;
            return;
        }
        VariantClear(&value_);
    }

    VARIANT value_;
};

} // namespace corvane
