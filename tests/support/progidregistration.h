#pragma once
// A ProgID mapped to a class identifier for as long as the object lives, so
// that CLSIDFromProgID (and so RawReader::create) finds the class a test
// installed. With the COM-compatible layer this is CoRegisterProgID; on
// Windows it is a per-user class registration in the registry.

#include "platform/com.h"

#include <string>
#include <string_view>

namespace corvane::test {

class ProgIdRegistration {
public:
    ProgIdRegistration() = default;
    ~ProgIdRegistration() { revoke(); }
    ProgIdRegistration(const ProgIdRegistration&) = delete;
    ProgIdRegistration& operator=(const ProgIdRegistration&) = delete;

    // Maps progId (UTF-8) to clsid until revoke() or destruction. Any
    // earlier mapping of this object is revoked first. S_OK once
    // CLSIDFromProgID gives clsid; on failure nothing stays registered.
    HRESULT registerProgId(std::string_view progId, REFCLSID clsid);
    // Undoes the mapping, restoring what was there before; nothing when
    // nothing is registered.
    void revoke() noexcept;

private:
#ifdef _WIN32
    struct RegistryOverride {
        HKEY root = nullptr;
        std::wstring createdKey; // the topmost key this object created, deleted at the end
        std::wstring valueKey;   // the key whose default value was replaced
        bool hadPreviousValue = false;
        std::wstring previousValue; // restored at the end
        bool active = false;
    };
    static HRESULT apply(HKEY root, const std::wstring& progIdKey, const std::wstring& clsid,
                         RegistryOverride& override);
    static void undo(RegistryOverride& override) noexcept;

    RegistryOverride perUser_;
    RegistryOverride perMachine_;
#else
    DWORD cookie_ = 0;
    bool registered_ = false;
#endif
};

} // namespace corvane::test
