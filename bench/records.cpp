// Records streamed into a mobile geodatabase through the record copier (Init, InsertRecord
// for each record, CleanUp) against raw SQLite inserting the same rows, in one run: 10^5
// records of five values (object id, text, integer, double, date), made once before the
// runs. The copier writes new ids into a ".geodatabase" target and commits its buffered
// cursor at the 1st, 1001st, 2001st... record and at CleanUp. Raw SQLite runs a prepared
// insert twice: committing at the same records as the copier (the like-for-like figure),
// and in one transaction (the ceiling).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extraction/RecordCopier.h"
#include "platform/gdb/Record.h"
#include "platform/gdb/internal/Values.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/TempFeatureClass.h"

namespace {

struct Data {
    std::vector<ComPtr<IRecord>> records;
    std::vector<std::u16string> names;
    std::vector<LONG> values;
    std::vector<double> amounts;
    std::vector<std::u16string> dateTexts;  // the dates in the stored form, for the raw side
};

const Data& Records(size_t n) {
    static std::vector<std::pair<size_t, Data*>> cache;
    for (auto& [k, d] : cache)
        if (k == n) return *d;
    auto* d = new Data();
    for (size_t i = 0; i < n; ++i) {
        d->names.push_back(u"parcel " + Utf8ToUtf16(std::to_string(i)));
        d->values.push_back(static_cast<LONG>(i * 7));
        d->amounts.push_back(static_cast<double>(i) * 0.25);
        const double date = 40000.0 + static_cast<double>(i % 5000) + 0.5;
        char16_t text[24];
        gdb::DateToText(date, text);
        d->dateTexts.emplace_back(text, 23);
        ComPtr<IRecord> record;
        if (FAILED(AfCreateInstance(CLSID_Record, record))) std::abort();
        Variant when;
        when.vt = VT_DATE;
        when.date = date;
        record->AddValue(Variant(static_cast<LONGLONG>(i + 1)));
        record->AddValue(Variant(d->names.back().c_str()));
        record->AddValue(Variant(d->values.back()));
        record->AddValue(Variant(d->amounts.back()));
        record->AddValue(when);
        d->records.push_back(record);
    }
    cache.emplace_back(n, d);
    return *d;
}

constexpr fixture::FieldSpecs c_fields = {{u"OBJECTID", tavoFieldTypeOID},
                                          {u"NAME", tavoFieldTypeString},
                                          {u"VALUE", tavoFieldTypeInteger},
                                          {u"AMOUNT", tavoFieldTypeDouble},
                                          {u"WHEN", tavoFieldTypeDate}};

struct EngineTable {
    ComPtr<IWorkspace> ws = fixture::NewTempWorkspace("bench-records");
    ComPtr<ITable> table = fixture::NewTable(ws, u"Parcels", c_fields);
    ~EngineTable() {
        table = nullptr;
        if (ComPtr<IDataset> ds(ws.Get()); ds) ds->Delete();
    }
};

void BM_RecordCopier(benchmark::State& state) {
    const Data& d = Records(static_cast<size_t>(state.range(0)));
    const ComPtr<IFields> source = fixture::NewFields(c_fields);
    for (auto _ : state) {
        state.PauseTiming();
        {
            EngineTable t;
            state.ResumeTiming();
            RecordCopier copier;
            if (copier.Init(t.table, source, nullptr) != S_OK) std::abort();
            for (const ComPtr<IRecord>& record : d.records)
                if (copier.InsertRecord(record) != S_OK) std::abort();
            if (copier.CleanUp(true) != S_OK) std::abort();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// sameCommits: a commit after the 1st, 1001st, ... row, as the copier's flushes; else one
// transaction.
void RawInsert(benchmark::State& state, bool sameCommits) {
    const Data& d = Records(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("bench-records-raw-" + std::to_string(::getpid()) + ".sqlite"))
                                     .string();
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA encoding = 'UTF-16le'; PRAGMA journal_mode = DELETE;"
                     "CREATE TABLE Parcels (OBJECTID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, VALUE INTEGER,"
                     " AMOUNT REAL, \"WHEN\" TEXT)",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Parcels (OBJECTID, NAME, VALUE, AMOUNT, \"WHEN\") VALUES (?, ?, ?, ?, ?)", -1,
                           &s, nullptr);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (size_t i = 0; i < d.values.size(); ++i) {
            sqlite3_bind_null(s, 1);
            sqlite3_bind_text16(s, 2, d.names[i].data(), static_cast<int>(d.names[i].size() * 2), SQLITE_STATIC);
            sqlite3_bind_int(s, 3, d.values[i]);
            sqlite3_bind_double(s, 4, d.amounts[i]);
            sqlite3_bind_text16(s, 5, d.dateTexts[i].data(), 46, SQLITE_STATIC);
            if (sqlite3_step(s) != SQLITE_DONE) std::abort();
            sqlite3_reset(s);
            if (sameCommits && i % 1000 == 0) {
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
                sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            }
        }
        sqlite3_finalize(s);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        state.PauseTiming();
        sqlite3_close(db);
        std::filesystem::remove(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RawSqliteSameCommits(benchmark::State& state) { RawInsert(state, true); }
void BM_RawSqliteOneTransaction(benchmark::State& state) { RawInsert(state, false); }

BENCHMARK(BM_RecordCopier)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawSqliteSameCommits)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawSqliteOneTransaction)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
