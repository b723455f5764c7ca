// Row sets and ids over real workspaces: the rows a table already holds, taken ids, ids of
// a query (32-bit lists meeting 2^31), matching rows in batches, parcel record fields, and
// GUIDs gathered out of rows.
#include <string>
#include <vector>

#include "extraction/RowSets.h"
#include "platform/com/ComObject.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/ulmix/ServerLogger.h"
#include "tests/extraction/FailingCursor.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

using namespace DataExtractionUtil;

// A VARIANT holding a new BSTR, for the caller to clear.
VARIANT Text(const char16_t* text) {
    // SysAllocString copies the text, and returning the VARIANT copies just the pointer, so one
    // VariantClear frees it. An empty text still yields a real zero-length BSTR, which keeps it
    // distinct from a null value.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

// Reads the object ids in the set's own order. Reset comes first so that earlier reading of the
// set does not shorten the result. A null set gives the same empty list as an empty one, so a test
// that must tell them apart checks the pointer itself. Each element has to be a row, because the
// IRow pointer is used unchecked.
std::vector<LONGLONG> SetIds(ISet* set) {
    std::vector<LONGLONG> ids;
    if (!set) return ids;
    set->Reset();
    ComPtr<IUnknown> element;
    while (set->Next(&element) == S_OK) {
        LONGLONG oid = -1;
        ComPtr<IRow>(element.Get())->get_OID(&oid);
        ids.push_back(oid);
    }
    return ids;
}

// Lists the ids in walk order, starting over with Reset. Unlike SetIds it needs a set that is not
// null.
std::vector<LONGLONG> FidIds(IFIDSet* set) {
    std::vector<LONGLONG> ids;
    set->Reset();
    LONGLONG id = -1;
    while (set->Next(&id) == S_OK) ids.push_back(id);
    return ids;
}

// Lists the GUIDs in walk order, so comparisons against a vector also check the order in which
// they were added.
std::vector<GUID> Guids(IGUIDSet* set) {
    std::vector<GUID> guids;
    set->Reset();
    GUID g;
    while (set->Next(&g) == S_OK) guids.push_back(g);
    return guids;
}

// Gives each test a source table with rows 1 to 5 and a target with rows 1 to 3. Rows are inserted
// in order into new tables, so a row's id equals its VALUE, and ids 4 and 5 exist in the source
// alone. The expected lists below rest on this.
class RowSets : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace();
        m_source = NewTable(m_ws, u"Source");
        m_target = NewTable(m_ws, u"Target");
        for (int i = 1; i <= 5; ++i) InsertRow(m_source, u"s", i);
        for (int i = 1; i <= 3; ++i) InsertRow(m_target, u"t", i);
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so
    // need a void function.
    ComPtr<IRow> Row(ITable* t, LONGLONG oid) {
        ComPtr<IRow> r;
        EXPECT_EQ(t->GetRow(oid, &r), S_OK);
        return r;
    }
    // Elements are added in the order given and typed as IUnknown, so a test can also put in an
    // object that is not a row.
    ComPtr<ISet> SetOf(std::vector<ComPtr<IUnknown>> elements) {
        ComPtr<ISet> set;
        EXPECT_EQ(AfCreateInstance(CLSID_Set, set), S_OK);
        for (auto& e : elements) set->Add(e);
        return set;
    }
    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_source, m_target;
};

