// Rows of a feature class read out as feature-service features against the engine's search
// cursor reading the same values, in one run: 10^5 rows of an object id, a text, an
// integer, a double, a date and a polyline of 4 vertices. The feature side computes one
// field-index map per scan and reads every row into a new FSGraphicFeature with Init2
// (texts XSS-encoded, as for a layer that does not trust its fields); the cursor side reads
// the six values of each row. Both walk a recycling cursor.
// Writing: 10^5 clients' new roads (four values and a polyline of 4 vertices each) through
// one insert cursor, with PopulateBuffer2 over one field-index map against plain puts of
// the same values into the buffer.
#include <benchmark/benchmark.h>
#include <array>
#include <string>
#include <vector>

#include "featureservice/FSFieldsIndexes.h"
#include "featureservice/FSGraphicFeature.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/Geometry.h"
#include "platform/service/AccessControl.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "tests/support/TempFeatureClass.h"

namespace {

// The polyline of 4 vertices of road i, on a grid of 1000 columns from (x0, y0).
ComPtr<IGeometry> RoadLine(IPoint* p, int64_t i, double x0, double y0) {
    ComPtr<IGeometry> line;
    AfCreateInstance(CLSID_Polyline, line);
    const double x = x0 + static_cast<double>(i % 1000) * 10, y = y0 + static_cast<double>(i / 1000) * 10;
    p->PutCoords(x, y);
    ComPtr<ISegmentCollection>(line.Get())->StartPart(p);
    for (int k = 1; k < 4; ++k) {
        p->PutCoords(x + k * 3.0, y + (k % 2) * 2.0);
        ComPtr<IPointCollection>(line.Get())->AddPoint(p);
    }
    return line;
}

// A feature class of n roads in a temporary mobile geodatabase, removed at the end.
struct Roads {
    ComPtr<IWorkspace> ws;
    ComPtr<IFeatureClass> fc;
    FSGraphicFeatureClass layer;

    explicit Roads(int64_t n) {
        ws = fixture::NewTempWorkspace("bench-features");
        fc = fixture::NewFeatureClass(ws, u"Roads",
                                      {{u"OBJECTID", tavoFieldTypeOID}, {u"NAME", tavoFieldTypeString},
                                       {u"LANES", tavoFieldTypeInteger}, {u"LENGTH", tavoFieldTypeDouble},
                                       {u"BUILT", tavoFieldTypeDate}, {u"SHAPE", tavoFieldTypeGeometry}},
                                      tavoGeometryPolyline);
        Fill(n);
        ComPtr<IOwnershipBasedAccessControl> obac;
        AfCreateInstance(CLSID_OwnershipBasedAccessControl, obac);
        ComPtr<IXssPrevention> xss;
        AfCreateInstance(CLSID_XssPrevention, xss);
        if (layer.InitTableOrFClass(0, ComPtr<ITable>(fc.Get()), obac, nullptr, nullptr, u"", VARIANT_TRUE,
                                    VARIANT_FALSE, VARIANT_TRUE, xss, nullptr, nullptr) != S_OK)
            std::abort();
        layer.SetXSSSettings(VARIANT_FALSE, VARIANT_FALSE);  // encode what goes out
    }
    ~Roads() {
        fc = nullptr;
        if (ComPtr<IDataset> ds(ws.Get()); ds) ds->Delete();
    }

