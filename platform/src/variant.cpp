// VARIANT initialisation, release and copy with oleaut32's rules.

#include "platform/com.h"

namespace {

// The type codes a VARIANT may hold: the base types up to VT_UINT (15 is
// unassigned), VT_RECORD and VT_CLSID, each optionally by reference or as
// an array, except that VT_EMPTY and VT_NULL have no reference or array
// form. VT_VECTOR and VT_RESERVED belong to PROPVARIANTs only.
bool isValidVariantType(VARTYPE vt)
{
    const VARTYPE extra = vt & ~VT_TYPEMASK;
    const VARTYPE base = vt & VT_TYPEMASK;
    if (extra & (VT_VECTOR | VT_RESERVED))
        return false;
    if (!(base < VT_VOID || base == VT_RECORD || base == VT_CLSID))
        return false;
    if ((extra & (VT_BYREF | VT_ARRAY)) && base <= VT_NULL)
        return false;
    return base != 15;
}

} // namespace

extern "C" void WINAPI VariantInit(VARIANTARG* pvarg)
{
    if (pvarg)
        pvarg->vt = VT_EMPTY;
}

extern "C" HRESULT WINAPI VariantClear(VARIANTARG* pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    if (!isValidVariantType(pvarg->vt))
        return DISP_E_BADVARTYPE;
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            // A locked array stays where it is, still owned by the variant,
            // so that the caller can unlock it and clear again.
            const HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr))
                return hr;
            pvarg->parray = nullptr;
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
            pvarg->bstrVal = nullptr;
        } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
            IUnknown* unknown = pvarg->punkVal;
            pvarg->punkVal = nullptr;
            pvarg->vt = VT_EMPTY;
            if (unknown)
                unknown->Release();
        }
    }
    pvarg->vt = VT_EMPTY;
    return S_OK;
}

extern "C" HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc)
{
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (pvargSrc->vt == VT_CLSID || !isValidVariantType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    if (pvargDest == pvargSrc)
        return S_OK;
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr))
        return hr;

    VARIANT copy = *pvargSrc;
    if (!(pvargSrc->vt & VT_BYREF)) {
        if (pvargSrc->vt & VT_ARRAY) {
            hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
        } else if (pvargSrc->vt == VT_BSTR) {
            if (pvargSrc->bstrVal) {
                copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                                     SysStringByteLen(pvargSrc->bstrVal));
                if (!copy.bstrVal)
                    hr = E_OUTOFMEMORY;
            }
        } else if (pvargSrc->vt == VT_UNKNOWN || pvargSrc->vt == VT_DISPATCH) {
            if (copy.punkVal)
                copy.punkVal->AddRef();
        } else if (pvargSrc->vt == VT_RECORD) {
            // Copying a record needs its IRecordInfo, which this layer
            // does not provide.
            hr = E_NOTIMPL;
        }
    }
    if (FAILED(hr))
        return hr; // the destination stays VT_EMPTY
    *pvargDest = copy;
    return S_OK;
}
