// OrderedIdHash: a map from 32-bit ids to values whose walk order is fixed by how the ids
// fall into buckets, so that everything ordered by such a walk comes out the same on
// every platform and run.
//
// The entries are kept in one list. An id hashes with 64-bit FNV-1a over its four bytes,
// least significant first; its bucket is the hash masked with the bucket count less one.
// A new id whose bucket is empty is appended to the list; one whose bucket holds entries
// goes directly in front of that bucket's first entry (a bucket's entries stay together).
// The table starts with 8 buckets and a load factor of 1.0: an insert that would make the
// count exceed the bucket count first grows the table, eight times while it has fewer
// than 512 buckets, else to the smallest power of two that holds the new count, and
// regroups the list by walking it from the front and placing each entry again by the same
// two rules. Removing an entry leaves the others in their order.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/com/Types.h"

namespace tavo {

inline constexpr uint64_t c_fnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr uint64_t c_fnvPrime = 0x100000001b3ULL;

// 64-bit FNV-1a of the id's four bytes, least significant first.
constexpr uint64_t HashId(LONG id) {
    const auto bits = static_cast<uint32_t>(id);
    uint64_t hash = c_fnvOffsetBasis;
    for (int i = 0; i < 4; ++i) {
        hash ^= (bits >> (8 * i)) & 0xFF;
        hash *= c_fnvPrime;
    }
    return hash;
}

template <typename V>
class OrderedIdHash {
    static constexpr int32_t c_none = -1;
    static constexpr size_t c_initialBuckets = 8;
    static constexpr size_t c_growByEightBelow = 512;

    struct Slot {
        LONG id;
        V value;
        int32_t prev = c_none;
        int32_t next = c_none;
    };
    struct Bucket {
        int32_t first = c_none;
        int32_t count = 0;
    };

public:
    OrderedIdHash() : m_buckets(c_initialBuckets) {}

    LONG Count() const { return m_count; }
    size_t BucketCount() const { return m_buckets.size(); }

    V* Find(LONG id) {
        const int32_t slot = Locate(id);
        return slot == c_none ? nullptr : &m_slots[static_cast<size_t>(slot)].value;
    }
    const V* Find(LONG id) const { return const_cast<OrderedIdHash*>(this)->Find(id); }

    // Adds the id with the value when it is not there yet; the stored value and whether it
    // was added. std::bad_alloc leaves the table as it was.
    std::pair<V*, bool> Insert(LONG id, V value) {
        if (V* present = Find(id)) return {present, false};
        // The room for a new slot is had first (growing by half again, as push_back would).
        if (m_free == c_none && m_slots.size() == m_slots.capacity())
            m_slots.reserve(m_slots.size() < 8 ? 8 : m_slots.size() + m_slots.size() / 2);
        if (static_cast<size_t>(m_count) + 1 > m_buckets.size()) Grow(static_cast<size_t>(m_count) + 1);
        int32_t slot = m_free;
        if (slot == c_none) {
            slot = static_cast<int32_t>(m_slots.size());
            m_slots.push_back(Slot{id, std::move(value)});
        } else {
            m_free = m_slots[static_cast<size_t>(slot)].next;
            m_slots[static_cast<size_t>(slot)] = Slot{id, std::move(value)};
        }
        Place(slot);
        ++m_count;
        return {&m_slots[static_cast<size_t>(slot)].value, true};
    }

    // False when the id is not there.
    bool Remove(LONG id) {
        const int32_t slot = Locate(id);
        if (slot == c_none) return false;
        Slot& s = m_slots[static_cast<size_t>(slot)];
        Bucket& bucket = m_buckets[BucketOf(id)];
        if (bucket.first == slot) bucket.first = --bucket.count > 0 ? s.next : c_none;
        else --bucket.count;
        (s.prev == c_none ? m_head : m_slots[static_cast<size_t>(s.prev)].next) = s.next;
        (s.next == c_none ? m_tail : m_slots[static_cast<size_t>(s.next)].prev) = s.prev;
        s.value = V{};
        s.prev = c_none;
        s.next = m_free;
        m_free = slot;
        --m_count;
        return true;
    }

    // Calls f(id, value) for every entry in list order.
    template <typename F>
    void ForEach(F&& f) const {
        for (int32_t i = m_head; i != c_none; i = m_slots[static_cast<size_t>(i)].next)
            f(m_slots[static_cast<size_t>(i)].id, m_slots[static_cast<size_t>(i)].value);
    }

    // The ids in list order.
    std::vector<LONG> Ids() const {
        std::vector<LONG> ids;
        ids.reserve(static_cast<size_t>(m_count));
        ForEach([&](LONG id, const V&) { ids.push_back(id); });
        return ids;
    }

private:
    size_t BucketOf(LONG id) const { return static_cast<size_t>(HashId(id) & (m_buckets.size() - 1)); }

    int32_t Locate(LONG id) const {
        const Bucket& bucket = m_buckets[BucketOf(id)];
        int32_t slot = bucket.first;
        for (int32_t n = 0; n < bucket.count; ++n, slot = m_slots[static_cast<size_t>(slot)].next)
            if (m_slots[static_cast<size_t>(slot)].id == id) return slot;
        return c_none;
    }

    // Links the slot into the list: appended when its bucket is empty, else in front of
    // the bucket's first entry.
    void Place(int32_t slot) {
        Slot& s = m_slots[static_cast<size_t>(slot)];
        Bucket& bucket = m_buckets[BucketOf(s.id)];
        if (bucket.count == 0) {
            s.prev = m_tail;
            s.next = c_none;
            (m_tail == c_none ? m_head : m_slots[static_cast<size_t>(m_tail)].next) = slot;
            m_tail = slot;
        } else {
            Slot& first = m_slots[static_cast<size_t>(bucket.first)];
            s.prev = first.prev;
            s.next = bucket.first;
            (first.prev == c_none ? m_head : m_slots[static_cast<size_t>(first.prev)].next) = slot;
            first.prev = slot;
        }
        bucket.first = slot;
        ++bucket.count;
    }

    // Everything that can fail is had before the list changes.
    void Grow(size_t newCount) {
        const size_t size = m_buckets.size();
        std::vector<Bucket> buckets(size < c_growByEightBelow ? size * 8 : std::bit_ceil(newCount));
        std::vector<int32_t> walk;
        walk.reserve(static_cast<size_t>(m_count));
        for (int32_t i = m_head; i != c_none; i = m_slots[static_cast<size_t>(i)].next) walk.push_back(i);
        m_buckets.swap(buckets);
        m_head = m_tail = c_none;
        for (int32_t slot : walk) Place(slot);
    }

    std::vector<Slot> m_slots;
    std::vector<Bucket> m_buckets;
    int32_t m_head = c_none;
    int32_t m_tail = c_none;
    int32_t m_free = c_none;
    LONG m_count = 0;
};

}  // namespace tavo
