// The PostgreSQL backend of the database-server kind, against the throwaway cluster of the
// test command (skipped without one): statements with bound parameters only, savepoints as
// on SQLite, the catalog in a schema per geodatabase, the storage form of every field type,
// clear errors without secrets for bad connections, and several processes at once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/gdb/PropertySet.h"
#include "platform/gdb/MemoryBlob.h"
#include "platform/gdb/internal/MemoryBlobImpl.h"
#include "platform/gdb/internal/ServerCatalog.h"
#include "platform/gdb/internal/ServerConnection.h"
#include "platform/gdb/internal/ServerSearch.h"
#include "platform/geometry/Geometry.h"
#include "platform/geometry/Wkb.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/ServerCluster.h"

namespace gdbtest {
namespace {

using gdb::ServerAddress;
using gdb::ServerConnection;
using gdb::ServerParameters;
using gdb::ServerResult;

std::string UniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    return std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

ComPtr<IPropertySet> Properties(std::initializer_list<std::pair<const char16_t*, std::u16string>> items) {
    ComPtr<IPropertySet> set;
    EXPECT_EQ(AfCreateInstance(CLSID_PropertySet, set), S_OK);
    for (const auto& [name, value] : items) set->SetProperty(name, Variant(value.c_str()));
    return set;
}

#define EXPECT_FAILED(expr) EXPECT_TRUE(FAILED(expr))

class Server : public GdbTest {
public:
    ServerAddress Address(const std::string& geodatabase = "") const {
        ServerAddress a;
        a.host = m_cluster.socket;
        a.port = m_cluster.port;
        a.database = "postgres";
        a.user = m_cluster.user;
        a.geodatabase = geodatabase.empty() ? m_schema : geodatabase;
        return a;
    }

protected:
    void SetUp() override {
        GdbTest::SetUp();
        QUORVEL_NEED_SERVER(m_cluster);
        m_schema = UniqueName("gdbtest");
        ASSERT_EQ(Connect(m_db), S_OK) << Utf16ToUtf8(ErrorText());
        ASSERT_EQ(m_db.Run("CREATE SCHEMA " + m_schema), S_OK) << m_db.Message();
    }
    void TearDown() override {
        if (m_db.IsOpen()) {
            if (m_db.InServerTransaction()) m_db.Rollback();
            m_db.Run("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        }
        GdbTest::TearDown();
    }
    HRESULT Connect(ServerConnection& c) { return c.Open(Address(), "test"); }
    ComPtr<IPropertySet> ServerProperties(const std::u16string& password = u"") const {
        ComPtr<IPropertySet> p = Properties({{u"SERVER", Utf8ToUtf16(m_cluster.socket)},
                                             {u"INSTANCE", Utf8ToUtf16(m_cluster.port)},
                                             {u"DATABASE", u"postgres"},
                                             {u"USER", Utf8ToUtf16(m_cluster.user)},
                                             {u"VERSION", u"sde.DEFAULT"}});
        if (!password.empty()) p->SetProperty(u"PASSWORD", Variant(password.c_str()));
        return p;
    }
    LONGLONG Count(ServerConnection& c, const std::string& table) {
        ServerResult r;
        EXPECT_EQ(c.Run("SELECT count(*) FROM " + table, nullptr, &r), S_OK) << c.Message();
        return r.Rows() == 1 ? r.Int64(0, 0) : -1;
    }
    std::string Schema(const char* table) const { return m_schema + "." + table; }

    ServerCluster m_cluster;
    ServerConnection m_db;
    std::string m_schema;
};

// --- statements ---

TEST_F(Server, ValuesAreBoundAndOneStatementRunsPerCall) {
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer, name text)"), S_OK);
    const char16_t* hostile = u"x'); DROP TABLE t; --";
    ServerParameters p;
    p.Int64(1);
    ASSERT_TRUE(p.Text(hostile));
    ASSERT_EQ(m_db.Run("INSERT INTO " + Schema("t") + " VALUES ($1, $2)", &p), S_OK) << m_db.Message();
    ServerResult r;
    ASSERT_EQ(m_db.Run("SELECT name FROM " + Schema("t"), nullptr, &r), S_OK);
    ASSERT_EQ(r.Rows(), 1);
    EXPECT_EQ(r.Text(0, 0), hostile);

    // The extended protocol takes one statement: a second one in the text is refused whole.
    EXPECT_FAILED(m_db.Run("SELECT 1; DROP TABLE " + Schema("t")));
    EXPECT_EQ(Count(m_db, Schema("t")), 1);
    // A prepared statement has exactly the parameters the engine binds.
    EXPECT_EQ(m_db.Prepare("two", "SELECT $1::int + $2::int", 1), E_INVALIDARG);
    ASSERT_EQ(m_db.Prepare("one", "SELECT $1::int + 1", 1), S_OK);
    p.Clear();
    p.Int64(41);
    ASSERT_EQ(m_db.Execute("one", p, &r), S_OK);
    EXPECT_EQ(r.Int64(0, 0), 42);
}

TEST_F(Server, TextWithoutUtf8FormIsRefused) {
    ServerParameters p;
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    EXPECT_FALSE(p.Text(std::u16string_view(lone, 3)));
    const char16_t nul[] = {u'a', 0, u'b'};
    EXPECT_FALSE(p.Text(std::u16string_view(nul, 3)));
    EXPECT_EQ(p.Count(), 0);
    EXPECT_TRUE(p.Text(u"\U0001F600 paired"));
}

// --- savepoints and transactions ---

// (Savepoints as on SQLite: SqlCoreBackendsTest.cpp.) What the server adds: a failed
// statement stops the transaction until a savepoint undoes it.
TEST_F(Server, AFailedStatementStopsTheTransactionUntilItIsUndone) {
    using gdb::SavepointName;
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer)"), S_OK);
    const std::string insert = "INSERT INTO " + Schema("t") + " VALUES (1)";
    ServerConnection other;
    ASSERT_EQ(Connect(other), S_OK);

