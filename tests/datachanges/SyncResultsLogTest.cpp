/*
 * Exercises LogSyncResults, which writes the edit results of each synchronized table, followed by
 * one data-change record, into a result database. Results and Layers build its input, and the
 * fixture reads result.geodatabase and the folder listing to see what a call left behind. Most
 * tests preset the written flag to 7, which is neither VARIANT_TRUE nor VARIANT_FALSE, so an
 * untouched flag can be told from one that was set.
 */
#include <filesystem>
#include <fstream>

#include "datachanges/SyncResultsLog.h"
#include "platform/com/Heap.h"
#include "platform/gdb/PropertySet.h"
#include "platform/service/SyncLayer.h"
#include "platform/ulmix/ClassRegistry.h"
#include "tests/support/DeltaFixture.h"

namespace deltatest {
namespace {

using DataChangesExporterUtil::LogSyncResults;

// Callers pass the replica GUID without braces and the record holds it with them, so the tests
// need both forms.
constexpr const OLECHAR* c_replica = u"5E0A5C64-7B8D-4A8E-9B1C-2D3E4F506172";
constexpr const char* c_bracedReplica = "{5E0A5C64-7B8D-4A8E-9B1C-2D3E4F506172}";
constexpr const char* c_denied = "Edit denied due to ownership-based access control.";

// One edit result as a test states it; Table passes the fields on in the order InitWithSyncResult
// wants. In these tests a success has the code -1.
struct Result {
    LONGLONG oid;
    const char16_t* globalId;
    bool succeeded;
    LONG code;
    const char16_t* description;
    int changeType;
};

// The per-table results a feature service gathers; freed with the test.
class Results {
public:
    // The array holds plain pointers, so the tables made by Table are freed here. A test may pass
    // the same array to several calls, since logging does not use up the results.
    ~Results() { SynchronizeUtil::ReleaseSyncResultsArray(m_tables); }
    Results& Table(LONG id, bool attachment, std::initializer_list<Result> results) {
        BaseArray<FSEditResult*> syncResults;
        for (const Result& r : results) {
            // The result is handed on to the table through syncResults and is not deleted here.
            auto* result = new FSEditResult();
            result->InitWithSyncResult(r.code, r.description, r.globalId, r.oid,
                                       r.succeeded ? VARIANT_TRUE : VARIANT_FALSE, r.changeType);
            syncResults.Add(result);
        }
        auto* table = new TableSyncResults();
        // The ID ends up in the SyncedDatasetID column and the attachment flag in ObjectType, as 1
        // for attachments and 0 otherwise.
        EXPECT_EQ(table->InitWithSyncResults(id, u"Layer", tavoDTFeatureClass, attachment ? VARIANT_TRUE : VARIANT_FALSE,
                                             syncResults),
                  S_OK);
        m_tables.Add(table);
        return *this;
    }
    // Adds a null entry between tables, which the log has to pass over without failing.
    Results& Null() {
        m_tables.Add(nullptr);
        return *this;
    }
    BaseArray<TableSyncResults*>& Array() { return m_tables; }

private:
    BaseArray<TableSyncResults*> m_tables;
};

// Each tuple is a layer ID, its server generation and its sibling generation. The order counts,
// because the first layer with a matching ID is the one used.
ComPtr<IArray> Layers(std::initializer_list<std::tuple<LONG, LONGLONG, LONGLONG>> layers, bool withOther = false) {
    ComPtr<IArray> array;
    EXPECT_EQ(AfCreateInstance(CLSID_Array, array), S_OK);
    // The foreign element and the null go in front of the layers, so a search has to get past both
    // before it finds any layer.
    if (withOther) {
        ComPtr<IPropertySet> other;  // an element that is no sync layer
        AfCreateInstance(CLSID_PropertySet, other);
        array->Add(other);
        array->Add(nullptr);
    }
    for (auto [id, gen, sibGen] : layers) {
        ComPtr<ISyncLayer> layer;
        EXPECT_EQ(AfCreateInstance(CLSID_SyncLayer, layer), S_OK);
        layer->put_ID(id);
        layer->put_ServerGen(gen);
        layer->put_ServerSibGen(sibGen);
        array->Add(layer);
    }
    return array;
}

class SyncResultsLog : public DeltaTest {
protected:
    std::vector<SqlRow> Rows(const std::string& sql) const { return SqliteFile(File("result.geodatabase")).Rows(sql); }
    // Sorting by ID gives the order of writing, which the tests compare along with the values.
    std::vector<SqlRow> EditResults() const {
        return Rows("SELECT ObjectID, ObjectGUID, ObjectType, Success, ErrorCode, ErrorDescription, ChangeType, "
                    "SyncedDatasetID FROM DataChangesEditResults ORDER BY ID");
    }
    std::vector<SqlRow> DataChanges() const {
        return Rows("SELECT ReplicaGUID, ServerGen, ServerSibGen FROM DataChanges ORDER BY ID");
    }
    // The settings file counts as well, so a test that uses this removes that file first.
    bool FolderIsEmpty() const { return std::filesystem::is_empty(m_settings.Folder()); }
    // The files of the folder besides the settings.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        // Lists whatever is left, so a leftover temporary file shows up as well as the result
        // database.
        for (const auto& entry : std::filesystem::directory_iterator(m_settings.Folder()))
            if (entry.path().string() != m_settings.Path()) files.push_back(entry.path().filename().string());
        return files;
    }
};

TEST_F(SyncResultsLog, EmptyPathWritesNothingAndLeavesTheFlag) {
    std::filesystem::remove(m_settings.Path());
    Results results;
    results.Table(3, false, {{10, u"{A}", true, -1, u"", 1}});
    for (const OLECHAR* path : {static_cast<const OLECHAR*>(nullptr), u""}) {
        // Set again for each path, because the check below is that the call leaves it alone.
        VARIANT_BOOL written = 7;
        EXPECT_EQ(LogSyncResults(c_replica, path, results.Array(), nullptr, &written), S_OK);
        EXPECT_EQ(written, 7);
        // With no path there is nothing to report, so even a null flag is accepted. With a path
        // and results to write it gives E_POINTER.
        EXPECT_EQ(LogSyncResults(c_replica, path, results.Array(), nullptr, nullptr), S_OK);
    }
    EXPECT_TRUE(FolderIsEmpty());
}

TEST_F(SyncResultsLog, TablesWithoutResultsCreateNoDatabase) {
    std::filesystem::remove(m_settings.Path());
    Results results;
    // Covers a table with no results, a null entry and an attachment table with no results: none
    // of them is a reason to create a file.
    results.Table(3, false, {}).Null().Table(5, true, {});
    VARIANT_BOOL written = 7;
    EXPECT_EQ(LogSyncResults(c_replica, Path("result").c_str(), results.Array(), nullptr, &written), S_OK);
    // Here the flag is set to false, while an empty path leaves it as it was.
    EXPECT_EQ(written, VARIANT_FALSE);
    EXPECT_TRUE(FolderIsEmpty());
}

TEST_F(SyncResultsLog, RecordsOfEachTableInOrderThenOneDataChangeRecord) {
    Results results;
    // The null entry and the empty table 4 must leave no gap or extra row among the results of
    // tables 3 and 5.
    results.Null()
        .Table(3, false,
               {{10, u"{0C2D6A2C-56B7-4FB3-8B38-3D4F3C8C63C1}", true, -1, u"", 1},
                {11, u"{1D3E7B3D-67C8-4FC4-9C49-4E5F4D9D74D2}", false, 1007, u"Edit denied due to ownership-based access control.", 2}})
        .Table(4, false, {})
        .Table(5, true, {{20, u"{2E4F8C4E-78D9-40D5-AD5A-5F605EAE85E3}", true, -1, u"", 3}});
    VARIANT_BOOL written = 7;
    ASSERT_EQ(LogSyncResults(c_replica, Path("result").c_str(), results.Array(), nullptr, &written), S_OK);
    EXPECT_EQ(written, VARIANT_TRUE);

    SqliteFile file(File("result.geodatabase"));
    ASSERT_TRUE(file.IsOpen());
    std::vector<std::string> tables = file.Tables();
    // The full set of system tables has to exist, although this test reads rows from only two of
    // them.
    for (const char* name : {"DataChanges", "DataChangesDatasets", "DataChangesDeltas", "DataChangesTopologies",
                             "RelatedDatasets", "DataChangesEditResults"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), name), tables.end()) << name;
    EXPECT_EQ(EditResults(),
              (std::vector<SqlRow>{
                  {"10", "{0C2D6A2C-56B7-4FB3-8B38-3D4F3C8C63C1}", "0", "1", "-1", "", "1", "3"},
                  {"11", "{1D3E7B3D-67C8-4FC4-9C49-4E5F4D9D74D2}", "0", "0", "1007", c_denied, "2", "3"},
                  {"20", "{2E4F8C4E-78D9-40D5-AD5A-5F605EAE85E3}", "1", "1", "-1", "", "3", "5"},
              }));
    // Without sync layers the server generation is 0 and the sibling generation is not written.
    EXPECT_EQ(DataChanges(), (std::vector<SqlRow>{{c_bracedReplica, "0", {}}}));
}

