// The runtime: initialisation, class lookup and creation, the process's own
// registrations, and the built-in class table with its server library.

#include "platform/com.h"
#include "platform/comptr.h"
#include "platform/xrawfile.h"
#include "tests/platform/testobjects.h"
#include "tests/platform/testserver/testserver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {

using corvane::ComPtr;
using corvane::test::Apartment;
using corvane::test::LocalFactory;

const std::string goodServerDir = CORVANE_TEST_SERVER_DIR;
const std::string noEntryServerDir = CORVANE_TEST_SERVER_NOENTRY_DIR;
const std::string serverFileName = "libcorvane_rawfile.so";

// {3F2A1B0C-9D8E-4F7A-8B6C-5D4E3F2A1B0C}: a class nobody registers.
const CLSID unknownClsid = {0x3F2A1B0C, 0x9D8E, 0x4F7A, {0x8B, 0x6C, 0x5D, 0x4E, 0x3F, 0x2A, 0x1B, 0x0C}};
// {A1B2C3D4-0001-4000-8000-00000000C0DE}: a class the tests register.
const CLSID localClsid = {0xA1B2C3D4, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE}};

constexpr DWORD inproc = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

bool isLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

// CoCreateInstance with a pointer preset to garbage, so that a failure that
// forgets to null it shows.
struct Created {
    HRESULT hr;
    ComPtr<ITestServer> object;
    bool nulledOnFailure;
};

Created create(REFCLSID clsid, REFIID iid = IID_ITestServer, IUnknown* outer = nullptr,
               DWORD context = inproc)
{
    void* out = &out;
    const HRESULT hr = CoCreateInstance(clsid, outer, context, iid, &out);
    Created c{hr, nullptr, out == nullptr};
    if (SUCCEEDED(hr))
        c.object.attach(static_cast<ITestServer*>(out));
    return c;
}

LONG originOf(const ComPtr<ITestServer>& object)
{
    LONG origin = 0;
    object->Identify(&origin);
    return origin;
}

// Points the class table at a directory for one test, and back after it.
class ServerDirectory {
public:
    explicit ServerDirectory(const std::string& directory)
    {
        EXPECT_EQ(CorvaneSetServerDirectoryForTesting(directory.c_str()), S_OK);
    }
    ~ServerDirectory() { CorvaneSetServerDirectoryForTesting(nullptr); }
    ServerDirectory(const ServerDirectory&) = delete;
    ServerDirectory& operator=(const ServerDirectory&) = delete;
};

class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        char pattern[] = "/tmp/corvane-platform-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// ---------------------------------------------------------------------------

TEST(Runtime, InitialisationIsCountedPerThread)
{
    std::thread([] {
        LocalFactory factory;
        DWORD cookie = 0;
        Created before = create(unknownClsid);
        EXPECT_EQ(before.hr, CO_E_NOTINITIALIZED);
        EXPECT_TRUE(before.nulledOnFailure);
        void* out = &out;
        EXPECT_EQ(CoGetClassObject(unknownClsid, inproc, nullptr, IID_IClassFactory, &out),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(CoRegisterClassObject(localClsid, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  CO_E_NOTINITIALIZED);

        int reserved = 0;
        EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // The other model is refused and not counted.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

        // While any count remains the thread is initialised.
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(create(unknownClsid).hr, REGDB_E_CLASSNOTREG);
        CoUninitialize();
        EXPECT_EQ(create(unknownClsid).hr, CO_E_NOTINITIALIZED);
        CoUninitialize(); // unbalanced: ignored

        // Fully uninitialised, the thread may choose the other model.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
        CoUninitialize();
    }).join();
}

TEST(Runtime, AnotherThreadsInitialisationDoesNotCount)
{
    Apartment apartment;
    ASSERT_EQ(apartment.result(), S_OK);
    HRESULT otherThread = S_OK;
    std::thread([&] { otherThread = create(unknownClsid).hr; }).join();
    EXPECT_EQ(otherThread, CO_E_NOTINITIALIZED);
}

TEST(Runtime, ProgIdLookup)
{
    struct Case {
        const char16_t* progId;
        HRESULT hr;
        const CLSID* clsid;
    };
    // Registry keys compare without regard to case; an unknown ProgID is
    // CO_E_CLASSSTRING, as with ole32.
    const Case cases[] = {
        {u"MSFileReader.XRawfile.1", S_OK, &CLSID_CorvaneRawfile},
        {u"msfilereader.xrawfile.1", S_OK, &CLSID_CorvaneRawfile},
        {u"MSFileReader.XRawfile", CO_E_CLASSSTRING, &GUID_NULL},
        {u"MSFileReader.XRawfile.1 ", CO_E_CLASSSTRING, &GUID_NULL},
        {u"No.Such.Reader.1", CO_E_CLASSSTRING, &GUID_NULL},
        {u"", CO_E_CLASSSTRING, &GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string_view(c.progId).size());
        CLSID clsid = IID_IDispatch;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.hr);
        EXPECT_EQ(clsid, *c.clsid);
    }
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(u"MSFileReader.XRawfile.1", nullptr), E_INVALIDARG);
}