    ASSERT_EQ(m_db.Begin(), S_OK);
    ASSERT_EQ(m_db.Run(insert), S_OK);
    ASSERT_EQ(m_db.OpenSavepoint(SavepointName::Step), S_OK);
    EXPECT_EQ(m_db.Run("INSERT INTO " + Schema("nosuch") + " VALUES (1)"), GDB_E_TABLE_NOT_FOUND);
    EXPECT_TRUE(m_db.TransactionFailed());
    EXPECT_FAILED(m_db.Run(insert));
    EXPECT_EQ(m_db.RollBackToSavepoint(SavepointName::Step), S_OK);
    EXPECT_FALSE(m_db.TransactionFailed());
    ASSERT_EQ(m_db.Commit(), S_OK);
    EXPECT_EQ(Count(other, Schema("t")), 1);

    // A transaction that failed and is committed is rolled back, and commit says so.
    ASSERT_EQ(m_db.Begin(), S_OK);
    ASSERT_EQ(m_db.Run(insert), S_OK);
    EXPECT_FAILED(m_db.Run("SELECT 1/0"));
    EXPECT_EQ(m_db.Commit(), GDB_E_TRANSACTION_LOST);
    EXPECT_FALSE(m_db.InServerTransaction());
    EXPECT_EQ(Count(other, Schema("t")), 1);
}

TEST_F(Server, ApplicationLocksAreAdvisoryLocksOfTheServer) {
    const GUID lock = MakeGuid("{6D1C2E2F-0B4A-4C55-9F10-2A7B3C4D5E6F}");
    ServerConnection other;
    ASSERT_EQ(Connect(other), S_OK);
    ASSERT_EQ(m_db.TryApplicationLock(lock, 0), S_OK);
    EXPECT_EQ(other.TryApplicationLock(lock, 100), S_FALSE);
    ASSERT_EQ(m_db.ReleaseApplicationLock(lock), S_OK);
    EXPECT_EQ(other.TryApplicationLock(lock, 100), S_OK);
    // A session that ends lets its locks go.
    other.Close();
    EXPECT_EQ(m_db.TryApplicationLock(lock, 1000), S_OK);
}

// --- bad connections: clear errors with the engine's codes, no secret in any text ---

TEST_F(Server, BadConnectionsFailClearlyWithoutSecrets) {
    ComPtr<IWorkspaceFactory> factory = Factory(CLSID_SdeWorkspaceFactory);
    ComPtr<IWorkspace> ws;

    const std::u16string password = u"Wr0ng-s3cret-p4ss";
    EXPECT_EQ(factory->Open(ServerProperties(password), 0, &ws), E_ACCESSDENIED);
    std::u16string text = ErrorText();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(password), std::u16string::npos);

