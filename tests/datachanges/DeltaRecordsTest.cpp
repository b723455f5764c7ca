/*
 * Exercises the functions that write single records into the system tables of a delta database,
 * then reads the rows back from the file with SQL. SetUp creates a new database for each test and
 * keeps its tables and workspace. Some writers take an insert cursor and a row buffer, which
 * Writer supplies, and the data-change writers take the table itself. Rows sent through a cursor
 * must be flushed, or their Writer destroyed, before they are read. In the expected rows an empty
 * brace pair is SQL null and "" is empty text.
 */
#include "datachanges/DeltaRecords.h"
#include "platform/gdb/PropertySet.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/DeltaNames.h"
#include "tests/support/DeltaFixture.h"

namespace deltatest {
namespace {

using namespace DataChangesExporterUtil;

// Both constants hold the same GUID, without and with braces. WriteDataChangesRec stores the text
// as given, WriteDeltaSqliteDataChangesRec adds the braces, and an update has to find the record
// with either form.
constexpr const OLECHAR* c_guid = u"6F2C1D3E-1111-2222-3333-444455556666";
constexpr const char* c_bracedGuid = "{6F2C1D3E-1111-2222-3333-444455556666}";

Variant Date(double d) {
    Variant v;
    v.vt = VT_DATE;
    v.date = d;
    return v;
}
Variant NullValue() {
    Variant v;
    v.vt = VT_NULL;
    return v;
}

// An insert cursor and a row buffer of one system table, as the callers of the writers hold them.
struct Writer {
    ComPtr<ICursor> cursor;
    ComPtr<IRowBuffer> buffer;
    // Uses EXPECT because gtest's fatal assertions return from the function and cannot stand in a
    // constructor. After a failure here the test runs on.
    explicit Writer(ITable* table) {
        ComPtr<ITableWrite> write(table);
        EXPECT_EQ(write->InsertCursor(VARIANT_TRUE, &cursor), S_OK);
        EXPECT_EQ(table->CreateRowBuffer(&buffer), S_OK);
    }
};

class Records : public DeltaTest {
protected:
    // The base SetUp has to come first. NewDelta then creates rec.geodatabase, the file that Rows
    // opens, and fills m_tables.
    void SetUp() override {
        DeltaTest::SetUp();
        m_workspace = NewDelta("rec", m_tables);
    }
    ITable* Table(SysTableIndex slot) const { return m_tables.Get(slot); }
    // Opens the file anew for each query instead of asking m_workspace, so a test sees what
    // reached the file and not what a cursor still holds.
    std::vector<SqlRow> Rows(const std::string& sql) const { return SqliteFile(File("rec.geodatabase")).Rows(sql); }

    // Writes a data-change record with the values that matter to a test, the others fixed.
    HRESULT WriteMessage(IWorkspaceName* parent, const OLECHAR* guid, LONG messageType, tavoReplicaState state,
                         LONG sourceGenStart, LONG sourceGenEnd, LONG targetGeneration, const VARIANT& time,
                         LONGLONG serverGen, LONGLONG serverSibGen, bool update, IWorkspace* workspace) {
        // The fixed numbers are the parent replica ID 17, the model type 2 and the release 10.8.1.
        // DataChangeRecordValues reads them back, so change them in both places.
        return WriteDataChangesRec(Table(SysTableDataChanges), parent, 17, guid, 2, 10, 8, 1, sourceGenStart,
                                   sourceGenEnd, targetGeneration, state,
                                   static_cast<tavoReplicaMessageType>(messageType), time, serverGen, serverSibGen,
                                   update, workspace);
    }
    // With only a path set, the connection text of the record becomes DATABASE= and that path.
    // ConnectionTextKeepsNoSecrets adds connection properties, and the text is then built from
    // those.
    ComPtr<IWorkspaceName> ParentName() {
        ComPtr<IWorkspaceName> name;
        EXPECT_EQ(AfCreateInstance(CLSID_WorkspaceName, name), S_OK);
        name->put_PathName(u"/data/parent.geodatabase");
        return name;
    }

