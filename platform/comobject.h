#pragma once
// The IUnknown of Corvane's COM objects, written once: QueryInterface over a
// list of implemented interfaces, a reference count, and the class factory of
// an in-process server. Needs only IUnknown, IClassFactory and IID
// comparison, so it builds against the Windows headers and against
// Corvane's own layer alike.
//
//   class Reader final : public ComObject<Implements<IXRawfileEx, IID_IXRawfileEx,
//                                                    IID_IXRawfile, IID_IDispatch>,
//                                         Implements<ISupportErrorInfo, IID_ISupportErrorInfo>> {
//       ...only the interfaces' own methods...
//   };
//
// IID_IUnknown is answered with the first interface of the list.

#include "platform/com.h"

#include <atomic>
#include <new>
#include <utility>

namespace corvane {

// One interface an object implements, and every IID it answers to through
// it: its own and those of its bases (but IUnknown, which is always answered).
template <class I, const IID&... iids>
struct Implements {
    using Interface = I;
    static bool answers(REFIID iid) noexcept { return ((iid == iids) || ...); }
};

// Who ends the object's life: a heap object deletes itself at its last
// Release; an object owned by its scope (a test's stack object, a static
// one) only counts.
enum class ComLifetime { deletesItself, ownedByScope };

template <ComLifetime lifetime, class... Entries>
class ComObjectWith : public Entries::Interface... {
public:
    ComObjectWith(const ComObjectWith&) = delete;
    ComObjectWith& operator=(const ComObjectWith&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object =
            iid == IID_IUnknown ? firstInterface<Entries...>() : findInterface<Entries...>(iid);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG remaining = --references_;
        if constexpr (lifetime == ComLifetime::deletesItself) {
            if (remaining == 0)
                delete this;
        }
        return remaining;
    }

    // The references held now, for tests that check who holds how many.
    ULONG references() const noexcept { return references_; }

protected:
    // The object starts with the one reference of its creator.
    ComObjectWith() = default;
    virtual ~ComObjectWith() = default;

private:
    template <class First, class...>
    void* firstInterface() noexcept
    {
        return static_cast<typename First::Interface*>(this);
    }
    template <class Entry, class... Rest>
    void* findInterface(REFIID iid) noexcept
    {
        if (Entry::answers(iid))
            return static_cast<typename Entry::Interface*>(this);
        if constexpr (sizeof...(Rest) > 0)
            return findInterface<Rest...>(iid);
        else
            return nullptr;
    }

    std::atomic<ULONG> references_{1};
};

// A heap object that deletes itself at its last Release.
template <class... Entries>
using ComObject = ComObjectWith<ComLifetime::deletesItself, Entries...>;

// Makes a T on the heap and asks it for `iid`; *object is null on failure.
// T starts with one reference, which QueryInterface shares out or, on
// failure, the Release ends.
template <class T, class... Args>
HRESULT createComObject(REFIID iid, void** object, Args&&... args)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    T* created = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!created)
        return E_OUTOFMEMORY;
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

// A class factory: refuses aggregation and hands every other request to
// create(). LockServer does nothing unless lockServer() says otherwise.
template <ComLifetime lifetime = ComLifetime::deletesItself>
class ClassFactoryWith
    : public ComObjectWith<lifetime, Implements<IClassFactory, IID_IClassFactory>> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) final
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return create(iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) final
    {
        lockServer(lock != FALSE);
        return S_OK;
    }

protected:
    virtual HRESULT create(REFIID iid, void** object) = 0;
    virtual void lockServer(bool /*lock*/) {}
};

using ClassFactory = ClassFactoryWith<ComLifetime::deletesItself>;

// The class factory of an in-process server library: it counts itself, and
// every server lock, in the module's count of what is in use (which
// DllCanUnloadNow reads), and makes its objects with `Create`.
template <HRESULT (*Create)(REFIID, void**), std::atomic<long>& (*moduleReferences)()>
class ModuleClassFactory final : public ClassFactory {
public:
    ModuleClassFactory() { ++moduleReferences(); }

    // What DllGetClassObject answers.
    static HRESULT getClassObject(REFIID iid, void** object)
    {
        return createComObject<ModuleClassFactory>(iid, object);
    }

private:
    ~ModuleClassFactory() override { --moduleReferences(); }
    HRESULT create(REFIID iid, void** object) override { return Create(iid, object); }
    void lockServer(bool lock) override { lock ? ++moduleReferences() : --moduleReferences(); }
};

} // namespace corvane