// The generations written are those of the last table whose layer was found.
TEST_F(SyncResultsLog, GenerationsComeFromTheLayerOfTheLastTableFound) {
    struct Case {
        std::vector<LONG> tableOrder;
        const char* serverGen;
    };
    // With the order 3, 5 the generation 100 of layer 5 wins, and with 5, 3 the 7 of layer 3.
    // Table 9 has no layer, so after 5 it leaves 100 in place, and alone it gives 0.
    for (const Case& c : {Case{{3, 5}, "100"}, Case{{5, 3}, "7"}, Case{{5, 9}, "100"}, Case{{9}, "0"}}) {
        Results results;
        for (LONG id : c.tableOrder) results.Table(id, false, {{1, u"{A}", true, -1, u"", 1}});
        // Layer 5 appears twice, and 900 is never expected: the first match counts. The sibling
        // generations are given too, but the record still holds null for them.
        ComPtr<IArray> layers = Layers({{5, 100, 50}, {3, 7, 8}, {5, 900, 901}}, true);
        VARIANT_BOOL written = VARIANT_FALSE;
        ASSERT_EQ(LogSyncResults(c_replica, Path("result").c_str(), results.Array(), layers, &written), S_OK);
        EXPECT_EQ(DataChanges(), (std::vector<SqlRow>{{c_bracedReplica, c.serverGen, {}}})) << c.serverGen;
    }
}

