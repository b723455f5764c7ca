// The library's containers against the standard ones: appending to BaseArray and
// std::vector, and lookups of present keys in tavoSystem::DynamicHash, StringHash and
// std::unordered_map at 10^2, 10^4 and 10^6 keys.
//
// StringHash keeps its 17 buckets whatever it holds, so a lookup walks about count / 34
// entries of its chain: constant-time for the tens of names the library keeps in one,
// but linear in the count (tens of thousands of entries per lookup at 10^6 keys) for large
// key sets. DynamicHash hashes key >> 4, so dense ids share a chain position in runs of 16;
// the "Spread" series uses ids 16 apart to show the table without that effect.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/BaseArray.h"
#include "frame/DynamicHash.h"
#include "frame/StringHash.h"

namespace {

constexpr LONG c_appendCount = 1000000;

void BM_BaseArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        BaseArray<LONG> a;
        for (LONG i = 0; i < c_appendCount; ++i) a.Add(i);
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetItemsProcessed(state.iterations() * c_appendCount);
}
BENCHMARK(BM_BaseArrayAppend)->Unit(benchmark::kMillisecond);

void BM_VectorAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<LONG> v;
        for (LONG i = 0; i < c_appendCount; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * c_appendCount);
}
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond);

// The keys to look up: every key once, in an order that is not the order of insertion.
template <typename K>
std::vector<K> Shuffled(std::vector<K> keys) {
    std::mt19937 random(42);
    std::shuffle(keys.begin(), keys.end(), random);
    return keys;
}

std::vector<LONG> Ids(LONG count, LONG step) {
    std::vector<LONG> ids(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) ids[static_cast<size_t>(i)] = i * step;
    return ids;
}

template <typename Lookup, typename Key>
void RunLookups(benchmark::State& state, const std::vector<Key>& probes, Lookup lookup) {
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(probes[next]));
        if (++next == probes.size()) next = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void DynamicHashLookup(benchmark::State& state, LONG step) {
    const auto count = static_cast<LONG>(state.range(0));
    tavoSystem::DynamicHash<LONG, LONG, LONG, LONG> h(0.667);
    for (LONG id : Ids(count, step)) h.SetAt(id, id);
    RunLookups(state, Shuffled(Ids(count, step)), [&](LONG id) {
        LONG value = 0;
        h.Lookup(id, value);
        return value;
    });
}
void BM_DynamicHashLookupDense(benchmark::State& state) { DynamicHashLookup(state, 1); }
void BM_DynamicHashLookupSpread(benchmark::State& state) { DynamicHashLookup(state, 16); }
BENCHMARK(BM_DynamicHashLookupDense)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK(BM_DynamicHashLookupSpread)->Arg(100)->Arg(10000)->Arg(1000000);

void BM_UnorderedMapLookupIds(benchmark::State& state) {
    const auto count = static_cast<LONG>(state.range(0));
    std::unordered_map<LONG, LONG> m;
    for (LONG id : Ids(count, 1)) m.emplace(id, id);
    RunLookups(state, Shuffled(Ids(count, 1)), [&](LONG id) { return m.find(id)->second; });
}
BENCHMARK(BM_UnorderedMapLookupIds)->Arg(100)->Arg(10000)->Arg(1000000);

std::vector<std::u16string> Names(size_t count) {
    std::vector<std::u16string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string digits = "Layer_" + std::to_string(i);
        names.emplace_back(digits.begin(), digits.end());
    }
    return names;
}

void BM_StringHashLookup(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<std::u16string> names = Names(count);
    // Added in descending order of hash, each name goes to the head of its chain, so
    // filling the table does not walk the long chains a large count makes.
    std::vector<std::u16string> byHash = names;
    std::sort(byHash.begin(), byHash.end(), [](const std::u16string& a, const std::u16string& b) {
        return StringHash<LONG>::HashKey(a.c_str()) > StringHash<LONG>::HashKey(b.c_str());
    });
    StringHash<LONG> h;
    for (const std::u16string& name : byHash) h.SetAt(name.c_str(), 1);
    RunLookups(state, Shuffled(names), [&](const std::u16string& name) {
        LONG value = 0;
        h.Lookup(name.c_str(), value);
        return value;
    });
}
BENCHMARK(BM_StringHashLookup)->Arg(100)->Arg(10000)->Arg(1000000);

void BM_UnorderedMapLookupNames(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<std::u16string> names = Names(count);
    std::unordered_map<std::u16string, LONG> m;
    for (const std::u16string& name : names) m.emplace(name, 1);
    RunLookups(state, Shuffled(names), [&](const std::u16string& name) { return m.find(name)->second; });
}
BENCHMARK(BM_UnorderedMapLookupNames)->Arg(100)->Arg(10000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
