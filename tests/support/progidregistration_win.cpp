// ProgID registration on Windows: the registry's ProgID key
// <ProgID>\CLSID = {clsid}, written for the object's lifetime and then
// removed, or set back to what it held before.
//
// Windows merges HKCU\Software\Classes over HKLM\Software\Classes, so a
// per-user key hides a machine-wide registration (such as the one of the
// installed reader) without touching it, and needs no administrator. Wine's
// COM reads only the machine-wide classes; there the machine-wide key is
// overridden instead, which a Wine prefix, running as administrator, allows.

#include "tests/support/progidregistration.h"

#include "platform/bstr.h"

#include <memory>
#include <type_traits>

namespace corvane::test {
namespace {

struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using ScopedKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

const wchar_t classesKey[] = L"Software\\Classes\\";

HRESULT fromWin32(LONG error)
{
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(error));
}

// Creates or opens subKey below parent; *created tells which it was.
HRESULT createKey(HKEY parent, const std::wstring& subKey, ScopedKey& key, bool* created)
{
    HKEY raw = nullptr;
    DWORD disposition = 0;
    const LONG error = RegCreateKeyExW(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_READ | KEY_WRITE, nullptr, &raw, &disposition);
    if (error != ERROR_SUCCESS)
        return fromWin32(error);
    key.reset(raw);
    *created = disposition == REG_CREATED_NEW_KEY;
    return S_OK;
}

// The key's default value when it is a string.
bool readDefaultValue(HKEY key, std::wstring& value)
{
    DWORD bytes = 0;
    if (RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes)
            != ERROR_SUCCESS
        || bytes < sizeof(wchar_t))
        return false;
    value.assign(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes)
        != ERROR_SUCCESS)
        return false;
    value.resize(bytes / sizeof(wchar_t) - 1); // without the terminator
    return true;
}

LONG writeDefaultValue(HKEY key, const std::wstring& value)
{
    return RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool progIdResolvesTo(const std::wstring& progId, REFCLSID clsid)
{
    CLSID found{};
    return SUCCEEDED(CLSIDFromProgID(progId.c_str(), &found)) && IsEqualCLSID(found, clsid);
}

} // namespace

HRESULT ProgIdRegistration::registerProgId(std::string_view progId, REFCLSID clsid)
{
    revoke();
    const BstrFromUtf8 name = ScopedBstr::fromUtf8(progId);
    if (FAILED(name.hr))
        return name.hr;
    if (name.bstr.length() == 0)
        return E_INVALIDARG;
    const std::wstring wideName(name.bstr.get(), name.bstr.length());
    wchar_t clsidText[39];
    if (StringFromGUID2(clsid, clsidText, 39) == 0)
        return E_UNEXPECTED;
    const std::wstring progIdKey = classesKey + wideName;

    HRESULT result = apply(HKEY_CURRENT_USER, progIdKey, clsidText, perUser_);
    if (SUCCEEDED(result) && progIdResolvesTo(wideName, clsid))
        return S_OK;
    if (SUCCEEDED(result))
        result = apply(HKEY_LOCAL_MACHINE, progIdKey, clsidText, perMachine_);
    if (SUCCEEDED(result) && progIdResolvesTo(wideName, clsid))
        return S_OK;
    revoke();
    return FAILED(result) ? result : REGDB_E_WRITEREGDB;
}

void ProgIdRegistration::revoke() noexcept
{
    // The machine-wide change was made last: undone first.
    undo(perMachine_);
    undo(perUser_);
}

HRESULT ProgIdRegistration::apply(HKEY root, const std::wstring& progIdKey,
                                  const std::wstring& clsid, RegistryOverride& override)
{
    override = RegistryOverride{};
    override.root = root;
    ScopedKey progKey;
    bool created = false;
    HRESULT result = createKey(root, progIdKey, progKey, &created);
    if (FAILED(result))
        return result;
    if (created)
        override.createdKey = progIdKey;
    override.valueKey = progIdKey + L"\\CLSID";
    ScopedKey clsidKey;
    result = createKey(progKey.get(), L"CLSID", clsidKey, &created);
    if (FAILED(result)) {
        override.active = true;
        undo(override);
        return result;
    }
    if (created && override.createdKey.empty())
        override.createdKey = override.valueKey;
    if (!created)
        override.hadPreviousValue = readDefaultValue(clsidKey.get(), override.previousValue);
    override.active = true;
    const LONG error = writeDefaultValue(clsidKey.get(), clsid);
    if (error != ERROR_SUCCESS) {
        undo(override);
        return fromWin32(error);
    }
    return S_OK;
}

void ProgIdRegistration::undo(RegistryOverride& override) noexcept
{
    if (!override.active)
        return;
    override.active = false;
    if (!override.createdKey.empty()) {
        RegDeleteTreeW(override.root, override.createdKey.c_str());
        return;
    }
    HKEY raw = nullptr;
    if (RegOpenKeyExW(override.root, override.valueKey.c_str(), 0, KEY_WRITE, &raw)
        != ERROR_SUCCESS)
        return;
    const ScopedKey key(raw);
    if (override.hadPreviousValue)
        writeDefaultValue(key.get(), override.previousValue);
    else
        RegDeleteValueW(key.get(), nullptr);
}

} // namespace corvane::test
