#include "frame/PropertySetValues.h"

#include "platform/ulmix/Variant.h"

namespace {

// Reads the property (VT_EMPTY when it is missing: the read's own result says no more) and
// hands it to `take`, which answers whether the value has a type it takes.
template <typename Take>
HRESULT ReadProperty(IPropertySet* properties, const String& name, Take take) {
    if (!properties) return E_POINTER;
    Variant v;
    properties->GetProperty(name, &v);
    return take(v) ? S_OK : E_INVALIDARG;
}

}  // namespace

namespace SynchronizeUtil {

HRESULT GetStringValueFromPropertySet(IPropertySet* properties, const String& name,
                                      BString& value) {
    return ReadProperty(properties, name, [&](Variant& v) {
        if (v.vt != VT_BSTR) return false;
        value.Attach(v.bstrVal);
        v.vt = VT_EMPTY;
        return true;
    });
}

HRESULT GetIntValueFromPropertySet(IPropertySet* properties, const String& name, LONG& value) {
    return ReadProperty(properties, name, [&](const Variant& v) {
        if (v.vt == VT_I2) value = v.iVal;
        if (v.vt == VT_I4) value = v.lVal;
        return v.vt == VT_I2 || v.vt == VT_I4;
    });
}

HRESULT GetDoubleValueFromPropertySet(IPropertySet* properties, const String& name, double& value) {
    return ReadProperty(properties, name, [&](const Variant& v) {
        if (v.vt == VT_R4) value = v.fltVal;
        if (v.vt == VT_R8) value = v.dblVal;
        return v.vt == VT_R4 || v.vt == VT_R8;
    });
}

}  // namespace SynchronizeUtil
