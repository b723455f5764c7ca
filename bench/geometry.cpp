// WKB encoding and decoding of the platform's geometries beside GEOS's own WKB writer and
// reader, on the same 100,000 polylines of 100 vertices, in one run. Each iteration
// handles all of them; compare the Geometry and Geos rows of one operation.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <random>
#include <vector>

#include "platform/geometry/Geometry.h"
#include "platform/geometry/Wkb.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

constexpr int kLines = 100000;
constexpr int kVertices = 100;

// Holds each polyline three ways, as a platform geometry, a GEOS geometry and WKB, with the same
// index in all three vectors. The GEOS context h is made first because building the geometries
// needs it.
struct Data {
    GEOSContextHandle_t h = GEOS_init_r();
    std::vector<ComPtr<IGeometry>> lines;
    std::vector<GEOSGeometry*> geos;
    std::vector<std::vector<uint8_t>> wkb;

    Data() {
        // The fixed seed gives the same walk on each run, so figures from different runs concern
        // the same data.
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> step(-50, 50);
        ComPtr<IPoint> point;
        AfCreateInstance(CLSID_Point, point);
        for (int i = 0; i < kLines; ++i) {
            ComPtr<IGeometry> line;
            AfCreateInstance(CLSID_Polyline, line);
            ComPtr<IPointCollection> points(line.Get());
            GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, kVertices, 2);
            double x = 500000 + i, y = 4000000 + i;
            for (int k = 0; k < kVertices; ++k) {
                // Each line is a random walk: a vertex lies up to 50 units from the one before in
                // x and in y.
                x += step(random);
                y += step(random);
                point->PutCoords(x, y);
                points->AddPoint(point);
                GEOSCoordSeq_setXY_r(h, seq, k, x, y);
            }
            // The line string takes over the coordinate sequence, so the destructor destroys only
            // the geometries, and does so before it closes their context.
            geos.push_back(GEOSGeom_createLineString_r(h, seq));
            std::vector<uint8_t> bytes;
            // These bytes feed both decoders, so the GEOS reader is measured on what the
            // platform's encoder wrote.
            geometry::ExportToWkb(line, bytes);
            wkb.push_back(std::move(bytes));
            lines.push_back(std::move(line));
        }
    }
    ~Data() {
        for (GEOSGeometry* g : geos) GEOSGeom_destroy_r(h, g);
        GEOS_finish_r(h);
    }
};

// Built at the first call and shared by all four benchmarks. They call it before their loops,
// which keeps the construction out of the times.
Data& Lines() {
    static Data data;
    return data;
}

void Finish(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kLines);
    // kIsRate divides the total by the elapsed time: 2 iterations handle 20,000,000 vertices,
    // which in 4 seconds gives 5,000,000 per second.
    state.counters["vertices/s"] =
        benchmark::Counter(double(state.iterations()) * kLines * kVertices, benchmark::Counter::kIsRate);
}

void BM_Encode_Geometry(benchmark::State& state) {
    Data& d = Lines();
    // One vector serves all the lines, whereas GEOS returns a new buffer for each that must be
    // freed with GEOSFree_r.
    std::vector<uint8_t> out;
    for (auto _ : state) {
        size_t bytes = 0;
        for (IGeometry* g : d.lines) {
            geometry::ExportToWkb(g, out);
            bytes += out.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    Finish(state);
}

void BM_Encode_Geos(benchmark::State& state) {
    Data& d = Lines();
    GEOSWKBWriter* writer = GEOSWKBWriter_create_r(d.h);
    GEOSWKBWriter_setOutputDimension_r(d.h, writer, 2);
    // NDR is little-endian order.
    GEOSWKBWriter_setByteOrder_r(d.h, writer, GEOS_WKB_NDR);
    GEOSWKBWriter_setFlavor_r(d.h, writer, GEOS_WKB_ISO);
    for (auto _ : state) {
        size_t bytes = 0;
        for (const GEOSGeometry* g : d.geos) {
            size_t size = 0;
            unsigned char* wkb = GEOSWKBWriter_write_r(d.h, writer, g, &size);
            bytes += size;
            GEOSFree_r(d.h, wkb);
        }
        benchmark::DoNotOptimize(bytes);
    }
    GEOSWKBWriter_destroy_r(d.h, writer);
    Finish(state);
}

void BM_Decode_Geometry(benchmark::State& state) {
    Data& d = Lines();
    for (auto _ : state) {
        for (const auto& wkb : d.wkb) {
            // Released at the end of each pass, so freeing the geometry is timed here as
            // GEOSGeom_destroy_r is in BM_Decode_Geos.
            ComPtr<IGeometry> g;
            geometry::ImportFromWkb(wkb.data(), wkb.size(), nullptr, &g);
            benchmark::DoNotOptimize(g.Get());
        }
    }
    Finish(state);
}

void BM_Decode_Geos(benchmark::State& state) {
    Data& d = Lines();
    // One reader serves the whole run, so its setup is not timed.
    GEOSWKBReader* reader = GEOSWKBReader_create_r(d.h);
    for (auto _ : state) {
        for (const auto& wkb : d.wkb) {
            GEOSGeometry* g = GEOSWKBReader_read_r(d.h, reader, wkb.data(), wkb.size());
            benchmark::DoNotOptimize(g);
            GEOSGeom_destroy_r(d.h, g);
        }
    }
    GEOSWKBReader_destroy_r(d.h, reader);
    Finish(state);
}

}  // namespace

BENCHMARK(BM_Encode_Geometry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Geos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Geometry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Geos)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
