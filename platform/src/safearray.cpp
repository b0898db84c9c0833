// SAFEARRAY with oleaut32's layout and rules.
//
// Each descriptor is preceded by 16 hidden bytes, where oleaut32 keeps the
// element type (FADF_HAVEVARTYPE, the DWORD just before the descriptor) or
// the interface identifier (FADF_HAVEIID, all 16 bytes). Bounds are stored
// rightmost dimension first; dimension numbers and index lists in the API
// run leftmost first, and the leftmost index varies fastest in memory.

#include "platform/com.h"
#include "platform/safearray.h"

#include <cstdlib>
#include <cstring>

namespace {

// Bytes kept in front of every descriptor. blockOf and the hidden-value helpers depend on this
// offset.
constexpr std::size_t hiddenSize = 16;
// Upper limit of cLocks that SafeArrayLock enforces.
constexpr ULONG maxLocks = 0xFFFF;
// Element kinds whose cells own a string, an interface reference or a VARIANT. These must be freed
// or copied cell by cell, not byte by byte.
constexpr USHORT ownedElementFeatures = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;
// Data not allocated by SafeArrayAllocData: never freed here.
constexpr USHORT foreignDataFeatures = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// Start of the allocation holding the hidden bytes and the descriptor. This is the pointer that
// must be passed to free.
char* blockOf(SAFEARRAY* psa)
{
    return reinterpret_cast<char*>(psa) - hiddenSize;
}

// SAFEARRAY already contains one bound, so only cDims - 1 are added; for 3 dimensions that is two
// extra SAFEARRAYBOUNDs. cDims must be at least 1.
std::size_t descriptorSize(UINT cDims)
{
    return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
}

void setHiddenVartype(SAFEARRAY* psa, VARTYPE vt)
{
    const DWORD value = vt;
    std::memcpy(reinterpret_cast<char*>(psa) - sizeof(DWORD), &value, sizeof(DWORD));
}

DWORD hiddenVartype(SAFEARRAY* psa)
{
    DWORD value;
    std::memcpy(&value, reinterpret_cast<char*>(psa) - sizeof(DWORD), sizeof(DWORD));
    return value;
}

// Fills all 16 hidden bytes, including the vartype slot, so a descriptor holds either an IID or a
// vartype, never both.
void setHiddenIid(SAFEARRAY* psa, REFIID iid)
{
    std::memcpy(blockOf(psa), &iid, sizeof(IID));
}

// Returns 0 for every type not listed, VT_RECORD included, and SafeArrayCreate refuses such types.
ULONG elementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_BOOL:
    case VT_I2:
    case VT_UI2: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR:
    case VT_INT:
    case VT_UINT: return 4;
    case VT_R8:
    case VT_I8:
    case VT_UI8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_DECIMAL: return sizeof(DECIMAL);
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// Element count of the whole array; false when it does not fit a ULONG:
// oleaut32 counts cells and bytes in 32 bits.
bool cellCount(const SAFEARRAY* psa, ULONG& count)
{
    // The product is checked after each dimension so it cannot overflow 64 bits. For example,
    // 65536 × 65536 reaches 2^32 and fails. Any zero-length dimension gives 0 cells.
    std::uint64_t cells = 1;
    for (USHORT i = 0; i < psa->cDims; ++i) {
        cells *= psa->rgsabound[i].cElements;
        if (cells > 0xFFFFFFFFull)
            return false;
    }
    count = static_cast<ULONG>(cells);
    return true;
}

bool totalBytes(const SAFEARRAY* psa, std::size_t& bytes)
{
    ULONG cells = 0;
    if (!cellCount(psa, cells))
        return false;
    // The byte total must also fit in 32 bits: 0x40000000 cells of 8 bytes fail.
    const std::uint64_t total = static_cast<std::uint64_t>(cells) * psa->cbElements;
    if (total > 0xFFFFFFFFull)
        return false;
    bytes = static_cast<std::size_t>(total);
    return true;
}

// The features that describe the elements, as SafeArrayAllocDescriptorEx
// sets them.
void setTypeFeatures(SAFEARRAY* psa, VARTYPE vt)
{
    // Assigns fFeatures rather than OR-ing into it, so any earlier features are replaced;
    // SafeArrayCreate adds the ownership flag afterwards.
    if (vt == VT_DISPATCH) {
        psa->fFeatures = FADF_HAVEIID;
        setHiddenIid(psa, IID_IDispatch);
    } else if (vt == VT_UNKNOWN) {
        psa->fFeatures = FADF_HAVEIID;
        setHiddenIid(psa, IID_IUnknown);
    } else if (vt == VT_RECORD) {
        psa->fFeatures = FADF_RECORD;
    } else {
        psa->fFeatures = FADF_HAVEVARTYPE;
        setHiddenVartype(psa, vt);
    }
}

USHORT ownershipFeature(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
    }
}

