/*
 * Keeps a list of named VARIANT values in the order the names were first set, matching names
 * without case. Single and bulk writes both end in Store, which replaces or appends, and lookups
 * by name go through Find. Bulk calls carry names and values as parallel arrays, unpacked by
 * ReadVector and packed by MakeVector. Values are copied on the way in and out, so the set owns
 * what it holds, and IsEqual compares two sets through SameValue. The code at the end registers
 * the creating functions of this and three other classes.
 */
#include "platform/gdb/PropertySet.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/SafeArray.h"
#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/LongArray.h"
#include "platform/gdb/StringArray.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

// Declared early because the comparison is recursive: a value can be an array, and an array can
// hold VARIANTs that are arrays again.
bool SameValue(const VARIANT& a, const VARIANT& b);

// Compares two elements in place, where a and b point into the arrays' own storage. For texts and
// interfaces they are therefore pointers to pointers. Only the default case uses size.
bool SameElement(VARTYPE vt, const void* a, const void* b, UINT size) {
    VARIANT va, vb;
    switch (vt) {
        case VT_VARIANT: return SameValue(*static_cast<const VARIANT*>(a), *static_cast<const VARIANT*>(b));
        case VT_BSTR:
            // va and vb only borrow the strings, which the arrays still own, so they must not be
            // cleared.
            va.vt = vb.vt = VT_BSTR;
            va.bstrVal = *static_cast<BSTR const*>(a);
            vb.bstrVal = *static_cast<BSTR const*>(b);
            return SameValue(va, vb);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return IsSameObject(*static_cast<IUnknown* const*>(a), *static_cast<IUnknown* const*>(b));
        // Floating types are compared by value, not by bytes: 0.0 equals -0.0, and a NaN differs
        // from itself.
        case VT_R4: return *static_cast<const FLOAT*>(a) == *static_cast<const FLOAT*>(b);
        case VT_R8:
        case VT_DATE: return *static_cast<const DOUBLE*>(a) == *static_cast<const DOUBLE*>(b);
        // Any nonzero value counts as true, so -1 and 1 are equal here though their bytes differ.
        case VT_BOOL: return (*static_cast<const VARIANT_BOOL*>(a) != 0) == (*static_cast<const VARIANT_BOOL*>(b) != 0);
        default: return std::memcmp(a, b, size) == 0;
    }
}

// Element by element, with the same element type and bounds.
bool SameArray(SAFEARRAY* a, SAFEARRAY* b) {
    // The same array, or two nulls, is equal without a look at the elements.
    if (a == b) return true;
    if (!a || !b) return false;
    VARTYPE vt = VT_EMPTY, vtB = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(a, &vt)) || FAILED(SafeArrayGetVartype(b, &vtB)) || vt != vtB) return false;
    UINT dims = SafeArrayGetDim(a);
    if (dims != SafeArrayGetDim(b)) return false;
    size_t count = 1;
    // Dimensions are numbered from 1. Both bounds must agree, so 0..2 and 1..3 differ although
    // each has three elements.
    for (UINT d = 1; d <= dims; ++d) {
        LONG la = 0, ua = -1, lb = 0, ub = -1;
        if (FAILED(SafeArrayGetLBound(a, d, &la)) || FAILED(SafeArrayGetUBound(a, d, &ua)) ||
            FAILED(SafeArrayGetLBound(b, d, &lb)) || FAILED(SafeArrayGetUBound(b, d, &ub)) || la != lb || ua != ub)
            return false;
        // The sum is done in 64 bits because the span of two LONG bounds can exceed a LONG. Bounds
        // 0..2 and 1..4 give 3 * 4 = 12 elements; an empty dimension such as 0..-1 gives 0, and
        // the arrays are then equal.
        count *= static_cast<size_t>(static_cast<LONGLONG>(ua) - la + 1);
    }
    void* da = nullptr;
    void* db = nullptr;
    if (FAILED(SafeArrayAccessData(a, &da))) return false;
    // Each successful access locks its array, so the lock on a has to be undone when b cannot be
    // accessed.
    if (FAILED(SafeArrayAccessData(b, &db))) {
        SafeArrayUnaccessData(a);
        return false;
    }
    // The elements are walked as one flat block. Type and bounds already match, so the same offset
    // means the same position in both arrays.
    UINT size = SafeArrayGetElemsize(a);
    bool same = true;
    for (size_t i = 0; same && i < count; ++i)
        same = SameElement(vt, static_cast<const char*>(da) + i * size, static_cast<const char*>(db) + i * size, size);
    SafeArrayUnaccessData(b);
    SafeArrayUnaccessData(a);
    return same;
}

