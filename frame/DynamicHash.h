// tavoSystem::DynamicHash: an integer-keyed chained table that grows through a fixed table
// of prime bucket counts once its count reaches bucket count times the load factor.
// Keys hash to key >> 4, so each run of 16 consecutive keys shares one chain position and
// is told apart by key.
#pragma once

#include <array>

#include "frame/HashChains.h"
#include "platform/com/HResult.h"

namespace tavoSystem {

inline constexpr std::array<LONG, 30> c_dynamicHashSizes = {
    3,       7,       11,       23,       47,       97,        193,       383,       769,       1531,
    3067,    6143,    12281,    24571,    49157,    98299,     196613,    393209,    786433,    1572869,
    3145721, 6291449, 12582917, 25165813, 50331653, 100663291, 201326611, 402653189, 805306357, 1610612741};

namespace detail {

// bucket count * load factor, truncated toward zero and kept within 32 bits.
constexpr LONG Threshold(LONG bucketCount, double loadFactor) {
    const double t = bucketCount * loadFactor;
    if (!(t > 0)) return 0;
    if (t >= 2147483647.0) return 0x7FFFFFFF;
    return static_cast<LONG>(t);
}

template <typename K, typename ARG_K>
struct ShiftedKeyTraits {
    using Key = K;
    using Arg = ARG_K;
    static ULONG Hash(ARG_K key) { return static_cast<ULONG>(key >> 4); }
    static bool Equal(const K& stored, ARG_K key) { return stored == key; }
};

// The growth over any ascending size table; DynamicHash uses the prime table.
template <typename Traits, typename V, typename ARG_V, const auto& Sizes>
class GrowingHash : public tavo::detail::ChainedTable<Traits, V> {
    using Base = tavo::detail::ChainedTable<Traits, V>;
    using typename Base::Arg;
    using typename Base::Chains;
    static constexpr LONG c_lastSizeIndex = static_cast<LONG>(Sizes.size()) - 1;

public:
    using typename Base::Entry;

    // Every table starts at the first size: with no entries yet, no larger size is wanted.
    explicit GrowingHash(double loadFactor)
        : Base(Sizes[0]), m_threshold(Threshold(Sizes[0], loadFactor)), m_loadFactor(loadFactor) {}

    // Replaces the value of a present key, or adds the entry. E_OUTOFMEMORY when the
    // entry, or the larger bucket array that adding it calls for, cannot be allocated;
    // the table then holds what it held before, under its old bucket count.
    HRESULT SetAt(Arg key, ARG_V value) {
        const ULONG hash = Traits::Hash(key);
        if (Entry* e = this->m_chains.Find(hash, key)) {
            e->Value() = value;
            return S_OK;
        }
        Entry* e = Chains::NewEntry(hash, key, value);
        if (!e) return E_OUTOFMEMORY;
        const HRESULT hr = InsertNode(e);
        if (FAILED(hr)) Chains::DeleteEntry(e);
        return hr;
    }

private:
    // Grows on the insert that finds the count at the threshold. The new bucket array is
    // had before anything changes, and the last size never grows.
    HRESULT InsertNode(Entry* e) {
        if (this->m_chains.Count() >= m_threshold && m_sizeIndex < c_lastSizeIndex) {
            const LONG bucketCount = Sizes[m_sizeIndex + 1];
            if (!this->m_chains.Rehash(bucketCount)) return E_OUTOFMEMORY;
            ++m_sizeIndex;
            m_threshold = Threshold(bucketCount, m_loadFactor);
        }
        this->m_chains.Link(e);
        return S_OK;
    }

    LONG m_sizeIndex = 0;
    LONG m_threshold;
    double m_loadFactor;
};

}  // namespace detail

template <typename K, typename ARG_K, typename V, typename ARG_V>
    requires std::is_integral_v<K>
class DynamicHash : public detail::GrowingHash<detail::ShiftedKeyTraits<K, ARG_K>, V, ARG_V, c_dynamicHashSizes> {
public:
    // The load factor is 0.667 in every use of the library.
    explicit DynamicHash(double loadFactor)
        : detail::GrowingHash<detail::ShiftedKeyTraits<K, ARG_K>, V, ARG_V, c_dynamicHashSizes>(loadFactor) {}
};

}  // namespace tavoSystem
