// The attachment and contingent-values sides of the engine's tables (Attachments.h,
// ContingentValues.h), a part embedded in each table.
#pragma once

#include "platform/gdb/Attachments.h"
#include "platform/gdb/ContingentValues.h"
#include "platform/gdb/RelationshipClass.h"

namespace gdb {

class Table;

class AttachmentPart final : public ITableAttachments, public IContingentValues {
public:
    AttachmentPart(IUnknown* outer, Table* table) : m_outer(outer), m_table(table) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_outer->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }
    bool Query(REFIID riid, void** ppv);

    HRESULT get_HasAttachments(VARIANT_BOOL* hasAttachments) override;
    HRESULT AddAttachments(LONG optionalFields) override;
    HRESULT get_AttachmentManager(IAttachmentManager** manager) override;
    HRESULT get_ContingentValues(IEnumContingentValue** values) override;
    HRESULT AddContingentValue(LPCOLESTR fieldGroupName, LONG subtypeCode) override;

private:
    // The attachment relationship class in which the table is the origin; S_FALSE with null
    // when there is none.
    HRESULT FindAttachmentRelationship(IRelationshipClass** relationshipClass);

    IUnknown* m_outer;
    Table* m_table;
};

}  // namespace gdb
