#pragma once
// A counted owner of one COM interface reference. Builds against the Windows
// headers and against Corvane's own layer alike: it uses nothing but
// IUnknown's three methods.

#include "platform/com.h"

#include <cstddef>
#include <utility>

namespace corvane {

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}

    // Shares p: takes a reference of its own (AddRef). Use attach() to take
    // over a reference the caller already owns.
    explicit ComPtr(T* p) noexcept : ptr_(p) { addRef(); }

    ComPtr(const ComPtr& other) noexcept : ptr_(other.ptr_) { addRef(); }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}

    ComPtr& operator=(const ComPtr& other) noexcept
    {
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    ~ComPtr() { release(); }

    // Takes over one reference that the caller owns (no AddRef).
    static ComPtr adopt(T* p) noexcept
    {
        ComPtr result;
        result.ptr_ = p;
        return result;
    }

    T* get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    T& operator*() const noexcept { return *ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    void reset() noexcept { ComPtr().swap(*this); }

    // Releases the current reference and takes over p without AddRef.
    void attach(T* p) noexcept
    {
        T* old = std::exchange(ptr_, p);
        if (old)
            old->Release();
    }

    // Gives up ownership: the caller now owns the reference.
    [[nodiscard]] T* detach() noexcept { return std::exchange(ptr_, nullptr); }

    // For out-parameters (T**): releases the current reference first, so the
    // callee's reference is owned afterwards and nothing leaks on reuse.
    T** put() noexcept
    {
        reset();
        return &ptr_;
    }
    // The same as void**, for QueryInterface, CoCreateInstance and friends.
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    // Asks for another interface of the same object. On failure `out` is
    // empty and the HRESULT tells why; a null pointer gives E_POINTER.
    template <class U>
    HRESULT queryInterface(REFIID iid, ComPtr<U>& out) const noexcept
    {
        if (!ptr_) {
            out.reset();
            return E_POINTER;
        }
        void* raw = nullptr;
        const HRESULT hr = ptr_->QueryInterface(iid, &raw);
        out.attach(SUCCEEDED(hr) ? static_cast<U*>(raw) : nullptr);
        return SUCCEEDED(hr) && !raw ? E_POINTER : hr;
    }

    void swap(ComPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.ptr_ == b.ptr_; }
    friend bool operator!=(const ComPtr& a, const ComPtr& b) noexcept { return a.ptr_ != b.ptr_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return !a.ptr_; }
    friend bool operator!=(const ComPtr& a, std::nullptr_t) noexcept { return a.ptr_ != nullptr; }

private:
    void addRef() const noexcept
    {
        if (ptr_)
            ptr_->AddRef();
    }
    void release() noexcept
    {
        if (T* old = std::exchange(ptr_, nullptr))
            old->Release();
    }

    T* ptr_ = nullptr;
};

} // namespace corvane
