// Logging a synchronisation's result: LogSyncResults writing 10^5 edit results of 10
// tables into a new result database, against the same rows written with plain SQLite
// (prepared statement, one transaction) into a database of the same schema. Both read
// the rows from the same TableSyncResults, and both create their database anew in every
// iteration. The two items-per-second figures give the ratio the README reports, from
//   bench_delta --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "datachanges/SyncResultsLog.h"
#include "platform/service/SyncLayer.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/FileSystem.h"

namespace {

// Times the same write twice, through the library and through bare SQLite, on one shared input.
// TheInput builds the edit results, the layer list and a temporary folder on first use.
// BM_LogSyncResults hands them to the library; BM_RawSqlite first lets the library write one
// database, reads its CREATE statements back and has WriteRaw replay them before it inserts the
// rows. Both count 10 * 10000 = 100000 items per iteration, so their rates can be divided
// directly.
constexpr LONG c_tables = 10;
constexpr LONG c_resultsPerTable = 10000;
constexpr const OLECHAR* c_replica = u"{5E0A5C64-7B8D-4A8E-9B1C-2D3E4F506172}";

std::u16string RandomGuid(std::mt19937& random) {
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    std::u16string text = u"{";
    for (int i = 0; i < 32; ++i) {
        // A dash goes in before digits 8, 12, 16 and 20, giving groups of 8, 4, 4, 4 and 12: with
        // the braces, 38 characters.
        if (i == 8 || i == 12 || i == 16 || i == 20) text += u'-';
        text += hex[random() % 16];
    }
    return text + u"}";
}

// The results of one synchronisation: every tenth edit was refused.
struct Input {
    BaseArray<TableSyncResults*> tables;
    ComPtr<IArray> layers;
    std::filesystem::path folder;

