// Attribute rules of a table. The engine knows one kind: a calculation at insert that sets
// a field of every new row to a fixed value (whatever the row carried), kept in the catalog
// under a name of its own. Rules run for every row inserted through the table object
// (stored rows, insert cursors, batch writes) unless evaluation is turned off on it.
#pragma once

#include "platform/com/Variant.h"

// A rule of that name exists already on the table.
inline constexpr HRESULT GDB_E_RULE_EXISTS = MakeHResult(0x800409A1);

struct QUORVEL_API IAttributeRules : IUnknown {
    static constexpr IID iid = MakeGuid("{5C0E7B1A-93D4-4F62-A8B1-2E6D4C9F7A30}");
    // Adds the calculation of `fieldName` to `value`, converted to the field's type (as a
    // row's put converts it: DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW when it cannot be). Object
    // id, GlobalID, geometry, blob, raster and XML fields take no rule (E_INVALIDARG), nor
    // does an empty name; GDB_E_FIELD_NOT_FOUND for a field the table lacks.
    virtual HRESULT AddCalculationRule(LPCOLESTR name, LPCOLESTR fieldName, const VARIANT& value) = 0;
    // S_FALSE when there is no rule of that name (names compare without case).
    virtual HRESULT DeleteRule(LPCOLESTR name) = 0;
    virtual HRESULT get_RuleCount(LONG* count) = 0;
};

// Turning the evaluation of the rules off for a while (for rows copied from elsewhere, which
// carry their values already). Evaluation is off while more disables than enables were
// made on the table object: nested scopes each disable once and enable once.
struct QUORVEL_API IAttributeRuleEvaluation : IUnknown {
    static constexpr IID iid = MakeGuid("{A3F4D2C7-61B8-4E05-9C3A-7D18E5B2F649}");
    virtual HRESULT DisableEvaluation() = 0;
    // S_FALSE when evaluation was not disabled.
    virtual HRESULT EnableEvaluation() = 0;
    virtual HRESULT get_IsEvaluationEnabled(VARIANT_BOOL* enabled) = 0;
};
