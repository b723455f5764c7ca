/*
 * Checks how a table's cursors walk, change and add rows. Each test starts from the same five rows
 * and opens a cursor with Search, Update, Insert or GetRows, then compares what the walk hands out
 * with what the table holds afterwards. Much of it concerns timing: which row object stays valid
 * under recycling, what a walk sees of writes made meanwhile, and when buffered rows reach
 * storage. Several expected ids follow from the five starting rows, so changing those means going
 * through the tests again.
 */
#include <algorithm>
#include <functional>
#include <initializer_list>

#include "platform/com/SafeArray.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

class Cursors : public KindTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace();
        m_table = NewTable(m_ws);
        // Row i gets id i, the name "row" followed by i, and the value 10 times i. A clause such
        // as VALUE >= 30 therefore means ids 3, 4 and 5, and the next row inserted gets id 6.
        for (LONG i = 1; i <= 5; ++i) InsertRow(m_table, u"row" + Utf8ToUtf16(std::to_string(i)), i * 10);
    }
    // Leaves the sub-fields at * unless told otherwise, so a test names fields only when they
    // matter to it.
    ComPtr<IQueryFilter> Filter(const char16_t* where, const char16_t* subFields = u"*") {
        ComPtr<IQueryFilter> f;
        EXPECT_EQ(AfCreateInstance(CLSID_QueryFilter, f), S_OK);
        f->put_WhereClause(where);
        f->put_SubFields(subFields);
        return f;
    }
    // A SAFEARRAY of 64-bit ids in a VARIANT.
    static void IdArray(Var& out, std::initializer_list<LONGLONG> ids) {
        // The variant's type has to state both the array and its 64-bit elements, matching the
        // type the vector is created with.
        out.v.vt = VT_ARRAY | VT_I8;
        out.v.parray = SafeArrayCreateVector(VT_I8, 0, static_cast<ULONG>(ids.size()));
        LONGLONG* p;
        // Access locks the array while its memory is written. It must be paired with the unaccess
        // below, since a locked SAFEARRAY cannot be destroyed.
        SafeArrayAccessData(out.v.parray, reinterpret_cast<void**>(&p));
        std::copy(ids.begin(), ids.end(), p);
        SafeArrayUnaccessData(out.v.parray);
    }
    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_table;
};

TEST_P(Cursors, SearchWalksInIdOrderAndEndsWithSFalseAndNullRow) {
    EXPECT_EQ(Ids(m_table, u"VALUE >= 30"), (std::vector<LONGLONG>{3, 4, 5}));
    ComPtr<ICursor> c;
    ASSERT_EQ(m_table->Search(Filter(u"VALUE = 20"), VARIANT_TRUE, &c), S_OK);
    ComPtr<IRow> a, b;
    ASSERT_EQ(c->NextRow(&a), S_OK);
    // Starts as a non-null value to show that the end of the walk writes null. It is a raw pointer
    // because a ComPtr would try to release this made-up address.
    IRow* end = reinterpret_cast<IRow*>(0x1);
    EXPECT_EQ(c->NextRow(&end), S_FALSE);
    EXPECT_EQ(end, nullptr);
    // Asking again after the end gives the same answer; the cursor does not fail or start over.
    EXPECT_EQ(c->NextRow(&end), S_FALSE);
    EXPECT_EQ(end, nullptr);
    // A recycling cursor hands out one row object; without recycling every row is new.
    for (VARIANT_BOOL recycling : {VARIANT_TRUE, VARIANT_FALSE}) {
        ComPtr<ICursor> c2;
        m_table->Search(nullptr, recycling, &c2);
        c2->NextRow(&a);
        c2->NextRow(&b);
        EXPECT_EQ(IsSameObject(a.Get(), b.Get()), recycling == VARIANT_TRUE);
    }
}

// Spacing and case in the field list do not matter. The id can be read from the row even when the
// list names only NAME and VALUE.
TEST_P(Cursors, SubFieldsForms) {
    for (const char16_t* sub : {u"*", u"NAME, VALUE", u"NAME,VALUE", u"", u" name ,value "}) {
        ComPtr<ICursor> c;
        ASSERT_EQ(m_table->Search(Filter(u"OBJECTID = 2", sub), VARIANT_FALSE, &c), S_OK) << Utf16ToUtf8(sub);
        ComPtr<IRow> row;
        ASSERT_EQ(c->NextRow(&row), S_OK);
        Var name, value, oid;
        row->get_Value(1, &name);
        row->get_Value(2, &value);
        row->get_Value(0, &oid);
        EXPECT_EQ(name.Text(), u"row2");
        EXPECT_EQ(value.v.lVal, 20);
        EXPECT_EQ(oid.v.lVal, 2);
    }
    ComPtr<ICursor> c;
    // An unknown field is refused when the cursor is opened, not at the first row.
    EXPECT_EQ(m_table->Search(Filter(u"", u"NAME, NOPE"), VARIANT_FALSE, &c), E_INVALIDARG);
}

