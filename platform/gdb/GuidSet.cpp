/*
 * Keeps GUIDs in a vector that only grows until it is emptied, with a live flag per slot and a
 * hash map from GUID to slot: lookups use the map, the walk uses the vector. A removal clears the
 * flag and the map entry but leaves the slot, so slot numbers and the walk's cursor stay valid.
 * The second collection keeps GUID sets in a map ordered by key and walks it from the last key
 * handed out. Each object has a single walk position, shared by all who hold it.
 */
#include "platform/gdb/GuidSet.h"

#include <iterator>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

class GUIDSet final : public com::Object<IGUIDSet> {
public:
    HRESULT Add(REFGUID guid) override {
        return com::Guard(IGUIDSet::iid, [&]() -> HRESULT {
            // The map holds live GUIDs only, so one that was removed passes this test and gets a
            // new slot at the end of the order.
            if (m_positions.count(guid)) return S_OK;
            // Both vectors get their room before the map entry is made, so the two push_backs
            // cannot run out of memory and leave an entry that points to a missing slot.
            m_guids.reserve(m_guids.size() + 1);
            m_live.reserve(m_guids.size() + 1);
            m_positions.emplace(guid, m_guids.size());
            m_guids.push_back(guid);
            m_live.push_back(true);
            return S_OK;
        });
    }
    HRESULT Remove(REFGUID guid) override {
        auto it = m_positions.find(guid);
        if (it == m_positions.end()) return S_FALSE;
        // With A, B and C in slots 0, 1 and 2, removing B leaves C in slot 2 and both vectors
        // three long, while Count drops to 2.
        m_live[it->second] = false;
        m_positions.erase(it);
        return S_OK;
    }
    HRESULT Find(REFGUID guid, VARIANT_BOOL* found) override {
        if (!found) return E_POINTER;
        *found = m_positions.count(guid) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Count(LONGLONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONGLONG>(m_positions.size());
        return S_OK;
    }
    HRESULT Reset() override {
        m_cursor = 0;
        return S_OK;
    }
    // Dead slots are stepped over. At the end the cursor stays at the vector's size, so a GUID
    // added afterwards is handed out by the next call without a Reset.
    HRESULT Next(GUID* guid) override {
        if (!guid) return E_POINTER;
        while (m_cursor < m_guids.size() && !m_live[m_cursor]) ++m_cursor;
        if (m_cursor >= m_guids.size()) {
            *guid = GUID_NULL;
            return S_FALSE;
        }
        *guid = m_guids[m_cursor++];
        return S_OK;
    }
    HRESULT RemoveAll() override {
        m_guids.clear();
        m_live.clear();
        m_positions.clear();
        // The cursor must go back with the vectors: left at 5, it would pass over the first five
        // GUIDs added afterwards.
        m_cursor = 0;
        return S_OK;
    }

private:
    std::vector<GUID> m_guids;  // insertion order, removed ones included
    std::vector<bool> m_live;   // per position of m_guids: still in the set
    std::unordered_map<GUID, size_t> m_positions;
    size_t m_cursor = 0;
};

class IndexedGUIDSets final : public com::Object<IIndexedGUIDSets> {
public:
    HRESULT GetGUIDSet(LONG key, IGUIDSet** set) override {
        if (!set) return E_POINTER;
        *set = nullptr;
        auto it = m_sets.find(key);
        if (it == m_sets.end()) return S_FALSE;
        return it->second.CopyTo(set);
    }
    HRESULT PutGUIDSet(LONG key, IGUIDSet* set) override {
        if (!set) return E_POINTER;
        return com::Guard(IIndexedGUIDSets::iid, [&]() -> HRESULT {
            m_sets[key] = set;
            return S_OK;
        });
    }
    HRESULT Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_sets.size());
        return S_OK;
    }
    HRESULT Reset() override {
        m_started = false;
        return S_OK;
    }
    // With keys 2, 5 and 9 and 5 just handed out, a set put under 7 comes next, while one put
    // under 3 waits for a Reset. A key may itself be -1, so the end is told by S_FALSE and not by
    // the key.
    HRESULT Next(LONG* key, IGUIDSet** set) override {
        if (!key || !set) return E_POINTER;
        *set = nullptr;
        *key = -1;
        // The walk remembers the last key, so sets put meanwhile do not upset it.
        auto it = m_started ? m_sets.upper_bound(m_last) : m_sets.begin();
        if (it == m_sets.end()) {
            if (!m_sets.empty()) {
                m_started = true;
                m_last = std::prev(m_sets.end())->first;
            }
            return S_FALSE;
        }
        m_started = true;
        m_last = it->first;
        *key = it->first;
        return it->second.CopyTo(set);
    }

private:
    std::map<LONG, ComPtr<IGUIDSet>> m_sets;
    bool m_started = false;
    // Means something only while m_started is true; Reset leaves the old value here.
    LONG m_last = 0;
};

}  // namespace

HRESULT CreateGUIDSet(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<GUIDSet>()(outer, riid, ppv);
}

namespace gdb {

void RegisterGuidSetClasses(ClassRegistry& registry) {
    registry.Register(CLSID_GUIDSet, u"tavoGeoDatabase.GUIDSet", CreateGUIDSet);
    registry.Register(CLSID_IndexedGUIDSets, u"tavoGeoDatabase.IndexedGUIDSets", MakeFactory<IndexedGUIDSets>());
}

}  // namespace gdb