    ComPtr<IPropertySet> unreachable = ServerProperties(password);
    unreachable->SetProperty(u"SERVER", Variant((Utf8ToUtf16(m_cluster.socket) + u"/nosuch").c_str()));
    EXPECT_EQ(factory->Open(unreachable, 0, &ws), GDB_E_WORKSPACE_IO);
    EXPECT_EQ(ErrorText().find(password), std::u16string::npos);

    ComPtr<IPropertySet> noDatabase = ServerProperties();
    noDatabase->SetProperty(u"DATABASE", Variant(u"nosuchdatabase"));
    EXPECT_EQ(factory->Open(noDatabase, 0, &ws), GDB_E_NOT_A_WORKSPACE);

    // A database whose schema holds no geodatabase.
    ComPtr<IPropertySet> plain = ServerProperties();
    plain->SetProperty(u"GEODATABASE", Variant(Utf8ToUtf16(m_schema).c_str()));
    EXPECT_EQ(factory->Open(plain, 0, &ws), GDB_E_NOT_A_WORKSPACE);
    EXPECT_FALSE(ws);

    ComPtr<IPropertySet> badPort = ServerProperties();
    badPort->SetProperty(u"INSTANCE", Variant(u"5432 host=elsewhere"));
    EXPECT_EQ(factory->Open(badPort, 0, &ws), E_INVALIDARG);
}

TEST_F(Server, CreateMakesAGeodatabaseSchemaAndKeepsNoPassword) {
    ComPtr<IWorkspaceFactory> factory = Factory(CLSID_SdeWorkspaceFactory);
    const std::string gdbName = UniqueName("created");
    // The password file has the cluster's password; one given as a property is used instead
    // and never kept.
    ComPtr<IWorkspaceName> name;
    ASSERT_EQ(factory->Create(nullptr, Utf8ToUtf16(gdbName).c_str(), ServerProperties(), 0, &name), S_OK)
        << Utf16ToUtf8(ErrorText());
    ComPtr<IPropertySet> kept;
    ASSERT_EQ(name->get_ConnectionProperties(&kept), S_OK);
    Variant v;
    EXPECT_FAILED(kept->GetProperty(u"PASSWORD", &v));
    ASSERT_EQ(kept->GetProperty(u"GEODATABASE", &v), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), Utf8ToUtf16(gdbName));

    EXPECT_EQ(factory->Create(nullptr, Utf8ToUtf16(gdbName).c_str(), ServerProperties(), 0, nullptr),
              GDB_E_WORKSPACE_EXISTS);
    ServerConnection check;
    ASSERT_EQ(check.Open(Address(gdbName), "test"), S_OK);
    EXPECT_EQ(gdb::server::VerifyGeodatabase(check, gdbName), S_OK);
    EXPECT_EQ(Count(check, "gdb_items"), 0);

    // The geodatabase opens on the server; the engine's datasets do not run there yet.
    ComPtr<IWorkspace> ws;
    EXPECT_EQ(factory->Open(kept, 0, &ws), GDB_E_NOT_SUPPORTED);
    EXPECT_EQ(gdb::server::DropGeodatabase(check, gdbName), S_OK);
    EXPECT_EQ(gdb::server::VerifyGeodatabase(check, gdbName), GDB_E_NOT_A_WORKSPACE);
}

// --- the catalog and the storage forms ---

gdb::FieldDef Field(const char16_t* name, tavoFieldType type, bool nullable = true) {
    gdb::FieldDef f;
    f.name = name;
    f.type = type;
    f.nullable = nullable;
    return f;
}

