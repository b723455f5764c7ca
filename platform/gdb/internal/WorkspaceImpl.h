// The engine's workspace: one SQLite connection to one database file, the catalog inside
// it, and the tables opened from it. One workspace object per file per process.
//
// Threads: every call on a workspace and on what it hands out (tables, cursors, selections,
// the writes and subtype reads of its rows) runs under the workspace's lock, so one
// workspace may be used from any number of threads; calls on it are serialised. A row's or
// row buffer's own values are the caller's: one thread at a time uses a row object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/WorkspaceKinds.h"
#include "platform/gdb/internal/Catalog.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ReplicaSides.h"
#include "platform/gdb/Release.h"
#include "platform/gdb/internal/TransactionState.h"

namespace gdb {

class Table;
class Cursor;
class VersionWorkspace;
struct ModelRegistry;
struct ModelRegistryDeleter {
    void operator()(ModelRegistry* registry) const noexcept;
};

// What a feature class adds to a table's creation.
struct FeatureClassInfo {
    LONG featureType;
    LPCOLESTR shapeFieldName;
    // A class made in a feature dataset: the dataset's id and spatial reference.
    LONGLONG datasetId = 0;
    ISpatialReference* datasetReference = nullptr;
};

class Workspace final : public com::Object<IWorkspace, IFeatureWorkspace, IDataset, ITransactions, ISQLSyntax, IWorkspaceEdit,
                                       IWorkspaceDomains> {
public:
    // Opens (or with `create`, creates) the workspace at `path` of that kind; an open
    // workspace of the same file is handed out again.
    // release: what a created workspace records (Release.h).
    static HRESULT Open(const WorkspaceKind& kind, const std::u16string& path, bool create, Workspace** out,
                        const GeodatabaseRelease& release = kPlatformRelease, int catalogSchema = -1);
    // Opens (or with `create`, sets up in its new schema) the geodatabase at a database
    // server; `properties` are the caller's, kept without their secrets.
    static HRESULT OpenOnServer(const WorkspaceKind& kind, const ServerAddress& address, IPropertySet* properties, bool create,
                                Workspace** out, const GeodatabaseRelease& release = kPlatformRelease, int catalogSchema = -1);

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
    HRESULT OpenFeatureClass(LPCOLESTR name, IFeatureClass** featureClass) override;
    HRESULT CreateFeatureClass(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LONG featureType,
                               LPCOLESTR shapeFieldName, LPCOLESTR configKeyword, IFeatureClass** featureClass) override;
    HRESULT OpenRelationshipClass(LPCOLESTR name, IRelationshipClass** relationshipClass) override;
    HRESULT CreateRelationshipClass(LPCOLESTR name, IObjectClass* origin, IObjectClass* destination, LPCOLESTR forwardLabel,
                                    LPCOLESTR backwardLabel, tavoRelCardinality cardinality,
                                    tavoRelNotification notification, VARIANT_BOOL isComposite, VARIANT_BOOL isAttributed,
                                    IFields* relationshipFields, LPCOLESTR originPrimaryKey,
                                    LPCOLESTR destinationPrimaryKey, LPCOLESTR originForeignKey,
                                    LPCOLESTR destinationForeignKey, IRelationshipClass** relationshipClass) override;
    HRESULT CreateFeatureDataset(LPCOLESTR name, ISpatialReference* spatialReference, IFeatureDataset** dataset) override;
    HRESULT OpenFeatureDataset(LPCOLESTR name, IFeatureDataset** dataset) override;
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

    // --- the data model (ModelImpl.h): versions, relationship classes ---

    // Also the model's interfaces: IVersion ("DEFAULT") and IVersionedWorkspace in kinds
    // with versions.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ModelRegistry& Model() noexcept { return *m_model; }
    // Opens a dataset in a version (null: the workspace itself); the lock is held.
    HRESULT OpenTableIn(VersionWorkspace* version, LPCOLESTR name, ITable** table);
    // GDB_E_TABLE_NOT_FOUND for a table that is no feature class.
    HRESULT OpenFeatureClassIn(VersionWorkspace* version, LPCOLESTR name, IFeatureClass** featureClass);
    HRESULT OpenRelationshipClassIn(VersionWorkspace* version, LPCOLESTR name, IRelationshipClass** relationshipClass);
    HRESULT OpenFeatureDatasetIn(VersionWorkspace* version, LPCOLESTR name, IFeatureDataset** dataset);
    // The feature dataset a dataset is a member of, in a version; S_FALSE with null for none.
    HRESULT FeatureDatasetOfIn(VersionWorkspace* version, LONGLONG datasetId, REFIID iid, IFeatureDataset** dataset);
    // A feature class made as described, in a version; the lock is held.
    HRESULT CreateFeatureClassIn(VersionWorkspace* version, LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid,
                                 LPCOLESTR configKeyword, const FeatureClassInfo& feature, IFeatureClass** featureClass);
    bool IsEditing() const noexcept { return m_state.Editing(); }
    // The database file was opened read-only.
    bool IsReadOnly() const noexcept;
    // The unqualified name of a dataset name; S_FALSE when it is not a valid name.
    HRESULT DatasetNameOf(LPCOLESTR name, std::u16string& table) const { return ParseName(name, table); }

    // --- for the engine's tables, cursors, rows and selections ---

    // Runs one call of a caller on the workspace or on something it handed out: under the
    // workspace's lock, the budget of a call and inside the exception boundary.
    template <typename Body>
    HRESULT Call(REFIID iid, Body&& body) noexcept {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        Connection::CallBudget budget(m_connection);
        return com::Guard(iid, std::forward<Body>(body));
    }
    // The lock, for the engine's destructors (which run no body that can throw).
    std::recursive_mutex& Lock() noexcept { return m_mutex; }

    Connection& Db() noexcept { return m_connection; }
    const WorkspaceKind& Kind() const noexcept { return *m_kind; }
    const std::u16string& Path() const noexcept { return m_path; }
    // The connection properties (without secrets) of a workspace on a server, else null.
    IPropertySet* ServerProperties() const noexcept { return m_serverProperties.Get(); }
    // HRESULT when the workspace was deleted or closed.
    HRESULT CheckOpen(REFIID iid) const noexcept;
    // Called before every write: cursors still reading the table (or, for null, any table)
    // fix their remaining rows first, so that the write cannot change what they hand out.
    void BeforeWrite(const TableDef* table);
    void AddReader(Cursor* cursor);
    void RemoveReader(Cursor* cursor) noexcept;
    void ForgetTable(const std::u16string& foldedName, Table* table) noexcept;
    // Buffered insert cursors write their pending rows, outside a transaction inside one
    // savepoint that the flush releases (TransactionState::PendingRowsSavepoint).
    HRESULT BeginPendingRows() noexcept;
    HRESULT EndPendingRows() noexcept;
    // A buffered cursor's flush: EndPendingRows, failing when pending rows were lost since the last.
    HRESULT FlushPendingRows() noexcept;

    // A failed write statement: logs and sets the error, then notes what the failure did to
    // the transaction state. Returns the engine's HRESULT for rc.
    HRESULT StepFailed(int rc, REFIID iid, const char* source, const char16_t* text) noexcept;
    // Runs a write step (a SQLite result) inside a savepoint of its own, so that it is all
    // or nothing inside or outside a transaction; a failure goes through StepFailed.
    template <typename Step>
    HRESULT WriteStep(REFIID iid, const char* source, const char16_t* text, Step&& step);
    // Runs writes and the making of what hands their result out (an HRESULT body) inside one
    // savepoint: when the body fails, what it wrote is rolled back.
    template <typename Body>
    HRESULT WriteWhole(REFIID iid, const char* source, const char16_t* text, Body&& body);

private:
    Workspace(const WorkspaceKind& kind, std::u16string path, std::string key, std::string dbFile);
    ~Workspace() override;
    HRESULT ParseName(LPCOLESTR name, std::u16string& table) const;
    // Closes the connection after the cursors fixed their rows; pending rows are written.
    void Close() noexcept;
    // After a failed statement: when SQLite ended the engine's transaction, the state says
    // so and a transaction that commit rolls back holds the caller's further writes.
    void NoteFailure() noexcept;
    HRESULT BeginTransaction(REFIID iid, bool editSession);
    // Makes the catalog of a new workspace, or checks and upgrades an existing one's.
    HRESULT SetUpCatalog(bool create, const GeodatabaseRelease& release, int catalogSchema);
    HRESULT DeleteOnServer();
    // A feature class when `feature` is given.
    HRESULT CreateTableLocked(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LPCOLESTR configKeyword,
                              ITable** table, const FeatureClassInfo* feature = nullptr);

    const WorkspaceKind* m_kind;
    std::u16string m_path;
    std::string m_key;     // canonical path of the database file
    std::string m_dbFile;  // UTF-8 path of the database file
    // The database file the connection opened (device and inode): a file moved over the
    // path since is another's, and Delete leaves it alone.
    uint64_t m_fileDevice = 0, m_fileInode = 0;
    ComPtr<IPropertySet> m_serverProperties;  // a workspace on a server: its properties without secrets
    bool m_registered = false;  // in the process's list of open workspaces (its lock guards it)
    std::recursive_mutex m_mutex;
    Connection m_connection;
    TransactionState m_state;
    std::map<std::u16string, Table*> m_tables;
    std::set<Cursor*> m_readers;
    std::unique_ptr<ModelRegistry, ModelRegistryDeleter> m_model;
    // The replica sides (ReplicaSides.h).
    ReplicaSidesPtr m_replicaSides;
};

template <typename Step>
HRESULT Workspace::WriteStep(REFIID iid, const char* source, const char16_t* text, Step&& step) {
    Savepoint savepoint(m_connection);
    int rc = savepoint.Status();
    if (rc == 0) rc = step();
    if (rc == 0) rc = savepoint.Release();
    if (rc == 0) return S_OK;
    // SQLite's message is read before the savepoint's roll-back replaces it.
    HRESULT hr = SqlFail(m_connection, rc, iid, source, text);
    savepoint.RollBack();
    NoteFailure();
    return hr;
}

template <typename Body>
HRESULT Workspace::WriteWhole(REFIID iid, const char* source, const char16_t* text, Body&& body) {
    Savepoint whole(m_connection);
    if (int rc = whole.Status(); rc != 0) return StepFailed(rc, iid, source, text);
    HRESULT hr = body();
    if (SUCCEEDED(hr))
        if (int rc = whole.Release(); rc != 0) hr = StepFailed(rc, iid, source, text);
    if (FAILED(hr)) {
        BeforeWrite(nullptr);
        whole.RollBack();
    }
    return hr;
}

}  // namespace gdb
