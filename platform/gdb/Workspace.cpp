#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/com/ErrorInfo.h"
#include "platform/gdb/CursorImpl.h"
#include "platform/gdb/DomainsImpl.h"
#include "platform/gdb/GdbError.h"
#include "platform/gdb/NamesImpl.h"
#include "platform/gdb/SqlSafety.h"
#include "platform/gdb/TableImpl.h"
#include "platform/gdb/Text.h"
#include "platform/gdb/WorkspaceImpl.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {

namespace {

std::mutex g_registryMutex;
std::map<std::string, Workspace*>& Registry() {
    static auto* registry = new std::map<std::string, Workspace*>();
    return *registry;
}

bool IsDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool PathExists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The canonical path of a file that may not exist yet: its folder resolved.
std::string CanonicalKey(const std::string& file) {
    char buf[PATH_MAX];
    if (::realpath(file.c_str(), buf)) return buf;
    std::filesystem::path p(file);
    std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
    if (::realpath(dir.c_str(), buf)) return std::string(buf) + "/" + p.filename().string();
    return file;
}

int Configure(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    return sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
}

// Runs one step of engine SQL as a savepoint of its own, so that it is all or nothing
// inside or outside an engine transaction.
class Savepoint {
public:
    explicit Savepoint(sqlite3* db) : m_db(db) { m_rc = sqlite3_exec(db, "SAVEPOINT gdb_step", nullptr, nullptr, nullptr); }
    int Status() const { return m_rc; }
    int Release() {
        m_done = true;
        return sqlite3_exec(m_db, "RELEASE gdb_step", nullptr, nullptr, nullptr);
    }
    ~Savepoint() {
        if (!m_done && m_rc == SQLITE_OK) {
            sqlite3_exec(m_db, "ROLLBACK TO gdb_step", nullptr, nullptr, nullptr);
            sqlite3_exec(m_db, "RELEASE gdb_step", nullptr, nullptr, nullptr);
        }
    }

private:
    sqlite3* m_db;
    int m_rc;
    bool m_done = false;
};

}  // namespace

Workspace::Workspace(const WorkspaceKind& kind, std::u16string path, std::string key, std::string dbFile)
    : m_kind(&kind), m_path(std::move(path)), m_key(std::move(key)), m_dbFile(std::move(dbFile)) {}

Workspace::~Workspace() {
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        auto it = Registry().find(m_key);
        if (it != Registry().end() && it->second == this) Registry().erase(it);
    }
    if (m_db) {
        if (m_batchOpen) sqlite3_exec(m_db, "RELEASE gdb_batch", nullptr, nullptr, nullptr);
        // A transaction the caller neither committed nor aborted is not committed.
        if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
    }
}

HRESULT Workspace::Open(const WorkspaceKind& kind, const std::u16string& path, bool create, Workspace** out) {
    *out = nullptr;
    if (path.empty()) return Fail(E_INVALIDARG, IWorkspaceFactory::iid, u"The workspace path is empty.");
    std::string p = ToUtf8(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::string dbFile = kind.folder ? p + "/" + kFolderDatabaseFile : p;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    std::string key = CanonicalKey(dbFile);
    if (create) {
        if (PathExists(p)) return Fail(GDB_E_WORKSPACE_EXISTS, IWorkspaceFactory::iid, u"A file or folder of that name exists already.");
        if (kind.folder && ::mkdir(p.c_str(), 0777) != 0) {
            LogDetail("WorkspaceFactory::Create", "cannot create folder " + p);
            return Fail(GDB_E_WORKSPACE_IO, IWorkspaceFactory::iid, u"The workspace could not be created.");
        }
        key = CanonicalKey(dbFile);
    } else {
        auto it = Registry().find(key);
        if (it != Registry().end() && it->second->TryAddRef()) {
            *out = it->second;
            return S_OK;
        }
        if (kind.folder ? !(IsDir(p) && IsFile(dbFile)) : !IsFile(dbFile))
            return Fail(GDB_E_NOT_A_WORKSPACE, IWorkspaceFactory::iid, u"The path does not hold a workspace.");
    }
    auto cleanup = [&] {
        if (!create) return;
        ::unlink(dbFile.c_str());
        ::unlink((dbFile + "-journal").c_str());
        if (kind.folder) ::rmdir(p.c_str());
    };
    sqlite3* db = nullptr;
    // A workspace and what it opened are used by one thread at a time, so the connection
    // needs no lock of its own.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(dbFile.c_str(), &db, flags, nullptr);
    HRESULT hr = S_OK;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 5000);
        if (create) {
            rc = catalog::Create(db);
            if (rc == SQLITE_OK) rc = Configure(db);
            if (rc != SQLITE_OK) hr = SqlFail(db, rc, IWorkspaceFactory::iid, "WorkspaceFactory::Create", u"The workspace could not be created.");
        } else {
            // Nothing is written to the file before it is known to be a workspace.
            hr = catalog::Verify(db);
            if (FAILED(hr)) {
                hr = hr == GDB_E_WORKSPACE_BUSY
                         ? Fail(hr, IWorkspaceFactory::iid, u"The workspace is in use by another connection.")
                         : Fail(hr, IWorkspaceFactory::iid, u"The file is not a workspace.");
            } else if ((rc = Configure(db)) != SQLITE_OK) {
                hr = SqlFail(db, rc, IWorkspaceFactory::iid, "WorkspaceFactory::Open", u"The workspace could not be opened.");
            }
        }
    } else {
        hr = SqlFail(db, rc, IWorkspaceFactory::iid, "WorkspaceFactory::Open", u"The workspace could not be opened.");
    }
    if (FAILED(hr)) {
        sqlite3_close_v2(db);
        cleanup();
        return hr;
    }
    auto* ws = new (std::nothrow) Workspace(kind, path, key, dbFile);
    if (!ws) {
        sqlite3_close_v2(db);
        cleanup();
        return E_OUTOFMEMORY;
    }
    ws->m_db = db;
    Registry()[key] = ws;
    *out = ws;
    return S_OK;
}

