#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include "platform/com/Heap.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Selection.h"
#include "platform/gdb/Subtypes.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

class Faults : public KindTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace();
        m_table = NewTable(m_ws);
        ComPtr<IFeatureWorkspace> fws(m_ws.Get());
        auto fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                  {u"CODE", tavoFieldTypeInteger, 0, false},
                                  {u"NOTE", tavoFieldTypeString}});
        EXPECT_EQ(fws->CreateTable(u"Strict", fields, nullptr, nullptr, u"", &m_strict), S_OK);
    }
    std::string File() const { return (m_dir / "test.geodatabase").string(); }
    // Writes of Parcels whose VALUE is 13 fail in the statement, and what the statement's
    // triggers wrote with them: SQLite triggers of the file, or PostgreSQL triggers of the
    // server table (the front's virtual tables take none). Each row written is seen in Seen.
    void RefuseThirteen() {
        if (OnServer()) {
            const std::string parcels = ServerTable("test.geodatabase", "Parcels");
            const std::string seen = ServerTable("test.geodatabase", "Seen");
            const std::string schema = testing_support::ServerDatabase::StoredName("g_test_geodatabase");
            ASSERT_TRUE(ClusterDatabase().Run(
                "CREATE TABLE " + seen + " (value bigint);"
                "CREATE FUNCTION " + schema + ".a_seen() RETURNS trigger LANGUAGE plpgsql AS "
                "$$BEGIN INSERT INTO " + seen + " VALUES (NEW.value); RETURN NEW; END$$;"
                "CREATE FUNCTION " + schema + ".b_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                "$$BEGIN IF NEW.value = 13 THEN RAISE EXCEPTION 'refused' USING ERRCODE = 'check_violation'; END IF; "
                "RETURN NEW; END$$;"
                "CREATE TRIGGER a_seen AFTER INSERT ON " + parcels + " FOR EACH ROW EXECUTE FUNCTION " + schema + ".a_seen();"
                "CREATE TRIGGER b_refuse AFTER INSERT ON " + parcels + " FOR EACH ROW EXECUTE FUNCTION " + schema + ".b_refuse()"));
            return;
        }
        ASSERT_EQ(m_ws->ExecuteSQL(u"CREATE TABLE Seen (value INTEGER)"), S_OK);
        ASSERT_EQ(m_ws->ExecuteSQL(u"CREATE TRIGGER seen AFTER INSERT ON Parcels BEGIN INSERT INTO Seen VALUES (NEW.VALUE); END"), S_OK);
        ASSERT_EQ(m_ws->ExecuteSQL(u"CREATE TRIGGER refuse AFTER INSERT ON Parcels WHEN NEW.VALUE = 13 "
                                   u"BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  S_OK);
    }
    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_table;
    ComPtr<ITable> m_strict;
};

TEST_P(Faults, StoringNullIntoANonNullableFieldFails) {
    ComPtr<IRow> row;
    ASSERT_EQ(m_strict->CreateRow(&row), S_OK);  // the zero of the type was stored
    ASSERT_EQ(row->put_Value(1, Null()), S_OK);
    EXPECT_EQ(row->Store(), GDB_E_FIELD_NOT_NULLABLE);
    EXPECT_FALSE(ErrorText().empty());
    ComPtr<IRowBuffer> buf;
    m_strict->CreateRowBuffer(&buf);
    buf->put_Value(1, Null());
    ComPtr<ICursor> ins;
    m_strict->Insert(VARIANT_FALSE, &ins);
    EXPECT_EQ(ins->InsertRow(buf, nullptr), GDB_E_FIELD_NOT_NULLABLE);
    EXPECT_EQ(StoredCount("Strict"), 1);
    ComPtr<IRow> stored;
    m_strict->GetRow(1, &stored);
    Var code;
    stored->get_Value(1, &code);
    EXPECT_EQ(code.v.vt, VT_I4);
    EXPECT_EQ(code.v.lVal, 0);
}

TEST_P(Faults, FailedStatementInsideATransactionLeavesTheFileAsBefore) {
    QUORVEL_SKIP_WITHOUT_FILE("a statement that rolls the whole transaction back is a trigger of the SQLite file");
    InsertRow(m_table, u"before", 1);
    ComPtr<ITransactions> tx(m_ws.Get());
    ASSERT_EQ(tx->StartTransaction(), S_OK);
    InsertRow(m_table, u"inside", 2);
    ComPtr<IRowBuffer> buf;
    m_strict->CreateRowBuffer(&buf);
    ComPtr<IRowBufferImpl> impl(buf.Get());
    impl->SetOID(1);
    ComPtr<ICursor> ins;
    m_strict->Insert(VARIANT_FALSE, &ins);
    ASSERT_EQ(ins->InsertRow(buf, nullptr), S_OK);
    // A row whose value SQLite refuses: the statement fails, the transaction is rolled back.
    ASSERT_EQ(m_ws->ExecuteSQL(u"CREATE TRIGGER refuse BEFORE INSERT ON Parcels WHEN NEW.VALUE = 13 "
                               u"BEGIN SELECT RAISE(ROLLBACK, 'refused'); END"),
              S_OK);
    ComPtr<IRow> bad;
    ASSERT_EQ(m_table->CreateRow(&bad), S_OK);  // VALUE is NULL here
    bad->put_Value(2, I4(13));
    ComPtr<IRowBuffer> b13;
    m_table->CreateRowBuffer(&b13);
    b13->put_Value(2, I4(13));
    ComPtr<ICursor> ins2;
    m_table->Insert(VARIANT_FALSE, &ins2);
    EXPECT_EQ(ins2->InsertRow(b13, nullptr), GDB_E_CONSTRAINT);
    // A write after the loss does not reach the file on its own either.
    InsertRow(m_table, u"after the loss", 3);
    EXPECT_EQ(StoredCount("Parcels"), 1);
    // Nothing of the transaction may be committed now: it was lost with the failure.
    EXPECT_EQ(tx->CommitTransaction(), GDB_E_TRANSACTION_LOST);
    VARIANT_BOOL in;
    tx->InTransaction(&in);
    EXPECT_EQ(in, VARIANT_FALSE);
    EXPECT_EQ(StoredCount("Parcels"), 1);
    EXPECT_EQ(StoredCount("Strict"), 0);
    EXPECT_EQ(Ids(m_table), std::vector<LONGLONG>{1});

    // A statement that fails alone (a duplicate id) undoes only itself; abort undoes the rest.
    ASSERT_EQ(tx->StartTransaction(), S_OK);
    InsertRow(m_table, u"inside", 3);
    ComPtr<IRowBuffer> dup;
    m_table->CreateRowBuffer(&dup);
    ComPtr<IRowBufferImpl>(dup.Get())->SetOID(1);
    ComPtr<ICursorDirectInsert> direct(ins2.Get());
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->InsertRowKeepingIds(dup, nullptr), GDB_E_CONSTRAINT);
    EXPECT_FALSE(ErrorText().empty());
    ASSERT_EQ(tx->AbortTransaction(), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 1);
}