TEST(Runtime, UnregisteredClassIsNotRegistered)
{
    Apartment apartment;
    Created c = create(unknownClsid);
    EXPECT_EQ(c.hr, REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(c.nulledOnFailure);
    void* out = &out;
    EXPECT_EQ(CoGetClassObject(unknownClsid, inproc, nullptr, IID_IClassFactory, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(unknownClsid, nullptr, inproc, IID_IUnknown, nullptr), E_POINTER);
}

TEST(Runtime, RegisteredClassObjectServesCreation)
{
    Apartment apartment;
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(localClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(factory.refs(), 2u);

    Created made = create(localClsid);
    ASSERT_EQ(made.hr, S_OK);
    EXPECT_EQ(originOf(made.object), originTestExecutable);

    struct Failure {
        const char* name;
        const IID* iid;
        bool aggregate;
        DWORD context;
        HRESULT hr;
    };
    corvane::test::CountedObject outer;
    const Failure failures[] = {
        {"interface the class lacks", &IID_IDispatch, false, inproc, E_NOINTERFACE},
        {"aggregation", &IID_IUnknown, true, inproc, CLASS_E_NOAGGREGATION},
        {"out-of-process only", &IID_ITestServer, false, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        Created c = create(localClsid, *f.iid, f.aggregate ? &outer : nullptr, f.context);
        EXPECT_EQ(c.hr, f.hr);
        EXPECT_TRUE(c.nulledOnFailure);
    }

    DWORD second = 0;
    EXPECT_EQ(CoRegisterClassObject(localClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &second),
              CO_E_OBJISREG);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs(), 1u);
    EXPECT_EQ(create(localClsid).hr, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
}

TEST(Runtime, RegistrationServesEveryThreadAndEndsWithItsOwnersApartment)
{
    Apartment apartment;
    LocalFactory factory;
    std::promise<void> registered;
    std::promise<void> used;
    std::thread owner([&] {
        Apartment ownerApartment;
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(localClsid, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        registered.set_value();
        used.get_future().wait();
        // Leaves without revoking: the apartment's end does it.
    });
    registered.get_future().wait();
    EXPECT_EQ(create(localClsid).hr, S_OK);
    used.set_value();
    owner.join();
    EXPECT_EQ(factory.refs(), 1u);
    EXPECT_EQ(create(localClsid).hr, REGDB_E_CLASSNOTREG);
}

TEST(Runtime, ProgIdRegistrationComesFirstAndStacks)
{
    const char16_t* vendorProgId = u"MSFileReader.XRawfile.1";
    DWORD first = 0;
    DWORD second = 0;
    ASSERT_EQ(CoRegisterProgID(vendorProgId, localClsid, &first), S_OK);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(vendorProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, localClsid);

    ASSERT_EQ(CoRegisterProgID(u"msfilereader.XRAWFILE.1", unknownClsid, &second), S_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(CLSIDFromProgID(vendorProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, unknownClsid);

    EXPECT_EQ(CoRevokeProgID(second), S_OK);
    EXPECT_EQ(CLSIDFromProgID(vendorProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, localClsid);
    EXPECT_EQ(CoRevokeProgID(first), S_OK);
    EXPECT_EQ(CLSIDFromProgID(vendorProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CorvaneRawfile);
    EXPECT_EQ(CoRevokeProgID(first), E_INVALIDARG);

    // A ProgID of its own, unknown to the table.
    DWORD own = 0;
    ASSERT_EQ(CoRegisterProgID(u"Corvane.TestReader.1", localClsid, &own), S_OK);
    EXPECT_EQ(CLSIDFromString(u"Corvane.TestReader.1", &clsid), S_OK);
    EXPECT_EQ(clsid, localClsid);
    EXPECT_EQ(CoRevokeProgID(own), S_OK);

    DWORD cookie = 0;
    EXPECT_EQ(CoRegisterProgID(u"", localClsid, &cookie), E_INVALIDARG);
    EXPECT_EQ(CoRegisterProgID(nullptr, localClsid, &cookie), E_INVALIDARG);
    EXPECT_EQ(CoRegisterProgID(vendorProgId, localClsid, nullptr), E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// The built-in class table.

TEST(ClassTable, LoadsTheServerLibraryFromItsDirectory)
{
    const std::string serverPath = goodServerDir + "/" + serverFileName;
    ServerDirectory directory(goodServerDir);
    {
        Apartment apartment;
        EXPECT_FALSE(isLoaded(serverPath));
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(OLESTR("MSFileReader.XRawfile.1"), &clsid), S_OK);

        Created made = create(clsid);
        ASSERT_EQ(made.hr, S_OK);
        EXPECT_EQ(originOf(made.object), originServerModule);
        EXPECT_TRUE(isLoaded(serverPath));

        corvane::test::CountedObject outer;
        Created wrongIid = create(clsid, IID_IDispatch);
        EXPECT_EQ(wrongIid.hr, E_NOINTERFACE);
        EXPECT_TRUE(wrongIid.nulledOnFailure);
        Created aggregated = create(clsid, IID_IUnknown, &outer);
        EXPECT_EQ(aggregated.hr, CLASS_E_NOAGGREGATION);
        EXPECT_TRUE(aggregated.nulledOnFailure);
        // The table lists in-process servers, not handlers.
        EXPECT_EQ(create(clsid, IID_ITestServer, nullptr, CLSCTX_INPROC_HANDLER).hr,
                  REGDB_E_CLASSNOTREG);

        ComPtr<IClassFactory> factory;
        EXPECT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   factory.putVoid()),
                  S_OK);
        EXPECT_TRUE(factory);
    }
    // The process's last CoUninitialize unloads a server with nothing alive.
    EXPECT_FALSE(isLoaded(serverPath));
}

TEST(ClassTable, ServerStaysLoadedWhileItsObjectsLive)
{
    const std::string serverPath = goodServerDir + "/" + serverFileName;
    ServerDirectory directory(goodServerDir);
    ComPtr<ITestServer> survivor;
    {
        Apartment apartment;
        Created made = create(CLSID_CorvaneRawfile);
        ASSERT_EQ(made.hr, S_OK);
        survivor = made.object;
    }
    // DllCanUnloadNow said no: the object's code must stay mapped.
    ASSERT_TRUE(isLoaded(serverPath));
    EXPECT_EQ(originOf(survivor), originServerModule);
    survivor.reset();
    { Apartment apartment; }
    EXPECT_FALSE(isLoaded(serverPath));
}

TEST(ClassTable, UnusableServerLibrariesFailCleanly)
{
    TemporaryDirectory empty;
    TemporaryDirectory garbage;
    ASSERT_FALSE(empty.path().empty());
    ASSERT_FALSE(garbage.path().empty());
    std::ofstream(garbage.path() + "/" + serverFileName) << "not a shared object\n";

    struct Case {
        const char* name;
        std::string directory;
        HRESULT hr;
    };
    const Case cases[] = {
        {"no library", empty.path(), CO_E_DLLNOTFOUND},
        {"no such directory", empty.path() + "/missing", CO_E_DLLNOTFOUND},
        {"library without DllGetClassObject", noEntryServerDir, CO_E_ERRORINDLL},
        {"file that is no library", garbage.path(), CO_E_ERRORINDLL},
    };
    Apartment apartment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerDirectory directory(c.directory);
        Created made = create(CLSID_CorvaneRawfile);
        EXPECT_EQ(made.hr, c.hr);
        EXPECT_TRUE(made.nulledOnFailure);
    }
    EXPECT_FALSE(isLoaded(noEntryServerDir + "/" + serverFileName));
}

TEST(ClassTable, OnlyAbsoluteDirectoriesCanBeSet)
{
    EXPECT_EQ(CorvaneSetServerDirectoryForTesting("servers/good"), E_INVALIDARG);
    EXPECT_EQ(CorvaneSetServerDirectoryForTesting(""), E_INVALIDARG);
    EXPECT_EQ(CorvaneSetServerDirectoryForTesting(nullptr), S_OK);
}

TEST(ClassTable, ProcessRegistrationTakesPrecedence)
{
    const std::string serverPath = goodServerDir + "/" + serverFileName;
    ServerDirectory directory(goodServerDir);
    Apartment apartment;
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_CorvaneRawfile, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    Created mine = create(CLSID_CorvaneRawfile);
    ASSERT_EQ(mine.hr, S_OK);
    EXPECT_EQ(originOf(mine.object), originTestExecutable);
    EXPECT_FALSE(isLoaded(serverPath));

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    Created table = create(CLSID_CorvaneRawfile);
    ASSERT_EQ(table.hr, S_OK);
    EXPECT_EQ(originOf(table.object), originServerModule);
}

TEST(ClassTable, DefaultDirectoryIsTheLayersNeverTheCurrentOne)
{
    const std::string serverPath = goodServerDir + "/" + serverFileName;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(goodServerDir);
    {
        Apartment apartment;
        // Whatever lies beside the layer (Corvane's own reader, or nothing)
        // may answer; the test server in the current directory must not.
        Created made = create(CLSID_CorvaneRawfile);
        EXPECT_TRUE(FAILED(made.hr));
        EXPECT_FALSE(isLoaded(serverPath));
    }
    std::filesystem::current_path(previous);
}

} // namespace
