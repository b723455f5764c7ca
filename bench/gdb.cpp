// The engine's insert cursor and search cursor against raw SQLite on the same data: rows of
// five fields (object id, text, integer, double, date) in one transaction, then one scan
// that reads every value: with a recycling cursor (one row object whose values change at
// each row) and without (a new row object per row).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdb/Cursor.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/internal/Values.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

struct Data {
    std::vector<std::u16string> names;
    std::vector<VARIANT> nameValues;  // VT_BSTR, made once for every run
    std::vector<LONG> values;
    std::vector<double> amounts;
    std::vector<double> dates;
    std::vector<std::u16string> dateTexts;  // the same dates in the stored form, for the raw side
};

const Data& Rows(size_t n) {
    static std::vector<std::pair<size_t, Data*>> cache;
    for (auto& [k, d] : cache)
        if (k == n) return *d;
    auto* d = new Data();
    for (size_t i = 0; i < n; ++i) {
        d->names.push_back(u"parcel " + Utf8ToUtf16(std::to_string(i)));
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(d->names.back().c_str());
        d->nameValues.push_back(v);
        d->values.push_back(static_cast<LONG>(i * 7));
        d->amounts.push_back(static_cast<double>(i) * 0.25);
        double date = 40000.0 + static_cast<double>(i % 5000) + 0.5;
        d->dates.push_back(date);
        char16_t text[24];
        gdb::DateToText(date, text);
        d->dateTexts.emplace_back(text, 23);
    }
    cache.emplace_back(n, d);
    return *d;
}

std::string TempFile(const char* stem) {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            (std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".geodatabase"))
        .string();
}

ComPtr<IFields> FiveFields() {
    struct F {
        const char16_t* name;
        tavoFieldType type;
    } specs[] = {{u"OBJECTID", tavoFieldTypeOID},
                 {u"NAME", tavoFieldTypeString},
                 {u"VALUE", tavoFieldTypeInteger},
                 {u"AMOUNT", tavoFieldTypeDouble},
                 {u"WHEN", tavoFieldTypeDate}};
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    for (auto& s : specs) {
        ComPtr<IFieldEdit> f;
        AfCreateInstance(CLSID_Field, f);
        f->put_Name(s.name);
        f->put_Type(s.type);
        fields->AddField(ComPtr<IField>(f.Get()));
    }
    return ComPtr<IFields>(fields.Get());
}

struct EngineTable {
    std::string file;
    ComPtr<IWorkspace> ws;
    ComPtr<ITable> table;
    EngineTable() {
        file = TempFile("bench-engine");
        ComPtr<IWorkspaceFactory> f;
        AfCreateInstance(CLSID_SqliteWorkspaceFactory, f);
        std::u16string path = Utf8ToUtf16(file);
        std::filesystem::path p(file);
        std::u16string dir = Utf8ToUtf16(p.parent_path().string()), name = Utf8ToUtf16(p.filename().string());
        ComPtr<IWorkspaceName> wn;
        f->Create(dir.c_str(), name.c_str(), nullptr, 0, &wn);
        f->OpenFromFile(path.c_str(), 0, &ws);
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        fws->CreateTable(u"Parcels", FiveFields(), nullptr, nullptr, u"", &table);
    }
    ~EngineTable() {
        table = nullptr;
        ComPtr<IDataset> ds(ws.Get());
        if (ds) ds->Delete();
    }
};

void EngineInsert(EngineTable& t, const Data& d) {
    ComPtr<ITransactions> tx(t.ws.Get());
    tx->StartTransaction();
    ComPtr<ICursor> cursor;
    t.table->Insert(VARIANT_TRUE, &cursor);
    ComPtr<IRowBuffer> buf;
    t.table->CreateRowBuffer(&buf);
    VARIANT v;
    VariantInit(&v);
    for (size_t i = 0; i < d.values.size(); ++i) {
        buf->put_Value(1, d.nameValues[i]);
        v.vt = VT_I4;
        v.lVal = d.values[i];
        buf->put_Value(2, v);
        v.vt = VT_R8;
        v.dblVal = d.amounts[i];
        buf->put_Value(3, v);
        v.vt = VT_DATE;
        v.date = d.dates[i];
        buf->put_Value(4, v);
        if (cursor->InsertRow(buf, nullptr) != S_OK) std::abort();
    }
    cursor->Flush();
    cursor = nullptr;
    if (tx->CommitTransaction() != S_OK) std::abort();
}

