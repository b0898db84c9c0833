#pragma once
// RAII ownership of BSTRs and UTF-8 <-> UTF-16 conversion for them. Uses only
// Windows API names, so it builds against the Windows headers and against
// Corvane's own layer alike. Nothing here throws: failures come back as
// HRESULTs, for callers to turn into their own errors.

#include "platform/com.h"
#include "platform/utf8.h"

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

    // Converts bytes that should be UTF-8 but need not be (a POSIX file name
    // from a Latin-1 share: "caf\xE9.raw") to a new BSTR without loss: the
    // well-formed UTF-8 becomes its UTF-16, and each byte of an ill-formed
    // sequence becomes the lone low surrogate U+DC00 + byte (U+DC80..U+DCFF,
    // the escape of Python's "surrogateescape"), which well-formed text
    // never holds. bytesFromOleChars turns it back into the same bytes.
    // Fails only with E_OUTOFMEMORY.
    static BstrFromUtf8 fromBytes(std::string_view bytes) noexcept;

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

// The inverse of ScopedBstr::fromBytes: UTF-16 -> UTF-8, with each lone
// surrogate U+DC80..U+DCFF turned back into its byte. Any other lone
// surrogate is HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION); E_OUTOFMEMORY
// when the result cannot be held. `out` is empty after a failure.
inline HRESULT bytesFromOleChars(const OLECHAR* chars, std::size_t count, std::string& out) noexcept
{
    out.clear();
    if (count == 0)
        return S_OK;
    if (!chars)
        return E_POINTER;
    try {
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const char32_t unit = static_cast<char16_t>(chars[i]);
            char32_t scalar = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
                const char32_t next = static_cast<char16_t>(chars[i + 1]);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    scalar = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                    ++i;
                }
            }
            if (scalar >= 0xDC80 && scalar <= 0xDCFF) {
                out += static_cast<char>(scalar - 0xDC00);
                continue;
            }
            if (scalar >= 0xD800 && scalar <= 0xDFFF) {
                out.clear();
                return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
            }
            char bytes[4];
            out.append(bytes, static_cast<std::size_t>(utf8::encode(scalar, bytes)));
        }
    } catch (...) {
        out.clear();
        return E_OUTOFMEMORY;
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

inline BstrFromUtf8 ScopedBstr::fromBytes(std::string_view bytes) noexcept
{
    BstrFromUtf8 result;
    // Every byte gives at most one UTF-16 unit (four-byte sequences give
    // two units for four bytes), so the byte count bounds the length.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        result.hr = E_OUTOFMEMORY;
        return result;
    }
    std::u16string units;
    try {
        units.reserve(bytes.size());
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        for (std::size_t pos = 0; pos < bytes.size();) {
            const utf8::Decoded d = utf8::decode(s + pos, bytes.size() - pos);
            if (!d.ok) {
                for (std::size_t i = 0; i < d.length; ++i)
                    units += static_cast<char16_t>(0xDC00 + s[pos + i]);
            } else if (d.scalar < 0x10000) {
                units += static_cast<char16_t>(d.scalar);
            } else {
                units += static_cast<char16_t>(0xD800 + ((d.scalar - 0x10000) >> 10));
                units += static_cast<char16_t>(0xDC00 + ((d.scalar - 0x10000) & 0x3FF));
            }
            pos += d.length;
        }
    } catch (...) {
        result.hr = E_OUTOFMEMORY;
        return result;
    }
    result.bstr.reset(SysAllocStringLen(nullptr, static_cast<UINT>(units.size())));
    if (!result.bstr) {
        result.hr = E_OUTOFMEMORY;
        return result;
    }
    for (std::size_t i = 0; i < units.size(); ++i)
        result.bstr.get()[i] = static_cast<OLECHAR>(units[i]);
    return result;
}

} // namespace corvane
