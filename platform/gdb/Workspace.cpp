/*
 * Implements a geodatabase workspace, which is a SQLite file, a folder holding one, or a
 * geodatabase on a server, behind COM interfaces for tables, transactions, editing, domains and
 * SQL names. WorkspaceFactory turns paths or connection properties into calls of Workspace::Open
 * or OpenOnServer; these hold the registry mutex, share an object already open under the same key,
 * and register a new one once its catalog is set up or verified. m_state tracks the caller's
 * transaction, edit session, edit operation and pending rows beside SQLite's own transaction, and
 * NoteFailure brings the two back in step after a failed write. Before caller SQL, table creation
 * and rollbacks, BeforeWrite makes reading cursors take in their remaining rows. The registry and
 * the table list hold plain pointers without a reference, so a hit counts only when TryAddRef
 * succeeds.
 */
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/com/ErrorInfo.h"
#include "platform/gdb/internal/ReleaseCatalog.h"
#include "platform/gdb/internal/ItemCatalogSides.h"
#include "platform/gdb/internal/CursorImpl.h"
#include "platform/gdb/internal/DomainsImpl.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/FieldsImpl.h"
#include "platform/gdb/internal/ModelImpl.h"
#include "platform/gdb/internal/NamesImpl.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/WorkspaceImpl.h"
#include "platform/gdb/internal/ReplicaCatalog.h"
#include "platform/gdb/internal/ServerCatalog.h"
#include "platform/gdb/internal/ServerTables.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/BString.h"

namespace gdb {

namespace {

// The open workspaces of the process by the canonical path of their file.
std::mutex g_registryMutex;
// Callers hold g_registryMutex for as long as they use the map or a pointer found in it. The map
// is allocated once and not freed, so a workspace destroyed during process exit can still take
// itself off.
std::map<std::string, Workspace*>& Registry() {
    static auto* registry = new std::map<std::string, Workspace*>();
    return *registry;
}

// Follows symbolic links, so a link to a folder counts as a folder. A path that cannot be examined
// gives false, the same as one that is absent.
bool IsDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// Uses lstat where the tests above use stat, so a link whose target is gone still counts as
// present. Creating a workspace over such a link is therefore refused instead of writing through
// it.
bool PathExists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}
// The device and inode of the file at p; false when there is none.
bool FileIdentity(const std::string& p, uint64_t& device, uint64_t& inode) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
    // Written only on success; a caller that gets false keeps the values it passed in.
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

// The canonical path of a file that may not exist yet: its folder resolved.
std::string CanonicalKey(const std::string& file) {
    // Three results are possible: an existing file gives its resolved path; a new file in an
    // existing folder gives the resolved folder plus the name, so "./a.db" in /data gives
    // "/data/a.db"; when the folder is missing too, the text comes back unchanged. Open computes
    // the key again after making the folder because of the last case.
    char buf[PATH_MAX];
    if (::realpath(file.c_str(), buf)) return buf;
    std::filesystem::path p(file);
    std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
    if (::realpath(dir.c_str(), buf)) return std::string(buf) + "/" + p.filename().string();
    return file;
}

// Removes what a failed create made once armed, unless dismissed.
class CreatedFiles {
public:
    // The two paths are kept as references, so the strings passed in must outlive this object. In
    // Open they are locals declared before it.
    CreatedFiles(const std::string& folder, const std::string& file, bool isFolder)
        : m_folder(folder), m_file(file), m_isFolder(isFolder) {}
    // Deletes the database file, then its rollback journal, then the folder. Errors are ignored,
    // since the caller is already returning the failure that led here.
    ~CreatedFiles() {
        if (!m_armed) return;
        ::unlink(m_file.c_str());
        // The suffix "-journal" and its terminator take 9 bytes, so 16 extra leave room for any
        // name within PATH_MAX. A stack buffer also means that nothing is allocated here, which
        // matters when the create failed for lack of memory.
        char journal[PATH_MAX + 16];
        std::snprintf(journal, sizeof journal, "%s-journal", m_file.c_str());
        ::unlink(journal);
        // rmdir removes an empty folder and no other, so anything else that was put into the
        // folder meanwhile is left in place.
        if (m_isFolder) ::rmdir(m_folder.c_str());
    }
    // To be called once the target is known to be this call's own creation. Arming earlier would
    // let a failed create delete something that was there before.
    void Arm() { m_armed = true; }
    void Dismiss() { m_armed = false; }

private:
    bool m_armed = false;
    const std::string& m_folder;
    const std::string& m_file;
    bool m_isFolder;
};

}  // namespace

// The kind is kept by address and must outlive the workspace. For a server workspace the path is
// the geodatabase's name and the database file is empty.
Workspace::Workspace(const WorkspaceKind& kind, std::u16string path, std::string key, std::string dbFile)
    : m_kind(&kind), m_path(std::move(path)), m_key(std::move(key)), m_dbFile(std::move(dbFile)) {}

// Runs for registered workspaces and also for half-opened ones that Open or OpenOnServer gives up.
// Those two already hold g_registryMutex, which is not recursive; m_registered is still false
// then, so the lock is not taken a second time.
Workspace::~Workspace() {
    if (m_registered) {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        auto it = Registry().find(m_key);
        // The entry may belong to a newer workspace by now: when TryAddRef refuses this object,
        // Open makes another one and overwrites the entry. Without the comparison that live
        // workspace would drop out of the registry.
        if (it != Registry().end() && it->second == this) Registry().erase(it);
    }
    if (m_connection.IsOpen()) {
        // Outside a caller's transaction, releasing the outermost savepoint commits in SQLite, so
        // rows still waiting are written. It has to come before the rollback below, which would
        // discard them.
        if (m_state.PendingRowsSavepoint()) m_connection.ReleaseSavepoint(SavepointName::PendingRows);
        // A transaction the caller neither committed nor aborted is not committed.
        if (m_connection.InSqliteTransaction()) m_connection.Rollback();
    }
}

