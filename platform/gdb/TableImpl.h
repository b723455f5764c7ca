// The engine's table: a dataset of the catalog and its SQLite table.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdb/Catalog.h"
#include "platform/gdb/ComObject.h"
#include "platform/gdb/FieldsImpl.h"
#include "platform/gdb/SqlSafety.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"

namespace gdb {

class Workspace;
class Row;

class Table final : public Object<ITable, IDataset, ITableWrite, IOIDColumnRegistration, IGlobalIDColumnRegistration> {
public:
    Table(Workspace* workspace, std::shared_ptr<const TableDef> def, std::u16string foldedName);

    // ITable
    HRESULT get_Fields(IFields** fields) override;
    HRESULT FindField(LPCOLESTR name, LONG* index) override;
    HRESULT get_HasOID(VARIANT_BOOL* hasOID) override;
    HRESULT get_OIDFieldName(BSTR* name) override;
    HRESULT CreateRow(IRow** row) override;
    HRESULT GetRow(LONGLONG oid, IRow** row) override;
    HRESULT GetRows(const VARIANT& oids, VARIANT_BOOL recycling, ICursor** cursor) override;
    HRESULT CreateRowBuffer(IRowBuffer** buffer) override;
    HRESULT UpdateSearchedRows(IQueryFilter* filter, IRowBuffer* buffer) override;
    HRESULT DeleteSearchedRows(IQueryFilter* filter) override;
    HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) override;
    HRESULT Insert(VARIANT_BOOL useBuffering, ICursor** cursor) override;
    HRESULT Update(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override;
    HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override;
    // IDataset
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_FullName(IName** name) override;
    HRESULT get_BrowseName(BSTR* name) override;
    HRESULT get_Type(tavoDatasetType* type) override;
    HRESULT get_Category(BSTR* category) override;
    HRESULT get_Workspace(IWorkspace** workspace) override;
    HRESULT CanDelete(VARIANT_BOOL* canDelete) override;
    HRESULT Delete() override;
    // ITableWrite
    HRESULT InsertCursor(VARIANT_BOOL useBuffering, ICursor** cursor) override;
    HRESULT WriteRow(IRow* row) override;
    HRESULT RemoveRow(IRow* row) override;

    // Id-column registration
    HRESULT UnregisterOIDColumn(LPCOLESTR oidFieldName, VARIANT_BOOL keepSequence) override;
    HRESULT RegisterOIDColumn(LPCOLESTR oidFieldName) override;
    HRESULT UnregisterGlobalIDColumn(LPCOLESTR globalIdFieldName) override;
    HRESULT RegisterGlobalIDColumn(LPCOLESTR globalIdFieldName) override;
    bool IdColumnsRegistered() const { return m_oidRegistrations > 0 || m_globalIdRegistrations > 0; }

    // For rows and cursors.
    Workspace* GetWorkspace() const { return m_workspace; }
    const std::shared_ptr<const TableDef>& Def() const { return m_def; }
    HRESULT CheckUsable(REFIID iid) const;
    // A new detached buffer with each field's defaults.
    HRESULT NewBuffer(ComPtr<Row>& row);
    // Writes a buffer as a new row. keepIds: the object id and GlobalID carried by the
    // buffer are kept. Returns the new row's id (-1 for tables without ids) and rowid.
    HRESULT InsertBuffer(Row& buffer, bool keepIds, LONGLONG* oid, LONGLONG* rowid);
    // Writes the changed fields of a stored row.
    HRESULT UpdateStored(Row& row);
    HRESULT DeleteStored(LONGLONG rowid);
    // Reads one row by SQLite rowid into a new row object; S_FALSE when it is gone.
    HRESULT ReadByRowid(LONGLONG rowid, ComPtr<Row>& row);
    // Reads the current row of a statement whose column 0 is the rowid and whose further
    // columns are the fields in `columns` (field indexes).
    HRESULT RowFromStatement(sqlite3_stmt* stmt, const std::vector<LONG>& columns, ComPtr<Row>& row);
    // SELECT _rowid_, <columns> FROM table WHERE (<filter>) ORDER BY _rowid_, prepared
    // under the read-only authorizer. columns gets the field index of each column.
    HRESULT PrepareSearch(IQueryFilter* filter, Statement& stmt, std::vector<LONG>& columns);
    // The oid as the VARIANT of the object-id field.
    void OidVariant(LONGLONG oid, VARIANT* out) const;
    void MarkDeleted() { m_deleted = true; }

private:
    ~Table() override;
    HRESULT OpenWalk(IQueryFilter* filter, bool update, ICursor** cursor);
    HRESULT ParseSubFields(IQueryFilter* filter, std::vector<LONG>& columns) const;
    HRESULT WhereText(IQueryFilter* filter, std::u16string& where) const;

    ComPtr<Workspace> m_workspaceRef;
    Workspace* m_workspace;
    std::shared_ptr<const TableDef> m_def;
    std::u16string m_folded;
    ComPtr<Fields> m_fields;
    bool m_deleted = false;
    int m_oidRegistrations = 0;
    int m_globalIdRegistrations = 0;
    Statement m_insert;
    Statement m_byRowid;
    std::vector<LONG> m_allColumns;
};

}  // namespace gdb