TEST_P(Faults, PendingRowsLostWithAFailureAreReportedAtFlush) {
    QUORVEL_SKIP_WITHOUT_FILE("a statement that rolls the whole transaction back is a trigger of the SQLite file");
    ASSERT_EQ(m_ws->ExecuteSQL(u"CREATE TRIGGER refuse BEFORE INSERT ON Parcels WHEN NEW.VALUE = 13 "
                               u"BEGIN SELECT RAISE(ROLLBACK, 'refused'); END"),
              S_OK);
    ComPtr<ICursor> ins;
    ASSERT_EQ(m_table->Insert(VARIANT_TRUE, &ins), S_OK);
    ComPtr<IRowBuffer> buf;
    m_table->CreateRowBuffer(&buf);
    buf->put_Value(2, I4(1));
    ASSERT_EQ(ins->InsertRow(buf, nullptr), S_OK);
    buf->put_Value(2, I4(13));
    EXPECT_EQ(ins->InsertRow(buf, nullptr), GDB_E_CONSTRAINT);
    // The failure took the pending row with it: the flush must not report it written.
    EXPECT_EQ(ins->Flush(), GDB_E_TRANSACTION_LOST);
    EXPECT_FALSE(ErrorText().empty());
    EXPECT_EQ(StoredCount("Parcels"), 0);
    buf->put_Value(2, I4(2));
    ASSERT_EQ(ins->InsertRow(buf, nullptr), S_OK);
    EXPECT_EQ(ins->Flush(), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 1);
}

// Inside a transaction a buffered row that fails undoes itself and what its statement's
// triggers wrote, and nothing else: the rows pending before and after it are written, the
// transaction stays open and commits. Pending rows inside an edit operation go with its undo.
TEST_P(Faults, AFailedBufferedRowInsideATransactionUndoesOnlyItself) {
    RefuseThirteen();
    ComPtr<IWorkspaceEdit> edit(m_ws.Get());
    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    ComPtr<ICursor> ins;
    ASSERT_EQ(m_table->Insert(VARIANT_TRUE, &ins), S_OK);
    ComPtr<IRowBuffer> buf;
    m_table->CreateRowBuffer(&buf);
    for (LONG value : {1, 13, 2}) {
        buf->put_Value(2, I4(value));
        EXPECT_EQ(ins->InsertRow(buf, nullptr), value == 13 ? GDB_E_CONSTRAINT : S_OK) << value;
        EXPECT_EQ(ins->Flush(), S_OK) << value;
    }
    buf->put_Value(2, I4(3));
    ASSERT_EQ(ins->InsertRow(buf, nullptr), S_OK);  // pending when the operation is undone
    ASSERT_EQ(edit->AbortEditOperation(), S_OK);
    EXPECT_EQ(ins->Flush(), S_OK);
    EXPECT_EQ(Ids(m_table), std::vector<LONGLONG>{});

    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    for (LONG value : {4, 13, 5}) {
        buf->put_Value(2, I4(value));
        EXPECT_EQ(ins->InsertRow(buf, nullptr), value == 13 ? GDB_E_CONSTRAINT : S_OK) << value;
    }
    ASSERT_EQ(edit->StopEditOperation(), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 0);
    ASSERT_EQ(edit->StopEditing(VARIANT_TRUE), S_OK);
    ins = nullptr;
    EXPECT_EQ(Ids(m_table, u"VALUE IN (4, 5)").size(), 2u);
    EXPECT_EQ(StoredCount("Parcels"), 2);
    EXPECT_EQ(StoredCount("Seen"), 2);
}

