// Hash: the chained table with 17 buckets, never grown, for keys that are not strings.
#pragma once

#include <bit>
#include <type_traits>

#include "frame/HashChains.h"

// Hash of a key of 4 bytes (its own value) or of 8 bytes (djb2 over its bytes from the
// lowest, kept to 31 bits). Interface pointers used as keys are 8-byte keys.
template <typename K>
    requires(std::is_integral_v<K> || std::is_pointer_v<K>) && (sizeof(K) == 4 || sizeof(K) == 8)
ULONG HashProc(K key) {
    if constexpr (sizeof(K) == 4) {
        return static_cast<ULONG>(key);
    } else {
        const auto bits = std::bit_cast<uint64_t>(key);
        ULONG h = 5381;
        for (int i = 0; i < 8; ++i) h = h * 33 + static_cast<ULONG>((bits >> (8 * i)) & 0xFF);
        return h & 0x7FFFFFFF;
    }
}

namespace tavo::detail {

template <typename K, typename ARG_K, ULONG (*HashFn)(ARG_K)>
struct ValueKeyTraits {
    using Key = K;
    using Arg = ARG_K;
    static ULONG Hash(ARG_K key) { return HashFn(key); }
    static bool Equal(const K& stored, ARG_K key) { return stored == key; }
};

}  // namespace tavo::detail

template <typename K, typename ARG_K, typename V, typename ARG_V, ULONG (*HashFn)(ARG_K) = &HashProc<K>>
class Hash : public tavo::detail::FixedHash<tavo::detail::ValueKeyTraits<K, ARG_K, HashFn>, V, ARG_V> {};
