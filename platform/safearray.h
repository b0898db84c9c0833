#pragma once
// The data of a SAFEARRAY for the lifetime of a scope. Uses only Windows API
// names, so it builds against the Windows headers and against Corvane's own
// layer alike.

#include "platform/com.h"

namespace corvane {

// SafeArrayAccessData on construction (which locks the array, so that it
// cannot be destroyed or resized meanwhile), SafeArrayUnaccessData at scope
// end when the access was granted. A refused access (a null array, too many
// locks) leaves data() null and result() failed.
class ScopedArrayData {
public:
    explicit ScopedArrayData(SAFEARRAY* array) noexcept
        : array_(array), result_(SafeArrayAccessData(array, &data_))
    {
        if (FAILED(result_))
            data_ = nullptr;
    }
    ~ScopedArrayData()
    {
        if (SUCCEEDED(result_))
            SafeArrayUnaccessData(array_);
    }
    ScopedArrayData(const ScopedArrayData&) = delete;
    ScopedArrayData& operator=(const ScopedArrayData&) = delete;

    HRESULT result() const noexcept { return result_; }
    // The array's first element, read as T.
    template <class T>
    T* data() const noexcept
    {
        return static_cast<T*>(data_);
    }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
    HRESULT result_;
};

} // namespace corvane