// The target holds ids 1 to 3, so rows 4 and 5 are the ones that can survive. Duplicates inside
// the incoming set are kept: id 5 given twice comes out twice.
TEST_F(RowSets, RemoveDuplicateRowsKeepsTheRowsATableDoesNotHoldInTheSetsOrder) {
    ComPtr<IRow> five = Row(m_source, 5), fiveAgain = Row(m_source, 5);
    struct Case {
        const char* what;
        std::vector<ComPtr<IUnknown>> rows;
        std::vector<LONGLONG> expected;
    } cases[] = {
        {"empty", {}, {}},
        {"all present", {Row(m_source, 2), Row(m_source, 1), Row(m_source, 3)}, {}},
        {"absent ones in order, one id twice",
         {Row(m_source, 4), Row(m_source, 2), five, fiveAgain},
         {4, 5, 5}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<ISet> out;
        ASSERT_EQ(RemoveDuplicateRows(SetOf(c.rows), m_target, &out), S_OK);
        // When no row survives, the result is still a set. SetIds would hide a null here, since it
        // reads null as an empty list.
        ASSERT_TRUE(out);
        EXPECT_EQ(SetIds(out), c.expected);
    }
    // An element that is no row.
    ComPtr<ISet> out;
    ComPtr<IFIDSet> notARow;
    AfCreateInstance(CLSID_FIDSet, notARow);
    // Row 4 is absent from the target and comes before the bad element, so the null output shows
    // that no partly filled set is handed out.
    EXPECT_EQ(RemoveDuplicateRows(SetOf({Row(m_source, 4), notARow}), m_target, &out), E_FAIL);
    EXPECT_FALSE(out);
    // A missing input and a missing output have different codes: E_INVALIDARG for the set,
    // E_POINTER for the place to store the result.
    EXPECT_EQ(RemoveDuplicateRows(nullptr, m_target, &out), E_INVALIDARG);
    EXPECT_EQ(RemoveDuplicateRows(SetOf({}), m_target, nullptr), E_POINTER);
}

// In this form the id set is both input and output: an id found in it drops the row, and the id of
// a kept row is added to it.
TEST_F(RowSets, RemoveDuplicateRowsWithTakenIdsKeepsTheFirstRowOfAnIdAndTakesIt) {
    ComPtr<IFIDSet> taken;
    ASSERT_EQ(AfCreateInstance(CLSID_FIDSet, taken), S_OK);
    taken->Add(2);
    ComPtr<ISet> out;
    ASSERT_EQ(RemoveDuplicateRows(SetOf({Row(m_source, 1), Row(m_source, 2), Row(m_source, 1), Row(m_source, 4)}), taken,
                                  &out),
              S_OK);
    // Traced with 2 already taken: row 1 is kept and taken, 2 is dropped, the second 1 is now
    // taken and dropped, 4 is kept. The taken ids therefore read 2, 1, 4.
    EXPECT_EQ(SetIds(out), (std::vector<LONGLONG>{1, 4}));
    EXPECT_EQ(FidIds(taken), (std::vector<LONGLONG>{2, 1, 4}));
    // A second batch with the same rows keeps nothing.
    ASSERT_EQ(RemoveDuplicateRows(SetOf({Row(m_source, 4), Row(m_source, 1)}), taken, &out), S_OK);
    EXPECT_EQ(SetIds(out), std::vector<LONGLONG>{});
}

TEST_F(RowSets, GetRowsIDsInEveryFormAndA32BitListMeetingTwoToThe31) {
    ComPtr<IQueryFilter> filter;
    ASSERT_EQ(AfCreateInstance(CLSID_QueryFilter, filter), S_OK);
    filter->put_WhereClause(u"VALUE > 2");
    BaseArray<LONGLONG> wide;
    wide.Add(99);  // appended to
    ASSERT_EQ(GetRowsIDs(m_source, filter, wide), S_OK);
    // The 99 already there plus the matching ids 3, 4 and 5 make four entries.
    ASSERT_EQ(wide.Count(), 4);
    EXPECT_EQ(wide[0], 99);
    EXPECT_EQ(wide[3], 5);
    ComPtr<IFIDSet> set;
    ASSERT_EQ(GetRowsIDs(m_source, filter, &set), S_OK);
    EXPECT_EQ(FidIds(set), (std::vector<LONGLONG>{3, 4, 5}));

    // A row with the id 2^31, carried into the table by a direct insert.
    ComPtr<IRowBuffer> buffer;
    m_target->CreateRowBuffer(&buffer);
    // 2^31 is 2147483648, one more than a 32-bit LONG can hold. The shift is done on a LONGLONG
    // because the result would not fit a 32-bit int.
    ComPtr<IRowBufferImpl>(buffer.Get())->SetOID(LONGLONG{1} << 31);
    ComPtr<ICursor> insert;
    m_target->Insert(VARIANT_FALSE, &insert);
    Var oid;
    ASSERT_EQ(ComPtr<ICursorDirectInsert>(insert.Get())->InsertRowKeepingIds(buffer, &oid), S_OK);
    insert = nullptr;

    BaseArray<LONG> narrow;
    // Capturing starts after the insert, so the single line expected below comes from the failing
    // read.
    ServerLogCapture log;
    EXPECT_EQ(GetRowsIDs(m_target, nullptr, narrow), GDB_E_OID_NOT_32BIT);
    ASSERT_EQ(narrow.Count(), 3);  // the smaller ids read before it stay
    EXPECT_EQ(narrow[2], 3);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].text.find(u"2147483648"), std::u16string::npos);
    // The same table read into a 64-bit list succeeds, with 2^31 as the fourth id after 1, 2 and
    // 3.
    BaseArray<LONGLONG> all;
    ASSERT_EQ(GetRowsIDs(m_target, nullptr, all), S_OK);
    EXPECT_EQ(all[3], LONGLONG{1} << 31);

    // A filter the table refuses is returned.
    filter->put_WhereClause(u"NOSUCHFIELD = 1");
    // The variable held the three ids of the earlier query, and after the failure it is null.
    EXPECT_TRUE(FAILED(GetRowsIDs(m_source, filter, &set)));
    EXPECT_FALSE(set);
}