TEST_P(Faults, ADeletedObjectsIdIsNeverGivenToANewRow) {
    InsertRow(m_table, u"a", 1);
    LONGLONG last = InsertRow(m_table, u"b", 2);
    ComPtr<IRow> row;
    m_table->GetRow(last, &row);
    ASSERT_EQ(row->Delete(), S_OK);
    EXPECT_EQ(InsertRow(m_table, u"c", 3), last + 1);
    // Also across a reopen of the file.
    ComPtr<IRow> again;
    m_table->GetRow(last + 1, &again);
    again->Delete();
    m_table = nullptr;
    again = nullptr;
    row = nullptr;
    m_strict = nullptr;
    m_ws = nullptr;
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(OpenWorkspace("test.geodatabase", m_kind, &ws), S_OK);
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<ITable> t;
    fws->OpenTable(u"Parcels", &t);
    EXPECT_EQ(InsertRow(t, u"d", 4), last + 2);
}

TEST_P(Faults, ASecondConnectionSeesCommittedWorkOnly) {
    ComPtr<ITransactions> tx(m_ws.Get());
    ASSERT_EQ(tx->StartTransaction(), S_OK);
    InsertRow(m_table, u"pending", 1);
    // The raw reader waits for the writer's lock only up to its time-out and sees nothing.
    EXPECT_LE(StoredCount("Parcels"), 0);
    ASSERT_EQ(tx->CommitTransaction(), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 1);

    // A second process sees the committed row through its own workspace.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0 && OnServer()) {
        const auto name = ClusterDatabase().ReadOnce("SELECT name FROM " + ServerTable("test.geodatabase", "Parcels"));
        _exit(!name ? 3 : *name == "pending" ? 0 : 4);
    }
    if (pid == 0) {
        sqlite3* db = nullptr;
        int code = 3;
        if (sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT NAME FROM Parcels", -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                code = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "pending" ? 0 : 4;
            sqlite3_finalize(s);
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_EQ(tx->StartTransaction(), S_OK);
    InsertRow(m_table, u"dropped", 2);
    ASSERT_EQ(tx->AbortTransaction(), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 1);
}

// Another process's writer of the SQLite file, released from a thread of this one.
class FaultsThreads : public Faults {};

TEST_P(FaultsThreads, AnotherWriterIsWaitedForNotFailed) {
    QUORVEL_SKIP_WITHOUT_FILE("the other writer holds the SQLite file's lock");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    // The engine's write waits for the other writer (busy time-out) instead of failing.
    EXPECT_EQ(InsertRow(m_table, u"after", 1), 1);
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(StoredCount("Parcels"), 1);
}

TEST_P(Faults, SixteenBitTextWithALoneSurrogateSurvives) {
    QUORVEL_SKIP_WITHOUT_FILE("16-bit text with a lone surrogate has no UTF-8 form (the server refuses it)");
    const char16_t text[] = {u'a', 0xD800, u'b', 0xDC01, 0xD83D, 0xDE00, u'z'};
    std::u16string value(text, 7);
    ComPtr<IRow> row;
    m_table->CreateRow(&row);
    Var v(value);
    ASSERT_EQ(row->put_Value(1, v.v), S_OK);
    ASSERT_EQ(row->Store(), S_OK);
    row = nullptr;
    ComPtr<IRow> back;
    ASSERT_EQ(m_table->GetRow(1, &back), S_OK);
    Var out;
    back->get_Value(1, &out);
    EXPECT_EQ(out.Text(), value);
    // The stored bytes are the 16-bit units themselves.
    sqlite3* db = nullptr;
    sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT NAME FROM Parcels", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    std::u16string raw(static_cast<const char16_t*>(sqlite3_column_text16(s, 0)), sqlite3_column_bytes16(s, 0) / 2);
    EXPECT_EQ(raw, value);
    sqlite3_finalize(s);
    sqlite3_close(db);
    // Lengths count 16-bit units: 7 units do not fit a field of 6.
    ComPtr<IFeatureWorkspace> fws(m_ws.Get());
    ComPtr<ITable> shortText;
    fws->CreateTable(u"Short", MakeFields({{u"T", tavoFieldTypeString, 6}}), nullptr, nullptr, u"", &shortText);
    ComPtr<IRowBuffer> buf;
    shortText->CreateRowBuffer(&buf);
    EXPECT_EQ(buf->put_Value(0, v.v), GDB_E_VALUE_TOO_LONG);
}

QUORVEL_ON_ENGINE_KINDS(Faults);
QUORVEL_ON_ENGINE_KINDS(FaultsThreads);

}  // namespace
}  // namespace gdbtest

