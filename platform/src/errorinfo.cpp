// Error objects (CreateErrorInfo) and the thread's current error object
// (SetErrorInfo / GetErrorInfo).

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/comobject.h"
#include "threadstate.h"

namespace corvane::platform {
namespace {

// One object behind both interfaces: the component fills it through
// ICreateErrorInfo, the client reads it through IErrorInfo.
class ErrorInfo final : public ComObject<Implements<IErrorInfo, IID_IErrorInfo>,
                                         Implements<ICreateErrorInfo, IID_ICreateErrorInfo>> {
public:
    // IErrorInfo: every string comes back as the caller's own copy.
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override
    {
        if (!pGUID)
            return E_INVALIDARG;
        *pGUID = guid_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* out) override { return copyOut(source_, out); }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* out) override
    {
        return copyOut(description_, out);
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* out) override { return copyOut(helpFile_, out); }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* out) override
    {
        if (!out)
            return E_INVALIDARG;
        *out = helpContext_;
        return S_OK;
    }

    // ICreateErrorInfo: the strings are copied in; null clears one.
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override
    {
        guid_ = rguid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR text) override { return copyIn(text, source_); }
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR text) override
    {
        return copyIn(text, description_);
    }
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR text) override
    {
        return copyIn(text, helpFile_);
    }
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD context) override
    {
        helpContext_ = context;
        return S_OK;
    }

private:
    ~ErrorInfo() override = default;

    static HRESULT copyOut(const ScopedBstr& value, BSTR* out)
    {
        if (!out)
            return E_INVALIDARG;
        *out = nullptr;
        if (!value)
            return S_OK;
        *out = SysAllocStringLen(value.get(), value.length());
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT copyIn(LPCOLESTR text, ScopedBstr& value)
    {
        ScopedBstr copy(text ? SysAllocString(text) : nullptr);
        if (text && !copy)
            return E_OUTOFMEMORY;
        value = std::move(copy);
        return S_OK;
    }

    GUID guid_ = GUID_NULL;
    ScopedBstr source_;
    ScopedBstr description_;
    ScopedBstr helpFile_;
    DWORD helpContext_ = 0;
};

} // namespace
} // namespace corvane::platform

using namespace corvane::platform;

extern "C" HRESULT WINAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (!pperrinfo)
        return E_INVALIDARG;
    return corvane::createComObject<ErrorInfo>(IID_ICreateErrorInfo,
                                               reinterpret_cast<void**>(pperrinfo));
}

extern "C" HRESULT WINAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo)
{
    if (dwReserved != 0)
        return E_INVALIDARG;
    // Swap first, release after: the old object's Release may run code that
    // sets error info again.
    corvane::ComPtr<IErrorInfo> old(perrinfo);
    old.swap(threadState().errorInfo);
    return S_OK;
}

extern "C" HRESULT WINAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo)
{
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = nullptr;
    if (dwReserved != 0)
        return E_INVALIDARG;
    *pperrinfo = threadState().errorInfo.detach();
    return *pperrinfo ? S_OK : S_FALSE;
}
