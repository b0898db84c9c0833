#pragma once
// Small COM objects for the layer's tests.

#include "platform/com.h"
#include "platform/comobject.h"
#include "platform/comruntime.h"
#include "tests/platform/testserver/testserver.h"

namespace corvane::test {

// A stack object whose references are only counted, so a test can check
// who holds how many. It starts with the one reference of its owner.
class CountedObject final
    : public ComObjectWith<ComLifetime::ownedByScope, Implements<IDispatch, IID_IDispatch>> {
public:
    CountedObject() = default;

    ULONG refs() const { return references(); }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        return E_NOTIMPL;
    }
};

// The test executable's own implementation of ITestServer.
class LocalTestServer final : public ComObject<Implements<ITestServer, IID_ITestServer>> {
public:
    HRESULT STDMETHODCALLTYPE Identify(LONG* origin) override
    {
        *origin = originTestExecutable;
        return S_OK;
    }

private:
    ~LocalTestServer() override = default;
};

// A stack class factory for LocalTestServer, counting its references like
// CountedObject.
class LocalFactory final : public ClassFactoryWith<ComLifetime::ownedByScope> {
public:
    LocalFactory() = default;

    ULONG refs() const { return references(); }

private:
    HRESULT create(REFIID riid, void** ppv) override
    {
        return createComObject<LocalTestServer>(riid, ppv);
    }
};

} // namespace corvane::test
