/*
 * Exercises CreateDeltaDatabase, CreateSystemTables and OpenDeltaTables against real databases in
 * the fixture's folder, checking return codes, COM objects and what lies on disk. Databases are
 * made by name through Path, looked at again through File, and read either through the workspace
 * interfaces or straight from the file with SqliteFile, so a result that only looks right through
 * the interfaces is caught. System tables travel in a SysTablesRec, filled by a create or an open
 * and read by slot; ExpectedSchema lists its tables in that same slot order. Tests of failing
 * creates also check that the output workspace stays empty.
 */
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/gdb/Row.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/WorkspaceKinds.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/DeltaNames.h"
#include "tests/support/DeltaFixture.h"

namespace deltatest {
namespace {

using namespace DataChangesExporterUtil;

// Compared with ErrorGuid() after a chained failure, so it has to match the GUID that the create
// reports as the source of its error.
constexpr IID c_iidDeltaDatabase = MakeGuid("{E290F6A3-535F-49A9-8FD4-C60FC44BF109}");

// Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
// cannot be opened gives an empty string rather than an error, which still fails against any text
// that is not empty.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds nothing to the fixture; TEST_F takes the suite name from the class, so this is what groups
// the tests under DeltaDatabase.
class DeltaDatabase : public DeltaTest {};

// The kind, not the extension, decides between file and folder: "e.gdb" asked for as a mobile
// database keeps its name yet is a plain file, while "b" as a file geodatabase becomes the folder
// b.gdb.
TEST_F(DeltaDatabase, PathWithoutExtensionGetsTheKindsAndAnyOtherIsKept) {
    struct Case {
        const char* given;
        tavoExportDataChangesOption kind;
        const char* created;
        bool folder;
    };
    for (const Case& c : {Case{"a", tavoExportToMobileGDB, "a.geodatabase", false},
                          Case{"b", tavoExportToFileGDB, "b.gdb", true},
                          Case{"c", tavoExportToPersonalGDB, "c.mdb", false},
                          Case{"d.db", tavoExportToMobileGDB, "d.db", false},
                          Case{"e.gdb", tavoExportToMobileGDB, "e.gdb", false}}) {
        ComPtr<IWorkspace> workspace;
        ASSERT_EQ(CreateDeltaDatabase(Path(c.given).c_str(), c.kind, VARIANT_FALSE, &workspace), S_OK) << c.given;
        ASSERT_TRUE(workspace);
        EXPECT_EQ(std::filesystem::is_directory(File(c.created)), c.folder) << c.created;
        // A folder database keeps its SQLite file inside, so for "b" the file opened is
        // kFolderDatabaseFile within b.gdb. The .mdb case is expected to open as SQLite too.
        const std::string file = c.folder ? File(c.created) + "/" + gdb::kFolderDatabaseFile : File(c.created);
        EXPECT_TRUE(SqliteFile(file).IsOpen()) << c.created;
    }
}

// The expected code depends on the kind and on the server setting together. With its factory
// removed, the personal kind gives 0x80042181 in the server and 0x80042182 outside it, whereas the
// mobile kind gives 0x80042182 even in the server.
TEST_F(DeltaDatabase, KindWithoutFactoryFailsWithChainedCode) {
    struct Case {
        tavoExportDataChangesOption kind;
        bool inServer;
        // Empty leaves the class registry alone; otherwise this class is overridden with nullptr
        // for the one case.
        std::optional<CLSID> removedFactory;
        HRESULT expected;
    };
    // The cast lets raw numbers through as kinds; the create has to turn away 0, 2 and 5 although
    // no factory was removed for them.
    const auto kind = [](LONG value) { return static_cast<tavoExportDataChangesOption>(value); };
    for (const Case& c : {Case{kind(0), false, {}, MakeHResult(0x80042182)},
                          Case{kind(2), true, {}, MakeHResult(0x80042182)},
                          Case{kind(5), false, {}, MakeHResult(0x80042182)},
                          Case{tavoExportToPersonalGDB, true, CLSID_AccessWorkspaceFactory, MakeHResult(0x80042181)},
                          Case{tavoExportToPersonalGDB, false, CLSID_AccessWorkspaceFactory, MakeHResult(0x80042182)},
                          Case{tavoExportToMobileGDB, true, CLSID_SqliteWorkspaceFactory, MakeHResult(0x80042182)}}) {
        // Written for every case, also when the text is empty, because the server setting of the
        // case before would otherwise still be in force.
        m_settings.Write(c.inServer ? "[Server]\nRunningInServer = true\n" : "");
        // Lives in the loop body, so an override made for one case is destroyed before the next
        // case starts.
        std::optional<ScopedClassOverride> removed;
        if (c.removedFactory) removed.emplace(*c.removedFactory, nullptr);
        ComPtr<IWorkspace> workspace;
        EXPECT_EQ(CreateDeltaDatabase(Path("k").c_str(), c.kind, VARIANT_TRUE, &workspace), c.expected) << c.kind;
        EXPECT_FALSE(workspace);
        EXPECT_EQ(ErrorGuid(), c_iidDeltaDatabase);
        // COM keeps the error object per thread until it is fetched or replaced. Clearing it makes
        // sure the next GUID check sees the error of its own call and not a leftover.
        SetErrorInfo(0, nullptr);
    }
    // A refused kind must fail before anything is written, under the bare name or with an
    // extension added.
    for (const char* name : {"k", "k.mdb", "k.geodatabase"}) EXPECT_FALSE(std::filesystem::exists(File(name))) << name;
}

// The table Kept is the marker: it tells an earlier database that was reused from a new one made
// in its place.
TEST_F(DeltaDatabase, ExistingDatabaseIsReusedUnlessOverwriteIsExactlyTrue) {
    ComPtr<IWorkspace> first;
    ASSERT_EQ(CreateDeltaDatabase(Path("reuse").c_str(), tavoExportToMobileGDB, VARIANT_FALSE, &first), S_OK);
    NewPlainTable(first, u"Kept");
    // VARIANT_TRUE is -1, so 1 is nonzero without being equal to it. A plain truth test on the
    // flag would overwrite here and lose the table.
    for (VARIANT_BOOL overwrite : {VARIANT_FALSE, static_cast<VARIANT_BOOL>(1)}) {
        ComPtr<IWorkspace> again;
        ASSERT_EQ(CreateDeltaDatabase(Path("reuse").c_str(), tavoExportToMobileGDB, overwrite, &again), S_OK);
        // While the first workspace is held, reuse has to return that very object, not a second
        // one over the same file.
        EXPECT_TRUE(IsSameObject(first.Get(), again.Get()));
    }
    // Drops the last workspace reference the test holds, so this overwrite meets a database nobody
    // here is using. OverwriteMovesTheNewDatabaseOverTheEarlierOne covers the one still held.
    first = nullptr;

    ComPtr<IWorkspace> fresh;
    ASSERT_EQ(CreateDeltaDatabase(Path("reuse").c_str(), tavoExportToMobileGDB, VARIANT_TRUE, &fresh), S_OK);
    ComPtr<IFeatureWorkspace> featureWorkspace(fresh.Get());
    ComPtr<ITable> kept;
    EXPECT_EQ(featureWorkspace->OpenTable(u"Kept", &kept), GDB_E_TABLE_NOT_FOUND);
    // Asks the file itself as well, since a workspace that merely failed to list the old table
    // would pass the check above.
    EXPECT_EQ(SqliteFile(File("reuse.geodatabase")).Rows("SELECT name FROM sqlite_master WHERE name = 'Kept'").size(),
              0u);
}

TEST_F(DeltaDatabase, DatabaseThatCannotBeDeletedFailsWithChainedCode) {
    ComPtr<IWorkspace> busy;
    ASSERT_EQ(CreateDeltaDatabase(Path("busy").c_str(), tavoExportToMobileGDB, VARIANT_FALSE, &busy), S_OK);
    NewPlainTable(busy, u"Kept");
    ComPtr<ITransactions> transactions(busy.Get());
    // The open transaction is what blocks the overwrite. Holding the workspace alone does not, as
    // OverwriteMovesTheNewDatabaseOverTheEarlierOne shows. Kept was made before the transaction
    // began, so the later abort does not take it away.
    ASSERT_EQ(transactions->StartTransaction(), S_OK);

    ComPtr<IWorkspace> workspace;
    EXPECT_EQ(CreateDeltaDatabase(Path("busy").c_str(), tavoExportToMobileGDB, VARIANT_TRUE, &workspace),
              MakeHResult(0x8004020D));
    EXPECT_FALSE(workspace);
    EXPECT_EQ(ErrorGuid(), c_iidDeltaDatabase);
    // Ending the transaction first lets the old workspace be used normally again; opening Kept
    // through it then shows that the failed overwrite left the earlier database open and complete.
    transactions->AbortTransaction();
    ComPtr<IFeatureWorkspace> featureWorkspace(busy.Get());
    ComPtr<ITable> kept;
    EXPECT_EQ(featureWorkspace->OpenTable(u"Kept", &kept), S_OK);
}

// The new database is made beside the path and moved over the earlier one in one step,
// for file and folder kinds alike. Whoever still holds the earlier database finds it closed,
// as a deleted one is, and closing it does not remove the new one.
TEST_F(DeltaDatabase, OverwriteMovesTheNewDatabaseOverTheEarlierOne) {
    const struct {
        tavoExportDataChangesOption kind;
        const char* file;
    } kinds[] = {{tavoExportToMobileGDB, "moved.geodatabase"}, {tavoExportToFileGDB, "moved.gdb"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.file);
        ComPtr<IWorkspace> held;
        ASSERT_EQ(CreateDeltaDatabase(Path("moved").c_str(), k.kind, VARIANT_FALSE, &held), S_OK);
        ComPtr<ITable> kept = NewPlainTable(held, u"Kept");
        ComPtr<IWorkspace> fresh;
        ASSERT_EQ(CreateDeltaDatabase(Path("moved").c_str(), k.kind, VARIANT_TRUE, &fresh), S_OK);
        EXPECT_FALSE(IsSameObject(held.Get(), fresh.Get()));
        ComPtr<IRow> row;
        // This table object was taken before the overwrite, so the call is a write through a stale
        // object. It must report the deletion instead of adding a row anywhere.
        EXPECT_EQ(kept->CreateRow(&row), GDB_E_DATASET_DELETED);
        ComPtr<IFeatureWorkspace> featureWorkspace(fresh.Get());
        ComPtr<ITable> none;
        EXPECT_EQ(featureWorkspace->OpenTable(u"Kept", &none), GDB_E_TABLE_NOT_FOUND);
        // Gives the new database content of its own; opening this table after the stale Delete
        // below proves that the Delete did not reach it.
        NewPlainTable(fresh, u"New");
        ComPtr<IDataset> earlier(held.Get());
        EXPECT_EQ(earlier->Delete(), GDB_E_DATASET_DELETED);  // closed with the move
        EXPECT_EQ(featureWorkspace->OpenTable(u"New", &none), S_OK);
        // Apart from the settings file, the folder may hold only the database itself, so a
        // leftover from building the new one beside the path would show up as an extra name.
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_settings.Folder()))
            if (entry.path().string() != m_settings.Path()) files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{k.file});
        ComPtr<IDataset> dataset(fresh.Get());
        // The tables and the feature interface are let go before the delete, while fresh and
        // dataset still refer to the workspace; the delete has to succeed with those references
        // outstanding.
        kept = nullptr;
        none = nullptr;
        featureWorkspace = nullptr;
        // An assertion rather than an expectation, because a moved.geodatabase left behind would
        // also spoil the folder listing of the moved.gdb pass.
        ASSERT_EQ(dataset->Delete(), S_OK);
    }
}

