// Self-registration of the reader's DLL, as regsvr32 asks for it: Corvane's
// own ProgID mapped to the component's class, and the class mapped to this
// DLL as its in-process server.
//
//   <ProgID>                       "Corvane .RAW reader"
//   <ProgID>\CLSID                 CORVANE_RAWFILE_CLSID
//   CLSID\{...}                    "Corvane .RAW reader"
//   CLSID\{...}\ProgID             <ProgID>
//   CLSID\{...}\InprocServer32     <full path of this DLL>, ThreadingModel
//                                  CORVANE_RAWFILE_THREADING_MODEL
//
// The same values make the registration file that the build writes beside
// the library elsewhere (rawfile/componentclass.h).
//
// The vendor's ProgID (CORVANE_XRAWFILE_PROGID) belongs to the vendor's
// reader, which other programs on the machine create: registering never
// writes it, and unregistering touches it only where it names this class
// (left so by an earlier Corvane that registered there), and then only its
// CLSID entry.
//
// The keys go to the machine's classes (HKLM\Software\Classes) when the
// process may write there, and to the user's (HKCU\Software\Classes)
// otherwise; Windows shows both through HKEY_CLASSES_ROOT.

#include "platform/com.h"
#include "platform/xrawfile.h"
#include "rawfile/componentclass.h"

#include <olectl.h>

#include <memory>
#include <string>
#include <type_traits>

namespace corvane::rawfile {
namespace {

constexpr wchar_t kProgId[] = L"" CORVANE_RAWFILE_PROGID;
constexpr wchar_t kVendorProgId[] = L"" CORVANE_XRAWFILE_PROGID;
constexpr wchar_t kClassName[] = L"Corvane .RAW reader";
constexpr wchar_t kThreadingModel[] = L"" CORVANE_RAWFILE_THREADING_MODEL;
constexpr wchar_t kClassesKey[] = L"Software\\Classes";

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using ScopedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

std::wstring classIdText()
{
    return L"" CORVANE_RAWFILE_CLSID;
}

std::wstring classKey()
{
    return L"CLSID\\" + classIdText();
}

// The full path of this DLL, whichever process loaded it and from where;
// empty when it cannot be had.
std::wstring dllPath()
{
    HMODULE self = nullptr;
    // Any address inside the DLL names it; kProgId lies in its data.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            kProgId, &self))
        return std::wstring();
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // Cut short: long paths reach 32767 characters.
        if (path.size() > 32768)
            return std::wstring();
        path.resize(path.size() * 2);
    }
}

// The classes key below HKLM or HKCU, opened for changes; null with the
// Windows error when that is refused.
ScopedKey openClasses(HKEY root, LONG& error)
{
    HKEY key = nullptr;
    error = RegCreateKeyExW(root, kClassesKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE | DELETE, nullptr, &key, nullptr);
    return ScopedKey(error == ERROR_SUCCESS ? key : nullptr);
}

LONG setString(HKEY classes, const std::wstring& subKey, const wchar_t* name,
               const std::wstring& value)
{
    HKEY raw = nullptr;
    LONG error = RegCreateKeyExW(classes, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (error != ERROR_SUCCESS)
        return error;
    const ScopedKey key(raw);
    return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG writeRegistration(HKEY classes, const std::wstring& serverPath)
{
    const std::wstring progId = kProgId;
    const std::wstring clsid = classKey();
    const struct {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    } entries[] = {
        {progId, nullptr, kClassName},
        {progId + L"\\CLSID", nullptr, classIdText()},
        {clsid, nullptr, kClassName},
        {clsid + L"\\ProgID", nullptr, progId},
        {clsid + L"\\InprocServer32", nullptr, serverPath},
        {clsid + L"\\InprocServer32", L"ThreadingModel", kThreadingModel},
    };
    for (const auto& entry : entries) {
        if (const LONG error = setString(classes, entry.key, entry.name, entry.value);
            error != ERROR_SUCCESS)
            return error;
    }
    return ERROR_SUCCESS;
}

// Whether the ProgID below `classes` names this component's class.
bool progIdIsOurs(HKEY classes, const wchar_t* progId)
{
    wchar_t value[64];
    DWORD bytes = sizeof value;
    const std::wstring subKey = std::wstring(progId) + L"\\CLSID";
    if (RegGetValueW(classes, subKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes)
        != ERROR_SUCCESS)
        return false;
    return classIdText() == value;
}

bool gone(LONG error)
{
    return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND;
}

// Deletes the key when it has neither subkeys nor values other than the
// default one that an earlier Corvane wrote (its class name).
void removeIfEmpty(HKEY classes, const wchar_t* subKey)
{
    HKEY raw = nullptr;
    if (RegOpenKeyExW(classes, subKey, 0, KEY_READ, &raw) != ERROR_SUCCESS)
        return;
    const ScopedKey key(raw);
    DWORD subKeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr)
        != ERROR_SUCCESS)
        return;
    wchar_t name[64];
    DWORD bytes = sizeof name;
    const bool onlyOurName =
        values == 0
        || (values == 1
            && RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, name, &bytes)
                == ERROR_SUCCESS
            && std::wstring(kClassName) == name);
    if (subKeys == 0 && onlyOurName)
        RegDeleteKeyW(classes, subKey);
}