TEST_F(RowSets, GetMatchingRowsReadsACursorInBatchesAndHandsOutSetsAtTheirStart) {
    ComPtr<ITable> big = NewTable(m_ws, u"Big"), copy = NewTable(m_ws, u"Copy");
    // The copy numbers its own rows, so its row 2 has VALUE 3. Matching goes by id: all of 1 to 10
    // are found in the first batch, although just the odd values were copied.
    for (int i = 1; i <= 25; ++i) {
        InsertRow(big, u"b", i);
        if (i % 2) InsertRow(copy, u"c", i);  // ids 1..13 exist in the copy
    }
    ComPtr<ICursor> cursor;
    ASSERT_EQ(big->Search(nullptr, VARIANT_FALSE, &cursor), S_OK);
    std::vector<LONG> reads;
    std::vector<size_t> found;
    // The 25 rows come as 1 to 10, 11 to 20 and 21 to 25, and the fourth call finds the cursor at
    // its end. Of the second batch 11, 12 and 13 match, and of the third none. An exhausted cursor
    // gives S_OK with a count of 0, which is how a caller knows to stop.
    for (int call = 0; call < 4; ++call) {
        ComPtr<ISet> rows;
        LONG read = -1;
        ASSERT_EQ(GetMatchingRows(copy, cursor, 10, &rows, &read), S_OK);
        reads.push_back(read);
        found.push_back(SetIds(rows).size());
        if (call == 0) {
            ComPtr<IUnknown> first;
            ComPtr<ISet> again;
            // SetIds calls Reset and so cannot show where a returned set's walk stands. This set
            // is read with Next straight away.
            GetMatchingRows(copy, big, nullptr, &again);
            ASSERT_EQ(again->Next(&first), S_OK);  // its walk starts at the first row
            LONGLONG oid = -1;
            ComPtr<IRow>(first.Get())->get_OID(&oid);
            EXPECT_EQ(oid, 1);
        }
    }
    EXPECT_EQ(reads, (std::vector<LONG>{10, 10, 5, 0}));
    EXPECT_EQ(found, (std::vector<size_t>{10, 3, 0, 0}));

    ComPtr<ICursor> all;
    big->Search(nullptr, VARIANT_FALSE, &all);
    ComPtr<ISet> rows;
    LONG read = -1;
    // A batch size of 0 means no limit, so one call reads all 25 rows.
    ASSERT_EQ(GetMatchingRows(big, all, 0, &rows, &read), S_OK);
    EXPECT_EQ(read, 25);

    // A failed fetch is returned, not taken for the end of the cursor.
    auto failing = com::MakeObject<FailingCursor>();
    big->Search(nullptr, VARIANT_FALSE, &failing->inner);
    // The failure falls before a batch of 10 is full. The set and the count of 25 left by the
    // previous call must both be cleared.
    failing->failAt = 4;
    EXPECT_EQ(GetMatchingRows(big, failing.Get(), 10, &rows, &read), E_UNEXPECTED);
    EXPECT_FALSE(rows);
    EXPECT_EQ(read, 0);
}