// A file at the path that is no database is never replaced, whatever the overwrite flag.
TEST_F(DeltaDatabase, FileThatIsNoDatabaseIsLeftAndTheCreateFails) {
    const std::string text = "notes of the day\n";
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before the create looks at it. Path("notes") leads to this file because the
    // mobile kind adds .geodatabase.
    std::ofstream(File("notes.geodatabase")) << text;
    for (VARIANT_BOOL overwrite : {VARIANT_TRUE, VARIANT_FALSE}) {
        ComPtr<IWorkspace> workspace;
        EXPECT_EQ(CreateDeltaDatabase(Path("notes").c_str(), tavoExportToMobileGDB, overwrite, &workspace),
                  GDB_E_WORKSPACE_EXISTS);
        EXPECT_FALSE(workspace);
        EXPECT_EQ(ReadAll(File("notes.geodatabase")), text);
    }
}

// A path that is null or empty is an invalid argument, while a missing output pointer or workspace
// is a pointer error; callers can tell the two apart by the code.
TEST_F(DeltaDatabase, BadArguments) {
    ComPtr<IWorkspace> workspace;
    EXPECT_EQ(CreateDeltaDatabase(nullptr, tavoExportToMobileGDB, VARIANT_TRUE, &workspace), E_INVALIDARG);
    EXPECT_EQ(CreateDeltaDatabase(u"", tavoExportToMobileGDB, VARIANT_TRUE, &workspace), E_INVALIDARG);
    EXPECT_EQ(CreateDeltaDatabase(Path("x").c_str(), tavoExportToMobileGDB, VARIANT_TRUE, nullptr), E_POINTER);
    SysTablesRec tables;
    EXPECT_EQ(CreateSystemTables(nullptr, tables, u"", true), E_POINTER);
    EXPECT_EQ(OpenDeltaTables(nullptr, tables), E_POINTER);
}