TEST_P(Cursors, WhereClausesThatWriteOrHaveATailAreRefused) {
    const char16_t* bad[] = {
        u"1=1); DELETE FROM Parcels; --",
        u"1=1; DELETE FROM Parcels",
        u"1) UNION SELECT * FROM GDB_Items WHERE (1",
        u"VALUE = (",
        u"NOSUCHFIELD = 1",
        u"1=1 --",
        u"VALUE IN (SELECT VALUE FROM Parcels) ; PRAGMA writable_schema = 1",
        u"load_extension('x') = 1",
    };
    for (const char16_t* where : bad) {
        ComPtr<ICursor> c;
        // Search itself must refuse the clause, before any row is asked for.
        EXPECT_EQ(m_table->Search(Filter(where), VARIANT_FALSE, &c), E_INVALIDARG) << Utf16ToUtf8(where);
        std::u16string text = ErrorText();
        EXPECT_FALSE(text.empty());
        // The error text must not repeat the clause it was given.
        EXPECT_EQ(text.find(u"DELETE"), std::u16string::npos);
        LONGLONG n = 0;
        // RowCount takes a filter too and has to refuse the same clauses.
        EXPECT_EQ(m_table->RowCount(Filter(where), &n), E_INVALIDARG);
    }
    // None of the deletes in the clauses ran: the five rows are still stored.
    EXPECT_EQ(StoredCount("Parcels"), 5);
    // Sub-selects and literals holding the forbidden signs are fine.
    EXPECT_EQ(Ids(m_table, u"OBJECTID IN (SELECT MAX(OBJECTID) FROM Parcels)"), std::vector<LONGLONG>{5});
    EXPECT_EQ(Ids(m_table, u"NAME <> 'a; -- ) ('"), (std::vector<LONGLONG>{1, 2, 3, 4, 5}));
}

TEST_P(Cursors, SearchIsFixedWhenItOpensSoDeletesDuringTheWalkAreSafe) {
    ComPtr<ICursor> c;
    ASSERT_EQ(m_table->Search(nullptr, VARIANT_FALSE, &c), S_OK);
    ComPtr<IRow> row;
    std::vector<LONGLONG> seen;
    while (c->NextRow(&row) == S_OK) {
        LONGLONG oid;
        row->get_OID(&oid);
        seen.push_back(oid);
        // While standing on row 1, row 4 is deleted and a new row gets id 6. The walk must skip
        // the first and not meet the second, which gives 1, 2, 3, 5.
        if (oid == 1) {
            // Delete a later row and add one while walking.
            ComPtr<IRow> later;
            ASSERT_EQ(m_table->GetRow(4, &later), S_OK);
            ASSERT_EQ(later->Delete(), S_OK);
            InsertRow(m_table, u"new", 99);
        }
        // Each row handed out is deleted too, so the cursor must find its next row without the
        // current one.
        ASSERT_EQ(row->Delete(), S_OK);
    }
    EXPECT_EQ(seen, (std::vector<LONGLONG>{1, 2, 3, 5}));
    // Only the row added during the walk is left, as the walk never reached it.
    EXPECT_EQ(Ids(m_table), std::vector<LONGLONG>{6});
}

TEST_P(Cursors, AWalkEndsAtAFailureOfItsQuery) {
    // The clause fails only when the walk reaches the third row.
    ComPtr<ICursor> c;
    // The smallest 64-bit integer has no positive counterpart, so abs fails on it. Rows 1 and 2
    // take the ELSE branch, where abs(1) > 0 holds, and the row with value 30 is where evaluation
    // breaks.
    ASSERT_EQ(m_table->Search(Filter(u"abs(CASE WHEN VALUE = 30 THEN -9223372036854775808 ELSE 1 END) > 0"),
                              VARIANT_FALSE, &c),
              S_OK);
    ComPtr<IRow> row;
    ASSERT_EQ(c->NextRow(&row), S_OK);
    ASSERT_EQ(c->NextRow(&row), S_OK);
    EXPECT_TRUE(FAILED(c->NextRow(&row)));
    EXPECT_FALSE(ErrorText().empty());
    // The walk does not start over.
    EXPECT_EQ(c->NextRow(&row), S_FALSE);
    EXPECT_EQ(row.Get(), nullptr);
}

