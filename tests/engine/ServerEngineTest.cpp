// The engine on a geodatabase of a database server, against the throwaway cluster of the
// test command (skipped without one): the same tables, rows, searches and edit sessions as on
// SQLite, with the rows where other connections and processes see them.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "platform/gdb/MemoryBlob.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/internal/ServerConnection.h"
#include "platform/geometry/Geometry.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/ServerCluster.h"

namespace gdbtest {
namespace {

// Each test gets a geodatabase of its own, made through the workspace factory. Tests change it
// through the workspace from Open() and check the outcome through RawText(), whose separate
// connection shows what the server has really committed.
class ServerEngine : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        QUORVEL_NEED_SERVER(m_cluster);
        static std::atomic<int> counter{0};
        // Process id and counter together keep the geodatabases of parallel and successive tests
        // apart, for example engine_4711_0 and then engine_4711_1.
        m_gdb = u"engine_" + Utf8ToUtf16(std::to_string(::getpid()) + "_" + std::to_string(counter++));
        ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, m_properties), S_OK);
        m_properties->SetProperty(u"SERVER", Variant(Utf8ToUtf16(m_cluster.socket).c_str()));
        m_properties->SetProperty(u"INSTANCE", Variant(Utf8ToUtf16(m_cluster.port).c_str()));
        m_properties->SetProperty(u"DATABASE", Variant(u"postgres"));
        m_properties->SetProperty(u"USER", Variant(Utf8ToUtf16(m_cluster.user).c_str()));
        // One property set serves Create here, Open() in the tests and the clean-up in TearDown,
        // so it must name the geodatabase itself and not leave that to Create's name argument.
        m_properties->SetProperty(u"GEODATABASE", Variant(m_gdb.c_str()));
        ComPtr<IWorkspaceName> name;
        ASSERT_EQ(Factory(CLSID_SdeWorkspaceFactory)->Create(nullptr, m_gdb.c_str(), m_properties, 0, &name), S_OK)
            << Utf16ToUtf8(ErrorText());
    }
    void TearDown() override {
        // This runs after a skipped SetUp as well; without a cluster the socket is empty and there
        // is nothing to clean up. If Create failed, the open below fails too and the deletion is
        // passed over.
        if (m_cluster.socket.size()) {
            ComPtr<IWorkspace> ws;
            if (SUCCEEDED(Factory(CLSID_SdeWorkspaceFactory)->Open(m_properties, 0, &ws))) {
                ComPtr<IDataset> d;
                // The workspace is deleted through its dataset interface; d stays null, and
                // nothing is deleted, if it does not offer one.
                ws->QueryInterface(IDataset::iid, reinterpret_cast<void**>(d.GetAddressOf()));
                if (d) d->Delete();
            }
        }
        GdbTest::TearDown();
    }
    // A plain connection of the server's own, to see what is stored.
    gdb::ServerConnection& Raw() {
        // Opened at the first use and then kept for the rest of the test. It takes no part in the
        // engine's transactions, so it sees committed data only.
        if (!m_raw.IsOpen()) {
            gdb::ServerAddress a;
            a.host = m_cluster.socket;
            a.port = m_cluster.port;
            a.database = "postgres";
            a.user = m_cluster.user;
            // With the geodatabase named here, the checks can write plain table names such as
            // parcels without putting the schema in front.
            a.geodatabase = Utf16ToUtf8(m_gdb);
            EXPECT_EQ(m_raw.Open(a, "test"), S_OK);
        }
        return m_raw;
    }
    // Joins the first column of all rows with "|", so that one string comparison checks number,
    // order and content: rows a and NULL give "a|NULL". A failed query and an empty result both
    // give "?", so a check for emptiness has to ask for count(*) and expect "0".
    std::string RawText(const std::string& sql) {
        gdb::ServerResult r;
        if (FAILED(Raw().Run(sql, nullptr, &r)) || r.Rows() == 0) return "?";
        std::string out;
        for (int i = 0; i < r.Rows(); ++i) {
            if (i) out += "|";
            out += r.IsNull(i, 0) ? std::string("NULL") : std::string(r.Utf8(i, 0));
        }
        return out;
    }
    // A failure is recorded, yet the test goes on with a null pointer, so callers check the result
    // before they use it. A test that wants a really new connection first releases every object of
    // its old workspace.
    ComPtr<IWorkspace> Open() {
        ComPtr<IWorkspace> ws;
        EXPECT_EQ(Factory(CLSID_SdeWorkspaceFactory)->Open(m_properties, 0, &ws), S_OK) << Utf16ToUtf8(ErrorText());
        return ws;
    }

    ServerCluster m_cluster;
    // Used for single statements and never for an open transaction, so it holds no table locks
    // when TearDown deletes the geodatabase.
    gdb::ServerConnection m_raw;
    std::u16string m_gdb;
    ComPtr<IPropertySet> m_properties;
};

