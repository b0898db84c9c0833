// The COM runtime: per-thread initialisation, the process's registered class
// objects and ProgIDs, and the class table of registration files with its
// server libraries.

#include "platform/ascii.h"
#include "platform/com.h"
#include "platform/comptr.h"
#include "platform/guid.h"
#include "threadstate.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c;
}

// Registry key names compare without regard to case.
bool sameProgId(LPCOLESTR a, LPCOLESTR b)
{
    for (;; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b))
            return false;
        if (*a == 0)
            return true;
    }
}

// An open server library; closing it is the destructor's job.
class LibraryHandle {
public:
    explicit LibraryHandle(void* handle) : handle_(handle) {}
    ~LibraryHandle()
    {
        if (handle_)
            dlclose(handle_);
    }
    LibraryHandle(LibraryHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr))
    {
    }
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;
    LibraryHandle& operator=(LibraryHandle&&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    // Looks in this library and its dependencies only (never the global
    // scope, which a null handle would mean to dlsym).
    void* symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

private:
    void* handle_;
};

struct ServerLibrary {
    std::string path;
    LibraryHandle library;
    LPFNGETCLASSOBJECT getClassObject;
    LPFNCANUNLOADNOW canUnloadNow; // optional export
};

struct ClassRegistration {
    DWORD cookie;
    CLSID clsid;
    DWORD context;
    ComPtr<IUnknown> object;
    std::thread::id owner;
};

struct ProgIdRegistration {
    DWORD cookie;
    std::u16string progId;
    CLSID clsid;
};

// Where this library itself lies, found from one of its own (non-exported)
// functions so that no other object can stand in for it.
void anchorInThisLibrary() {}

std::optional<std::string> directoryOfThisLibrary()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&anchorInThisLibrary), &info) || !info.dli_fname)
        return std::nullopt;
    const std::string path = info.dli_fname;
    // A relative name would be resolved against the current directory,
    // which must never decide what code gets loaded.
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    return path.substr(0, path.rfind('/'));
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// One class of the class table: what the Windows registry holds under
// HKCR\<ProgID>\CLSID and HKCR\CLSID\{...}\InprocServer32.
struct TableClass {
    std::u16string progId; // empty when the class has none
    CLSID clsid;
    std::string serverPath; // the server library, beside its registration
};

constexpr char registrationSuffix[] = ".comclass";
constexpr std::size_t maxRegistrationBytes = 4096;
constexpr std::size_t maxProgIdLength = 39;
constexpr std::size_t maxServerNameLength = 255;

// As Windows wants ProgIDs: a letter first, then letters, digits and dots
// (and the underscore, which real ProgIDs use).
bool isValidProgId(std::string_view text)
{
    if (text.empty() || text.size() > maxProgIdLength || !isAsciiLetter(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_';
    });
}

// A plain file name: nothing that could lead out of the directory.
bool isValidServerName(std::string_view text)
{
    if (text.empty() || text.size() > maxServerNameLength || text == "." || text == "..")
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && c != '/' && c != '\\' && c != 0x7F;
    });
}

bool isValidThreadingModel(std::string_view text)
{
    return text == "Apartment" || text == "Both" || text == "Free" || text == "Neutral";
}

// The whole file, if it is a regular file (not a link) no larger than a
// registration may be; nothing for anything else.
std::optional<std::string> readRegistrationFile(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
        || static_cast<std::uint64_t>(st.st_size) > maxRegistrationBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(maxRegistrationBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    const std::streamsize got = in.gcount();
    if (in.bad() || got < 0 || static_cast<std::size_t>(got) > maxRegistrationBytes)
        return std::nullopt; // grew since stat
    text.resize(static_cast<std::size_t>(got));
    return text;
}

// The class a registration file describes; nothing when any of it is off.
std::optional<TableClass> parseRegistration(std::string_view text, const std::string& directory)
{
    std::optional<std::string_view> progId, clsidText, server, threadingModel;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        std::optional<std::string_view>* field = key == "ProgID" ? &progId
            : key == "CLSID"                                     ? &clsidText
            : key == "InprocServer32"                            ? &server
            : key == "ThreadingModel"                            ? &threadingModel
                                                                 : nullptr;
        if (!field || field->has_value())
            return std::nullopt; // an unknown key, or one given twice
        *field = value;
    }
    TableClass entry{};
    if (!clsidText || !parseGuidText(*clsidText, entry.clsid))
        return std::nullopt;
    if (!server || !isValidServerName(*server))
        return std::nullopt;
    if (!threadingModel || !isValidThreadingModel(*threadingModel))
        return std::nullopt;
    if (progId) {
        if (!isValidProgId(*progId))
            return std::nullopt;
        entry.progId.assign(progId->begin(), progId->end()); // ASCII only
    }
    entry.serverPath = directory + "/" + std::string(*server);
    return entry;
}

