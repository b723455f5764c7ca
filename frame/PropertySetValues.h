// Typed reads of settings held in property sets.
#pragma once

#include "platform/gdb/PropertySet.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/String.h"

namespace SynchronizeUtil {

// Each reads the property `name` and takes its value when it has the reader's VARIANT
// type; E_INVALIDARG with `value` untouched for any other type, a missing property
// included; E_POINTER for a null property set.

// VT_BSTR.
QUORVEL_API HRESULT GetStringValueFromPropertySet(IPropertySet* properties, const String& name, BString& value);
// VT_I2 (sign-extended) or VT_I4; a VT_I8, VT_UI4 or text value is E_INVALIDARG.
QUORVEL_API HRESULT GetIntValueFromPropertySet(IPropertySet* properties, const String& name, LONG& value);
// VT_R4 or VT_R8.
QUORVEL_API HRESULT GetDoubleValueFromPropertySet(IPropertySet* properties, const String& name, double& value);

}  // namespace SynchronizeUtil
