// The engine's insert cursor and search cursor against raw SQLite on the same data: rows of
// five fields (object id, text, integer, double, date) in one transaction, then one scan
// that reads every value: with a recycling cursor (one row object whose values change at
// each row) and without (a new row object per row).
//
// Feature classes the same way: rows of an object id, a text and a shape (points, and
// polylines of 20 vertices) in a feature class, against raw SQLite inserting and reading
// the same ISO WKB blobs; the raw scan once reading the blobs' bytes only, once decoding
// them into the platform's geometries as well.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/FiveFields.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/internal/Values.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/Wkb.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

// Parallel vectors: index i describes row i in each of them. The engine's side reads nameValues
// and dates, the raw side names and dateTexts, and both read values and amounts, so a new column
// has to be filled for both sides in Rows.
struct Data {
    std::vector<std::u16string> names;
    std::vector<VARIANT> nameValues;  // VT_BSTR, made once for every run
    std::vector<LONG> values;
    std::vector<double> amounts;
    std::vector<double> dates;
    std::vector<std::u16string> dateTexts;  // the same dates in the stored form, for the raw side
};

// Builds the rows for a given n once and hands the same object to later benchmarks of that size.
// The cache holds pointers to heap objects, so a returned reference stays good when the cache
// vector grows and moves its entries. The entries are kept until the process ends.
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
        // SysAllocString makes its own copy, so the BSTR does not depend on the string in names,
        // which may move as that vector grows.
        v.bstrVal = SysAllocString(d->names.back().c_str());
        d->nameValues.push_back(v);
        d->values.push_back(static_cast<LONG>(i * 7));
        d->amounts.push_back(static_cast<double>(i) * 0.25);
        // Day numbers run from 40000.5 to 44999.5 and repeat after 5000 rows: row 5001 gets
        // 40001.5. The half is noon in a VT_DATE, so each date has a time part to store as well.
        double date = 40000.0 + static_cast<double>(i % 5000) + 0.5;
        d->dates.push_back(date);
        char16_t text[24];
        gdb::DateToText(date, text);
        // Keeps 23 UTF-16 units of the 24-unit buffer. The raw inserts bind these texts as 46
        // bytes, so the two numbers must change together.
        d->dateTexts.emplace_back(text, 23);
    }
    cache.emplace_back(n, d);
    return *d;
}

// Only makes a path and creates nothing. The process id keeps two runs at the same time apart, and
// the counter keeps the files of one run apart, as in "bench-raw-4711-0.geodatabase" followed by
// "bench-raw-4711-1.geodatabase".
std::string TempFile(const char* stem) {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            (std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".geodatabase"))
        .string();
}

// A new geodatabase holding an empty Parcels table, which lives as long as the object. The insert
// benchmarks make one per iteration so that each run starts from an empty table; the scans make
// one and read it repeatedly.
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
        // Create takes the folder and the file name separately while OpenFromFile takes the whole
        // path, so both forms are prepared from the same string.
        std::u16string dir = Utf8ToUtf16(p.parent_path().string()), name = Utf8ToUtf16(p.filename().string());
        ComPtr<IWorkspaceName> wn;
        f->Create(dir.c_str(), name.c_str(), nullptr, 0, &wn);
        f->OpenFromFile(path.c_str(), 0, &ws);
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        // The order of the fields from FiveFields must agree with the indexes 1 to 4 that
        // EngineInsert writes and ScanAll reads.
        fws->CreateTable(u"Parcels", FiveFields(), nullptr, nullptr, u"", &table);
    }
    ~EngineTable() {
        // The table reference is given up before the workspace is deleted, so that this object
        // holds nothing open inside the dataset it removes. Member destruction would come too
        // late, since it runs after this body.
        table = nullptr;
        ComPtr<IDataset> ds(ws.Get());
        if (ds) ds->Delete();
    }
};

// Writes all rows through one insert cursor and one row buffer inside one transaction, the
// counterpart of RawInsert. Field 0, the object id, is not set, just as the raw side binds null
// for it.
void EngineInsert(EngineTable& t, const Data& d) {
    ComPtr<ITransactions> tx(t.ws.Get());
    tx->StartTransaction();
    ComPtr<ICursor> cursor;
    t.table->Insert(VARIANT_TRUE, &cursor);
    ComPtr<IRowBuffer> buf;
    t.table->CreateRowBuffer(&buf);
    // One VARIANT serves the three numeric fields. It needs no VariantClear between them because
    // VT_I4, VT_R8 and VT_DATE own no memory; a text put in here would have to be freed.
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
    // The cursor was opened with buffering, so rows are flushed and the cursor is let go before
    // the commit. That way the last rows belong to this transaction and their cost to the measured
    // time.
    cursor->Flush();
    cursor = nullptr;
    if (tx->CommitTransaction() != S_OK) std::abort();
}

