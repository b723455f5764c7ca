/*
 * Checks how the workspace for sync results is generated, replaced and opened, by looking both
 * through the platform's interfaces and directly into the SQLite file. Each test works in the
 * folder of its own ScopedSettings, so files of one test are not seen by another. The direct look
 * matters most where a call fails, since the state of the disk is then the only evidence.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/com/ErrorInfo.h"
#include "platform/gdb/internal/FieldsImpl.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "platform/zendar/DeltaNames.h"
#include "replicaservice/SyncResultWorkspace.h"
#include "tests/support/SettingsScope.h"
#include "tests/support/SqliteFile.h"

namespace {

using testing_support::SqliteFile;

// Whole vectors are compared, so the names stand in the order in which SqliteFile lists the
// tables.
const std::vector<std::string> c_systemTables = {"DataChanges",           "DataChangesDatasets",
                                                 "DataChangesDeltas",     "DataChangesTopologies",
                                                 "RelatedDatasets",       "DataChangesEditResults"};

class SyncResultWorkspace : public ::testing::Test {
protected:
    // The error object belongs to the thread, not to the test. Clearing it keeps the error of an
    // expected failure from reaching the next test.
    void TearDown() override { SetErrorInfo(0, nullptr); }
    std::string File(const std::string& name) const { return m_settings.Folder() + "/" + name; }
    std::u16string Path(const std::string& name) const { return Utf8ToUtf16(File(name)); }
    // Tables that are not in the list are skipped, so others in the file do no harm, while a
    // lacking one makes the result shorter and the comparison fail.
    std::vector<std::string> SystemTables(const std::string& file) const {
        std::vector<std::string> found;
        for (const std::string& t : SqliteFile(file).Tables())
            if (std::find(c_systemTables.begin(), c_systemTables.end(), t) != c_systemTables.end()) found.push_back(t);
        return found;
    }

    ScopedSettings m_settings;
};

TEST_F(SyncResultWorkspace, CreatesAMobileGeodatabaseWithAllSixTables) {
    ComPtr<IWorkspace> workspace;
    // The path has no extension and the file appears as result.geodatabase. A path that already
    // ends so, as in the next test, is kept as it is.
    ASSERT_EQ(GeoDataServerUtil::GenerateSyncResultWorkspace(Path("result").c_str(), tavoExportToMobileGDB, &workspace),
              S_OK);
    ASSERT_TRUE(workspace);
    EXPECT_EQ(SystemTables(File("result.geodatabase")), c_systemTables);
    ComPtr<IFeatureWorkspace> featureWorkspace(workspace.Get());
    ComPtr<ITable> editResults;
    EXPECT_EQ(featureWorkspace->OpenTable(c_tnDataChangesEditResults, &editResults), S_OK);
}

TEST_F(SyncResultWorkspace, ExistingDatabaseIsReplaced) {
    ComPtr<IWorkspace> first;
    ASSERT_EQ(GeoDataServerUtil::GenerateSyncResultWorkspace(Path("again.geodatabase").c_str(), tavoExportToMobileGDB,
                                                             &first),
              S_OK);
    ComPtr<IFeatureWorkspace> firstTables(first.Get());
    ComPtr<ITable> changes;
    ASSERT_EQ(firstTables->OpenTable(c_tnDataChanges, &changes), S_OK);
    ComPtr<IRow> row;
    // The row marks the first database, so that the count can tell a replaced file (0) from a
    // reused one (1).
    ASSERT_EQ(changes->CreateRow(&row), S_OK);
    // All four references go before the file is read and generated again, so that none of them
    // keeps the first workspace alive.
    row = nullptr;
    changes = nullptr;
    first = nullptr;
    firstTables = nullptr;
    EXPECT_EQ(SqliteFile(File("again.geodatabase")).Rows("SELECT count(*) FROM DataChanges")[0][0], "1");

    ComPtr<IWorkspace> second;
    ASSERT_EQ(GeoDataServerUtil::GenerateSyncResultWorkspace(Path("again.geodatabase").c_str(), tavoExportToMobileGDB,
                                                             &second),
              S_OK);
    EXPECT_EQ(SystemTables(File("again.geodatabase")), c_systemTables);
    EXPECT_EQ(SqliteFile(File("again.geodatabase")).Rows("SELECT count(*) FROM DataChanges")[0][0], "0");
}

// The tables are made before the database is moved to the path: when they cannot be made,
// nothing is handed out, no file is left, and an earlier database at the path stays whole.
TEST_F(SyncResultWorkspace, FailedSystemTablesLeaveWhatWasAtThePath) {
    ComPtr<IWorkspace> earlier;
    ASSERT_EQ(GeoDataServerUtil::GenerateSyncResultWorkspace(Path("kept").c_str(), tavoExportToMobileGDB, &earlier), S_OK);
    earlier = nullptr;
    // Fields cannot be made once the first table (of 16 fields) is there.
    int made = 0;
    // Stands in for the Field class until the test ends. Fields 1 to 16 are made as usual and the
    // 17th fails, so the failure comes after the first table exists.
    ScopedClassOverride failingField(CLSID_Field, [&made](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
        if (++made > 16) return E_OUTOFMEMORY;
        return MakeFactory<gdb::Field>()(outer, riid, ppv);
    });
    for (const char* name : {"broken", "kept"}) {
        // The counter starts over for each name. Otherwise "kept" would fail at its very first
        // field and not halfway through the tables.
        made = 0;
        ComPtr<IWorkspace> workspace;
        EXPECT_EQ(GeoDataServerUtil::GenerateSyncResultWorkspace(Path(name).c_str(), tavoExportToMobileGDB, &workspace),
                  E_OUTOFMEMORY)
            << name;
        EXPECT_FALSE(workspace);
    }
    EXPECT_FALSE(std::filesystem::exists(File("broken.geodatabase")));
    EXPECT_EQ(SystemTables(File("kept.geodatabase")), c_systemTables);
    // Lists the whole folder to catch temporary files too, whatever their names. Only the
    // fixture's settings.ini is left out.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_settings.Folder()))
        if (entry.path().filename() != "settings.ini") files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"kept.geodatabase"});
}

TEST_F(SyncResultWorkspace, OpensMobileGeodatabasesOnly) {
    ComPtr<IWorkspace> created;
    ASSERT_EQ(GeoDataServerUtil::GenerateSyncResultWorkspace(Path("open").c_str(), tavoExportToMobileGDB, &created),
              S_OK);
    ComPtr<IWorkspace> opened;
    ASSERT_EQ(GeoDataServerUtil::GetSqliteWorkspace(Path("open.geodatabase").c_str(), &opened), S_OK);
    // The created workspace is still held, and opening its path gives that same object, not a
    // second one.
    EXPECT_TRUE(IsSameObject(created.Get(), opened.Get()));

    std::ofstream(File("plain.geodatabase")) << "plain text";
    // A file with the right extension but other content gives the same code as a file that is not
    // there.
    for (const char* name : {"plain.geodatabase", "missing.geodatabase"}) {
        ComPtr<IWorkspace> none;
        EXPECT_EQ(GeoDataServerUtil::GetSqliteWorkspace(Path(name).c_str(), &none), GDB_E_NOT_A_WORKSPACE) << name;
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(GeoDataServerUtil::GetSqliteWorkspace(Path("open.geodatabase").c_str(), nullptr), E_POINTER);
}

}  // namespace