namespace gdbtest {
namespace {

class FaultsOutOfMemory : public GdbTest {};

// Every allocation of a write and a read may fail: each step then fails cleanly, nothing
// leaks, and what was written stays readable.
TEST_F(FaultsOutOfMemory, EachAllocationOfAWriteAndAReadMayFail) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> table = NewTable(ws);
    Var name(u"copied name text");
    int64_t before = com::LiveBlocks();
    int failures = 0;
    for (int n = 1; n < 200; ++n) {
        bool failed = false;
        {
            com::ScopedAllocationFailure fail(n);
            ComPtr<IRowBuffer> buf;
            HRESULT hr = table->CreateRowBuffer(&buf);
            if (SUCCEEDED(hr)) {
                hr = buf->put_Value(1, name.v);
                if (SUCCEEDED(hr)) hr = buf->put_Value(4, Date(45000.25));
                ComPtr<ICursor> ins;
                if (SUCCEEDED(hr)) hr = table->Insert(VARIANT_FALSE, &ins);
                Var oid;
                if (SUCCEEDED(hr)) hr = ins->InsertRow(buf, &oid);
                ComPtr<ICursor> c;
                if (SUCCEEDED(hr)) hr = table->Search(nullptr, VARIANT_FALSE, &c);
                ComPtr<IRow> row;
                while (SUCCEEDED(hr) && (hr = c->NextRow(&row)) == S_OK) {
                    Var v;
                    hr = row->get_Value(1, &v);
                }
            }
            failed = FAILED(hr);
            if (failed) {
                EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
            }
        }
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(com::LiveBlocks(), before) << "allocation " << n;
        if (!failed) break;
        ++failures;
    }
    EXPECT_GT(failures, 3);
    // Every row that was written reads back whole.
    ComPtr<ICursor> c;
    ASSERT_EQ(table->Search(nullptr, VARIANT_FALSE, &c), S_OK);
    ComPtr<IRow> row;
    while (c->NextRow(&row) == S_OK) {
        Var v;
        row->get_Value(1, &v);
        EXPECT_EQ(v.Text(), u"copied name text");
    }
}

}  // namespace
}  // namespace gdbtest

namespace gdbtest {
namespace {

// The catalog's work allocates through the standard library too (texts, field lists, subtype
// maps, the open tables): every allocation of a table's creation, its subtypes, a selection
// and a transaction fails in turn. Each step then fails with E_OUTOFMEMORY and error info,
// leaks nothing, leaves what it did not finish unwritten, and the workspace stays usable.
TEST_F(FaultsOutOfMemory, EachAllocationOfCatalogWorkMayFail) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<ITransactions> tx(ws.Get());
    ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                         {u"CODE", tavoFieldTypeInteger},
                                         {u"NOTE", tavoFieldTypeString, 40}});
    ComPtr<IQueryFilter> filter;
    ASSERT_EQ(AfCreateInstance(CLSID_QueryFilter, filter), S_OK);
    ASSERT_EQ(filter->put_WhereClause(u"CODE = 1"), S_OK);
    Var note(u"a note of the subtype");
    const int64_t before = com::LiveBlocks();
    int failures = 0;
    bool exhausted = false;
    for (int n = 1; n < 3000 && !exhausted; ++n) {
        SCOPED_TRACE(n);
        const std::u16string name = u"T" + Utf8ToUtf16(std::to_string(n));
        const int64_t attempts = com::AllocationAttempts();
        HRESULT hr;
        int step = 0;
        {
            com::ScopedAllocationFailure fail(n);
            ComPtr<ITable> table;
            hr = fws->CreateTable(name.c_str(), fields, nullptr, nullptr, u"", &table);
            ComPtr<ISubtypes> subtypes(table.Get());
            if (SUCCEEDED(hr)) ++step, hr = subtypes->put_SubtypeFieldName(u"CODE");
            if (SUCCEEDED(hr)) ++step, hr = subtypes->AddSubtype(1, u"One");
            if (SUCCEEDED(hr)) ++step, hr = subtypes->put_DefaultSubtypeCode(1);
            if (SUCCEEDED(hr)) ++step, hr = subtypes->put_DefaultValue(1, u"NOTE", note.v);
            if (SUCCEEDED(hr)) ++step, hr = tx->StartTransaction();
            if (SUCCEEDED(hr)) {
                ComPtr<IRow> row;
                ++step, hr = table->CreateRow(&row);
                if (SUCCEEDED(hr)) {
                    ++step;
                    HRESULT commit = tx->CommitTransaction();
                    if (SUCCEEDED(hr)) hr = commit;
                } else {
                    tx->AbortTransaction();
                }
            }
            ComPtr<ITableSelect> select(table.Get());
            ComPtr<ISelectionSet> selection;
            if (SUCCEEDED(hr)) ++step, hr = select->Select(filter, tavoSelectionTypeIDSet, tavoSelectionOptionNormal, nullptr, &selection);
            LONGLONG count = 0;
            if (SUCCEEDED(hr)) ++step, hr = selection->get_Count(&count);
            if (SUCCEEDED(hr)) {
                EXPECT_EQ(count, 1);
            }
        }
        exhausted = com::AllocationAttempts() - attempts < n;
        VARIANT_BOOL open = VARIANT_TRUE;
        tx->InTransaction(&open);
        if (open) tx->AbortTransaction();
        if (FAILED(hr)) {
            ++failures;
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_FALSE(ErrorText().empty()) << "step " << step;
            // A table whose creation failed is not in the file.
            ComPtr<ITable> missing;
            HRESULT opened = fws->OpenTable(name.c_str(), &missing);
            if (SUCCEEDED(opened)) {
                ComPtr<ISubtypes> subtypes(missing.Get());
                LONG code = -2;
                EXPECT_EQ(subtypes->get_DefaultSubtypeCode(&code), S_OK);
            } else {
                EXPECT_EQ(opened, GDB_E_TABLE_NOT_FOUND);
            }
        }
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(com::LiveBlocks(), before);
    }
    EXPECT_TRUE(exhausted);
    EXPECT_GT(failures, 20);
    // The workspace is still whole: a last table is made and used without failure.
    ComPtr<ITable> last;
    ASSERT_EQ(fws->CreateTable(u"Last", fields, nullptr, nullptr, u"", &last), S_OK);
    ComPtr<IRow> row;
    ASSERT_EQ(last->CreateRow(&row), S_OK);
    ASSERT_EQ(row->put_Value(2, note.v), S_OK);
    EXPECT_EQ(row->Store(), S_OK);
}

}  // namespace
}  // namespace gdbtest

