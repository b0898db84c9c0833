#pragma once
// The component runtime on the calling thread for the lifetime of a scope:
// CoInitialize(NULL) (a single-threaded apartment) on entry, CoUninitialize
// on exit — the latter only when the start succeeded, since an apartment of
// another kind, set up by someone else, is not ours to close.

#include "platform/com.h"

namespace corvane {

class ComRuntime {
public:
    ComRuntime() : result_(CoInitialize(nullptr)) {}
    ~ComRuntime()
    {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComRuntime(const ComRuntime&) = delete;
    ComRuntime& operator=(const ComRuntime&) = delete;

    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

} // namespace corvane
