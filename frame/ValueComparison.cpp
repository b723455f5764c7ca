#include "frame/ValueComparison.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gdb/MemoryBlob.h"

namespace {

bool SameBytes(const void* a, ULONGLONG aBytes, const void* b, ULONGLONG bBytes) {
    if (aBytes != bBytes) return false;
    return aBytes == 0 || std::memcmp(a, b, static_cast<size_t>(aBytes)) == 0;
}

// Both objects are memory blobs carrying the same bytes.
bool BlobsEqual(IUnknown* a, IUnknown* b) {
    ComPtr<IMemoryBlob> blobA(a), blobB(b);
    if (!blobA || !blobB) return false;
    void* dataA = nullptr;
    void* dataB = nullptr;
    ULONG sizeA = 0, sizeB = 0;
    if (FAILED(blobA->GetRawData(&dataA, &sizeA)) || FAILED(blobB->GetRawData(&dataB, &sizeB)))
        return false;
    if ((sizeA && !dataA) || (sizeB && !dataB)) return false;
    return SameBytes(dataA, sizeA, dataB, sizeB);
}

// The bytes of a byte array for one comparison: its length is that of the first dimension
// (upper minus lower bound plus one), never more than the data holds. The data access
// ends with the object.
class ByteArrayAccess {
public:
    ByteArrayAccess() = default;
    ByteArrayAccess(const ByteArrayAccess&) = delete;
    ByteArrayAccess& operator=(const ByteArrayAccess&) = delete;
    ~ByteArrayAccess() {
        if (m_accessed) SafeArrayUnaccessData(m_array);
    }

    HRESULT Open(SAFEARRAY* array) {
        if (!array) return S_OK;  // no array: no bytes
        LONG lower = 0, upper = 0;
        HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
        if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
        if (SUCCEEDED(hr)) hr = SafeArrayAccessData(array, &m_data);
        if (FAILED(hr)) return hr;
        m_array = array;
        m_accessed = true;
        const LONGLONG length = LONGLONG{upper} - lower + 1;
        m_length = length > 0 ? static_cast<ULONGLONG>(length) : 0;
        m_length = std::min(m_length, HeldBytes(array));
        return S_OK;
    }

    const void* Data() const { return m_data; }
    ULONGLONG Length() const { return m_length; }

private:
    // The bytes of every element of every dimension (counted up to c_enough, which no
    // first dimension reaches); 0 when a bound cannot be read.
    static ULONGLONG HeldBytes(SAFEARRAY* array) {
        constexpr ULONGLONG c_enough = ULONGLONG{1} << 40;
        ULONGLONG held = SafeArrayGetElemsize(array);
        for (UINT dim = 1; dim <= SafeArrayGetDim(array); ++dim) {
            LONG lower = 0, upper = 0;
            if (FAILED(SafeArrayGetLBound(array, dim, &lower)) ||
                FAILED(SafeArrayGetUBound(array, dim, &upper)))
                return 0;
            const LONGLONG count = LONGLONG{upper} - lower + 1;
            if (count <= 0) return 0;
            const auto elements = static_cast<ULONGLONG>(count);
            held = held > c_enough / elements ? c_enough : held * elements;
        }
        return held;
    }

    SAFEARRAY* m_array = nullptr;
    void* m_data = nullptr;
    ULONGLONG m_length = 0;
    bool m_accessed = false;
};

// S_OK when the two byte arrays hold the same bytes, S_FALSE when not. When the second
// array cannot be read, the first one's access still ends before the failure returns.
HRESULT ByteArraysEqual(SAFEARRAY* a, SAFEARRAY* b) {
    ByteArrayAccess bytesA, bytesB;
    HRESULT hr = bytesA.Open(a);
    if (SUCCEEDED(hr)) hr = bytesB.Open(b);
    if (FAILED(hr)) return hr;
    return SameBytes(bytesA.Data(), bytesA.Length(), bytesB.Data(), bytesB.Length()) ? S_OK
                                                                                     : S_FALSE;
}

// Two values of one type, both neither empty nor null, that are neither objects nor
// compared as objects: byte arrays by their bytes, the rest by Variant equality.
HRESULT PlainValuesEqual(const Variant& a, const Variant& b) {
    if (a.vt == (VT_ARRAY | VT_UI1)) return ByteArraysEqual(a.parray, b.parray);
    return a == b ? S_OK : S_FALSE;
}

// The has-arcs bit of the flag words agrees, or one of them has no flag word.
bool ArcFlagsAgree(IUnknown* a, IUnknown* b) {
    ComPtr<IGeometryFlags> flagsA(a), flagsB(b);
    if (!flagsA || !flagsB) return true;
    LONG wordA = 0, wordB = 0;
    // A flag word that cannot be read cannot show that the two agree.
    if (FAILED(flagsA->get_Flags(&wordA)) || FAILED(flagsB->get_Flags(&wordB))) return false;
    return ((wordA ^ wordB) & tavoGeometryFlagNonLinear) == 0;
}

HRESULT ObjectsEqual(IUnknown* a, IUnknown* b) {
    if (a == b) return S_OK;
    ComPtr<IClone> cloneA(a), cloneB(b);
    if (cloneA && cloneB) {
        if (!ArcFlagsAgree(a, b)) return S_FALSE;
        VARIANT_BOOL equal = VARIANT_FALSE;
        if (FAILED(cloneA->IsEqual(cloneB, &equal))) return S_FALSE;
        return equal == VARIANT_TRUE ? S_OK : S_FALSE;
    }
    return BlobsEqual(a, b) ? S_OK : S_FALSE;
}

// Geometry fields of two rows: b's geometry asks its value equality of a's; any nonzero
// answer is equal.
bool GeometriesEqual(const Variant& a, const Variant& b) {
    if (a.vt != VT_UNKNOWN) return false;
    if (a.punkVal == b.punkVal) return true;
    ComPtr<IClone> cloneA(a.punkVal), cloneB(b.punkVal);
    if (!cloneA || !cloneB) return false;
    VARIANT_BOOL equal = VARIANT_FALSE;
    if (FAILED(cloneB->IsEqual(cloneA, &equal))) return false;
    return equal != 0;
}

bool BlobValuesEqual(const Variant& a, const Variant& b) {
    if (a.vt != VT_UNKNOWN) return false;
    return a.punkVal == b.punkVal || BlobsEqual(a.punkVal, b.punkVal);
}

HRESULT FieldType(IFields* fields, LONG index, tavoFieldType& type) {
    ComPtr<IField> field;
    HRESULT hr = fields->get_Field(index, &field);
    if (FAILED(hr)) return hr;
    if (!field) return E_POINTER;
    return field->get_Type(&type);
}

}  // namespace

