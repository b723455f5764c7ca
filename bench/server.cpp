// The geodatabase engine on a database-server workspace against raw libpq on the same
// data, on the throwaway cluster of scripts/pg-cluster.sh (run with its exports set; without
// them every case is skipped): rows of five fields (object id from the identity column,
// text, integer, double, date) in one transaction, then one scan that reads every value.
//   engine insert:  the workspace made through its factory (the geodatabase bench_engine),
//                   a buffered insert cursor of its table, all rows in one edit session and
//                   one edit operation, saved at its end, as users of the library write rows;
//   raw prepared:   libpq's prepared insert with the same values as text parameters;
//   raw COPY:       COPY FROM STDIN, the ceiling of loading rows;
//   engine scan:    a recycling search cursor over the whole table (its rows loaded with
//                   COPY by another connection), every value read;
//   raw scan:       libpq's single-row mode, each value converted from its text.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/FiveFields.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/ServerCatalog.h"
#include "platform/gdb/internal/ServerConnection.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "platform/ulmix/Variant.h"

namespace {

bool Address(gdb::ServerAddress& a) {
    const char* socket = std::getenv("QUORVEL_PG_SOCKET");
    const char* port = std::getenv("QUORVEL_PG_PORT");
    const char* user = std::getenv("QUORVEL_PG_USER");
    if (!socket || !port || !user) return false;
    a.host = socket;
    a.port = port;
    a.database = "postgres";
    a.user = user;
    a.geodatabase = "bench_server";
    return true;
}

PGconn* RawConnection(const gdb::ServerAddress& a) {
    const char* keys[] = {"host", "port", "dbname", "user", nullptr};
    const char* values[] = {a.host.c_str(), a.port.c_str(), a.database.c_str(), a.user.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);  // "schema exists, skipping"
    return c;
}

void Exec(PGconn* c, const char* sql) { PQclear(PQexec(c, sql)); }

// A fresh table of the five fields in the bench's schema.
void FreshTable(PGconn* c) {
    Exec(c, "CREATE SCHEMA IF NOT EXISTS bench_server");
    Exec(c, "DROP TABLE IF EXISTS bench_server.parcels");
    Exec(c,
         "CREATE TABLE bench_server.parcels (objectid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
         "name text, value integer, amount double precision, \"when\" timestamp(3) without time zone)");
}

std::u16string Name(size_t i) { return u"parcel " + Utf8ToUtf16(std::to_string(i)); }
double When(size_t i) { return 40000.0 + static_cast<double>(i % 5000) + 0.5; }

// The names of n rows as VT_BSTR values, made before the timing starts.
struct NameValues {
    std::vector<Variant> v;
    explicit NameValues(size_t n) : v(n) {
        for (size_t i = 0; i < n; ++i) v[i] = Variant(Name(i).c_str());
    }
};

// What every case needs: the cluster's address, a raw connection, the number of rows; the
// rows are counted when the case ends.
struct Setup {
    benchmark::State& state;
    gdb::ServerAddress address;
    PGconn* raw = nullptr;
    size_t n;
    explicit Setup(benchmark::State& s) : state(s), n(static_cast<size_t>(s.range(0))) {
        if (Address(address)) raw = RawConnection(address);
        else state.SkipWithError("no PostgreSQL cluster");
    }
    ~Setup() {
        if (raw) PQfinish(raw);
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
};

const char* kInsert = "INSERT INTO bench_server.parcels (name, value, amount, \"when\") VALUES ($1, $2, $3, $4)";

void RawPreparedInsert(benchmark::State& state) {
    Setup setup(state);
    if (!setup.raw) return;
    PGconn* c = setup.raw;
    const size_t n = setup.n;
    for (auto _ : state) {
        state.PauseTiming();
        FreshTable(c);
        Exec(c, "DEALLOCATE ALL");
        PQclear(PQprepare(c, "insert", kInsert, 4, nullptr));
        state.ResumeTiming();
        Exec(c, "BEGIN");
        char value[16], amount[32], when[32];
        for (size_t i = 0; i < n; ++i) {
            const std::string name = Utf16ToUtf8(Name(i));
            std::snprintf(value, sizeof value, "%zu", i * 7);
            std::snprintf(amount, sizeof amount, "%.17g", static_cast<double>(i) * 0.25);
            std::snprintf(when, sizeof when, "2009-07-%02zu 12:00:00.000", 1 + i % 28);
            const char* values[] = {name.c_str(), value, amount, when};
            PGresult* r = PQexecPrepared(c, "insert", 4, values, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK) return state.SkipWithError(PQerrorMessage(c));
            PQclear(r);
        }
        Exec(c, "COMMIT");
    }
}

// n rows into the table with COPY FROM STDIN in one transaction (dates in the text form
// the engine stores and the raw table takes alike).
void CopyRows(PGconn* c, const std::string& table, size_t n) {
    Exec(c, "BEGIN");
    PQclear(PQexec(c, ("COPY " + table + " (name, value, amount, \"when\") FROM STDIN").c_str()));
    std::string line;
    char buf[128];
    for (size_t i = 0; i < n; ++i) {
        line = Utf16ToUtf8(Name(i));
        int k = std::snprintf(buf, sizeof buf, "\t%zu\t%.17g\t2009-07-%02zu 12:00:00.000\n", i * 7,
                              static_cast<double>(i) * 0.25, 1 + i % 28);
        line.append(buf, static_cast<size_t>(k));
        PQputCopyData(c, line.data(), static_cast<int>(line.size()));
    }
    PQputCopyEnd(c, nullptr);
    PQclear(PQgetResult(c));
    Exec(c, "COMMIT");
}

void RawCopy(benchmark::State& state) {
    Setup setup(state);
    if (!setup.raw) return;
    for (auto _ : state) {
        state.PauseTiming();
        FreshTable(setup.raw);
        state.ResumeTiming();
        CopyRows(setup.raw, "bench_server.parcels", setup.n);
    }
}

// Fills the table once with COPY for the scans.
void Fill(PGconn* c, size_t n) {
    FreshTable(c);
    std::string sql = "INSERT INTO bench_server.parcels (name, value, amount, \"when\") SELECT 'parcel ' || i, i * 7, "
                      "i * 0.25, timestamp '2009-07-01 12:00:00' + (i % 5000) * interval '1 day' "
                      "FROM generate_series(0, " + std::to_string(n - 1) + ") i";
    Exec(c, sql.c_str());
    Exec(c, "ANALYZE bench_server.parcels");
}

const char* kScan = "SELECT objectid, name, value, amount, \"when\" FROM bench_server.parcels";

void RawSingleRowScan(benchmark::State& state) {
    Setup setup(state);
    if (!setup.raw) return;
    PGconn* c = setup.raw;
    const size_t n = setup.n;
    Fill(c, n);
    double sum = 0;
    for (auto _ : state) {
        PQsendQueryParams(c, kScan, 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQsetSingleRowMode(c);
        while (PGresult* r = PQgetResult(c)) {
            if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
                LONGLONG id = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10);
                std::u16string name = Utf8ToUtf16(PQgetvalue(r, 0, 1));
                LONGLONG value = std::strtoll(PQgetvalue(r, 0, 2), nullptr, 10);
                double amount = std::strtod(PQgetvalue(r, 0, 3), nullptr);
                std::string when = PQgetvalue(r, 0, 4);
                benchmark::DoNotOptimize(id + value);
                benchmark::DoNotOptimize(name.size() + when.size());
                sum += amount;
            }
            PQclear(r);
        }
    }
    benchmark::DoNotOptimize(sum);
}

// --- the engine on a database-server workspace ---

// The workspace of the geodatabase bench_engine on the cluster, made through the factory
// on first use (kept by a cluster an earlier run used); null, with the reason, when it
// cannot be opened.
ComPtr<IWorkspace> EngineWorkspace(const gdb::ServerAddress& a, std::string& why) {
    ComPtr<IPropertySet> connection;
    AfCreateInstance(CLSID_PropertySet, connection);
    connection->SetProperty(u"SERVER", Variant(Utf8ToUtf16(a.host).c_str()));
    connection->SetProperty(u"INSTANCE", Variant(Utf8ToUtf16(a.port).c_str()));
    connection->SetProperty(u"DATABASE", Variant(Utf8ToUtf16(a.database).c_str()));
    connection->SetProperty(u"USER", Variant(Utf8ToUtf16(a.user).c_str()));
    connection->SetProperty(u"GEODATABASE", Variant(u"bench_engine"));
    ComPtr<IWorkspaceFactory> factory;
    AfCreateInstance(CLSID_SdeWorkspaceFactory, factory);
    ComPtr<IWorkspaceName> name;
    HRESULT hr = factory->Create(nullptr, u"bench_engine", connection, 0, &name);
    ComPtr<IWorkspace> ws;
    if ((SUCCEEDED(hr) || hr == GDB_E_WORKSPACE_EXISTS) && SUCCEEDED(hr = factory->Open(connection, 0, &ws)))
        return ws;
    char text[64];
    std::snprintf(text, sizeof text, "the engine's server workspace: 0x%08X", static_cast<unsigned>(hr));
    why = text;
    return nullptr;
}

// A new empty table Parcels of the five fields in the engine's geodatabase (an earlier one
// dropped with its catalog rows).
ComPtr<ITable> FreshEngineTable(IWorkspace* ws) {
    ComPtr<IFeatureWorkspace> features(ws);
    ComPtr<ITable> table;
    if (features->OpenTable(u"Parcels", &table) == S_OK) {
        ComPtr<IDataset>(table.Get())->Delete();
        table = nullptr;
    }
    features->CreateTable(u"Parcels", FiveFields(), nullptr, nullptr, u"", &table);
    return table;
}

// n rows through one buffered insert cursor in one edit session; the failing call, or null.
const char* EngineInsertRows(IWorkspace* ws, ITable* table, const NameValues& names, size_t n) {
    ComPtr<IWorkspaceEdit> edit(ws);
    if (FAILED(edit->StartEditing(VARIANT_FALSE)) || FAILED(edit->StartEditOperation())) return "StartEditing";
    ComPtr<ICursor> cursor;
    ComPtr<IRowBuffer> buffer;
    if (FAILED(table->Insert(VARIANT_TRUE, &cursor)) || FAILED(table->CreateRowBuffer(&buffer))) return "Insert";
    Variant v;
    for (size_t i = 0; i < n; ++i) {
        buffer->put_Value(1, names.v[i]);
        v = Variant(static_cast<LONG>(i * 7));
        buffer->put_Value(2, v);
        v = Variant(static_cast<double>(i) * 0.25);
        buffer->put_Value(3, v);
        v.vt = VT_DATE, v.date = When(i);
        buffer->put_Value(4, v);
        if (cursor->InsertRow(buffer, nullptr) != S_OK) return "InsertRow";
    }
    if (cursor->Flush() != S_OK) return "Flush";
    cursor = nullptr;
    if (FAILED(edit->StopEditOperation()) || FAILED(edit->StopEditing(VARIANT_TRUE))) return "StopEditing";
    return nullptr;
}

void EngineInsert(benchmark::State& state) {
    Setup setup(state);
    if (!setup.raw) return;
    std::string why;
    ComPtr<IWorkspace> ws = EngineWorkspace(setup.address, why);
    if (!ws) return state.SkipWithError(why.c_str());
    const NameValues names(setup.n);
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<ITable> table = FreshEngineTable(ws.Get());
        if (!table) return state.SkipWithError("CreateTable");
        state.ResumeTiming();
        if (const char* failed = EngineInsertRows(ws.Get(), table.Get(), names, setup.n))
            return state.SkipWithError(failed);
    }
}