// Removes this component's keys below an opened classes key. The vendor's
// ProgID loses its CLSID entry only where that names this class, and the
// key itself only when nothing else is left in it (RegDeleteKeyW removes no
// key with subkeys, and the check of values keeps one with a value).
bool removeFrom(HKEY classes)
{
    bool removed = true;
    if (progIdIsOurs(classes, kProgId))
        removed = gone(RegDeleteTreeW(classes, kProgId));
    if (progIdIsOurs(classes, kVendorProgId)) {
        const std::wstring vendorClsid = std::wstring(kVendorProgId) + L"\\CLSID";
        removed = gone(RegDeleteKeyW(classes, vendorClsid.c_str())) && removed;
        removeIfEmpty(classes, kVendorProgId);
    }
    return gone(RegDeleteTreeW(classes, classKey().c_str())) && removed;
}

// Removes this component's keys below HKLM's or HKCU's classes.
bool removeRegistration(HKEY root)
{
    LONG error = ERROR_SUCCESS;
    const ScopedKey classes = openClasses(root, error);
    if (!classes) {
        // Not allowed to change it: fine as long as nothing of ours is there.
        HKEY raw = nullptr;
        const std::wstring clsid = std::wstring(kClassesKey) + L"\\" + classKey();
        if (RegOpenKeyExW(root, clsid.c_str(), 0, KEY_READ, &raw) == ERROR_SUCCESS) {
            RegCloseKey(raw);
            return false;
        }
        return true;
    }
    return removeFrom(classes.get());
}

HRESULT registerServer()
{
    const std::wstring path = dllPath();
    if (path.empty() || classIdText().empty())
        return SELFREG_E_CLASS;
    LONG error = ERROR_SUCCESS;
    ScopedKey classes = openClasses(HKEY_LOCAL_MACHINE, error);
    if (!classes && error == ERROR_ACCESS_DENIED)
        classes = openClasses(HKEY_CURRENT_USER, error);
    if (!classes)
        return SELFREG_E_CLASS;
    if (writeRegistration(classes.get(), path) != ERROR_SUCCESS) {
        // Half a registration would name a class without a server.
        removeFrom(classes.get());
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT unregisterServer()
{
    const bool machine = removeRegistration(HKEY_LOCAL_MACHINE);
    const bool user = removeRegistration(HKEY_CURRENT_USER);
    return machine && user ? S_OK : SELFREG_E_CLASS;
}

} // namespace
} // namespace corvane::rawfile

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return corvane::rawfile::registerServer();
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return corvane::rawfile::unregisterServer();
}