// Frees what the elements own, leaving them zeroed.
void clearElements(SAFEARRAY* psa)
{
    // Does nothing for plain data or without data. Each cleared cell is left null or cleared, so
    // calling this again does no harm.
    if (!psa->pvData || !(psa->fFeatures & ownedElementFeatures))
        return;
    ULONG cells = 0;
    if (!cellCount(psa, cells))
        return;
    char* data = static_cast<char*>(psa->pvData);
    for (ULONG i = 0; i < cells; ++i) {
        void* cell = data + static_cast<std::size_t>(i) * psa->cbElements;
        if (psa->fFeatures & FADF_BSTR) {
            BSTR* element = static_cast<BSTR*>(cell);
            SysFreeString(*element);
            *element = nullptr;
        } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            IUnknown** element = static_cast<IUnknown**>(cell);
            // The slot is nulled before Release, so code run by Release never finds the released
            // pointer still stored in the array.
            if (IUnknown* unknown = *element) {
                *element = nullptr;
                unknown->Release();
            }
        } else if (psa->fFeatures & FADF_VARIANT) {
            VariantClear(static_cast<VARIANT*>(cell));
        }
    }
}

// Copies one cell into uninitialised memory at `to`. The source's feature bits pick deep copy or
// raw bytes. The copy belongs to the destination.
HRESULT copyElement(USHORT features, ULONG size, const void* from, void* to)
{
    if (features & FADF_BSTR) {
        const BSTR source = *static_cast<const BSTR*>(from);
        BSTR copy = nullptr;
        if (source) {
            // Copied by byte length, so embedded nulls and odd byte counts survive. A null BSTR
            // stays null.
            copy =
                SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(to) = copy;
    } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* unknown = *static_cast<IUnknown* const*>(from);
        if (unknown)
            unknown->AddRef();
        *static_cast<IUnknown**>(to) = unknown;
    } else if (features & FADF_VARIANT) {
        VARIANT* target = static_cast<VARIANT*>(to);
        // The target is raw memory, and VariantCopy first clears its destination, so it is
        // initialised before the copy.
        VariantInit(target);
        return VariantCopy(target, static_cast<const VARIANT*>(from));
    } else {
        std::memcpy(to, from, size);
    }
    return S_OK;
}

// Byte offset of the element at rgIndices (leftmost dimension first).
HRESULT elementOffset(const SAFEARRAY* psa, const LONG* rgIndices, std::size_t& offset)
{
    // Index d (leftmost first) is checked against stored bound cDims-1-d, and strides grow from
    // the leftmost. For example, API bounds {3 elements from 0, 4 from 1} are stored as
    // [{4,1},{3,0}]. Indices {2,3} give cell 2 + (3-1)·3 = 8, so the offset is 8·cbElements.
    std::uint64_t cell = 0;
    std::uint64_t stride = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - d];
        // Computed in 64 bits so a large or negative lLbound cannot overflow.
        const std::int64_t relative = static_cast<std::int64_t>(rgIndices[d]) - bound.lLbound;
        if (relative < 0 || relative >= static_cast<std::int64_t>(bound.cElements))
            return DISP_E_BADINDEX;
        cell += static_cast<std::uint64_t>(relative) * stride;
        stride *= bound.cElements;
    }
    offset = static_cast<std::size_t>(cell * psa->cbElements);
    return S_OK;
}

} // namespace

extern "C" HRESULT WINAPI SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut)
        return E_POINTER;
    *ppsaOut = nullptr;
    // cDims must fit the descriptor's USHORT field.
    if (cDims == 0 || cDims > 0xFFFF)
        return E_INVALIDARG;
    // calloc leaves the hidden bytes, features, cbElements, locks, bounds and pvData all zero. The
    // caller fills them.
    void* block = std::calloc(1, hiddenSize + descriptorSize(cDims));
    if (!block)
        return E_OUTOFMEMORY;
    SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(static_cast<char*>(block) + hiddenSize);
    psa->cDims = static_cast<USHORT>(cDims);
    *ppsaOut = psa;
    return S_OK;
}

extern "C" HRESULT WINAPI SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut)
{
    const HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
    if (FAILED(hr))
        return hr;
    SAFEARRAY* psa = *ppsaOut;
    setTypeFeatures(psa, vt);
    // An unsupported vt leaves cbElements at 0.
    psa->cbElements = elementSize(vt);
    return S_OK;
}