HRESULT Workspace::CheckOpen(REFIID iid) const {
    if (m_deleted || !m_db) return Fail(GDB_E_DATASET_DELETED, iid, u"The workspace was deleted.");
    return S_OK;
}

// --- IWorkspace ---

HRESULT Workspace::get_ConnectionProperties(IPropertySet** properties) {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    ComPtr<IWorkspaceName> name;
    HRESULT hr = MakeWorkspaceName(m_kind->factory, m_path, &name);
    if (FAILED(hr)) return hr;
    return name->get_ConnectionProperties(properties);
}

HRESULT Workspace::get_WorkspaceFactory(IWorkspaceFactory** factory) {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    return AfCreateInstance(m_kind->factory, nullptr, CLSCTX_ALL, IWorkspaceFactory::iid, reinterpret_cast<void**>(factory));
}

HRESULT Workspace::get_PathName(BSTR* path) { return OutText(m_path, path); }

HRESULT Workspace::get_Type(tavoWorkspaceType* type) {
    if (!type) return E_POINTER;
    *type = m_kind->workspaceType;
    return S_OK;
}

HRESULT Workspace::IsDirectory(VARIANT_BOOL* isDirectory) {
    if (!isDirectory) return E_POINTER;
    *isDirectory = m_kind->folder ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Workspace::Exists(VARIANT_BOOL* exists) {
    if (!exists) return E_POINTER;
    *exists = (!m_deleted && IsFile(m_dbFile)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Workspace::ExecuteSQL(LPCOLESTR sql) {
    if (HRESULT hr = CheckOpen(IWorkspace::iid); FAILED(hr)) return hr;
    if (!sql) return Fail(E_POINTER, IWorkspace::iid, u"No SQL statement was given.");
    BeforeWrite(nullptr);
    HRESULT hr = ExecuteCallerSql(m_db, sql, "Workspace::ExecuteSQL");
    if (FAILED(hr)) NoteFailure();
    return hr;
}

// --- IFeatureWorkspace ---

HRESULT Workspace::ParseName(LPCOLESTR name, std::u16string& table) const {
    std::u16string_view n = Trim(name ? std::u16string_view(name) : std::u16string_view());
    // "db.owner.table": the last part names the table in every kind of this engine.
    size_t dot = n.rfind(u'.');
    if (dot != std::u16string_view::npos) n = n.substr(dot + 1);
    table.assign(n);
    return IsValidName(table) ? S_OK : S_FALSE;
}

HRESULT Workspace::OpenTable(LPCOLESTR name, ITable** table) {
    if (!table) return E_POINTER;
    *table = nullptr;
    if (HRESULT hr = CheckOpen(IFeatureWorkspace::iid); FAILED(hr)) return hr;
    std::u16string tname;
    if (ParseName(name, tname) != S_OK)
        return Fail(GDB_E_TABLE_NOT_FOUND, IFeatureWorkspace::iid, u"The table was not found.");
    std::u16string folded = FoldCase(tname);
    auto it = m_tables.find(folded);
    if (it != m_tables.end() && it->second->TryAddRef()) {
        *table = static_cast<ITable*>(it->second);
        return S_OK;
    }
    auto def = std::make_shared<TableDef>();
    HRESULT hr = catalog::Load(m_db, tname, *def);
    if (hr == S_FALSE) return Fail(GDB_E_TABLE_NOT_FOUND, IFeatureWorkspace::iid, u"The table was not found.");
    if (FAILED(hr)) return Fail(hr, IFeatureWorkspace::iid, u"The catalog of the workspace could not be read.");
    auto* t = new (std::nothrow) Table(this, def, folded);
    if (!t) return E_OUTOFMEMORY;
    m_tables[folded] = t;
    *table = static_cast<ITable*>(t);
    return S_OK;
}

HRESULT Workspace::CreateTable(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LPCOLESTR configKeyword,
                               ITable** table) {
    if (!table) return E_POINTER;
    *table = nullptr;
    if (HRESULT hr = CheckOpen(IFeatureWorkspace::iid); FAILED(hr)) return hr;
    if (!fields) return Fail(E_POINTER, IFeatureWorkspace::iid, u"No fields were given.");
    std::u16string tname;
    if (ParseName(name, tname) != S_OK)
        return Fail(GDB_E_INVALID_NAME, IFeatureWorkspace::iid, u"The table name is not valid.");
    auto def = std::make_shared<TableDef>();
    def->name = tname;
    def->configKeyword = ToText(configKeyword);
    ReadUID(clsid, &def->clsid);
    if (def->clsid == GUID_NULL) def->clsid = CLSID_Object;
    ReadUID(extClsid, &def->extClsid);
    LONG count = 0;
    fields->get_FieldCount(&count);
    if (count <= 0) return Fail(GDB_E_INVALID_FIELD, IFeatureWorkspace::iid, u"A table needs at least one field.");
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> f;
        if (FAILED(fields->get_Field(i, &f)) || !f)
            return Fail(GDB_E_INVALID_FIELD, IFeatureWorkspace::iid, u"The field collection has an empty position.");
        FieldDef fd;
        if (FAILED(ReadFieldDef(f, fd)) || fd.type < tavoFieldTypeSmallInteger || fd.type > tavoFieldTypeXML)
            return Fail(GDB_E_INVALID_FIELD, IFeatureWorkspace::iid, u"A field could not be read.");
        if (!IsValidName(fd.name)) return Fail(GDB_E_INVALID_NAME, IFeatureWorkspace::iid, u"A field name is not valid.");
        if (def->FindField(fd.name) >= 0)
            return Fail(GDB_E_DUPLICATE_FIELD, IFeatureWorkspace::iid, u"Two fields have the same name.");
        if (fd.type == tavoFieldTypeOID) {
            if (def->oidIndex >= 0) return Fail(GDB_E_INVALID_FIELD, IFeatureWorkspace::iid, u"A table has at most one object-id field.");
            def->oidIndex = i;
            def->oid64 = fd.length == 8;
            fd.nullable = false;
            fd.editable = false;
            fd.defaultValue.Clear();
        } else if (fd.type == tavoFieldTypeGlobalID) {
            if (def->globalIdIndex >= 0) return Fail(GDB_E_INVALID_FIELD, IFeatureWorkspace::iid, u"A table has at most one GlobalID field.");
            def->globalIdIndex = i;
            fd.nullable = false;
            fd.editable = false;
            fd.defaultValue.Clear();
        }
        if (fd.length < 0) return Fail(GDB_E_INVALID_FIELD, IFeatureWorkspace::iid, u"A field length is negative.");
        DomainDef domain;
        if (!fd.domainName.empty() && catalog::LoadDomain(m_db, fd.domainName, domain) != S_OK)
            return Fail(GDB_E_DOMAIN_NOT_FOUND, IFeatureWorkspace::iid, u"A field's domain is not in the workspace.");
        if (fd.defaultValue.Type() == VT_NULL) fd.defaultValue.Clear();
        if (fd.defaultValue.Type() != VT_EMPTY) {
            Value converted;
            if (FAILED(ConvertToField(fd, def->oid64, fd.defaultValue.Get(), &converted)))
                return Fail(GDB_E_INVALID_FIELD, IFeatureWorkspace::iid, u"A default value does not fit its field.");
            fd.defaultValue = converted;
        }
        def->fields.push_back(std::move(fd));
    }
    char16_t guid[39];
    if (HRESULT hr = NewGuidText(guid); FAILED(hr)) return Fail(hr, IFeatureWorkspace::iid, u"No GUID could be made.");
    def->guid.assign(guid, 38);

    std::u16string sql = u"CREATE TABLE " + QuoteIdentifier(def->name) + u" (";
    for (size_t i = 0; i < def->fields.size(); ++i) {
        const FieldDef& f = def->fields[i];
        if (i) sql += u", ";
        sql += QuoteIdentifier(f.name);
        if (f.type == tavoFieldTypeOID) {
            sql += u" INTEGER PRIMARY KEY AUTOINCREMENT";
            continue;
        }
        sql += u" ";
        sql += StorageDeclaration(f.type);
        if (!f.nullable) sql += u" NOT NULL";
        if (f.type == tavoFieldTypeGlobalID) sql += u" UNIQUE";
    }
    sql += u")";

    BeforeWrite(nullptr);
    Savepoint sp(m_db);
    int rc = sp.Status();
    TableDef probe;
    if (rc == SQLITE_OK && catalog::Load(m_db, def->name, probe) == S_OK) {
        return Fail(GDB_E_TABLE_EXISTS, IFeatureWorkspace::iid, u"A table of that name exists already.");
    }
    Statement create;
    if (rc == SQLITE_OK) rc = PrepareTrusted(m_db, sql, create);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(create.Get());
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    create = Statement();
    if (rc == SQLITE_OK) rc = catalog::Insert(m_db, *def);
    if (rc == SQLITE_OK) rc = sp.Release();
    if (rc != SQLITE_OK) {
        HRESULT hr = MapSqliteResult(rc);
        if (rc == SQLITE_ERROR && sqlite3_errmsg(m_db) && std::string(sqlite3_errmsg(m_db)).find("already exists") != std::string::npos)
            return Fail(GDB_E_TABLE_EXISTS, IFeatureWorkspace::iid, u"A table of that name exists already.");
        (void)hr;
        HRESULT r = SqlFail(m_db, rc, IFeatureWorkspace::iid, "Workspace::CreateTable", u"The table could not be created.");
        NoteFailure();
        return r;
    }
    std::u16string folded = FoldCase(def->name);
    auto* t = new (std::nothrow) Table(this, def, folded);
    if (!t) return E_OUTOFMEMORY;
    m_tables[folded] = t;
    *table = static_cast<ITable*>(t);
    return S_OK;
}

// --- IDataset ---

HRESULT Workspace::get_Name(BSTR* name) {
    std::u16string_view p = m_path;
    size_t slash = p.rfind(u'/');
    return OutText(slash == std::u16string_view::npos ? p : p.substr(slash + 1), name);
}
HRESULT Workspace::get_FullName(IName** name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    ComPtr<IWorkspaceName> wn;
    HRESULT hr = MakeWorkspaceName(m_kind->factory, m_path, &wn);
    if (FAILED(hr)) return hr;
    ComPtr<IName> n(wn.Get());
    *name = n.Detach();
    return S_OK;
}
HRESULT Workspace::get_BrowseName(BSTR* name) { return get_Name(name); }
HRESULT Workspace::get_Type(tavoDatasetType* type) {
    if (!type) return E_POINTER;
    *type = tavoDTContainer;
    return S_OK;
}
HRESULT Workspace::get_Category(BSTR* category) { return OutText(u"Workspace", category); }
HRESULT Workspace::get_Workspace(IWorkspace** workspace) { return com::HandOut(static_cast<IWorkspace*>(this), workspace); }
HRESULT Workspace::CanDelete(VARIANT_BOOL* canDelete) {
    if (!canDelete) return E_POINTER;
    *canDelete = (!m_deleted && !m_inTransaction) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Workspace::Close() {
    for (Cursor* c : std::set<Cursor*>(m_readers)) c->FixRemaining();
    if (m_batchOpen) sqlite3_exec(m_db, "RELEASE gdb_batch", nullptr, nullptr, nullptr);
    m_batchOpen = false;
    int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        // Statements of open tables or cursors are still alive: close once they go.
        sqlite3_close_v2(m_db);
    }
    m_db = nullptr;
    return S_OK;
}

HRESULT Workspace::Delete() {
    if (HRESULT hr = CheckOpen(IDataset::iid); FAILED(hr)) return hr;
    if (m_inTransaction)
        return Fail(GDB_E_IN_TRANSACTION, IDataset::iid, u"A workspace cannot be deleted inside a transaction.");
    std::lock_guard<std::mutex> lock(g_registryMutex);
    for (auto& [n, t] : m_tables) t->MarkDeleted();
    Close();
    m_deleted = true;
    auto it = Registry().find(m_key);
    if (it != Registry().end() && it->second == this) Registry().erase(it);
    std::error_code ec;
    std::filesystem::remove(m_dbFile + "-journal", ec);
    bool ok;
    if (m_kind->folder) {
        std::filesystem::remove_all(ToUtf8(m_path), ec);
        ok = !ec;
    } else {
        ok = std::filesystem::remove(m_dbFile, ec) && !ec;
    }
    if (!ok) {
        LogDetail("Workspace::Delete", "cannot remove " + m_dbFile);
        return Fail(GDB_E_WORKSPACE_IO, IDataset::iid, u"The workspace could not be removed.");
    }
    return S_OK;
}

// --- ITransactions ---

HRESULT Workspace::StartTransaction() {
    if (HRESULT hr = CheckOpen(ITransactions::iid); FAILED(hr)) return hr;
    if (m_inTransaction) return Fail(GDB_E_IN_TRANSACTION, ITransactions::iid, u"A transaction is already open.");
    if (HRESULT hr = EndBatch(); FAILED(hr)) return hr;
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqlFail(m_db, rc, ITransactions::iid, "Workspace::StartTransaction", u"The transaction could not be started.");
    m_inTransaction = true;
    m_transactionLost = false;
    return S_OK;
}

HRESULT Workspace::CommitTransaction() {
    if (HRESULT hr = CheckOpen(ITransactions::iid); FAILED(hr)) return hr;
    if (m_editing) return Fail(GDB_E_IN_TRANSACTION, ITransactions::iid, u"An edit session is open; it ends with StopEditing.");
    if (!m_inTransaction) return Fail(GDB_E_NOT_IN_TRANSACTION, ITransactions::iid, u"No transaction is open.");
    if (m_transactionLost) {
        // What was written after the loss went into a transaction that is never committed.
        BeforeWrite(nullptr);
        if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_inTransaction = false;
        m_transactionLost = false;
        m_batchOpen = false;
        m_batchLost = false;
        return Fail(GDB_E_TRANSACTION_LOST, ITransactions::iid,
                    u"The transaction was rolled back after a failure; nothing of it was written.");
    }
    if (HRESULT hr = EndBatch(); FAILED(hr)) return hr;
    int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        HRESULT hr = SqlFail(m_db, rc, ITransactions::iid, "Workspace::CommitTransaction", u"The transaction could not be committed.");
        if (sqlite3_get_autocommit(m_db)) m_inTransaction = false;
        return hr;
    }
    m_inTransaction = false;
    return S_OK;
}

HRESULT Workspace::AbortTransaction() {
    if (HRESULT hr = CheckOpen(ITransactions::iid); FAILED(hr)) return hr;
    if (m_editing) return Fail(GDB_E_IN_TRANSACTION, ITransactions::iid, u"An edit session is open; it ends with StopEditing.");
    if (!m_inTransaction) return Fail(GDB_E_NOT_IN_TRANSACTION, ITransactions::iid, u"No transaction is open.");
    BeforeWrite(nullptr);
    m_batchOpen = false;
    m_batchLost = false;
    m_inTransaction = false;
    m_transactionLost = false;
    if (sqlite3_get_autocommit(m_db)) return S_OK;
    int rc = sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqlFail(m_db, rc, ITransactions::iid, "Workspace::AbortTransaction", u"The transaction could not be rolled back.");
    return S_OK;
}

HRESULT Workspace::InTransaction(VARIANT_BOOL* inTransaction) {
    if (!inTransaction) return E_POINTER;
    *inTransaction = m_inTransaction ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// --- engine side ---

void Workspace::BeforeWrite(const TableDef* table) {
    if (m_readers.empty()) return;
    for (Cursor* c : std::set<Cursor*>(m_readers))
        if (!table || c->GetTable()->Def().get() == table) c->FixRemaining();
}
void Workspace::AddReader(Cursor* cursor) { m_readers.insert(cursor); }
void Workspace::RemoveReader(Cursor* cursor) { m_readers.erase(cursor); }
void Workspace::ForgetTable(const std::u16string& foldedName, Table* table) {
    auto it = m_tables.find(foldedName);
    if (it != m_tables.end() && it->second == table) m_tables.erase(it);
}

HRESULT Workspace::BeginBatch() {
    if (m_batchOpen) return S_OK;
    int rc = sqlite3_exec(m_db, "SAVEPOINT gdb_batch", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqlFail(m_db, rc, ICursor::iid, "Workspace::BeginBatch", u"The rows could not be written.");
    m_batchOpen = true;
    return S_OK;
}

HRESULT Workspace::EndBatch() {
    if (!m_batchOpen) return S_OK;
    m_batchOpen = false;
    int rc = sqlite3_exec(m_db, "RELEASE gdb_batch", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        HRESULT hr = SqlFail(m_db, rc, ICursor::iid, "Workspace::EndBatch", u"The pending rows could not be written.");
        NoteFailure();
        return hr;
    }
    return S_OK;
}

HRESULT Workspace::FlushBatch() {
    HRESULT hr = EndBatch();
    if (m_batchLost) {
        m_batchLost = false;
        if (SUCCEEDED(hr))
            hr = Fail(GDB_E_TRANSACTION_LOST, ICursor::iid, u"Rows waiting to be written were lost with a failure; none of them was written.");
    }
    return hr;
}

void Workspace::NoteFailure() {
    if (!m_db || !sqlite3_get_autocommit(m_db)) return;
    if (m_batchOpen) m_batchLost = true;
    m_batchOpen = false;
    m_operationOpen = false;
    if (m_inTransaction) {
        m_transactionLost = true;
        // The caller's further writes go into a transaction that commit rolls back, so that
        // nothing of the lost transaction reaches the file.
        int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) LogDetail("Workspace::NoteFailure", std::string("cannot hold the lost transaction: ") + sqlite3_errstr(rc));
    }
}

// --- ISQLSyntax ---

namespace {
// Splits "a.b.c" into its parts; false for an empty text or an empty part.
bool SplitName(LPCOLESTR text, std::vector<std::u16string>& parts) {
    parts.clear();
    std::u16string_view rest = Trim(text ? std::u16string_view(text) : std::u16string_view());
    if (rest.empty()) return false;
    while (true) {
        size_t dot = rest.find(u'.');
        std::u16string_view part = Trim(rest.substr(0, dot));
        if (part.empty()) return false;
        parts.emplace_back(part);
        if (dot == std::u16string_view::npos) return true;
        rest = rest.substr(dot + 1);
    }
}

HRESULT OutParts(const std::vector<std::u16string>& parts, size_t slots, BSTR* const* outs) {
    // The last part fills the last slot; absent leading parts are empty.
    size_t missing = slots - parts.size();
    for (size_t k = 0; k < slots; ++k) {
        if (!outs[k]) continue;
        HRESULT hr = OutText(k < missing ? u"" : parts[k - missing], outs[k]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
}  // namespace

HRESULT Workspace::ParseTableName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table) {
    std::vector<std::u16string> parts;
    if (!SplitName(fullName, parts) || parts.size() > 3)
        return Fail(E_INVALIDARG, ISQLSyntax::iid, u"The table name cannot be parsed.");
    BSTR* outs[] = {database, owner, table};
    return OutParts(parts, 3, outs);
}

HRESULT Workspace::ParseColumnName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table, BSTR* column) {
    std::vector<std::u16string> parts;
    if (!SplitName(fullName, parts) || parts.size() > 4)
        return Fail(E_INVALIDARG, ISQLSyntax::iid, u"The column name cannot be parsed.");
    BSTR* outs[] = {database, owner, table, column};
    return OutParts(parts, 4, outs);
}

HRESULT Workspace::QualifyTableName(LPCOLESTR database, LPCOLESTR owner, LPCOLESTR table, BSTR* fullName) {
    if (!fullName) return E_POINTER;
    std::u16string t(Trim(ToText(table)));
    if (t.empty()) return Fail(E_INVALIDARG, ISQLSyntax::iid, u"No table name was given.");
    std::u16string full;
    if (m_kind->ownerQualifiedNames) {
        std::u16string db(Trim(ToText(database))), o(Trim(ToText(owner)));
        if (!db.empty()) full = db + u".";
        if (!o.empty()) full += o + u".";
    }
    return OutText(full + t, fullName);
}

HRESULT Workspace::QualifyColumnName(LPCOLESTR table, LPCOLESTR column, BSTR* fullName) {
    if (!fullName) return E_POINTER;
    std::u16string t(Trim(ToText(table))), c(Trim(ToText(column)));
    if (c.empty()) return Fail(E_INVALIDARG, ISQLSyntax::iid, u"No column name was given.");
    return OutText(t.empty() ? c : t + u"." + c, fullName);
}

// --- IWorkspaceEdit ---

HRESULT Workspace::StartEditing(VARIANT_BOOL) {
    if (m_editing) return Fail(GDB_E_IN_TRANSACTION, IWorkspaceEdit::iid, u"An edit session is already open.");
    HRESULT hr = StartTransaction();
    if (FAILED(hr)) return hr;
    m_editing = true;
    m_operationOpen = false;
    return S_OK;
}

HRESULT Workspace::StopEditing(VARIANT_BOOL saveEdits) {
    if (!m_editing) return Fail(GDB_E_NOT_EDITING, IWorkspaceEdit::iid, u"No edit session is open.");
    if (m_operationOpen && saveEdits == VARIANT_FALSE) AbortEditOperation();
    m_editing = false;
    m_operationOpen = false;
    return saveEdits != VARIANT_FALSE ? CommitTransaction() : AbortTransaction();
}

HRESULT Workspace::IsBeingEdited(VARIANT_BOOL* edited) {
    if (!edited) return E_POINTER;
    *edited = m_editing ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Workspace::StartEditOperation() {
    if (!m_editing) return Fail(GDB_E_NOT_EDITING, IWorkspaceEdit::iid, u"No edit session is open.");
    if (m_operationOpen) return Fail(GDB_E_IN_TRANSACTION, IWorkspaceEdit::iid, u"An edit operation is already open.");
    if (HRESULT hr = EndBatch(); FAILED(hr)) return hr;
    int rc = sqlite3_exec(m_db, "SAVEPOINT gdb_edit_operation", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqlFail(m_db, rc, IWorkspaceEdit::iid, "Workspace::StartEditOperation", u"The edit operation could not be started.");
    m_operationOpen = true;
    return S_OK;
}

HRESULT Workspace::StopEditOperation() {
    if (!m_operationOpen) return Fail(GDB_E_NO_EDIT_OPERATION, IWorkspaceEdit::iid, u"No edit operation is open.");
    m_operationOpen = false;
    if (HRESULT hr = EndBatch(); FAILED(hr)) return hr;
    if (m_transactionLost) return Fail(GDB_E_TRANSACTION_LOST, IWorkspaceEdit::iid, u"The edit session was rolled back after a failure.");
    int rc = sqlite3_exec(m_db, "RELEASE gdb_edit_operation", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqlFail(m_db, rc, IWorkspaceEdit::iid, "Workspace::StopEditOperation", u"The edit operation could not be ended.");
    return S_OK;
}

HRESULT Workspace::AbortEditOperation() {
    if (!m_operationOpen) return Fail(GDB_E_NO_EDIT_OPERATION, IWorkspaceEdit::iid, u"No edit operation is open.");
    m_operationOpen = false;
    m_batchOpen = false;  // the batch savepoint lies inside the operation's
    if (m_transactionLost) return S_OK;
    BeforeWrite(nullptr);
    int rc = sqlite3_exec(m_db, "ROLLBACK TO gdb_edit_operation", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(m_db, "RELEASE gdb_edit_operation", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqlFail(m_db, rc, IWorkspaceEdit::iid, "Workspace::AbortEditOperation", u"The edit operation could not be undone.");
    return S_OK;
}

// --- IWorkspaceDomains ---

HRESULT Workspace::AddDomain(IDomain* domain) {
    if (!domain) return Fail(E_POINTER, IWorkspaceDomains::iid, u"No domain was given.");
    if (HRESULT hr = CheckOpen(IWorkspaceDomains::iid); FAILED(hr)) return hr;
    DomainDef def;
    HRESULT hr = ReadDomainDef(domain, def);
    if (FAILED(hr)) return Fail(hr, IWorkspaceDomains::iid, u"The domain could not be read.");
    if (Trim(def.name).empty()) return Fail(GDB_E_INVALID_NAME, IWorkspaceDomains::iid, u"A domain needs a name.");
    if (def.type != tavoDTCodedValue && def.type != tavoDTRange)
        return Fail(E_INVALIDARG, IWorkspaceDomains::iid, u"A domain is a coded-value or a range domain.");
    DomainDef existing;
    if (catalog::LoadDomain(m_db, def.name, existing) == S_OK)
        return Fail(GDB_E_DOMAIN_EXISTS, IWorkspaceDomains::iid, u"A domain of that name exists already.");
    Savepoint sp(m_db);
    int rc = sp.Status();
    if (rc == SQLITE_OK) rc = catalog::SaveDomain(m_db, def);
    if (rc == SQLITE_OK) rc = sp.Release();
    if (rc != SQLITE_OK) {
        HRESULT r = SqlFail(m_db, rc, IWorkspaceDomains::iid, "Workspace::AddDomain", u"The domain could not be written.");
        NoteFailure();
        return r;
    }
    return S_OK;
}

HRESULT Workspace::get_DomainByName(LPCOLESTR name, IDomain** domain) {
    if (!domain) return E_POINTER;
    *domain = nullptr;
    if (HRESULT hr = CheckOpen(IWorkspaceDomains::iid); FAILED(hr)) return hr;
    DomainDef def;
    HRESULT hr = catalog::LoadDomain(m_db, ToText(name), def);
    if (hr == S_FALSE) return Fail(GDB_E_DOMAIN_NOT_FOUND, IWorkspaceDomains::iid, u"The workspace has no domain of that name.");
    if (FAILED(hr)) return Fail(hr, IWorkspaceDomains::iid, u"The domain could not be read.");
    return MakeDomain(def, domain);
}

HRESULT Workspace::DeleteDomain(LPCOLESTR name) {
    if (HRESULT hr = CheckOpen(IWorkspaceDomains::iid); FAILED(hr)) return hr;
    std::u16string n = ToText(name);
    DomainDef def;
    if (catalog::LoadDomain(m_db, n, def) != S_OK)
        return Fail(GDB_E_DOMAIN_NOT_FOUND, IWorkspaceDomains::iid, u"The workspace has no domain of that name.");
    if (catalog::DomainInUse(m_db, n))
        return Fail(GDB_E_CONSTRAINT, IWorkspaceDomains::iid, u"The domain is used by a field.");
    Savepoint sp(m_db);
    int rc = sp.Status();
    if (rc == SQLITE_OK) rc = catalog::DeleteDomain(m_db, n);
    if (rc == SQLITE_OK) rc = sp.Release();
    if (rc != SQLITE_OK) {
        HRESULT r = SqlFail(m_db, rc, IWorkspaceDomains::iid, "Workspace::DeleteDomain", u"The domain could not be deleted.");
        NoteFailure();
        return r;
    }
    return S_OK;
}

// --- the factory ---

class WorkspaceFactory final : public com::Object<IWorkspaceFactory, IClassIDValue> {
public:
    explicit WorkspaceFactory(const WorkspaceKind& kind) : m_kind(kind) {}

    HRESULT Create(LPCOLESTR parentDirectory, LPCOLESTR name, IPropertySet* connection, OLE_HANDLE,
                   IWorkspaceName** workspaceName) override {
        if (workspaceName) *workspaceName = nullptr;
        std::u16string path;
        std::u16string dir = ToText(parentDirectory), n = ToText(name);
        if (!n.empty()) {
            path = dir.empty() ? n : (dir.back() == u'/' ? dir + n : dir + u"/" + n);
        } else if (connection) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(connection->GetProperty(u"DATABASE", &v)) && v.vt == VT_BSTR)
                path.assign(v.bstrVal, SysStringLen(v.bstrVal));
            VariantClear(&v);
        }
        Workspace* ws = nullptr;
        HRESULT hr = Workspace::Open(m_kind, path, true, &ws);
        if (FAILED(hr)) return hr;
        ws->Release();  // the file stays; the caller opens it when it needs it
        if (!workspaceName) return S_OK;
        return MakeWorkspaceName(m_kind.factory, path, workspaceName);
    }

    HRESULT Open(IPropertySet* connection, OLE_HANDLE hWnd, IWorkspace** workspace) override {
        if (!workspace) return E_POINTER;
        *workspace = nullptr;
        if (!connection) return Fail(E_POINTER, IWorkspaceFactory::iid, u"No connection properties were given.");
        VARIANT v;
        VariantInit(&v);
        HRESULT hr = connection->GetProperty(u"DATABASE", &v);
        if (FAILED(hr) || v.vt != VT_BSTR) {
            VariantClear(&v);
            return Fail(E_INVALIDARG, IWorkspaceFactory::iid, u"The connection properties name no database.");
        }
        std::u16string path(v.bstrVal, SysStringLen(v.bstrVal));
        VariantClear(&v);
        return OpenFromFile(path.c_str(), hWnd, workspace);
    }

    HRESULT OpenFromFile(LPCOLESTR path, OLE_HANDLE, IWorkspace** workspace) override {
        if (!workspace) return E_POINTER;
        *workspace = nullptr;
        Workspace* ws = nullptr;
        HRESULT hr = Workspace::Open(m_kind, ToText(path), false, &ws);
        if (FAILED(hr)) return hr;
        *workspace = static_cast<IWorkspace*>(ws);
        return S_OK;
    }

    HRESULT IsWorkspace(LPCOLESTR path, VARIANT_BOOL* isWorkspace) override {
        if (!isWorkspace) return E_POINTER;
        ComPtr<IWorkspace> ws;
        HRESULT hr = OpenFromFile(path, 0, &ws);
        if (FAILED(hr)) SetErrorInfo(0, nullptr);
        *isWorkspace = SUCCEEDED(hr) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT get_WorkspaceType(tavoWorkspaceType* type) override {
        if (!type) return E_POINTER;
        *type = m_kind.workspaceType;
        return S_OK;
    }
    HRESULT get_WorkspaceExtension(BSTR* extension) override { return OutText(m_kind.extension, extension); }
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = m_kind.factory;
        return S_OK;
    }
    HRESULT SetClassID(REFCLSID) override { return E_NOTIMPL; }

private:
    const WorkspaceKind& m_kind;
};

void RegisterWorkspaceFactories(ClassRegistry& registry) {
    for (const auto& kind : kWorkspaceKinds) {
        const WorkspaceKind* k = &kind;
        registry.Register(kind.factory, kind.progId, [k](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
            if (outer) return CLASS_E_NOAGGREGATION;
            auto f = com::MakeObject<WorkspaceFactory>(*k);
            if (!f) return E_OUTOFMEMORY;
            return f->QueryInterface(riid, ppv);
        });
    }
}

}  // namespace gdb
