// The engine's cursors: search and update cursors over rows fixed when they open, and
// insert cursors (buffered or not).
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/internal/Statement.h"

namespace gdb {

class Table;
class Row;

class Cursor final : public com::Object<ICursor, ICursorDirectInsert> {
public:
    enum class Mode { Search, Update, Insert };
    // A recycling search or update cursor hands out one row object whose values are
    // replaced at each NextRow.
    Cursor(Table* table, Mode mode, bool buffered, bool recycling);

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

    // Reads the rowids the walk has not reached yet and lets go of the statement (the
    // cursor leaves the workspace's readers). A failure on the way is kept: the next
    // NextRow returns it and ends the walk.
    void FixRemaining() noexcept;
    const Table* GetTable() const { return m_table; }

private:
    ~Cursor() override;
    // The next row into `row` (the recycled row of a recycling cursor, else a new one).
    HRESULT Next(ComPtr<Row>& row);
    // Lets go of the statement without reading further.
    void EndStreaming() noexcept;
    HRESULT Insert(IRowBuffer* buffer, VARIANT* oid, bool keepIds);

    ComPtr<ITable> m_tableRef;
    Table* m_table;
    Mode m_mode;
    bool m_buffered;
    bool m_recycling;
    bool m_registered = false;
    Statement m_stmt;  // while streaming
    std::vector<LONG> m_columns;
    std::vector<LONGLONG> m_fixed;
    size_t m_pos = 0;
    bool m_streaming = false;
    bool m_done = false;
    HRESULT m_fixFailure = S_OK;  // a failure while fixing the remaining rows, not yet returned
    ComPtr<Row> m_current;   // update cursors: the row last handed out
    ComPtr<Row> m_recycled;  // recycling cursors: the one row handed out
};

}  // namespace gdb
