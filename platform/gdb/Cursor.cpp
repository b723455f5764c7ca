/*
 * Walks the rows of a table and inserts, updates or deletes them, as the mode allows. A walk reads
 * either a live SQLite statement or a fixed list of rowids, and it can change from the first to
 * the second midway without the caller noticing. Start it with StartStreaming or StartFixed, after
 * which NextRow takes rows through Next until S_FALSE. The cursor is registered with the workspace
 * as a reader only while its statement is open. Inserts go to the table, with pending rows kept by
 * the workspace rather than here.
 */
#include "platform/gdb/internal/CursorImpl.h"

#include <sqlite3.h>

#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/RowImpl.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/WorkspaceImpl.h"

namespace gdb {

Cursor::Cursor(Table* table, Mode mode, bool buffered, bool recycling)
    : m_tableRef(static_cast<ITable*>(table)), m_table(table), m_mode(mode), m_buffered(buffered), m_recycling(recycling) {}

// Takes the workspace lock itself, since destruction does not pass through the table's Call.
// m_tableRef is released only after this body, so m_table is still valid here.
Cursor::~Cursor() {
    Workspace* ws = m_table->GetWorkspace();
    std::lock_guard<std::recursive_mutex> lock(ws->Lock());
    // A buffered cursor writes its pending rows when it goes.
    if (m_mode == Mode::Insert && m_buffered && ws->Db().IsOpen()) ws->EndPendingRows();
    EndStreaming();
}

void Cursor::StartStreaming(Statement stmt, std::vector<LONG> columns) {
    m_columns = std::move(columns);
    m_table->GetWorkspace()->AddReader(this);
    // m_streaming and m_registered are set only after AddReader returns, so if it throws,
    // EndStreaming will not try to remove a reader that was not added.
    m_stmt = std::move(stmt);
    m_streaming = true;
    m_registered = true;
}

void Cursor::StartFixed(std::vector<LONGLONG> rowids) {
    m_fixed = std::move(rowids);
    m_pos = 0;
}

// Turns a live walk into a fixed one. With 5 matches and 2 already handed out, the 3 remaining
// rowids go into m_fixed, and the next call to Next starts at m_fixed[0]. Nothing can be thrown or
// returned from here, so a failure is kept in m_fixFailure for Next to report.
void Cursor::FixRemaining() noexcept {
    if (!m_streaming) return;
    try {
        int rc;
        while ((rc = sqlite3_step(m_stmt.Get())) == SQLITE_ROW) m_fixed.push_back(sqlite3_column_int64(m_stmt.Get(), 0));
        if (rc != SQLITE_DONE) {
            LogDetail("Cursor::FixRemaining", sqlite3_errstr(rc));
            m_fixFailure = MapSqliteResult(rc);
        }
    } catch (const std::exception&) {
        m_fixFailure = E_OUTOFMEMORY;
    }
    EndStreaming();
}

void Cursor::EndStreaming() noexcept {
    m_stmt.Finalize();
    m_streaming = false;
    // This runs at the end of a walk and again in the destructor; the flag makes sure the reader
    // is removed once.
    if (m_registered) {
        m_table->GetWorkspace()->RemoveReader(this);
        m_registered = false;
    }
}

HRESULT Cursor::Next(ComPtr<Row>& row) {
    if (m_done) return S_FALSE;
    if (FAILED(m_fixFailure)) {
        // The walk cannot go on: the rows it had not reached are unknown.
        m_done = true;
        // Drops the rowids gathered before the failure, so a partial list is not passed off as the
        // whole result. The error is reported once; later calls give S_FALSE.
        m_fixed.clear();
        HRESULT hr = m_fixFailure;
        m_fixFailure = S_OK;
        return Fail(hr, ICursor::iid, u"The rows left to read could not be read.");
    }
    if (m_streaming) {
        int rc = sqlite3_step(m_stmt.Get());
        if (rc == SQLITE_ROW) return m_table->RowFromStatement(m_stmt.Get(), m_columns, row);
        HRESULT hr = S_FALSE;
        if (rc != SQLITE_DONE)
            hr = SqlFail(m_table->GetWorkspace()->Db(), rc, ICursor::iid, "Cursor::NextRow", u"The next row could not be read.");
        // The walk is over, also after a failure: stepping the statement again would start it anew.
        EndStreaming();
        m_done = true;
        return hr;
    }
    while (m_pos < m_fixed.size()) {
        // The position moves on before the result is known, so a rowid that fails to read is not
        // tried again.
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
    return m_table->Call(ICursor::iid, [&]() -> HRESULT {
        if (m_mode == Mode::Insert) return Fail(GDB_E_WRONG_CURSOR, ICursor::iid, u"An insert cursor hands out no rows.");
        if (HRESULT hr = m_table->CheckUsable(ICursor::iid); FAILED(hr)) return hr;
        ComPtr<Row> fresh;
        ComPtr<Row>& r = m_recycling ? m_recycled : fresh;
        // A recycled row the caller changed starts again from nothing, so that no value it
        // put stays beside the next row's.
        if (r && !r->m_dirty.empty()) r->ClearValues();
        HRESULT hr = Next(r);
        // At the end or after a failure there is no current row, so a following DeleteRow is
        // refused instead of deleting the previous row.
        if (m_mode == Mode::Update) m_current = hr == S_OK ? r : nullptr;
        if (hr != S_OK) return hr;
        if (!m_recycling) {
            *row = static_cast<IRow*>(fresh.Detach());
            return S_OK;
        }
        *row = static_cast<IRow*>(r.Get());
        (*row)->AddRef();
        return S_OK;
    });
}

HRESULT Cursor::UpdateRow(IRow* row) {
    return m_table->Call(ICursor::iid, [&]() -> HRESULT {
        if (m_mode != Mode::Update) return Fail(GDB_E_WRONG_CURSOR, ICursor::iid, u"Only an update cursor updates rows.");
        if (!row) return E_POINTER;
        Row* r = EngineRow(row);
        // Any stored row of this same table object will do, not only the current one.
        if (!r || r->GetTableObject() != m_table || !r->m_stored)
            return Fail(GDB_E_NO_CURRENT_ROW, ICursor::iid, u"The row is not a stored row of this table.");
        return r->Store();
    });
}

HRESULT Cursor::DeleteRow() {
    return m_table->Call(ICursor::iid, [&]() -> HRESULT {
        if (m_mode != Mode::Update) return Fail(GDB_E_WRONG_CURSOR, ICursor::iid, u"Only an update cursor deletes rows.");
        if (!m_current || m_current->m_deleted)
            return Fail(GDB_E_NO_CURRENT_ROW, ICursor::iid, u"The cursor has no current row.");
        HRESULT hr = m_table->DeleteStored(m_current->m_rowid);
        if (FAILED(hr)) return hr;
        // The caller may still hold this row object, so it is marked as well as forgotten by the
        // cursor.
        m_current->m_deleted = true;
        m_current = nullptr;
        return S_OK;
    });
}

HRESULT Cursor::InsertRow(IRowBuffer* buffer, VARIANT* oid) { return Insert(buffer, oid, false); }
HRESULT Cursor::InsertRowKeepingIds(IRowBuffer* buffer, VARIANT* oid) { return Insert(buffer, oid, true); }

HRESULT Cursor::Insert(IRowBuffer* buffer, VARIANT* oid, bool keepIds) {
    return m_table->Call(ICursor::iid, [&]() -> HRESULT {
        if (m_mode != Mode::Insert) return Fail(GDB_E_WRONG_CURSOR, ICursor::iid, u"Only an insert cursor inserts rows.");
        if (!buffer) return Fail(E_POINTER, ICursor::iid, u"No row buffer was given.");
        if (HRESULT hr = m_table->CheckUsable(ICursor::iid); FAILED(hr)) return hr;
        Row* r = EngineRow(buffer);
        ComPtr<Row> copy;
        // A buffer that is not the engine's own, or belongs to another table, is first copied into
        // a new buffer of this table; copy keeps that buffer alive until the insert is done.
        if (!r || r->Def().id != m_table->Def()->id || r->GetTableObject() != m_table) {
            HRESULT hr = m_table->NewBuffer(copy);
            if (SUCCEEDED(hr)) hr = copy->CopyFromBuffer(buffer);
            if (FAILED(hr)) return hr;
            r = copy.Get();
        }
        Workspace* ws = m_table->GetWorkspace();
        if (m_buffered) {
            HRESULT hr = ws->BeginPendingRows();
            if (FAILED(hr)) return hr;
        }
        LONGLONG newOid = -1;
        HRESULT hr = m_table->InsertBuffer(*r, keepIds || m_table->IdColumnsRegistered(), false, &newOid, nullptr);
        if (FAILED(hr)) return hr;
        if (oid) {
            // The caller's VARIANT must be initialised, because its old content is freed here. It
            // stays empty if newOid is still -1, and is untouched when the insert fails.
            VariantClear(oid);
            if (newOid >= 0) m_table->OidVariant(newOid, oid);
        }
        return S_OK;
    });
}

HRESULT Cursor::Flush() {
    return m_table->Call(ICursor::iid, [&]() -> HRESULT {
        // Nothing can be pending for other cursors, so flushing them succeeds without doing
        // anything.
        if (m_mode != Mode::Insert || !m_buffered) return S_OK;
        if (HRESULT hr = m_table->CheckUsable(ICursor::iid); FAILED(hr)) return hr;
        return m_table->GetWorkspace()->FlushPendingRows();
    });
}

}  // namespace gdb
