/*
 * Gives each geodatabase test a folder of its own and, when a PostgreSQL cluster is in use, a
 * database of its own. Creating, opening, counting and reading rows each ask OnServer first, then
 * go either through connection properties or to a path under m_dir. The workspace name ties these
 * calls together: the same name and class id must be given to all of them to reach the same data.
 * As the choice is made afresh at each call, UseCluster has to run before the first server-kind
 * workspace is made, or later calls would look for it in the database instead of its file.
 */
#include "tests/support/GdbFixture.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/gdb/PropertySet.h"
#include "platform/gdb/WorkspaceKinds.h"
#include "tests/support/ServerCluster.h"

namespace gdbtest {

// For OBJECTID and GlobalID fields the nullable and editable values of the spec are ignored, and
// the new field keeps its own. A length of 0 or a VT_EMPTY default likewise leaves the field
// untouched, whereas VT_NULL counts as a default and is passed on.
ComPtr<IField> MakeField(const FieldSpec& spec) {
    ComPtr<IFieldEdit> edit;
    EXPECT_EQ(AfCreateInstance(CLSID_Field, edit), S_OK);
    edit->put_Name(spec.name.c_str());
    edit->put_Type(spec.type);
    if (spec.length) edit->put_Length(spec.length);
    if (spec.type != tavoFieldTypeOID && spec.type != tavoFieldTypeGlobalID) {
        edit->put_IsNullable(spec.nullable ? VARIANT_TRUE : VARIANT_FALSE);
        edit->put_Editable(spec.editable ? VARIANT_TRUE : VARIANT_FALSE);
    }
    if (spec.defaultValue.vt != VT_EMPTY) edit->put_DefaultValue(spec.defaultValue);
    return ComPtr<IField>(edit.Get());
}

ComPtr<IFields> MakeFields(const std::vector<FieldSpec>& specs) {
    ComPtr<IFieldsEdit> edit;
    EXPECT_EQ(AfCreateInstance(CLSID_Fields, edit), S_OK);
    // The count comes first so that putref_Field has a slot for each index. Field i of the specs
    // becomes field i of the collection, which callers that write values by index depend on.
    edit->put_FieldCount(static_cast<LONG>(specs.size()));
    for (size_t i = 0; i < specs.size(); ++i) edit->putref_Field(static_cast<LONG>(i), MakeField(specs[i]));
    return ComPtr<IFields>(edit.Get());
}

std::u16string ErrorText() {
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands the error object over and clears the thread's slot, so a second call in a
    // row gives an empty text.
    if (GetErrorInfo(0, &info) != S_OK || !info) return u"";
    BSTR d = nullptr;
    info->GetDescription(&d);
    // SysStringLen is 0 for a null BSTR, so a missing description gives an empty text too.
    std::u16string text(d ? d : u"", SysStringLen(d));
    SysFreeString(d);
    info->Release();
    return text;
}

bool ServerBackendChosen() {
    const char* backend = std::getenv("QUORVEL_TEST_BACKEND");
    // The match is exact: an unset variable, or "Server" with a capital, means files.
    return backend && std::strcmp(backend, "server") == 0;
}

namespace {

// The variable is tested first, so a run on files does not search for a cluster here.
bool ClusterFound(ServerCluster& cluster) { return ServerBackendChosen() && ServerCluster::Find(cluster); }

}  // namespace

GdbTest::GdbTest() {
    ServerCluster cluster;
    if (ClusterFound(cluster)) m_server = std::make_unique<testing_support::ServerDatabase>(cluster);
}

// The members of derived fixtures are gone by now, and with them their workspaces.
GdbTest::~GdbTest() = default;

void GdbTest::SetUp() {
    // The process id keeps parallel test processes apart, the counter the set-ups within one: the
    // first two of process 4711 get gdbtest-4711-0 and gdbtest-4711-1. A folder left by an earlier
    // process with the same id is emptied before use.
    static std::atomic<int> counter{0};
    m_dir = std::filesystem::temp_directory_path() /
            ("gdbtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    // The skip depends on the run's backend, not on m_kind, so tests of file kinds are skipped as
    // well.
    if (ServerBackendChosen() && !m_server) GTEST_SKIP() << "the server backend needs the test command's PostgreSQL cluster";
}

void GdbTest::TearDown() {
    // With an error code, remove_all reports a file it cannot delete there instead of throwing out
    // of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
    // A set-up that follows starts on a database of its own, as it starts in a new folder.
    if (m_server) {
        const ServerCluster cluster = m_server->Cluster();
        // The old database is kept, not dropped, because members of a derived fixture may still
        // hold workspaces open on it.
        m_retired.push_back(std::move(m_server));
        m_server = std::make_unique<testing_support::ServerDatabase>(cluster);
    }
}

std::u16string GdbTest::Path(const std::string& name) const { return Utf8ToUtf16((m_dir / name).string()); }

ComPtr<IWorkspaceFactory> GdbTest::Factory(REFCLSID clsid) {
    ComPtr<IWorkspaceFactory> f;
    EXPECT_EQ(AfCreateInstance(clsid, f), S_OK);
    return f;
}

bool GdbTest::UseCluster() {
    ServerCluster cluster;
    // A database that exists already is kept, so calling this again changes nothing.
    if (!m_server && ServerCluster::Find(cluster)) m_server = std::make_unique<testing_support::ServerDatabase>(cluster);
    return m_server != nullptr;
}

bool GdbTest::OnServer(REFCLSID clsid) const { return m_server && clsid == CLSID_SdeWorkspaceFactory; }

// Every character but letters, digits and "_" becomes "_": "test.geodatabase" gives
// "g_test_geodatabase". Names that differ just in such characters, as "a.b" and "a-b", share one
// geodatabase, so a test must not use both.
std::string GdbTest::GeodatabaseOf(const std::string& name) {
    std::string g = "g_";
    for (char ch : name) g += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') ? ch : '_';
    return g;
}

ComPtr<IPropertySet> GdbTest::ServerProperties(const std::string& name) {
    ComPtr<IPropertySet> p;
    EXPECT_EQ(AfCreateInstance(CLSID_PropertySet, p), S_OK);
    // Without a database the set comes back empty.
    if (!p || !m_server) return p;
    const ServerCluster& c = m_server->Cluster();
    const std::pair<const char16_t*, std::string> items[] = {{u"SERVER", c.socket},
                                                             {u"INSTANCE", c.port},
                                                             {u"DATABASE", m_server->Name()},
                                                             {u"USER", c.user},
                                                             {u"GEODATABASE", GeodatabaseOf(name)}};
    for (const auto& [key, value] : items) {
        Var v(Utf8ToUtf16(value));
        p->SetProperty(key, v.v);
    }
    return p;
}

std::string GdbTest::ServerTable(const std::string& name, const std::string& table) const {
    return testing_support::ServerDatabase::StoredName(GeodatabaseOf(name)) + "." +
           testing_support::ServerDatabase::StoredName(table);
}

ComPtr<IWorkspace> GdbTest::NewWorkspace() { return NewWorkspace("test.geodatabase", m_kind); }

ComPtr<IWorkspace> GdbTest::NewWorkspace(const std::string& name) { return NewWorkspace(name, m_kind); }

ComPtr<IWorkspace> GdbTest::NewWorkspace(const std::string& name, REFCLSID clsid) {
    ComPtr<IWorkspaceFactory> f = Factory(clsid);
    ComPtr<IWorkspace> ws;
    if (OnServer(clsid)) {
        // The database has to exist before a geodatabase can be created in it; if it cannot be
        // made, the result is a null workspace.
        if (!m_server->Make()) return ws;
        ComPtr<IPropertySet> props = ServerProperties(name);
        EXPECT_EQ(f->Create(nullptr, Utf8ToUtf16(GeodatabaseOf(name)).c_str(), props, 0, nullptr), S_OK)
            << Utf16ToUtf8(ErrorText());
        EXPECT_EQ(f->Open(props, 0, &ws), S_OK) << Utf16ToUtf8(ErrorText());
        return ws;
    }
    std::u16string dir = Utf8ToUtf16(m_dir.string()), file = Utf8ToUtf16(name);
    // Create takes folder and file name apart, while OpenFromFile takes the joined path.
    EXPECT_EQ(f->Create(dir.c_str(), file.c_str(), nullptr, 0, nullptr), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(f->OpenFromFile(Path(name).c_str(), 0, &ws), S_OK) << Utf16ToUtf8(ErrorText());
    return ws;
}

// The result is returned and not checked here, so that a test can expect an open to fail.
HRESULT GdbTest::OpenWorkspace(const std::string& name, REFCLSID clsid, IWorkspace** workspace) {
    ComPtr<IWorkspaceFactory> f = Factory(clsid);
    if (OnServer(clsid)) return f->Open(ServerProperties(name), 0, workspace);
    return f->OpenFromFile(Path(name).c_str(), 0, workspace);
}

std::vector<testing_support::SqlRow> GdbTest::StoredRows(const std::string& name, REFCLSID clsid, const std::string& sql) {
    if (OnServer(clsid)) {
        // Lowers A to Z between double quotes and leaves the rest: SELECT "NAME" FROM "Parcels"
        // WHERE "NAME" = 'Oak' becomes SELECT "name" FROM "parcels" WHERE "name" = 'Oak'. A double
        // quote inside a text literal would flip the state, so queries must not hold one.
        std::string folded = sql;
        bool quoted = false;
        for (char& ch : folded) {
            if (ch == '"') quoted = !quoted;
            else if (quoted && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        return m_server->RowsIn(GeodatabaseOf(name), folded);
    }
    std::string file = (m_dir / name).string();
    // For these two kinds the workspace name is a folder, and the SQLite database lies inside it.
    if (clsid == CLSID_FileGDBWorkspaceFactory || clsid == CLSID_FileLikeWorkspaceFactory)
        file += std::string("/") + gdb::kFolderDatabaseFile;
    return testing_support::SqliteFile(file).Rows(sql);
}

long long GdbTest::StoredCount(const std::string& name, const std::string& table, REFCLSID clsid) {
    if (OnServer(clsid)) return m_server->Count(ServerTable(name, table));
    std::string file = (m_dir / name).string();
    if (clsid == CLSID_FileGDBWorkspaceFactory || clsid == CLSID_FileLikeWorkspaceFactory)
        file += std::string("/") + gdb::kFolderDatabaseFile;
    return RawCount(file, table);
}

ComPtr<ITable> GdbTest::NewTable(IWorkspace* ws, const std::u16string& name) {
    ComPtr<IFeatureWorkspace> fws(ws);
    // InsertRow writes NAME at index 1 and VALUE at index 2, so the order of these fields must
    // stay.
    auto fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                              {u"NAME", tavoFieldTypeString, 20},
                              {u"VALUE", tavoFieldTypeInteger},
                              {u"AMOUNT", tavoFieldTypeDouble},
                              {u"WHEN", tavoFieldTypeDate}});
    ComPtr<ITable> t;
    EXPECT_EQ(fws->CreateTable(name.c_str(), fields, nullptr, nullptr, u"", &t), S_OK) << Utf16ToUtf8(ErrorText());
    return t;
}

LONGLONG GdbTest::InsertRow(ITable* table, const std::u16string& name, LONG value) {
    ComPtr<IRow> row;
    EXPECT_EQ(table->CreateRow(&row), S_OK);
    // The text needs a Var to free its BSTR; the integer below owns no memory and is passed as it
    // is.
    Var n(name);
    EXPECT_EQ(row->put_Value(1, n.v), S_OK);
    EXPECT_EQ(row->put_Value(2, I4(value)), S_OK);
    EXPECT_EQ(row->Store(), S_OK);
    LONGLONG oid = -1;
    row->get_OID(&oid);
    return oid;
}

std::vector<LONGLONG> GdbTest::Ids(ITable* table, const std::u16string& where) {
    ComPtr<IQueryFilter> filter;
    EXPECT_EQ(AfCreateInstance(CLSID_QueryFilter, filter), S_OK);
    filter->put_WhereClause(where.c_str());
    ComPtr<ICursor> cursor;
    std::vector<LONGLONG> ids;
    EXPECT_EQ(table->Search(filter, VARIANT_FALSE, &cursor), S_OK);
    if (!cursor) return ids;
    ComPtr<IRow> row;
    // Any result but S_OK ends the loop, a failure as well as the end of the rows, so an error
    // midway shows as a shorter list. The ids keep the cursor's order.
    while (cursor->NextRow(&row) == S_OK) {
        LONGLONG oid;
        row->get_OID(&oid);
        ids.push_back(oid);
    }
    return ids;
}

int GdbTest::RawCount(const std::string& file, const std::string& table) {
    sqlite3* db = nullptr;
    int n = -1;
    // Opened read-only, a missing file is not created; it leaves n at -1, as a missing table does.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to 2000 ms for a lock that the engine's own connection may hold.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* s = nullptr;
        std::string sql = "SELECT count(*) FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int(s, 0);
        // Finalizing a null statement does nothing, so this also serves a failed prepare.
        sqlite3_finalize(s);
    }
    // SQLite usually gives a handle even when opening fails, so the close stands outside the
    // branch.
    sqlite3_close(db);
    return n;
}

}  // namespace gdbtest