#include "platform/gdb/FeatureProject.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {
namespace {

// Runs work (given the run's number as text and a step counter) with each allocation
// failing in turn until a run needs fewer allocations than the one that fails. A failed run
// has error info and is checked by `failed`, a run that did its work (a failed allocation it
// could do without) by `passed`; no run leaks. The number of failed runs.
template <typename Work, typename Failed, typename Passed>
int SweepAllocations(Work&& work, Failed&& failed, Passed&& passed) {
    const int64_t before = com::LiveBlocks();
    int failures = 0;
    bool exhausted = false;
    for (int n = 1; n < 5000 && !exhausted; ++n) {
        SCOPED_TRACE(n);
        const std::u16string number = Utf8ToUtf16(std::to_string(n));
        const int64_t attempts = com::AllocationAttempts();
        HRESULT hr;
        int step = 0;
        {
            com::ScopedAllocationFailure fail(n);
            hr = work(number, step);
        }
        exhausted = com::AllocationAttempts() - attempts < n;
        if (FAILED(hr)) {
            ++failures;
            EXPECT_FALSE(ErrorText().empty()) << "step " << step << " 0x" << std::hex << hr;
            failed(number, step);
        } else {
            passed(number, step);
        }
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(com::LiveBlocks(), before);
    }
    EXPECT_TRUE(exhausted);
    return failures;
}
template <typename Work, typename Failed>
int SweepAllocations(Work&& work, Failed&& failed) {
    return SweepAllocations(std::forward<Work>(work), std::forward<Failed>(failed), [](const std::u16string&, int) {});
}

// Feature classes under failing allocations: a class's creation (its spatial reference and
// the OGC tables), a shape put, written, projected and written again, read back and found by a spatial filter. Each
// allocation fails in turn; the step then fails with error info (E_OUTOFMEMORY, or the
// geometry platform's failure where PROJ ran out), leaks nothing, and a class whose
// creation failed is not in the file.
TEST_F(FaultsOutOfMemory, EachAllocationOfFeatureWorkMayFail) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<ISpatialReference> sr = geomtest::SR(32632), wgs84 = geomtest::SR(4326);
    ComPtr<IGeometry> square = geomtest::Polygon({{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}});
    ComPtr<ISpatialFilter> filter;
    ASSERT_EQ(AfCreateInstance(CLSID_SpatialFilter, filter), S_OK);
    ASSERT_EQ(filter->putref_Geometry(square), S_OK);
    // Envelopes only: GEOS itself keeps a piece of a ring it could not finish when memory
    // runs out (the geometry tests sweep its predicates).
    ASSERT_EQ(filter->put_SpatialRel(tavoSpatialRelEnvelopeIntersects), S_OK);
    ComPtr<IFields> fields = FeatureFields({tavoGeometryPolygon, false, false, sr});
    auto work = [&](const char16_t* name, int& step) {
        ComPtr<IFeatureClass> fc;
        HRESULT hr = fws->CreateFeatureClass(name, fields, nullptr, nullptr, tavoFTAnnotation, u"SHAPE", u"", &fc);
        ComPtr<IFeature> feature;
        if (SUCCEEDED(hr)) ++step, hr = fc->CreateFeature(&feature);
        if (SUCCEEDED(hr)) ++step, hr = feature->putref_Shape(square);
        if (SUCCEEDED(hr)) ++step, hr = feature->Store();
        // An annotation feature's shape projected into another system, stored back.
        if (SUCCEEDED(hr)) ++step, hr = ComPtr<IFeatureProject>(feature.Get())->Project(wgs84);
        if (SUCCEEDED(hr)) ++step, hr = feature->Store();
        ComPtr<ICursor> cursor;
        if (SUCCEEDED(hr)) ++step, hr = ComPtr<ITable>(fc.Get())->Search(ComPtr<IQueryFilter>(filter.Get()), VARIANT_FALSE, &cursor);
        ComPtr<IRow> row;
        if (SUCCEEDED(hr)) ++step, hr = cursor->NextRow(&row);
        ComPtr<IGeometry> shape;
        if (hr == S_OK) ++step, hr = ComPtr<IFeature>(row.Get())->get_Shape(&shape);
        if (SUCCEEDED(hr)) {
            EXPECT_TRUE(shape);
        }
        return hr;
    };
    int step = 0;
    ASSERT_EQ(work(u"Warm", step), S_OK);  // the geometry engine's caches of the thread are made once
    const int failures = SweepAllocations(
        [&](const std::u16string& n, int& s) { return work((u"F" + n).c_str(), s); },
        [&](const std::u16string& n, int s) {
            if (s == 0) {
                ComPtr<ITable> missing;
                EXPECT_EQ(fws->OpenTable((u"F" + n).c_str(), &missing), GDB_E_TABLE_NOT_FOUND);
            }
        });
    EXPECT_GT(failures, 20);
}

}  // namespace
}  // namespace gdbtest

#include "platform/gdb/FeatureDataset.h"

