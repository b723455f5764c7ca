// Copying 10^6 rows of a point class (five attribute fields: text, integer, double, date,
// small integer, and a point) from one mobile geodatabase into a new one with
// DataExtractionUtil::CopyRows (a recycling search cursor as source), once without and once
// with the console progressor; beside GDAL's ogr2ogr copying the same rows from one
// GeoPackage into a new one (a child process started from an argument vector, all rows in
// one transaction, with its defaults and with the spatial index off), and a raw SQLite copy
// (one prepared select, one prepared insert, one transaction) as the ceiling. Wall time
// throughout; every iteration writes a new target file (made and removed outside the
// timing for the engine and the raw copy; ogr2ogr creates its own). The same copy into a
// file geodatabase shows what the mobile kind's flush after every row costs. The copy for
// feature services and synchronisation (the 13-argument CopyRows) of the same rows through
// the layer's description (its defaults: no text is encoded), with no clip, runs beside the
// general copy.
//
// GDAL's tools are not among the build's packages: scripts/bench-deps.sh installs them.
// QUORVEL_COPY_ROWS sets another number of rows.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "extraction/FeatureServiceCopy.h"
#include "extraction/RowCopy.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/StepProgressor.h"
#include "platform/gdb/Transactions.h"
#include "platform/service/AccessControl.h"
#include "platform/service/XssPrevention.h"
#include "platform/geometry/Geometry.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/TempFeatureClass.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

LONG RowCount() {
    const char* n = std::getenv("QUORVEL_COPY_ROWS");
    return n && std::atol(n) > 0 ? static_cast<LONG>(std::atol(n)) : 1000000;
}

ComPtr<IFeatureClass> PointClass(IWorkspace* ws) {
    return fixture::NewFeatureClass(ws, u"Points",
                                    {{u"OBJECTID", tavoFieldTypeOID},
                                     {u"NAME", tavoFieldTypeString},
                                     {u"CODE", tavoFieldTypeInteger},
                                     {u"AMOUNT", tavoFieldTypeDouble},
                                     {u"WHEN", tavoFieldTypeDate},
                                     {u"KIND", tavoFieldTypeSmallInteger},
                                     {u"SHAPE", tavoFieldTypeGeometry}},
                                    tavoGeometryPoint);
}

std::string PathOf(IWorkspace* ws) {
    BString path;
    ws->get_PathName(&path);
    return Utf16ToUtf8(path.view());
}

// Runs the program with the arguments (no shell); true when it exits with 0.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HasOgr2ogr() { return Run({"ogr2ogr", "--version"}); }

// The source rows, made once: the engine's mobile geodatabase and, when GDAL is there, a
// GeoPackage of the same rows.
struct Source {
    ComPtr<IWorkspace> ws;
    ComPtr<ITable> table;
    std::string file;
    std::string gpkg;
};

Source& TheSource() {
    static Source* s = [] {
        auto* src = new Source;
        src->ws = fixture::NewTempWorkspace("copy-source");
        src->table = ComPtr<ITable>(PointClass(src->ws).Get());
        src->file = PathOf(src->ws);
        ComPtr<ITransactions> tx(src->ws.Get());
        tx->StartTransaction();
        ComPtr<ICursor> insert;
        src->table->Insert(VARIANT_TRUE, &insert);
        ComPtr<IRowBuffer> buffer;
        src->table->CreateRowBuffer(&buffer);
        ComPtr<IPoint> point;
        AfCreateInstance(CLSID_Point, point);
        const LONG n = RowCount();
        for (LONG i = 0; i < n; ++i) {
            Variant name(String(u"point " + Utf8ToUtf16(std::to_string(i))));
            VARIANT date;
            VariantInit(&date);
            date.vt = VT_DATE;
            date.date = 40000.0 + (i % 5000) + 0.25;
            buffer->put_Value(1, name);
            buffer->put_Value(2, Variant(static_cast<LONG>(i * 7)));
            buffer->put_Value(3, Variant(static_cast<double>(i) * 0.5));
            buffer->put_Value(4, date);
            buffer->put_Value(5, Variant(static_cast<LONG>(i % 7), VT_I2));
            point->PutCoords(static_cast<double>(i % 1000), static_cast<double>(i / 1000));
            ComPtr<IFeatureBuffer>(buffer.Get())->putref_Shape(point);
            insert->InsertRow(buffer, nullptr);
        }
        insert->Flush();
        insert = nullptr;
        tx->CommitTransaction();
        if (HasOgr2ogr()) {
            src->gpkg = (fs::path(src->file).parent_path() / ("copy-source-" + std::to_string(::getpid()) + ".gpkg")).string();
            fs::remove(src->gpkg);
            if (!Run({"ogr2ogr", "-f", "GPKG", "-gt", "unlimited", src->gpkg, src->file, "Points"})) src->gpkg.clear();
        }
        return src;
    }();
    return *s;
}

void Remove(IWorkspace* ws) {
    if (ComPtr<IDataset> dataset{ws}) dataset->Delete();
}

void EngineCopy(benchmark::State& state, bool console, REFCLSID kind = CLSID_SqliteWorkspaceFactory,
                FSGraphicFeatureClass* layer = nullptr) {
    Source& src = TheSource();
    ComPtr<IStepProgressor> progressor;
    if (console) AfCreateInstance(CLSID_ConsoleStepProgressor, progressor);
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<IWorkspace> ws = fixture::NewTempWorkspace("copy-target", kind);
        ComPtr<ITable> target(PointClass(ws).Get());
        if (progressor) progressor->put_Message(u"Copying points");
        state.ResumeTiming();
        ComPtr<ICursor> rows;
        src.table->Search(nullptr, VARIANT_TRUE, &rows);
        const HRESULT hr =
            layer ? DataExtractionUtil::CopyRows(rows, src.table, 0, target, false, progressor.Get(), RowCount(), nullptr,
                                                 layer, nullptr, nullptr, 0, nullptr)
                  : DataExtractionUtil::CopyRows(rows, src.table, target, nullptr, progressor.Get(), nullptr);
        rows = nullptr;
        state.PauseTiming();
        if (hr != S_OK) state.SkipWithError("CopyRows failed");
        target = nullptr;
        Remove(ws);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * RowCount());
}

