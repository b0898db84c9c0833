#pragma once
// The COM state each thread carries: its apartment initialisation count and
// its current error object. Held in one thread-local object so that their
// order of destruction at thread exit is fixed: the final uninitialisation
// may still drop the error object.

#include "platform/com.h"
#include "platform/comptr.h"

namespace corvane::platform {

struct ThreadState {
    ULONG initCount = 0;
    DWORD concurrencyModel = COINIT_APARTMENTTHREADED;
    DWORD lastError = 0;
    ComPtr<IErrorInfo> errorInfo;

    ThreadState() = default;
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
    // A thread that ends without its last CoUninitialize is uninitialised
    // here, so its class registrations do not outlive it.
    ~ThreadState();
};

ThreadState& threadState();

// Runs when a thread's initialisation count drops to zero (runtime.cpp).
void uninitializeThread(ThreadState& state);

} // namespace corvane::platform