TEST_F(RowSets, ParcelRecordIndicesAndGuidsGatheredOutOfRows) {
    LONG created = 7, retired = 7;
    EXPECT_EQ(GetParcelRecordIndices(nullptr, created, retired), E_INVALIDARG);
    // A table without the record fields is no error: both indices become -1. They start at 7 so
    // that an untouched output would show.
    EXPECT_EQ(GetParcelRecordIndices(m_source, created, retired), S_OK);
    EXPECT_EQ(created, -1);
    EXPECT_EQ(retired, -1);

    ComPtr<ITable> records;
    // The retired field stands before the created one, so swapped outputs would fail. Counting
    // from 0 the indices are 1 and 2, and NOTE and COUNT follow as 3 and 4, which the calls below
    // use.
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws)->CreateTable(
                  u"Records",
                  MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                              {u"RetiredByRecord", tavoFieldTypeGUID},
                              {u"CreatedByRecord", tavoFieldTypeGUID},
                              {u"NOTE", tavoFieldTypeString, 60},
                              {u"COUNT", tavoFieldTypeInteger}}),
                  nullptr, nullptr, u"", &records),
              S_OK);
    EXPECT_EQ(GetParcelRecordIndices(records, created, retired), S_OK);
    EXPECT_EQ(created, 2);
    EXPECT_EQ(retired, 1);

    const GUID g1 = MakeGuid("{0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}");
    // Braces and letter case do not matter: both accepted texts give g1. The bad text has the 38
    // characters of a braced GUID, so a length check alone would let it through. S_FALSE marks a
    // value that adds nothing, as opposed to an error.
    struct Case {
        const char* what;
        VARIANT value;
        HRESULT expected;
    } cases[] = {
        {"braced", Text(u"{0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9}"), S_OK},
        {"bare", Text(u"0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"), S_OK},
        {"null", Null(), S_FALSE},
        {"empty", Text(u""), S_FALSE},
        {"not a GUID", Text(u"{not-a-guid-at-all-but-38-characters!}"), S_FALSE},
        {"a GUID with junk", Text(u"{0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}x"), S_FALSE},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IRow> row;
        records->CreateRow(&row);
        ASSERT_EQ(row->put_Value(3, c.value), S_OK);
        ComPtr<IGUIDSet> set;
        AfCreateInstance(CLSID_GUIDSet, set);
        EXPECT_EQ(CopyGuidFromRowToGuidSet(set, row, 3), c.expected);
        std::vector<GUID> expected;
        if (c.expected == S_OK) expected.push_back(g1);
        EXPECT_EQ(Guids(set), expected);  // never GUID_NULL for bad text
        VariantClear(&c.value);
    }
    ComPtr<IRow> row;
    records->CreateRow(&row);
    ComPtr<IGUIDSet> set;
    AfCreateInstance(CLSID_GUIDSet, set);
    EXPECT_EQ(CopyGuidFromRowToGuidSet(set, row, 4), S_FALSE);  // an integer is no text
    // An index of -1, which GetParcelRecordIndices gives for an absent field, is refused as an
    // argument, so a caller has to test for it first.
    EXPECT_EQ(CopyGuidFromRowToGuidSet(set, row, -1), E_INVALIDARG);
    EXPECT_EQ(CopyGuidFromRowToGuidSet(nullptr, row, 3), E_INVALIDARG);

    // The keyed form makes the set of a new key on first use and adds to it later.
    ComPtr<IIndexedGUIDSets> sets;
    ASSERT_EQ(AfCreateInstance(CLSID_IndexedGUIDSets, sets), S_OK);
    Var text(u"{0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}");
    row->put_Value(3, text.v);
    ComPtr<IRow> second;
    records->CreateRow(&second);
    Var other(u"{11111111-2222-4333-8444-555555555555}");
    second->put_Value(3, other.v);
    // Key 7 is new here, so its set is made; the next call finds that set and adds a second GUID
    // to it.
    EXPECT_EQ(CopyGuidFromRowToGuidSet(7, sets, row, 3), S_OK);
    EXPECT_EQ(CopyGuidFromRowToGuidSet(7, sets, second, 3), S_OK);
    EXPECT_EQ(CopyGuidFromRowToGuidSet(8, sets, second, 4), S_FALSE);
    LONG count = 0;
    sets->Count(&count);
    EXPECT_EQ(count, 1);  // no set for a key that got nothing
    ComPtr<IGUIDSet> seven;
    ASSERT_EQ(sets->GetGUIDSet(7, &seven), S_OK);
    EXPECT_EQ(Guids(seven), (std::vector<GUID>{g1, MakeGuid("{11111111-2222-4333-8444-555555555555}")}));
    EXPECT_EQ(CopyGuidFromRowToGuidSet(7, nullptr, row, 3), E_INVALIDARG);
}

}  // namespace
}  // namespace gdbtest
