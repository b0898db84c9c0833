#pragma once
// The interface of the test server module, which stands in for an in-process
// server library of the class table.

#include "platform/com.h"

// {6E3B2C1D-7A4F-4B8E-9C2D-1F0A3B5C7D9E}. Not an inline variable: g++ gives
// those a GNU unique symbol, and glibc never unloads a library that has
// one, which would hide whether the runtime unloads its servers.
const IID IID_ITestServer = {0x6E3B2C1D, 0x7A4F, 0x4B8E,
                                    {0x9C, 0x2D, 0x1F, 0x0A, 0x3B, 0x5C, 0x7D, 0x9E}};

// Which implementation answered: the module loaded from the class table, or
// an object of the test executable itself.
enum TestServerOrigin : LONG { originServerModule = 1, originTestExecutable = 2 };

struct ITestServer : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Identify(LONG* origin) = 0;
};