class ServerCatalog : public Server {
protected:
    void SetUp() override {
        Server::SetUp();
        if (IsSkipped()) return;
        m_gdb = UniqueName("gdb");
        ASSERT_EQ(gdb::server::CreateGeodatabase(m_db, m_gdb), S_OK) << m_db.Message();
        ASSERT_EQ(m_gdbDb.Open(Address(m_gdb), "test"), S_OK);
    }
    void TearDown() override {
        if (m_db.IsOpen() && !m_gdb.empty()) gdb::server::DropGeodatabase(m_db, m_gdb);
        Server::TearDown();
    }
    gdb::TableDef Parcels() {
        gdb::TableDef def;
        def.name = u"Parcels";
        def.guid = u"{0F0E0D0C-0B0A-0908-0706-050403020100}";
        def.fields = {Field(u"OBJECTID", tavoFieldTypeOID, false), Field(u"Name", tavoFieldTypeString),
                      Field(u"Small", tavoFieldTypeSmallInteger), Field(u"Count", tavoFieldTypeInteger),
                      Field(u"Amount", tavoFieldTypeDouble), Field(u"Ratio", tavoFieldTypeSingle),
                      Field(u"When", tavoFieldTypeDate), Field(u"GlobalID", tavoFieldTypeGlobalID, false),
                      Field(u"Doc", tavoFieldTypeBlob), Field(u"Shape", tavoFieldTypeGeometry)};
        def.fields[1].length = 20;
        def.fields[1].defaultValue.Get().vt = VT_BSTR;
        def.fields[1].defaultValue.Get().bstrVal = SysAllocString(u"it's");
        def.fields[9].hasGeometryDef = true;
        def.fields[9].geometryType = tavoGeometryPoint;
        def.oidIndex = 0;
        def.globalIdIndex = 7;
        return def;
    }

    std::string m_gdb;
    ServerConnection m_gdbDb;
};

TEST_F(ServerCatalog, DatasetsAndFieldsKeepTheirOrderAndNames) {
    gdb::TableDef def = Parcels();
    ASSERT_EQ(m_gdbDb.Run(gdb::server::CreateTableSql(def)), S_OK) << m_gdbDb.Message();
    ASSERT_EQ(gdb::server::Insert(m_gdbDb, def), S_OK) << m_gdbDb.Message();
    EXPECT_GT(def.id, 0);

    gdb::TableDef loaded;
    ASSERT_EQ(gdb::server::Load(m_gdbDb, u"PARCELS", loaded), S_OK) << m_gdbDb.Message();
    EXPECT_EQ(loaded.id, def.id);
    EXPECT_EQ(loaded.name, u"Parcels");
    EXPECT_EQ(loaded.guid, def.guid);
    ASSERT_EQ(loaded.fields.size(), def.fields.size());
    for (size_t i = 0; i < def.fields.size(); ++i) {
        EXPECT_EQ(loaded.fields[i].name, def.fields[i].name);
        EXPECT_EQ(loaded.fields[i].type, def.fields[i].type);
    }
    EXPECT_EQ(loaded.fields[1].length, 20);
    EXPECT_EQ(std::u16string(loaded.fields[1].defaultValue.Get().bstrVal), u"it's");
    EXPECT_EQ(loaded.fields[9].geometryType, tavoGeometryPoint);
    EXPECT_EQ(loaded.oidIndex, 0);
    EXPECT_EQ(loaded.globalIdIndex, 7);
    gdb::TableDef none;
    EXPECT_EQ(gdb::server::Load(m_gdbDb, u"Roads", none), S_FALSE);

    // A second dataset of the same name in another case is refused by the catalog.
    gdb::TableDef again = Parcels();
    again.name = u"PARCELS";
    again.guid = u"{1F0E0D0C-0B0A-0908-0706-050403020100}";
    EXPECT_EQ(gdb::server::Insert(m_gdbDb, again), GDB_E_CONSTRAINT);
}

