// SAFEARRAY: a self-describing array of one element type with bounds per dimension.
#pragma once

#include "platform/com/Variant.h"

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    VARTYPE vt;  // element type (kept here rather than before the descriptor)
    // cDims bounds, stored in reverse as in OLE Automation: rgsabound[0] is the rightmost
    // dimension, rgsabound[cDims - 1] the leftmost. The leftmost dimension varies fastest in
    // memory. The descriptor is allocated with room for all bounds; read them through
    // SafeArrayGetLBound/SafeArrayGetUBound rather than indexing past rgsabound[0].
    SAFEARRAYBOUND rgsabound[1];
};

// Element types: UI1, I1, I2, UI2, I4, UI4, INT, UINT, I8, UI8, R4, R8, CY, DATE, BOOL,
// ERROR, BSTR, VARIANT, UNKNOWN, DISPATCH, DECIMAL. `bounds` lists the dimensions leftmost
// first. Data is zero-filled. Null for another element type, no dimension, an upper bound
// beyond the LONG range or when memory runs out.
QUORVEL_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
QUORVEL_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements);
// Frees the elements (BSTRs, references, variants) and the array; null is S_OK.
// DISP_E_ARRAYISLOCKED while the array is locked.
QUORVEL_API HRESULT SafeArrayDestroy(SAFEARRAY* psa);
QUORVEL_API HRESULT SafeArrayLock(SAFEARRAY* psa);
// E_UNEXPECTED when the array is not locked.
QUORVEL_API HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array and hands out its data (never null, also for no elements); undone by
// SafeArrayUnaccessData.
QUORVEL_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
QUORVEL_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// 0 for a null array.
QUORVEL_API UINT SafeArrayGetDim(SAFEARRAY* psa);
QUORVEL_API UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// dim counts from 1 (the leftmost dimension). DISP_E_BADINDEX for a bad dimension.
QUORVEL_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* bound);
QUORVEL_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* bound);
QUORVEL_API HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
// indices: one per dimension, leftmost first. Get copies out (BSTRs and variants deep,
// references added); `out` points at a BSTR, an interface pointer, a VARIANT or a value of
// the element type, and is overwritten without being freed first. Put copies in, replacing
// and freeing the old element; for BSTR, UNKNOWN and DISPATCH arrays `value` is the BSTR (a
// real one: its length prefix is read) or the interface pointer itself, else a pointer to
// the value. DISP_E_BADINDEX for an index out of bounds, E_OUTOFMEMORY with
// the element unchanged when the copy cannot be made.
QUORVEL_API HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* out);
QUORVEL_API HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, void* value);
// The element's address inside the data, without locking.
QUORVEL_API HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* indices, void** element);
// A deep copy of the array and its elements; a null array copies to null.
QUORVEL_API HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out);
// Changes the bounds of the last (rightmost, slowest-varying) dimension, so elements keep
// their indices: those cut off are freed, new ones zero-filled. DISP_E_ARRAYISLOCKED while
// locked; E_OUTOFMEMORY leaves the array as it was.
QUORVEL_API HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* newBound);

namespace com {
// Bytes of one element of type `vt` (VT_VARIANT included); 0 for a type an array cannot hold.
QUORVEL_API ULONG ElementSize(VARTYPE vt);
}  // namespace com
