// The engine's row and row buffer: one class, a row being a buffer that is stored.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdb/Catalog.h"
#include "platform/gdb/ComObject.h"
#include "platform/gdb/Row.h"

namespace gdb {

class Table;

// Lets the engine find its own row objects behind an IRowBuffer.
struct IEngineRow : IUnknown {
    static constexpr IID iid = MakeGuid("{C6FA0101-3F68-4190-982C-E8F707B6C2F7}");
    virtual class Row* Self() = 0;
};

class Row final : public Object<IRow, IRowBufferImpl, IEngineRow> {
public:
    Row(Table* table, std::shared_ptr<const TableDef> def);

    // IRowBuffer
    HRESULT get_Value(LONG index, VARIANT* value) override;
    HRESULT put_Value(LONG index, const VARIANT& value) override;
    HRESULT get_Fields(IFields** fields) override;
    // IRow
    HRESULT get_HasOID(VARIANT_BOOL* hasOID) override;
    HRESULT get_OID(LONGLONG* oid) override;
    HRESULT get_Table(ITable** table) override;
    HRESULT Store() override;
    HRESULT Delete() override;
    // IRowBufferImpl
    HRESULT SetValue(LONG index, const VARIANT& value) override;
    HRESULT SetOID(LONGLONG oid) override;
    HRESULT SetGlobalID(LPCOLESTR globalId) override;
    // IEngineRow
    Row* Self() override { return this; }

    // State the table reads and writes.
    std::vector<VARIANT> m_values;  // owned; field form or VT_NULL
    std::vector<bool> m_dirty;
    LONGLONG m_oid = -1;
    LONGLONG m_rowid = 0;
    bool m_stored = false;
    bool m_deleted = false;
    bool m_oidCarried = false;
    bool m_globalIdCarried = false;
    Table* GetTableObject() const { return m_table; }
    const TableDef& Def() const { return *m_def; }
    // Copies the values and carried ids of another buffer of the same table.
    HRESULT CopyFrom(const Row& other);
    // Values of any IRowBuffer into this row, field by field.
    HRESULT CopyFromBuffer(IRowBuffer* buffer);
    void SetStored(LONGLONG oid, LONGLONG rowid);

private:
    ~Row() override;
    HRESULT PutChecked(LONG index, const VARIANT& value, bool bypassEditable);

    ComPtr<ITable> m_tableRef;
    Table* m_table;
    std::shared_ptr<const TableDef> m_def;
};

// The engine row behind a buffer; null for buffers of other implementations.
Row* EngineRow(IUnknown* buffer);

}  // namespace gdb