    SysTablesRec m_tables;
    ComPtr<IWorkspace> m_workspace;
};

TEST_F(Records, ValueMaps) {
    // The types 0 to 2 map to the number one higher. For a type just outside that range, 3 or -1,
    // E_FAIL comes back as the mapped value itself, so a caller has to test for it before storing
    // the result.
    for (auto [type, value] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 3}, std::pair{3, static_cast<int>(E_FAIL)},
                               std::pair{-1, static_cast<int>(E_FAIL)}})
        EXPECT_EQ(MapDataChangeTypeToValue(static_cast<tavoDataChangeType>(type)), value) << type;
    // Only 5 and 10 of these types have a value of their own; the others fall back to 0 and not to
    // an error as above.
    for (auto [type, value] : {std::pair{5, 2}, std::pair{10, 1}, std::pair{11, 0}, std::pair{4, 0}, std::pair{1, 0}})
        EXPECT_EQ(MapDatasetType(static_cast<tavoDatasetType>(type)), value) << type;
}

// Absent values become null, also when the buffer held a value from the record before.
TEST_F(Records, DatasetRecordsWithAbsentValues) {
    Writer w(Table(SysTableDataChangesDatasets));
    LONGLONG first = -1, second = -1;
    // The generation 123456789012 needs more than 32 bits and must come back whole. The layer ID
    // -1 becomes null, while the 0 at the end is a real value and stays 0.
    ASSERT_EQ(WriteDataChangesDatasetsRec(w.cursor, w.buffer, nullptr, u"o", u"Parcels", 2, -1, 7, 123456789012LL, 0,
                                          false, m_workspace, &first),
              S_OK);
    // Uses the same buffer again with other values absent, so a field that is not reset would show
    // "o" or 7 from the first record. An insert works without a workspace.
    ASSERT_EQ(WriteDataChangesDatasetsRec(w.cursor, w.buffer, u"db", nullptr, nullptr, 1, 12, -1, -1, -5, false,
                                          nullptr, &second),
              S_OK);
    ASSERT_EQ(w.cursor->Flush(), S_OK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // An absent database or owner is null, but an absent dataset name is empty text. The -5 became
    // null just as -1 did, so on insert any negative number tried here counts as absent.
    EXPECT_EQ(Rows("SELECT * FROM DataChangesDatasets ORDER BY ID"),
              (std::vector<SqlRow>{{"1", {}, "o", "Parcels", "2", {}, "7", "123456789012", "0"},
                                   {"2", "db", {}, "", "1", "12", {}, {}, {}}}));
}

TEST_F(Records, DatasetUpdateModeChangesOnlyTheFirstMatchOrInserts) {
    Writer w(Table(SysTableDataChangesDatasets));
    // The first two records agree in name, type and layer ID and differ only in their generations,
    // so the update below has two candidates. The third has another type.
    for (auto [type, gen] : {std::pair{2, 1}, std::pair{2, 2}, std::pair{1, 3}})
        ASSERT_EQ(WriteDataChangesDatasetsRec(w.cursor, w.buffer, nullptr, nullptr, u"d", type, -1, 7, gen, gen, false,
                                              nullptr, nullptr),
                  S_OK);
    ASSERT_EQ(w.cursor->Flush(), S_OK);

    LONGLONG id = -1;
    // Matches records 1 and 2 but changes only record 1 and returns its ID. The -1 is stored as a
    // number here, whereas an insert turns it into null.
    ASSERT_EQ(WriteDataChangesDatasetsRec(w.cursor, w.buffer, nullptr, nullptr, u"d", 2, -1, 7, 50, -1, true,
                                          m_workspace, &id),
              S_OK);
    EXPECT_EQ(id, 1);
    // The update is read back without a Flush; only inserted rows wait in the cursor.
    EXPECT_EQ(Rows("SELECT ID, LayerServerGen, LayerServerSibGen FROM DataChangesDatasets ORDER BY ID"),
              (std::vector<SqlRow>{{"1", "50", "-1"}, {"2", "2", "2"}, {"3", "3", "3"}}));

    // No record has the name e, so update mode inserts one, with the next ID, 4. This one goes
    // through the cursor and needs the Flush.
    ASSERT_EQ(WriteDataChangesDatasetsRec(w.cursor, w.buffer, nullptr, nullptr, u"e", 2, -1, 8, 60, 61, true,
                                          m_workspace, &id),
              S_OK);
    ASSERT_EQ(w.cursor->Flush(), S_OK);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(Rows("SELECT DatasetName, LayerID, LayerServerGen FROM DataChangesDatasets WHERE ID = 4"),
              (std::vector<SqlRow>{{"e", "8", "60"}}));

    // Update mode cannot find the record without the workspace.
    EXPECT_EQ(WriteDataChangesDatasetsRec(w.cursor, w.buffer, nullptr, nullptr, u"d", 2, -1, 7, 1, 1, true, nullptr,
                                          &id),
              E_INVALIDARG);
    // Flushing before the count would bring out a row the refused call had left in the cursor; the
    // count stays at 4.
    ASSERT_EQ(w.cursor->Flush(), S_OK);
    EXPECT_EQ(Rows("SELECT count(*) FROM DataChangesDatasets")[0][0], "4");
}

TEST_F(Records, DeltaTopologyAndRelatedDatasetRecords) {
    {
        // Each block destroys its Writer at the end, which gets the rows into the file before the
        // queries below. No Flush is called in this test.
        Writer w(Table(SysTableDataChangesDeltas));
        EXPECT_EQ(WriteDataChangesDeltasRec(w.cursor, w.buffer, 5, 1, 9), S_OK);
        // A value that does not fit its field fails and writes nothing.
        EXPECT_EQ(WriteDataChangesDeltasRec(w.cursor, w.buffer, 5, 1, 1LL << 31), DISP_E_OVERFLOW);
        // 70000 would fit 32 bits, so this field is narrower than that. The 1LL << 31 above is
        // 2147483648, one more than a signed 32-bit number can hold.
        EXPECT_EQ(WriteDataChangesDeltasRec(w.cursor, w.buffer, 5, 70000, 9), DISP_E_OVERFLOW);
        EXPECT_EQ(WriteDataChangesDeltasRec(nullptr, w.buffer, 5, 1, 9), E_POINTER);
    }
    {
        Writer w(Table(SysTableDataChangesTopologies));
        // The last argument becomes the ID of the topology row, 3 and then 4. The related datasets
        // below get theirs counted from 1 and handed back instead.
        EXPECT_EQ(WriteDataChangesTopologyRec(w.cursor, w.buffer, nullptr, u"d", u"o", u"Topo", 3), S_OK);
        EXPECT_EQ(WriteDataChangesTopologyRec(w.cursor, w.buffer, nullptr, nullptr, nullptr, nullptr, 4), S_OK);
    }
    {
        Writer w(Table(SysTableRelatedDatasets));
        LONG first = -1, second = -1;
        EXPECT_EQ(WriteRelatedDatasetRecord(w.cursor, w.buffer, u"db", u"own", u"Poles", 2, &first), S_OK);
        EXPECT_EQ(WriteRelatedDatasetRecord(w.cursor, w.buffer, nullptr, nullptr, u"Lines", 1, &second), S_OK);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
    }
    EXPECT_EQ(Rows("SELECT * FROM DataChangesDeltas"), (std::vector<SqlRow>{{"1", "5", "1", "9"}}));
    // As with dataset records, an absent database or owner is null and an absent name is empty
    // text.
    EXPECT_EQ(Rows("SELECT * FROM DataChangesTopologies ORDER BY ID"),
              (std::vector<SqlRow>{{"3", "d", "o", "Topo"}, {"4", {}, {}, ""}}));
    EXPECT_EQ(Rows("SELECT * FROM RelatedDatasets ORDER BY ID"),
              (std::vector<SqlRow>{{"1", "db", "own", "Poles", "2"}, {"2", {}, {}, "Lines", "1"}}));
}

TEST_F(Records, EditResultRecordsAndDescriptionsCutTo255) {
    const std::u16string pair = u"\U0001F600";  // two UTF-16 units
    struct Case {
        std::u16string description;
        std::u16string stored;
    };
    // The limit counts UTF-16 units, and a pair takes two. 254 + 2 = 256 is one too many, so the
    // whole pair goes and 254 units remain; 253 + 2 = 255 fits and is kept.
    const std::vector<Case> cases = {
        {std::u16string(300, u'a'), std::u16string(255, u'a')},
        {std::u16string(255, u'b'), std::u16string(255, u'b')},
        {u"Edit denied.", u"Edit denied."},
        {std::u16string(254, u'c') + pair, std::u16string(254, u'c')},  // a pair is never split
        {std::u16string(253, u'd') + pair, std::u16string(253, u'd') + pair},
    };
    {
        Writer w(Table(SysTableDataChangesEditResults));
        // The object IDs run from 10 and the record IDs from 1, so a mix-up of the two columns
        // would show in the comparison below.
        for (size_t i = 0; i < cases.size(); ++i)
            ASSERT_EQ(WriteDataChangesEditResultsRec(w.cursor, w.buffer, 10 + static_cast<LONGLONG>(i),
                                                     u"{0C2D6A2C-56B7-4FB3-8B38-3D4F3C8C63C1}", 1, 0, 1007,
                                                     cases[i].description.c_str(), 2, 3),
                      S_OK);
        // Null texts become empty text in this table, and -1 is stored as a number, unlike the
        // nulls of the dataset records.
        ASSERT_EQ(WriteDataChangesEditResultsRec(w.cursor, w.buffer, 20, nullptr, 0, 1, -1, nullptr, -1, 4), S_OK);
        EXPECT_EQ(WriteDataChangesEditResultsRec(w.cursor, w.buffer, 1LL << 31, u"", 0, 1, 0, u"", 1, 4),
                  DISP_E_OVERFLOW);
        // The GUID with its braces has 38 characters and the added x makes 39. A GUID that is too
        // long is refused, where a long description is cut.
        EXPECT_EQ(WriteDataChangesEditResultsRec(w.cursor, w.buffer, 1, u"{0C2D6A2C-56B7-4FB3-8B38-3D4F3C8C63C1}x", 0, 1,
                                                 0, u"", 1, 4),
                  GDB_E_VALUE_TOO_LONG);
        EXPECT_EQ(WriteDataChangesEditResultsRec(w.cursor, nullptr, 1, u"", 0, 1, 0, u"", 1, 4), E_POINTER);
    }
    const auto rows = Rows("SELECT * FROM DataChangesEditResults ORDER BY ID");
    // One row for each case and one for the record with null texts: the three failing calls must
    // have added nothing.
    ASSERT_EQ(rows.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rows[i], (SqlRow{std::to_string(i + 1), std::to_string(10 + i), "{0C2D6A2C-56B7-4FB3-8B38-3D4F3C8C63C1}",
                                   "1", "0", "1007", Utf16ToUtf8(cases[i].stored), "2", "3"}))
            << i;
    }
    EXPECT_EQ(rows.back(), (SqlRow{"6", "20", "", "0", "1", "-1", "", "-1", "4"}));
}

