// The engine's workspace: one SQLite connection to one database file, the catalog inside
// it, and the tables opened from it. One workspace object per file per process.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/gdb/Catalog.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/com/ComObject.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/WorkspaceKinds.h"

struct sqlite3;

namespace gdb {

class Table;
class Cursor;

class Workspace final : public com::Object<IWorkspace, IFeatureWorkspace, IDataset, ITransactions, ISQLSyntax, IWorkspaceEdit,
                                       IWorkspaceDomains> {
public:
    // Opens (or with `create`, creates) the workspace at `path` of that kind; an open
    // workspace of the same file is handed out again.
    static HRESULT Open(const WorkspaceKind& kind, const std::u16string& path, bool create, Workspace** out);

    // IWorkspace
    HRESULT get_ConnectionProperties(IPropertySet** properties) override;
    HRESULT get_WorkspaceFactory(IWorkspaceFactory** factory) override;
    HRESULT get_PathName(BSTR* path) override;
    HRESULT get_Type(tavoWorkspaceType* type) override;
    HRESULT IsDirectory(VARIANT_BOOL* isDirectory) override;
    HRESULT Exists(VARIANT_BOOL* exists) override;
    HRESULT ExecuteSQL(LPCOLESTR sql) override;
    // IFeatureWorkspace
    HRESULT OpenTable(LPCOLESTR name, ITable** table) override;
    HRESULT CreateTable(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LPCOLESTR configKeyword,
                        ITable** table) override;
    // IDataset
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_FullName(IName** name) override;
    HRESULT get_BrowseName(BSTR* name) override;
    HRESULT get_Type(tavoDatasetType* type) override;
    HRESULT get_Category(BSTR* category) override;
    HRESULT get_Workspace(IWorkspace** workspace) override;
    HRESULT CanDelete(VARIANT_BOOL* canDelete) override;
    HRESULT Delete() override;
    // ITransactions
    HRESULT StartTransaction() override;
    HRESULT CommitTransaction() override;
    HRESULT AbortTransaction() override;
    HRESULT InTransaction(VARIANT_BOOL* inTransaction) override;

    // ISQLSyntax
    HRESULT ParseTableName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table) override;
    HRESULT ParseColumnName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table, BSTR* column) override;
    HRESULT QualifyTableName(LPCOLESTR database, LPCOLESTR owner, LPCOLESTR table, BSTR* fullName) override;
    HRESULT QualifyColumnName(LPCOLESTR table, LPCOLESTR column, BSTR* fullName) override;
    // IWorkspaceEdit
    HRESULT StartEditing(VARIANT_BOOL withUndoRedo) override;
    HRESULT StopEditing(VARIANT_BOOL saveEdits) override;
    HRESULT IsBeingEdited(VARIANT_BOOL* edited) override;
    HRESULT StartEditOperation() override;
    HRESULT StopEditOperation() override;
    HRESULT AbortEditOperation() override;
    // IWorkspaceDomains
    HRESULT AddDomain(IDomain* domain) override;
    HRESULT get_DomainByName(LPCOLESTR name, IDomain** domain) override;
    HRESULT DeleteDomain(LPCOLESTR name) override;

    // For the engine's tables and cursors.
    sqlite3* Db() const { return m_db; }
    const WorkspaceKind& Kind() const { return *m_kind; }
    const std::u16string& Path() const { return m_path; }
    // HRESULT when the workspace was deleted or closed.
    HRESULT CheckOpen(REFIID iid) const;
    // Called before every write: cursors still reading the table (or, for null, any table)
    // fix their remaining rows first, so that the write cannot change what they hand out.
    void BeforeWrite(const TableDef* table);
    void AddReader(Cursor* cursor);
    void RemoveReader(Cursor* cursor);
    void ForgetTable(const std::u16string& foldedName, Table* table);
    // Buffered insert cursors write inside one savepoint, released at flush.
    HRESULT BeginBatch();
    HRESULT EndBatch();
    // A buffered cursor's flush: EndBatch, failing when pending rows were lost since the last.
    HRESULT FlushBatch();
    bool InEngineTransaction() const { return m_inTransaction; }
    // Checks after a failed statement whether SQLite ended the engine's transaction.
    void NoteFailure();

private:
    Workspace(const WorkspaceKind& kind, std::u16string path, std::string key, std::string dbFile);
    ~Workspace() override;
    HRESULT ParseName(LPCOLESTR name, std::u16string& table) const;
    HRESULT Close();

    const WorkspaceKind* m_kind;
    std::u16string m_path;
    std::string m_key;     // canonical path of the database file
    std::string m_dbFile;  // UTF-8 path of the database file
    sqlite3* m_db = nullptr;
    bool m_deleted = false;
    bool m_inTransaction = false;
    bool m_transactionLost = false;
    bool m_batchOpen = false;
    bool m_batchLost = false;  // pending rows went with a failure; the next flush says so
    bool m_editing = false;
    bool m_operationOpen = false;
    std::map<std::u16string, Table*> m_tables;
    std::set<Cursor*> m_readers;
};

}  // namespace gdb
