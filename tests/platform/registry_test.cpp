// The runtime: initialisation, class lookup and creation, the process's own
// registrations, and the class table of registration files with its server
// libraries.

#include "platform/com.h"
#include "platform/comptr.h"
#include "platform/xrawfile.h"
#include "tests/platform/testobjects.h"
#include "tests/platform/testserver/testserver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {

using corvane::ComPtr;
using corvane::ComRuntime;
using corvane::test::LocalFactory;

// These values come from build definitions. The good directory holds the test server and its
// registration file; the no-entry directory holds a library that has no DllGetClassObject.
const std::string goodServerDir = CORVANE_TEST_SERVER_DIR;
const std::string noEntryServerDir = CORVANE_TEST_SERVER_NOENTRY_DIR;
const std::string serverFileName = CORVANE_TEST_SERVER_FILE;
const std::string noEntryServerFileName = CORVANE_TEST_SERVER_NOENTRY_FILE;
const char16_t* const testProgId = u"" CORVANE_TESTSERVER_PROGID;

// {3F2A1B0C-9D8E-4F7A-8B6C-5D4E3F2A1B0C}: a class nobody registers.
const CLSID unknownClsid = {
    0x3F2A1B0C, 0x9D8E, 0x4F7A, {0x8B, 0x6C, 0x5D, 0x4E, 0x3F, 0x2A, 0x1B, 0x0C}};
// {A1B2C3D4-0001-4000-8000-00000000C0DE}: a class the tests register.
const CLSID localClsid = {
    0xA1B2C3D4, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xDE}};

// Both in-process contexts. The class table answers only for the server context, as the
// handler-only case in a later test shows.
constexpr DWORD inproc = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

bool isLoaded(const std::string& path)
{
    // RTLD_NOLOAD makes dlopen only report whether the library is already mapped, without loading
    // it. The handle it returns still counts as a reference, which dlclose drops so that the check
    // itself keeps nothing loaded.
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
    // out is set to its own address, a non-null value, so nulledOnFailure shows whether
    // CoCreateInstance wrote null. After a success it is false and is not checked.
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
    // Identify's HRESULT is not checked, so origin stays 0 if nothing is written. The value tells
    // an object made by the test executable's factory apart from one made by the server library.
    object->Identify(&origin);
    return origin;
}

// Points the class table at a directory for one test, and back after it.
class ServerDirectory {
public:
    explicit ServerDirectory(const std::string& directory)
    {
        // Only EXPECT is used here, so a refused directory is reported while the test runs on
        // against the previous table.
        EXPECT_EQ(CorvaneSetServerDirectoryForTesting(directory.c_str()), S_OK);
    }
    // nullptr is accepted and returns the table to its default directory, so each test leaves the
    // setting as it found it.
    ~ServerDirectory() { CorvaneSetServerDirectoryForTesting(nullptr); }
    ServerDirectory(const ServerDirectory&) = delete;
    ServerDirectory& operator=(const ServerDirectory&) = delete;
};

// Copies the registration files of one directory into another, without the
// server they name.
void copyRegistration(const std::string& from, const std::string& to)
{
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        // Only .comclass files are copied, so the target has the registrations but not the library
        // they name.
        if (entry.path().extension() == ".comclass")
            std::filesystem::copy_file(entry.path(), to + "/" + entry.path().filename().string());
    }
}

