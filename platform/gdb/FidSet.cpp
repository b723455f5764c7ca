#include "platform/gdb/FidSet.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

// Position of every live id in the insertion-ordered list: open addressing with linear
// probing and backward-shift deletion, so lookups stay fast for millions of ids (a slot
// holds its id, so a probe touches one cache line) and a delete leaves no tombstone.
class PositionIndex {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    size_t Find(LONGLONG id) const {
        if (m_slots.empty()) return npos;
        for (size_t s = Home(id);; s = (s + 1) & m_mask) {
            const Slot& slot = m_slots[s];
            if (slot.position == 0) return npos;
            if (slot.id == id) return slot.position - 1;
        }
    }

    // Indexes id at position unless it is there already (false then). Throws
    // std::bad_alloc and then changes nothing.
    bool Insert(LONGLONG id, size_t position) {
        if ((m_count + 1) * 2 > m_slots.size()) Grow(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (size_t s = Home(id);; s = (s + 1) & m_mask) {
            Slot& slot = m_slots[s];
            if (slot.position == 0) {
                slot = Slot{id, position + 1};
                ++m_count;
                return true;
            }
            if (slot.id == id) return false;
        }
    }

    void Erase(LONGLONG id) {
        if (m_slots.empty()) return;
        size_t hole = Home(id);
        while (m_slots[hole].position != 0 && m_slots[hole].id != id) hole = (hole + 1) & m_mask;
        if (m_slots[hole].position == 0) return;
        m_slots[hole] = Slot{};
        --m_count;
        // Pull later entries of the probe run back into the hole when their home is not
        // between the hole and where they sit.
        for (size_t s = (hole + 1) & m_mask; m_slots[s].position != 0; s = (s + 1) & m_mask) {
            size_t home = Home(m_slots[s].id);
            bool stays = hole < s ? (home > hole && home <= s) : (home > hole || home <= s);
            if (stays) continue;
            m_slots[hole] = m_slots[s];
            m_slots[s] = Slot{};
            hole = s;
        }
    }

    // Makes room for count ids; throws std::bad_alloc and then changes nothing.
    void Reserve(size_t count) {
        size_t size = 16;
        while (size < count * 2) size *= 2;
        if (size > m_slots.size()) Grow(size);
    }

    // Indexes every position of ids again, within the table already held (no allocation;
    // the table must have room, see Reserve).
    void Reindex(const std::vector<LONGLONG>& ids) noexcept {
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        for (size_t p = 0; p < ids.size(); ++p) Place(ids[p], p);
        m_count = ids.size();
    }

    void Clear() {
        std::vector<Slot>().swap(m_slots);
        m_mask = 0;
        m_count = 0;
    }

    size_t Count() const { return m_count; }

private:
    struct Slot {
        LONGLONG id = 0;
        size_t position = 0;  // position + 1; 0 marks an empty slot
    };

    size_t Home(LONGLONG id) const {
        // splitmix64 finaliser: consecutive ids spread over the whole table.
        uint64_t x = static_cast<uint64_t>(id);
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        x ^= x >> 31;
        return static_cast<size_t>(x) & m_mask;
    }

    void Place(LONGLONG id, size_t position) {
        size_t s = Home(id);
        while (m_slots[s].position != 0) s = (s + 1) & m_mask;
        m_slots[s] = Slot{id, position + 1};
    }

    // Moves the entries into a table of size slots (a power of two).
    void Grow(size_t size) {
        std::vector<Slot> slots(size);
        slots.swap(m_slots);
        m_mask = size - 1;
        for (const Slot& slot : slots)
            if (slot.position != 0) Place(slot.id, slot.position - 1);
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

class FIDSet final : public com::Object<IFIDSet, IClone, IFIDSetOperator> {
public:
    // IFIDSet
    HRESULT Add(LONGLONG id) override {
        return com::Guard(IFIDSet::iid, [&]() -> HRESULT {
            AddId(id);
            return S_OK;
        });
    }

    HRESULT Delete(LONGLONG id) override {
        size_t p = m_index.Find(id);
        if (p == PositionIndex::npos) return S_FALSE;
        m_index.Erase(id);
        m_dead[p] = true;
        ++m_deadCount;
        if (m_deadCount > 1024 && m_deadCount > m_index.Count()) Compact();
        return S_OK;
    }

    HRESULT Find(LONGLONG id, VARIANT_BOOL* found) override {
        if (!found) return E_POINTER;
        *found = Contains(id) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT Count(LONGLONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONGLONG>(m_index.Count());
        return S_OK;
    }

    HRESULT Reset() override {
        m_cursor = 0;
        return S_OK;
    }

    HRESULT Next(LONGLONG* id) override {
        if (!id) return E_POINTER;
        while (m_cursor < m_ids.size() && m_dead[m_cursor]) ++m_cursor;
        if (m_cursor == m_ids.size()) {
            *id = -1;
            return S_FALSE;
        }
        *id = m_ids[m_cursor++];
        return S_OK;
    }

    HRESULT RemoveAll() override {
        std::vector<LONGLONG>().swap(m_ids);
        std::vector<bool>().swap(m_dead);
        m_index.Clear();
        m_deadCount = 0;
        m_cursor = 0;
        return S_OK;
    }

    // IClone
    HRESULT Clone(IClone** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        ComPtr<FIDSet> set;
        set.Attach(new (std::nothrow) FIDSet());
        if (!set) return E_OUTOFMEMORY;
        HRESULT hr = set->CopyFrom(*this);
        if (FAILED(hr)) return hr;
        *copy = static_cast<IClone*>(set.Detach());
        return S_OK;
    }

    HRESULT Assign(IClone* src) override {
        if (!src) return E_POINTER;
        if (FIDSet* set = dynamic_cast<FIDSet*>(src)) return set == this ? S_OK : CopyFrom(*set);
        ComPtr<IFIDSet> other(src);
        if (!other) return E_INVALIDARG;
        // Build the copy aside so that a failure leaves this set as it was.
        ComPtr<FIDSet> copy;
        copy.Attach(new (std::nothrow) FIDSet());
        if (!copy) return E_OUTOFMEMORY;
        HRESULT hr = copy->AddAll(other);
        return SUCCEEDED(hr) ? CopyFrom(*copy) : hr;
    }

    // Equal sets hold the same ids, whatever their order.
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
        if (!other || !equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        ComPtr<IFIDSet> set(other);
        if (!set) return S_OK;
        LONGLONG count = 0;
        HRESULT hr = set->Count(&count);
        if (FAILED(hr)) return hr;
        if (static_cast<size_t>(count) != m_index.Count()) return S_OK;
        for (size_t p = 0; p < m_ids.size(); ++p) {
            if (m_dead[p]) continue;
            VARIANT_BOOL found = VARIANT_FALSE;
            hr = set->Find(m_ids[p], &found);
            if (FAILED(hr)) return hr;
            if (!found) return S_OK;
        }
        *equal = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
        if (!other || !identical) return E_POINTER;
        *identical = IsSameObject(static_cast<IFIDSet*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // IFIDSetOperator
    HRESULT Union(IFIDSet* other, IFIDSet** result) override {
        return Combine(other, result, [&](FIDSet& out) -> HRESULT {
            HRESULT hr = out.CopyFrom(*this);
            return FAILED(hr) ? hr : out.AddAll(other);
        });
    }

    HRESULT Intersect(IFIDSet* other, IFIDSet** result) override {
        return Combine(other, result, [&](FIDSet& out) { return out.AddFiltered(*this, other, true); });
    }

    HRESULT Difference(IFIDSet* other, IFIDSet** result) override {
        return Combine(other, result, [&](FIDSet& out) { return out.AddFiltered(*this, other, false); });
    }

private:
    ~FIDSet() = default;

    bool Contains(LONGLONG id) const { return m_index.Find(id) != PositionIndex::npos; }

    // Throws std::bad_alloc; the set is unchanged then.
    void AddId(LONGLONG id) {
        // The id goes at the end first, so that one probe both tests and indexes it.
        m_ids.push_back(id);
        bool added = false;
        try {
            m_dead.push_back(false);
            added = m_index.Insert(id, m_ids.size() - 1);
        } catch (...) {
            if (m_dead.size() == m_ids.size()) m_dead.pop_back();
            m_ids.pop_back();
            throw;
        }
        if (!added) {
            m_dead.pop_back();
            m_ids.pop_back();
        }
    }

    // Drops the dead positions; the walk keeps its place among the live ids.
    void Compact() noexcept {
        size_t write = 0;
        size_t cursor = 0;
        for (size_t p = 0; p < m_ids.size(); ++p) {
            if (p == m_cursor) cursor = write;
            if (!m_dead[p]) m_ids[write++] = m_ids[p];
        }
        if (m_cursor >= m_ids.size()) cursor = write;
        m_ids.resize(write);
        m_dead.assign(write, false);
        m_deadCount = 0;
        m_cursor = cursor;
        m_index.Reindex(m_ids);
    }

    // Replaces the ids with those of src in src's order; the walk starts again.
    HRESULT CopyFrom(const FIDSet& src) {
        return com::Guard(IFIDSet::iid, [&]() -> HRESULT {
            std::vector<LONGLONG> ids;
            ids.reserve(src.m_index.Count());
            for (size_t p = 0; p < src.m_ids.size(); ++p)
                if (!src.m_dead[p]) ids.push_back(src.m_ids[p]);
            PositionIndex index;
            index.Reserve(ids.size());
            index.Reindex(ids);
            std::vector<bool> dead(ids.size(), false);
            m_ids.swap(ids);
            m_dead.swap(dead);
            m_index = std::move(index);
            m_deadCount = 0;
            m_cursor = 0;
            return S_OK;
        });
    }

    // Adds every id of other, in its order.
    HRESULT AddAll(IFIDSet* other) {
        return com::Guard(IFIDSet::iid, [&]() -> HRESULT {
            if (FIDSet* set = dynamic_cast<FIDSet*>(other)) {
                size_t most = m_index.Count() + set->m_index.Count();
                m_ids.reserve(m_ids.size() + set->m_index.Count());
                m_dead.reserve(m_ids.capacity());
                m_index.Reserve(most);
                for (size_t p = 0; p < set->m_ids.size(); ++p)
                    if (!set->m_dead[p]) AddId(set->m_ids[p]);
                return S_OK;
            }
            HRESULT hr = other->Reset();
            if (FAILED(hr)) return hr;
            LONGLONG id = -1;
            while ((hr = other->Next(&id)) == S_OK) AddId(id);
            return FAILED(hr) ? hr : S_OK;
        });
    }

    // Adds the ids of src whose membership in other equals inOther, in src's order.
    HRESULT AddFiltered(const FIDSet& src, IFIDSet* other, bool inOther) {
        FIDSet* own = dynamic_cast<FIDSet*>(other);
        return com::Guard(IFIDSet::iid, [&]() -> HRESULT {
            for (size_t p = 0; p < src.m_ids.size(); ++p) {
                if (src.m_dead[p]) continue;
                LONGLONG id = src.m_ids[p];
                bool found;
                if (own) {
                    found = own->Contains(id);
                } else {
                    VARIANT_BOOL f = VARIANT_FALSE;
                    HRESULT hr = other->Find(id, &f);
                    if (FAILED(hr)) return hr;
                    found = f != VARIANT_FALSE;
                }
                if (found == inOther) AddId(id);
            }
            return S_OK;
        });
    }

    template <typename Fill>
    HRESULT Combine(IFIDSet* other, IFIDSet** result, Fill fill) {
        if (!result) return E_POINTER;
        *result = nullptr;
        if (!other) return E_POINTER;
        ComPtr<FIDSet> out;
        out.Attach(new (std::nothrow) FIDSet());
        if (!out) return E_OUTOFMEMORY;
        HRESULT hr = fill(*out);
        if (FAILED(hr)) return hr;
        *result = static_cast<IFIDSet*>(out.Detach());
        return S_OK;
    }

    std::vector<LONGLONG> m_ids;  // insertion order, deleted ids included until compaction
    std::vector<bool> m_dead;     // per position of m_ids: deleted
    PositionIndex m_index;        // live id -> position in m_ids
    size_t m_deadCount = 0;
    size_t m_cursor = 0;  // next position of the walk
};

}  // namespace

HRESULT CreateFIDSet(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<FIDSet>()(outer, riid, ppv);
}
