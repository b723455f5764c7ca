// The engine's selection set: ids of rows of one table.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/gdb/Selection.h"

namespace gdb {

class Table;

class SelectionSet final : public com::Object<ISelectionSet, ISelectionSetGlobalIDs> {
public:
    explicit SelectionSet(Table* table);
    // The set of ids; null when it could not be made.
    HRESULT Init();

    HRESULT get_Count(LONGLONG* count) override;
    HRESULT get_Target(ITable** table) override;
    HRESULT Add(LONGLONG oid) override;
    HRESULT AddList(LONG count, const LONGLONG* oids) override;
    HRESULT RemoveList(LONG count, const LONGLONG* oids) override;
    HRESULT get_IDs(IFIDSet** ids) override;
    HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override;
    HRESULT AddGlobalIDs(LONG count, const LPCOLESTR* globalIds) override;

private:
    ComPtr<ITable> m_tableRef;
    Table* m_table;
    ComPtr<IFIDSet> m_ids;
};

}  // namespace gdb
