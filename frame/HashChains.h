// The chained table behind StringHash, Hash and tavoSystem::DynamicHash. Every chain is
// kept in ascending order of hash, and an entry joins its chain after the entries of equal
// hash, so a walk (bucket by bucket, each chain from its head) sees equal-hash keys in the
// order they were added; later code hands entries out in exactly that order.
#pragma once

#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "platform/com/Heap.h"

namespace tavo::detail {

template <typename Traits, typename V>
class HashChains;

template <typename K, typename V>
class HashEntry {
public:
    const K& Key() const { return m_key; }
    V& Value() { return m_value; }
    const V& Value() const { return m_value; }

private:
    template <typename, typename>
    friend class HashChains;

    template <typename KeyArg, typename ValueArg>
    HashEntry(ULONG hash, KeyArg&& key, ValueArg&& value)
        : m_key(std::forward<KeyArg>(key)), m_value(std::forward<ValueArg>(value)), m_hash(hash) {}

    K m_key;
    V m_value;
    HashEntry* m_next = nullptr;
    ULONG m_hash;
};

// Traits give the stored key type `Key`, the probe type `Arg`, `Hash(Arg) -> ULONG` and
// `Equal(const Key&, Arg) -> bool`. Entries and bucket arrays live on the process heap,
// so the allocation hook reaches them.
template <typename Traits, typename V>
class HashChains {
public:
    using Key = typename Traits::Key;
    using Arg = typename Traits::Arg;
    using Entry = HashEntry<Key, V>;

    // When the zero-filled bucket array cannot be had the table has no buckets; the
    // owner decides whether that throws.
    explicit HashChains(LONG bucketCount) noexcept
        : m_buckets(AllocateBuckets(bucketCount)), m_bucketCount(m_buckets ? bucketCount : 0) {}
    ~HashChains() {
        RemoveAll();
        if (m_buckets) HeapFree(GetProcessHeap(), 0, m_buckets);
    }
    HashChains(const HashChains&) = delete;
    HashChains& operator=(const HashChains&) = delete;

    bool HasBuckets() const { return m_buckets != nullptr; }
    LONG BucketCount() const { return m_bucketCount; }
    LONG Count() const { return m_count; }

    // Only entries of equal hash compare keys; the walk stops at the first larger hash.
    Entry* Find(ULONG hash, Arg key) const {
        for (Entry* e = m_buckets[hash % static_cast<ULONG>(m_bucketCount)]; e && e->m_hash <= hash; e = e->m_next)
            if (e->m_hash == hash && Traits::Equal(e->m_key, key)) return e;
        return nullptr;
    }

    // A new entry, not yet linked; null when the heap fails. An exception of the key's or
    // value's constructor passes through with the block freed.
    template <typename ValueArg>
    static Entry* NewEntry(ULONG hash, Arg key, ValueArg&& value) {
        void* block = HeapAlloc(GetProcessHeap(), 0, sizeof(Entry));
        if (!block) return nullptr;
        try {
            return new (block) Entry(hash, key, std::forward<ValueArg>(value));
        } catch (...) {
            HeapFree(GetProcessHeap(), 0, block);
            throw;
        }
    }
    static void DeleteEntry(Entry* e) {
        e->~Entry();
        HeapFree(GetProcessHeap(), 0, e);
    }

    void Link(Entry* e) {
        Place(m_buckets, m_bucketCount, e);
        ++m_count;
    }

    bool Remove(ULONG hash, Arg key) {
        for (Entry** link = &m_buckets[hash % static_cast<ULONG>(m_bucketCount)]; *link && (*link)->m_hash <= hash;
             link = &(*link)->m_next) {
            Entry* e = *link;
            if (e->m_hash == hash && Traits::Equal(e->m_key, key)) {
                *link = e->m_next;
                DeleteEntry(e);
                --m_count;
                return true;
            }
        }
        return false;
    }

    // Frees every entry; the bucket array stays.
    void RemoveAll() {
        for (LONG b = 0; b < m_bucketCount; ++b) {
            for (Entry* e = m_buckets[b]; e;) {
                Entry* next = e->m_next;
                DeleteEntry(e);
                e = next;
            }
            m_buckets[b] = nullptr;
        }
        m_count = 0;
    }

    // Moves every entry, in walk order, into a new array of `bucketCount` buckets. When
    // that array cannot be had nothing changes and the answer is false.
    bool Rehash(LONG bucketCount) noexcept {
        Entry** buckets = AllocateBuckets(bucketCount);
        if (!buckets) return false;
        for (LONG b = 0; b < m_bucketCount; ++b) {
            for (Entry* e = m_buckets[b]; e;) {
                Entry* next = e->m_next;
                Place(buckets, bucketCount, e);
                e = next;
            }
        }
        HeapFree(GetProcessHeap(), 0, m_buckets);
        m_buckets = buckets;
        m_bucketCount = bucketCount;
        return true;
    }