bool SameValue(const VARIANT& a, const VARIANT& b) {
    // No conversion is made: a VT_I2 of 5 and a VT_I4 of 5 are different values.
    if (a.vt != b.vt) return false;
    // Arrays are taken out first, because their vt is VT_ARRAY combined with the element type and
    // would match none of the cases below.
    if (a.vt & VT_ARRAY) return SameArray(a.parray, b.parray);
    switch (a.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_BSTR: {
            // A null BSTR has length 0 and so equals an empty one. Comparing by length also takes
            // in characters after an embedded null. Case matters here, unlike in property names.
            UINT n = SysStringLen(a.bstrVal);
            return n == SysStringLen(b.bstrVal) && (n == 0 || std::memcmp(a.bstrVal, b.bstrVal, n * sizeof(OLECHAR)) == 0);
        }
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return IsSameObject(a.punkVal, b.punkVal);
        case VT_R4:
            return a.fltVal == b.fltVal;
        case VT_R8:
        case VT_DATE:
            return a.dblVal == b.dblVal;
        case VT_BOOL:
            return (a.boolVal != 0) == (b.boolVal != 0);
        case VT_I1:
        case VT_UI1:
            // Signed and unsigned types share a case, since equal bits mean equal values once vt
            // matches. Only the bytes of the type are read, as the rest of the union may hold
            // leftovers.
            return a.bVal == b.bVal;
        case VT_I2:
        case VT_UI2:
            return a.uiVal == b.uiVal;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
        case VT_HRESULT:
            return a.ulVal == b.ulVal;
        case VT_DECIMAL:
            // Decimals are compared by representation: 1.0 is stored as 10 with scale 1 and 1.00
            // as 100 with scale 2, so they are not equal.
            return a.decVal.scale == b.decVal.scale && a.decVal.sign == b.decVal.sign && a.decVal.Hi32 == b.decVal.Hi32 &&
                   a.decVal.Lo64 == b.decVal.Lo64;
        default:  // I8, UI8, CY
            return a.ullVal == b.ullVal;
    }
}

// An owned VARIANT.
struct Value {
    VARIANT v;
    Value() { VariantInit(&v); }
    ~Value() { VariantClear(&v); }
    // Moving takes over the bits and resets the source to VT_EMPTY, so only one of the two
    // destructors frees the content.
    Value(Value&& o) noexcept : v(o.v) { VariantInit(&o.v); }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            // The old content is freed before the bits are overwritten; the test above keeps a
            // self-move from clearing the very value it should keep.
            VariantClear(&v);
            v = o.v;
            VariantInit(&o.v);
        }
        return *this;
    }
    // Copying is barred because two Values with the same bits would both free the string, array or
    // interface.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
};

struct Property {
    std::u16string name;  // as first set
    Value value;
};

// The elements of a one-dimensional array of names (VT_BSTR, or VT_VARIANT holding VT_BSTR)
// or of values (VT_VARIANT, or any other element type, each element wrapped in a VARIANT).
HRESULT ReadVector(const VARIANT& array, std::vector<Value>& out) {
    // A reference to an array is refused too, because parray would then not be the array itself.
    if (!(array.vt & VT_ARRAY) || (array.vt & VT_BYREF) || !array.parray) return E_INVALIDARG;
    SAFEARRAY* psa = array.parray;
    if (SafeArrayGetDim(psa) != 1) return E_INVALIDARG;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || FAILED(SafeArrayGetUBound(psa, 1, &upper))) return E_INVALIDARG;
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(psa, &vt))) return E_INVALIDARG;
    return com::Guard(IPropertySet::iid, [&]() -> HRESULT {
        out.clear();
        // The size is worked out in 64 bits; an empty array, with upper one below lower, gives 0.
        out.reserve(static_cast<size_t>(static_cast<LONGLONG>(upper) - lower + 1));
        for (LONG i = lower; i <= upper; ++i) {
            Value element;
            HRESULT hr;
            if (vt == VT_VARIANT) {
                // SafeArrayGetElement copies: it duplicates strings and adds a reference to
                // interfaces, so the element owns its content and outlives the array.
                hr = SafeArrayGetElement(psa, &i, &element.v);
            } else if (vt == VT_DECIMAL) {
                // A DECIMAL fills the whole VARIANT; its first field is where vt goes.
                hr = SafeArrayGetElement(psa, &i, &element.v.decVal);
                if (SUCCEEDED(hr)) element.v.vt = VT_DECIMAL;
            } else {
                // The scalar members of the union start at the same address, so llVal can receive
                // any of them. vt is set only after success, so a failed read leaves VT_EMPTY and
                // the destructor frees nothing.
                hr = SafeArrayGetElement(psa, &i, &element.v.llVal);
                if (SUCCEEDED(hr)) element.v.vt = vt;
            }
            if (FAILED(hr)) return hr;
            out.push_back(std::move(element));
        }
        return S_OK;
    });
}

