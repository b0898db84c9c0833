// UTF-8 <-> UTF-16 conversion under the kernel32 names, and the thread's
// last-error code.
//
// Malformed input follows the Unicode recommendation for replacement: each
// maximal ill-formed subsequence becomes one U+FFFD (or fails the call under
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS).

#include "platform/com.h"
#include "platform/utf8.h"
#include "threadstate.h"

#include <climits>
#include <cstring>

namespace corvane::platform {
namespace {

// Both conversion directions substitute this same scalar for malformed input, so a round trip
// turns bad input into U+FFFD on either side.
constexpr char32_t replacementCharacter = utf8::kReplacementCharacter;

// UTF-8 and the ANSI, OEM and thread code-page aliases are all converted as UTF-8. Any other code
// page fails with ERROR_INVALID_PARAMETER.
bool isUtf8CodePage(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == CP_ACP || codePage == CP_OEMCP
        || codePage == CP_THREAD_ACP;
}

// Records the code for GetLastError and returns 0, the failure result of both conversion calls, so
// they can write return fail(...).
int fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends code units to the caller's buffer, or only counts them when there
// is none (the size query).
template <class Unit>
class Output {
public:
    // A null buffer selects counting mode, in which capacity is ignored.
    Output(Unit* buffer, int capacity) : buffer_(buffer), capacity_(capacity) {}

    // False when the buffer is full, or the count would exceed an int.
    bool put(const Unit* units, int count)
    {
        // The limit is the capacity when writing and INT_MAX when counting. Subtracting written_
        // first keeps written_ + count from overflowing. For example, with capacity 5, written 4
        // and count 2, the test 2 > 1 fails the put and nothing is copied, so a surrogate pair is
        // never split.
        if (count > (buffer_ ? capacity_ : INT_MAX) - written_)
            return false;
        if (buffer_)
            std::memcpy(buffer_ + written_, units, static_cast<std::size_t>(count) * sizeof(Unit));
        written_ += count;
        return true;
    }
    int written() const { return written_; }

private:
    Unit* buffer_;
    int capacity_;
    int written_ = 0;
};

// Callers pass room for two units. For U+1F600: 0xF600 after the subtraction, 0xF600 >> 10 = 0x3D
// gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
int encodeUtf16(char32_t scalar, char16_t* units)
{
    if (scalar < 0x10000) {
        units[0] = static_cast<char16_t>(scalar);
        return 1;
    }
    scalar -= 0x10000;
    units[0] = static_cast<char16_t>(0xD800 + (scalar >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + (scalar & 0x3FF));
    return 2;
}

} // namespace
} // namespace corvane::platform

using namespace corvane::platform;

// The code lives in threadState(), so each thread sees only errors set on it.
extern "C" DWORD WINAPI GetLastError(void)
{
    return threadState().lastError;
}

extern "C" void WINAPI SetLastError(DWORD errorCode)
{
    threadState().lastError = errorCode;
}

extern "C" int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByteStr,
                                          int cbMultiByte, LPWSTR wideCharStr, int cchWideChar)
{
    if (!isUtf8CodePage(codePage))
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS))
        return fail(ERROR_INVALID_FLAGS);
    // Null input, a zero length, lengths below -1, a negative output size, a non-zero size with no
    // buffer, and an output buffer starting at the input all fail here.
    if (!multiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0
        || (cchWideChar > 0 && !wideCharStr)
        || (wideCharStr
            && static_cast<const void*>(multiByteStr) == static_cast<const void*>(wideCharStr)))
        return fail(ERROR_INVALID_PARAMETER);

    // -1: NUL-terminated, and the terminator is converted as well.
    std::size_t length =
        cbMultiByte == -1 ? std::strlen(multiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    // A length too large for the int result fails rather than being truncated.
    if (length > 0x7FFFFFFF)
        return fail(ERROR_INVALID_PARAMETER);
    const int available = static_cast<int>(length);
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(multiByteStr);

    // cchWideChar 0 makes a size query: units are counted but never written, even if wideCharStr
    // is non-null.
    Output<char16_t> out(cchWideChar == 0 ? nullptr : wideCharStr, cchWideChar);
    for (int pos = 0; pos < available;) {
        // decode consumes at least one byte, so the loop ends. For E2 82 41, the third byte breaks
        // the sequence, so E2 82 becomes one U+FFFD and 41 then decodes as 'A'.
        const corvane::utf8::Decoded d =
            corvane::utf8::decode(bytes + pos, static_cast<std::size_t>(available - pos));
        if (!d.ok && strict)
            return fail(ERROR_NO_UNICODE_TRANSLATION);
        char16_t units[2];
        const int count = encodeUtf16(d.ok ? d.scalar : replacementCharacter, units);
        // On overflow the whole call fails. Units already copied stay in the buffer, but no count
        // is returned.
        if (!out.put(units, count))
            return fail(ERROR_INSUFFICIENT_BUFFER);
        pos += static_cast<int>(d.length);
    }
    return out.written();
}

extern "C" int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wideCharStr,
                                          int cchWideChar, LPSTR multiByteStr, int cbMultiByte,
                                          LPCCH defaultChar, LPBOOL usedDefaultChar)
{
    if (!isUtf8CodePage(codePage))
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS))
        return fail(ERROR_INVALID_FLAGS);
    // Non-null defaultChar or usedDefaultChar is rejected, because every scalar has a UTF-8 form.
    if (!wideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0
        || (cbMultiByte > 0 && !multiByteStr) || defaultChar || usedDefaultChar
        || (multiByteStr
            && static_cast<const void*>(multiByteStr) == static_cast<const void*>(wideCharStr)))
        return fail(ERROR_INVALID_PARAMETER);

    std::size_t length = 0;
    if (cchWideChar == -1) {
        while (wideCharStr[length] != 0)
            ++length;
        ++length; // the terminator is converted as well
    } else {
        length = static_cast<std::size_t>(cchWideChar);
    }
    if (length > 0x7FFFFFFF)
        return fail(ERROR_INVALID_PARAMETER);
    const int available = static_cast<int>(length);
    const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;

    Output<char> out(cbMultiByte == 0 ? nullptr : multiByteStr, cbMultiByte);
    for (int pos = 0; pos < available;) {
        const char16_t unit = wideCharStr[pos];
        char32_t scalar = unit;
        int consumed = 1;
        // A pair combines only when the low unit falls inside the counted range. For D83D DE00:
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHighSurrogate(unit) && pos + 1 < available && isLowSurrogate(wideCharStr[pos + 1])) {
            scalar = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10)
                + (static_cast<char32_t>(wideCharStr[pos + 1]) - 0xDC00);
            consumed = 2;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            if (strict)
                return fail(ERROR_NO_UNICODE_TRANSLATION);
            scalar = replacementCharacter;
        }
        char bytes[4];
        const int count = corvane::utf8::encode(scalar, bytes);
        if (!out.put(bytes, count))
            return fail(ERROR_INSUFFICIENT_BUFFER);
        pos += consumed;
    }
    return out.written();
}
