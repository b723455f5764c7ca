// Attribute domains: the values a field may take.
#pragma once

#include "platform/com/Variant.h"
#include "platform/gdb/GdbTypes.h"

enum tavoDomainType : LONG {
    tavoDTRange = 1,
    tavoDTCodedValue = 2,
};

struct QUORVEL_API IDomain : IUnknown {
    static constexpr IID iid = MakeGuid("{DF18FE0A-84BA-11D2-AB61-000000000000}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(LPCOLESTR name) = 0;
    virtual HRESULT get_Type(tavoDomainType* type) = 0;
    virtual HRESULT get_FieldType(tavoFieldType* type) = 0;
    virtual HRESULT put_FieldType(tavoFieldType type) = 0;
    virtual HRESULT get_Description(BSTR* description) = 0;
    virtual HRESULT put_Description(LPCOLESTR description) = 0;
    // VARIANT_TRUE when the value is one the domain allows.
    virtual HRESULT MemberOf(const VARIANT& value, VARIANT_BOOL* member) = 0;
};

QUORVEL_API inline constexpr CLSID CLSID_CodedValueDomain = MakeGuid("{A4D10047-0395-472A-A770-3A71BB36A740}");
QUORVEL_API inline constexpr CLSID CLSID_RangeDomain = MakeGuid("{17614E8C-7B7B-4617-8C5C-DCE841D772B7}");

struct QUORVEL_API ICodedValueDomain : IUnknown {
    static constexpr IID iid = MakeGuid("{514D3E95-9627-4343-9EAE-AF11FD39D114}");
    virtual HRESULT get_CodeCount(LONG* count) = 0;
    virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
    virtual HRESULT get_Name(LONG index, BSTR* name) = 0;
    // The value is converted to the domain's field type; a value that is there already
    // gets the new name.
    virtual HRESULT AddCode(const VARIANT& value, LPCOLESTR name) = 0;
    virtual HRESULT DeleteCode(const VARIANT& value) = 0;
};

struct QUORVEL_API IRangeDomain : IUnknown {
    static constexpr IID iid = MakeGuid("{C0AA0CFC-CE5D-43CD-9450-F3606C25B967}");
    virtual HRESULT get_MinValue(VARIANT* value) = 0;
    virtual HRESULT put_MinValue(const VARIANT& value) = 0;
    virtual HRESULT get_MaxValue(VARIANT* value) = 0;
    virtual HRESULT put_MaxValue(const VARIANT& value) = 0;
};

// The domains of a workspace.
struct QUORVEL_API IWorkspaceDomains : IUnknown {
    static constexpr IID iid = MakeGuid("{C84458F4-03A5-4102-A6D5-A2E5967145D2}");
    // Stores the domain under its name (GDB_E_DOMAIN_EXISTS for a name in use).
    virtual HRESULT AddDomain(IDomain* domain) = 0;
    // GDB_E_DOMAIN_NOT_FOUND when there is none of that name (names compare without case).
    virtual HRESULT get_DomainByName(LPCOLESTR name, IDomain** domain) = 0;
    virtual HRESULT DeleteDomain(LPCOLESTR name) = 0;
};