// Opens or creates a file or folder workspace and hands out one reference in out, which is null on
// failure. When creating, release and catalogSchema are recorded in the new file; when opening,
// they have no effect.
HRESULT Workspace::Open(const WorkspaceKind& kind, const std::u16string& path, bool create, Workspace** out,
                        const GeodatabaseRelease& release, int catalogSchema) {
    *out = nullptr;
    return com::Guard(IWorkspaceFactory::iid, [&]() -> HRESULT {
        if (path.empty()) return Fail(E_INVALIDARG, IWorkspaceFactory::iid, u"The workspace path is empty.");
        std::string p = ToUtf8(path);
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        // Trailing slashes are gone by now, so "/data/a/" and "/data/a" name the same database,
        // while a lone "/" stays as it is.
        std::string dbFile = kind.folder ? p + "/" + kFolderDatabaseFile : p;
        // Held until the function returns, so two threads that open the same path at once cannot
        // both miss the registry and build two workspaces on one file.
        std::lock_guard<std::mutex> lock(g_registryMutex);
        std::string key = CanonicalKey(dbFile);
        if (create) {
            if (PathExists(p)) return Fail(GDB_E_WORKSPACE_EXISTS, IWorkspaceFactory::iid, u"A file or folder of that name exists already.");
        } else {
            auto it = Registry().find(key);
            // When TryAddRef refuses, the search counts as a miss and a new workspace is opened,
            // whose pointer later replaces this entry.
            if (it != Registry().end() && it->second->TryAddRef()) {
                *out = it->second;
                return S_OK;
            }
            // A folder workspace needs both the folder and the database file inside it, a file
            // workspace just the file. Testing this first also keeps a mistyped path from reaching
            // the SQLite open.
            if (kind.folder ? !(IsDir(p) && IsFile(dbFile)) : !IsFile(dbFile))
                return Fail(GDB_E_NOT_A_WORKSPACE, IWorkspaceFactory::iid, u"The path does not hold a workspace.");
        }
        // Declared before the workspace, so that its connection closes before files go.
        CreatedFiles created(p, dbFile, kind.folder);
        if (create) {
            // A mkdir that fails returns before Arm, so a folder that someone else made in the
            // meantime is not removed by the cleanup.
            if (kind.folder && ::mkdir(p.c_str(), 0777) != 0) {
                LogDetail("WorkspaceFactory::Create", "cannot create folder " + p);
                return Fail(GDB_E_WORKSPACE_IO, IWorkspaceFactory::iid, u"The workspace could not be created.");
            }
            created.Arm();
            // For a folder workspace the first key was computed before the folder existed and
            // could be the unresolved text. Now the folder resolves, and the key matches the one a
            // later open will compute.
            key = CanonicalKey(dbFile);
        }
        ComPtr<Workspace> ws;
        ws.Attach(new (std::nothrow) Workspace(kind, path, key, dbFile));
        if (!ws) return com::OutOfMemory(IWorkspaceFactory::iid);
        Connection& db = ws->m_connection;
        int rc = db.Open(dbFile, create);
        if (rc != SQLITE_OK)
            return SqlFail(db, rc, IWorkspaceFactory::iid, "WorkspaceFactory::Open", u"The workspace could not be opened.");
        if (HRESULT hr = ws->SetUpCatalog(create, release, catalogSchema); FAILED(hr)) return hr;
        // Taken after the open, when the file is sure to exist. Delete compares these numbers to
        // tell whether the path still leads to the same file.
        FileIdentity(dbFile, ws->m_fileDevice, ws->m_fileInode);
        // Registered as the last step that can fail: an earlier failure leaves no entry pointing
        // to a destroyed object, and m_registered turns true only once the entry is there.
        Registry()[ws->m_key] = ws.Get();
        ws->m_registered = true;
        created.Dismiss();
        *out = ws.Detach();
        return S_OK;
    });
}

// Shared by file and server workspaces, and run on an open connection before the workspace is
// registered. The create path builds every schema part; the open path verifies first and then
// upgrades the model and replica parts.
HRESULT Workspace::SetUpCatalog(bool create, const GeodatabaseRelease& release, int catalogSchema) {
    const WorkspaceKind& kind = *m_kind;
    Connection& db = m_connection;
    m_model.reset(new ModelRegistry(this));
    m_replicaSides = MakeReplicaSides(this);
    int rc = SQLITE_OK;
    if (create) {
        // Each step runs only if the one before returned SQLITE_OK, so rc ends up with the first
        // failure. A partly built file is removed by the CreatedFiles guard in Open.
        rc = catalog::Create(db);
        if (rc == SQLITE_OK) rc = model::CreateSchema(db, kind.versions);
        if (rc == SQLITE_OK) rc = replicas::CreateSchema(db);
        if (rc == SQLITE_OK) rc = release::CreateSchema(db, release);
        // A negative catalogSchema takes the kind's default, 0 means no and any positive number
        // yes: -1 with a kind whose catalogSchema is true gives true.
        if (rc == SQLITE_OK) rc = itemcatalog::CreateSchema(db, catalogSchema < 0 ? kind.catalogSchema : catalogSchema != 0);
        if (rc == SQLITE_OK) rc = db.UseJournalMode();
        if (rc != SQLITE_OK)
            return SqlFail(db, rc, IWorkspaceFactory::iid, "WorkspaceFactory::Create", u"The workspace could not be created.");
        return S_OK;
    }
    // Nothing is written to the file before it is known to be a workspace.
    HRESULT hr = catalog::Verify(db);
    // Busy, out of memory and unreadable are told apart from the general case, so that a caller
    // can try again or look at the disk instead of being told that the file is no workspace.
    if (hr == GDB_E_WORKSPACE_BUSY) return Fail(hr, IWorkspaceFactory::iid, u"The workspace is in use by another connection.");
    if (hr == E_OUTOFMEMORY) return com::OutOfMemory(IWorkspaceFactory::iid);
    if (hr == GDB_E_WORKSPACE_IO) return Fail(hr, IWorkspaceFactory::iid, u"The workspace file could not be read.");
    if (FAILED(hr)) return Fail(hr, IWorkspaceFactory::iid, u"The file is not a workspace.");
    // The chain stops at the first call that does not return SQLITE_OK and leaves its code in rc
    // for the report.
    if ((rc = db.UseJournalMode()) != SQLITE_OK || (rc = model::UpgradeSchema(db, kind.versions)) != SQLITE_OK ||
        (rc = replicas::UpgradeSchema(db)) != SQLITE_OK)
        return SqlFail(db, rc, IWorkspaceFactory::iid, "WorkspaceFactory::Open", u"The workspace could not be opened.");
    return S_OK;
}

HRESULT Workspace::OpenOnServer(const WorkspaceKind& kind, const ServerAddress& address, IPropertySet* properties, bool create,
                                Workspace** out, const GeodatabaseRelease& release, int catalogSchema) {
    *out = nullptr;
    return com::Guard(IWorkspaceFactory::iid, [&]() -> HRESULT {
        // One workspace object per geodatabase and user in a process, as per file.
        const std::string key = "server:" + address.host + "\n" + address.port + "\n" + address.database + "\n" +
                                address.geodatabase + "\n" + address.user;
        std::lock_guard<std::mutex> lock(g_registryMutex);
        // A create skips the search, and the assignment at the end then replaces whatever entry
        // the key had.
        if (!create) {
            auto it = Registry().find(key);
            if (it != Registry().end() && it->second->TryAddRef()) {
                *out = it->second;
                return S_OK;
            }
        }
        ComPtr<Workspace> ws;
        // The geodatabase name takes the place of the path, which is what get_PathName returns and
        // DeleteOnServer drops. There is no database file, so code that uses m_dbFile must ask for
        // a server connection first.
        ws.Attach(new (std::nothrow) Workspace(kind, Utf8ToUtf16(address.geodatabase), key, std::string()));
        if (!ws) return com::OutOfMemory(IWorkspaceFactory::iid);
        // Kept before connecting. A non-null m_serverProperties is later the sign by which
        // get_ConnectionProperties and get_FullName recognise a server workspace.
        if (HRESULT hr = server::PublicProperties(properties, &ws->m_serverProperties); FAILED(hr)) return hr;
        if (HRESULT hr = ws->m_connection.OpenServer(address, create ? "WorkspaceFactory::Create" : "WorkspaceFactory::Open"); FAILED(hr))
            return hr;
        if (HRESULT hr = ws->SetUpCatalog(create, release, catalogSchema); FAILED(hr)) return hr;
        Registry()[ws->m_key] = ws.Get();
        ws->m_registered = true;
        *out = ws.Detach();
        return S_OK;
    });
}

// Delete closes the connection while callers may still hold references, so methods that touch the
// database call this first and fail with GDB_E_DATASET_DELETED instead of using a closed
// connection.
HRESULT Workspace::CheckOpen(REFIID iid) const noexcept {
    if (!m_connection.IsOpen()) return Fail(GDB_E_DATASET_DELETED, iid, u"The workspace was deleted.");
    return S_OK;
}

// --- IWorkspace ---

HRESULT Workspace::get_ConnectionProperties(IPropertySet** properties) {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    return com::Guard(IWorkspace::iid, [&]() -> HRESULT {
        // A server workspace answers from what OpenOnServer kept. A file workspace keeps no
        // properties and gets them from a name object built of its factory id and path.
        if (m_serverProperties) return server::PublicProperties(m_serverProperties.Get(), properties);
        ComPtr<IWorkspaceName> name;
        HRESULT hr = MakeWorkspaceName(m_kind->factory, m_path, &name);
        if (FAILED(hr)) return hr;
        return name->get_ConnectionProperties(properties);
    });
}

