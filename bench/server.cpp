// The database-server backend against raw libpq on the same data, on the throwaway cluster
// of scripts/pg-cluster.sh (run with its exports set; without them every case is skipped):
// rows of five fields (object id from the identity column, text, integer, double, date) in
// one transaction, then one scan that reads every value.
//   backend insert: the field values as VARIANTs through the backend's binding of each field
//                   type and its prepared statement (what the engine's insert cursor runs on
//                   the server);
//   raw prepared:   libpq's prepared insert with the same values as text parameters;
//   raw COPY:       COPY FROM STDIN, the ceiling of loading rows;
//   backend scan:   one query, each value read into a VARIANT in field form;
//   raw scan:       libpq's single-row mode, each value converted from its text.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdb/internal/ServerCatalog.h"
#include "platform/gdb/internal/ServerConnection.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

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

void RawCopy(benchmark::State& state) {
    Setup setup(state);
    if (!setup.raw) return;
    PGconn* c = setup.raw;
    const size_t n = setup.n;
    for (auto _ : state) {
        state.PauseTiming();
        FreshTable(c);
        state.ResumeTiming();
        Exec(c, "BEGIN");
        PQclear(PQexec(c, "COPY bench_server.parcels (name, value, amount, \"when\") FROM STDIN"));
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

}  // namespace

BENCHMARK(RawPreparedInsert)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(RawCopy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(RawSingleRowScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
