// Placeholder bodies until the implementation lands.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/com.h"
extern "C" {
// Returns a value-initialised DWORD, which is 0, for any thread. SetLastError below stores
// nothing, so the value passed to it is never read back here.
DWORD WINAPI GetLastError(void) { return {}; }
void WINAPI SetLastError(DWORD errorCode) {  }
// Both conversion calls return 0 for every input, set no error code and write nothing to the
// output buffer. A caller that sizes its buffer from a first query therefore gets a size of zero.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByteStr, int cbMultiByte, LPWSTR wideCharStr, int cchWideChar) { return {}; }
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wideCharStr, int cchWideChar, LPSTR multiByteStr, int cbMultiByte, LPCCH defaultChar, LPBOOL usedDefaultChar) { return {}; }
// Each BSTR allocator returns a null BSTR. The two reallocation calls return 0 and leave *pbstr
// unchanged, so callers see every allocation fail.
BSTR WINAPI SysAllocString(const OLECHAR* psz) { return {}; }
BSTR WINAPI SysAllocStringLen(const OLECHAR* psz, UINT len) { return {}; }
BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len) { return {}; }
INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz) { return {}; }
INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) { return {}; }
// Frees nothing. The two length queries below return 0 for any BSTR, including a null one.
void WINAPI SysFreeString(BSTR bstrString) {  }
UINT WINAPI SysStringLen(BSTR bstr) { return {}; }
UINT WINAPI SysStringByteLen(BSTR bstr) { return {}; }
// Leaves vt as it was, so nothing here marks the variant VT_EMPTY.
void WINAPI VariantInit(VARIANTARG* pvarg) {  }
// VariantClear and VariantCopy return E_NOTIMPL without touching either argument, so a FAILED()
// check on them is always taken.
HRESULT WINAPI VariantClear(VARIANTARG* pvarg) { return E_NOTIMPL; }
HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) { return E_NOTIMPL; }
// Both creation calls return null. The descriptor, data and lock calls that follow return
// E_NOTIMPL without writing *ppsaOut or *ppvData, so those keep whatever the caller stored there.
SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) { return {}; }
SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) { return {}; }
HRESULT WINAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayAllocData(SAFEARRAY* psa) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayDestroyData(SAFEARRAY* psa) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa) { return E_NOTIMPL; }
// The dimension count and element size read as 0 for any array, including a null one.
UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa) { return {}; }
UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa) { return {}; }
HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) { return E_NOTIMPL; }
HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) { return E_NOTIMPL; }
// All three error-info calls return E_NOTIMPL and leave *pperrinfo unwritten, so a caller that
// reads it afterwards must have initialised it.
HRESULT WINAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) { return E_NOTIMPL; }
HRESULT WINAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) { return E_NOTIMPL; }
HRESULT WINAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) { return E_NOTIMPL; }
// Both initialisers fail with E_NOTIMPL and CoUninitialize does nothing, so these bodies keep no
// per-thread count.
HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return E_NOTIMPL; }
HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) { return E_NOTIMPL; }
void WINAPI CoUninitialize(void) {  }
// Allocation and reallocation return null for any size, including 0. CoTaskMemFree ignores its
// pointer.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return {}; }
LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return {}; }
void WINAPI CoTaskMemFree(LPVOID pv) {  }
HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) { return E_NOTIMPL; }
HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) { return E_NOTIMPL; }
// Reports 0 characters written and leaves lpsz untouched. The GUID parsers and formatters around
// it return E_NOTIMPL.
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) { return {}; }
HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return E_NOTIMPL; }
HRESULT WINAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return E_NOTIMPL; }
HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) { return E_NOTIMPL; }
// Class-object lookup, creation, registration and revocation all return E_NOTIMPL, and *ppv and
// *lpdwRegister are not written.
HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid, LPVOID* ppv) { return E_NOTIMPL; }
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) { return E_NOTIMPL; }
HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister) { return E_NOTIMPL; }
HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister) { return E_NOTIMPL; }
HRESULT WINAPI CoRegisterProgID(LPCOLESTR progId, REFCLSID clsid, DWORD* cookie) { return E_NOTIMPL; }
HRESULT WINAPI CoRevokeProgID(DWORD cookie) { return E_NOTIMPL; }
// Returns E_NOTIMPL whatever directory is given.
HRESULT WINAPI CorvaneSetServerDirectoryForTesting(LPCSTR absoluteDirectory) { return E_NOTIMPL; }
}
