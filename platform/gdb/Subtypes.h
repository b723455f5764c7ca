// Subtypes: codes of a class's subtype field, each with its own defaults and domains per field.
#pragma once

#include "platform/gdb/Domain.h"

struct QUORVEL_API ISubtypes : IUnknown {
    static constexpr IID iid = MakeGuid("{AEF78514-848F-11D2-AABA-00C04FA37B82}");
    virtual HRESULT get_HasSubtype(VARIANT_BOOL* hasSubtype) = 0;
    virtual HRESULT get_SubtypeFieldName(BSTR* name) = 0;
    // An integer field of the class; an empty name removes the subtypes.
    virtual HRESULT put_SubtypeFieldName(LPCOLESTR name) = 0;
    virtual HRESULT get_SubtypeFieldIndex(LONG* index) = 0;
    virtual HRESULT get_DefaultSubtypeCode(LONG* code) = 0;
    virtual HRESULT put_DefaultSubtypeCode(LONG code) = 0;
    virtual HRESULT AddSubtype(LONG code, LPCOLESTR name) = 0;
    virtual HRESULT DeleteSubtype(LONG code) = 0;
    virtual HRESULT get_SubtypeName(LONG code, BSTR* name) = 0;
    virtual HRESULT get_SubtypeCount(LONG* count) = 0;
    // Codes in ascending order.
    virtual HRESULT get_SubtypeCode(LONG index, LONG* code) = 0;
    // The default of the field in the subtype; the field's own default when the subtype sets
    // none.
    virtual HRESULT get_DefaultValue(LONG code, LPCOLESTR fieldName, VARIANT* value) = 0;
    virtual HRESULT put_DefaultValue(LONG code, LPCOLESTR fieldName, const VARIANT& value) = 0;
    virtual HRESULT get_Domain(LONG code, LPCOLESTR fieldName, IDomain** domain) = 0;
    virtual HRESULT putref_Domain(LONG code, LPCOLESTR fieldName, IDomain* domain) = 0;
};

struct QUORVEL_API IRowSubtypes : IUnknown {
    static constexpr IID iid = MakeGuid("{D3F18540-BF77-11D2-AAF2-00C04FA37B82}");
    virtual HRESULT get_SubtypeCode(LONG* code) = 0;
    // Sets the subtype field.
    virtual HRESULT put_SubtypeCode(LONG code) = 0;
    // Puts the defaults of the row's subtype into every field that has one.
    virtual HRESULT InitDefaultValues() = 0;
};