// The raw counterpart of EngineTable, with the same five columns in a plain SQLite file. The
// destructor closes the connection first and then removes the file.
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
    // One explicit transaction surrounds all the rows; without it SQLite would commit after each
    // insert and the figures would mostly show journal and disk work. IMMEDIATE takes the write
    // lock here and not at the first insert.
    sqlite3_exec(t.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.db, "INSERT INTO Parcels (OBJECTID, NAME, VALUE, AMOUNT, \"WHEN\") VALUES (?, ?, ?, ?, ?)", -1,
                       &s, nullptr);
    for (size_t i = 0; i < d.values.size(); ++i) {
        // Null for an INTEGER PRIMARY KEY makes SQLite assign the next id, so a new table gets 1
        // to n.
        sqlite3_bind_null(s, 1);
        // The length is in bytes, two per UTF-16 unit: "parcel 12" has 9 units and is bound as 18.
        // SQLITE_STATIC means SQLite does not copy the text, so d must stay unchanged until the
        // row has been stepped.
        sqlite3_bind_text16(s, 2, d.names[i].data(), static_cast<int>(d.names[i].size() * 2), SQLITE_STATIC);
        sqlite3_bind_int(s, 3, d.values[i]);
        sqlite3_bind_double(s, 4, d.amounts[i]);
        sqlite3_bind_text16(s, 5, d.dateTexts[i].data(), 46, SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) std::abort();
        // A stepped statement must be reset before new values can be bound. The reset keeps the
        // old bindings, which is harmless here because the next pass binds all five again.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(t.db, "COMMIT", nullptr, nullptr, nullptr);
}

// Times the transaction, the inserts and the commit, and leaves out making and deleting the
// geodatabase. The rows come from Rows before the loop, so building them is not timed either.
void BM_InsertEngine(benchmark::State& state) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        {
            EngineTable t;
            state.ResumeTiming();
            EngineInsert(t, d);
            // Pausing before the closing brace keeps the destructor of t, which deletes the
            // geodatabase, out of the measured time. The inner block exists for this order.
            state.PauseTiming();
        }
        // The timer has to be running when an iteration ends, because the library itself stops it
        // after the last one.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Has the same pauses as BM_InsertEngine, so the two differ only in the insert path. Preparing the
// statement falls inside the measured time, as does opening the cursor on the engine's side.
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

// Reads every row of the table through a search cursor: its object id and the values of
// fields 1 to lastField; the scan must see exactly `rows` rows.
void ScanAll(benchmark::State& state, ITable* table, VARIANT_BOOL recycling, LONG lastField) {
    for (auto _ : state) {
        ComPtr<ICursor> cursor;
        table->Search(nullptr, recycling, &cursor);
        ComPtr<IRow> row;
        int64_t n = 0;
        VARIANT v;
        VariantInit(&v);
        // The loop ends on anything but S_OK, the normal end and an error alike. The row count
        // checked after it tells them apart, since a scan that broke off early would otherwise
        // look fast.
        while (cursor->NextRow(&row) == S_OK) {
            LONGLONG oid;
            row->get_OID(&oid);
            for (LONG i = 1; i <= lastField; ++i) {
                row->get_Value(i, &v);
                benchmark::DoNotOptimize(v);
                // Frees the text or releases the object that get_Value handed out and leaves v
                // empty for the next field. This is part of the measured cost of reading a value.
                VariantClear(&v);
            }
            ++n;
        }
        if (n != state.range(0)) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Fills the table once before the state loop, where the timer does not yet run, and then scans it
// in each iteration. The 4 makes ScanAll read all the fields after the object id.
void ScanEngine(benchmark::State& state, VARIANT_BOOL recycling) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    EngineTable t;
    EngineInsert(t, d);
    ScanAll(state, t.table.Get(), recycling, 4);
}

void BM_ScanEngineRecycling(benchmark::State& state) { ScanEngine(state, VARIANT_TRUE); }
void BM_ScanEngineNewRows(benchmark::State& state) { ScanEngine(state, VARIANT_FALSE); }

// Prepares and finalizes the statement within each iteration, matching ScanAll, which opens a new
// cursor each time.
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
            // The pointer refers to memory of the statement and holds only until the next step, so
            // no copy of the text is made by this loop.
            benchmark::DoNotOptimize(sqlite3_column_text16(s, 1));
            benchmark::DoNotOptimize(sqlite3_column_int(s, 2));
            benchmark::DoNotOptimize(sqlite3_column_double(s, 3));
            // The date is read as its stored text and not turned back into a number, so this scan
            // does less work on it than one that delivers a VT_DATE.
            benchmark::DoNotOptimize(sqlite3_column_text16(s, 4));
            ++n;
        }
        sqlite3_finalize(s);
        if (n != state.range(0)) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- feature classes ---

