#pragma once
// What the Windows registry provides to COM and this platform lacks: the
// mapping from ProgIDs to class identifiers, and from class identifiers to
// in-process server libraries.
//
// The layer's class table is made of registration files, the counterpart of
// the registry's ProgID and InprocServer32 keys. Each in-process server
// installs one beside the libraries: a file whose name ends in ".comclass",
// of at most 4096 bytes, holding one "Key=Value" per line (blank lines and
// lines starting with '#' aside; CR LF line ends are accepted):
//
//   ProgID=Example.Reader.1                          optional
//   CLSID={01234567-89AB-CDEF-0123-456789ABCDEF}     required
//   InprocServer32=libexample_reader.so              required
//   ThreadingModel=Apartment                         required
//
// Each key at most once; no other keys. The ProgID is 1 to 39 ASCII letters,
// digits, '.' and '_', starting with a letter. The server is a plain file
// name, looked up in the directory of the registration file, never a path.
// The threading model is Apartment, Both, Free or Neutral. A file that breaks
// any of this is no registration at all: it is passed over, as are files that
// cannot be read and anything but a regular file (a link, a directory); the
// others still count. Where two files name the same
// class or ProgID, the file whose name sorts first wins.
//
// The registration files are read from the directory that holds
// libcorvane_platform.so itself (never the current directory or a search
// path) at each lookup. A server library is opened with RTLD_NOW |
// RTLD_LOCAL and asked for its class object through its exported
// DllGetClassObject.
//
// A process can put its own classes in front of that table:
// CoRegisterClassObject for the class object and CoRegisterProgID for the
// name. Tests use this to install a scriptable reader under the vendor's
// ProgID.

#include "platform/compat/runtime.h"

// Maps progId to clsid for this process, ahead of the class table. A
// later registration of the same ProgID hides an earlier one until revoked.
// E_INVALIDARG for a null or empty ProgID or a null cookie pointer.
EXTERN_C HRESULT WINAPI CoRegisterProgID(LPCOLESTR progId, REFCLSID clsid, DWORD* cookie);
// E_INVALIDARG for a cookie that is not registered.
EXTERN_C HRESULT WINAPI CoRevokeProgID(DWORD cookie);

// For tests only: makes the class table read its registration files (and
// load their server libraries) from absoluteDirectory instead of the layer's
// own directory; null restores the default. E_INVALIDARG for a relative
// path. Libraries already loaded stay loaded; lookups are by full path, so a
// changed directory takes effect at the next lookup.
EXTERN_C HRESULT WINAPI CorvaneSetServerDirectoryForTesting(LPCSTR absoluteDirectory);
