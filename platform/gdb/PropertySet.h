// Property sets: named VARIANT values. Names compare without case; setting a name that is
// there replaces its value; VT_UNKNOWN values are held by reference.
#pragma once

#include "platform/com/Variant.h"

inline constexpr CLSID CLSID_PropertySet = MakeGuid("{588E5A11-D09B-11D1-AA7C-00C04FA33A15}");

struct IPropertySet : IUnknown {
    static constexpr IID iid = MakeGuid("{F0BA6ABC-8E9F-11D0-B4AB-0000F8037368}");
    virtual HRESULT get_Count(LONG* count) = 0;
    // E_FAIL for an absent name, with *value VT_EMPTY.
    virtual HRESULT GetProperty(LPCOLESTR name, VARIANT* value) = 0;
    // names and values: VT_ARRAY|VT_VARIANT of the names asked (VT_BSTR in names) and their values.
    virtual HRESULT GetProperties(const VARIANT& names, VARIANT* values) = 0;
    // Every name (VT_ARRAY|VT_VARIANT of VT_BSTR) and value, in the order they were first set.
    virtual HRESULT GetAllProperties(VARIANT* names, VARIANT* values) = 0;
    virtual HRESULT SetProperty(LPCOLESTR name, const VARIANT& value) = 0;
    virtual HRESULT SetProperties(const VARIANT& names, const VARIANT& values) = 0;
    // VARIANT_TRUE when both sets hold the same names with equal values.
    virtual HRESULT IsEqual(IPropertySet* other, VARIANT_BOOL* equal) = 0;
    virtual HRESULT RemoveProperty(LPCOLESTR name) = 0;
};
