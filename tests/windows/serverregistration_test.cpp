// The DLL's self-registration, read back from HKEY_CLASSES_ROOT as the
// system's COM reads it, and undone and redone through the DLL's own entry
// points. The tests leave the DLL registered as they found it.

#include "rawfile/componentclass.h"
#include "readerclient/rawreader.h"

#include "tests/support/progidregistration.h"
#include "tests/support/testreader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

// The reader's class and ProgID as the component registers them, and the
// vendor's ProgID, which it must leave to the vendor's reader.
constexpr wchar_t kClassIdText[] = L"" CORVANE_RAWFILE_CLSID;
constexpr wchar_t kProgId[] = L"" CORVANE_RAWFILE_PROGID;
constexpr wchar_t kVendorProgId[] = L"" CORVANE_XRAWFILE_PROGID;
// {0D3E5C1B-7A42-4F88-B1C6-9E2A4D7F3B05}: a class of no one, standing for
// the vendor's.
const CLSID kOtherClass = {
    0x0D3E5C1B, 0x7A42, 0x4F88, {0xB1, 0xC6, 0x9E, 0x2A, 0x4D, 0x7F, 0x3B, 0x05}};
const std::wstring kClassKey = std::wstring(L"CLSID\\") + kClassIdText;

CLSID readerClassId()
{
    CLSID clsid{};
    CLSIDFromString(kClassIdText, &clsid);
    return clsid;
}

// A string value below HKEY_CLASSES_ROOT; nullopt when it is not there.
std::optional<std::wstring> classesValue(const std::wstring& key, const wchar_t* name = nullptr)
{
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(),
                     &bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(bytes / sizeof(wchar_t) - 1);
    return value;
}

bool classesKeyExists(const std::wstring& key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

std::wstring fullPath(const std::wstring& path)
{
    std::wstring full(32768, L'\0');
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length);
    return full;
}

bool samePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The built DLL, as a Windows path.
std::wstring builtDll()
{
    const BstrFromUtf8 path = ScopedBstr::fromUtf8(CORVANE_RAWFILE_DLL);
    return fullPath(std::wstring(path.bstr.get(), path.bstr.length()));
}

// The DLL loaded by this test, with its four entry points. COM, loading the
// same file, gets the same module.
class ServerDll {
public:
    ServerDll() : module_(LoadLibraryW(builtDll().c_str())) {}
    ~ServerDll()
    {
        if (module_)
            FreeLibrary(module_);
    }
    ServerDll(const ServerDll&) = delete;
    ServerDll& operator=(const ServerDll&) = delete;

    bool loaded() const { return module_ != nullptr; }
    HRESULT registerServer() const { return call("DllRegisterServer"); }
    HRESULT unregisterServer() const { return call("DllUnregisterServer"); }
    HRESULT canUnloadNow() const { return call("DllCanUnloadNow"); }

private:
    HRESULT call(const char* entry) const
    {
        using Entry = HRESULT(STDAPICALLTYPE*)();
        const FARPROC address = GetProcAddress(module_, entry);
        if (!address)
            return HRESULT_FROM_WIN32(GetLastError());
        return reinterpret_cast<Entry>(reinterpret_cast<void*>(address))();
    }

    HMODULE module_;
};

// Registers the DLL again at the end of a test that unregistered it, so
// that a failing check cannot leave the later tests without a reader.
class RegisteredAgainAtEnd {
public:
    explicit RegisteredAgainAtEnd(const ServerDll& dll) : dll_(dll) {}
    ~RegisteredAgainAtEnd() { dll_.registerServer(); }
    RegisteredAgainAtEnd(const RegisteredAgainAtEnd&) = delete;
    RegisteredAgainAtEnd& operator=(const RegisteredAgainAtEnd&) = delete;

private:
    const ServerDll& dll_;
};

void expectRegistered()
{
    EXPECT_EQ(classesValue(std::wstring(kProgId) + L"\\CLSID"), std::wstring(kClassIdText));
    CLSID resolved{};
    EXPECT_EQ(CLSIDFromProgID(kProgId, &resolved), S_OK);
    EXPECT_TRUE(IsEqualCLSID(resolved, readerClassId()));
    const std::optional<std::wstring> server = classesValue(kClassKey + L"\\InprocServer32");
    ASSERT_TRUE(server) << "no InprocServer32: register corvane_rawfile.dll first";
    EXPECT_TRUE(samePath(*server, builtDll())) << "InprocServer32 names another file";
    EXPECT_EQ(classesValue(kClassKey + L"\\InprocServer32", L"ThreadingModel"),
              std::wstring(L"Apartment"));
    EXPECT_EQ(classesValue(kClassKey + L"\\ProgID"), std::wstring(kProgId));
}

CLSID resolvedClass(const wchar_t* progId)
{
    CLSID resolved{};
    if (FAILED(CLSIDFromProgID(progId, &resolved)))
        return CLSID_NULL;
    return resolved;
}

TEST(ServerRegistration, LeadsFromTheProgIdToThisDll)
{
    expectRegistered();
    // And COM follows it: without the vendor's reader, creating the reader
    // loads exactly this file, from Corvane's ProgID.
    ComRuntime runtime;
    ASSERT_TRUE(IsEqualCLSID(resolvedClass(kVendorProgId), CLSID_NULL))
        << "the vendor's ProgID is registered in this prefix";
    const RawReader reader = RawReader::create();
    ASSERT_FALSE(reader.isNull());
    EXPECT_EQ(reader.progId(), corvaneReaderProgId);
    EXPECT_NE(GetModuleHandleW(builtDll().c_str()), nullptr);
}