TEST_F(Records, DataChangeRecordValues) {
    ComPtr<IWorkspaceName> parent = ParentName();
    struct Case {
        LONG messageType;
        tavoReplicaState state;
        LONG start, end, target;
        Variant time;
        LONGLONG gen, sibGen;
        SqlRow stored;  // state, start, end, target, time, gen, sibling gen
    };
    // The stored state depends on the message type too: the same sending state gives 2 with type 3
    // and 1 with type 1. In the second case the end 9 is stored as null beside the start -1, while
    // the third keeps the end -1 beside the start 0. Date(0) is a real date; only the null variant
    // gives null.
    const Case cases[] = {
        {3, tavoReplicaStateSendingData, 3, 9, 4, Date(45000.25), 7, 8,
         {"2", "3", "9", "4", "2023-03-15 06:00:00.000", "7", "8"}},
        {3, tavoReplicaStateSendingAcknowledgment, -1, 9, -1, NullValue(), -1, -2, {"4", {}, {}, {}, {}, {}, {}}},
        {1, tavoReplicaStateSendingData, 0, -1, 0, Date(0), 0, 123456789012LL,
         {"1", "0", "-1", "0", "1899-12-30 00:00:00.000", "0", "123456789012"}},
    };
    for (const Case& c : cases)
        ASSERT_EQ(WriteMessage(parent, c_guid, c.messageType, c.state, c.start, c.end, c.target, c.time, c.gen, c.sibGen,
                               false, m_workspace),
                  S_OK);
    const auto rows = Rows("SELECT ReplicaState, SourceGenStart, SourceGenEnd, TargetGeneration, SourceMyTime, "
                           "ServerGen, ServerSibGen FROM DataChanges ORDER BY ID");
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], cases[i].stored) << i;
    // The GUID comes back without braces because this writer stores it as it was given.
    EXPECT_EQ(Rows("SELECT ParentConnectionInfo, ParentReplicaID, ReplicaGUID, ReplicaModelType, ReleaseMajor, "
                   "ReleaseMinor, ReleaseBugfix, ReplicaMessageType FROM DataChanges WHERE ID = 1"),
              (std::vector<SqlRow>{{"DATABASE=/data/parent.geodatabase", "17", Utf16ToUtf8(c_guid), "2", "10", "8", "1",
                                    "3"}}));
}