// A new VT_ARRAY|VT_VARIANT holding copies of count values.
template <typename Get>
HRESULT MakeVector(size_t count, Get get, VARIANT* out) {
    // The array starts at index 0, and a count of 0 gives an empty array, not an error.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
    if (!psa) return E_OUTOFMEMORY;
    for (size_t i = 0; i < count; ++i) {
        LONG index = static_cast<LONG>(i);
        VARIANT element;
        VariantInit(&element);
        // get fills an element that starts as VT_EMPTY. SafeArrayPutElement stores a copy, so the
        // local one is cleared whether or not the call succeeded.
        HRESULT hr = get(i, element);
        if (SUCCEEDED(hr)) hr = SafeArrayPutElement(psa, &index, &element);
        VariantClear(&element);
        if (FAILED(hr)) {
            // Destroying the array also frees the elements already put in. out is written only at
            // the end, so it is untouched on failure.
            SafeArrayDestroy(psa);
            return hr;
        }
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = psa;
    return S_OK;
}

// The state is m_properties alone, in which no two names are equal without case; Store keeps it
// so, and Find and IsEqual rely on it.
class PropertySet final : public com::Object<IPropertySet> {
public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_properties.size());
        return S_OK;
    }

    HRESULT GetProperty(LPCOLESTR name, VARIANT* value) override {
        if (!value) return E_POINTER;
        // The old content is freed first, so the caller must pass an initialized VARIANT. It stays
        // empty when the name is not found.
        HRESULT hr = VariantClear(value);
        if (FAILED(hr)) return hr;
        const Property* p = Find(name);
        if (!p) return E_FAIL;
        return VariantCopy(value, &p->value.v);
    }

    HRESULT GetProperties(const VARIANT& names, VARIANT* values) override {
        if (!values) return E_POINTER;
        HRESULT hr = VariantClear(values);
        if (FAILED(hr)) return hr;
        std::vector<Value> wanted;
        hr = ReadNames(names, wanted);
        if (FAILED(hr)) return hr;
        // These point into m_properties, which holds still until the array is built, so the values
        // are copied only once.
        std::vector<const Property*> found;
        return com::Guard(IPropertySet::iid, [&]() -> HRESULT {
            found.reserve(wanted.size());
            for (const Value& n : wanted) {
                const Property* p = Find(n.v.bstrVal);
                // One missing name fails the whole call, and values stays empty.
                if (!p) return E_FAIL;
                found.push_back(p);
            }
            return MakeVector(
                found.size(), [&](size_t i, VARIANT& v) { return VariantCopy(&v, &found[i]->value.v); }, values);
        });
    }

    HRESULT GetAllProperties(VARIANT* names, VARIANT* values) override {
        if (!names || !values) return E_POINTER;
        HRESULT hr = VariantClear(names);
        if (SUCCEEDED(hr)) hr = VariantClear(values);
        if (FAILED(hr)) return hr;
        // Both arrays are built in list order, so element i of values belongs to element i of
        // names.
        hr = MakeVector(
            m_properties.size(),
            [&](size_t i, VARIANT& v) {
                const std::u16string& n = m_properties[i].name;
                v.bstrVal = SysAllocStringLen(n.data(), static_cast<UINT>(n.size()));
                if (!v.bstrVal) return E_OUTOFMEMORY;
                v.vt = VT_BSTR;
                return S_OK;
            },
            names);
        if (SUCCEEDED(hr))
            hr = MakeVector(
                m_properties.size(), [&](size_t i, VARIANT& v) { return VariantCopy(&v, &m_properties[i].value.v); },
                values);
        // The caller gets both arrays or neither: names is dropped when values cannot be built.
        if (FAILED(hr)) VariantClear(names);
        return hr;
    }

    HRESULT SetProperty(LPCOLESTR name, const VARIANT& value) override {
        if (!name) return E_POINTER;
        // VariantCopy would copy only the pointer of a by-reference value, leaving the set tied to
        // the caller's memory.
        if (value.vt & VT_BYREF) return E_INVALIDARG;
        Value copy;
        // The copy is made before the list is touched, so a failure here keeps the old value.
        HRESULT hr = VariantCopy(&copy.v, &value);
        if (FAILED(hr)) return hr;
        return Store(name, std::move(copy));
    }

    HRESULT SetProperties(const VARIANT& names, const VARIANT& values) override {
        std::vector<Value> keys, items;
        HRESULT hr = ReadNames(names, keys);
        if (FAILED(hr)) return hr;
        hr = ReadVector(values, items);
        if (FAILED(hr)) return hr;
        // Types, counts and references are checked before the first Store, so bad arguments change
        // nothing.
        if (keys.size() != items.size()) return E_INVALIDARG;
        for (const Value& item : items)
            if (item.v.vt & VT_BYREF) return E_INVALIDARG;
        for (size_t i = 0; i < keys.size(); ++i) {
            // A null BSTR stands for the empty name. Pairs are stored in order, so for names "A",
            // "a" with values 1, 2 the second replaces the first, leaving one property "A" with
            // value 2.
            hr = Store(keys[i].v.bstrVal ? keys[i].v.bstrVal : u"", std::move(items[i]));
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    HRESULT IsEqual(IPropertySet* other, VARIANT_BOOL* equal) override {
        if (!other || !equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        LONG count = 0;
        HRESULT hr = other->get_Count(&count);
        if (FAILED(hr)) return hr;
        // With equal counts and unique names on both sides, finding each of our names in the other
        // set is enough; no reverse pass is needed, and order does not matter.
        if (static_cast<size_t>(count) != m_properties.size()) return S_OK;
        for (const Property& p : m_properties) {
            Value theirs;
            hr = other->GetProperty(p.name.c_str(), &theirs.v);
            // E_FAIL is how GetProperty reports a missing name, so it means not equal; other
            // errors are passed on.
            if (hr == E_FAIL) return S_OK;
            if (FAILED(hr)) return hr;
            if (!SameValue(p.value.v, theirs.v)) return S_OK;
        }
        *equal = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT RemoveProperty(LPCOLESTR name) override {
        const Property* p = Find(name);
        if (!p) return S_FALSE;
        // Subtracting the start of the vector turns the pointer into an index, 2 for the third
        // property. The later ones move up and keep their order.
        m_properties.erase(m_properties.begin() + (p - m_properties.data()));
        return S_OK;
    }

private:
    ~PropertySet() = default;

    // Property sets hold a handful of names, so a walk beats any index.
    const Property* Find(LPCOLESTR name) const {
        // The pointer returned leads into m_properties and is good only until a property is added
        // or removed.
        std::u16string_view key = TextView(name);
        for (const Property& p : m_properties)
            if (EqualsNoCase(p.name, key)) return &p;
        return nullptr;
    }

    HRESULT Store(LPCOLESTR name, Value value) {
        if (const Property* p = Find(name)) {
            // Only the value changes: setting "DATABASE" after "Database" keeps the first spelling
            // and the place in the list. The cast is allowed because the vector itself is not
            // const; Find returns const for its reading callers.
            const_cast<Property*>(p)->value = std::move(value);
            return S_OK;
        }
        return com::Guard(IPropertySet::iid, [&]() -> HRESULT {
            m_properties.push_back(Property{name, std::move(value)});
            return S_OK;
        });
    }

    // Names as texts; E_INVALIDARG when one is not a text.
    static HRESULT ReadNames(const VARIANT& names, std::vector<Value>& out) {
        HRESULT hr = ReadVector(names, out);
        if (FAILED(hr)) return hr;
        // The elements are checked one by one, since an array of VARIANTs can mix types. Callers
        // can then read bstrVal without a test of vt.
        for (const Value& n : out)
            if (n.v.vt != VT_BSTR) return E_INVALIDARG;
        return S_OK;
    }

    std::vector<Property> m_properties;  // in the order the names were first set
};

}  // namespace

HRESULT CreatePropertySet(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<PropertySet>()(outer, riid, ppv);
}

// Ties each class id to its ProgID and creating function in the given registry.
void RegisterObjectClasses(ClassRegistry& registry) {
    registry.Register(CLSID_PropertySet, u"tavoSystem.PropertySet", CreatePropertySet);
    registry.Register(CLSID_FIDSet, u"tavoGeoDatabase.FIDSet", CreateFIDSet);
    registry.Register(CLSID_StringArray, u"tavoSystem.StringArray", CreateStringArray);
    registry.Register(CLSID_LongArray, u"tavoSystem.LongArray", CreateLongArray);
}