// The schema of the system tables, field by field.
const std::vector<std::pair<std::u16string, std::vector<FieldInfo>>>& ExpectedSchema() {
    // Each entry gives name, type, length and whether null is allowed. The list stands apart
    // because c_tnRelatedDatasets has the same first five fields, from the ID to the type, and is
    // built from them below; a field inserted among those five changes both tables.
    static const std::vector<FieldInfo> datasets = {
        {c_fnDataChangesDatasetsID, tavoFieldTypeOID, 0, false},
        {c_fnDataChangesDatasetsParentDB, tavoFieldTypeString, 255, true},
        {c_fnDataChangesDatasetsParentOwner, tavoFieldTypeString, 255, true},
        {c_fnDataChangesDatasetsName, tavoFieldTypeString, 255, false},
        {c_fnDataChangesDatasetsType, tavoFieldTypeSmallInteger, 0, false},
        {c_fnDataChangesDatasetsTopoID, tavoFieldTypeInteger, 0, true},
        {c_fnDataChangesDatasetsLayerId, tavoFieldTypeInteger, 0, true},
        {c_fnDataChangesDatasetsLayerServerGen, tavoFieldTypeString, 38, true},
        {c_fnDataChangesDatasetsLayerServerSibGen, tavoFieldTypeString, 38, true},
    };
    // The order is part of the expectation: the position of a table here is its SysTableIndex
    // slot, and fields are compared by position too.
    static const std::vector<std::pair<std::u16string, std::vector<FieldInfo>>> schema = {
        {c_tnDataChanges,
         {
             {c_fnDataChangesID, tavoFieldTypeOID, 0, false},
             {c_fnDataChangesParentConnectionInfo, tavoFieldTypeString, 255, false},
             {c_fnDataChangesParentReplicaID, tavoFieldTypeInteger, 0, false},
             {c_fnDataChangesReplicaGUID, tavoFieldTypeString, 38, false},
             {c_fnDataChangesReplicaModelType, tavoFieldTypeSmallInteger, 0, false},
             {c_fnDataChangesReleaseMajor, tavoFieldTypeInteger, 0, false},
             {c_fnDataChangesReleaseMinor, tavoFieldTypeInteger, 0, false},
             {c_fnDataChangesReleaseBugfix, tavoFieldTypeInteger, 0, false},
             {c_fnDataChangesSourceGenStart, tavoFieldTypeInteger, 0, true},
             {c_fnDataChangesSourceGenEnd, tavoFieldTypeInteger, 0, true},
             {c_fnDataChangesTargetGeneration, tavoFieldTypeInteger, 0, true},
             {c_fnDataChangesReplicaState, tavoFieldTypeSmallInteger, 0, true},
             {c_fnDataChangesReplicaMessageType, tavoFieldTypeSmallInteger, 0, true},
             {c_fnDataChangesSourceMyTime, tavoFieldTypeDate, 0, true},
             {c_fnDataChangesServerGen, tavoFieldTypeString, 38, true},
             {c_fnDataChangesServerSibGen, tavoFieldTypeString, 38, true},
         }},
        {c_tnDataChangesDatasets, datasets},
        {c_tnDataChangesDeltas,
         {
             {c_fnDataChangesDeltasID, tavoFieldTypeOID, 0, false},
             {c_fnDataChangesDeltasRecordsetClassID, tavoFieldTypeInteger, 0, false},
             {c_fnDataChangesDeltasChangeType, tavoFieldTypeSmallInteger, 0, false},
             {c_fnDataChangesDeltasChangedDatasetID, tavoFieldTypeInteger, 0, false},
         }},
        {c_tnDataChangesTopologies,
         {
             {c_fnDataChangesTopologiesID, tavoFieldTypeInteger, 0, false},
             {c_fnDataChangesTopologiesDBName, tavoFieldTypeString, 255, true},
             {c_fnDataChangesTopologiesOwner, tavoFieldTypeString, 255, true},
             {c_fnDataChangesTopologiesName, tavoFieldTypeString, 255, false},
         }},
        {c_tnRelatedDatasets, std::vector<FieldInfo>(datasets.begin(), datasets.begin() + 5)},
        {c_tnDataChangesEditResults,
         {
             {c_fnDataChangesEditResultsID, tavoFieldTypeOID, 0, false},
             {c_fnDataChangesEditResultsObjectId, tavoFieldTypeInteger, 0, false},
             {c_fnDataChangesEditResultsObjectGuid, tavoFieldTypeString, 38, false},
             {c_fnDataChangesEditResultsObjectType, tavoFieldTypeInteger, 0, false},
             {c_fnDataChangesEditResultsSuccess, tavoFieldTypeSmallInteger, 255, false},
             {c_fnDataChangesEditResultsCode, tavoFieldTypeInteger, 0, false},
             {c_fnDataChangesEditResultsDesc, tavoFieldTypeString, 255, false},
             {c_fnDataChangesEditResultsChangeType, tavoFieldTypeSmallInteger, 0, false},
             {c_fnDataChangesEditResultsSyncedDatasetId, tavoFieldTypeInteger, 0, false},
         }},
    };
    return schema;
}