void BM_CopyRows(benchmark::State& state) { EngineCopy(state, false); }
void BM_CopyRowsConsoleProgress(benchmark::State& state) { EngineCopy(state, true); }
// Where the time of the mobile copy goes: a file geodatabase takes the rows without a flush
// after each one.
void BM_CopyRowsIntoFileGdb(benchmark::State& state) { EngineCopy(state, false, CLSID_FileGDBWorkspaceFactory); }

// The same rows copied for a feature service: each row through CopyRowForFeatureService.
void BM_CopyRowsForFeatureService(benchmark::State& state) {
    ComPtr<IXssPrevention> xss;
    ComPtr<IOwnershipBasedAccessControl> obac;
    AfCreateInstance(CLSID_XssPrevention, xss);
    AfCreateInstance(CLSID_OwnershipBasedAccessControl, obac);
    FSGraphicFeatureClass layer;
    if (FAILED(layer.InitTableOrFClass(0, TheSource().table, obac, nullptr, nullptr, u"", VARIANT_TRUE, VARIANT_FALSE,
                                       VARIANT_TRUE, xss, nullptr, nullptr))) {
        state.SkipWithError("the layer could not be described");
        return;
    }
    EngineCopy(state, false, CLSID_SqliteWorkspaceFactory, &layer);
}

void Ogr2ogr(benchmark::State& state, bool spatialIndex) {
    Source& src = TheSource();
    if (src.gpkg.empty()) {
        state.SkipWithError("ogr2ogr is not installed (scripts/bench-deps.sh installs it)");
        return;
    }
    const std::string out = (fs::path(src.gpkg).parent_path() / ("copy-target-" + std::to_string(::getpid()) + ".gpkg")).string();
    std::vector<std::string> args{"ogr2ogr", "-f", "GPKG", "-gt", "unlimited"};
    if (!spatialIndex) args.insert(args.end(), {"-lco", "SPATIAL_INDEX=NO"});
    args.insert(args.end(), {out, src.gpkg});
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        if (!Run(args)) state.SkipWithError("ogr2ogr failed");
    }
    fs::remove(out);
    state.SetItemsProcessed(state.iterations() * RowCount());
}

void BM_Ogr2ogrDefaults(benchmark::State& state) { Ogr2ogr(state, true); }
void BM_Ogr2ogrNoSpatialIndex(benchmark::State& state) { Ogr2ogr(state, false); }

// The ceiling: every column's value handed from the select to the insert as SQLite has it.
void BM_RawSqliteCopy(benchmark::State& state) {
    Source& src = TheSource();
    const std::string out = (fs::path(src.file).parent_path() / ("copy-raw-" + std::to_string(::getpid()) + ".sqlite")).string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        sqlite3 *from = nullptr, *to = nullptr;
        sqlite3_open_v2(src.file.c_str(), &from, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_open(out.c_str(), &to);
        sqlite3_exec(to,
                     "PRAGMA encoding = 'UTF-16le'; PRAGMA journal_mode = DELETE;"
                     "CREATE TABLE \"Points\" (\"OBJECTID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"NAME\" TEXT,"
                     " \"CODE\" INTEGER, \"AMOUNT\" REAL, \"WHEN\" TEXT, \"KIND\" INTEGER, \"SHAPE\" BLOB)",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_stmt *select = nullptr, *insert = nullptr;
        sqlite3_prepare_v2(from, "SELECT \"NAME\", \"CODE\", \"AMOUNT\", \"WHEN\", \"KIND\", \"SHAPE\" FROM \"Points\"", -1,
                           &select, nullptr);
        sqlite3_prepare_v2(to,
                           "INSERT INTO \"Points\" (\"NAME\", \"CODE\", \"AMOUNT\", \"WHEN\", \"KIND\", \"SHAPE\")"
                           " VALUES (?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr);
        LONG rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int c = 0; c < 6; ++c) sqlite3_bind_value(insert, c + 1, sqlite3_column_value(select, c));
            if (sqlite3_step(insert) == SQLITE_DONE) ++rows;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(select);
        sqlite3_finalize(insert);
        sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(to);
        sqlite3_close(from);
        if (rows != RowCount()) state.SkipWithError("the raw copy lost rows");
    }
    fs::remove(out);
    state.SetItemsProcessed(state.iterations() * RowCount());
}

#define COPY_BENCHMARK(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)

COPY_BENCHMARK(BM_CopyRows);
COPY_BENCHMARK(BM_CopyRowsConsoleProgress);
COPY_BENCHMARK(BM_CopyRowsIntoFileGdb);
COPY_BENCHMARK(BM_CopyRowsForFeatureService);
COPY_BENCHMARK(BM_Ogr2ogrDefaults);
COPY_BENCHMARK(BM_Ogr2ogrNoSpatialIndex);
COPY_BENCHMARK(BM_RawSqliteCopy);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The source files stay only as long as the run.
    Source& src = TheSource();
    if (!src.gpkg.empty()) fs::remove(src.gpkg);
    src.table = nullptr;
    Remove(src.ws);
    src.ws = nullptr;
    return 0;
}
