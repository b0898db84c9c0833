#pragma once
// The interface of the test server module, which stands in for an in-process
// server library of the class table.

#include "platform/com.h"
#include "platform/guid.h"

// The test server's class, registered for the class table by the build
// (tests/platform/CMakeLists.txt reads these lines).
#define CORVANE_TESTSERVER_CLSID "{5A0C7E21-3B9D-4F62-A8E1-0D4C6B2F9A37}"
#define CORVANE_TESTSERVER_PROGID "Corvane.TestServer.1"
#define CORVANE_TESTSERVER_THREADING_MODEL "Apartment"

// {6E3B2C1D-7A4F-4B8E-9C2D-1F0A3B5C7D9E}, defined in testserverids.cpp,
// which the server module and the tests both build. Not an inline variable:
// g++ gives those a GNU unique symbol, and glibc never unloads a library
// that has one, which would hide whether the runtime unloads its servers.
extern const IID IID_ITestServer;
extern const CLSID CLSID_CorvaneTestServer;

// Which implementation answered: the module loaded from the class table, or
// an object of the test executable itself.
enum TestServerOrigin : LONG { originServerModule = 1, originTestExecutable = 2 };

struct ITestServer : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Identify(LONG* origin) = 0;
};