TEST_F(ServerCatalog, EveryFieldTypeRoundTripsInItsStorageForm) {
    gdb::TableDef def = Parcels();
    ASSERT_EQ(m_gdbDb.Run(gdb::server::CreateTableSql(def)), S_OK) << m_gdbDb.Message();

    ComPtr<IGeometry> point;
    ASSERT_EQ(AfCreateInstance(CLSID_Point, point), S_OK);
    ComPtr<IPoint>(point)->PutCoords(2.5, -7.25);
    const uint8_t bytes[] = {0, 1, 2, 0xFF, 0x80};
    IUnknown* blob = nullptr;
    ASSERT_EQ(gdb::CreateMemoryBlob(bytes, sizeof bytes, &blob), S_OK);

    std::vector<gdb::Value> values(def.fields.size());
    auto put = [&](size_t i, VARIANT v) { values[i].Get() = v; };
    VARIANT v;
    v.vt = VT_BSTR, v.bstrVal = SysAllocString(u"Plot \u00e9\U0001F600"), put(1, v);
    v.vt = VT_I2, v.iVal = -32768, put(2, v);
    v.vt = VT_I4, v.lVal = 2147483647, put(3, v);
    v.vt = VT_R8, v.dblVal = 0.1 + 0.2, put(4, v);
    v.vt = VT_R4, v.fltVal = 1.5f, put(5, v);
    v.vt = VT_DATE, v.date = 45000.5 + 123.0 / 86400000.0, put(6, v);  // 12:00:00.123
    v.vt = VT_BSTR, v.bstrVal = SysAllocString(u"{a1b2c3d4-0000-1111-2222-333344445555}"), put(7, v);
    v.vt = VT_UNKNOWN, v.punkVal = blob, put(8, v);
    v.vt = VT_UNKNOWN, v.punkVal = point.Detach(), put(9, v);

    std::string insert = "INSERT INTO parcels (name, small, count, amount, ratio, \"when\", globalid, doc, shape) VALUES "
                         "($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING objectid";
    ServerParameters p;
    for (size_t i = 1; i < def.fields.size(); ++i)
        ASSERT_EQ(gdb::server::BindValue(p, def.fields[i], values[i].Get()), S_OK) << i;
    ServerResult id;
    ASSERT_EQ(m_gdbDb.Run(insert, &p, &id), S_OK) << m_gdbDb.Message();
    EXPECT_EQ(id.Int64(0, 0), 1);

    ServerResult r;
    ASSERT_EQ(m_gdbDb.Run("SELECT * FROM parcels", nullptr, &r), S_OK);
    ASSERT_EQ(r.Rows(), 1);
    std::vector<gdb::Value> read(def.fields.size());
    for (size_t i = 0; i < def.fields.size(); ++i)
        ASSERT_EQ(gdb::server::ReadValue(r, 0, static_cast<int>(i), def.fields[i], false, &read[i]), S_OK) << i;
    EXPECT_EQ(read[0].Get().vt, VT_I4);
    EXPECT_EQ(read[0].Get().lVal, 1);
    EXPECT_EQ(std::u16string(read[1].Get().bstrVal), u"Plot \u00e9\U0001F600");
    EXPECT_EQ(read[2].Get().iVal, -32768);
    EXPECT_EQ(read[3].Get().lVal, 2147483647);
    EXPECT_EQ(read[4].Get().dblVal, 0.1 + 0.2);
    EXPECT_EQ(read[5].Get().fltVal, 1.5f);
    char16_t when[24];
    ASSERT_TRUE(gdb::DateToText(read[6].Get().date, when));
    EXPECT_EQ(std::u16string(when, 23), u"2023-03-15 12:00:00.123");
    EXPECT_EQ(std::u16string(read[7].Get().bstrVal), u"{A1B2C3D4-0000-1111-2222-333344445555}");
    ComPtr<IMemoryBlob> back(read[8].Get().punkVal);
    ASSERT_TRUE(back);
    void* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(back->GetRawData(&data, &size), S_OK);
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(std::memcmp(data, bytes, size), 0);
    ComPtr<IPoint> shape(read[9].Get().punkVal);
    ASSERT_TRUE(shape);
    double x = 0, y = 0;
    shape->QueryCoords(&x, &y);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(y, -7.25);

    // GlobalIDs compare without case: the same id in lower case breaks the unique rule.
    EXPECT_EQ(m_gdbDb.Run(insert, &p), GDB_E_CONSTRAINT);
}

// (Ids never reused: SqlCoreBackendsTest.cpp.)
TEST_F(ServerCatalog, ObjectIdsComeFromTheServerOnly) {
    gdb::TableDef def = Parcels();
    ASSERT_EQ(m_gdbDb.Run(gdb::server::CreateTableSql(def)), S_OK);
    auto insert = [&] {
        ServerParameters p;
        p.Utf8(std::string("00000000-0000-0000-0000-00000000000") + std::to_string(Count(m_gdbDb, "parcels") + 1));
        ServerResult r;
        EXPECT_EQ(m_gdbDb.Run("INSERT INTO parcels (globalid) VALUES ($1) RETURNING objectid", &p, &r), S_OK)
            << m_gdbDb.Message();
        return r.Rows() == 1 ? r.Int64(0, 0) : -1;
    };
    EXPECT_EQ(insert(), 1);
    EXPECT_EQ(insert(), 2);
    // A caller cannot write an id of its own.
    EXPECT_FAILED(m_gdbDb.Run("INSERT INTO parcels (objectid, globalid) VALUES (2, gen_random_uuid())"));
}