// Every valid registration of the directory, by file name; an unreadable
// directory has none.
std::vector<TableClass> readClassTable(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() > sizeof registrationSuffix - 1
            && name.compare(name.size() - (sizeof registrationSuffix - 1), std::string::npos,
                            registrationSuffix)
                == 0)
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    std::vector<TableClass> table;
    for (const std::string& name : names) {
        const std::optional<std::string> text = readRegistrationFile(directory + "/" + name);
        if (!text)
            continue;
        if (std::optional<TableClass> entry = parseRegistration(*text, directory))
            table.push_back(std::move(*entry));
    }
    return table;
}

class Runtime {
public:
    void threadInitialized()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++initializedThreads_;
    }

    // The thread's last CoUninitialize: its class registrations go, and with
    // the process's last one the server libraries that agree to be unloaded.
    void threadUninitialized()
    {
        std::vector<ClassRegistration> revoked;
        bool lastInProcess = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto mine = std::stable_partition(
                classObjects_.begin(), classObjects_.end(),
                [](const ClassRegistration& r) { return r.owner != std::this_thread::get_id(); });
            std::move(mine, classObjects_.end(), std::back_inserter(revoked));
            classObjects_.erase(mine, classObjects_.end());
            lastInProcess = --initializedThreads_ == 0;
        }
        revoked.clear(); // releases outside the lock: Release may call back in
        if (lastInProcess)
            unloadServers();
    }

    HRESULT registerClassObject(REFCLSID clsid, ComPtr<IUnknown> object, DWORD context,
                                DWORD& cookie)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const ClassRegistration& r : classObjects_) {
            if (r.clsid == clsid && (r.context & context))
                return CO_E_OBJISREG;
        }
        cookie = nextCookie();
        classObjects_.push_back(
            {cookie, clsid, context, std::move(object), std::this_thread::get_id()});
        return S_OK;
    }

    HRESULT revokeClassObject(DWORD cookie)
    {
        ComPtr<IUnknown> released;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it =
                std::find_if(classObjects_.begin(), classObjects_.end(),
                             [&](const ClassRegistration& r) { return r.cookie == cookie; });
            if (it == classObjects_.end())
                return E_INVALIDARG;
            released = std::move(it->object);
            classObjects_.erase(it);
        }
        return S_OK; // `released` lets go outside the lock
    }

    ComPtr<IUnknown> registeredClassObject(REFCLSID clsid, DWORD context)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const ClassRegistration& r : classObjects_) {
            if (r.clsid == clsid && (r.context & context))
                return r.object;
        }
        return nullptr;
    }

    HRESULT registerProgId(LPCOLESTR progId, REFCLSID clsid, DWORD& cookie)
    {
        std::u16string name(progId);
        std::lock_guard<std::mutex> lock(mutex_);
        cookie = nextCookie();
        progIds_.push_back({cookie, std::move(name), clsid});
        return S_OK;
    }

    HRESULT revokeProgId(DWORD cookie)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it =
            std::find_if(progIds_.begin(), progIds_.end(),
                         [&](const ProgIdRegistration& r) { return r.cookie == cookie; });
        if (it == progIds_.end())
            return E_INVALIDARG;
        progIds_.erase(it);
        return S_OK;
    }

    // The newest registration wins, then the class table.
    std::optional<CLSID> clsidFromProgId(LPCOLESTR progId)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = progIds_.rbegin(); it != progIds_.rend(); ++it) {
                if (sameProgId(it->progId.c_str(), progId))
                    return it->clsid;
            }
        }
        for (const TableClass& entry : classTable()) {
            if (!entry.progId.empty() && sameProgId(entry.progId.c_str(), progId))
                return entry.clsid;
        }
        return std::nullopt;
    }

    HRESULT setServerDirectory(LPCSTR directory)
    {
        if (directory && directory[0] != '/') // also refuses ""
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(mutex_);
        if (directory)
            serverDirectory_ = std::string(directory);
        else
            serverDirectory_.reset();
        return S_OK;
    }

    // The class table's server library for the class, loaded on first use.
    HRESULT tableServer(REFCLSID clsid, ServerLibrary*& server)
    {
        const std::vector<TableClass> table = classTable();
        const auto entry = std::find_if(table.begin(), table.end(),
                                        [&](const TableClass& c) { return c.clsid == clsid; });
        if (entry == table.end())
            return REGDB_E_CLASSNOTREG;
        return loadServer(entry->serverPath, server);
    }

