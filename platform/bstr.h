#pragma once
// RAII ownership of BSTRs and UTF-8 <-> UTF-16 conversion for them. Uses only
// Windows API names, so it builds against the Windows headers and against
// Corvane's own layer alike. Nothing here throws: failures come back as
// HRESULTs, for callers to turn into their own errors.

#include "platform/com.h"

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

struct BstrFromUtf8;

// Owns one BSTR (or none) and frees it with SysFreeString.
class ScopedBstr {
public:
    ScopedBstr() noexcept = default;
    // Takes over a BSTR the caller owns.
    explicit ScopedBstr(BSTR owned) noexcept : bstr_(owned) {}
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    ScopedBstr(ScopedBstr&& other) noexcept : bstr_(other.release()) {}
    ScopedBstr& operator=(ScopedBstr&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~ScopedBstr() { SysFreeString(bstr_); }

    // Converts UTF-8 text (embedded NULs included) to a new BSTR. The empty
    // text gives a valid BSTR of length 0, not a null one. Failures:
    // HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION) for malformed UTF-8,
    // E_OUTOFMEMORY when the string cannot be allocated (or is too long
    // for a BSTR).
    static BstrFromUtf8 fromUtf8(std::string_view utf8) noexcept;

    BSTR get() const noexcept { return bstr_; }
    // For out-parameters (BSTR*): frees the current string first.
    BSTR* put() noexcept
    {
        reset();
        return &bstr_;
    }
    // Gives up ownership to the caller.
    [[nodiscard]] BSTR release() noexcept { return std::exchange(bstr_, nullptr); }
    void reset(BSTR owned = nullptr) noexcept
    {
        BSTR old = std::exchange(bstr_, owned);
        if (old != owned)
            SysFreeString(old);
    }
    // Length in OLECHARs; 0 for no string.
    UINT length() const noexcept { return SysStringLen(bstr_); }
    explicit operator bool() const noexcept { return bstr_ != nullptr; }

private:
    BSTR bstr_ = nullptr;
};

// The result of ScopedBstr::fromUtf8: the string, or no string and why.
struct BstrFromUtf8 {
    HRESULT hr = S_OK;
    ScopedBstr bstr;
};

// The thread's last Win32 error as an HRESULT; never a success code, even if
// a conversion failed without setting one.
inline HRESULT hresultFromLastError() noexcept
{
    const DWORD error = GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// Strict UTF-16 -> UTF-8 of `count` OLECHARs (embedded NULs included).
// HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION) for a lone surrogate,
// E_OUTOFMEMORY when the result cannot be held; `out` is then empty.
inline HRESULT utf8FromOleChars(const OLECHAR* chars, std::size_t count, std::string& out) noexcept
{
    out.clear();
    if (count == 0)
        return S_OK;
    if (!chars)
        return E_POINTER;
    if (count > static_cast<std::size_t>(INT_MAX))
        return E_OUTOFMEMORY;
    const int cch = static_cast<int>(count);
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, chars, cch, nullptr, 0,
                                           nullptr, nullptr);
    if (needed <= 0)
        return hresultFromLastError();
    try {
        out.resize(static_cast<std::size_t>(needed));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, chars, cch, &out[0],
                                            needed, nullptr, nullptr);
    if (written != needed) {
        out.clear();
        return hresultFromLastError();
    }
    return S_OK;
}

// The BSTR as UTF-8, for messages: a null BSTR gives "", and a lone surrogate
// becomes U+FFFD instead of failing. Gives "" if memory runs out.
inline std::string utf8FromBstr(BSTR bstr) noexcept
{
    const UINT count = SysStringLen(bstr);
    if (count == 0 || count > static_cast<UINT>(INT_MAX))
        return std::string();
    const int cch = static_cast<int>(count);
    const int needed = WideCharToMultiByte(CP_UTF8, 0, bstr, cch, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::string out;
    try {
        out.resize(static_cast<std::size_t>(needed));
    } catch (...) {
        return std::string();
    }
    const int written =
        WideCharToMultiByte(CP_UTF8, 0, bstr, cch, &out[0], needed, nullptr, nullptr);
    if (written != needed)
        out.clear();
    return out;
}

inline BstrFromUtf8 ScopedBstr::fromUtf8(std::string_view utf8) noexcept
{
    BstrFromUtf8 result;
    if (utf8.empty()) {
        result.bstr.reset(SysAllocStringLen(nullptr, 0));
        if (!result.bstr)
            result.hr = E_OUTOFMEMORY;
        return result;
    }
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        result.hr = E_OUTOFMEMORY;
        return result;
    }
    const int cb = static_cast<int>(utf8.size());
    const int needed =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), cb, nullptr, 0);
    if (needed <= 0) {
        result.hr = hresultFromLastError();
        return result;
    }
    result.bstr.reset(SysAllocStringLen(nullptr, static_cast<UINT>(needed)));
    if (!result.bstr) {
        result.hr = E_OUTOFMEMORY;
        return result;
    }
    const int written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), cb,
                                            result.bstr.get(), needed);
    if (written != needed) {
        result.bstr.reset();
        result.hr = hresultFromLastError();
    }
    return result;
}

} // namespace corvane
