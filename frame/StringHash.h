// StringHash: the chained table with 17 buckets, never grown, keyed by 16-bit text that
// compares exactly (letter case counts). With a fixed 17 buckets a lookup walks about
// count / 17 entries, so the table suits the tens of names it holds in the library, not
// thousands.
#pragma once

#include "frame/HashChains.h"
#include "platform/ulmix/String.h"

namespace tavo::detail {

struct TextKeyTraits {
    using Key = String;
    using Arg = const OLECHAR*;
    // h = h * 33 + unit over the text, wrapping at 32 bits; a null text is the empty text.
    static ULONG Hash(const OLECHAR* key) {
        ULONG h = 0;
        if (key)
            for (; *key; ++key) h = h * 33 + *key;
        return h;
    }
    static bool Equal(const String& stored, const OLECHAR* key) { return stored.view() == TextView(key); }
};

}  // namespace tavo::detail

template <typename V, typename ARG_V = V>
class StringHash : public tavo::detail::FixedHash<tavo::detail::TextKeyTraits, V, ARG_V> {
public:
    static ULONG HashKey(const OLECHAR* key) { return tavo::detail::TextKeyTraits::Hash(key); }
    // 1 when the entry was there and is removed, 0 when the key is absent.
    int RemoveKey(const OLECHAR* key) {
        return tavo::detail::FixedHash<tavo::detail::TextKeyTraits, V, ARG_V>::RemoveKey(key);
    }
};
