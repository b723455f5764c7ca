// Records: the values of one row as a list of VARIANTs in field order, without a table
// behind them (a row read from a source that is no geodatabase, or read ahead of its
// write).
#pragma once

#include "platform/com/Variant.h"

QUORVEL_API inline constexpr CLSID CLSID_Record = MakeGuid("{D0410DC2-7FEC-48B4-B400-B2D8E9754B25}");

struct QUORVEL_API IRecord : IUnknown {
    static constexpr IID iid = MakeGuid("{BE1F1707-3EA3-4AC1-BDF6-6A4A23ABDFB0}");
    virtual HRESULT get_Count(LONG* count) = 0;
    // A copy of the value at index (as VariantCopy copies: an object by reference); an index
    // outside the record is E_INVALIDARG with *value VT_EMPTY.
    virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
    // Appends a copy of the value as the record's next one. A VT_BYREF value is E_INVALIDARG
    // (the record would keep a pointer it does not own).
    virtual HRESULT AddValue(const VARIANT& value) = 0;
};