    Input() {
        // The fixed seed makes each run write the same GUIDs.
        std::mt19937 random(7);
        for (LONG t = 0; t < c_tables; ++t) {
            BaseArray<FSEditResult*> results;
            for (LONG i = 0; i < c_resultsPerTable; ++i) {
                auto* result = new FSEditResult();
                // Refuses i = 9, 19 and so on up to 9999, which is 1000 of the 10000 results in
                // each table.
                const bool refused = i % 10 == 9;
                result->InitWithSyncResult(refused ? 1007 : -1,
                                           refused ? u"Edit denied due to ownership-based access control." : u"",
                                           RandomGuid(random).c_str(), i + 1, refused ? VARIANT_FALSE : VARIANT_TRUE,
                                           1 + i % 3);
                results.Add(result);
            }
            auto* table = new TableSyncResults();
            // Only the last table, t = 9, is an attachment table, so WriteRaw stores ObjectType 1
            // for 10000 of the 100000 rows.
            table->InitWithSyncResults(t, u"Layer", tavoDTFeatureClass, t == c_tables - 1 ? VARIANT_TRUE : VARIANT_FALSE,
                                       results);
            tables.Add(table);
        }
        AfCreateInstance(CLSID_Array, layers);
        ComPtr<ISyncLayer> layer;
        AfCreateInstance(CLSID_SyncLayer, layer);
        layer->put_ID(0);
        // WriteRaw repeats this number as a literal in its DataChanges row, so the two must change
        // together.
        layer->put_ServerGen(1207);
        layer->put_ServerSibGen(1206);
        layers->Add(layer);
        // The process id keeps runs at the same time out of each other's folder.
        folder = std::filesystem::path(GetTempDirectory().ToUtf8()) / ("quorvel-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    ~Input() {
        // The array holds raw pointers made with new in the constructor, so they need an explicit
        // release.
        SynchronizeUtil::ReleaseSyncResultsArray(tables);
        std::filesystem::remove_all(folder);
    }
    std::string File(const char* name) const { return (folder / name).string(); }
};

Input& TheInput() {
    // Built by the first caller, ahead of the timed loop, and destroyed after main returns, which
    // removes the folder with the databases in it.
    static Input input;
    return input;
}

void BM_LogSyncResults(benchmark::State& state) {
    Input& input = TheInput();
    const String path = String::FromUtf8(input.File("library.geodatabase"));
    for (auto _ : state) {
        VARIANT_BOOL written = VARIANT_FALSE;
        HRESULT hr = DataChangesExporterUtil::LogSyncResults(c_replica, path, input.tables, input.layers, &written);
        if (FAILED(hr) || written != VARIANT_TRUE) state.SkipWithError("LogSyncResults failed");
    }
    state.SetItemsProcessed(state.iterations() * c_tables * c_resultsPerTable);
}
// Wall time, since CPU time would leave out waiting for the disk.
BENCHMARK(BM_LogSyncResults)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CREATE statements of the six system tables, as the library writes them.
std::vector<std::string> SystemTableSchema() {
    Input& input = TheInput();
    const String path = String::FromUtf8(input.File("schema.geodatabase"));
    VARIANT_BOOL written = VARIANT_FALSE;
    DataChangesExporterUtil::LogSyncResults(c_replica, path, input.tables, nullptr, &written);
    std::vector<std::string> statements;
    sqlite3* db = nullptr;
    sqlite3_open_v2(input.File("schema.geodatabase").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT sql FROM sqlite_master WHERE type = 'table' AND name IN ('DataChanges', "
                       "'DataChangesDatasets', 'DataChangesDeltas', 'DataChangesTopologies', 'RelatedDatasets', "
                       "'DataChangesEditResults') ORDER BY rowid",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) statements.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return statements;
}

// A finished INSERT steps to SQLITE_DONE, while the other calls report SQLITE_OK; SQLITE_ROW
// counts as a failure.
bool Ok(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE; }

// What LogSyncResults does, written by hand against SQLite.
bool WriteRaw(const std::string& file, const std::vector<std::string>& schema, BaseArray<TableSyncResults*>& tables) {
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    // The first failure leaves ok false, and the && then skips the later schema, insert and commit
    // work. The finalize and close calls still run: finalizing a null statement does nothing.
    bool ok = Ok(sqlite3_open(file.c_str(), &db));
    for (const std::string& create : schema) ok = ok && Ok(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr));
    // Without one transaction around the rows, SQLite would commit each INSERT by itself, which is
    // far slower.
    ok = ok && Ok(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    sqlite3_stmt* insert = nullptr;
    ok = ok && Ok(sqlite3_prepare_v2(db,
                                     "INSERT INTO DataChangesEditResults (ObjectID, ObjectGUID, ObjectType, Success, "
                                     "ErrorCode, ErrorDescription, ChangeType, SyncedDatasetID) VALUES (?,?,?,?,?,?,?,?)",
                                     -1, &insert, nullptr));
    for (TableSyncResults* table : tables) {
        LONG id = -1;
        bool attachment = false;
        BaseArray<FSEditResult*> results;
        table->GetTableID(&id);
        table->IsAttachmentTable(&attachment);
        table->GetSyncResults(&results);
        for (FSEditResult* result : results) {
            // Leaves only the inner loop; the remaining tables are still visited, but each stops
            // here at its first result.
            if (!ok) break;
            LONGLONG oid = -1;
            BString globalId, description;
            VARIANT_BOOL succeeded = VARIANT_FALSE;
            LONG code = -1;
            int changeType = -1;
            result->GetOID(&oid);
            result->GetGlobalID(&globalId);
            result->GetSucceeded(&succeeded);
            result->GetCode(&code);
            result->GetDescription(&description);
            result->GetChangeType(&changeType);
            sqlite3_bind_int64(insert, 1, oid);
            // The length is in bytes, two per UTF-16 unit, so 38 characters give 76. SQLITE_STATIC
            // makes SQLite keep the pointer without copying, so globalId and description must
            // outlive the step below.
            sqlite3_bind_text16(insert, 2, globalId.view().data(), static_cast<int>(globalId.Length() * 2), SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, attachment ? 1 : 0);
            // VARIANT_TRUE is -1, so it is turned into 1 for the column.
            sqlite3_bind_int(insert, 4, succeeded == VARIANT_TRUE ? 1 : 0);
            sqlite3_bind_int(insert, 5, code);
            // Caps the text at 255 UTF-16 units, that is 510 bytes once doubled for the bind.
            const int descriptionLength = static_cast<int>(std::min<UINT>(description.Length(), 255));
            sqlite3_bind_text16(insert, 6, description.view().data(), descriptionLength * 2, SQLITE_STATIC);
            sqlite3_bind_int(insert, 7, changeType);
            sqlite3_bind_int(insert, 8, id);
            ok = Ok(sqlite3_step(insert));
            // A stepped statement takes new bindings only after a reset.
            sqlite3_reset(insert);
        }
    }
    // Must come before sqlite3_close, which refuses to close a connection that still has
    // statements.
    sqlite3_finalize(insert);
    ok = ok && Ok(sqlite3_exec(db,
                               "INSERT INTO DataChanges (ParentConnectionInfo, ParentReplicaID, ReplicaGUID, "
                               "ReplicaModelType, ReleaseMajor, ReleaseMinor, ReleaseBugfix, ServerGen) VALUES "
                               "('', 0, '{5E0A5C64-7B8D-4A8E-9B1C-2D3E4F506172}', 0, 0, 0, 0, '1207')",
                               nullptr, nullptr, nullptr));
    // Skipped after a failure, in which case closing the connection rolls the open transaction
    // back.
    ok = ok && Ok(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    sqlite3_close(db);
    return ok;
}

void BM_RawSqlite(benchmark::State& state) {
    Input& input = TheInput();
    // Fetched before the loop, so the library's own write of the schema database is not timed.
    const std::vector<std::string> schema = SystemTableSchema();
    const std::string file = input.File("raw.geodatabase");
    for (auto _ : state)
        if (!WriteRaw(file, schema, input.tables)) state.SkipWithError("raw insert failed");
    state.SetItemsProcessed(state.iterations() * c_tables * c_resultsPerTable);
}
BENCHMARK(BM_RawSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