TEST_F(DeltaDatabase, SystemTablesHaveTheirExactSchemas) {
    SysTablesRec tables;
    ComPtr<IWorkspace> workspace = NewDelta("schema", tables);
    const auto& schema = ExpectedSchema();
    for (int slot = 0; slot < SysTableCount; ++slot) {
        ITable* table = tables.Get(static_cast<SysTableIndex>(slot));
        ASSERT_TRUE(table) << slot;
        ComPtr<IDataset> dataset(table);
        BString name;
        dataset->get_Name(&name);
        EXPECT_EQ(std::u16string(name.view()), schema[slot].first);
        EXPECT_EQ(FieldsOf(table), schema[slot].second) << Utf16ToUtf8(schema[slot].first);
    }

    // What the file itself holds: the six tables in list order, every column NOT NULL
    // exactly where its field is not nullable, and no object-id column in the topologies.
    SqliteFile file(File("schema.geodatabase"));
    // Keeps the order in which the file lists its tables but drops those not in the schema, so
    // other tables in the file do no harm while the order of the six can still be checked.
    std::vector<std::string> systemTables;
    for (const std::string& t : file.Tables())
        for (const auto& [tableName, fields] : schema)
            if (t == Utf16ToUtf8(tableName)) systemTables.push_back(t);
    // Must stop the test on a mismatch, since the loop below indexes this list by slot. The column
    // count is asserted for the same reason.
    ASSERT_EQ(systemTables.size(), 6u);
    for (size_t slot = 0; slot < schema.size(); ++slot) {
        EXPECT_EQ(systemTables[slot], Utf16ToUtf8(schema[slot].first));
        const auto columns = file.Columns(systemTables[slot]);
        ASSERT_EQ(columns.size(), schema[slot].second.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            const FieldInfo& field = schema[slot].second[i];
            EXPECT_EQ(columns[i].name, Utf16ToUtf8(field.name));
            // Object-id columns are left out of the NOT NULL comparison only; their name and
            // position are checked like the others.
            if (field.type != tavoFieldTypeOID) {
                EXPECT_EQ(columns[i].notNull, !field.nullable) << columns[i].name;
            }
        }
    }
    // SQLite reports pk as 1 for the first column of a primary key and 0 for columns outside it,
    // so no rows means no primary key. That fits the ID of this table being a plain integer field
    // in the schema.
    EXPECT_EQ(file.Rows("SELECT 1 FROM pragma_table_info('DataChangesTopologies') WHERE pk = 1").size(), 0u);
}

