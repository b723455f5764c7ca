// Doubles for tests of writing records into tables: a table that is only a name and
// records the where clause its update cursor was opened with, a table over an engine table
// whose insert cursors count their flushes, and a row converter that records its calls.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/DatasetLoad.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Workspace.h"

namespace testing_support {

// A table whose object-id field and dataset names are what the test gives. Its update cursor
// records the where clause of its filter; the cursor's first fetch answers `fetch` (S_FALSE:
// no row; a failure: that failure) and DeleteRow is counted. Nothing else is answered.
class NamedTableDouble final : public com::Object<ITable, IDataset, ITableCursors> {
public:
    NamedTableDouble(std::u16string tableName, std::u16string oidFieldName)
        : name(std::move(tableName)), oidField(std::move(oidFieldName)) {}

    std::u16string name, oidField;
    HRESULT fetch = S_FALSE;
    std::u16string whereClause;
    int deletes = 0;
    ComPtr<IWorkspace> workspace;  // what get_Workspace hands out (null by default)

    // ITable
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT FindField(LPCOLESTR, LONG*) override { return E_NOTIMPL; }
    HRESULT get_HasOID(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_OIDFieldName(BSTR* out) override;
    HRESULT CreateRow(IRow**) override { return E_NOTIMPL; }
    HRESULT GetRow(LONGLONG, IRow**) override { return E_NOTIMPL; }
    HRESULT GetRows(const VARIANT&, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
    HRESULT CreateRowBuffer(IRowBuffer**) override { return E_NOTIMPL; }
    HRESULT UpdateSearchedRows(IQueryFilter*, IRowBuffer*) override { return E_NOTIMPL; }
    HRESULT DeleteSearchedRows(IQueryFilter*) override { return E_NOTIMPL; }
    HRESULT RowCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT Insert(VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
    HRESULT Update(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override {
        return UpdateCursor(filter, recycling, cursor);
    }
    HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
    // IDataset
    HRESULT get_Name(BSTR* out) override;
    HRESULT get_FullName(IName**) override { return E_NOTIMPL; }
    HRESULT get_BrowseName(BSTR* out) override { return get_Name(out); }
    HRESULT get_Type(tavoDatasetType*) override { return E_NOTIMPL; }
    HRESULT get_Category(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Workspace(IWorkspace** out) override;
    HRESULT CanDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Delete() override { return E_NOTIMPL; }
    // ITableCursors
    HRESULT InsertCursor(VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
    HRESULT UpdateCursor(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override;
    HRESULT SearchCursor(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
};

// An engine table seen through its ITable and ITableCursors (every other interface is the
// engine table's own). Its insert cursors pass everything on and note, at each flush, how
// many rows they had inserted by then.
class FlushCountingTable final : public com::Object<ITable, ITableCursors> {
public:
    explicit FlushCountingTable(ITable* inner) : m_inner(inner) {}
    std::vector<LONG> flushes;  // rows inserted by each flush
    LONG inserted = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT get_Fields(IFields** fields) override { return m_inner->get_Fields(fields); }
    HRESULT FindField(LPCOLESTR name, LONG* index) override { return m_inner->FindField(name, index); }
    HRESULT get_HasOID(VARIANT_BOOL* hasOID) override { return m_inner->get_HasOID(hasOID); }
    HRESULT get_OIDFieldName(BSTR* name) override { return m_inner->get_OIDFieldName(name); }
    HRESULT CreateRow(IRow** row) override { return m_inner->CreateRow(row); }
    HRESULT GetRow(LONGLONG oid, IRow** row) override { return m_inner->GetRow(oid, row); }
    HRESULT GetRows(const VARIANT& oids, VARIANT_BOOL recycling, ICursor** cursor) override {
        return m_inner->GetRows(oids, recycling, cursor);
    }
    HRESULT CreateRowBuffer(IRowBuffer** buffer) override { return m_inner->CreateRowBuffer(buffer); }
    HRESULT UpdateSearchedRows(IQueryFilter* filter, IRowBuffer* buffer) override {
        return m_inner->UpdateSearchedRows(filter, buffer);
    }
    HRESULT DeleteSearchedRows(IQueryFilter* filter) override { return m_inner->DeleteSearchedRows(filter); }
    HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) override { return m_inner->RowCount(filter, count); }
    HRESULT Insert(VARIANT_BOOL buffering, ICursor** cursor) override { return InsertCursor(buffering, cursor); }
    HRESULT Update(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override {
        return m_inner->Update(filter, recycling, cursor);
    }
    HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override {
        return m_inner->Search(filter, recycling, cursor);
    }
    HRESULT InsertCursor(VARIANT_BOOL buffering, ICursor** cursor) override;
    HRESULT UpdateCursor(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override {
        return m_inner->Update(filter, recycling, cursor);
    }
    HRESULT SearchCursor(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override {
        return m_inner->Search(filter, recycling, cursor);
    }

private:
    ComPtr<ITable> m_inner;
};

// A row converter that records what it is given: "table", "mappings" and one "buffer"
// per row. With stampField >= 0 it writes the number of buffers it has seen into that
// field of each buffer. withMappings: whether it answers IDataConvertNameMappings.
class RecordingSwizzler final : public com::Object<IDataConvertProcess, IDataConvertNameMappings> {
public:
    explicit RecordingSwizzler(bool withMappings = true) : m_withMappings(withMappings) {}
    std::vector<std::string> calls;
    LONG buffers = 0;
    LONG stampField = -1;
    ComPtr<ITable> table;
    ComPtr<IEnumNameMapping> mappings;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT putref_TargetTable(ITable* target) override;
    HRESULT ProcessBuffer(IRowBuffer* buffer) override;
    HRESULT putref_NameMappings(IEnumNameMapping* nameMappings) override;

private:
    bool m_withMappings;
};

}  // namespace testing_support