namespace SynchronizeUtil {

HRESULT IsFieldEqual(const Variant& a, const Variant& b) {
    if (a.vt != b.vt) return S_FALSE;
    if (a.vt == VT_EMPTY || a.vt == VT_NULL) return S_OK;
    if (a.vt == VT_UNKNOWN) return ObjectsEqual(a.punkVal, b.punkVal);
    return PlainValuesEqual(a, b);
}

HRESULT IsEqual(IRow* a, IRow* b, const BaseArray<INT>& fieldMap, SHORT skipObjectIds,
                const tavoSystem::DynamicHash<LONG, LONG, bool, bool>& skippedFields,
                VARIANT_BOOL* equal) {
    if (!a || !b || !equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    // Only b's fields are walked; a's list is had too, so that a row whose fields cannot be
    // had fails the comparison rather than passing it.
    ComPtr<IFields> fieldsA, fieldsB;
    HRESULT hr = a->get_Fields(&fieldsA);
    if (SUCCEEDED(hr)) hr = b->get_Fields(&fieldsB);
    if (FAILED(hr)) return hr;
    if (!fieldsA || !fieldsB) return E_POINTER;
    LONG count = 0;
    hr = fieldsB->get_FieldCount(&count);
    if (FAILED(hr)) return hr;

    Variant valueA, valueB;
    for (LONG i = 0; i < count; ++i) {
        INT mapped = -1;
        bool skipped = false;
        // A map shorter than b's fields leaves the fields beyond it unmatched.
        if (FAILED(fieldMap.GetAt(i, &mapped)) || mapped < 0 || skippedFields.Lookup(i, skipped))
            continue;
        tavoFieldType type = tavoFieldTypeSmallInteger;
        hr = FieldType(fieldsB, i, type);
        if (FAILED(hr)) return hr;
        // A skipped object id is not compared at all: ids of 32 bits in one table and 64 bits
        // in the other (VT_I4 and VT_I8) must not make equal rows differ.
        if (skipObjectIds && type == tavoFieldTypeOID) continue;
        valueA.Clear();
        valueB.Clear();
        hr = b->get_Value(i, &valueB);
        if (SUCCEEDED(hr)) hr = a->get_Value(mapped, &valueA);
        if (FAILED(hr)) return hr;
        if (valueA.vt != valueB.vt) return S_OK;
        if (valueB.vt == VT_EMPTY || valueB.vt == VT_NULL) continue;
        switch (type) {
            case tavoFieldTypeGeometry:
                if (!GeometriesEqual(valueA, valueB)) return S_OK;
                break;
            case tavoFieldTypeBlob:
                if (!BlobValuesEqual(valueA, valueB)) return S_OK;
                break;
            default:
                hr = PlainValuesEqual(valueA, valueB);
                if (FAILED(hr)) return hr;
                if (hr != S_OK) return S_OK;
        }
    }
    *equal = VARIANT_TRUE;
    return S_OK;
}

HRESULT IsEqual(IRow* a, IRow* b, const BaseArray<INT>& fieldMap, VARIANT_BOOL* equal) {
    if (!a || !b || !equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    try {
        const tavoSystem::DynamicHash<LONG, LONG, bool, bool> noneSkipped(0.667);
        return IsEqual(a, b, fieldMap, 0, noneSkipped, equal);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT IsTrueCurve(IGeometry* geometry, SHORT* isCurve) {
    if (!isCurve) return E_POINTER;
    *isCurve = 0;
    if (!geometry) return S_OK;
    ComPtr<ISegmentCollection> segments(geometry);
    if (!segments) return S_OK;
    return segments->HasNonLinearSegments(isCurve);
}

}  // namespace SynchronizeUtil