class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        // mkdtemp fills in the six X characters in place, so the pattern has to be a writable
        // local array.
        char pattern[] = "/tmp/corvane-platform-XXXXXX";
        const char* made = mkdtemp(pattern);
        // If mkdtemp fails, path_ stays empty. The tests assert on that before use, and the
        // destructor then removes nothing.
        path_ = made ? made : "";
    }
    ~TemporaryDirectory()
    {
        // The error_code overload of remove_all reports failure through ignored instead of
        // throwing out of a destructor.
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
    // A new thread starts with no initialisation of its own, whatever the main thread did, so
    // every call before CoInitialize reports CO_E_NOTINITIALIZED.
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

        // A non-null reserved pointer is rejected with E_INVALIDARG and adds nothing to the count.
        int reserved = 0;
        EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
        // The first call returns S_OK and each further one S_FALSE, yet all three count, so three
        // CoUninitialize calls are needed to end initialisation.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // The other model is refused and not counted.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

        // While any count remains the thread is initialised.
        CoUninitialize();
        CoUninitialize();
        // After two of the three uninitialisations the count is still one. Creation therefore gets
        // as far as the class lookup and fails as unregistered, not as uninitialised.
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
    // apartment keeps the main thread initialised for the whole test. The other thread still sees
    // CO_E_NOTINITIALIZED because the count belongs to the thread that made it.
    ComRuntime apartment;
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
        {u"Corvane.TestServer.1", S_OK, &CLSID_CorvaneTestServer},
        {u"corvane.testserver.1", S_OK, &CLSID_CorvaneTestServer},
        {u"Corvane.TestServer", CO_E_CLASSSTRING, &GUID_NULL},
        {u"Corvane.TestServer.1 ", CO_E_CLASSSTRING, &GUID_NULL},
        {u"No.Such.Reader.1", CO_E_CLASSSTRING, &GUID_NULL},
        {u"", CO_E_CLASSSTRING, &GUID_NULL},
    };
    // The ProgIDs come from the registration files of the good directory, so the table is pointed
    // there before any lookup.
    ServerDirectory directory(goodServerDir);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string_view(c.progId).size());
        // clsid is preset to a non-null GUID, so each failing case must visibly write GUID_NULL.
        CLSID clsid = IID_IDispatch;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.hr);
        EXPECT_EQ(clsid, *c.clsid);
    }
    CLSID clsid;
    // A null ProgID or a null output pointer is E_INVALIDARG, unlike an unknown name, which is
    // CO_E_CLASSSTRING.
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(testProgId, nullptr), E_INVALIDARG);
}

