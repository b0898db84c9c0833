// BSTR allocation. Layout: [DWORD byte length][characters][NUL OLECHAR]; the
// BSTR points at the first character. Allocations are zero-filled, so the
// "unspecified" content of a string made from a null source is zeros.

#include "platform/com.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t prefixSize = sizeof(DWORD);
// Room after the characters for a NUL OLECHAR even when the byte length is
// odd (SysAllocStringByteLen).
constexpr std::size_t terminatorSize = 2 * sizeof(OLECHAR);
// The byte length must fit the DWORD prefix with the whole block in range.
constexpr std::uint64_t maxByteLength = 0xFFFFFFFFull - prefixSize - terminatorSize;

DWORD* prefixOf(BSTR bstr)
{
    return reinterpret_cast<DWORD*>(reinterpret_cast<char*>(bstr) - prefixSize);
}

BSTR allocateBytes(const void* source, std::uint64_t byteLength)
{
    if (byteLength > maxByteLength)
        return nullptr;
    void* block =
        std::calloc(1, prefixSize + static_cast<std::size_t>(byteLength) + terminatorSize);
    if (!block)
        return nullptr;
    const DWORD length = static_cast<DWORD>(byteLength);
    std::memcpy(block, &length, prefixSize);
    char* chars = static_cast<char*>(block) + prefixSize;
    if (source && byteLength > 0)
        std::memcpy(chars, source, static_cast<std::size_t>(byteLength));
    return reinterpret_cast<BSTR>(chars);
}

std::size_t oleStrLength(const OLECHAR* s)
{
    std::size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

} // namespace

extern "C" BSTR WINAPI SysAllocString(const OLECHAR* psz)
{
    if (!psz)
        return nullptr;
    return allocateBytes(psz, static_cast<std::uint64_t>(oleStrLength(psz)) * sizeof(OLECHAR));
}

extern "C" BSTR WINAPI SysAllocStringLen(const OLECHAR* psz, UINT len)
{
    return allocateBytes(psz, static_cast<std::uint64_t>(len) * sizeof(OLECHAR));
}

extern "C" BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len)
{
    return allocateBytes(psz, len);
}

extern "C" INT WINAPI SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len)
{
    if (!pbstr)
        return FALSE;
    // Allocate before freeing: psz may point into the old string. Without a
    // source the old characters are kept, as far as they reach.
    BSTR old = *pbstr;
    BSTR fresh = allocateBytes(nullptr, static_cast<std::uint64_t>(len) * sizeof(OLECHAR));
    if (!fresh)
        return FALSE;
    const OLECHAR* source = psz;
    UINT count = len;
    if (!source) {
        source = old;
        const UINT oldLength = SysStringLen(old);
        count = oldLength < len ? oldLength : len;
    }
    if (source && count > 0)
        std::memcpy(fresh, source, static_cast<std::size_t>(count) * sizeof(OLECHAR));
    SysFreeString(old);
    *pbstr = fresh;
    return TRUE;
}

extern "C" INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz)
{
    if (!pbstr)
        return FALSE;
    if (!psz) {
        SysFreeString(*pbstr);
        *pbstr = nullptr;
        return TRUE;
    }
    const std::size_t length = oleStrLength(psz);
    if (length > 0xFFFFFFFFu)
        return FALSE;
    return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(length));
}

extern "C" void WINAPI SysFreeString(BSTR bstrString)
{
    if (bstrString)
        std::free(prefixOf(bstrString));
}

extern "C" UINT WINAPI SysStringByteLen(BSTR bstr)
{
    if (!bstr)
        return 0;
    DWORD length;
    std::memcpy(&length, prefixOf(bstr), prefixSize);
    return length;
}

extern "C" UINT WINAPI SysStringLen(BSTR bstr)
{
    return SysStringByteLen(bstr) / sizeof(OLECHAR);
}