TEST_F(Records, DataChangeRecordFailures) {
    ComPtr<IWorkspaceName> parent = ParentName();
    // A text variant that cannot be read as a date has to be refused before the record is written;
    // the count at the end of the test confirms it.
    Variant text(u"not a date");
    EXPECT_EQ(WriteMessage(parent, c_guid, 1, tavoReplicaStateSendingData, -1, -1, -1, text, 1, 1, false, m_workspace),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(WriteMessage(nullptr, c_guid, 1, tavoReplicaStateSendingData, -1, -1, -1, NullValue(), 1, 1, false,
                           m_workspace),
              E_POINTER);
    // Calls the writer directly because WriteMessage fills in the table itself.
    EXPECT_EQ(WriteDataChangesRec(nullptr, parent, 1, c_guid, 1, 1, 1, 1, -1, -1, -1, tavoReplicaStateSendingData,
                                  static_cast<tavoReplicaMessageType>(1), NullValue(), 1, 1, false, nullptr),
              E_POINTER);
    // Update mode has to look for the record through the workspace, so a null workspace is an
    // invalid argument, as it is for dataset records.
    EXPECT_EQ(WriteMessage(parent, c_guid, 1, tavoReplicaStateSendingData, -1, -1, -1, NullValue(), 1, 1, true, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(Rows("SELECT count(*) FROM DataChanges")[0][0], "0");
}

// Delta databases travel to other replicas: no secret of the parent's connection goes in.
TEST_F(Records, ConnectionTextKeepsNoSecrets) {
    ComPtr<IPropertySet> properties;
    ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, properties), S_OK);
    // The dropped names differ in case, and in two of them the telling word is only part of a
    // longer name. The other properties keep their order and spelling and are joined with
    // semicolons.
    for (auto [name, value] : {std::pair{u"SERVER", u"gis1"}, std::pair{u"PASSWORD", u"hunter2"},
                               std::pair{u"user", u"ed"}, std::pair{u"Encrypted_Token", u"abc"},
                               std::pair{u"client_secret", u"s3"}, std::pair{u"VERSION", u"sde.DEFAULT"}})
        properties->SetProperty(name, Variant(value));
    ComPtr<IWorkspaceName> parent = ParentName();
    parent->putref_ConnectionProperties(properties);
    ASSERT_EQ(WriteMessage(parent, c_guid, 1, tavoReplicaStateSendingData, -1, -1, -1, NullValue(), -1, -1, false,
                           m_workspace),
              S_OK);
    EXPECT_EQ(Rows("SELECT ParentConnectionInfo FROM DataChanges")[0][0], "SERVER=gis1;user=ed;VERSION=sde.DEFAULT");
}

TEST_F(Records, DataChangeUpdateModeMatchesTheGuidWithBracesOnce) {
    ComPtr<IWorkspaceName> parent = ParentName();
    const std::u16string braced = Utf8ToUtf16(c_bracedGuid);
    // Stores two records with different GUIDs, so that the updates below can be seen to change one
    // and leave the other alone.
    for (const OLECHAR* guid : {braced.c_str(), u"{11111111-2222-3333-4444-555555555555}"})
        ASSERT_EQ(WriteMessage(parent, guid, 1, tavoReplicaStateSendingData, -1, -1, -1, NullValue(), 1, 1, false,
                               m_workspace),
                  S_OK);
    // Given with or without braces, the GUID finds its record and only the two generations change.
    ASSERT_EQ(WriteMessage(parent, braced.c_str(), 1, tavoReplicaStateSendingData, -1, -1, -1, NullValue(), 40, 41,
                           true, m_workspace),
              S_OK);
    // The sibling generation 41 from the update before is overwritten with -1 as a number; on
    // insert -1 would be stored as null.
    ASSERT_EQ(WriteMessage(parent, c_guid, 1, tavoReplicaStateSendingData, -1, -1, -1, NullValue(), 50, -1, true,
                           m_workspace),
              S_OK);
    EXPECT_EQ(Rows("SELECT ID, ReplicaGUID, ServerGen, ServerSibGen, ReplicaState FROM DataChanges ORDER BY ID"),
              (std::vector<SqlRow>{{"1", c_bracedGuid, "50", "-1", "1"},
                                   {"2", "{11111111-2222-3333-4444-555555555555}", "1", "1", "1"}}));

    // A GUID text with quotes is a value, never SQL: it matches no record and a new one is written.
    const OLECHAR* hostile = u"x' OR ''='";
    ASSERT_EQ(WriteMessage(parent, hostile, 1, tavoReplicaStateSendingData, -1, -1, -1, NullValue(), 90, 91, true,
                           m_workspace),
              S_OK);
    // The unmatched text becomes record 3 exactly as given, and the generations of records 1 and 2
    // stay 50 and 1.
    EXPECT_EQ(Rows("SELECT ID, ReplicaGUID, ServerGen FROM DataChanges ORDER BY ID"),
              (std::vector<SqlRow>{{"1", c_bracedGuid, "50"},
                                   {"2", "{11111111-2222-3333-4444-555555555555}", "1"},
                                   {"3", "x' OR ''='", "90"}}));
}

TEST_F(Records, ResultDatabaseDataChangeRecord) {
    // Inserts with the generation -1 and the sibling generation 5. The row shows -1 as a number
    // and null for the sibling, so an insert drops that value.
    ASSERT_EQ(WriteDeltaSqliteDataChangesRec(m_workspace, Table(SysTableDataChanges), c_guid, -1, 5, false), S_OK);
    // The fields it leaves unset and that are not nullable hold the zero of their type.
    EXPECT_EQ(Rows("SELECT * FROM DataChanges"),
              (std::vector<SqlRow>{{"1", "", "0", c_bracedGuid, "0", "0", "0", "0", {}, {}, {}, {}, {}, {}, "-1", {}}}));

    ASSERT_EQ(WriteDeltaSqliteDataChangesRec(m_workspace, Table(SysTableDataChanges), c_guid, 3, 4, false), S_OK);
    // Records 1 and 2 now have the same GUID. The update changes only record 1, to 8 and 9, and
    // here the sibling generation is written.
    ASSERT_EQ(WriteDeltaSqliteDataChangesRec(m_workspace, Table(SysTableDataChanges), c_guid, 8, 9, true), S_OK);
    // No record matches, so this inserts, again without the sibling generation. A GUID that
    // already has braces gets no second pair.
    ASSERT_EQ(WriteDeltaSqliteDataChangesRec(m_workspace, Table(SysTableDataChanges), u"{AB}", 1, 2, true), S_OK);
    EXPECT_EQ(Rows("SELECT ID, ReplicaGUID, ServerGen, ServerSibGen FROM DataChanges ORDER BY ID"),
              (std::vector<SqlRow>{{"1", c_bracedGuid, "8", "9"}, {"2", c_bracedGuid, "3", {}}, {"3", "{AB}", "1", {}}}));

    // An empty GUID is refused even for an insert, and so is a missing workspace in update mode; a
    // null table gives E_POINTER. The count of 3 shows that no row came of them.
    EXPECT_EQ(WriteDeltaSqliteDataChangesRec(m_workspace, Table(SysTableDataChanges), u"", 1, 2, false), E_INVALIDARG);
    EXPECT_EQ(WriteDeltaSqliteDataChangesRec(nullptr, Table(SysTableDataChanges), c_guid, 1, 2, true), E_INVALIDARG);
    EXPECT_EQ(WriteDeltaSqliteDataChangesRec(m_workspace, nullptr, c_guid, 1, 2, false), E_POINTER);
    EXPECT_EQ(Rows("SELECT count(*) FROM DataChanges")[0][0], "3");
}

}  // namespace
}  // namespace deltatest