TEST_F(SyncResultsLog, DatabaseAtThePathIsReplaced) {
    Results first, second;
    first.Table(3, false, {{10, u"{A}", true, -1, u"", 1}, {11, u"{B}", true, -1, u"", 1}});
    second.Table(4, false, {{30, u"{C}", false, 1031, u"gone", 3}});
    VARIANT_BOOL written = VARIANT_FALSE;
    // A path that already has the extension leads to the same file as the bare name used in the
    // other tests.
    ASSERT_EQ(LogSyncResults(c_replica, Path("result.geodatabase").c_str(), first.Array(), nullptr, &written), S_OK);
    ASSERT_EQ(LogSyncResults(c_replica, Path("result.geodatabase").c_str(), second.Array(), nullptr, &written), S_OK);
    // Only the row of the second call remains, and its ID count starts afresh in the new file, so
    // nothing is appended to the first database.
    EXPECT_EQ(EditResults(), (std::vector<SqlRow>{{"30", "{C}", "0", "0", "1031", "gone", "3", "4"}}));
    EXPECT_EQ(DataChanges().size(), 1u);
}

TEST_F(SyncResultsLog, FileThatIsNoDatabaseIsKeptAndTheFailureReturned) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the log looks at the path.
    std::ofstream(File("result.geodatabase")) << "report";
    Results results;
    results.Table(3, false, {{10, u"{A}", true, -1, u"", 1}});
    VARIANT_BOOL written = 7;
    EXPECT_EQ(LogSyncResults(c_replica, Path("result").c_str(), results.Array(), nullptr, &written),
              GDB_E_WORKSPACE_EXISTS);
    EXPECT_EQ(written, 7);
    std::ifstream in(File("result.geodatabase"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "report");
}

// A log that fails midway leaves no result database behind, and an earlier one at the
// path as it was: the new database is written beside the path and moved over it only when
// it is complete.
TEST_F(SyncResultsLog, FailedRecordLeavesTheEarlierResultDatabase) {
    Results results;
    // The second object ID is 2147483648, too large for its field. It fails after {A} was written
    // and before table 5 is reached, so the log stops with work already done.
    results.Table(3, false, {{10, u"{A}", true, -1, u"", 1}, {1LL << 31, u"{B}", true, -1, u"", 1}})
        .Table(5, false, {{20, u"{C}", true, -1, u"", 1}});
    VARIANT_BOOL written = 7;
    EXPECT_EQ(LogSyncResults(c_replica, Path("result").c_str(), results.Array(), nullptr, &written), DISP_E_OVERFLOW);
    EXPECT_EQ(written, 7);
    // With no earlier database at the path, neither a result file nor a temporary one may remain.
    EXPECT_TRUE(Files().empty());

    Results earlier;
    earlier.Table(4, false, {{7, u"{E}", true, -1, u"", 2}});
    ASSERT_EQ(LogSyncResults(c_replica, Path("result").c_str(), earlier.Array(), nullptr, &written), S_OK);
    const std::vector<SqlRow> before = EditResults();
    ASSERT_EQ(before, (std::vector<SqlRow>{{"7", "{E}", "0", "1", "-1", "", "2", "4"}}));
    // The successful call just before set the flag, so it goes back to 7 to show that the next
    // failure does not touch it.
    written = 7;
    EXPECT_EQ(LogSyncResults(c_replica, Path("result").c_str(), results.Array(), nullptr, &written), DISP_E_OVERFLOW);
    EXPECT_EQ(written, 7);
    EXPECT_EQ(EditResults(), before);
    EXPECT_EQ(DataChanges(), (std::vector<SqlRow>{{c_bracedReplica, "0", {}}}));

    // A replica GUID that cannot be written: the edit results were written, but the database
    // is not complete without its record, so the earlier one stays.
    Results fine;
    fine.Table(3, false, {{10, u"{A}", true, -1, u"", 1}});
    EXPECT_EQ(LogSyncResults(u"", Path("result").c_str(), fine.Array(), nullptr, &written), E_INVALIDARG);
    EXPECT_EQ(written, 7);
    EXPECT_EQ(EditResults(), before);
    EXPECT_EQ(Files(), std::vector<std::string>{"result.geodatabase"});  // no temporary file stays

    EXPECT_EQ(LogSyncResults(c_replica, Path("result").c_str(), fine.Array(), nullptr, nullptr), E_POINTER);
}

