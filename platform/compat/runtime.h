#pragma once
// The COM runtime of ole32/combase: apartment initialisation, task memory,
// GUID strings, and class lookup and creation for in-process servers.
//
// Initialisation is counted per thread. Class objects registered with
// CoRegisterClassObject are visible to every thread of the process and are
// revoked when the registering thread's last CoUninitialize runs. Server
// libraries loaded for the class table stay loaded until the last
// CoUninitialize of the process (or process end).

#include "platform/compat/oleauto.h"

typedef enum tagCOINIT {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8
} COINIT;

typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_INPROC_SERVER16 = 0x8,
    CLSCTX_REMOTE_SERVER = 0x10
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL                                                                                 \
    (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

typedef enum tagREGCLS {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
    REGCLS_SUSPENDED = 4,
    REGCLS_SURROGATE = 8
} REGCLS;

// Remote activation is not supported; the type exists for the signature.
struct _COSERVERINFO;
typedef struct _COSERVERINFO COSERVERINFO;

// The entry points an in-process server library exports.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)(void);

// pvReserved must be null. S_OK for the thread's first initialisation,
// S_FALSE for each further one (each needs its CoUninitialize), and
// RPC_E_CHANGED_MODE (not counted) when asked for the other concurrency model.
EXTERN_C HRESULT WINAPI CoInitialize(LPVOID pvReserved);
EXTERN_C HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
EXTERN_C void WINAPI CoUninitialize(void);

EXTERN_C LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
EXTERN_C LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
EXTERN_C void WINAPI CoTaskMemFree(LPVOID pv);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" exactly (hex digits of either
// case). CLSIDFromString also accepts a registered ProgID; anything else is
// CO_E_CLASSSTRING. A null string gives GUID_NULL.
EXTERN_C HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// As above without ProgIDs: E_INVALIDARG for a string of the wrong length,
// CO_E_IIDSTRING for a malformed one.
EXTERN_C HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// Writes the braced upper-case form (38 characters and a NUL); returns the
// characters written including the NUL, or 0 when cchMax is below 39.
EXTERN_C int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The same form in task memory (free with CoTaskMemFree).
EXTERN_C HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
EXTERN_C HRESULT WINAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);

// Resolves a ProgID (compared without regard to ASCII case, as registry keys
// are): the process's own registrations first, then the class table.
// CO_E_CLASSSTRING for an unknown ProgID.
EXTERN_C HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);

// Class objects registered by this process come first; then the class table
// (platform/compat/classregistry.h), whose server library is loaded on first
// use. Needs an initialised thread (CO_E_NOTINITIALIZED). Unknown class, or none for the
// requested context: REGDB_E_CLASSNOTREG. Server library missing:
// CO_E_DLLNOTFOUND; without DllGetClassObject: CO_E_ERRORINDLL.
EXTERN_C HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext,
                                         COSERVERINFO* pServerInfo, REFIID riid, LPVOID* ppv);
// CoGetClassObject for IClassFactory, then CreateInstance(pUnkOuter, riid);
// *ppv is null on every failure.
EXTERN_C HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                         REFIID riid, LPVOID* ppv);

// Makes a class object available to CoGetClassObject/CoCreateInstance of the
// whole process until revoked (AddRefs it). Only in-process contexts are
// served. CO_E_OBJISREG when the class is already registered.
EXTERN_C HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                              DWORD flags, LPDWORD lpdwRegister);
// E_INVALIDARG for a cookie that is not registered.
EXTERN_C HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister);