TEST_F(ServerCatalog, ValuesTheServerCannotHoldAreRefusedAndNothingChanges) {
    gdb::TableDef def = Parcels();
    ASSERT_EQ(m_gdbDb.Run(gdb::server::CreateTableSql(def)), S_OK);
    struct Case {
        std::u16string text;
    };
    const char16_t lone[] = {u'a', 0xDC00};
    const char16_t nul[] = {u'a', 0, u'b'};
    for (const std::u16string& text : {std::u16string(lone, 2), std::u16string(nul, 3)}) {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        ServerParameters p;
        EXPECT_EQ(gdb::server::BindValue(p, def.fields[1], v), E_INVALIDARG);
        EXPECT_NE(ErrorText().find(u"cannot store"), std::u16string::npos);
        EXPECT_EQ(p.Count(), 0);
        VariantClear(&v);
    }
    EXPECT_EQ(Count(m_gdbDb, "parcels"), 0);
}

// --- callers' where clauses ---

class ServerSearch : public ServerCatalog {
protected:
    void SetUp() override {
        ServerCatalog::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(m_gdbDb.Run("CREATE TABLE parcels (objectid bigint GENERATED ALWAYS AS IDENTITY, name text, v integer)"),
                  S_OK);
        ASSERT_EQ(m_gdbDb.Run("INSERT INTO parcels (name, v) SELECT 'p' || i, i FROM generate_series(1, 40) i"), S_OK);
        // A table of another schema of the same database.
        ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("secrets") + " (v integer)"), S_OK);
    }
    HRESULT Find(const std::u16string& clause, LONGLONG* count = nullptr) {
        ServerResult r;
        const std::u16string select = u"SELECT count(*) FROM parcels WHERE (" + clause + u")";
        HRESULT hr = gdb::server::Search(m_gdbDb, m_gdb, clause, select, nullptr, &r, "test");
        if (count) *count = SUCCEEDED(hr) && r.Rows() == 1 ? r.Int64(0, 0) : -1;
        return hr;
    }
};