// The shapes of n rows: points, or polylines of `vertices` vertices; the geometries for the
// engine's side and their WKB for the raw side.
struct Shapes {
    std::vector<ComPtr<IGeometry>> geometries;  // polylines only (a point is set row by row)
    std::vector<std::vector<uint8_t>> wkb;
    // Filled for points only, one entry per row; for polylines both stay empty.
    std::vector<double> xs, ys;
};

// Caches by row count and vertex count together, in the manner of Rows. A vertex count of 1
// selects points; other counts make polylines.
const Shapes& ShapeRows(size_t n, int vertices) {
    static std::vector<std::pair<std::pair<size_t, int>, Shapes*>> cache;
    for (auto& [k, d] : cache)
        if (k == std::make_pair(n, vertices)) return *d;
    auto* d = new Shapes();
    for (size_t i = 0; i < n; ++i) {
        // Lays the rows out on a grid of 1000 columns, 10 units apart. The division is on
        // integers, so it gives the grid line: row 2345 is at x 503450 and y 5800020.
        const double x = 500000.0 + static_cast<double>(i % 1000) * 10, y = 5800000.0 + static_cast<double>(i / 1000) * 10;
        ComPtr<IGeometry> g;
        if (vertices == 1) {
            ComPtr<IPoint> p;
            AfCreateInstance(CLSID_Point, p);
            p->PutCoords(x, y);
            g = ComPtr<IGeometry>(p.Get());
            d->xs.push_back(x);
            d->ys.push_back(y);
        } else {
            AfCreateInstance(CLSID_Polyline, g);
            ComPtr<IPointCollection> pc(g.Get());
            ComPtr<IPoint> p;
            AfCreateInstance(CLSID_Point, p);
            for (int k = 0; k < vertices; ++k) {
                // A zigzag with x growing by 1 and y switching between 0 and 1 above the start.
                // Row 0 begins (500000, 5800000), (500001, 5800001), (500002, 5800000).
                p->PutCoords(x + k, y + (k % 2));
                pc->AddPoint(p);
            }
            d->geometries.push_back(g);
        }
        d->wkb.emplace_back();
        // Points are exported too, so wkb has one entry per row for both kinds. The insert
        // functions take their row count from it, as geometries is empty for points.
        if (geometry::ExportToWkb(g, d->wkb.back()) != S_OK) std::abort();
    }
    cache.emplace_back(std::make_pair(n, vertices), d);
    return *d;
}

