// Attribute domains: the values a field may take.
#pragma once

#include "platform/com/Variant.h"
#include "platform/gdb/GdbTypes.h"

enum tavoDomainType : LONG {
    tavoDTRange = 1,
    tavoDTCodedValue = 2,
};

struct IDomain : IUnknown {
    static constexpr IID iid = MakeGuid("{DF18FE0A-84BA-11D2-AB61-000000000000}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(LPCOLESTR name) = 0;
    virtual HRESULT get_Type(tavoDomainType* type) = 0;
    virtual HRESULT get_FieldType(tavoFieldType* type) = 0;
    virtual HRESULT put_FieldType(tavoFieldType type) = 0;
    // VARIANT_TRUE when the value is one the domain allows.
    virtual HRESULT MemberOf(const VARIANT& value, VARIANT_BOOL* member) = 0;
};