// Under memory exhaustion at any point the log fails cleanly, or succeeds with every record.
TEST_F(SyncResultsLog, AllocationFailuresNeverReportAnIncompleteDatabase) {
    Results results;
    results.Table(3, false, {{10, u"{A}", true, -1, u"denied", 1}, {11, u"{B}", false, 1007, u"x", 2}})
        .Table(5, true, {{20, u"{C}", true, -1, u"", 3}});
    ComPtr<IArray> layers = Layers({{5, 100, 50}});
    VARIANT_BOOL written = VARIANT_FALSE;
    const int64_t before = com::AllocationAttempts();
    // This run without failures counts the allocations of one call, which bounds the loop below,
    // and leaves the complete database that a failed run must not disturb.
    ASSERT_EQ(LogSyncResults(c_replica, Path("result").c_str(), results.Array(), layers, &written), S_OK);
    const int attempts = static_cast<int>(com::AllocationAttempts() - before);
    int failures = 0;
    const std::u16string path = Path("result");  // the test's own allocations stay outside
    // The step grows with n, giving 1, 2, 3, 4, 6, 8, 11, 14, 18 and so on. Early allocations are
    // tried one by one and later ones more sparsely, which keeps the number of runs low.
    for (int n = 1; n <= attempts; n += 1 + n / 4) {
        written = 7;
        HRESULT hr;
        {
            // The inner block ends the failure mode before the checks run, because reading the
            // rows back allocates too.
            com::ScopedAllocationFailure failure(n);
            hr = LogSyncResults(c_replica, path.c_str(), results.Array(), layers, &written);
        }
        // Clears the COM error object of this thread, so that nothing from a failed run carries
        // over into the next one.
        SetErrorInfo(0, nullptr);
        if (FAILED(hr)) {
            // The complete database of the run before stays at the path.
            ++failures;
            EXPECT_EQ(written, 7) << n;
            EXPECT_EQ(EditResults().size(), 3u) << n;
            EXPECT_EQ(DataChanges(), (std::vector<SqlRow>{{c_bracedReplica, "100", {}}})) << n;
            continue;
        }
        // A run may succeed in spite of the failed allocation, but then it must have written
        // everything.
        EXPECT_EQ(written, VARIANT_TRUE) << n;
        EXPECT_EQ(EditResults().size(), 3u) << n;
        EXPECT_EQ(DataChanges(), (std::vector<SqlRow>{{c_bracedReplica, "100", {}}})) << n;
    }
    // Guards the test itself: if the failures never took effect, each run would succeed and the
    // loop would prove nothing.
    EXPECT_GT(failures, 5);
}

TEST_F(SyncResultsLog, LayerArraysHoldTheirElements) {
    ComPtr<IArray> array = Layers({{1, 2, 3}});
    ComPtr<ISyncLayer> fresh;
    ASSERT_EQ(AfCreateInstance(CLSID_SyncLayer, fresh), S_OK);
    // Starts at 0 so that the -1 expected below can only come from the new layer.
    LONG id = 0;
    LONGLONG gen = 0;
    fresh->get_ID(&id);
    fresh->get_ServerGen(&gen);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(gen, -1);
    ASSERT_EQ(array->Insert(0, fresh), S_OK);
    LONG count = 0;
    array->get_Count(&count);
    EXPECT_EQ(count, 2);
    ComPtr<IUnknown> first;
    ASSERT_EQ(array->get_Element(0, &first), S_OK);
    // Compares the identity of the objects, because the array hands back an IUnknown and fresh is
    // an ISyncLayer pointer.
    EXPECT_TRUE(IsSameObject(first.Get(), fresh.Get()));
    ComPtr<IUnknown> none;
    // With two elements the valid positions are 0 and 1, so reading at 2 fails, as do inserting at
    // 3 and removing at -1.
    EXPECT_EQ(array->get_Element(2, &none), E_INVALIDARG);
    EXPECT_EQ(array->Insert(3, fresh), E_INVALIDARG);
    EXPECT_EQ(array->Remove(-1), E_INVALIDARG);
    EXPECT_EQ(array->Remove(0), S_OK);
    EXPECT_EQ(array->RemoveAll(), S_OK);
    array->get_Count(&count);
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace deltatest