TEST_F(ServerEngine, TablesRowsAndSearchesLiveOnTheServer) {
    ComPtr<IWorkspace> ws = Open();
    ASSERT_TRUE(ws);
    ComPtr<ITable> table = NewTable(ws.Get());
    ASSERT_TRUE(table);
    // InsertRow returns the new object id; numbering starts at 1 in a new table.
    EXPECT_EQ(InsertRow(table.Get(), u"a", 1), 1);
    EXPECT_EQ(InsertRow(table.Get(), u"b", 2), 2);
    EXPECT_EQ(InsertRow(table.Get(), u"c", 3), 3);
    EXPECT_EQ(Ids(table.Get()), (std::vector<LONGLONG>{1, 2, 3}));
    EXPECT_EQ(Ids(table.Get(), u"VALUE > 1"), (std::vector<LONGLONG>{2, 3}));
    // Clauses compare as SQLite compares: names without case, text as it is.
    EXPECT_EQ(Ids(table.Get(), u"name = 'b'"), (std::vector<LONGLONG>{2}));
    // Only the column name is compared without case: the stored text is 'b', so 'B' finds nothing.
    EXPECT_EQ(Ids(table.Get(), u"NAME = 'B'"), (std::vector<LONGLONG>{}));
    // upper() turns 'b' into 'B' and finds row 2, and the list adds rows 1 and 3. The function and
    // the OR have to work together on the server's rows.
    EXPECT_EQ(Ids(table.Get(), u"upper(NAME) = 'B' OR OBJECTID IN (1, 3)"), (std::vector<LONGLONG>{1, 2, 3}));
    // A caller's clause reads neither the catalog nor SQLite's own tables, as on SQLite.
    ComPtr<IQueryFilter> filter;
    ASSERT_EQ(AfCreateInstance(CLSID_QueryFilter, filter), S_OK);
    ComPtr<ICursor> cursor;
    // Each clause asks about a table outside the caller's reach. It has to be refused as a bad
    // argument: an empty result would look like an honest answer.
    for (const char16_t* clause : {u"EXISTS (SELECT 1 FROM GDB_Items)", u"EXISTS (SELECT 1 FROM sqlite_master)",
                                   u"EXISTS (SELECT 1 FROM quorvel_tables)"}) {
        // Setting the clause is not where the refusal is expected; it comes from Search, when the
        // clause is put to use.
        filter->put_WhereClause(clause);
        EXPECT_EQ(table->Search(filter, VARIANT_FALSE, &cursor), E_INVALIDARG) << Utf16ToUtf8(clause);
    }

    // Another connection sees the rows in the server's table of the geodatabase's schema.
    EXPECT_EQ(RawText("SELECT name FROM parcels ORDER BY objectid"), "a|b|c");
    ComPtr<IRow> row;
    ASSERT_EQ(table->GetRow(2, &row), S_OK);
    // Field 1 is NAME, after OBJECTID at 0, as the check of the name column below confirms.
    Var changed(std::u16string(u"B2"));
    ASSERT_EQ(row->put_Value(1, changed.v), S_OK);
    ASSERT_EQ(row->Store(), S_OK);
    // Row 3 is the newest, and deleting it prepares the last check: numbering by the highest id
    // left plus one would give 3 a second time, where 4 is expected.
    ASSERT_EQ(table->GetRow(3, &row), S_OK);
    ASSERT_EQ(row->Delete(), S_OK);
    EXPECT_EQ(RawText("SELECT name FROM parcels ORDER BY objectid"), "a|B2");
    // Object ids are never given again, also after the newest row went.
    EXPECT_EQ(InsertRow(table.Get(), u"d", 4), 4);
}

