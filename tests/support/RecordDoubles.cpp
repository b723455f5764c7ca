/*
 * Gives the record-writing doubles their behaviour. The cursors keep no results of their own: each
 * one holds a counted reference to the table that made it and writes its counts there, so a test
 * can still read them after the cursor is gone. One table answers its update cursor from preset
 * values, while the other wraps an engine table and steps in only where an insert cursor is
 * opened. The row converter notes its calls in one list, which shows their order.
 */
#include "tests/support/RecordDoubles.h"

#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/Row.h"
#include "platform/ulmix/BString.h"

namespace testing_support {

namespace {

// Empty text still gives an allocated BSTR of length zero, so a null result can only mean that the
// allocation failed. The caller owns the string.
HRESULT OutText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Hands out one fetch result and counts deletes on its table.
class FetchCursor final : public com::Object<ICursor> {
public:
    explicit FetchCursor(NamedTableDouble* table) : m_table(table) {}
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT FindField(LPCOLESTR, LONG*) override { return E_NOTIMPL; }
    // The answer is read from the table at each call, so a test may change fetch while the cursor
    // is open. The row stays null whatever the answer is.
    HRESULT NextRow(IRow** row) override {
        if (!row) return E_POINTER;
        *row = nullptr;
        return m_table->fetch;
    }
    HRESULT UpdateRow(IRow*) override { return E_NOTIMPL; }
    HRESULT DeleteRow() override {
        ++m_table->deletes;
        return S_OK;
    }
    HRESULT InsertRow(IRowBuffer*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Flush() override { return E_NOTIMPL; }

private:
    ComPtr<NamedTableDouble> m_table;
};

// An engine insert cursor that tells its table how many rows it inserted at each flush.
class CountingCursor final : public com::Object<ICursor, ICursorDirectInsert> {
public:
    CountingCursor(FlushCountingTable* table, ICursor* inner) : m_table(table), m_inner(inner) {}
    HRESULT get_Fields(IFields** fields) override { return m_inner->get_Fields(fields); }
    HRESULT FindField(LPCOLESTR name, LONG* index) override { return m_inner->FindField(name, index); }
    HRESULT NextRow(IRow** row) override { return m_inner->NextRow(row); }
    HRESULT UpdateRow(IRow* row) override { return m_inner->UpdateRow(row); }
    HRESULT DeleteRow() override { return m_inner->DeleteRow(); }
    HRESULT InsertRow(IRowBuffer* buffer, VARIANT* oid) override { return Counted(m_inner->InsertRow(buffer, oid)); }
    HRESULT InsertRowKeepingIds(IRowBuffer* buffer, VARIANT* oid) override {
        return Counted(ComPtr<ICursorDirectInsert>(m_inner.Get())->InsertRowKeepingIds(buffer, oid));
    }
    HRESULT Flush() override {
        // The count is noted before the flush is passed on, so a flush that fails is listed too.
        // It is a running total over all cursors of the table: 3 rows, a flush, 2 more rows and a
        // flush give 3 and 5.
        m_table->flushes.push_back(m_table->inserted);
        return m_inner->Flush();
    }

private:
    // Only inserts that succeeded are counted, and the result passes through unchanged.
    HRESULT Counted(HRESULT hr) {
        if (SUCCEEDED(hr)) ++m_table->inserted;
        return hr;
    }
    ComPtr<FlushCountingTable> m_table;
    ComPtr<ICursor> m_inner;
};

}  // namespace

HRESULT FlushCountingTable::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // These interfaces must lead to the wrapper, or inserts would bypass the counting cursor. Any
    // other request returns early with a reference that the engine table has counted itself.
    if (riid == IUnknown::iid || riid == ITable::iid) *ppv = static_cast<ITable*>(this);
    else if (riid == ITableCursors::iid) *ppv = static_cast<ITableCursors*>(this);
    else return m_inner->QueryInterface(riid, ppv);
    AddRef();
    return S_OK;
}

HRESULT FlushCountingTable::InsertCursor(VARIANT_BOOL buffering, ICursor** cursor) {
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    ComPtr<ICursor> inner;
    if (HRESULT hr = m_inner->Insert(buffering, &inner); FAILED(hr)) return hr;
    *cursor = static_cast<ICursor*>(new CountingCursor(this, inner));
    return S_OK;
}

HRESULT RecordingSwizzler::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IDataConvertNameMappings::iid && !m_withMappings) {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return com::Object<IDataConvertProcess, IDataConvertNameMappings>::QueryInterface(riid, ppv);
}

HRESULT RecordingSwizzler::putref_TargetTable(ITable* target) {
    calls.push_back("table");
    table = target;
    return S_OK;
}

HRESULT RecordingSwizzler::ProcessBuffer(IRowBuffer* buffer) {
    calls.push_back("buffer");
    ++buffers;
    // A negative stampField turns stamping off. Otherwise the third buffer gets the value 3 in
    // that field, and a failed write becomes the result of the call.
    if (stampField < 0) return S_OK;
    VARIANT stamp;
    VariantInit(&stamp);
    stamp.vt = VT_I4;
    stamp.lVal = buffers;
    return buffer->put_Value(stampField, stamp);
}

HRESULT RecordingSwizzler::putref_NameMappings(IEnumNameMapping* nameMappings) {
    calls.push_back("mappings");
    mappings = nameMappings;
    return S_OK;
}

HRESULT NamedTableDouble::get_OIDFieldName(BSTR* out) { return OutText(oidField, out); }
HRESULT NamedTableDouble::get_Name(BSTR* out) { return OutText(name, out); }

HRESULT NamedTableDouble::get_Workspace(IWorkspace** out) {
    return workspace.CopyTo(out);
}

HRESULT NamedTableDouble::UpdateCursor(IQueryFilter* filter, VARIANT_BOOL, ICursor** cursor) {
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    BString where;
    // Opening without a filter records an empty clause, and each opening replaces the clause of
    // the one before.
    if (filter) filter->get_WhereClause(&where);
    whereClause.assign(where.view());
    *cursor = new FetchCursor(this);
    return S_OK;
}

}  // namespace testing_support