TEST_F(DeltaDatabase, WithoutEditResultsFiveTablesAndOpeningFailsAtTheSixth) {
    SysTablesRec created;
    ComPtr<IWorkspace> workspace = NewDelta("five", created, false);
    // The edit results are the last slot, so counting up to it covers the five tables before it.
    for (int slot = 0; slot < SysTableDataChangesEditResults; ++slot)
        EXPECT_TRUE(created.Get(static_cast<SysTableIndex>(slot))) << slot;
    EXPECT_FALSE(created.Get(SysTableDataChangesEditResults));

    SysTablesRec opened;
    // A failed open is not rolled back: the caller gets the error together with a record whose
    // first five slots are filled, and only the slot of the missing table stays empty.
    EXPECT_EQ(OpenDeltaTables(workspace, opened), GDB_E_TABLE_NOT_FOUND);
    for (int slot = 0; slot < SysTableDataChangesEditResults; ++slot)
        EXPECT_TRUE(IsSameObject(opened.Get(static_cast<SysTableIndex>(slot)), created.Get(static_cast<SysTableIndex>(slot))));
    EXPECT_FALSE(opened.Get(SysTableDataChangesEditResults));
}

// Checks identity, not just matching names: while the created record holds the tables, opening
// them has to give the same objects.
TEST_F(DeltaDatabase, OpenedTablesAreTheCreatedOnes) {
    SysTablesRec created;
    ComPtr<IWorkspace> workspace = NewDelta("six", created);
    SysTablesRec opened;
    ASSERT_EQ(OpenDeltaTables(workspace, opened), S_OK);
    for (int slot = 0; slot < SysTableCount; ++slot)
        EXPECT_TRUE(IsSameObject(opened.Get(static_cast<SysTableIndex>(slot)), created.Get(static_cast<SysTableIndex>(slot))));
}