extern "C" HRESULT WINAPI SafeArrayAllocData(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    std::size_t bytes = 0;
    if (!totalBytes(psa, bytes))
        return E_OUTOFMEMORY;
    // An array with zero bytes still gets a 1-byte block, so pvData is non-null. Zeroed memory
    // also means BSTR and interface cells start null and VARIANT cells start as VT_EMPTY. A byte
    // count that overflows is reported as E_OUTOFMEMORY.
    void* data = std::calloc(1, bytes ? bytes : 1);
    if (!data)
        return E_OUTOFMEMORY;
    psa->pvData = data;
    return S_OK;
}

extern "C" SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound)
{
    if (!rgsabound || cDims == 0 || elementSize(vt) == 0)
        return nullptr;
    SAFEARRAY* psa = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa)))
        return nullptr;
    psa->fFeatures |= ownershipFeature(vt);
    // Caller bounds come leftmost first and are stored reversed: {A, B} becomes rgsabound = {B,
    // A}.
    for (UINT i = 0; i < cDims; ++i)
        psa->rgsabound[i] = rgsabound[cDims - 1 - i];
    if (FAILED(SafeArrayAllocData(psa))) {
        // No data was allocated, so only the descriptor is freed.
        SafeArrayDestroyDescriptor(psa);
        return nullptr;
    }
    return psa;
}

extern "C" SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    SAFEARRAYBOUND bound = {cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

// Elements are cleared even when the data is foreign, but only data this file allocated is freed.
// A locked array is refused untouched.
extern "C" HRESULT WINAPI SafeArrayDestroyData(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    clearElements(psa);
    if (!(psa->fFeatures & foreignDataFeatures)) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    return S_OK;
}

extern "C" HRESULT WINAPI SafeArrayDestroyDescriptor(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    // Frees only the descriptor block. pvData is not touched.
    std::free(blockOf(psa));
    return S_OK;
}

// A null array counts as success. Data goes first, because once the descriptor is freed its bounds
// and pointer are gone.
extern "C" HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa)
        return S_OK;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    const HRESULT hr = SafeArrayDestroyData(psa);
    if (FAILED(hr))
        return hr;
    return SafeArrayDestroyDescriptor(psa);
}

extern "C" HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    // Atomic like oleaut32's interlocked count; capped so it cannot wrap.
    ULONG locks = __atomic_load_n(&psa->cLocks, __ATOMIC_RELAXED);
    // The weak compare-exchange may fail spuriously or lose a race. Either way it reloads `locks`,
    // and the cap is checked again before each retry.
    do {
        if (locks >= maxLocks)
            return E_UNEXPECTED;
    } while (!__atomic_compare_exchange_n(&psa->cLocks, &locks, locks + 1, true, __ATOMIC_ACQ_REL,
                                          __ATOMIC_RELAXED));
    return S_OK;
}

extern "C" HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa)
{
    if (!psa)
        return E_INVALIDARG;
    ULONG locks = __atomic_load_n(&psa->cLocks, __ATOMIC_RELAXED);
    do {
        // Unlocking an unlocked array fails without changing the count.
        if (locks == 0)
            return E_UNEXPECTED;
    } while (!__atomic_compare_exchange_n(&psa->cLocks, &locks, locks - 1, true, __ATOMIC_ACQ_REL,
                                          __ATOMIC_RELAXED));
    return S_OK;
}

// The data pointer is handed out only when the lock was taken. Each successful call must be paired
// with SafeArrayUnaccessData.
extern "C" HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData)
        return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(psa);
    *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

extern "C" HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa)
{
    return SafeArrayUnlock(psa);
}

extern "C" UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa)
{
    return psa ? psa->cDims : 0;
}

extern "C" UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa)
{
    return psa ? psa->cbElements : 0;
}

extern "C" HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    // nDim counts from 1, leftmost dimension first, and is mapped onto the reversed storage; with
    // 3 dimensions, nDim 1 reads rgsabound[2].
    if (nDim == 0 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

extern "C" HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    // Example: lower bound 1 with 0 elements gives 0, and lower bound 0 with 0 elements wraps to
    // 0xFFFFFFFF, which reads as -1.
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
    // 32-bit arithmetic as in oleaut32; computed unsigned so it wraps instead
    // of overflowing.
    *plUbound = static_cast<LONG>(static_cast<std::uint32_t>(bound.lLbound) + bound.cElements - 1u);
    return S_OK;
}

extern "C" HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt)
        return E_INVALIDARG;
    // Record is tested first. An IID descriptor reports VT_DISPATCH only when FADF_DISPATCH is set
    // as well; otherwise it reports VT_UNKNOWN.
    if (psa->fFeatures & FADF_RECORD)
        *pvt = VT_RECORD;
    else if ((psa->fFeatures & (FADF_HAVEIID | FADF_DISPATCH)) == (FADF_HAVEIID | FADF_DISPATCH))
        *pvt = VT_DISPATCH;
    else if (psa->fFeatures & FADF_HAVEIID)
        *pvt = VT_UNKNOWN;
    else if (psa->fFeatures & FADF_HAVEVARTYPE)
        *pvt = static_cast<VARTYPE>(hiddenVartype(psa));
    else
        return E_INVALIDARG;
    return S_OK;
}

