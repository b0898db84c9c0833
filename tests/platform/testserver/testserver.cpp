// A minimal in-process server: one class (CLSID_CorvaneTestServer) whose
// objects answer ITestServer. Built twice, once without its
// DllGetClassObject, to see the runtime refuse such a library.

#include "platform/com.h"
#include "platform/comobject.h"
#include "tests/platform/testserver/testserver.h"

#include <atomic>

namespace {

// Objects and class factories alive, plus server locks.
std::atomic<long>& moduleReferences()
{
    static std::atomic<long> references{0};
    return references;
}

class TestServer final
    : public corvane::ComObject<corvane::Implements<ITestServer, IID_ITestServer>> {
public:
    TestServer() { ++moduleReferences(); }

    HRESULT STDMETHODCALLTYPE Identify(LONG* origin) override
    {
        *origin = originServerModule;
        return S_OK;
    }

private:
    ~TestServer() override { --moduleReferences(); }
};

} // namespace

#ifndef CORVANE_TESTSERVER_WITHOUT_ENTRY
namespace {

HRESULT createTestServer(REFIID iid, void** object)
{
    return corvane::createComObject<TestServer>(iid, object);
}

} // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_CorvaneTestServer)
        return CLASS_E_CLASSNOTAVAILABLE;
    return corvane::ModuleClassFactory<createTestServer, moduleReferences>::getClassObject(riid,
                                                                                           ppv);
}
#endif

extern "C" HRESULT DllCanUnloadNow()
{
    return moduleReferences() == 0 ? S_OK : S_FALSE;
}
