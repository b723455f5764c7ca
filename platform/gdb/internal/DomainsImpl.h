// The engine's coded-value and range domains.
#pragma once

#include "platform/gdb/internal/Catalog.h"
#include "platform/com/ComObject.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/FidSet.h"

namespace gdb {

// Holds a domain as one DomainDef and answers the domain interfaces over it: the shared base takes
// the name, field type, description and cloning, the two final classes membership and their codes
// or ends. MakeDomain goes from a definition to an object; ReadDomainDef goes back through
// interfaces, so it is not tied to these classes.
template <typename Derived, typename Extra, LONG Kind>
class DomainBase : public com::Object<IDomain, Extra, IClone> {
public:
    DomainBase() { m_def.type = Kind; }
    HRESULT get_Name(BSTR* name) override;
    HRESULT put_Name(LPCOLESTR name) override;
    HRESULT get_Type(tavoDomainType* type) override;
    HRESULT get_FieldType(tavoFieldType* type) override;
    HRESULT put_FieldType(tavoFieldType type) override;
    HRESULT get_Description(BSTR* description) override;
    HRESULT put_Description(LPCOLESTR description) override;
    HRESULT Clone(IClone** copy) override;
    HRESULT Assign(IClone* src) override;
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override;

    // Carries the type the constructor put there, so replacing the definition as a whole replaces
    // the type too, which must stay Kind.
    DomainDef m_def;
};

class CodedValueDomain final : public DomainBase<CodedValueDomain, ICodedValueDomain, tavoDTCodedValue> {
public:
    HRESULT MemberOf(const VARIANT& value, VARIANT_BOOL* member) override;
    HRESULT get_CodeCount(LONG* count) override;
    HRESULT get_Value(LONG index, VARIANT* value) override;
    // This overload hides the base's get_Name(BSTR*) by C++ name lookup; the using declaration
    // keeps both callable on the class itself.
    HRESULT get_Name(LONG index, BSTR* name) override;
    using DomainBase::get_Name;
    HRESULT AddCode(const VARIANT& value, LPCOLESTR name) override;
    HRESULT DeleteCode(const VARIANT& value) override;
};

// The ends are set by separate calls: moving 0..10 to 20..30 minimum first asks for 20..10 on the
// way.
class RangeDomain final : public DomainBase<RangeDomain, IRangeDomain, tavoDTRange> {
public:
    HRESULT MemberOf(const VARIANT& value, VARIANT_BOOL* member) override;
    HRESULT get_MinValue(VARIANT* value) override;
    HRESULT put_MinValue(const VARIANT& value) override;
    HRESULT get_MaxValue(VARIANT* value) override;
    HRESULT put_MaxValue(const VARIANT& value) override;
};

// A domain object of the definition.
HRESULT MakeDomain(const DomainDef& def, IDomain** domain);
// The definition of any domain object, read through its interfaces.
HRESULT ReadDomainDef(IDomain* domain, DomainDef& def);

}  // namespace gdb