void EngineScanRecycling(benchmark::State& state) {
    Setup setup(state);
    if (!setup.raw) return;
    std::string why;
    ComPtr<IWorkspace> ws = EngineWorkspace(setup.address, why);
    if (!ws) return state.SkipWithError(why.c_str());
    ComPtr<ITable> table = FreshEngineTable(ws.Get());
    if (!table) return state.SkipWithError("CreateTable");
    // Its rows come from another client of the server, through COPY (an engine insert of
    // 10^6 rows takes minutes, measured above).
    CopyRows(setup.raw, "bench_engine.parcels", setup.n);
    const int64_t n = static_cast<int64_t>(setup.n);
    double sum = 0;
    for (auto _ : state) {
        ComPtr<ICursor> cursor;
        if (FAILED(table->Search(nullptr, VARIANT_TRUE, &cursor))) return state.SkipWithError("Search");
        ComPtr<IRow> row;
        Variant v;
        int64_t rows = 0;
        while (cursor->NextRow(&row) == S_OK) {
            LONGLONG oid = 0;
            row->get_OID(&oid);
            benchmark::DoNotOptimize(oid);
            for (LONG i = 1; i <= 4; ++i) {
                row->get_Value(i, &v);
                if (i == 3) sum += v.dblVal;
                benchmark::DoNotOptimize(v);
                VariantClear(&v);
            }
            ++rows;
        }
        if (rows != n) return state.SkipWithError("the scan did not see every row");
    }
    benchmark::DoNotOptimize(sum);
}

}  // namespace

BENCHMARK(EngineInsert)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(RawPreparedInsert)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(RawCopy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(EngineScanRecycling)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawSingleRowScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