TEST_P(Cursors, AFailureWhileFixingTheRestOfAWalkIsReturnedByTheNextRow) {
    // A write during the walk makes the cursor read the ids it has not reached; the clause
    // fails on the way, at the third row.
    ComPtr<ICursor> c;
    ASSERT_EQ(m_table->Search(Filter(u"abs(CASE WHEN VALUE = 30 THEN -9223372036854775808 ELSE 1 END) > 0"),
                              VARIANT_FALSE, &c),
              S_OK);
    ComPtr<IRow> row;
    // Row 1 is read before the write, so ids 2 to 5 are what the cursor still has to collect.
    ASSERT_EQ(c->NextRow(&row), S_OK);
    InsertRow(m_table, u"during the walk", 60);
    // Row 2 would pass the clause, yet this call already fails: collecting the remaining ids runs
    // on to row 3, and the failure there counts for the whole rest.
    HRESULT hr = c->NextRow(&row);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(row.Get(), nullptr);
    // The message is the cursor's own, for the step of reading the remaining ids.
    EXPECT_EQ(ErrorText(), u"The rows left to read could not be read.");
    EXPECT_EQ(c->NextRow(&row), S_FALSE);
    EXPECT_EQ(row.Get(), nullptr);
}

// A recycling cursor hands out one row whose values change at each NextRow, so a row kept
// from it changes; a row kept from a cursor without recycling keeps its values.
TEST_P(Cursors, AKeptRowChangesOnlyUnderRecycling) {
    // The ids match the rows that VALUE <= 20 selects, so all the ways of opening below give rows
    // 1 and 2. The lambdas capture this by reference, so it must live as long as they are called.
    Var ids;
    IdArray(ids, {1, 2});
    struct Open {
        const char* what;
        std::function<HRESULT(ITable*, VARIANT_BOOL, ICursor**)> open;
    };
    const Open opens[] = {
        {"search", [&](ITable* t, VARIANT_BOOL r, ICursor** c) { return t->Search(Filter(u"VALUE <= 20"), r, c); }},
        {"search of sub-fields", [&](ITable* t, VARIANT_BOOL r, ICursor** c) { return t->Search(Filter(u"VALUE <= 20", u"NAME"), r, c); }},
        {"update", [&](ITable* t, VARIANT_BOOL r, ICursor** c) { return t->Update(Filter(u"VALUE <= 20"), r, c); }},
        {"rows by ids", [&](ITable* t, VARIANT_BOOL r, ICursor** c) { return t->GetRows(ids.v, r, c); }},
    };
    for (const Open& o : opens) {
        for (VARIANT_BOOL recycling : {VARIANT_TRUE, VARIANT_FALSE}) {
            SCOPED_TRACE(std::string(o.what) + (recycling ? " recycling" : " without recycling"));
            ComPtr<ICursor> c;
            ASSERT_EQ(o.open(m_table, recycling, &c), S_OK);
            ComPtr<IRow> kept, next;
            ASSERT_EQ(c->NextRow(&kept), S_OK);
            ASSERT_EQ(c->NextRow(&next), S_OK);
            LONGLONG oid = 0;
            kept->get_OID(&oid);
            Var name;
            kept->get_Value(1, &name);
            // Under recycling the second NextRow refilled the one object, so the kept row now
            // reads as row 2; otherwise it is still row 1.
            EXPECT_EQ(oid, recycling ? 2 : 1);
            EXPECT_EQ(name.Text(), recycling ? u"row2" : u"row1");
            EXPECT_EQ(IsSameObject(kept.Get(), next.Get()), recycling == VARIANT_TRUE);
            EXPECT_EQ(c->NextRow(&next), S_FALSE);
        }
    }
}

