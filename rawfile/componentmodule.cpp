// The in-process server library of the reader component: its class factory
// and the two entry points through which COM finds and unloads it.

#include "rawfile/component.h"

#include <new>

#ifdef _WIN32
// Exported through corvane_rawfile.def.
#  define CORVANE_EXPORT
#else
#  define CORVANE_EXPORT __attribute__((visibility("default")))
#endif

namespace corvane::rawfile {
namespace {

class RawFileClassFactory final : public IClassFactory {
public:
    RawFileClassFactory() { ++componentModuleReferences(); }
    RawFileClassFactory(const RawFileClassFactory&) = delete;
    RawFileClassFactory& operator=(const RawFileClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG remaining = --references_;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return createRawFileComponent(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        lock ? ++componentModuleReferences() : --componentModuleReferences();
        return S_OK;
    }

private:
    ~RawFileClassFactory() { --componentModuleReferences(); }

    std::atomic<ULONG> references_{1};
};

} // namespace
} // namespace corvane::rawfile

extern "C" CORVANE_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_CorvaneRawfile)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) corvane::rawfile::RawFileClassFactory;
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

extern "C" CORVANE_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return corvane::rawfile::componentModuleReferences() == 0 ? S_OK : S_FALSE;
}