HRESULT Workspace::get_WorkspaceFactory(IWorkspaceFactory** factory) {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    return com::Guard(IWorkspace::iid, [&] {
        return AfCreateInstance(m_kind->factory, nullptr, CLSCTX_ALL, IWorkspaceFactory::iid, reinterpret_cast<void**>(factory));
    });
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

// A server workspace counts as existing while its connection is open, without asking the server.
// For a file workspace the file is looked up on each call, so one removed from outside gives
// false.
HRESULT Workspace::Exists(VARIANT_BOOL* exists) {
    if (!exists) return E_POINTER;
    return Call(IWorkspace::iid, [&]() -> HRESULT {
        *exists = (m_connection.IsOpen() && (m_connection.Server() || IsFile(m_dbFile))) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT Workspace::ExecuteSQL(LPCOLESTR sql) {
    return Call(IWorkspace::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckOpen(IWorkspace::iid); FAILED(hr)) return hr;
        if (!sql) return Fail(E_POINTER, IWorkspace::iid, u"No SQL statement was given.");
        // The text can change any table, so with null every reading cursor takes in its rows, not
        // just those of one table.
        BeforeWrite(nullptr);
        HRESULT hr = m_connection.ExecuteCallerSql(sql, "Workspace::ExecuteSQL");
        // A failed statement may have made SQLite roll back the whole transaction; this lets
        // m_state learn of it.
        if (FAILED(hr)) NoteFailure();
        return hr;
    });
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
    return Call(IFeatureWorkspace::iid, [&]() -> HRESULT { return OpenTableIn(nullptr, name, table); });
}

// Returns the table object already open for this name and version, or loads its definition and
// makes one. A null version means the workspace itself.
HRESULT Workspace::OpenTableIn(VersionWorkspace* version, LPCOLESTR name, ITable** table) {
    *table = nullptr;
    {
        if (HRESULT hr = CheckOpen(IFeatureWorkspace::iid); FAILED(hr)) return hr;
        std::u16string tname;
        if (ParseName(name, tname) != S_OK)
            return Fail(GDB_E_TABLE_NOT_FOUND, IFeatureWorkspace::iid, u"The table was not found.");
        // The key joins the version with the name in folded case, so "Roads" and "ROADS" share one
        // object within a version, while each version gets its own.
        std::u16string folded = ModelKey(version, FoldCase(tname));
        auto it = m_tables.find(folded);
        if (it != m_tables.end() && it->second->TryAddRef()) {
            *table = static_cast<ITable*>(it->second);
            return S_OK;
        }
        auto def = std::make_shared<TableDef>();
        HRESULT hr = catalog::Load(m_connection, tname, *def);
        // Datasets without fields (feature datasets, relationship classes without a table)
        // are no tables.
        if (hr == S_FALSE || (hr == S_OK && def->fields.empty()))
            return Fail(GDB_E_TABLE_NOT_FOUND, IFeatureWorkspace::iid, u"The table was not found.");
        if (FAILED(hr)) return Fail(hr, IFeatureWorkspace::iid, u"The catalog of the workspace could not be read.");
        ComPtr<Table> t;
        hr = Table::Make(this, def, folded, t);
        if (SUCCEEDED(hr)) hr = t->MakeModel(version);
        if (FAILED(hr)) return hr;
        // Listed only after the table and its model are complete, so a failure above leaves no
        // entry behind. The list takes no reference; ForgetTable removes the entry.
        m_tables[folded] = t.Get();
        *table = static_cast<ITable*>(t.Detach());
        return S_OK;
    }
}

HRESULT Workspace::CreateTable(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LPCOLESTR configKeyword,
                               ITable** table) {
    if (!table) return E_POINTER;
    *table = nullptr;
    return Call(IFeatureWorkspace::iid,
                [&]() -> HRESULT { return CreateTableLocked(name, fields, clsid, extClsid, configKeyword, table); });
}

// Reads and checks the whole definition in memory, then tests the name, and writes last, so bad
// input is refused before the file is touched. A null feature makes a plain table; otherwise the
// geometry field and the feature rows are handled as well.
HRESULT Workspace::CreateTableLocked(LPCOLESTR name, IFields* fields, IUID* clsid, IUID* extClsid, LPCOLESTR configKeyword,
                                     ITable** table, const FeatureClassInfo* feature) {
    constexpr REFIID iid = IFeatureWorkspace::iid;
    if (HRESULT hr = CheckOpen(iid); FAILED(hr)) return hr;
    if (!fields) return Fail(E_POINTER, iid, u"No fields were given.");
    std::u16string tname;
    if (ParseName(name, tname) != S_OK || features::IsReservedName(tname))
        return Fail(GDB_E_INVALID_NAME, iid, u"The table name is not valid.");
    auto def = std::make_shared<TableDef>();
    def->name = tname;
    def->configKeyword = ToText(configKeyword);
    if (HRESULT hr = ReadUID(clsid, &def->clsid); FAILED(hr)) return Fail(hr, iid, u"The class id could not be read.");
    // An absent class id falls back to the standard one for the sort of table being made.
    if (def->clsid == GUID_NULL) def->clsid = feature ? CLSID_Feature : CLSID_Object;
    if (HRESULT hr = ReadUID(extClsid, &def->extClsid); FAILED(hr)) return Fail(hr, iid, u"The class id could not be read.");
    LONG count = 0;
    if (HRESULT hr = fields->get_FieldCount(&count); FAILED(hr)) return Fail(hr, iid, u"The fields could not be read.");
    if (count <= 0) return Fail(GDB_E_INVALID_FIELD, iid, u"A table needs at least one field.");
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> f;
        if (FAILED(fields->get_Field(i, &f)) || !f) return Fail(GDB_E_INVALID_FIELD, iid, u"The field collection has an empty position.");
        FieldDef fd;
        // The range test relies on tavoFieldTypeSmallInteger being the lowest field type and
        // tavoFieldTypeXML the highest; a type added outside that range would be refused here.
        if (HRESULT hr = ReadFieldDef(f, fd); hr == E_OUTOFMEMORY) return com::OutOfMemory(iid);
        else if (FAILED(hr) || fd.type < tavoFieldTypeSmallInteger || fd.type > tavoFieldTypeXML)
            return Fail(GDB_E_INVALID_FIELD, iid, u"A field could not be read.");
        if (!IsValidName(fd.name)) return Fail(GDB_E_INVALID_NAME, iid, u"A field name is not valid.");
        // The search covers the fields accepted so far, so the second of two equal names is the
        // one that fails.
        if (def->FindField(fd.name) >= 0) return Fail(GDB_E_DUPLICATE_FIELD, iid, u"Two fields have the same name.");
        if (fd.type == tavoFieldTypeGeometry && !feature)
            return Fail(GDB_E_INVALID_FIELD, iid, u"Only a feature class has a geometry field.");
        if (fd.type == tavoFieldTypeOID) {
            if (def->oidIndex >= 0) return Fail(GDB_E_INVALID_FIELD, iid, u"A table has at most one object-id field.");
            def->oidIndex = i;
            // The object id's length selects its width: 8 bytes means 64-bit ids, any other length
            // the narrower ones.
            def->oid64 = fd.length == 8;
            // The properties given by the caller are overridden for object ids, and below for
            // GlobalIDs: neither may be null, edited or have a default.
            fd.nullable = false;
            fd.editable = false;
            fd.defaultValue.Clear();
        } else if (fd.type == tavoFieldTypeGlobalID) {
            if (def->globalIdIndex >= 0) return Fail(GDB_E_INVALID_FIELD, iid, u"A table has at most one GlobalID field.");
            def->globalIdIndex = i;
            fd.nullable = false;
            fd.editable = false;
            fd.defaultValue.Clear();
        }
        if (fd.length < 0) return Fail(GDB_E_INVALID_FIELD, iid, u"A field length is negative.");
        if (!fd.domainName.empty()) {
            // Loaded just to prove that the domain exists. The field keeps the name, and the
            // loaded definition is dropped.
            DomainDef domain;
            HRESULT hr = catalog::LoadDomain(m_connection, fd.domainName, domain);
            if (hr == S_FALSE) return Fail(GDB_E_DOMAIN_NOT_FOUND, iid, u"A field's domain is not in the workspace.");
            if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
        }
        // A null default is treated as no default, so from here on VT_EMPTY is the one mark of a
        // field without one.
        if (fd.defaultValue.Type() == VT_NULL) fd.defaultValue.Clear();
        if (fd.defaultValue.Type() != VT_EMPTY) {
            Value converted;
            HRESULT hr = ConvertToField(fd, def->oid64, fd.defaultValue.Get(), &converted);
            if (hr == E_OUTOFMEMORY) return com::OutOfMemory(iid);
            if (FAILED(hr)) return Fail(GDB_E_INVALID_FIELD, iid, u"A default value does not fit its field.");
            // The converted value replaces the caller's, so the definition holds the default in
            // the field's own type and a misfit shows up now, not at the first insert.
            fd.defaultValue = converted;
        }
        def->fields.push_back(std::move(fd));
    }
    if (feature) {
        HRESULT hr = features::Prepare(*def, ToText(feature->shapeFieldName), feature->featureType,
                                       feature->datasetReference, iid);
        if (FAILED(hr)) return hr;
    }
    // The text form of a GUID is 38 characters, 36 for digits and hyphens plus two braces, and the
    // 39th position holds the terminator.
    char16_t guid[39];
    if (HRESULT hr = NewGuidText(guid); FAILED(hr)) return Fail(hr, iid, u"No GUID could be made.");
    def->guid.assign(guid, 38);

    std::u16string sql = catalog::CreateTableSql(*def);

    // S_OK means that the name is taken. S_FALSE passes both tests below and means that it is
    // free.
    HRESULT hr = catalog::NameInUse(m_connection, def->name);
    if (hr == S_OK) return Fail(GDB_E_TABLE_EXISTS, iid, u"A table of that name exists already.");
    if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
    // Everything that can run out of memory is made before the write, so that a failure
    // leaves the file as it was: the table object (its id comes with the write) and its
    // place among the open tables.
    std::u16string folded = FoldCase(def->name);
    ComPtr<Table> t;
    hr = Table::Make(this, def, folded, t);
    if (SUCCEEDED(hr)) hr = t->MakeModel(nullptr);
    if (FAILED(hr)) return hr;
    // Replaces an entry that may still stand under the name. ForgetTable compares pointers, so the
    // earlier table going away later does not remove this one.
    auto [slot, added] = m_tables.insert_or_assign(folded, t.Get());
    BeforeWrite(nullptr);
    // The SQL statement, the catalog rows and the feature rows form one step, and each part runs
    // only if the one before succeeded.
    hr = WriteStep(iid, "Workspace::CreateTable", u"The table could not be created.", [&] {
        Statement create;
        int rc = m_connection.Prepare(sql, create);
        // sqlite3_step reports a finished statement as SQLITE_DONE; it is mapped to SQLITE_OK so
        // that the checks below have a single success code.
        if (rc == SQLITE_OK && (rc = sqlite3_step(create.Get())) == SQLITE_DONE) rc = SQLITE_OK;
        create.Finalize();
        if (rc == SQLITE_OK) rc = catalog::Insert(m_connection, *def);
        if (rc == SQLITE_OK && feature) rc = features::Insert(m_connection, *def);
        // Has to follow catalog::Insert, because def->id is not known before that write. A
        // datasetId of 0 means that the class stands outside any feature dataset.
        if (rc == SQLITE_OK && feature && feature->datasetId)
            rc = model::SetFeatureDataset(m_connection, def->id, feature->datasetId);
        return rc;
    });
    if (FAILED(hr)) {
        // The table object is released on return, so its entry must go now or the list would point
        // to freed memory.
        m_tables.erase(slot);
        return hr;
    }
    *table = static_cast<ITable*>(t.Detach());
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
    return com::Guard(IDataset::iid, [&]() -> HRESULT {
        ComPtr<IWorkspaceName> wn;
        HRESULT hr = MakeWorkspaceName(m_kind->factory, m_path, &wn);
        if (FAILED(hr)) return hr;
        // A name made from factory and path alone would not lead back to the server, so the kept
        // connection properties are put in place of the ones it was made with.
        if (m_serverProperties) {
            ComPtr<IPropertySet> kept;
            if (FAILED(hr = server::PublicProperties(m_serverProperties.Get(), &kept)) ||
                FAILED(hr = wn->putref_ConnectionProperties(kept.Get())))
                return hr;
        }
        ComPtr<IName> n(wn.Get());
        *name = n.Detach();
        return S_OK;
    });
}
HRESULT Workspace::get_BrowseName(BSTR* name) { return get_Name(name); }
HRESULT Workspace::get_Type(tavoDatasetType* type) {
    if (!type) return E_POINTER;
    *type = tavoDTContainer;
    return S_OK;
}
HRESULT Workspace::get_Category(BSTR* category) { return OutText(u"Workspace", category); }
HRESULT Workspace::get_Workspace(IWorkspace** workspace) { return com::HandOut(static_cast<IWorkspace*>(this), workspace); }
// Tests the same two conditions that Delete checks first, an open connection and no transaction,
// without promising that the files can be removed.
HRESULT Workspace::CanDelete(VARIANT_BOOL* canDelete) {
    if (!canDelete) return E_POINTER;
    return Call(IDataset::iid, [&]() -> HRESULT {
        *canDelete = (m_connection.IsOpen() && !m_state.InTransaction()) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

// The order matters: cursors read their remaining rows while the connection is still open, then
// waiting rows are released, and only then is the connection closed. The loop ends only because
// FixRemaining removes its cursor from m_readers; a cursor that stayed there would keep it running
// forever.
void Workspace::Close() noexcept {
    // Fixing its rows takes a cursor off the list.
    while (!m_readers.empty()) (*m_readers.begin())->FixRemaining();
    if (m_state.PendingRowsSavepoint()) m_connection.ReleaseSavepoint(SavepointName::PendingRows);
    m_state.Closed();
    // Statements of open tables or cursors still alive close the connection once they go.
    m_connection.Close();
}

// Closes the workspace first and removes its files afterwards, so it is closed even when the
// removal fails. References still held then get GDB_E_DATASET_DELETED from methods that check.
HRESULT Workspace::Delete() {
    return Call(IDataset::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckOpen(IDataset::iid); FAILED(hr)) return hr;
        if (m_state.InTransaction())
            return Fail(GDB_E_IN_TRANSACTION, IDataset::iid, u"A workspace cannot be deleted inside a transaction.");
        // Must leave before the registry lock below, since DeleteOnServer takes the same
        // non-recursive mutex itself.
        if (m_connection.Server()) return DeleteOnServer();
        std::string journal = m_dbFile + "-journal";
        std::string folder = ToUtf8(m_path);
        // Held until the files are gone, so no other thread can find this workspace in the
        // registry or open the path while it is half deleted.
        std::lock_guard<std::mutex> lock(g_registryMutex);
        for (auto& [n, t] : m_tables) t->MarkDeleted();
        Close();
        auto it = Registry().find(m_key);
        if (it != Registry().end() && it->second == this) Registry().erase(it);
        // The entry is gone, so the destructor has nothing left to look up.
        m_registered = false;
        uint64_t device = 0, inode = 0;
        // When the file is already missing, FileIdentity gives false and the removal below goes
        // ahead with what is left.
        if (FileIdentity(m_dbFile, device, inode) && (device != m_fileDevice || inode != m_fileInode)) {
            // Another file was moved over the path since it was opened: it is not this
            // workspace's to remove. The workspace is closed all the same.
            LogDetail("Workspace::Delete", "the file was replaced, not removed: " + m_dbFile);
            return S_OK;
        }
        std::error_code ec;
        // The journal goes first: SQLite could take one left beside a later database of the same
        // name for that database's own and roll it back into the file. Failing to remove it is not
        // reported by itself.
        std::filesystem::remove(journal, ec);
        bool ok;
        if (m_kind->folder) {
            // Takes the folder with everything in it. A folder that is already gone sets no error
            // and counts as removed, whereas a missing single file makes remove return false and
            // is reported as a failure.
            std::filesystem::remove_all(folder, ec);
            ok = !ec;
        } else {
            ok = std::filesystem::remove(m_dbFile, ec) && !ec;
        }
        if (!ok) {
            LogDetail("Workspace::Delete", "cannot remove " + m_dbFile);
            return Fail(GDB_E_WORKSPACE_IO, IDataset::iid, u"The workspace could not be removed.");
        }
        return S_OK;
    });
}

// Works in the opposite order to the file case: the geodatabase is dropped first, through the
// connection that is still open, so a refusal leaves the workspace and its tables usable.
HRESULT Workspace::DeleteOnServer() {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    HRESULT hr = server::DropGeodatabase(m_connection.Server()->Server(), ToUtf8(m_path));
    if (FAILED(hr)) return hr;
    for (auto& [n, t] : m_tables) t->MarkDeleted();
    Close();
    auto it = Registry().find(m_key);
    if (it != Registry().end() && it->second == this) Registry().erase(it);
    m_registered = false;
    return S_OK;
}

// --- ITransactions ---

HRESULT Workspace::BeginTransaction(REFIID iid, bool editSession) {
    if (editSession && m_state.Editing())
        return Fail(GDB_E_IN_TRANSACTION, IWorkspaceEdit::iid, u"An edit session is already open.");
    if (HRESULT hr = CheckOpen(iid); FAILED(hr)) return hr;
    if (m_state.InTransaction()) return Fail(GDB_E_IN_TRANSACTION, iid, u"A transaction is already open.");
    // Rows written outside a transaction wait under a savepoint, which in SQLite already opened a
    // transaction. BEGIN would fail inside it, so the savepoint is released first, which also
    // writes those rows on their own.
    if (HRESULT hr = EndPendingRows(); FAILED(hr)) return hr;
    int rc = m_connection.Begin();
    if (rc != SQLITE_OK) return SqlFail(m_connection, rc, iid, "Workspace::StartTransaction", u"The transaction could not be started.");
    editSession ? m_state.EditSessionStarted() : m_state.TransactionStarted();
    return S_OK;
}

HRESULT Workspace::StartTransaction() {
    return Call(ITransactions::iid, [&]() -> HRESULT { return BeginTransaction(ITransactions::iid, false); });
}

// Ends a plain transaction. StopEditing comes through here too, after it has marked the session as
// ended; called directly during a session, it is refused.
HRESULT Workspace::CommitTransaction() {
    return Call(ITransactions::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckOpen(ITransactions::iid); FAILED(hr)) return hr;
        if (m_state.Editing())
            return Fail(GDB_E_IN_TRANSACTION, ITransactions::iid, u"An edit session is open; it ends with StopEditing.");
        if (!m_state.InTransaction()) return Fail(GDB_E_NOT_IN_TRANSACTION, ITransactions::iid, u"No transaction is open.");
        if (m_state.TransactionLost()) {
            // What was written after the loss went into a transaction that is never committed.
            BeforeWrite(nullptr);
            if (m_connection.InSqliteTransaction()) m_connection.Rollback();
            m_state.TransactionEnded();
            return Fail(GDB_E_TRANSACTION_LOST, ITransactions::iid,
                        u"The transaction was rolled back after a failure; nothing of it was written.");
        }
        if (HRESULT hr = EndPendingRows(); FAILED(hr)) return hr;
        int rc = m_connection.Commit();
        if (rc != SQLITE_OK) {
            HRESULT hr = SqlFail(m_connection, rc, ITransactions::iid, "Workspace::CommitTransaction",
                                 u"The transaction could not be committed.");
            // A commit can fail and leave the transaction open, for example when another
            // connection holds a lock; it then stays open for another try or an abort. Only if
            // SQLite has dropped it does the state end here.
            if (!m_connection.InSqliteTransaction()) m_state.TransactionEnded();
            return hr;
        }
        m_state.TransactionEnded();
        return S_OK;
    });
}