// Takes no lock, so the pointer stays valid only while the data is neither destroyed nor replaced.
extern "C" HRESULT WINAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData)
{
    if (!psa || !rgIndices || !ppvData)
        return E_INVALIDARG;
    if (!psa->pvData)
        return E_UNEXPECTED;
    std::size_t offset = 0;
    const HRESULT hr = elementOffset(psa, rgIndices, offset);
    if (FAILED(hr))
        return hr;
    *ppvData = static_cast<char*>(psa->pvData) + offset;
    return S_OK;
}

// pv receives an owned copy (a new BSTR, an AddRef'd pointer or a copied VARIANT), which the
// caller must release.
extern "C" HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    if (!psa || !rgIndices || !pv)
        return E_INVALIDARG;
    // Locked for the length of the operation.
    const corvane::ScopedArrayData locked(psa);
    if (FAILED(locked.result()))
        return locked.result();
    void* cell = nullptr;
    const HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell);
    if (FAILED(hr))
        return hr;
    return copyElement(psa->fFeatures, psa->cbElements, cell, pv);
}

extern "C" HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    if (!psa || !rgIndices)
        return E_INVALIDARG;
    // Locked for the length of the operation.
    const corvane::ScopedArrayData locked(psa);
    if (FAILED(locked.result()))
        return locked.result();
    void* cell = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &cell);
    if (FAILED(hr))
        return hr;
    // BSTR and interface elements are passed by value (pv is the BSTR or the
    // interface pointer itself); everything else by address.
    if (psa->fFeatures & FADF_BSTR) {
        const BSTR source = static_cast<BSTR>(pv);
        BSTR copy = nullptr;
        if (source) {
            // The copy is made before the old string is freed, so on allocation failure the cell
            // is left unchanged.
            copy =
                SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        BSTR* element = static_cast<BSTR*>(cell);
        SysFreeString(*element);
        *element = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* unknown = static_cast<IUnknown*>(pv);
        // AddRef comes before releasing the old pointer, so storing the pointer already in the
        // cell cannot drop it to zero.
        if (unknown)
            unknown->AddRef();
        IUnknown** element = static_cast<IUnknown**>(cell);
        IUnknown* old = *element;
        *element = unknown;
        if (old)
            old->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        if (!pv)
            return E_INVALIDARG;
        // VariantCopy clears the cell's previous contents before copying into it.
        hr = VariantCopy(static_cast<VARIANT*>(cell), static_cast<const VARIANT*>(pv));
    } else {
        if (!pv)
            return E_INVALIDARG;
        // Plain elements copy exactly cbElements bytes from pv.
        std::memcpy(cell, pv, psa->cbElements);
    }
    return hr;
}

// A null source yields a null copy and success.
extern "C" HRESULT WINAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    SAFEARRAY* copy = nullptr;
    HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &copy);
    if (FAILED(hr))
        return hr;
    // The hidden type or IID, the features and the bounds come over as they
    // are; the copy owns fresh data and starts unlocked.
    std::memcpy(blockOf(copy), blockOf(psa), hiddenSize + descriptorSize(psa->cDims));
    // Foreign-data flags are dropped, because the copy's data is allocated here and must be freed
    // by SafeArrayDestroy.
    copy->fFeatures = static_cast<USHORT>(psa->fFeatures & ~foreignDataFeatures);
    copy->cLocks = 0;
    copy->pvData = nullptr;
    if (!psa->pvData) {
        *ppsaOut = copy;
        return S_OK;
    }
    hr = SafeArrayAllocData(copy);
    if (FAILED(hr)) {
        SafeArrayDestroyDescriptor(copy);
        return hr;
    }
    ULONG cells = 0;
    // Cannot fail here: SafeArrayAllocData has just counted the same bounds.
    cellCount(psa, cells);
    const char* from = static_cast<const char*>(psa->pvData);
    char* to = static_cast<char*>(copy->pvData);
    for (ULONG i = 0; i < cells && SUCCEEDED(hr); ++i) {
        const std::size_t offset = static_cast<std::size_t>(i) * psa->cbElements;
        hr = copyElement(psa->fFeatures, psa->cbElements, from + offset, to + offset);
    }
    // Cells not yet copied are still zero from calloc, so destroying the partial copy only frees
    // what was copied.
    if (FAILED(hr)) {
        SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}
