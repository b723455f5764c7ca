// FID sets at the sizes change detection and replica copies reach: adding 10^6 ids,
// finding them, deleting every other one and walking what is left, and the union of two
// large sets; JSON text of a few thousand layer-like objects, written and parsed.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gdb/FidSet.h"
#include "platform/json/JSONObject.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

// Adds count ids in ascending order from 0, step apart: a count of 4 with step 3 gives 0, 3, 6, 9.
ComPtr<IFIDSet> Filled(LONGLONG count, LONGLONG step = 1) {
    ComPtr<IFIDSet> set;
    AfCreateInstance(CLSID_FIDSet, set);
    for (LONGLONG i = 0; i < count; ++i) set->Add(i * step);
    return set;
}

void BM_FidSetAdd(benchmark::State& state) {
    // The temporary set dies at the end of the statement, so creating and destroying it are timed
    // with the adding.
    for (auto _ : state) benchmark::DoNotOptimize(Filled(state.range(0)).Get());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FidSetAdd)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FidSetFind(benchmark::State& state) {
    auto set = Filled(state.range(0));
    LONGLONG id = 0;
    for (auto _ : state) {
        VARIANT_BOOL found;
        set->Find(id, &found);
        benchmark::DoNotOptimize(found);
        // Jumps through the ids so that lookups are not sequential: with 1000 ids it goes 0, 919,
        // 838, 757. As 7919 shares no factor with 1000 or 1000000, each id comes up once before
        // any repeats, and each is in the set.
        id = (id + 7919) % state.range(0);
    }
}
BENCHMARK(BM_FidSetFind)->Arg(1000)->Arg(1000000);

void BM_FidSetDeleteHalfAndWalk(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The deletes use the set up, so each iteration needs a full one, built while the timer is
        // paused.
        auto set = Filled(state.range(0));
        state.ResumeTiming();
        for (LONGLONG i = 0; i < state.range(0); i += 2) set->Delete(i);
        // Puts the walk back at the start before the first Next. The odd ids that remain sum to
        // 250,000,000,000 for 10^6, which needs the 64-bit sum.
        set->Reset();
        LONGLONG id, sum = 0;
        while (set->Next(&id) == S_OK) sum += id;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FidSetDeleteHalfAndWalk)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FidSetUnion(benchmark::State& state) {
    auto a = Filled(state.range(0), 2);
    // Multiples of 2 and of 3 coincide at multiples of 6, so the union meets both shared and
    // unshared ids.
    auto b = Filled(state.range(0), 3);
    ComPtr<IFIDSetOperator> op(a);
    for (auto _ : state) {
        ComPtr<IFIDSet> u;
        op->Union(b, &u);
        benchmark::DoNotOptimize(u.Get());
    }
}
BENCHMARK(BM_FidSetUnion)->Arg(1000000)->Unit(benchmark::kMillisecond);

ComPtr<IJSONObject> Layers(LONG count) {
    ComPtr<IJSONObject> info;
    AfCreateInstance(CLSID_JSONObject, info);
    ComPtr<IJSONArray> layers;
    AfCreateInstance(CLSID_JSONArray, layers);
    info->AddJSONArray(u"layers", layers);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IJSONObject> layer;
        AfCreateInstance(CLSID_JSONObject, layer);
        layer->AddLong(u"id", i);
        layer->AddString(u"queryOption", u"all");
        layer->AddBoolean(u"useGeometry", VARIANT_TRUE);
        layer->AddDouble(u"scale", i * 0.25);
        // The double quotes have to be escaped when written and unescaped when parsed, so both
        // benchmarks cover that path.
        layer->AddString(u"where", u"STATUS = 'open' AND \"NAME\" <> ''");
        layers->AddJSONObject(layer);
    }
    return info;
}

void BM_JSONToText(benchmark::State& state) {
    auto info = Layers(static_cast<LONG>(state.range(0)));
    for (auto _ : state) {
        BSTR text = nullptr;
        info->ToJSONString(&text);
        // SetBytesProcessed sets a total, hence the earlier value is added. The bytes are those of
        // the UTF-16 text, two per unit.
        state.SetBytesProcessed(state.bytes_processed() + SysStringByteLen(text));
        SysFreeString(text);
    }
}
BENCHMARK(BM_JSONToText)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_JSONParse(benchmark::State& state) {
    BSTR text = nullptr;
    // The text is made once before the loop and owned here; only the parsing, with creating and
    // releasing the object, is timed.
    Layers(static_cast<LONG>(state.range(0)))->ToJSONString(&text);
    for (auto _ : state) {
        ComPtr<IJSONObject> parsed;
        AfCreateInstance(CLSID_JSONObject, parsed);
        parsed->ParseString(text);
        benchmark::DoNotOptimize(parsed.Get());
    }
    state.SetBytesProcessed(state.iterations() * SysStringByteLen(text));
    SysFreeString(text);
}
BENCHMARK(BM_JSONParse)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
