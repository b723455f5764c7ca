// Contingent values: the combinations of field values that a table allows together, kept
// per table (and per subtype) under the name of the field group they constrain.
#pragma once

#include "platform/gdb/Table.h"

struct QUORVEL_API IContingentValue : IUnknown {
    static constexpr IID iid = MakeGuid("{3A71E9C4-58B2-4D0F-A6E3-9C4D2B7F1E05}");
    virtual HRESULT get_FieldGroupName(BSTR* name) = 0;
    // -1 for a value that holds for every subtype.
    virtual HRESULT get_SubtypeCode(LONG* code) = 0;
};

struct QUORVEL_API IEnumContingentValue : IUnknown {
    static constexpr IID iid = MakeGuid("{B4C8F2D6-0E1A-47B3-9F5C-6D2A8E1B3C70}");
    virtual HRESULT Reset() = 0;
    // S_FALSE and null at the end.
    virtual HRESULT Next(IContingentValue** value) = 0;
};

// The contingent-values side of a table of the engine.
struct QUORVEL_API IContingentValues : IUnknown {
    static constexpr IID iid = MakeGuid("{982DA92E-7576-45A5-8AD5-341292DA26A0}");
    // The table's contingent values in the order they were added.
    virtual HRESULT get_ContingentValues(IEnumContingentValue** values) = 0;
    // E_INVALIDARG for an empty field group name.
    virtual HRESULT AddContingentValue(LPCOLESTR fieldGroupName, LONG subtypeCode) = 0;
};