// Where the vendor's reader is registered, the handle is the vendor's
// component (here the scriptable reader under the vendor's ProgID), and
// registering and unregistering this DLL leave the vendor's ProgID as it was.
TEST(ServerRegistration, TheVendorsReaderIsUsedWhereRegisteredAndLeftAlone)
{
    const ServerDll dll;
    ASSERT_TRUE(dll.loaded());
    const RegisteredAgainAtEnd restore(dll);
    {
        const test::TestReader vendor;
        const test::TestReaderRegistration registration(vendor);
        ASSERT_EQ(registration.result(), S_OK);
        const RawReader reader = RawReader::create();
        ASSERT_FALSE(reader.isNull());
        EXPECT_EQ(reader.progId(), vendorReaderProgId);
        EXPECT_EQ(vendor.instancesCreated(), 1);
    }

    test::ProgIdRegistration vendorReader;
    ASSERT_EQ(vendorReader.registerProgId(CORVANE_XRAWFILE_PROGID, kOtherClass), S_OK);
    for (const bool registering : {true, false}) {
        ASSERT_EQ(registering ? dll.registerServer() : dll.unregisterServer(), S_OK);
        EXPECT_TRUE(IsEqualCLSID(resolvedClass(kVendorProgId), kOtherClass))
            << (registering ? "registering" : "unregistering") << " changed the vendor's ProgID";
    }
    EXPECT_FALSE(classesKeyExists(kClassKey));
}

// An earlier Corvane registered under the vendor's ProgID: unregistering
// takes that entry away, as it names the class being removed.
TEST(ServerRegistration, UnregisteringRemovesAVendorProgIdLeftNamingThisClass)
{
    const ServerDll dll;
    ASSERT_TRUE(dll.loaded());
    const RegisteredAgainAtEnd restore(dll);
    test::ProgIdRegistration leftOver;
    ASSERT_EQ(leftOver.registerProgId(CORVANE_XRAWFILE_PROGID, readerClassId()), S_OK);
    ASSERT_EQ(dll.unregisterServer(), S_OK);
    EXPECT_FALSE(classesValue(std::wstring(kVendorProgId) + L"\\CLSID"));
    EXPECT_TRUE(IsEqualCLSID(resolvedClass(kVendorProgId), CLSID_NULL));
}

TEST(ServerRegistration, UnregisteringRemovesItAndRegisteringRestoresIt)
{
    const ServerDll dll;
    ASSERT_TRUE(dll.loaded());
    const RegisteredAgainAtEnd restore(dll);
    ComRuntime runtime;

    ASSERT_EQ(dll.unregisterServer(), S_OK);
    CLSID resolved{};
    EXPECT_EQ(CLSIDFromProgID(kProgId, &resolved), CO_E_CLASSSTRING);
    EXPECT_FALSE(classesKeyExists(kProgId));
    EXPECT_FALSE(classesKeyExists(kClassKey));
    EXPECT_TRUE(RawReader::create().isNull());
    EXPECT_EQ(dll.unregisterServer(), S_OK) << "nothing left to remove is no failure";

    ASSERT_EQ(dll.registerServer(), S_OK);
    expectRegistered();
    EXPECT_FALSE(RawReader::create().isNull());
}

// Corvane's ProgID may have been taken over by another class (a later
// install elsewhere): unregistering this DLL removes its own class and leaves
// that alone.
TEST(ServerRegistration, UnregisteringLeavesAProgIdOfAnotherClassAlone)
{
    const ServerDll dll;
    ASSERT_TRUE(dll.loaded());
    const RegisteredAgainAtEnd restore(dll);
    test::ProgIdRegistration otherReader;
    ASSERT_EQ(otherReader.registerProgId(CORVANE_RAWFILE_PROGID, kOtherClass), S_OK);

    ASSERT_EQ(dll.unregisterServer(), S_OK);
    EXPECT_TRUE(IsEqualCLSID(resolvedClass(kProgId), kOtherClass));
    EXPECT_FALSE(classesKeyExists(kClassKey));
}

// Without a server for the class the ProgID names, creation fails and the
// handle stays empty.
TEST(ServerRegistration, AProgIdOfAClassWithoutServerGivesAnEmptyHandle)
{
    // {5B7E2F90-3C1D-4A6B-8E45-F0A9C2D61E37}: registered nowhere.
    const CLSID nobody = {
        0x5B7E2F90, 0x3C1D, 0x4A6B, {0x8E, 0x45, 0xF0, 0xA9, 0xC2, 0xD6, 0x1E, 0x37}};
    test::ProgIdRegistration progId;
    ASSERT_EQ(progId.registerProgId(CORVANE_RAWFILE_PROGID, nobody), S_OK);
    ComRuntime runtime;
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(nobody, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(RawReader::create().isNull());
}

// The DLL may be unloaded only while none of its objects lives.
TEST(ServerRegistration, CanUnloadOnlyWithoutLiveReaders)
{
    const ServerDll dll;
    ASSERT_TRUE(dll.loaded());
    ComRuntime runtime;
    {
        const RawReader reader = RawReader::create();
        ASSERT_FALSE(reader.isNull());
        const RawReader copy = reader;
        EXPECT_EQ(dll.canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(dll.canUnloadNow(), S_OK);
}

} // namespace
} // namespace corvane
