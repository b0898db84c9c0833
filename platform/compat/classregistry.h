#pragma once
// What the Windows registry provides to COM and this platform lacks: the
// mapping from ProgIDs to class identifiers, and from class identifiers to
// in-process server libraries.
//
// The layer carries a fixed class table, the counterpart of the registry's
// ProgID and InprocServer32 keys:
//
//   "MSFileReader.XRawfile.1" -> CLSID_CorvaneRawfile -> libcorvane_rawfile.so
//
// The server library is looked up only in the directory that holds
// libcorvane_platform.so itself (never the current directory or a search
// path), opened with RTLD_NOW | RTLD_LOCAL, and asked for its class object
// through its exported DllGetClassObject.
//
// A process can put its own classes in front of that table:
// CoRegisterClassObject for the class object and CoRegisterProgID for the
// name. Tests use this to install a scriptable reader under the vendor's
// ProgID.

#include "platform/compat/runtime.h"

// Corvane's native reader component, {9C1D2A1E-5B4F-4E0C-9A3D-7F2B6C8E4D10}.
EXTERN_C const CLSID CLSID_CorvaneRawfile;

// Maps progId to clsid for this process, ahead of the built-in table. A
// later registration of the same ProgID hides an earlier one until revoked.
// E_INVALIDARG for a null or empty ProgID or a null cookie pointer.
EXTERN_C HRESULT WINAPI CoRegisterProgID(LPCOLESTR progId, REFCLSID clsid, DWORD* cookie);
// E_INVALIDARG for a cookie that is not registered.
EXTERN_C HRESULT WINAPI CoRevokeProgID(DWORD cookie);

// For tests only: makes the class table load its server libraries from
// absoluteDirectory instead of the layer's own directory; null restores the
// default. E_INVALIDARG for a relative path. Libraries already loaded stay
// loaded; lookups are by full path, so a changed directory takes effect at
// the next creation.
EXTERN_C HRESULT WINAPI CorvaneSetServerDirectoryForTesting(LPCSTR absoluteDirectory);
