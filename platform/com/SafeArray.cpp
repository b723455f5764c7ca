/*
 * Builds, indexes, copies, resizes and frees arrays made of two heap blocks: a descriptor with its
 * bounds, and the element data. The element type is turned into a size and feature flags at
 * creation, and those flags later decide how elements are copied and released. Zero bytes stand
 * for an element that owns nothing, so partly filled data can be released like full data. A lock
 * count blocks freeing and resizing while data is in use.
 */
#include "platform/com/SafeArray.h"

#include <cstddef>
#include <cstring>

#include "platform/com/Heap.h"

namespace {

// The descriptor and its bounds are one block; the bounds are reached from the block's
// start so that no access goes past the declared one-element array.
SAFEARRAYBOUND* Bounds(SAFEARRAY* psa) {
    return reinterpret_cast<SAFEARRAYBOUND*>(reinterpret_cast<char*>(psa) + offsetof(SAFEARRAY, rgsabound));
}

// Bound of dimension `dim`, counted from 1 = leftmost.
SAFEARRAYBOUND& BoundOf(SAFEARRAY* psa, UINT dim) { return Bounds(psa)[psa->cDims - dim]; }

// What a descriptor needs to know of an element type: its bytes and the FADF_* flag for what it
// owns, 0 when a plain byte copy is enough.
struct ElementKind {
    ULONG size;
    USHORT features;
};

// Also decides which types an array can hold, as false makes creation fail. A type with a flag
// here needs a matching branch in ReleaseElements, CopyElement and SafeArrayPutElement, or its
// elements would be copied as bare bytes.
bool KindOf(VARTYPE vt, ElementKind& kind) {
    switch (vt) {
        case VT_UI1:
        case VT_I1:
            kind = {1, 0};
            return true;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            kind = {2, 0};
            return true;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            kind = {4, 0};
            return true;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            kind = {8, 0};
            return true;
        case VT_BSTR:
            kind = {sizeof(BSTR), FADF_BSTR};
            return true;
        case VT_UNKNOWN:
            kind = {sizeof(IUnknown*), FADF_UNKNOWN};
            return true;
        case VT_DISPATCH:
            kind = {sizeof(IDispatch*), FADF_DISPATCH};
            return true;
        case VT_VARIANT:
            kind = {sizeof(VARIANT), FADF_VARIANT};
            return true;
        case VT_DECIMAL:
            kind = {sizeof(DECIMAL), 0};
            return true;
        default:
            return false;
    }
}

// Element count of all dimensions; false when it does not fit the address space.
bool CountElements(UINT dims, const SAFEARRAYBOUND* bounds, ULONG elementSize, size_t& count) {
    // After each step that passes, n is below 2^62, so the next product with a 32-bit count and
    // the element size cannot overflow 128 bits. A zero count makes n 0, which is a valid empty
    // array.
    unsigned __int128 n = 1;
    for (UINT i = 0; i < dims; ++i) {
        n *= bounds[i].cElements;
        if (n * elementSize > (SIZE_MAX >> 2)) return false;
    }
    count = static_cast<size_t>(n);
    return true;
}

// The product needs no overflow check: the bounds passed CountElements or the check in
// SafeArrayRedim when they were set.
size_t ElementCount(SAFEARRAY* psa) {
    size_t n = 1;
    for (UINT i = 0; i < psa->cDims; ++i) n *= Bounds(psa)[i].cElements;
    return n;
}

// The last index of a dimension must stay a LONG.
bool BoundFits(const SAFEARRAYBOUND& b) {
    // 64-bit arithmetic keeps the sum exact. An empty dimension ends one below its lower bound, so
    // 0 elements from 0 give -1, while 0 elements from INT32_MIN are refused because that end is
    // no LONG.
    int64_t upper = int64_t{b.lLbound} + int64_t{b.cElements} - 1;
    return upper <= INT32_MAX && upper >= int64_t{INT32_MIN};
}

// Frees what `count` elements from `first` own.
void ReleaseElements(SAFEARRAY* psa, char* first, size_t count) {
    // The slots keep their stale pointers, so the caller must give up this memory afterwards.
    if (psa->fFeatures & FADF_BSTR) {
        for (size_t i = 0; i < count; ++i) SysFreeString(reinterpret_cast<BSTR*>(first)[i]);
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        for (size_t i = 0; i < count; ++i)
            if (IUnknown* p = reinterpret_cast<IUnknown**>(first)[i]) p->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        for (size_t i = 0; i < count; ++i) VariantClear(reinterpret_cast<VARIANT*>(first) + i);
    }
}

// Copies by byte length, so embedded zeros and odd lengths survive. Null stays null, so a null
// result means failure only when s was not null.
BSTR CopyBstr(BSTR s) { return s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr; }

// Copies one element from `from` to `to`, where `to` holds nothing to free.
HRESULT CopyElement(SAFEARRAY* psa, void* to, const void* from) {
    if (psa->fFeatures & FADF_BSTR) {
        BSTR s = *static_cast<const BSTR*>(from);
        BSTR copy = CopyBstr(s);
        if (s && !copy) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(to) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* p = *static_cast<IUnknown* const*>(from);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(to) = p;
    } else if (psa->fFeatures & FADF_VARIANT) {
        auto* v = static_cast<VARIANT*>(to);
        // VariantCopy clears its destination, so raw memory must become VT_EMPTY first or garbage
        // would be freed.
        VariantInit(v);
        return VariantCopy(v, static_cast<const VARIANT*>(from));
    } else {
        std::memcpy(to, from, psa->cbElements);
    }
    return S_OK;
}

// Turns indices into an address, with the stride growing from the leftmost dimension. In a 2 by 3
// array with lower bounds 0, indices (1, 2) give offset 1 + 2 * 2 = 5, the last of 6 elements.
HRESULT ElementAt(SAFEARRAY* psa, const LONG* indices, char*& element) {
    if (!psa || !indices) return E_INVALIDARG;
    size_t offset = 0, stride = 1;
    for (UINT dim = 1; dim <= psa->cDims; ++dim) {
        const SAFEARRAYBOUND& b = BoundOf(psa, dim);
        // Widened first, since an index minus a negative lower bound can exceed 32 bits.
        int64_t i = int64_t{indices[dim - 1]} - b.lLbound;
        if (i < 0 || i >= int64_t{b.cElements}) return DISP_E_BADINDEX;
        offset += static_cast<size_t>(i) * stride;
        stride *= b.cElements;
    }
    element = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

// Makes a descriptor with zeroed bounds, no locks and no data; the caller fills in the bounds and
// pvData. The upper limit on dims is what the USHORT cDims can hold.
SAFEARRAY* NewDescriptor(VARTYPE vt, UINT dims) {
    ElementKind kind;
    if (dims == 0 || dims > 0xFFFF || !KindOf(vt, kind)) return nullptr;
    size_t bytes = offsetof(SAFEARRAY, rgsabound) + size_t{dims} * sizeof(SAFEARRAYBOUND);
    auto* psa = static_cast<SAFEARRAY*>(com::PlatformAlloc(bytes, com::AllocationKind::SafeArray, true));
    if (!psa) return nullptr;
    psa->cDims = static_cast<USHORT>(dims);
    psa->fFeatures = static_cast<USHORT>(kind.features | FADF_HAVEVARTYPE);
    psa->cbElements = kind.size;
    psa->vt = vt;
    return psa;
}

}  // namespace

ULONG com::ElementSize(VARTYPE vt) {
    ElementKind kind;
    return KindOf(vt, kind) ? kind.size : 0;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
    if (!bounds) return nullptr;
    ElementKind kind;
    size_t count;
    if (!KindOf(vt, kind) || !CountElements(dims, bounds, kind.size, count)) return nullptr;
    for (UINT i = 0; i < dims; ++i)
        if (!BoundFits(bounds[i])) return nullptr;
    SAFEARRAY* psa = NewDescriptor(vt, dims);
    if (!psa) return nullptr;
    // BoundOf turns the caller's leftmost-first order into the reversed storage: with two
    // dimensions, bounds[0] lands in rgsabound[1].
    for (UINT i = 0; i < dims; ++i) BoundOf(psa, i + 1) = bounds[i];
    // Data is allocated even for no elements, so that callers never see a null data pointer.
    psa->pvData = com::PlatformAlloc(count * kind.size, com::AllocationKind::SafeArray, true);
    if (!psa->pvData) {
        com::PlatformFree(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    // Checked before an element is touched, so a refused call leaves the array whole.
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    ReleaseElements(psa, static_cast<char*>(psa->pvData), ElementCount(psa));
    com::PlatformFree(psa->pvData);
    com::PlatformFree(psa);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // Locks nest, each needing its own unlock, up to 65535 at a time.
    if (psa->cLocks >= 0xFFFF) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
    if (!psa || !data) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    *data = SUCCEEDED(hr) ? psa->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* bound) {
    if (!psa || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
    *bound = BoundOf(psa, dim).lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* bound) {
    if (!psa || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > psa->cDims) return DISP_E_BADINDEX;
    // BoundFits held when the bounds were set, so the cast below loses nothing. Lower bound 1 with
    // 3 elements gives 3, and with none gives 0.
    const SAFEARRAYBOUND& b = BoundOf(psa, dim);
    *bound = static_cast<LONG>(int64_t{b.lLbound} + int64_t{b.cElements} - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt) return E_INVALIDARG;
    *vt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* indices, void** element) {
    if (!element) return E_INVALIDARG;
    char* at = nullptr;
    // ElementAt sets at only on success, so a failure hands out null.
    HRESULT hr = ElementAt(psa, indices, at);
    *element = at;
    return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* out) {
    if (!out) return E_INVALIDARG;
    char* at;
    HRESULT hr = ElementAt(psa, indices, at);
    if (FAILED(hr)) return hr;
    // The lock keeps the data block in place while AddRef or a nested copy may run other code.
    SafeArrayLock(psa);
    hr = CopyElement(psa, out, at);
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, void* value) {
    char* at;
    HRESULT hr = ElementAt(psa, indices, at);
    if (FAILED(hr)) return hr;
    SafeArrayLock(psa);
    if (psa->fFeatures & FADF_BSTR) {
        // The copy comes before the free, so a failure keeps the old text, and value may even be
        // the string stored in this slot.
        BSTR copy = CopyBstr(static_cast<BSTR>(value));
        if (value && !copy) {
            hr = E_OUTOFMEMORY;
        } else {
            SysFreeString(*reinterpret_cast<BSTR*>(at));
            *reinterpret_cast<BSTR*>(at) = copy;
        }
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* p = static_cast<IUnknown*>(value);
        // Added before the old reference is released, so storing the same pointer again cannot
        // destroy the object in between.
        if (p) p->AddRef();
        IUnknown* old = *reinterpret_cast<IUnknown**>(at);
        *reinterpret_cast<IUnknown**>(at) = p;
        if (old) old->Release();
    } else if (!value) {
        // Null is an error only here; BSTR and interface arrays store it as an empty slot.
        hr = E_INVALIDARG;
    } else if (psa->fFeatures & FADF_VARIANT) {
        hr = VariantCopy(reinterpret_cast<VARIANT*>(at), static_cast<const VARIANT*>(value));
    } else {
        std::memcpy(at, value, psa->cbElements);
    }
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!psa) return S_OK;
    // The new descriptor starts with no locks, so even a locked source gives an unlocked copy.
    SAFEARRAY* copy = NewDescriptor(psa->vt, psa->cDims);
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(Bounds(copy), Bounds(psa), size_t{psa->cDims} * sizeof(SAFEARRAYBOUND));
    size_t count = ElementCount(psa);
    copy->pvData = com::PlatformAlloc(count * psa->cbElements, com::AllocationKind::SafeArray, true);
    if (!copy->pvData) {
        com::PlatformFree(copy);
        return E_OUTOFMEMORY;
    }
    const char* from = static_cast<const char*>(psa->pvData);
    char* to = static_cast<char*>(copy->pvData);
    for (size_t i = 0; i < count; ++i) {
        HRESULT hr = CopyElement(copy, to + i * psa->cbElements, from + i * psa->cbElements);
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);  // the elements not yet copied are zero and free nothing
            return hr;
        }
    }
    *out = copy;
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* newBound) {
    if (!psa || !newBound) return E_INVALIDARG;
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    if (!BoundFits(*newBound)) return E_INVALIDARG;
    // Index 0 is the rightmost dimension. The reference points into the descriptor, so it stays
    // valid when pvData is replaced below.
    SAFEARRAYBOUND& last = Bounds(psa)[0];
    size_t oldCount = ElementCount(psa);
    size_t slice = 1;  // elements per index of the last dimension
    for (UINT i = 1; i < psa->cDims; ++i) slice *= Bounds(psa)[i].cElements;
    unsigned __int128 newCount = static_cast<unsigned __int128>(slice) * newBound->cElements;
    if (newCount * psa->cbElements > (SIZE_MAX >> 2)) return E_OUTOFMEMORY;
    // With 2 by 3 elements slice is 2: shrinking the last dimension to 2 keeps 4 elements and
    // frees offsets 4 and 5, while growing it to 4 gives 8 and zeroes offsets 6 and 7.
    size_t count = static_cast<size_t>(newCount);
    char* data = static_cast<char*>(psa->pvData);
    if (count < oldCount) {
        // Elements are freed only once the smaller block is certain.
        void* smaller = com::PlatformAlloc(count * psa->cbElements, com::AllocationKind::SafeArray);
        if (!smaller) return E_OUTOFMEMORY;
        // Moves ownership of the kept elements bitwise, so only the tail is released and the old
        // block goes without touching them.
        std::memcpy(smaller, data, count * psa->cbElements);
        ReleaseElements(psa, data + count * psa->cbElements, oldCount - count);
        com::PlatformFree(data);
        psa->pvData = smaller;
    } else if (count > oldCount) {
        void* larger = com::PlatformRealloc(data, count * psa->cbElements, com::AllocationKind::SafeArray);
        if (!larger) return E_OUTOFMEMORY;
        // Without this, stale bytes in the new slots would later be freed as pointers.
        std::memset(static_cast<char*>(larger) + oldCount * psa->cbElements, 0, (count - oldCount) * psa->cbElements);
        psa->pvData = larger;
    }
    // Set last, so that a failure above leaves the bounds matching the data. When the count is
    // unchanged, only the bounds change, such as a new lower bound.
    last = *newBound;
    return S_OK;
}