TEST_F(DeltaDatabase, LongParentConnectionLengthensItsField) {
    // The field is as long as the text but never shorter than 255: 40 gives 255, 255 still gives
    // 255, and 256 is the first length that makes it grow.
    for (auto [textLength, fieldLength] : {std::pair{40, 255}, std::pair{255, 255}, std::pair{256, 256}, std::pair{300, 300}}) {
        ComPtr<IWorkspace> workspace;
        const std::string name = "conn" + std::to_string(textLength);
        ASSERT_EQ(CreateDeltaDatabase(Path(name).c_str(), tavoExportToMobileGDB, VARIANT_TRUE, &workspace), S_OK);
        SysTablesRec tables;
        const std::u16string connection(static_cast<size_t>(textLength), u'c');
        ASSERT_EQ(CreateSystemTables(workspace, tables, connection.c_str(), true), S_OK);
        // Index 1 is the parent connection field, second in the schema after the ID. In the
        // datasets table the same index is the parent database name, also 255 long by default.
        EXPECT_EQ(FieldsOf(tables.Get(SysTableDataChanges))[1].length, fieldLength) << textLength;
        // Only that field of that table.
        EXPECT_EQ(FieldsOf(tables.Get(SysTableDataChangesDatasets))[1].length, 255);
    }
}

