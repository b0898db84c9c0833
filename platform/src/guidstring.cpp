// GUIDs as text: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", and task memory.

#include "platform/com.h"
#include "platform/guid.h"

#include <cstdlib>

namespace {

// Characters in the braced form: two braces, 32 hex digits and four hyphens.
constexpr int guidStringLength = 38; // without the terminator

// Counts characters up to the terminator but stops once the count passes limit, so at most limit +
// 1 characters are read; with limit 38, a 40-character string yields 39 and is rejected as too
// long.
std::size_t oleStrLength(LPCOLESTR s, std::size_t limit)
{
    std::size_t n = 0;
    while (n <= limit && s[n] != 0)
        ++n;
    return n;
}

// Exactly the braced form, nothing before or after it. Only ASCII can be
// part of it, so the text is narrowed first and read by the one parser of
// GUID text.
bool parseGuid(LPCOLESTR s, GUID& guid)
{
    if (oleStrLength(s, guidStringLength) != guidStringLength)
        return false;
    char narrow[guidStringLength];
    for (int i = 0; i < guidStringLength; ++i) {
        // No character above ASCII can belong to a GUID, and the narrowing cast below would
        // otherwise turn one into a byte that might.
        if (s[i] > 0x7F)
            return false;
        narrow[i] = static_cast<char>(s[i]);
    }
    return corvane::parseGuidText(std::string_view(narrow, guidStringLength), guid);
}

// Writes exactly `digits` uppercase hex digits with no terminator, the least significant digit
// last; 0x1A with 2 digits gives "1A".
void writeHex(LPOLESTR out, std::uint32_t value, int digits)
{
    static const char16_t hexDigits[] = u"0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = hexDigits[value & 0xF];
        value >>= 4;
    }
}

// Layout: brace at 0, Data1 at 1 to 8, hyphen at 9, Data2 at 10 to 13, hyphen at 14, Data3 at 15
// to 18, hyphen at 19, Data4[0..1] at 20 to 23, hyphen at 24, Data4[2..7] at 25 to 36, brace at
// 37. The terminator goes at 38, so `out` needs room for 39 characters.
void formatGuid(REFGUID guid, LPOLESTR out)
{
    out[0] = u'{';
    writeHex(out + 1, guid.Data1, 8);
    out[9] = u'-';
    writeHex(out + 10, guid.Data2, 4);
    out[14] = u'-';
    writeHex(out + 15, guid.Data3, 4);
    out[19] = u'-';
    writeHex(out + 20, guid.Data4[0], 2);
    writeHex(out + 22, guid.Data4[1], 2);
    out[24] = u'-';
    for (int i = 2; i < 8; ++i)
        writeHex(out + 25 + 2 * (i - 2), guid.Data4[i], 2);
    out[37] = u'}';
    out[38] = 0;
}

// On success the caller owns the string and frees it with CoTaskMemFree. On allocation failure
// *lplpsz is left null.
HRESULT stringFromGuid(REFGUID guid, LPOLESTR* lplpsz)
{
    if (!lplpsz)
        return E_INVALIDARG;
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc((guidStringLength + 1) * sizeof(OLECHAR)));
    if (!*lplpsz)
        return E_OUTOFMEMORY;
    formatGuid(guid, *lplpsz);
    return S_OK;
}

} // namespace

extern "C" HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (!pclsid)
        return E_INVALIDARG;
    *pclsid = GUID_NULL;
    // A null string yields GUID_NULL and success.
    if (!lpsz)
        return S_OK;
    GUID parsed;
    if (parseGuid(lpsz, parsed)) {
        *pclsid = parsed;
        return S_OK;
    }
    // Not a braced GUID: it may still name a class by its ProgID.
    return SUCCEEDED(CLSIDFromProgID(lpsz, pclsid)) ? S_OK : CO_E_CLASSSTRING;
}

extern "C" HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid)
{
    if (!lpiid)
        return E_INVALIDARG;
    *lpiid = GUID_NULL;
    if (!lpsz)
        return S_OK;
    if (oleStrLength(lpsz, guidStringLength) != guidStringLength)
        return E_INVALIDARG;
    GUID parsed;
    if (!parseGuid(lpsz, parsed))
        return CO_E_IIDSTRING;
    *lpiid = parsed;
    return S_OK;
}

extern "C" int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    // Returns 39, the characters written including the terminator. A buffer too small for them
    // gets 0 and is left untouched.
    if (!lpsz || cchMax < guidStringLength + 1)
        return 0;
    formatGuid(rguid, lpsz);
    return guidStringLength + 1;
}

extern "C" HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz)
{
    return stringFromGuid(rclsid, lplpsz);
}

extern "C" HRESULT WINAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz)
{
    return stringFromGuid(rclsid, lplpsz);
}

extern "C" LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb)
{
    // A zero-byte request asks for one byte, so a successful call never returns null.
    return std::malloc(cb ? cb : 1);
}

extern "C" LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb)
{
    // Zero becomes one byte here too, so the block is resized rather than handed to realloc with
    // size zero.
    return std::realloc(pv, cb ? cb : 1);
}

extern "C" void WINAPI CoTaskMemFree(LPVOID pv)
{
    std::free(pv);
}