struct RawTable {
    std::string file;
    sqlite3* db = nullptr;
    RawTable() {
        file = TempFile("bench-raw");
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA encoding = 'UTF-16le'; PRAGMA journal_mode = DELETE;"
                     "CREATE TABLE Parcels (OBJECTID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, VALUE INTEGER,"
                     " AMOUNT REAL, \"WHEN\" TEXT)",
                     nullptr, nullptr, nullptr);
    }
    ~RawTable() {
        sqlite3_close(db);
        std::filesystem::remove(file);
    }
};

void RawInsert(RawTable& t, const Data& d) {
    sqlite3_exec(t.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.db, "INSERT INTO Parcels (OBJECTID, NAME, VALUE, AMOUNT, \"WHEN\") VALUES (?, ?, ?, ?, ?)", -1,
                       &s, nullptr);
    for (size_t i = 0; i < d.values.size(); ++i) {
        sqlite3_bind_null(s, 1);
        sqlite3_bind_text16(s, 2, d.names[i].data(), static_cast<int>(d.names[i].size() * 2), SQLITE_STATIC);
        sqlite3_bind_int(s, 3, d.values[i]);
        sqlite3_bind_double(s, 4, d.amounts[i]);
        sqlite3_bind_text16(s, 5, d.dateTexts[i].data(), 46, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) std::abort();
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(t.db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_InsertEngine(benchmark::State& state) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        {
            EngineTable t;
            state.ResumeTiming();
            EngineInsert(t, d);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InsertRaw(benchmark::State& state) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        {
            RawTable t;
            state.ResumeTiming();
            RawInsert(t, d);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ScanEngine(benchmark::State& state, VARIANT_BOOL recycling) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    EngineTable t;
    EngineInsert(t, d);
    for (auto _ : state) {
        ComPtr<ICursor> cursor;
        t.table->Search(nullptr, recycling, &cursor);
        ComPtr<IRow> row;
        int64_t n = 0;
        VARIANT v;
        VariantInit(&v);
        while (cursor->NextRow(&row) == S_OK) {
            LONGLONG oid;
            row->get_OID(&oid);
            for (LONG i = 1; i < 5; ++i) {
                row->get_Value(i, &v);
                benchmark::DoNotOptimize(v.lVal);
                VariantClear(&v);
            }
            ++n;
        }
        if (n != state.range(0)) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ScanEngineRecycling(benchmark::State& state) { ScanEngine(state, VARIANT_TRUE); }
void BM_ScanEngineNewRows(benchmark::State& state) { ScanEngine(state, VARIANT_FALSE); }

void BM_ScanRaw(benchmark::State& state) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    RawTable t;
    RawInsert(t, d);
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(t.db, "SELECT OBJECTID, NAME, VALUE, AMOUNT, \"WHEN\" FROM Parcels ORDER BY OBJECTID", -1, &s,
                           nullptr);
        int64_t n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
            benchmark::DoNotOptimize(sqlite3_column_text16(s, 1));
            benchmark::DoNotOptimize(sqlite3_column_int(s, 2));
            benchmark::DoNotOptimize(sqlite3_column_double(s, 3));
            benchmark::DoNotOptimize(sqlite3_column_text16(s, 4));
            ++n;
        }
        sqlite3_finalize(s);
        if (n != state.range(0)) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_InsertEngine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertRaw)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanEngineRecycling)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanEngineNewRows)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanRaw)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
