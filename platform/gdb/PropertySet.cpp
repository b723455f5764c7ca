#include "platform/gdb/PropertySet.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/SafeArray.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/StringArray.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

// Arrays are compared once the array element access is in place.
bool SameArray(SAFEARRAY* a, SAFEARRAY* b) { return a == b; }

bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt & VT_ARRAY) return SameArray(a.parray, b.parray);
    switch (a.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_BSTR: {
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
    Value(Value&& o) noexcept : v(o.v) { VariantInit(&o.v); }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            VariantClear(&v);
            v = o.v;
            VariantInit(&o.v);
        }
        return *this;
    }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
};

struct Property {
    std::u16string name;  // as first set
    Value value;
};

class PropertySet final : public IPropertySet {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IUnknown::iid || riid == IPropertySet::iid) {
            *ppv = static_cast<IPropertySet*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_properties.size());
        return S_OK;
    }

    HRESULT GetProperty(LPCOLESTR name, VARIANT* value) override {
        if (!value) return E_POINTER;
        HRESULT hr = VariantClear(value);
        if (FAILED(hr)) return hr;
        const Property* p = Find(name);
        if (!p) return E_FAIL;
        return VariantCopy(value, &p->value.v);
    }

    HRESULT GetProperties(const VARIANT&, VARIANT* values) override {
        if (!values) return E_POINTER;
        return E_NOTIMPL;
    }

    HRESULT GetAllProperties(VARIANT* names, VARIANT* values) override {
        if (!names || !values) return E_POINTER;
        return E_NOTIMPL;
    }

    HRESULT SetProperty(LPCOLESTR name, const VARIANT& value) override {
        if (!name) return E_POINTER;
        if (value.vt & VT_BYREF) return E_INVALIDARG;
        Value copy;
        HRESULT hr = VariantCopy(&copy.v, &value);
        if (FAILED(hr)) return hr;
        return Store(name, std::move(copy));
    }

    HRESULT SetProperties(const VARIANT&, const VARIANT&) override { return E_NOTIMPL; }

    HRESULT IsEqual(IPropertySet* other, VARIANT_BOOL* equal) override {
        if (!other || !equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        LONG count = 0;
        HRESULT hr = other->get_Count(&count);
        if (FAILED(hr)) return hr;
        if (static_cast<size_t>(count) != m_properties.size()) return S_OK;
        for (const Property& p : m_properties) {
            Value theirs;
            hr = other->GetProperty(p.name.c_str(), &theirs.v);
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
        m_properties.erase(m_properties.begin() + (p - m_properties.data()));
        return S_OK;
    }

private:
    ~PropertySet() = default;

    // Property sets hold a handful of names, so a walk beats any index.
    const Property* Find(LPCOLESTR name) const {
        std::u16string_view key = TextView(name);
        for (const Property& p : m_properties)
            if (EqualsNoCase(p.name, key)) return &p;
        return nullptr;
    }

    HRESULT Store(LPCOLESTR name, Value value) {
        if (const Property* p = Find(name)) {
            const_cast<Property*>(p)->value = std::move(value);
            return S_OK;
        }
        try {
            m_properties.push_back(Property{name, std::move(value)});
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    std::atomic<ULONG> m_refs{1};
    std::vector<Property> m_properties;  // in the order the names were first set
};

}  // namespace

HRESULT CreatePropertySet(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<PropertySet>()(outer, riid, ppv);
}

void RegisterObjectClasses(ClassRegistry& registry) {
    registry.Register(CLSID_PropertySet, u"tavoSystem.PropertySet", CreatePropertySet);
    registry.Register(CLSID_FIDSet, u"tavoGeoDatabase.FIDSet", CreateFIDSet);
    registry.Register(CLSID_StringArray, u"tavoSystem.StringArray", CreateStringArray);
}
