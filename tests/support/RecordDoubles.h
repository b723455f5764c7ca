// Doubles for tests of writing records into tables: a table that is only a name and
// records the where clause its update cursor was opened with.
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "platform/gdb/Cursor.h"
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

}  // namespace testing_support