TEST(Runtime, UnregisteredClassIsNotRegistered)
{
    ComRuntime apartment;
    Created c = create(unknownClsid);
    EXPECT_EQ(c.hr, REGDB_E_CLASSNOTREG);
    EXPECT_TRUE(c.nulledOnFailure);
    void* out = &out;
    EXPECT_EQ(CoGetClassObject(unknownClsid, inproc, nullptr, IID_IClassFactory, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    // A null output pointer makes CoCreateInstance fail with E_POINTER, which is checked here for
    // a class that is not even registered.
    EXPECT_EQ(CoCreateInstance(unknownClsid, nullptr, inproc, IID_IUnknown, nullptr), E_POINTER);
}

TEST(Runtime, RegisteredClassObjectServesCreation)
{
    ComRuntime apartment;
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(localClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    EXPECT_NE(cookie, 0u);
    // The registration holds one reference to the factory on top of its base of 1, giving 2.
    // Revoking releases it again.
    EXPECT_EQ(factory.refs(), 2u);

    Created made = create(localClsid);
    ASSERT_EQ(made.hr, S_OK);
    // originTestExecutable shows that the object came from the registered LocalFactory and not
    // from a server library.
    EXPECT_EQ(originOf(made.object), originTestExecutable);

    struct Failure {
        const char* name;
        const IID* iid;
        bool aggregate;
        DWORD context;
        HRESULT hr;
    };
    corvane::test::CountedObject outer;
    // A class registered only for CLSCTX_INPROC_SERVER is not found for CLSCTX_LOCAL_SERVER, so
    // that case reports it as unregistered. Every failure must also null the output.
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
    // A second registration of the same class while the first still stands is refused with
    // CO_E_OBJISREG.
    EXPECT_EQ(CoRegisterClassObject(localClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &second),
              CO_E_OBJISREG);

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs(), 1u);
    EXPECT_EQ(create(localClsid).hr, REGDB_E_CLASSNOTREG);
    // A cookie is used up by one revoke, and revoking with it again is E_INVALIDARG.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
}

TEST(Runtime, RegistrationServesEveryThreadAndEndsWithItsOwnersApartment)
{
    ComRuntime apartment;
    LocalFactory factory;
    // The two promises set the order. The main thread creates only after the registration exists,
    // and the owner thread keeps its apartment open until that creation is done.
    std::promise<void> registered;
    std::promise<void> used;
    std::thread owner([&] {
        ComRuntime ownerApartment;
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(localClsid, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        registered.set_value();
        used.get_future().wait();
        // Leaves without revoking: the apartment's end does it.
    });
    registered.get_future().wait();
    // A class object registered by another thread serves creation on this thread.
    EXPECT_EQ(create(localClsid).hr, S_OK);
    used.set_value();
    owner.join();
    // The owner's ComRuntime ended when its thread exited. That revoked the registration, so the
    // factory is back to its base count and the class is unknown again.
    EXPECT_EQ(factory.refs(), 1u);
    EXPECT_EQ(create(localClsid).hr, REGDB_E_CLASSNOTREG);
}

TEST(Runtime, ProgIdRegistrationComesFirstAndStacks)
{
    ServerDirectory directory(goodServerDir);
    const char16_t* vendorProgId = testProgId;
    DWORD first = 0;
    DWORD second = 0;
    // A ProgID registered by the process overrides the table's mapping of the same ProgID to the
    // test server.
    ASSERT_EQ(CoRegisterProgID(vendorProgId, localClsid, &first), S_OK);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(vendorProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, localClsid);

    // This name differs from the first only in case, so it registers the same ProgID again. The
    // newest registration wins, and each registration gets its own cookie.
    ASSERT_EQ(CoRegisterProgID(u"corvane.TESTSERVER.1", unknownClsid, &second), S_OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(CLSIDFromProgID(vendorProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, unknownClsid);

    // Revoking in reverse order uncovers each earlier mapping in turn, ending with the table's own
    // entry.
    EXPECT_EQ(CoRevokeProgID(second), S_OK);
    EXPECT_EQ(CLSIDFromProgID(vendorProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, localClsid);
    EXPECT_EQ(CoRevokeProgID(first), S_OK);
    EXPECT_EQ(CLSIDFromProgID(vendorProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CorvaneTestServer);
    EXPECT_EQ(CoRevokeProgID(first), E_INVALIDARG);

    // A ProgID of its own, unknown to the table.
    DWORD own = 0;
    ASSERT_EQ(CoRegisterProgID(u"Corvane.TestReader.1", localClsid, &own), S_OK);
    // CLSIDFromString also resolves a ProgID registered by the process that no registration file
    // mentions.
    EXPECT_EQ(CLSIDFromString(u"Corvane.TestReader.1", &clsid), S_OK);
    EXPECT_EQ(clsid, localClsid);
    EXPECT_EQ(CoRevokeProgID(own), S_OK);

    DWORD cookie = 0;
    // An empty or null ProgID is refused, and so is a null cookie pointer.
    EXPECT_EQ(CoRegisterProgID(u"", localClsid, &cookie), E_INVALIDARG);
    EXPECT_EQ(CoRegisterProgID(nullptr, localClsid, &cookie), E_INVALIDARG);
    EXPECT_EQ(CoRegisterProgID(vendorProgId, localClsid, nullptr), E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// The class table.

TEST(ClassTable, LoadsTheServerLibraryFromItsDirectory)
{
    const std::string serverPath = goodServerDir + "/" + serverFileName;
    ServerDirectory directory(goodServerDir);
    {
        ComRuntime apartment;
        // The library is not mapped until a creation needs it. The ProgID lookup alone does not
        // load it.
        EXPECT_FALSE(isLoaded(serverPath));
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(testProgId, &clsid), S_OK);

        Created made = create(clsid);
        ASSERT_EQ(made.hr, S_OK);
        // originServerModule shows that the object was made by the loaded server library.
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
        // CoGetClassObject hands out the server's class factory directly, through the same loaded
        // library.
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
    // survivor is declared outside the block so that its object outlives the apartment that
    // created it.
    ComPtr<ITestServer> survivor;
    {
        ComRuntime apartment;
        Created made = create(CLSID_CorvaneTestServer);
        ASSERT_EQ(made.hr, S_OK);
        // Assigning copies the reference, so survivor keeps the object alive after made is
        // destroyed.
        survivor = made.object;
    }
    // DllCanUnloadNow said no: the object's code must stay mapped.
    ASSERT_TRUE(isLoaded(serverPath));
    EXPECT_EQ(originOf(survivor), originServerModule);
    // With the last object released, another initialise and uninitialise cycle lets the runtime
    // ask the library again, and this time it is unloaded.
    survivor.reset();
    {
        ComRuntime apartment;
    }
    EXPECT_FALSE(isLoaded(serverPath));
}

TEST(ClassTable, UnusableServerLibrariesFailCleanly)
{
    TemporaryDirectory missing;
    TemporaryDirectory garbage;
    ASSERT_FALSE(missing.path().empty());
    ASSERT_FALSE(garbage.path().empty());
    copyRegistration(goodServerDir, missing.path());
    copyRegistration(goodServerDir, garbage.path());
    // The registration is intact, but the server file holds plain text, which the loader cannot
    // map.
    std::ofstream(garbage.path() + "/" + serverFileName) << "not a shared object\n";

    struct Case {
        const char* name;
        std::string directory;
        HRESULT hr;
    };
    // A missing directory has no registrations at all, so the class is reported as unregistered
    // rather than as a missing library. A library that loads but lacks the entry point, and a file
    // that is no library, both give CO_E_ERRORINDLL.
    const Case cases[] = {
        {"registered, but no library", missing.path(), CO_E_DLLNOTFOUND},
        {"no such directory", missing.path() + "/missing", REGDB_E_CLASSNOTREG},
        {"library without DllGetClassObject", noEntryServerDir, CO_E_ERRORINDLL},
        {"file that is no library", garbage.path(), CO_E_ERRORINDLL},
    };
    ComRuntime apartment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerDirectory directory(c.directory);
        Created made = create(CLSID_CorvaneTestServer);
        EXPECT_EQ(made.hr, c.hr);
        EXPECT_TRUE(made.nulledOnFailure);
    }
    // The library without DllGetClassObject must not stay mapped after its failed use.
    EXPECT_FALSE(isLoaded(noEntryServerDir + "/" + noEntryServerFileName));
}

// What the layer makes of registration files, good and broken. Each case is
// one file beside a copy of the test server; a broken one must leave the
// class unknown (never a crash, never a library loaded from elsewhere).
TEST(ClassTable, ReadsRegistrationFilesAndPassesOverBrokenOnes)
{
    const std::string clsid = CORVANE_TESTSERVER_CLSID;
    const std::string progId = CORVANE_TESTSERVER_PROGID;
    const std::string server = "InprocServer32=" + serverFileName + "\n";
    // good is a complete registration with all four keys, and most broken cases below change or
    // add one thing.
    const std::string good =
        "ProgID=" + progId + "\nCLSID=" + clsid + "\n" + server + "ThreadingModel=Apartment\n";
    // lowerClsid is the same CLSID written with lower-case hex digits, which the lower-case case
    // expects to register.
    std::string lowerClsid = clsid;
    for (char& c : lowerClsid)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::string content;
        bool registered;
        bool hasProgId;
    };
    // registered says whether creation should find the class, and hasProgId whether the ProgID
    // lookup should succeed. A valid file without a ProgID key registers the class but no name.
    const Case cases[] = {
        {"all four keys", good, true, true},
        {"comments, blank lines, CR LF",
         "# made by hand\r\n\r\nProgID=" + progId + "\r\nCLSID=" + clsid
             + "\r\nInprocServer32=" + serverFileName + "\r\nThreadingModel=Both",
         true, true},
        {"lower-case CLSID, no ProgID",
         "CLSID=" + lowerClsid + "\n" + server + "ThreadingModel=Free\n", true, false},
        {"empty file", "", false, false},
        {"binary garbage",
         std::string("\x7F"
                     "ELF\0\0\xFF\xFE=\n\0",
                     11),
         false, false},
        {"no CLSID", "ProgID=" + progId + "\n" + server + "ThreadingModel=Apartment\n", false,
         false},
        {"malformed CLSID",
         "ProgID=" + progId + "\nCLSID={" + progId + "}\n" + server + "ThreadingModel=Apartment\n",
         false, false},
        {"CLSID with a blank",
         "ProgID=" + progId + "\nCLSID= " + clsid + "\n" + server + "ThreadingModel=Apartment\n",
         false, false},
        {"no server", "ProgID=" + progId + "\nCLSID=" + clsid + "\nThreadingModel=Apartment\n",
         false, false},
        {"server as a relative path",
         "ProgID=" + progId + "\nCLSID=" + clsid + "\nInprocServer32=../good/" + serverFileName
             + "\nThreadingModel=Apartment\n",
         false, false},
        {"server as an absolute path",
         "ProgID=" + progId + "\nCLSID=" + clsid + "\nInprocServer32=" + goodServerDir + "/"
             + serverFileName + "\nThreadingModel=Apartment\n",
         false, false},
        {"server named ..",
         "ProgID=" + progId + "\nCLSID=" + clsid
             + "\nInprocServer32=..\nThreadingModel=Apartment\n",
         false, false},
        {"no threading model", "ProgID=" + progId + "\nCLSID=" + clsid + "\n" + server, false,
         false},
        {"unknown threading model",
         "ProgID=" + progId + "\nCLSID=" + clsid + "\n" + server + "ThreadingModel=Any\n", false,
         false},
        {"unknown key", good + "LocalServer32=/bin/sh\n", false, false},
        {"key given twice", good + "CLSID=" + clsid + "\n", false, false},
        {"line without =", good + "InprocServer32\n", false, false},
        {"ProgID with a blank",
         "ProgID=Corvane Test.1\nCLSID=" + clsid + "\n" + server + "ThreadingModel=Apartment\n",
         false, false},
        {"ProgID of 40 characters",
         "ProgID=" + std::string(40, 'P') + "\nCLSID=" + clsid + "\n" + server
             + "ThreadingModel=Apartment\n",
         false, false},
        {"larger than 4 KiB", good + "#" + std::string(4096, 'x') + "\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory with its own copy of the server library, so one broken
        // file cannot affect another case.
        TemporaryDirectory directory;
        ASSERT_FALSE(directory.path().empty());
        std::filesystem::copy_file(goodServerDir + "/" + serverFileName,
                                   directory.path() + "/" + serverFileName);
        // Binary mode writes the CR LF pairs and the NUL bytes to the file unchanged.
        std::ofstream(directory.path() + "/test.comclass", std::ios::binary) << c.content;
        ServerDirectory table(directory.path());
        {
            ComRuntime apartment;
            // The preset non-null value makes a failed lookup visibly write GUID_NULL.
            CLSID clsidFound = IID_IDispatch;
            EXPECT_EQ(CLSIDFromProgID(testProgId, &clsidFound),
                      c.hasProgId ? S_OK : CO_E_CLASSSTRING);
            EXPECT_EQ(clsidFound, c.hasProgId ? CLSID_CorvaneTestServer : GUID_NULL);
            Created made = create(CLSID_CorvaneTestServer);
            EXPECT_EQ(made.hr, c.registered ? S_OK : REGDB_E_CLASSNOTREG);
            if (c.registered) {
                EXPECT_EQ(originOf(made.object), originServerModule);
            }
        }
        // After the apartment ends, neither the copy nor the original library may remain mapped.
        // This also shows that the relative and absolute server paths did not load the library
        // from the good directory.
        EXPECT_FALSE(isLoaded(directory.path() + "/" + serverFileName));
        EXPECT_FALSE(isLoaded(goodServerDir + "/" + serverFileName));
    }
}

TEST(ClassTable, OnlyFilesNamedAsRegistrationsCount)
{
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    // A good registration under another name or behind a link, a directory
    // under a registration's name and a broken file: none counts, and none
    // hides the good one.
    const std::string good = "CLSID=" CORVANE_TESTSERVER_CLSID "\nInprocServer32=" + serverFileName
        + "\nThreadingModel=Apartment\n";
    // A name that only contains .comclass but ends in .bak is not a registration, so
    // Corvane.Other.1 stays unknown.
    std::ofstream(directory.path() + "/other.comclass.bak") << "ProgID=Corvane.Other.1\n" << good;
    // A directory whose name ends in .comclass is passed over rather than read.
    std::filesystem::create_directory(directory.path() + "/folder.comclass");
    // The file has an empty CLSID and is named to sort before the good file. Its failure must not
    // stop the good file from being read.
    std::ofstream(directory.path() + "/a-broken.comclass") << "CLSID=\n";
    TemporaryDirectory elsewhere;
    ASSERT_FALSE(elsewhere.path().empty());
    std::ofstream(elsewhere.path() + "/linked.comclass") << "ProgID=Corvane.Linked.1\n" << good;
    // The link points at a file in another directory. A linked registration is not honoured, so
    // Corvane.Linked.1 stays unknown.
    std::filesystem::create_symlink(elsewhere.path() + "/linked.comclass",
                                    directory.path() + "/linked.comclass");
    std::ofstream(directory.path() + "/b-good.comclass") << "ProgID=Corvane.Good.1\n" << good;
    std::filesystem::copy_file(goodServerDir + "/" + serverFileName,
                               directory.path() + "/" + serverFileName);
    ServerDirectory table(directory.path());
    ComRuntime apartment;
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Corvane.Other.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Corvane.Linked.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Corvane.Good.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CorvaneTestServer);
    // Only b-good.comclass counts, and it is enough for the class to be created from the copied
    // library.
    EXPECT_EQ(create(CLSID_CorvaneTestServer).hr, S_OK);
}

TEST(ClassTable, OnlyAbsoluteDirectoriesCanBeSet)
{
    // Relative and empty directories are refused, while nullptr is accepted and resets the table
    // to its default.
    EXPECT_EQ(CorvaneSetServerDirectoryForTesting("servers/good"), E_INVALIDARG);
    EXPECT_EQ(CorvaneSetServerDirectoryForTesting(""), E_INVALIDARG);
    EXPECT_EQ(CorvaneSetServerDirectoryForTesting(nullptr), S_OK);
}

TEST(ClassTable, ProcessRegistrationTakesPrecedence)
{
    const std::string serverPath = goodServerDir + "/" + serverFileName;
    ServerDirectory directory(goodServerDir);
    ComRuntime apartment;
    LocalFactory factory;
    DWORD cookie = 0;
    // Registering a factory in the process for the very CLSID the table lists puts the process
    // registration in front of the table.
    ASSERT_EQ(CoRegisterClassObject(CLSID_CorvaneTestServer, &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    Created mine = create(CLSID_CorvaneTestServer);
    ASSERT_EQ(mine.hr, S_OK);
    EXPECT_EQ(originOf(mine.object), originTestExecutable);
    // While the process registration answers, the table's library is never loaded.
    EXPECT_FALSE(isLoaded(serverPath));

    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Once the registration is revoked, the same CLSID falls through to the table and its server
    // library.
    Created table = create(CLSID_CorvaneTestServer);
    ASSERT_EQ(table.hr, S_OK);
    EXPECT_EQ(originOf(table.object), originServerModule);
}

TEST(ClassTable, DefaultDirectoryIsTheLayersNeverTheCurrentOne)
{
    const std::string serverPath = goodServerDir + "/" + serverFileName;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The current directory becomes the one holding the test server. No ServerDirectory is set, so
    // the table's default directory applies.
    std::filesystem::current_path(goodServerDir);
    {
        ComRuntime apartment;
        // Whatever lies beside the layer (Corvane's own reader, or nothing)
        // may answer; the test server in the current directory must not.
        Created made = create(CLSID_CorvaneTestServer);
        EXPECT_TRUE(FAILED(made.hr));
        EXPECT_FALSE(isLoaded(serverPath));
    }
    // The previous directory is restored on every path, because the block uses only EXPECT checks,
    // which never return early.
    std::filesystem::current_path(previous);
}

} // namespace