TEST_F(ServerSearch, ClausesReadTheGeodatabasesTablesOnly) {
    LONGLONG n = 0;
    ASSERT_EQ(Find(u"upper(name) = 'P7' OR CAST(v AS float8) BETWEEN 30.5 AND 32", &n), S_OK) << m_gdbDb.Message();
    EXPECT_EQ(n, 3);
    ASSERT_EQ(Find(u"v IN (SELECT v FROM parcels WHERE name LIKE 'p1%')", &n), S_OK) << m_gdbDb.Message();
    EXPECT_EQ(n, 11);
    ASSERT_EQ(Find(u"name = 'it''s \\ not'", &n), S_OK) << m_gdbDb.Message();
    EXPECT_EQ(n, 0);
    ASSERT_EQ(Find(u"CAST(v AS text) = '4'", &n), S_OK) << m_gdbDb.Message();
    EXPECT_EQ(n, 1);
    ASSERT_EQ(Find(u"name LIKE 'p3%' AND v > integer '35'", &n), S_OK) << m_gdbDb.Message();
    EXPECT_EQ(n, 4);

    const std::u16string secret = Utf8ToUtf16(m_schema) + u".secrets";
    const std::vector<std::u16string> refused = {
        u"1=1; DELETE FROM parcels", u"v = $1", u"name = 'x' /* c */", u"1=1) OR (1=1", u"v = 1 --",
        u"EXISTS (SELECT 1 FROM gdb_items)", u"EXISTS (SELECT 1 FROM \"GDB_FIELDS\")",
        u"EXISTS (SELECT 1 FROM pg_class)", u"EXISTS (SELECT 1 FROM pg_catalog.pg_roles)",
        u"EXISTS (SELECT 1 FROM information_schema.tables)",
        u"query_to_xml('select * from gdb_items', true, false, '') IS NOT NULL",
        u"'gdb_items'::regclass IS NOT NULL", u"CAST('gdb_items' AS regclass) IS NOT NULL",
        u"regclass 'gdb_items' IS NOT NULL", u"\"regclass\" 'pg_class' IS NOT NULL",
        u"name = current_user", u"name = E'\\' OR 1=1 OR ''='", u"name = $$x$$", u"name = U&'\\0041'",
        u"EXISTS (SELECT 1 FROM " + secret + u")", u"pg_sleep(1) IS NULL",
        u"EXISTS (SELECT 1 FROM generate_series(1, 2))", u"nosuchfield = 1", u"v = 'text'"};
    for (const std::u16string& clause : refused) {
        EXPECT_EQ(Find(clause), E_INVALIDARG) << Utf16ToUtf8(clause);
        EXPECT_EQ(ErrorText(), u"The where clause or sub-fields of the filter are not valid.") << Utf16ToUtf8(clause);
    }
    EXPECT_EQ(Count(m_gdbDb, "parcels"), 40);
    // A dataset's owner has a schema of its own, which clauses may read.
    gdb::TableDef roads = Parcels();
    roads.name = u"Roads";
    roads.owner = Utf8ToUtf16(UniqueName("Ed"));
    roads.guid = u"{2F0E0D0C-0B0A-0908-0706-050403020100}";
    ASSERT_EQ(gdb::server::CreateOwnerSchema(m_gdbDb, roads.owner), S_OK);
    ASSERT_EQ(m_gdbDb.Run(gdb::server::CreateTableSql(roads)), S_OK) << m_gdbDb.Message();
    ASSERT_EQ(gdb::server::Insert(m_gdbDb, roads), S_OK) << m_gdbDb.Message();
    const std::u16string owned = gdb::server::StorageName(roads.owner) + u".roads";
    ASSERT_EQ(Find(u"NOT EXISTS (SELECT 1 FROM " + owned + u")", &n), S_OK) << m_gdbDb.Message();
    EXPECT_EQ(n, 40);
    m_gdbDb.Run(u"DROP SCHEMA " + gdb::server::StorageName(roads.owner) + u" CASCADE");

    // The text lets another schema's table through; the server's plan of the query does not.
    EXPECT_TRUE(gdb::server::ClauseTextAllowed(u"EXISTS (SELECT 1 FROM " + secret + u")"));
    EXPECT_FALSE(gdb::server::ClauseTextAllowed(u"query_to_xml('select 1', true, false, '') IS NULL"));
}

TEST_F(ServerSearch, SearchesReadOnlyInsideTheCallersTransaction) {
    ASSERT_EQ(m_gdbDb.Begin(), S_OK);
    ASSERT_EQ(m_gdbDb.Run("INSERT INTO parcels (name, v) VALUES ('new', 99)"), S_OK);
    LONGLONG n = 0;
    ASSERT_EQ(Find(u"v = 99", &n), S_OK);
    EXPECT_EQ(n, 1);  // the caller's own uncommitted row
    // A failed search leaves the caller's transaction as it was, and writable.
    EXPECT_EQ(Find(u"nosuchfield = 1"), E_INVALIDARG);
    EXPECT_FALSE(m_gdbDb.TransactionFailed());
    ASSERT_EQ(m_gdbDb.Run("INSERT INTO parcels (name, v) VALUES ('newer', 100)"), S_OK) << m_gdbDb.Message();
    ASSERT_EQ(m_gdbDb.Commit(), S_OK);
    EXPECT_EQ(Count(m_gdbDb, "parcels"), 42);
    EXPECT_FALSE(m_gdbDb.InServerTransaction());
}

TEST_F(ServerSearch, ASearchThatRunsAwayEndsAtTheTimeOut) {
    const LONG previous = ServerConnection::GetSearchTimeout();
    ServerConnection::SetSearchTimeout(100);
    HRESULT hr = Find(u"(SELECT count(*) FROM parcels a, parcels b, parcels c, parcels d, parcels e) > 0");
    ServerConnection::SetSearchTimeout(previous);
    EXPECT_EQ(hr, E_ABORT);
    LONGLONG n = 0;
    ASSERT_EQ(Find(u"v < 5", &n), S_OK);
    EXPECT_EQ(n, 4);
}