// The walk deletes row 1, stores 2000 in row 2, changes row 3 without storing it, deletes row 4
// and does not touch row 5. That leaves ids 2, 3 and 5.
TEST_P(Cursors, ARecycledRowOfAnUpdateCursorIsWholeAfterAnUpdateOrADelete) {
    ComPtr<ICursor> c;
    ASSERT_EQ(m_table->Update(nullptr, VARIANT_TRUE, &c), S_OK);
    ComPtr<IRow> row;
    ASSERT_EQ(c->NextRow(&row), S_OK);
    ASSERT_EQ(c->DeleteRow(), S_OK);
    // The same object stands for the next row, which is not deleted.
    ASSERT_EQ(c->NextRow(&row), S_OK);
    ASSERT_EQ(row->put_Value(2, I4(2000)), S_OK);
    ASSERT_EQ(c->UpdateRow(row), S_OK);
    // A value put and not stored does not stay with the next row.
    ASSERT_EQ(c->NextRow(&row), S_OK);
    ASSERT_EQ(row->put_Value(1, Var(u"not stored").v), S_OK);
    ASSERT_EQ(c->NextRow(&row), S_OK);
    Var name;
    row->get_Value(1, &name);
    // The name put on row 3 sat in the same object, so reading row4 here proves that NextRow
    // replaced it.
    EXPECT_EQ(name.Text(), u"row4");
    ASSERT_EQ(c->DeleteRow(), S_OK);
    EXPECT_EQ(Ids(m_table), (std::vector<LONGLONG>{2, 3, 5}));
    EXPECT_EQ(Ids(m_table, u"VALUE = 2000"), std::vector<LONGLONG>{2});
    EXPECT_EQ(Ids(m_table, u"NAME = 'not stored'"), std::vector<LONGLONG>{});
}

// Texts that grow and shrink from row to row: a recycled row and a reused buffer take each
// whole, and a text over the field's length is refused and leaves the buffer as it was.
TEST_P(Cursors, RecycledRowsAndReusedBuffersTakeTextsOfEveryLength) {
    // The lengths are 1, 18, 0, 2 and 19, so a short text follows a long one and leftovers of the
    // longer text would show up.
    const std::u16string names[] = {u"a", u"a much longer name", u"", u"bb", u"nineteen characters"};
    ComPtr<ICursor> insert;
    ASSERT_EQ(m_table->Insert(VARIANT_FALSE, &insert), S_OK);
    ComPtr<IRowBuffer> buffer;
    ASSERT_EQ(m_table->CreateRowBuffer(&buffer), S_OK);
    for (const std::u16string& name : names) {
        Var text(name);
        ASSERT_EQ(buffer->put_Value(1, text.v), S_OK);
        // The value 77 is in none of the five starting rows, so the search below finds just the
        // rows added here.
        ASSERT_EQ(buffer->put_Value(2, I4(77)), S_OK);
        ASSERT_EQ(insert->InsertRow(buffer, nullptr), S_OK);
    }
    // This text has 21 characters and is refused, while the one with 19 was taken.
    Var tooLong(u"twenty-one characters");
    EXPECT_EQ(buffer->put_Value(1, tooLong.v), GDB_E_VALUE_TOO_LONG);
    Var kept;
    buffer->get_Value(1, &kept);
    // The buffer still holds the last text that was accepted.
    EXPECT_EQ(kept.Text(), names[4]);
    ComPtr<ICursor> c;
    ASSERT_EQ(m_table->Search(Filter(u"VALUE = 77"), VARIANT_TRUE, &c), S_OK);
    ComPtr<IRow> row;
    std::vector<std::u16string> seen;
    while (c->NextRow(&row) == S_OK) {
        Var name;
        row->get_Value(1, &name);
        seen.push_back(name.Text());
    }
    EXPECT_EQ(seen, std::vector<std::u16string>(std::begin(names), std::end(names)));
}

TEST_P(Cursors, AnotherTableCanBeDeletedDuringAWalk) {
    ComPtr<ITable> other = NewTable(m_ws, u"Other");
    ComPtr<ICursor> c;
    ASSERT_EQ(m_table->Search(nullptr, VARIANT_FALSE, &c), S_OK);
    ComPtr<IRow> row;
    ASSERT_EQ(c->NextRow(&row), S_OK);
    EXPECT_EQ(ComPtr<IDataset>(other.Get())->Delete(), S_OK) << Utf16ToUtf8(ErrorText());
    int rest = 0;
    while (c->NextRow(&row) == S_OK) ++rest;
    // One of five rows was read before the other table was deleted, so four must follow.
    EXPECT_EQ(rest, 4);
}