HRESULT Workspace::AbortTransaction() {
    return Call(ITransactions::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckOpen(ITransactions::iid); FAILED(hr)) return hr;
        if (m_state.Editing())
            return Fail(GDB_E_IN_TRANSACTION, ITransactions::iid, u"An edit session is open; it ends with StopEditing.");
        if (!m_state.InTransaction()) return Fail(GDB_E_NOT_IN_TRANSACTION, ITransactions::iid, u"No transaction is open.");
        BeforeWrite(nullptr);
        // Ended before the rollback, so the workspace leaves the transaction even if that call
        // fails.
        m_state.TransactionEnded();
        // SQLite may hold nothing any more after an earlier failure. The outcome is what the
        // caller asked for, so this is a success.
        if (!m_connection.InSqliteTransaction()) return S_OK;
        int rc = m_connection.Rollback();
        if (rc != SQLITE_OK)
            return SqlFail(m_connection, rc, ITransactions::iid, "Workspace::AbortTransaction", u"The transaction could not be rolled back.");
        return S_OK;
    });
}

HRESULT Workspace::InTransaction(VARIANT_BOOL* inTransaction) {
    if (!inTransaction) return E_POINTER;
    return Call(ITransactions::iid, [&]() -> HRESULT {
        *inTransaction = m_state.InTransaction() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

// --- engine side ---

void Workspace::BeforeWrite(const TableDef* table) {
    if (m_readers.empty()) return;
    // Fixing its rows takes a cursor off the list.
    std::vector<Cursor*> readers(m_readers.begin(), m_readers.end());
    for (Cursor* c : readers)
        // Compared by id: a dataset opened in several versions has a table object in each.
        if (!table || c->GetTable()->Def()->id == table->id) c->FixRemaining();
}
void Workspace::AddReader(Cursor* cursor) { m_readers.insert(cursor); }
void Workspace::RemoveReader(Cursor* cursor) noexcept { m_readers.erase(cursor); }
void Workspace::ForgetTable(const std::u16string& foldedName, Table* table) noexcept {
    auto it = m_tables.find(foldedName);
    // The pointer is compared because a newer table may have taken the name; its entry must stay
    // when the earlier object goes.
    if (it != m_tables.end() && it->second == table) m_tables.erase(it);
}

// Does nothing if rows are already pending, so a run of row writes shares one savepoint.
// EndPendingRows closes the run.
HRESULT Workspace::BeginPendingRows() noexcept {
    if (m_state.RowsPending()) return S_OK;
    // Inside the caller's transaction, held by SQLite, the rows need no savepoint of their own
    // (TransactionState::PendingRowsSavepoint).
    const bool savepoint = !m_state.InTransaction() || !m_connection.InSqliteTransaction();
    if (savepoint) {
        int rc = m_connection.OpenSavepoint(SavepointName::PendingRows);
        if (rc != SQLITE_OK) return SqlFail(m_connection, rc, ICursor::iid, "Workspace::BeginPendingRows", u"The rows could not be written.");
    }
    m_state.RowsPendingStarted(savepoint);
    return S_OK;
}

HRESULT Workspace::EndPendingRows() noexcept {
    if (!m_state.RowsPending()) return S_OK;
    const bool savepoint = m_state.PendingRowsSavepoint();
    // Cleared before the release, because a failed release leads through StepFailed to
    // NoteFailure, which rolls back the leftover transaction only if no rows count as pending.
    m_state.PendingRowsWritten();
    if (!savepoint) return S_OK;
    int rc = m_connection.ReleaseSavepoint(SavepointName::PendingRows);
    if (rc == SQLITE_OK) return S_OK;
    return StepFailed(rc, ICursor::iid, "Workspace::EndPendingRows", u"The pending rows could not be written.");
}

// Ends the pending rows and also reports a loss that happened earlier. The loss is reported once
// and then cleared; an error from this very call takes precedence over it.
HRESULT Workspace::FlushPendingRows() noexcept {
    HRESULT hr = EndPendingRows();
    if (m_state.PendingRowsLost()) {
        m_state.PendingRowsLossReported();
        if (SUCCEEDED(hr))
            hr = Fail(GDB_E_TRANSACTION_LOST, ICursor::iid, u"Rows waiting to be written were lost with a failure; none of them was written.");
    }
    return hr;
}

HRESULT Workspace::StepFailed(int rc, REFIID iid, const char* source, const char16_t* text) noexcept {
    // The error is recorded first, because NoteFailure may run a rollback or a new BEGIN on the
    // same connection, and that would replace SQLite's last error.
    HRESULT hr = SqlFail(m_connection, rc, iid, source, text);
    NoteFailure();
    return hr;
}

void Workspace::NoteFailure() noexcept {
    if (!m_connection.IsOpen()) return;
    if (m_connection.InSqliteTransaction()) {
        // Outside a transaction of the caller's (and pending rows), the only transaction
        // SQLite can hold is one whose commit just failed: the release of a step's or the
        // pending rows' savepoint. Its writes are dropped (the failure says so); kept, every
        // later write would go into a transaction that nobody commits.
        if (!m_state.InTransaction() && !m_state.RowsPending()) m_connection.Rollback();
        return;
    }
    // SQLite ends a transaction by itself on some errors, such as a full disk. This line is also
    // reached when no transaction was open, so m_state has to decide whether anything was lost.
    m_state.RolledBackBySqlite();
    if (m_state.TransactionLost()) {
        // The caller's further writes go into a transaction that commit rolls back, so that
        // nothing of the lost transaction reaches the file.
        int rc = m_connection.Begin();
        if (rc != SQLITE_OK) LogDetail("Workspace::NoteFailure", "cannot hold the lost transaction");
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
        // A caller may pass null for a part it does not need.
        if (!outs[k]) continue;
        HRESULT hr = OutText(k < missing ? u"" : parts[k - missing], outs[k]);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
}  // namespace

HRESULT Workspace::ParseTableName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table) {
    return com::Guard(ISQLSyntax::iid, [&]() -> HRESULT {
        std::vector<std::u16string> parts;
        // The limit of three parts is also what keeps the subtraction in OutParts from going below
        // zero.
        if (!SplitName(fullName, parts) || parts.size() > 3) return Fail(E_INVALIDARG, ISQLSyntax::iid, u"The table name cannot be parsed.");
        BSTR* outs[] = {database, owner, table};
        return OutParts(parts, 3, outs);
    });
}

HRESULT Workspace::ParseColumnName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table, BSTR* column) {
    return com::Guard(ISQLSyntax::iid, [&]() -> HRESULT {
        std::vector<std::u16string> parts;
        if (!SplitName(fullName, parts) || parts.size() > 4) return Fail(E_INVALIDARG, ISQLSyntax::iid, u"The column name cannot be parsed.");
        BSTR* outs[] = {database, owner, table, column};
        return OutParts(parts, 4, outs);
    });
}

HRESULT Workspace::QualifyTableName(LPCOLESTR database, LPCOLESTR owner, LPCOLESTR table, BSTR* fullName) {
    if (!fullName) return E_POINTER;
    return com::Guard(ISQLSyntax::iid, [&]() -> HRESULT {
        std::u16string t(Trim(ToText(table)));
        if (t.empty()) return Fail(E_INVALIDARG, ISQLSyntax::iid, u"No table name was given.");
        std::u16string full;
        // With qualified names, "db", "owner" and "roads" give "db.owner.roads", and an empty part
        // goes together with its dot. In other kinds database and owner are ignored and the result
        // is "roads".
        if (m_kind->ownerQualifiedNames) {
            std::u16string db(Trim(ToText(database))), o(Trim(ToText(owner)));
            if (!db.empty()) full = db + u".";
            if (!o.empty()) full += o + u".";
        }
        return OutText(full + t, fullName);
    });
}

HRESULT Workspace::QualifyColumnName(LPCOLESTR table, LPCOLESTR column, BSTR* fullName) {
    if (!fullName) return E_POINTER;
    return com::Guard(ISQLSyntax::iid, [&]() -> HRESULT {
        std::u16string t(Trim(ToText(table))), c(Trim(ToText(column)));
        if (c.empty()) return Fail(E_INVALIDARG, ISQLSyntax::iid, u"No column name was given.");
        // Without a table name the column stands alone, with no leading dot.
        return OutText(t.empty() ? c : t + u"." + c, fullName);
    });
}

// --- IWorkspaceEdit ---

HRESULT Workspace::StartEditing(VARIANT_BOOL) {
    return Call(IWorkspaceEdit::iid, [&]() -> HRESULT {
        HRESULT hr = BeginTransaction(ITransactions::iid, true);
        // The session edits the version that started it ("DEFAULT" when the workspace did).
        ModelRegistry& model = Model();
        if (SUCCEEDED(hr)) model.editVersion = model.pendingEditVersion ? model.pendingEditVersion : kDefaultVersionId;
        // Cleared even when the session did not start, so that a version left from a failed try is
        // not picked up by the next session.
        model.pendingEditVersion = 0;
        return hr;
    });
}

HRESULT Workspace::StopEditing(VARIANT_BOOL saveEdits) {
    return Call(IWorkspaceEdit::iid, [&]() -> HRESULT {
        if (!m_state.Editing()) return Fail(GDB_E_NOT_EDITING, IWorkspaceEdit::iid, u"No edit session is open.");
        // When edits are discarded, an open operation is undone first; its result is not checked,
        // because the whole transaction is rolled back right after.
        if (m_state.OperationOpen() && saveEdits == VARIANT_FALSE) AbortEditOperation();
        // Must come before the next line, since CommitTransaction and AbortTransaction refuse to
        // run while a session is open. Both enter Call again from inside this Call, so Call has to
        // allow nesting.
        m_state.EditSessionEnded();
        return saveEdits != VARIANT_FALSE ? CommitTransaction() : AbortTransaction();
    });
}

HRESULT Workspace::IsBeingEdited(VARIANT_BOOL* edited) {
    if (!edited) return E_POINTER;
    return Call(IWorkspaceEdit::iid, [&]() -> HRESULT {
        *edited = m_state.Editing() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT Workspace::StartEditOperation() {
    return Call(IWorkspaceEdit::iid, [&]() -> HRESULT {
        if (!m_state.Editing()) return Fail(GDB_E_NOT_EDITING, IWorkspaceEdit::iid, u"No edit session is open.");
        if (m_state.OperationOpen()) return Fail(GDB_E_IN_TRANSACTION, IWorkspaceEdit::iid, u"An edit operation is already open.");
        // Rows written before the operation must not hang on its savepoint, or aborting the
        // operation would undo them too. Their own savepoint also has to end first, as releasing
        // an outer savepoint in SQLite releases those opened inside it.
        if (HRESULT hr = EndPendingRows(); FAILED(hr)) return hr;
        if (m_state.TransactionLost())
            return Fail(GDB_E_TRANSACTION_LOST, IWorkspaceEdit::iid, u"The edit session was rolled back after a failure.");
        int rc = m_connection.OpenSavepoint(SavepointName::EditOperation);
        if (rc != SQLITE_OK)
            return SqlFail(m_connection, rc, IWorkspaceEdit::iid, "Workspace::StartEditOperation", u"The edit operation could not be started.");
        m_state.OperationStarted();
        return S_OK;
    });
}

HRESULT Workspace::StopEditOperation() {
    return Call(IWorkspaceEdit::iid, [&]() -> HRESULT {
        if (!m_state.OperationOpen()) return Fail(GDB_E_NO_EDIT_OPERATION, IWorkspaceEdit::iid, u"No edit operation is open.");
        HRESULT hr = EndPendingRows();
        // Asked again because EndPendingRows can end in NoteFailure, which tells m_state when
        // SQLite has rolled everything back.
        if (!m_state.OperationOpen()) {
            // Writing the pending rows failed and SQLite rolled the session back with them.
            return FAILED(hr) ? hr
                              : Fail(GDB_E_TRANSACTION_LOST, IWorkspaceEdit::iid, u"The edit session was rolled back after a failure.");
        }
        m_state.OperationEnded();
        if (FAILED(hr)) return hr;
        int rc = m_connection.ReleaseSavepoint(SavepointName::EditOperation);
        if (rc != SQLITE_OK)
            return StepFailed(rc, IWorkspaceEdit::iid, "Workspace::StopEditOperation", u"The edit operation could not be ended.");
        // Each committed edit operation gives its version a new state.
        if (m_kind->versions)
            return WriteStep(IWorkspaceEdit::iid, "Workspace::StopEditOperation", u"The version's state could not be written.",
                             [&] { return model::NewState(m_connection, Model().editVersion); });
        return S_OK;
    });
}

HRESULT Workspace::AbortEditOperation() {
    return Call(IWorkspaceEdit::iid, [&]() -> HRESULT {
        if (!m_state.OperationOpen()) return Fail(GDB_E_NO_EDIT_OPERATION, IWorkspaceEdit::iid, u"No edit operation is open.");
        // Undoing the operation takes rows away from under cursors still reading them, so all of
        // them take in their rows first.
        BeforeWrite(nullptr);
        m_state.OperationUndone();
        int rc = m_connection.RollBackToSavepoint(SavepointName::EditOperation);
        if (rc != SQLITE_OK)
            return StepFailed(rc, IWorkspaceEdit::iid, "Workspace::AbortEditOperation", u"The edit operation could not be undone.");
        return S_OK;
    });
}

// --- IWorkspaceDomains ---

HRESULT Workspace::AddDomain(IDomain* domain) {
    return Call(IWorkspaceDomains::iid, [&]() -> HRESULT {
        constexpr REFIID iid = IWorkspaceDomains::iid;
        if (!domain) return Fail(E_POINTER, iid, u"No domain was given.");
        if (HRESULT hr = CheckOpen(iid); FAILED(hr)) return hr;
        DomainDef def;
        HRESULT hr = ReadDomainDef(domain, def);
        if (FAILED(hr)) return Fail(hr, iid, u"The domain could not be read.");
        // Trimmed for this test only; the domain is looked up and saved under the name exactly as
        // given.
        if (Trim(def.name).empty()) return Fail(GDB_E_INVALID_NAME, iid, u"A domain needs a name.");
        if (def.type != tavoDTCodedValue && def.type != tavoDTRange)
            return Fail(E_INVALIDARG, iid, u"A domain is a coded-value or a range domain.");
        DomainDef existing;
        hr = catalog::LoadDomain(m_connection, def.name, existing);
        // S_OK means that the name is taken. S_FALSE is the wanted answer here and passes the
        // failure test below.
        if (hr == S_OK) return Fail(GDB_E_DOMAIN_EXISTS, iid, u"A domain of that name exists already.");
        if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
        return WriteStep(iid, "Workspace::AddDomain", u"The domain could not be written.",
                         [&] { return catalog::SaveDomain(m_connection, def); });
    });
}

HRESULT Workspace::get_DomainByName(LPCOLESTR name, IDomain** domain) {
    if (!domain) return E_POINTER;
    *domain = nullptr;
    return Call(IWorkspaceDomains::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckOpen(IWorkspaceDomains::iid); FAILED(hr)) return hr;
        DomainDef def;
        HRESULT hr = catalog::LoadDomain(m_connection, ToText(name), def);
        if (hr == S_FALSE) return Fail(GDB_E_DOMAIN_NOT_FOUND, IWorkspaceDomains::iid, u"The workspace has no domain of that name.");
        if (FAILED(hr)) return Fail(hr, IWorkspaceDomains::iid, u"The domain could not be read.");
        return MakeDomain(def, domain);
    });
}

HRESULT Workspace::DeleteDomain(LPCOLESTR name) {
    return Call(IWorkspaceDomains::iid, [&]() -> HRESULT {
        constexpr REFIID iid = IWorkspaceDomains::iid;
        if (HRESULT hr = CheckOpen(iid); FAILED(hr)) return hr;
        std::u16string n = ToText(name);
        DomainDef def;
        HRESULT hr = catalog::LoadDomain(m_connection, n, def);
        if (hr == S_FALSE) return Fail(GDB_E_DOMAIN_NOT_FOUND, iid, u"The workspace has no domain of that name.");
        if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
        // S_OK means that some field refers to the domain. Deleting it then would leave that field
        // with the name of a domain that no longer exists, which CreateTable would have refused.
        hr = catalog::DomainInUse(m_connection, n);
        if (hr == S_OK) return Fail(GDB_E_CONSTRAINT, iid, u"The domain is used by a field.");
        if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
        return WriteStep(iid, "Workspace::DeleteDomain", u"The domain could not be deleted.",
                         [&] { return catalog::DeleteDomain(m_connection, n); });
    });
}

// --- the factory ---

// The release a new workspace records: the connection property "RELEASE" when given.
HRESULT ReleaseOf(IPropertySet* connection, GeodatabaseRelease& release) {
    Value v;
    // A property that is absent is no error: release keeps the default that the caller put in. One
    // that is present but not a text of the right form is refused.
    if (!connection || FAILED(connection->GetProperty(u"RELEASE", &v))) return S_OK;
    std::optional<GeodatabaseRelease> parsed;
    if (v.Type() == VT_BSTR) parsed = release::Parse(std::u16string_view(v.Get().bstrVal, SysStringLen(v.Get().bstrVal)));
    if (!parsed) return Fail(E_INVALIDARG, IWorkspaceFactory::iid, u"The release is not of the form major.minor.bugfix.");
    release = *parsed;
    return S_OK;
}

// Whether a new workspace's schema is an item catalog: the connection property
// "CATALOGSCHEMA" ("TRUE" or "FALSE", without case) when given, else -1 (its kind's default).
HRESULT CatalogSchemaOf(IPropertySet* connection, int& catalogSchema) {
    Value v;
    if (!connection || FAILED(connection->GetProperty(u"CATALOGSCHEMA", &v))) return S_OK;
    std::u16string_view t;
    // A value that is not a text leaves t empty, which matches neither word and is therefore
    // refused below.
    if (v.Type() == VT_BSTR) t = std::u16string_view(v.Get().bstrVal, SysStringLen(v.Get().bstrVal));
    if (EqualNoCase(t, u"TRUE")) catalogSchema = 1;
    else if (EqualNoCase(t, u"FALSE")) catalogSchema = 0;
    else return Fail(E_INVALIDARG, IWorkspaceFactory::iid, u"The catalog schema is neither TRUE nor FALSE.");
    return S_OK;
}

// One class serves every kind of workspace; m_kind decides whether servers are considered and
// which factory id and extension are reported.
class WorkspaceFactory final : public com::Object<IWorkspaceFactory, IClassIDValue> {
public:
    explicit WorkspaceFactory(const WorkspaceKind& kind) : m_kind(kind) {}

    // Makes a workspace, closes it again and, if asked, returns a name by which it can be opened.
    // Both connection properties are checked before anything is created.
    HRESULT Create(LPCOLESTR parentDirectory, LPCOLESTR name, IPropertySet* connection, OLE_HANDLE,
                   IWorkspaceName** workspaceName) override {
        if (workspaceName) *workspaceName = nullptr;
        return com::Guard(IWorkspaceFactory::iid, [&]() -> HRESULT {
            if (m_kind.workspaceType == tavoRemoteDatabaseWorkspace && server::NamesServer(connection)) {
                GeodatabaseRelease release = kPlatformRelease;
                if (HRESULT hr = ReleaseOf(connection, release); FAILED(hr)) return hr;
                int catalogSchema = -1;
                if (HRESULT hr = CatalogSchemaOf(connection, catalogSchema); FAILED(hr)) return hr;
                return server::CreateWorkspace(
                    m_kind.factory, connection, ToText(name),
                    [&](const ServerAddress& address) {
                        // The reference ends with the lambda, so the new workspace closes again
                        // once it has been set up.
                        ComPtr<Workspace> ws;
                        return Workspace::OpenOnServer(m_kind, address, connection, true, &ws, release, catalogSchema);
                    },
                    workspaceName);
            }
            std::u16string path;
            std::u16string dir = ToText(parentDirectory), n = ToText(name);
            // The name decides: "/data" or "/data/" with "roads" gives "/data/roads". With an
            // empty name the parent folder is ignored and the path comes from the property
            // "DATABASE". If that is missing too, Workspace::Open refuses the empty path.
            if (!n.empty()) {
                path = dir.empty() ? n : (dir.back() == u'/' ? dir + n : dir + u"/" + n);
            } else if (connection) {
                Value v;
                if (SUCCEEDED(connection->GetProperty(u"DATABASE", &v)) && v.Type() == VT_BSTR)
                    path.assign(v.Get().bstrVal, SysStringLen(v.Get().bstrVal));
            }
            GeodatabaseRelease release = kPlatformRelease;
            if (HRESULT hr = ReleaseOf(connection, release); FAILED(hr)) return hr;
            int catalogSchema = -1;
            if (HRESULT hr = CatalogSchemaOf(connection, catalogSchema); FAILED(hr)) return hr;
            ComPtr<Workspace> ws;
            HRESULT hr = Workspace::Open(m_kind, path, true, &ws, release, catalogSchema);
            if (FAILED(hr)) return hr;
            ws = nullptr;  // the file stays; the caller opens it when it needs it
            if (!workspaceName) return S_OK;
            return MakeWorkspaceName(m_kind.factory, path, workspaceName);
        });
    }

    // Connects to a server if the kind and the properties call for one, otherwise opens the path
    // in "DATABASE". In both cases it may then go on to a named version, which is returned in
    // place of the workspace.
    HRESULT Open(IPropertySet* connection, OLE_HANDLE hWnd, IWorkspace** workspace) override {
        if (!workspace) return E_POINTER;
        *workspace = nullptr;
        return com::Guard(IWorkspaceFactory::iid, [&]() -> HRESULT {
            if (!connection) return Fail(E_POINTER, IWorkspaceFactory::iid, u"No connection properties were given.");
            ComPtr<IWorkspace> ws;
            HRESULT hr;
            if (m_kind.workspaceType == tavoRemoteDatabaseWorkspace && server::NamesServer(connection)) {
                hr = server::OpenWorkspace(connection, [&](const ServerAddress& address) {
                    Workspace* opened = nullptr;
                    HRESULT done = Workspace::OpenOnServer(m_kind, address, connection, false, &opened);
                    // Attach takes over the reference that OpenOnServer handed out without adding
                    // another, which would keep the workspace open forever.
                    if (SUCCEEDED(done)) ws.Attach(static_cast<IWorkspace*>(opened));
                    return done;
                });
            } else {
                Value v;
                hr = connection->GetProperty(u"DATABASE", &v);
                if (FAILED(hr) || v.Type() != VT_BSTR)
                    return Fail(E_INVALIDARG, IWorkspaceFactory::iid, u"The connection properties name no database.");
                std::u16string path(v.Get().bstrVal, SysStringLen(v.Get().bstrVal));
                hr = OpenFromFile(path.c_str(), hWnd, &ws);
            }
            if (FAILED(hr)) return hr;
            // "VERSION" names the version to open (in kinds with versions).
            Value version;
            // A missing version is not a failure, so the error object that the lookup may have
            // left is cleared and does not reach the caller beside a success.
            if (FAILED(connection->GetProperty(u"VERSION", &version))) SetErrorInfo(0, nullptr);
            if (version.Type() == VT_BSTR && SysStringLen(version.Get().bstrVal) > 0)
                return OpenVersionByName(static_cast<Workspace*>(ws.Get()),
                                         std::u16string_view(version.Get().bstrVal, SysStringLen(version.Get().bstrVal)),
                                         workspace);
            *workspace = ws.Detach();
            return S_OK;
        });
    }

    HRESULT OpenFromFile(LPCOLESTR path, OLE_HANDLE, IWorkspace** workspace) override {
        if (!workspace) return E_POINTER;
        *workspace = nullptr;
        return com::Guard(IWorkspaceFactory::iid, [&]() -> HRESULT {
            Workspace* ws = nullptr;
            HRESULT hr = Workspace::Open(m_kind, ToText(path), false, &ws);
            if (FAILED(hr)) return hr;
            *workspace = static_cast<IWorkspace*>(ws);
            return S_OK;
        });
    }

    // Finds the answer by really opening the path, so it does all that an open does, schema
    // upgrades included, and a file that another connection keeps busy gives false.
    HRESULT IsWorkspace(LPCOLESTR path, VARIANT_BOOL* isWorkspace) override {
        if (!isWorkspace) return E_POINTER;
        ComPtr<IWorkspace> ws;
        HRESULT hr = OpenFromFile(path, 0, &ws);
        // Lack of memory says nothing about the path, so it is returned as an error and not as "no
        // workspace".
        if (hr == E_OUTOFMEMORY) return hr;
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
    // A reference into the table of kinds, which must outlive every factory.
    const WorkspaceKind& m_kind;
};

void RegisterWorkspaceFactories(ClassRegistry& registry) {
    for (const auto& kind : kWorkspaceKinds) {
        // The lambda outlives this loop, so it captures the address of the table's element by
        // value, not the loop variable.
        const WorkspaceKind* k = &kind;
        registry.Register(kind.factory, kind.progId, [k](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
            if (outer) return CLASS_E_NOAGGREGATION;
            auto f = com::MakeObject<WorkspaceFactory>(*k);
            if (!f) return E_OUTOFMEMORY;
            // The caller gets the reference that QueryInterface adds. If the interface is not
            // supported, nobody holds the factory and it goes away with f.
            return f->QueryInterface(riid, ppv);
        });
    }
}

}  // namespace gdb