TEST_F(ServerEngine, CallerSqlMakesTablesOnTheServerAndNothingThatWouldNotLast) {
    ComPtr<IWorkspace> ws = Open();
    ASSERT_TRUE(ws);
    // Two statements in one text: ExecuteSQL has to run them one after the other, although the
    // server connection takes only one per call. The insert gives no id and gets 1, which the
    // update further down relies on.
    ASSERT_EQ(ws->ExecuteSQL(u"CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('one')"),
              S_OK)
        << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(RawText("SELECT body FROM notes"), "one");
    // Ids given by the caller move the server's sequence past them, as SQLite's rowid moves.
    ASSERT_EQ(ws->ExecuteSQL(u"INSERT INTO notes (id, body) VALUES (7, 'seven')"), S_OK);
    // An update moves the sequence just as an insert does. The row "one" goes from 1 to 20, above
    // the 7 given before, so the next row without an id has to get 21; a sequence that followed
    // inserts only would give 8.
    ASSERT_EQ(ws->ExecuteSQL(u"UPDATE notes SET id = 20 WHERE id = 1"), S_OK);
    ASSERT_EQ(ws->ExecuteSQL(u"INSERT INTO notes (body) VALUES ('next')"), S_OK);
    EXPECT_EQ(RawText("SELECT id || ' ' || body FROM notes ORDER BY id"), "7 seven|20 one|21 next");
    // The index has to keep SQLite's NOCASE meaning on the server: 'next' is already stored, so
    // 'NEXT' breaks uniqueness although the two texts differ.
    ASSERT_EQ(ws->ExecuteSQL(u"CREATE UNIQUE INDEX notes_body ON notes (body COLLATE NOCASE)"), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(ws->ExecuteSQL(u"INSERT INTO notes (body) VALUES ('NEXT')"), GDB_E_CONSTRAINT);
    // These are refused as forbidden kinds of statement, unlike the tables further down, whose
    // kind is allowed but whose definition is not.
    for (const char16_t* sql : {u"CREATE VIEW v AS SELECT 1", u"CREATE TEMP TABLE t (x)"})
        EXPECT_EQ(ws->ExecuteSQL(sql), E_ACCESSDENIED) << Utf16ToUtf8(sql);
    // What the server's table would not keep is refused, not dropped.
    EXPECT_EQ(ws->ExecuteSQL(u"CREATE TABLE checked (v INTEGER CHECK (v > 0))"), E_INVALIDARG);
    // A computed column made as a plain one would stay empty or go stale, so the whole statement
    // is refused.
    EXPECT_EQ(ws->ExecuteSQL(u"CREATE TABLE derived (v INTEGER, w INTEGER AS (v * 2))"), E_INVALIDARG);
    // Here the word check is a table name, a column name and a text value, but not a constraint.
    // The refusal of CHECK must go by the word's place in the statement, not by its mere presence.
    EXPECT_EQ(ws->ExecuteSQL(u"CREATE TABLE \"check\" (\"check\" TEXT DEFAULT 'check')"), S_OK) << Utf16ToUtf8(ErrorText());
    // SQLite itself refuses triggers on the server's tables.
    EXPECT_EQ(ws->ExecuteSQL(u"CREATE TRIGGER g AFTER INSERT ON notes BEGIN SELECT 1; END"), E_INVALIDARG);
    ASSERT_EQ(ws->ExecuteSQL(u"DROP TABLE notes"), S_OK) << Utf16ToUtf8(ErrorText());
    // Asks the server's own list of tables, so that 0 means the table is gone and not merely
    // empty.
    EXPECT_EQ(RawText("SELECT count(*) FROM pg_tables WHERE tablename = 'notes'"), "0");
}

TEST_F(ServerEngine, TablesMadeOrDroppedInATransactionThatIsUndoneAreAsBefore) {
    ComPtr<IWorkspace> ws = Open();
    ASSERT_TRUE(ws);
    ComPtr<ITransactions> tx(ws);
    ASSERT_EQ(tx->StartTransaction(), S_OK);
    // Creating a table touches the server's table, the geodatabase's catalog and whatever the
    // workspace remembers of it; the abort has to take back all of them together.
    ASSERT_TRUE(NewTable(ws.Get(), u"Roads"));
    ASSERT_EQ(tx->AbortTransaction(), S_OK);
    ComPtr<ITable> roads;
    // The engine must have forgotten the table, and the next check shows that the server has too.
    // Either one alone would leave a name that cannot be opened or cannot be made again.
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenTable(u"Roads", &roads), GDB_E_TABLE_NOT_FOUND);
    EXPECT_EQ(RawText("SELECT count(*) FROM pg_tables WHERE tablename = 'roads'"), "0");
    // Made again, it is a table like any other.
    roads = NewTable(ws.Get(), u"Roads");
    ASSERT_TRUE(roads);
    EXPECT_EQ(InsertRow(roads.Get(), u"main", 1), 1);

    // The opposite case: the table exists before the transaction, and the undone step is its
    // removal. Afterwards the same workspace must be able to write to it again.
    ASSERT_EQ(ws->ExecuteSQL(u"CREATE TABLE scratch (v INTEGER)"), S_OK);
    ASSERT_EQ(tx->StartTransaction(), S_OK);
    ASSERT_EQ(ws->ExecuteSQL(u"DROP TABLE scratch"), S_OK);
    ASSERT_EQ(tx->AbortTransaction(), S_OK);
    EXPECT_EQ(ws->ExecuteSQL(u"INSERT INTO scratch VALUES (5)"), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(RawText("SELECT v FROM scratch"), "5");
}

TEST_F(ServerEngine, ValuesOfEveryKindComeBackAsTheyWent) {
    ComPtr<IWorkspace> ws = Open();
    ASSERT_TRUE(ws);
    // The order here fixes the indexes used below: OBJECTID is 0, Small is 1, and so on up to
    // Bytes at 8. The shape field is added last, so it does not shift them.
    ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                         {u"Small", tavoFieldTypeSmallInteger},
                                         {u"Whole", tavoFieldTypeInteger},
                                         {u"Single", tavoFieldTypeSingle},
                                         {u"Real", tavoFieldTypeDouble},
                                         {u"Text", tavoFieldTypeString, 50},
                                         {u"When", tavoFieldTypeDate},
                                         {u"Guid", tavoFieldTypeGUID},
                                         {u"Bytes", tavoFieldTypeBlob}});
    ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField(ShapeSpec{}));
    ComPtr<IFeatureClass> fc = NewFeatureClassOf(ws.Get(), u"Values", fields);
    ASSERT_TRUE(fc);
    ComPtr<IFeature> f;
    ASSERT_EQ(fc->CreateFeature(&f), S_OK);
    VARIANT v;
    VariantInit(&v);
    // The same VARIANT is used again for the float below without being cleared, which is fine for
    // plain numbers, as they own no memory.
    v.vt = VT_I2, v.iVal = -7;
    ASSERT_EQ(f->put_Value(1, v), S_OK);
    ASSERT_EQ(f->put_Value(2, I4(-2000000000)), S_OK);
    // 1.5 has an exact binary form, so comparing for equality is fair even at single precision.
    v.vt = VT_R4, v.fltVal = 1.5f;
    ASSERT_EQ(f->put_Value(3, v), S_OK);
    // 0.1 has no exact binary form. The equality check after reading passes only if every bit of
    // the double survives the way to the server and back.
    ASSERT_EQ(f->put_Value(4, R8(0.1)), S_OK);
    // An accented letter, a character outside the 16-bit range and single quotes: each would show
    // a wrong conversion or a value pasted into the statement.
    Var text(std::u16string(u"caf\u00e9 \U0001F600 'quoted'"));
    ASSERT_EQ(f->put_Value(5, text.v), S_OK);
    // The whole part counts days and the fraction is the time of day, here noon, so a column that
    // kept only the day would lose the .5.
    ASSERT_EQ(f->put_Value(6, Date(45000.5)), S_OK);
    Var guid(std::u16string(u"{6F1C2F83-7A2B-4B1E-9B4B-1C9D2E3F4A5B}"));
    ASSERT_EQ(f->put_Value(7, guid.v), S_OK);
    ComPtr<IMemoryBlob> blob;
    ASSERT_EQ(AfCreateInstance(CLSID_MemoryBlob, blob), S_OK);
    // Zeros at the start and the end would cut the value short if it were handled as a C string,
    // and 0xFF cannot occur in UTF-8 text.
    const unsigned char bytes[] = {0, 1, 2, 0xFF, 0};
    ASSERT_EQ(blob->ImportFromMemory(bytes, sizeof bytes), S_OK);
    VARIANT b;
    VariantInit(&b);
    // The variant only borrows the pointer, without a reference of its own. It must not be passed
    // to VariantClear, which would release the reference that blob still holds.
    b.vt = VT_UNKNOWN, b.punkVal = blob.Get();
    ASSERT_EQ(f->put_Value(8, b), S_OK);
    ComPtr<IPoint> point;
    ASSERT_EQ(AfCreateInstance(CLSID_Point, point), S_OK);
    point->PutCoords(2.5, -1.25);
    ASSERT_EQ(f->putref_Shape(point.Get()), S_OK);
    ASSERT_EQ(f->Store(), S_OK) << Utf16ToUtf8(ErrorText());

    // Read back by a workspace of its own, through a new connection.
    const LONGLONG id = 1;
    // The feature, its class and the workspace all have to go before the next Open(): an object
    // still alive could keep the old workspace open, and the values might then come from memory
    // and not from the server.
    f = nullptr;
    fc = nullptr;
    ws = nullptr;
    ComPtr<IFeatureClass> again;
    ws = Open();
    // Made as "Values" and opened as "values": names of feature classes are found without regard
    // to case.
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenFeatureClass(u"values", &again), S_OK);
    ASSERT_EQ(again->GetFeature(id, &f), S_OK);
    Var got;
    // The variant is cleared before each read because it may own a string or an object reference,
    // which would leak if simply overwritten.
    VariantClear(&got.v);
    f->get_Value(1, &got);
    // The type is checked along with the value: a small integer must not come back as a wider one.
    EXPECT_EQ(got.v.vt, VT_I2);
    EXPECT_EQ(got.v.iVal, -7);
    VariantClear(&got.v);
    f->get_Value(2, &got);
    EXPECT_EQ(got.v.lVal, -2000000000);
    VariantClear(&got.v);
    f->get_Value(3, &got);
    EXPECT_EQ(got.v.fltVal, 1.5f);
    VariantClear(&got.v);
    f->get_Value(4, &got);
    EXPECT_EQ(got.v.dblVal, 0.1);
    VariantClear(&got.v);
    f->get_Value(5, &got);
    EXPECT_EQ(got.Text(), text.Text());
    VariantClear(&got.v);
    f->get_Value(6, &got);
    EXPECT_EQ(got.v.vt, VT_DATE);
    EXPECT_EQ(got.v.date, 45000.5);
    VariantClear(&got.v);
    f->get_Value(7, &got);
    EXPECT_EQ(got.Text(), guid.Text());
    VariantClear(&got.v);
    f->get_Value(8, &got);
    ASSERT_EQ(got.v.vt, VT_UNKNOWN);
    void* data = nullptr;
    ULONG size = 0;
    ComPtr<IMemoryBlob> read;
    got.v.punkVal->QueryInterface(IMemoryBlob::iid, reinterpret_cast<void**>(read.GetAddressOf()));
    ASSERT_TRUE(read);
    read->GetRawData(&data, &size);
    // An ASSERT, because the comparison below reads size bytes from both sides and would run past
    // the five-byte array if the size were larger.
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(std::memcmp(data, bytes, size), 0);
    ComPtr<IGeometry> shape;
    ASSERT_EQ(f->get_Shape(&shape), S_OK);
    ComPtr<IPoint> p(shape);
    ASSERT_TRUE(p);
    double x = 0, y = 0;
    p->get_X(&x);
    p->get_Y(&y);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(y, -1.25);
    // The server holds the shape as ISO WKB (a little-endian point), the text as UTF-8.
    EXPECT_EQ(RawText("SELECT encode(substr(shape, 1, 5), 'hex') FROM \"values\""), "0101000000");
    // 15 counts characters: 4 for the accented word, 1 for the emoji, 8 for the quoted word and 2
    // spaces. In UTF-16 units it would be 16, as the emoji takes two. The table name needs its
    // quotes because VALUES is a reserved word in PostgreSQL.
    EXPECT_EQ(RawText("SELECT length(text) FROM \"values\""), "15");
}