// --- several processes on one server geodatabase ---

// Runs `child` in a new process with a connection of its own; its exit status.
template <class Child>
int InProcess(Server& test, Child child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ServerConnection c;
        int rc = SUCCEEDED(c.Open(test.Address(), "child")) ? child(c) : 99;
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ServerProcesses : public Server {};

TEST_F(ServerProcesses, CommittedWorkIsSeenAndUncommittedWorkIsNot) {
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer PRIMARY KEY, v integer)"), S_OK);
    ASSERT_EQ(m_db.Begin(), S_OK);
    ASSERT_EQ(m_db.Run("INSERT INTO " + Schema("t") + " VALUES (1, 1)"), S_OK);
    const std::string count = "SELECT count(*) FROM " + Schema("t");
    auto seen = [&](ServerConnection& c) {
        ServerResult r;
        return SUCCEEDED(c.Run(count, nullptr, &r)) ? static_cast<int>(r.Int64(0, 0)) : 99;
    };
    EXPECT_EQ(InProcess(*this, seen), 0);
    ASSERT_EQ(m_db.Commit(), S_OK);
    EXPECT_EQ(InProcess(*this, seen), 1);
}

TEST_F(ServerProcesses, AClientKilledInATransactionLeavesTheServerAsBefore) {
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer PRIMARY KEY, v integer)"), S_OK);
    ASSERT_EQ(m_db.Run("INSERT INTO " + Schema("t") + " VALUES (1, 1)"), S_OK);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ServerConnection c;
        if (FAILED(c.Open(Address(), "child")) || FAILED(c.Begin()) ||
            FAILED(c.Run("UPDATE " + Schema("t") + " SET v = 2")) ||
            FAILED(c.Run("INSERT INTO " + Schema("t") + " VALUES (2, 2)")))
            ::_exit(1);
        char ready = 1;
        if (::write(fds[1], &ready, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    char ready = 0;
    ASSERT_EQ(::read(fds[0], &ready, 1), 1);
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The server ends the dead client's session and its transaction with it; its row lock
    // goes too, so this update does not wait out the time-out.
    ServerResult r;
    ASSERT_EQ(m_db.Run("SELECT id, v FROM " + Schema("t") + " ORDER BY id", nullptr, &r), S_OK);
    ASSERT_EQ(r.Rows(), 1);
    EXPECT_EQ(r.Int64(0, 1), 1);
    EXPECT_EQ(m_db.Run("UPDATE " + Schema("t") + " SET v = 3"), S_OK) << m_db.Message();
}

TEST_F(ServerProcesses, TwoWritersOfOneRowMeetABusyErrorNotAHang) {
    ASSERT_EQ(m_db.Run("CREATE TABLE " + Schema("t") + " (id integer PRIMARY KEY, v integer)"), S_OK);
    ASSERT_EQ(m_db.Run("INSERT INTO " + Schema("t") + " VALUES (1, 1)"), S_OK);
    ASSERT_EQ(m_db.Begin(), S_OK);
    ASSERT_EQ(m_db.Run("UPDATE " + Schema("t") + " SET v = 2 WHERE id = 1"), S_OK);
    const LONG previous = ServerConnection::GetLockTimeout();
    ServerConnection::SetLockTimeout(300);
    const std::string update = "UPDATE " + Schema("t") + " SET v = 3 WHERE id = 1";
    const std::string other = "INSERT INTO " + Schema("t") + " VALUES (2, 2)";
    // The other process writes another row at once, and waits out the time-out on this one.
    const int code = InProcess(*this, [&](ServerConnection& c) {
        if (FAILED(c.Run(other))) return 1;
        const HRESULT hr = c.Run(update);
        return hr == GDB_E_WORKSPACE_BUSY ? 0 : 2;
    });
    ServerConnection::SetLockTimeout(previous);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(m_db.Commit(), S_OK);
    ServerResult r;
    ASSERT_EQ(m_db.Run("SELECT v FROM " + Schema("t") + " ORDER BY id", nullptr, &r), S_OK);
    ASSERT_EQ(r.Rows(), 2);
    EXPECT_EQ(r.Int64(0, 0), 2);
}

}  // namespace
}  // namespace gdbtest