private:
    // The class table of the registration directory, as it stands now.
    std::vector<TableClass> classTable()
    {
        std::optional<std::string> directory;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            directory = serverDirectory_;
        }
        if (!directory)
            directory = directoryOfThisLibrary();
        if (!directory)
            return {};
        return readClassTable(*directory);
    }

    DWORD nextCookie()
    {
        if (lastCookie_ == 0xFFFFFFFFu)
            lastCookie_ = 0; // 0 is never a valid cookie
        return ++lastCookie_;
    }

    HRESULT loadServer(const std::string& path, ServerLibrary*& server)
    {
        // Loading runs the library's initialisers, which may use the
        // runtime: hold only the loader's own lock meanwhile.
        std::lock_guard<std::mutex> lock(loadMutex_);
        for (const auto& loaded : servers_) {
            if (loaded->path == path) {
                server = loaded.get();
                return S_OK;
            }
        }
        if (!fileExists(path))
            return CO_E_DLLNOTFOUND;
        // Present but not loadable (not a library, unresolved symbols) or
        // without the entry point: the server is at fault, not its absence.
        LibraryHandle library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
        void* getClassObject = library.symbol("DllGetClassObject");
        if (!getClassObject)
            return CO_E_ERRORINDLL;
        void* canUnloadNow = library.symbol("DllCanUnloadNow");
        servers_.push_back(std::make_unique<ServerLibrary>(ServerLibrary{
            path, std::move(library), reinterpret_cast<LPFNGETCLASSOBJECT>(getClassObject),
            reinterpret_cast<LPFNCANUNLOADNOW>(canUnloadNow)}));
        server = servers_.back().get();
        return S_OK;
    }

    void unloadServers()
    {
        std::vector<std::unique_ptr<ServerLibrary>> unloaded;
        {
            std::lock_guard<std::mutex> lock(loadMutex_);
            const auto kept = std::stable_partition(
                servers_.begin(), servers_.end(), [](const std::unique_ptr<ServerLibrary>& s) {
                    return s->canUnloadNow && s->canUnloadNow() != S_OK;
                });
            std::move(kept, servers_.end(), std::back_inserter(unloaded));
            servers_.erase(kept, servers_.end());
        }
    }

    std::mutex mutex_;
    ULONG initializedThreads_ = 0;
    DWORD lastCookie_ = 0;
    std::vector<ClassRegistration> classObjects_;
    std::vector<ProgIdRegistration> progIds_;
    std::optional<std::string> serverDirectory_;

    std::mutex loadMutex_;
    std::vector<std::unique_ptr<ServerLibrary>> servers_;
};

Runtime& runtime()
{
    static Runtime instance;
    return instance;
}

bool threadInitialized()
{
    return threadState().initCount > 0;
}