TEST_F(ServerEngine, EditSessionsAreServerTransactions) {
    ComPtr<IWorkspace> ws = Open();
    ASSERT_TRUE(ws);
    ComPtr<ITable> table = NewTable(ws.Get());
    ASSERT_TRUE(table);
    ComPtr<IWorkspaceEdit> edit(ws);
    ASSERT_EQ(edit->StartEditing(VARIANT_TRUE), S_OK);
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    InsertRow(table.Get(), u"kept", 1);
    ASSERT_EQ(edit->StopEditOperation(), S_OK);
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    // This row takes id 2. Aborting the operation removes the row but does not give the id back.
    InsertRow(table.Get(), u"undone", 2);
    ASSERT_EQ(edit->AbortEditOperation(), S_OK);
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    // A row refused by the server undoes itself only: the session goes on.
    ComPtr<IRow> bad;
    // CreateRow already writes a row, with id 3, before it has a name. The refused Store leaves
    // that row in place, so it has to be deleted below or it would be saved with the session.
    ASSERT_EQ(table->CreateRow(&bad), S_OK);
    // Half a surrogate pair between two letters has no UTF-8 form, so the text cannot be sent to
    // the server.
    Var lone(std::u16string(u"x\xD800y"));
    ASSERT_EQ(bad->put_Value(1, lone.v), S_OK);
    EXPECT_EQ(bad->Store(), E_INVALIDARG);
    const std::u16string why = ErrorText();
    // The message must say what is wrong with the value, not just that storing failed.
    EXPECT_NE(why.find(u"cannot store"), std::u16string::npos) << Utf16ToUtf8(why);
    EXPECT_EQ(bad->Delete(), S_OK);  // the row CreateRow made, still without a name
    // A write the server itself refuses (a second row with id 1) is undone alone as well.
    EXPECT_EQ(ws->ExecuteSQL(u"INSERT INTO Parcels (OBJECTID, NAME) VALUES (1, 'twice')"), GDB_E_CONSTRAINT);
    InsertRow(table.Get(), u"also kept", 4);
    ASSERT_EQ(edit->StopEditOperation(), S_OK);
    // Nothing of the session is seen by another connection before it is saved.
    EXPECT_EQ(RawText("SELECT count(*) FROM parcels"), "0");
    ASSERT_EQ(edit->StopEditing(VARIANT_TRUE), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(RawText("SELECT name FROM parcels ORDER BY objectid"), "kept|also kept");
    // Id 2 went with the aborted operation and 3 with the row that got no name, so "also kept" has
    // 4. Sequences of the server do not go back on a rollback, and gaps like this are normal.
    EXPECT_EQ(RawText("SELECT objectid FROM parcels ORDER BY objectid"), "1|4");

    // A session that is not saved leaves the server as it was.
    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    // Written without an edit operation around it: the session alone must be enough to hold the
    // row back and drop it at the end.
    InsertRow(table.Get(), u"dropped", 4);
    ASSERT_EQ(edit->StopEditing(VARIANT_FALSE), S_OK);
    EXPECT_EQ(RawText("SELECT count(*) FROM parcels"), "2");
}

TEST_F(ServerEngine, AnotherProcessSeesCommittedRowsAndNewTables) {
    ComPtr<IWorkspace> ws = Open();
    ASSERT_TRUE(ws);
    ComPtr<ITable> table = NewTable(ws.Get());
    ASSERT_TRUE(table);
    // Written outside an edit session, so it is committed at once and the child can find it.
    InsertRow(table.Get(), u"parent", 1);
    // The child makes connections of its own: the parent's workspace goes first, so that
    // the child does not find it in the process's list of open workspaces.
    table = nullptr;
    ws = nullptr;
    // Raw() must not be used before this point in the test: the child would inherit the open
    // socket, and two processes would share one server session.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process of its own: its own connection, its own workspace object.
        bool ok = true;
        {
            // The inner block releases the child's table and workspace before std::_Exit, which
            // runs no destructors itself.
            ComPtr<IWorkspace> mine = Open();
            ComPtr<ITable> t;
            // The conditions stop at the first failure, so the table is read only after it was
            // opened. One row means that the parent's insert is visible.
            ok = mine && SUCCEEDED(ComPtr<IFeatureWorkspace>(mine)->OpenTable(u"Parcels", &t)) && Ids(t.Get()).size() == 1;
            // Id 2 shows that both processes draw from one sequence on the server; numbering kept
            // in each process could hand out 1 again.
            ok = ok && InsertRow(t.Get(), u"child", 2) == 2 && NewTable(mine.Get(), u"Roads");
        }
        // Failures of EXPECT checks in the child are recorded only in its own copy of the test
        // state, so they have to be turned into the exit status for the parent to learn of them.
        std::_Exit(ok && !::testing::Test::HasFailure() ? 0 : 1);
    }
    int status = 0;
    // Waiting for the child to end comes before the parent opens its workspace again, so that all
    // of the child's work is finished by then.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ws = Open();
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenTable(u"Parcels", &table), S_OK);
    EXPECT_EQ(Ids(table.Get()), (std::vector<LONGLONG>{1, 2}));
    ComPtr<ITable> roads;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenTable(u"Roads", &roads), S_OK) << Utf16ToUtf8(ErrorText());
    if (roads) {
        // The table made by the other process can be written here as well, and its numbering
        // starts at 1 like that of a table made in this one.
        EXPECT_EQ(InsertRow(roads.Get(), u"main street", 1), 1);
    }
}

}  // namespace
}  // namespace gdbtest