// The feature class counterpart of EngineTable. The vertex count given here must be the one given
// to ShapeRows, because it decides which geometry type the class is created with.
struct EngineFeatureClass {
    std::string file;
    ComPtr<IWorkspace> ws;
    ComPtr<IFeatureClass> fc;
    explicit EngineFeatureClass(int vertices) {
        file = TempFile("bench-features");
        ComPtr<IWorkspaceFactory> f;
        AfCreateInstance(CLSID_SqliteWorkspaceFactory, f);
        std::filesystem::path p(file);
        std::u16string dir = Utf8ToUtf16(p.parent_path().string()), name = Utf8ToUtf16(p.filename().string());
        ComPtr<IWorkspaceName> wn;
        f->Create(dir.c_str(), name.c_str(), nullptr, 0, &wn);
        f->OpenFromFile(Utf8ToUtf16(file).c_str(), 0, &ws);
        ComPtr<ISpatialReferenceFactory> env;
        ComPtr<ISpatialReference> sr;
        AfCreateInstance(CLSID_SpatialReferenceEnvironment, env);
        env->CreateSpatialReference(32632, &sr);
        ComPtr<IGeometryDefEdit> def;
        AfCreateInstance(CLSID_GeometryDef, def);
        def->put_GeometryType(vertices == 1 ? tavoGeometryPoint : tavoGeometryPolyline);
        def->putref_SpatialReference(sr);
        ComPtr<IFieldsEdit> fields;
        AfCreateInstance(CLSID_Fields, fields);
        // The order sets the field indexes: 1 is NAME, which EngineFeatureInsert writes by number,
        // and 2 is SHAPE, the last field BM_FeatureScanEngine asks ScanAll to read.
        struct F {
            const char16_t* name;
            tavoFieldType type;
        } specs[] = {{u"OBJECTID", tavoFieldTypeOID}, {u"NAME", tavoFieldTypeString}, {u"SHAPE", tavoFieldTypeGeometry}};
        for (auto& s : specs) {
            ComPtr<IFieldEdit> field;
            AfCreateInstance(CLSID_Field, field);
            field->put_Name(s.name);
            field->put_Type(s.type);
            if (s.type == tavoFieldTypeGeometry) field->putref_GeometryDef(ComPtr<IGeometryDef>(def.Get()));
            fields->AddField(ComPtr<IField>(field.Get()));
        }
        // The shape field is named again in this call and must match the name in specs.
        if (ComPtr<IFeatureWorkspace>(ws.Get())->CreateFeatureClass(u"Parcels", ComPtr<IFields>(fields.Get()), nullptr,
                                                                    nullptr, tavoFTSimple, u"SHAPE", u"", &fc) != S_OK)
            std::abort();
    }
    ~EngineFeatureClass() {
        fc = nullptr;
        ComPtr<IDataset> ds(ws.Get());
        if (ds) ds->Delete();
    }
};

// Tells points from polylines by whether geometries is empty. Needs d to have at least as many
// rows as shapes; the callers build both from range(0).
void EngineFeatureInsert(EngineFeatureClass& t, const Data& d, const Shapes& shapes) {
    ComPtr<ITransactions> tx(t.ws.Get());
    tx->StartTransaction();
    ComPtr<ICursor> cursor;
    ComPtr<ITable>(t.fc.Get())->Insert(VARIANT_TRUE, &cursor);
    ComPtr<IFeatureBuffer> buf;
    t.fc->CreateFeatureBuffer(&buf);
    // Points: the caller's one point, moved for each row.
    ComPtr<IPoint> point;
    if (shapes.geometries.empty()) AfCreateInstance(CLSID_Point, point);
    for (size_t i = 0; i < shapes.wkb.size(); ++i) {
        buf->put_Value(1, d.nameValues[i]);
        if (point) {
            point->PutCoords(shapes.xs[i], shapes.ys[i]);
            if (buf->putref_Shape(point) != S_OK) std::abort();
        } else if (buf->putref_Shape(shapes.geometries[i]) != S_OK) {
            std::abort();
        }
        if (cursor->InsertRow(buf, nullptr) != S_OK) std::abort();
    }
    // Same order as in EngineInsert: buffered rows out, cursor released, then the commit.
    cursor->Flush();
    cursor = nullptr;
    if (tx->CommitTransaction() != S_OK) std::abort();
}

struct RawFeatureTable {
    std::string file;
    sqlite3* db = nullptr;
    RawFeatureTable() {
        file = TempFile("bench-raw-features");
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA encoding = 'UTF-16le'; PRAGMA journal_mode = DELETE;"
                     "CREATE TABLE Parcels (OBJECTID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT, SHAPE BLOB)",
                     nullptr, nullptr, nullptr);
    }
    ~RawFeatureTable() {
        sqlite3_close(db);
        std::filesystem::remove(file);
    }
};

