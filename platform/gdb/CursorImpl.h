// The engine's cursors: search and update cursors over rows fixed when they open, and
// insert cursors (buffered or not).
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/SqlSafety.h"
#include "platform/gdb/Table.h"

namespace gdb {

class Table;
class Row;

class Cursor final : public com::Object<ICursor, ICursorDirectInsert> {
public:
    enum class Mode { Search, Update, Insert };
    Cursor(Table* table, Mode mode, bool buffered);

    // Starts a walk over a prepared search (column 0 the rowid).
    void StartStreaming(Statement stmt, std::vector<LONG> columns);
    // Starts a walk over given rowids.
    void StartFixed(std::vector<LONGLONG> rowids);

    HRESULT get_Fields(IFields** fields) override;
    HRESULT FindField(LPCOLESTR name, LONG* index) override;
    HRESULT NextRow(IRow** row) override;
    HRESULT UpdateRow(IRow* row) override;
    HRESULT DeleteRow() override;
    HRESULT InsertRow(IRowBuffer* buffer, VARIANT* oid) override;
    HRESULT Flush() override;
    HRESULT InsertRowKeepingIds(IRowBuffer* buffer, VARIANT* oid) override;

    // Reads the rowids the walk has not reached yet and lets go of the statement.
    void FixRemaining();
    const Table* GetTable() const { return m_table; }

private:
    ~Cursor() override;
    HRESULT Next(ComPtr<Row>& row);
    // Lets go of the statement without reading further.
    void EndStreaming();
    HRESULT Insert(IRowBuffer* buffer, VARIANT* oid, bool keepIds);

    ComPtr<ITable> m_tableRef;
    Table* m_table;
    Mode m_mode;
    bool m_buffered;
    bool m_registered = false;
    Statement m_stmt;  // while streaming
    std::vector<LONG> m_columns;
    std::vector<LONGLONG> m_fixed;
    size_t m_pos = 0;
    bool m_streaming = false;
    bool m_done = false;
    ComPtr<Row> m_current;  // update cursors: the row last handed out
};

}  // namespace gdb