    template <bool Const>
    class Walk {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const Entry*, Entry*>;
        using reference = std::conditional_t<Const, const Entry&, Entry&>;

        Walk() = default;
        reference operator*() const { return *m_entry; }
        pointer operator->() const { return m_entry; }
        Walk& operator++() {
            m_entry = m_entry->m_next;
            if (!m_entry) NextBucket();
            return *this;
        }
        Walk operator++(int) {
            Walk old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Walk& other) const { return m_entry == other.m_entry; }

    private:
        friend class HashChains;
        Walk(Entry* const* buckets, LONG bucketCount) : m_buckets(buckets), m_bucketCount(bucketCount), m_bucket(-1) {
            NextBucket();
        }
        void NextBucket() {
            while (++m_bucket < m_bucketCount)
                if ((m_entry = m_buckets[m_bucket])) return;
            m_entry = nullptr;
        }

        Entry* const* m_buckets = nullptr;
        LONG m_bucketCount = 0;
        LONG m_bucket = 0;
        Entry* m_entry = nullptr;
    };
    using iterator = Walk<false>;
    using const_iterator = Walk<true>;

    iterator begin() { return iterator(m_buckets, m_bucketCount); }
    iterator end() { return iterator(); }
    const_iterator begin() const { return const_iterator(m_buckets, m_bucketCount); }
    const_iterator end() const { return const_iterator(); }

private:
    static Entry** AllocateBuckets(LONG bucketCount) noexcept {
        if (bucketCount < 1) return nullptr;
        return static_cast<Entry**>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<size_t>(bucketCount) * sizeof(Entry*)));
    }

    // After the entries of smaller or equal hash, before the first larger one.
    static void Place(Entry** buckets, LONG bucketCount, Entry* e) {
        Entry** link = &buckets[e->m_hash % static_cast<ULONG>(bucketCount)];
        while (*link && (*link)->m_hash <= e->m_hash) link = &(*link)->m_next;
        e->m_next = *link;
        *link = e;
    }

    Entry** m_buckets;
    LONG m_bucketCount;
    LONG m_count = 0;
};

// What every table built on the chains answers: lookups, emptying, counts and the walk.
// The bucket array is made at construction (std::bad_alloc when it cannot be had).
template <typename Traits, typename V>
class ChainedTable {
protected:
    using Chains = HashChains<Traits, V>;
    using Arg = typename Traits::Arg;

public:
    using Entry = typename Chains::Entry;

    // 1 with the value, or 0 with `out` left as it was.
    int Lookup(Arg key, V& out) const {
        const Entry* e = m_chains.Find(Traits::Hash(key), key);
        if (!e) return 0;
        out = e->Value();
        return 1;
    }

    // Frees every entry; the bucket array stays.
    void RemoveAll() { m_chains.RemoveAll(); }

    LONG Count() const { return m_chains.Count(); }
    LONG BucketCount() const { return m_chains.BucketCount(); }

    // Bucket order, each chain from its head.
    auto begin() { return m_chains.begin(); }
    auto end() { return m_chains.end(); }
    auto begin() const { return m_chains.begin(); }
    auto end() const { return m_chains.end(); }

protected:
    explicit ChainedTable(LONG bucketCount) : m_chains(bucketCount) {
        if (!m_chains.HasBuckets()) throw std::bad_alloc();
    }

    Chains m_chains;
};

// The fixed tables: 17 buckets made at construction and kept; an entry that cannot be
// allocated throws std::bad_alloc. Values are stored as given: a table of interface
// pointers takes no references of its own.
template <typename Traits, typename V, typename ARG_V>
class FixedHash : public ChainedTable<Traits, V> {
    using Base = ChainedTable<Traits, V>;
    using typename Base::Arg;
    using typename Base::Chains;

public:
    using typename Base::Entry;
    static constexpr LONG c_bucketCount = 17;

    FixedHash() : Base(c_bucketCount) {}

    // 1 when the key was there and its value was replaced, 0 when the entry was added.
    int SetAt(Arg key, ARG_V value) {
        const ULONG hash = Traits::Hash(key);
        if (Entry* e = this->m_chains.Find(hash, key)) {
            e->Value() = value;
            return 1;
        }
        Entry* e = Chains::NewEntry(hash, key, value);
        if (!e) throw std::bad_alloc();
        this->m_chains.Link(e);
        return 0;
    }

protected:
    int RemoveKey(Arg key) { return this->m_chains.Remove(Traits::Hash(key), key) ? 1 : 0; }
};

}  // namespace tavo::detail
