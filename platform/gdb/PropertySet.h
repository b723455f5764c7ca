// Property sets: named VARIANT values. Names compare without case (ASCII fold); setting a
// name that is there replaces its value and keeps its place; VT_UNKNOWN values are held by
// reference, texts and arrays are copied.
#pragma once

#include "platform/com/Variant.h"

QUORVEL_API inline constexpr CLSID CLSID_PropertySet = MakeGuid("{588E5A11-D09B-11D1-AA7C-00C04FA33A15}");

// Out VARIANTs must hold a valid value (VT_EMPTY at least): they are cleared before they
// are filled, as VariantCopy does.
struct QUORVEL_API IPropertySet : IUnknown {
    static constexpr IID iid = MakeGuid("{F0BA6ABC-8E9F-11D0-B4AB-0000F8037368}");
    virtual HRESULT get_Count(LONG* count) = 0;
    // E_FAIL for an absent name, with *value VT_EMPTY.
    virtual HRESULT GetProperty(LPCOLESTR name, VARIANT* value) = 0;
    // names: VT_ARRAY|VT_VARIANT of VT_BSTR (or VT_ARRAY|VT_BSTR); values: VT_ARRAY|VT_VARIANT
    // of their values in the same order. E_FAIL when a name is absent (values VT_EMPTY).
    virtual HRESULT GetProperties(const VARIANT& names, VARIANT* values) = 0;
    // Every name (VT_ARRAY|VT_VARIANT of VT_BSTR) and value, in the order they were first set.
    virtual HRESULT GetAllProperties(VARIANT* names, VARIANT* values) = 0;
    // E_INVALIDARG for a VT_BYREF value (the set would keep a pointer it does not own).
    virtual HRESULT SetProperty(LPCOLESTR name, const VARIANT& value) = 0;
    // Sets each name to the value at the same index; both arrays as in GetProperties, of
    // equal length. Nothing is set when an argument is not valid (E_INVALIDARG).
    virtual HRESULT SetProperties(const VARIANT& names, const VARIANT& values) = 0;
    // VARIANT_TRUE when both sets hold the same names with equal values: the same type and
    // value, texts compared exactly, objects by identity, arrays element by element.
    virtual HRESULT IsEqual(IPropertySet* other, VARIANT_BOOL* equal) = 0;
    // S_FALSE when the name is not there.
    virtual HRESULT RemoveProperty(LPCOLESTR name) = 0;
};

// Makes a new, empty property set (the factory of CLSID_PropertySet); no outer object.
QUORVEL_API HRESULT CreatePropertySet(IUnknown* outer, REFIID riid, void** ppv);

class ClassRegistry;
// Registers the classes of the small value objects: property sets, FID sets, string arrays.
void RegisterObjectClasses(ClassRegistry& registry);