namespace gdbtest {
namespace {

// Feature datasets under failing allocations: a dataset's creation with its spatial
// reference, a feature class made in it, the class's dataset and the dataset's extent.
// Each step fails with error info and leaks nothing; a dataset or class whose creation
// failed is not in the file, and a class is made with its membership or not at all.
TEST_F(FaultsOutOfMemory, EachAllocationOfFeatureDatasetWorkMayFail) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<ISpatialReference> sr = geomtest::SR(32632);
    ComPtr<IFields> fields = FeatureFields({tavoGeometryPoint, false, false, nullptr});
    auto work = [&](const std::u16string& name, int& step) {
        ComPtr<IFeatureDataset> d;
        HRESULT hr = fws->CreateFeatureDataset((u"D" + name).c_str(), sr, &d);
        ComPtr<IFeatureClass> fc;
        if (SUCCEEDED(hr)) ++step, hr = d->CreateFeatureClass((u"C" + name).c_str(), fields, nullptr, nullptr, tavoFTSimple,
                                                              u"SHAPE", u"", &fc);
        ComPtr<IFeatureDataset> of;
        if (SUCCEEDED(hr)) ++step, hr = fc->get_FeatureDataset(&of);
        ComPtr<IEnvelope> extent;
        if (SUCCEEDED(hr)) ++step, hr = ComPtr<IGeoDataset>(d.Get())->get_Extent(&extent);
        return hr;
    };
    int step = 0;
    ASSERT_EQ(work(u"Warm", step), S_OK);
    const int failures = SweepAllocations(work, [&](const std::u16string& name, int s) {
        ComPtr<IFeatureDataset> d;
        HRESULT opened = fws->OpenFeatureDataset((u"D" + name).c_str(), &d);
        if (s == 0) {
            EXPECT_EQ(opened, GDB_E_TABLE_NOT_FOUND);
        }
        ComPtr<IFeatureClass> fc;
        opened = fws->OpenFeatureClass((u"C" + name).c_str(), &fc);
        if (s <= 1) {
            EXPECT_EQ(opened, GDB_E_TABLE_NOT_FOUND);
        } else {
            ComPtr<IFeatureDataset> of;
            EXPECT_EQ(fc->get_FeatureDataset(&of), S_OK);
        }
    });
    EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace gdbtest

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "platform/gdb/GdbXml.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Replica.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/GDBReplicationUtil.h"
#include "tests/support/SqliteFile.h"

namespace gdbtest {
namespace {

// Adds a line "table|value|..." for each row.
void AddLines(std::string& all, const std::string& table, const std::vector<testing_support::SqlRow>& rows) {
    for (const auto& row : rows) {
        all += table;
        for (const auto& value : row) all += "|" + value.value_or("NULL");
        all += "\n";
    }
}

// Everything a connection of its own reads in a file: its schema and every row of every
// table, a line each.
std::string Contents(const std::string& file) {
    testing_support::SqliteFile f(file);
    std::string all;
    auto add = [&](const std::string& table, const std::string& sql) { AddLines(all, table, f.Rows(sql)); };
    add("", "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    for (const std::string& table : f.Tables()) add(table, "SELECT * FROM \"" + table + "\"");
    add("sqlite_sequence", "SELECT * FROM sqlite_sequence");
    return all;
}

// The same of a geodatabase's schema on the server: its tables and every row of each. (Where
// an identity stands is left out: a server sequence does not go back with a rollback, it
// leaves a gap; ids are never given twice either way.)
std::string ServerContents(testing_support::ServerDatabase& db, const std::string& schema) {
    std::string all;
    auto add = [&](const std::string& table, const std::string& sql) { AddLines(all, table, db.Rows(sql)); };
    const std::string quoted = testing_support::ServerDatabase::StoredName(schema);
    add("", "SELECT table_name, column_name, data_type FROM information_schema.columns WHERE table_schema = '" + schema +
                "' ORDER BY table_name, ordinal_position");
    for (const auto& table : db.Rows("SELECT table_name FROM information_schema.tables WHERE table_schema = '" + schema +
                                     "' ORDER BY table_name"))
        add(*table[0], "SELECT * FROM " + quoted + "." + testing_support::ServerDatabase::StoredName(*table[0]) + " ORDER BY 1");
    return all;
}

// A dataset is written only when the object handed out for it can be made: relationship
// classes without and with a table of their own made in the workspace, and a table, a
// relationship class and a feature dataset made in a version. Each allocation of the call
// fails in turn; the call then fails with E_OUTOFMEMORY and the file holds exactly what it
// held before (so the same name is free for the next run); the run that no longer fails
// hands out the dataset.
TEST_F(FaultsOutOfMemory, EachAllocationOfADatasetsCreationMayFail) {
    ComPtr<IWorkspace> ws = NewWorkspace("test.sde", CLSID_SdeWorkspaceFactory);
    const std::string file = Utf16ToUtf8(Path("test.sde"));
    auto Contents = [&](const std::string& path) {
        return OnServer(CLSID_SdeWorkspaceFactory) ? ServerContents(ClusterDatabase(), "g_test_sde") : gdbtest::Contents(path);
    };
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<ITable> parcels = NewTable(ws, u"Parcels"), owners = NewTable(ws, u"Owners");
    ComPtr<IObjectClass> origin(parcels.Get()), destination(owners.Get());
    ComPtr<IVersion> work;
    ASSERT_EQ(ComPtr<IVersion>(ws.Get())->CreateVersion(u"editor.Work", &work), S_OK);
    ComPtr<IFeatureWorkspace> vfws(work.Get());
    ComPtr<ISpatialReference> sr = geomtest::SR(32632);
    ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"CODE", tavoFieldTypeInteger}});
    auto relationship = [&](IFeatureWorkspace* where, const std::u16string& name, bool attributed,
                            ComPtr<IUnknown>& out) {
        ComPtr<IRelationshipClass> r;
        HRESULT hr = where->CreateRelationshipClass(
            name.c_str(), origin, destination, u"owned by", u"owns",
            attributed ? tavoRelCardinalityManyToMany : tavoRelCardinalityOneToMany, tavoRelNotificationNone, VARIANT_FALSE,
            attributed ? VARIANT_TRUE : VARIANT_FALSE, attributed ? fields.Get() : nullptr, u"OBJECTID", u"OBJECTID",
            attributed ? u"PARCEL_ID" : u"VALUE", u"OWNER_ID", &r);
        out = ComPtr<IUnknown>(r.Get());
        return hr;
    };
    struct Case {
        const char* what;
        IUnknown* workspace;  // of the object handed out
        std::function<HRESULT(const std::u16string&, ComPtr<IUnknown>&)> create;
    };
    const Case cases[] = {
        {"relationship class", ws, [&](const std::u16string& n, ComPtr<IUnknown>& out) { return relationship(fws, n, false, out); }},
        {"attributed relationship class", ws,
         [&](const std::u16string& n, ComPtr<IUnknown>& out) { return relationship(fws, n, true, out); }},
        {"table in a version", work,
         [&](const std::u16string& n, ComPtr<IUnknown>& out) {
             ComPtr<ITable> t;
             HRESULT hr = vfws->CreateTable(n.c_str(), fields, nullptr, nullptr, u"", &t);
             out = ComPtr<IUnknown>(t.Get());
             return hr;
         }},
        {"relationship class in a version", work,
         [&](const std::u16string& n, ComPtr<IUnknown>& out) { return relationship(vfws, n, true, out); }},
        {"feature dataset in a version", work,
         [&](const std::u16string& n, ComPtr<IUnknown>& out) {
             ComPtr<IFeatureDataset> d;
             HRESULT hr = vfws->CreateFeatureDataset(n.c_str(), sr, &d);
             out = ComPtr<IUnknown>(d.Get());
             return hr;
         }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string prefix = u"Made" + Utf8ToUtf16(std::to_string(++number)) + u"_";
        auto lines = [](const std::string& contents) { return std::count(contents.begin(), contents.end(), '\n'); };
        // The first call of its kind makes its caches and the catalog's tables; what a
        // later one writes: the dataset's records and its table.
        std::string before;
        std::ptrdiff_t written = 0;
        for (const char16_t* warm : {u"Warm", u"Warm2"}) {
            ComPtr<IUnknown> made;
            before = Contents(file);
            ASSERT_EQ(c.create(prefix + warm, made), S_OK) << Utf16ToUtf8(ErrorText());
            written = lines(Contents(file)) - lines(before);
        }
        before = Contents(file);
        HRESULT last = E_FAIL;
        ComPtr<IUnknown> made;
        const int failures = SweepAllocations(
            [&](const std::u16string& run, int&) { return last = c.create(prefix + run, made); },
            [&](const std::u16string&, int) {
                EXPECT_EQ(last, E_OUTOFMEMORY);
                EXPECT_FALSE(made);
                EXPECT_EQ(Contents(file), before);
            },
            [&](const std::u16string& run, int) {
                // A failed allocation the call could do without: the dataset is made whole,
                // and the object handed out is named and belongs to the version or workspace
                // it was made in.
                ComPtr<IDataset> dataset;
                BString n;
                ComPtr<IWorkspace> of;
                EXPECT_TRUE(made && made->QueryInterface(IDataset::iid, reinterpret_cast<void**>(&dataset)) == S_OK &&
                            dataset->get_Name(&n) == S_OK && n.view() == prefix + run &&
                            dataset->get_Workspace(&of) == S_OK && IsSameObject(of.Get(), c.workspace));
                made = nullptr;
                std::string now = Contents(file);
                EXPECT_EQ(lines(now) - lines(before), written);
                before = std::move(now);
            });
        EXPECT_GT(failures, 5);
        EXPECT_EQ(last, S_OK);
    }
}

// A replica description of one table of the workspace, for the workspace itself.
ComPtr<IReplicaDescription> DescribeTable(IWorkspace* ws, ITable* table) {
    ComPtr<IEnumNameEdit> names;
    AfCreateInstance(CLSID_NamesEnumerator, names);
    ComPtr<IName> tableName, wsName;
    ComPtr<IDataset>(table)->get_FullName(&tableName);
    names->Add(tableName);
    ComPtr<IDataset>(ws)->get_FullName(&wsName);
    ComPtr<IReplicaDescription> description;
    AfCreateInstance(CLSID_ReplicaDescription, description);
    if (!description ||
        description->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(wsName.Get()), tavoModelTypeSimple) != S_OK)
        return nullptr;
    return description;
}

// Replicas under failing allocations: a parent replica generated from a description, stored
// and found again by name. Each step fails with error info and leaks nothing, and a replica
// whose storing failed is not in the catalog.
TEST_F(FaultsOutOfMemory, EachAllocationOfReplicaWorkMayFail) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> parcels = NewTable(ws);
    ComPtr<IReplicaDescription> description = DescribeTable(ws, parcels);
    ASSERT_TRUE(description);
    ComPtr<IEnumNameMapping> mappings;
    ComPtr<IReplicaDescriptionNameMappings>(description.Get())->get_NameMappings(&mappings);
    ComPtr<IWorkspaceReplicasAdmin> admin(ws.Get());
    ComPtr<IWorkspaceReplicas> container(ws.Get());
    auto work = [&](const std::u16string& name, int& step) {
        ComPtr<IReplica> replica;
        HRESULT hr = GDBReplicationUtil::GenerateReplica(ws, description, mappings, (u"R" + name).c_str(), 45000.0, nullptr,
                                                         u"", 2, tavoReplicaBothReadWrite, 1, tavoReplicaStateSendingData,
                                                         &replica);
        LONG id = -1;
        if (SUCCEEDED(hr)) ++step, hr = admin->RegisterReplica(replica, &id);
        ComPtr<IReplica> found;
        if (SUCCEEDED(hr)) ++step, hr = container->get_ReplicaByName((u"R" + name).c_str(), &found);
        if (hr == S_FALSE) hr = E_FAIL;
        return hr;
    };
    int step = 0;
    ASSERT_EQ(work(u"Warm", step), S_OK);
    const int failures = SweepAllocations(work, [&](const std::u16string& name, int s) {
        LONG kind = -1;
        HRESULT found = container->get_ReplicaKind((u"R" + name).c_str(), &kind);
        if (s <= 1) {
            EXPECT_EQ(found, S_FALSE);
        } else {
            EXPECT_EQ(found, S_OK);
        }
    });
    EXPECT_GT(failures, 10);
}