// The C entry points must not let an exception escape into a caller that
// only understands HRESULTs; the only one that can arise is an allocation
// failure.
template <class Operation>
HRESULT guarded(Operation operation) noexcept
{
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace

ThreadState& threadState()
{
    thread_local ThreadState state;
    return state;
}

ThreadState::~ThreadState()
{
    if (initCount > 0) {
        initCount = 0;
        uninitializeThread(*this);
    }
}

void uninitializeThread(ThreadState& state)
{
    // Error objects may come from a server library that is about to be
    // unloaded; none may outlive the apartment.
    state.errorInfo.reset();
    runtime().threadUninitialized();
}

} // namespace corvane::platform

using namespace corvane::platform;

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit)
{
    if (pvReserved)
        return E_INVALIDARG;
    ThreadState& state = threadState();
    const DWORD model =
        (dwCoInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    if (state.initCount > 0) {
        if (model != state.concurrencyModel)
            return RPC_E_CHANGED_MODE;
        ++state.initCount;
        return S_FALSE;
    }
    state.initCount = 1;
    state.concurrencyModel = model;
    runtime().threadInitialized();
    return S_OK;
}

extern "C" HRESULT WINAPI CoInitialize(LPVOID pvReserved)
{
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

extern "C" void WINAPI CoUninitialize(void)
{
    ThreadState& state = threadState();
    if (state.initCount == 0)
        return; // unbalanced: ignored, as ole32 does
    if (--state.initCount == 0)
        uninitializeThread(state);
}

extern "C" HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid)
{
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    std::optional<CLSID> clsid;
    const HRESULT hr = guarded([&] {
        clsid = runtime().clsidFromProgId(lpszProgID);
        return S_OK;
    });
    *lpclsid = clsid ? *clsid : GUID_NULL;
    if (FAILED(hr))
        return hr;
    return clsid ? S_OK : CO_E_CLASSSTRING;
}

extern "C" HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext,
                                           COSERVERINFO* /*pServerInfo: in-process only*/,
                                           REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!threadInitialized())
        return CO_E_NOTINITIALIZED;

    if (const corvane::ComPtr<IUnknown> registered =
            runtime().registeredClassObject(rclsid, dwClsContext))
        return registered->QueryInterface(riid, ppv);

    // The class table knows in-process servers only.
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    ServerLibrary* server = nullptr;
    HRESULT hr = guarded([&] { return runtime().tableServer(rclsid, server); });
    if (FAILED(hr))
        return hr;
    hr = server->getClassObject(rclsid, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

extern "C" HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                           REFIID riid, LPVOID* ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!threadInitialized())
        return CO_E_NOTINITIALIZED;
    corvane::ComPtr<IClassFactory> factory;
    HRESULT hr =
        CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_POINTER;
    // Aggregation is the class factory's to accept or refuse
    // (CLASS_E_NOAGGREGATION), as with ole32.
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

extern "C" HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                                DWORD /*flags*/, LPDWORD lpdwRegister)
{
    if (!lpdwRegister || !pUnk)
        return E_INVALIDARG;
    *lpdwRegister = 0;
    if (!threadInitialized())
        return CO_E_NOTINITIALIZED;
    return guarded([&] {
        return runtime().registerClassObject(rclsid, corvane::ComPtr<IUnknown>(pUnk), dwClsContext,
                                             *lpdwRegister);
    });
}

extern "C" HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister)
{
    if (!threadInitialized())
        return CO_E_NOTINITIALIZED;
    return runtime().revokeClassObject(dwRegister);
}

extern "C" HRESULT WINAPI CoRegisterProgID(LPCOLESTR progId, REFCLSID clsid, DWORD* cookie)
{
    if (!cookie)
        return E_INVALIDARG;
    *cookie = 0;
    if (!progId || !*progId)
        return E_INVALIDARG;
    return guarded([&] { return runtime().registerProgId(progId, clsid, *cookie); });
}

extern "C" HRESULT WINAPI CoRevokeProgID(DWORD cookie)
{
    return runtime().revokeProgId(cookie);
}

extern "C" HRESULT WINAPI CorvaneSetServerDirectoryForTesting(LPCSTR absoluteDirectory)
{
    return guarded([&] { return runtime().setServerDirectory(absoluteDirectory); });
}