TEST_P(Cursors, UpdateCursorUpdatesAndDeletesCurrentRow) {
    ComPtr<ICursor> c;
    ASSERT_EQ(m_table->Update(Filter(u"VALUE > 15"), VARIANT_FALSE, &c), S_OK);
    // The cursor is not on a row until the first NextRow, so there is nothing to delete yet.
    EXPECT_EQ(c->DeleteRow(), GDB_E_NO_CURRENT_ROW);
    ComPtr<IRow> row;
    while (c->NextRow(&row) == S_OK) {
        LONGLONG oid;
        row->get_OID(&oid);
        // The filter leaves rows 2 to 5. The odd ids 3 and 5 are deleted, and 2 and 4 get the
        // values 1002 and 1004; row 1 is outside the filter and stays.
        if (oid % 2) {
            ASSERT_EQ(c->DeleteRow(), S_OK);
        } else {
            row->put_Value(2, I4(1000 + static_cast<LONG>(oid)));
            ASSERT_EQ(c->UpdateRow(row), S_OK);
        }
    }
    EXPECT_EQ(Ids(m_table), (std::vector<LONGLONG>{1, 2, 4}));
    EXPECT_EQ(Ids(m_table, u"VALUE > 1000"), (std::vector<LONGLONG>{2, 4}));
    ComPtr<ICursor> search;
    m_table->Search(nullptr, VARIANT_FALSE, &search);
    // A search cursor only reads, so deleting and inserting through it are refused with their own
    // error.
    EXPECT_EQ(search->DeleteRow(), GDB_E_WRONG_CURSOR);
    Var oid;
    EXPECT_EQ(search->InsertRow(nullptr, &oid), GDB_E_WRONG_CURSOR);
}

TEST_P(Cursors, BufferedInsertIsWrittenAtFlushAndWhenReleased) {
    ComPtr<ICursor> c;
    ASSERT_EQ(m_table->Insert(VARIANT_TRUE, &c), S_OK);
    ComPtr<IRowBuffer> buf;
    m_table->CreateRowBuffer(&buf);
    Var oid;
    for (int i = 0; i < 3; ++i) {
        buf->put_Value(2, I4(500 + i));
        ASSERT_EQ(c->InsertRow(buf, &oid), S_OK);
        // The ids 6, 7 and 8 are given out at InsertRow, although the rows are not stored until
        // the flush.
        EXPECT_EQ(oid.v.lVal, 6 + i);
    }
    EXPECT_EQ(StoredCount("Parcels"), 5);
    ASSERT_EQ(c->Flush(), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 8);
    ASSERT_EQ(c->InsertRow(buf, &oid), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 8);
    // Letting go of the cursor writes the row still in its buffer, without a Flush.
    c = nullptr;
    EXPECT_EQ(StoredCount("Parcels"), 9);
    // Without buffering each row is written at once.
    m_table->Insert(VARIANT_FALSE, &c);
    ASSERT_EQ(c->InsertRow(buf, nullptr), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 10);
}

TEST_P(Cursors, RowsByIdsAndRowCount) {
    Var ids;
    // Row 77 does not exist and 4 is asked for twice. The cursor follows the order asked for,
    // skips the missing id and repeats the double one, giving 4, 1, 4.
    IdArray(ids, {4, 77, 1, 4});
    ComPtr<ICursor> c;
    ASSERT_EQ(m_table->GetRows(ids.v, VARIANT_FALSE, &c), S_OK);
    std::vector<LONGLONG> seen;
    ComPtr<IRow> row;
    while (c->NextRow(&row) == S_OK) {
        LONGLONG oid;
        row->get_OID(&oid);
        seen.push_back(oid);
    }
    EXPECT_EQ(seen, (std::vector<LONGLONG>{4, 1, 4}));
    LONGLONG n = 0;
    ASSERT_EQ(m_table->RowCount(nullptr, &n), S_OK);
    EXPECT_EQ(n, 5);
    ASSERT_EQ(m_table->RowCount(Filter(u"VALUE < 25"), &n), S_OK);
    EXPECT_EQ(n, 2);
    // Asking for a single missing row is an error, unlike a missing id in a list, which GetRows
    // passes over.
    EXPECT_EQ(m_table->GetRow(77, &row), GDB_E_ROW_NOT_FOUND);
}

// A TEST_P body runs only for the parameters its suite is instantiated with, so without an
// instantiation for Cursors none of the tests above would run.
QUORVEL_ON_ENGINE_KINDS(Cursors);

}  // namespace
}  // namespace gdbtest