// Inserts the blobs that ShapeRows made beforehand, so encoding is not part of this figure, while
// the engine's insert starts from geometry objects.
void RawFeatureInsert(RawFeatureTable& t, const Data& d, const Shapes& shapes) {
    sqlite3_exec(t.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.db, "INSERT INTO Parcels (OBJECTID, NAME, SHAPE) VALUES (?, ?, ?)", -1, &s, nullptr);
    for (size_t i = 0; i < shapes.wkb.size(); ++i) {
        sqlite3_bind_null(s, 1);
        sqlite3_bind_text16(s, 2, d.names[i].data(), static_cast<int>(d.names[i].size() * 2), SQLITE_STATIC);
        // Text and blob are bound without a copy and point into d and shapes, which the caches
        // keep alive.
        sqlite3_bind_blob(s, 3, shapes.wkb[i].data(), static_cast<int>(shapes.wkb[i].size()), SQLITE_STATIC);
        if (sqlite3_step(s) != SQLITE_DONE) std::abort();
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(t.db, "COMMIT", nullptr, nullptr, nullptr);
}

// range(0): rows; range(1): vertices of a shape (1: points).
void BM_FeatureInsertEngine(benchmark::State& state) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    // Both caches are filled before the loop; the first benchmark to ask for a size pays for
    // building it, outside the measured time.
    const Shapes& shapes = ShapeRows(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        {
            EngineFeatureClass t(static_cast<int>(state.range(1)));
            state.ResumeTiming();
            EngineFeatureInsert(t, d, shapes);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FeatureInsertRaw(benchmark::State& state) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    const Shapes& shapes = ShapeRows(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        {
            RawFeatureTable t;
            state.ResumeTiming();
            RawFeatureInsert(t, d, shapes);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A recycling scan reading the name and the shape (a geometry of the platform) of each row.
void BM_FeatureScanEngine(benchmark::State& state) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    const Shapes& shapes = ShapeRows(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
    EngineFeatureClass t(static_cast<int>(state.range(1)));
    EngineFeatureInsert(t, d, shapes);
    // The temporary ITable pointer lives until the end of this full statement, so it covers the
    // whole of ScanAll although only the bare pointer is passed.
    ScanAll(state, ComPtr<ITable>(t.fc.Get()).Get(), VARIANT_TRUE, 2);
}

// decode 0: the blobs' bytes only; 1: each blob decoded into a geometry of the platform.
void FeatureScanRaw(benchmark::State& state, bool decode) {
    const Data& d = Rows(static_cast<size_t>(state.range(0)));
    const Shapes& shapes = ShapeRows(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
    RawFeatureTable t;
    RawFeatureInsert(t, d, shapes);
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(t.db, "SELECT OBJECTID, NAME, SHAPE FROM Parcels ORDER BY OBJECTID", -1, &s, nullptr);
        int64_t n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(s, 0));
            benchmark::DoNotOptimize(sqlite3_column_text16(s, 1));
            // The blob is fetched before its size, the order SQLite advises, so that the size
            // belongs to the form just fetched. The pointer holds until the next step, and
            // decoding must finish before then.
            const void* blob = sqlite3_column_blob(s, 2);
            const int bytes = sqlite3_column_bytes(s, 2);
            benchmark::DoNotOptimize(blob);
            if (decode) {
                IGeometry* g = nullptr;
                if (geometry::ImportFromWkb(static_cast<const uint8_t*>(blob), static_cast<size_t>(bytes), nullptr, &g) !=
                    S_OK)
                    std::abort();
                // The import hands back a reference that this loop owns. Releasing it per row
                // keeps memory flat and counts the geometry's destruction in the decoding figure.
                g->Release();
            }
            ++n;
        }
        sqlite3_finalize(s);
        if (n != state.range(0)) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_FeatureScanRaw(benchmark::State& state) { FeatureScanRaw(state, false); }
void BM_FeatureScanRawDecoding(benchmark::State& state) { FeatureScanRaw(state, true); }

// A fixed count of 3 keeps the library from repeating these long runs until it finds a stable
// number. Each Arg is a separate run, and the same row sizes are used throughout so that Rows
// builds them only once.
BENCHMARK(BM_InsertEngine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertRaw)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanEngineRecycling)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanEngineNewRows)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanRaw)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
// Points at 10^5 and 10^6 rows, polylines of 20 vertices at 10^5.
#define FEATURE_CASES ->Args({100000, 1})->Args({1000000, 1})->Args({100000, 20})->Unit(benchmark::kMillisecond)->Iterations(3)
// The macro expands to the chained calls after BENCHMARK(...), so the five feature benchmarks get
// the same cases and can be compared line by line.
BENCHMARK(BM_FeatureInsertEngine) FEATURE_CASES;
BENCHMARK(BM_FeatureInsertRaw) FEATURE_CASES;
BENCHMARK(BM_FeatureScanEngine) FEATURE_CASES;
BENCHMARK(BM_FeatureScanRaw) FEATURE_CASES;
BENCHMARK(BM_FeatureScanRawDecoding) FEATURE_CASES;

}  // namespace

BENCHMARK_MAIN();
