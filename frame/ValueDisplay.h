// Field values as display text for logs and messages, in the platform's locale (en-US:
// dates "M/d/yyyy", times "h:mm:ss tt").
#pragma once

#include "platform/com/Variant.h"

// Changes *in to `type` into *out (VariantChangeTypeEx in the user's locale), except that a
// VT_DATE changed to VT_BSTR becomes its display text: the short date, then a blank and the
// time unless the time is midnight; "<?>" for a date outside the range the platform
// shows (-657435 and before, 2958466 and after, NaN); dates before 1601 as
// VariantChangeTypeEx writes them. `flags` is not used. E_INVALIDARG for a null argument;
// E_FAIL when the date cannot be formatted; a failed conversion returns its HRESULT with
// *out as it was. *out is cleared before it is written (out may be in).
QUORVEL_API HRESULT VariantChangeTypeForDisplay(VARIANT* out, const VARIANT* in, USHORT flags, VARTYPE type);
// The same, to VT_BSTR.
QUORVEL_API HRESULT VariantChangeTypeForDisplay(VARIANT* out, const VARIANT* in);