// A document's export and import under failing allocations: each run fails with error
// info and leaks nothing; a failed export leaves no file, a failed import no dataset.
TEST_F(FaultsOutOfMemory, EachAllocationOfADocumentsExportAndImportMayFail) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> parcels = NewTable(ws);
    InsertRow(parcels, u"first", 1);
    InsertRow(parcels, u"second", 2);
    ComPtr<IReplicaDescription> description = DescribeTable(ws, parcels);
    ASSERT_TRUE(description);
    ComPtr<IGdbXmlExport> exporter;
    ASSERT_EQ(AfCreateInstance(CLSID_GdbXmlExporter, exporter), S_OK);
    ComPtr<IGdbXmlImport> importer;
    ASSERT_EQ(AfCreateInstance(CLSID_GdbXmlImporter, importer), S_OK);
    // Every path is made before the sweep: the test's own strings must not meet the failures.
    std::vector<std::u16string> documents;
    std::vector<std::string> documentFiles;
    for (int n = 0; n <= 5000; ++n) {
        documentFiles.push_back((m_dir / ("doc" + std::to_string(n) + ".xml")).string());
        documents.push_back(Utf8ToUtf16(documentFiles.back()));
    }
    auto number = [](const std::u16string& name) {
        size_t n = 0;
        for (char16_t c : name) n = n * 10 + static_cast<size_t>(c - u'0');
        return n;
    };
    ComPtr<IReplicaDescriptionOutputFile> output(description.Get());
    auto exportWork = [&](const std::u16string& name, int&) {
        output->put_OutputFile(documents[number(name)].c_str());
        return exporter->ExportReplica(description, 1, -1);
    };
    int step = 0;
    ASSERT_EQ(exportWork(u"0", step), S_OK) << Utf16ToUtf8(ErrorText());
    int failures = SweepAllocations(exportWork, [&](const std::u16string& name, int) {
        struct stat st;
        EXPECT_NE(::stat(documentFiles[number(name)].c_str(), &st), 0);
    });
    EXPECT_GT(failures, 20);

    // A failed import leaves the workspace empty, so runs import into the same one until one
    // succeeds (a failure the import may tolerate); the next run takes a fresh one.
    ComPtr<IWorkspace> warm = NewWorkspace("warm.geodatabase");
    ASSERT_EQ(importer->ImportWorkspace(documents[0].c_str(), warm), S_OK) << Utf16ToUtf8(ErrorText());
    std::vector<ComPtr<IWorkspace>> targets;
    std::vector<std::string> targetFiles;
    for (int i = 0; i < 40; ++i) {
        targetFiles.push_back((m_dir / ("target" + std::to_string(i) + ".geodatabase")).string());
        targets.push_back(NewWorkspace("target" + std::to_string(i) + ".geodatabase"));
    }
    size_t current = 0;
    auto importWork = [&](const std::u16string&, int&) {
        if (current >= targets.size()) return E_UNEXPECTED;
        HRESULT hr = importer->ImportWorkspace(documents[0].c_str(), targets[current]);
        if (SUCCEEDED(hr)) ++current;
        return hr;
    };
    failures = SweepAllocations(importWork, [&](const std::u16string&, int) {
        ASSERT_LT(current, targets.size());
        testing_support::SqliteFile file(targetFiles[current]);
        EXPECT_EQ(file.Rows("SELECT Name FROM GDB_Items WHERE Name <> 'ReplicaLog'").size(), 0u);
    });
    EXPECT_GT(failures, 50);
}

}  // namespace
}  // namespace gdbtest