TEST_F(DeltaDatabase, FailedTableCreationReturnsAndKeepsTablesMadeBefore) {
    SysTablesRec tables;
    ComPtr<IWorkspace> workspace;
    ASSERT_EQ(CreateDeltaDatabase(Path("clash").c_str(), tavoExportToMobileGDB, VARIANT_TRUE, &workspace), S_OK);
    // Takes the name of the third table in advance, so creation succeeds for two tables and then
    // clashes. The Deltas slot must stay empty although a table of that name exists, and the
    // topologies after it are not reached.
    NewPlainTable(workspace, c_tnDataChangesDeltas);
    EXPECT_EQ(CreateSystemTables(workspace, tables, u"", true), GDB_E_TABLE_EXISTS);
    EXPECT_TRUE(tables.Get(SysTableDataChanges));
    EXPECT_TRUE(tables.Get(SysTableDataChangesDatasets));
    EXPECT_FALSE(tables.Get(SysTableDataChangesDeltas));
    EXPECT_FALSE(tables.Get(SysTableDataChangesTopologies));
}

TEST_F(DeltaDatabase, SysTablesRecHoldsOneReferencePerSlot) {
    SysTablesRec owner;
    ComPtr<IWorkspace> workspace = NewDelta("refs", owner);
    ITable* dataChanges = owner.Get(SysTableDataChanges);
    ITable* datasets = owner.Get(SysTableDataChangesDatasets);
    // Release returns the count that remains, so an AddRef and Release pair reads the current
    // count and leaves it unchanged.
    auto refs = [](ITable* t) {
        t->AddRef();
        return t->Release();
    };
    // The starting count includes whatever owner and the workspace hold, so the checks below
    // compare differences from it and not absolute numbers.
    const ULONG before = refs(dataChanges);
    {
        SysTablesRec record;
        record.Set(SysTableDataChanges, dataChanges);
        EXPECT_EQ(refs(dataChanges), before + 1);
        record.Set(SysTableDataChanges, dataChanges);  // the same table again: still one reference
        EXPECT_EQ(refs(dataChanges), before + 1);
        record.Set(SysTableDataChanges, datasets);  // replacing releases the table held
        EXPECT_EQ(refs(dataChanges), before);
        EXPECT_EQ(refs(datasets), before + 1);
        // Leaves two slots filled when the record goes out of scope, datasets in the first and
        // dataChanges in the last, so the counts after the block show that the destructor releases
        // both.
        record.Set(SysTableDataChangesEditResults, dataChanges);
    }
    EXPECT_EQ(refs(dataChanges), before);
    EXPECT_EQ(refs(datasets), before);
}

}  // namespace
}  // namespace deltatest
