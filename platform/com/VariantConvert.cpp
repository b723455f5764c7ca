#include "platform/com/Variant.h"

// Placeholder until the conversions land.
HRESULT VariantChangeType(VARIANT*, const VARIANT*, USHORT, VARTYPE) { return E_NOTIMPL; }