    void Fill(int64_t n) {
        ComPtr<ITransactions> tx(ws.Get());
        tx->StartTransaction();
        ComPtr<ICursor> cursor;
        ComPtr<ITable>(fc.Get())->Insert(VARIANT_TRUE, &cursor);
        ComPtr<IFeatureBuffer> buf;
        fc->CreateFeatureBuffer(&buf);
        ComPtr<IPoint> p;
        AfCreateInstance(CLSID_Point, p);
        for (int64_t i = 0; i < n; ++i) {
            const std::u16string name = u"Road " + Utf8ToUtf16(std::to_string(i)) + (i % 10 == 0 ? u" & <b>Main</b>" : u"");
            Variant text(name.c_str()), lanes(static_cast<LONG>(i % 6)), length(static_cast<double>(i) * 1.5);
            Variant built;
            built.vt = VT_DATE;
            built.date = 40000.0 + static_cast<double>(i % 5000) + 0.25;
            buf->put_Value(1, text);
            buf->put_Value(2, lanes);
            buf->put_Value(3, length);
            buf->put_Value(4, built);
            ComPtr<IGeometry> line = RoadLine(p, i, 500000.0, 5800000.0);
            if (buf->putref_Shape(line) != S_OK || cursor->InsertRow(buf, nullptr) != S_OK) std::abort();
        }
        cursor->Flush();
        cursor = nullptr;
        if (tx->CommitTransaction() != S_OK) std::abort();
    }
};

Roads& Data(int64_t n) {
    static Roads* roads = nullptr;
    if (!roads) roads = new Roads(n);
    return *roads;
}

// Walks a recycling cursor over every road, handing each row to readRow.
template <typename ReadRow>
void Scan(benchmark::State& state, ReadRow readRow) {
    Roads& roads = Data(state.range(0));
    for (auto _ : state) {
        ComPtr<ICursor> cursor;
        ComPtr<ITable>(roads.fc.Get())->Search(nullptr, VARIANT_TRUE, &cursor);
        ComPtr<IRow> row;
        int64_t rows = 0;
        while (cursor->NextRow(&row) == S_OK) {
            readRow(roads, row.Get(), rows == 0);
            ++rows;
        }
        if (rows != state.range(0)) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadFeaturesInit2(benchmark::State& state) {
    ComPtr<IFSFieldsIndexes> map;
    Scan(state, [&](Roads& roads, IRow* row, bool first) {
        if (first && SynchronizeUtil::GetFieldsIndexes(row, nullptr, &roads.layer, u"*", &map) != S_OK) std::abort();
        FSGraphicFeature feature(tavoGFSObjectStateFeature);
        if (feature.Init2(row, map, 0, &roads.layer, nullptr, nullptr) != S_OK) std::abort();
        benchmark::DoNotOptimize(feature);
    });
}

void BM_ReadSearchCursor(benchmark::State& state) {
    Scan(state, [](Roads&, IRow* row, bool) {
        VARIANT v;
        VariantInit(&v);
        for (LONG i = 0; i < 6; ++i) {
            row->get_Value(i, &v);
            benchmark::DoNotOptimize(v.lVal);
            VariantClear(&v);
        }
    });
}

// Clients' new roads: a property set of the four values and a polyline each, made once.
struct ClientRoads {
    std::vector<FSGraphicFeature> features;
    std::vector<std::array<Variant, 4>> values;
    std::vector<ComPtr<IGeometry>> shapes;
};

const ClientRoads& Clients(int64_t n) {
    static ClientRoads* clients = nullptr;
    if (clients) return *clients;
    clients = new ClientRoads;
    ComPtr<IPoint> p;
    AfCreateInstance(CLSID_Point, p);
    static const char16_t* const names[] = {u"NAME", u"LANES", u"LENGTH", u"BUILT"};
    for (int64_t i = 0; i < n; ++i) {
        std::array<Variant, 4> v{Variant((u"New road " + Utf8ToUtf16(std::to_string(i))).c_str()),
                                 Variant(static_cast<LONG>(i % 6)), Variant(static_cast<double>(i) * 0.5), Variant()};
        v[3].vt = VT_DATE;
        v[3].date = 45000.0 + static_cast<double>(i % 3000);
        ComPtr<IGeometry> line = RoadLine(p, i, 600000.0, 5700000.0);
        ComPtr<IPropertySet> properties;
        AfCreateInstance(CLSID_PropertySet, properties);
        for (size_t k = 0; k < v.size(); ++k) properties->SetProperty(names[k], v[k]);
        FSGraphicFeature feature(tavoGFSObjectStateFeature);
        feature.SetProperties(properties);
        feature.SetGeometry(line);
        clients->features.push_back(feature);
        clients->values.push_back(v);
        clients->shapes.push_back(line);
    }
    return *clients;
}

// Inserts every client road through one insert cursor in a transaction that is rolled
// back, so that every iteration writes into the same table.
template <typename FillBuffer>
void Insert(benchmark::State& state, FillBuffer fill) {
    Roads& roads = Data(state.range(0));
    const ClientRoads& clients = Clients(state.range(0));
    for (auto _ : state) {
        ComPtr<ITransactions> tx(roads.ws.Get());
        tx->StartTransaction();
        ComPtr<ICursor> cursor;
        ComPtr<ITable>(roads.fc.Get())->Insert(VARIANT_TRUE, &cursor);
        ComPtr<IFeatureBuffer> buffer;
        roads.fc->CreateFeatureBuffer(&buffer);
        for (size_t i = 0; i < clients.features.size(); ++i) {
            fill(roads, clients, i, buffer.Get(), i == 0);
            if (cursor->InsertRow(buffer, nullptr) != S_OK) std::abort();
        }
        cursor->Flush();
        cursor = nullptr;
        if (tx->AbortTransaction() != S_OK) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WriteFeaturesPopulateBuffer2(benchmark::State& state) {
    ComPtr<IFSFieldsIndexes> map;
    Insert(state, [&](Roads& roads, const ClientRoads& clients, size_t i, IFeatureBuffer* buffer, bool first) {
        if (first && SynchronizeUtil::GetFieldsIndexes(buffer, nullptr, &roads.layer, u"", &map) != S_OK) std::abort();
        LONG code = 0;
        BSTR description = nullptr;
        FSGraphicFeature feature = clients.features[i];
        if (feature.PopulateBuffer2(buffer, map, &roads.layer, nullptr, VARIANT_TRUE, 0, 0, nullptr, nullptr, &code,
                                    &description) != S_OK)
            std::abort();
        SysFreeString(description);
    });
}

void BM_WriteInsertCursorPuts(benchmark::State& state) {
    Insert(state, [](Roads&, const ClientRoads& clients, size_t i, IFeatureBuffer* buffer, bool) {
        const std::array<Variant, 4>& v = clients.values[i];
        for (LONG k = 0; k < 4; ++k) buffer->put_Value(k + 1, v[static_cast<size_t>(k)]);
        if (buffer->putref_Shape(clients.shapes[i]) != S_OK) std::abort();
    });
}

}  // namespace

BENCHMARK(BM_WriteInsertCursorPuts)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFeaturesPopulateBuffer2)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSearchCursor)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFeaturesInit2)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
