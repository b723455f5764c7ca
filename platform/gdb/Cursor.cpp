#include "platform/gdb/CursorImpl.h"

#include <sqlite3.h>

#include "platform/gdb/GdbError.h"
#include "platform/gdb/RowImpl.h"
#include "platform/gdb/TableImpl.h"
#include "platform/gdb/WorkspaceImpl.h"

namespace gdb {

Cursor::Cursor(Table* table, Mode mode, bool buffered)
    : m_tableRef(static_cast<ITable*>(table)), m_table(table), m_mode(mode), m_buffered(buffered) {}

Cursor::~Cursor() {
    if (m_mode == Mode::Insert && m_buffered) {
        // A buffered cursor writes its pending rows when it goes.
        if (SUCCEEDED(m_table->GetWorkspace()->CheckOpen(ICursor::iid))) m_table->GetWorkspace()->EndBatch();
    }
    m_stmt = Statement();
    if (m_registered) m_table->GetWorkspace()->RemoveReader(this);
}

void Cursor::StartStreaming(Statement stmt, std::vector<LONG> columns) {
    m_stmt = std::move(stmt);
    m_columns = std::move(columns);
    m_streaming = true;
    m_table->GetWorkspace()->AddReader(this);
    m_registered = true;
}

void Cursor::StartFixed(std::vector<LONGLONG> rowids) {
    m_fixed = std::move(rowids);
    m_pos = 0;
}

void Cursor::FixRemaining() {
    if (!m_streaming) return;
    int rc;
    while ((rc = sqlite3_step(m_stmt.Get())) == SQLITE_ROW) m_fixed.push_back(sqlite3_column_int64(m_stmt.Get(), 0));
    if (rc != SQLITE_DONE) LogDetail("Cursor::FixRemaining", sqlite3_errstr(rc));
    EndStreaming();
}

void Cursor::EndStreaming() {
    m_stmt = Statement();
    m_streaming = false;
    if (m_registered) {
        m_table->GetWorkspace()->RemoveReader(this);
        m_registered = false;
    }
}

HRESULT Cursor::Next(ComPtr<Row>& row) {
    row = nullptr;
    if (m_done) return S_FALSE;
    if (m_streaming) {
        int rc = sqlite3_step(m_stmt.Get());
        if (rc == SQLITE_ROW) return m_table->RowFromStatement(m_stmt.Get(), m_columns, row);
        HRESULT hr = S_FALSE;
        if (rc != SQLITE_DONE) hr = SqlFail(m_table->GetWorkspace()->Db(), rc, ICursor::iid, "Cursor::NextRow", u"The next row could not be read.");
        // The walk is over, also after a failure: stepping the statement again would start it anew.
        EndStreaming();
        m_done = true;
        return hr;
    }
    while (m_pos < m_fixed.size()) {
        HRESULT hr = m_table->ReadByRowid(m_fixed[m_pos++], row);
        if (hr != S_FALSE) return hr;  // a row, or a failure; rows deleted meanwhile are passed over
    }
    m_done = true;
    m_fixed.clear();
    return S_FALSE;
}

HRESULT Cursor::get_Fields(IFields** fields) { return m_table->get_Fields(fields); }
HRESULT Cursor::FindField(LPCOLESTR name, LONG* index) { return m_table->FindField(name, index); }

HRESULT Cursor::NextRow(IRow** row) {
    if (!row) return E_POINTER;
    *row = nullptr;
    if (m_mode == Mode::Insert) return Fail(GDB_E_WRONG_CURSOR, ICursor::iid, u"An insert cursor hands out no rows.");
    if (HRESULT hr = m_table->CheckUsable(ICursor::iid); FAILED(hr)) return hr;
    ComPtr<Row> r;
    HRESULT hr = Next(r);
    if (m_mode == Mode::Update) m_current = r;
    if (hr != S_OK) return hr;
    *row = static_cast<IRow*>(r.Detach());
    return S_OK;
}

HRESULT Cursor::UpdateRow(IRow* row) {
    if (m_mode != Mode::Update) return Fail(GDB_E_WRONG_CURSOR, ICursor::iid, u"Only an update cursor updates rows.");
    if (!row) return E_POINTER;
    Row* r = EngineRow(row);
    if (!r || r->GetTableObject() != m_table || !r->m_stored)
        return Fail(GDB_E_NO_CURRENT_ROW, ICursor::iid, u"The row is not a stored row of this table.");
    return r->Store();
}

HRESULT Cursor::DeleteRow() {
    if (m_mode != Mode::Update) return Fail(GDB_E_WRONG_CURSOR, ICursor::iid, u"Only an update cursor deletes rows.");
    if (!m_current || m_current->m_deleted)
        return Fail(GDB_E_NO_CURRENT_ROW, ICursor::iid, u"The cursor has no current row.");
    HRESULT hr = m_table->DeleteStored(m_current->m_rowid);
    if (FAILED(hr)) return hr;
    m_current->m_deleted = true;
    m_current = nullptr;
    return S_OK;
}

HRESULT Cursor::InsertRow(IRowBuffer* buffer, VARIANT* oid) { return Insert(buffer, oid, false); }
HRESULT Cursor::InsertRowKeepingIds(IRowBuffer* buffer, VARIANT* oid) { return Insert(buffer, oid, true); }

HRESULT Cursor::Insert(IRowBuffer* buffer, VARIANT* oid, bool keepIds) {
    if (m_mode != Mode::Insert) return Fail(GDB_E_WRONG_CURSOR, ICursor::iid, u"Only an insert cursor inserts rows.");
    if (!buffer) return Fail(E_POINTER, ICursor::iid, u"No row buffer was given.");
    if (HRESULT hr = m_table->CheckUsable(ICursor::iid); FAILED(hr)) return hr;
    Row* r = EngineRow(buffer);
    ComPtr<Row> copy;
    if (!r || r->Def().id != m_table->Def()->id || r->GetTableObject() != m_table) {
        HRESULT hr = m_table->NewBuffer(copy);
        if (SUCCEEDED(hr)) hr = copy->CopyFromBuffer(buffer);
        if (FAILED(hr)) return hr;
        r = copy.Get();
    }
    if (m_buffered) {
        HRESULT hr = m_table->GetWorkspace()->BeginBatch();
        if (FAILED(hr)) return hr;
    }
    LONGLONG newOid = -1;
    HRESULT hr = m_table->InsertBuffer(*r, keepIds || m_table->IdColumnsRegistered(), false, &newOid, nullptr);
    if (FAILED(hr)) return hr;
    if (oid) {
        VariantClear(oid);
        if (newOid >= 0) m_table->OidVariant(newOid, oid);
    }
    return S_OK;
}

HRESULT Cursor::Flush() {
    if (m_mode != Mode::Insert || !m_buffered) return S_OK;
    if (HRESULT hr = m_table->CheckUsable(ICursor::iid); FAILED(hr)) return hr;
    return m_table->GetWorkspace()->FlushBatch();
}

}  // namespace gdb
