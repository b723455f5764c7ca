/*
 * Keeps one FID set per index in an ordered map and answers both the collection and its walk from
 * the same object. The walk's position is part of that object, so all holders of either interface
 * share it, and a Reset by one restarts the walk for the others.
 */
#include "platform/gdb/IndexedFidSets.h"

#include <map>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

class IndexedFIDSets final : public com::Object<IIndexedFIDSets, IEnumIndexedFIDSets> {
public:
    // IIndexedFIDSets
    HRESULT get_FIDSet(LONG index, IFIDSet** set) override {
        if (!set) return E_POINTER;
        *set = nullptr;
        auto it = m_sets.find(index);
        if (it == m_sets.end()) return S_FALSE;
        return it->second.CopyTo(set);
    }

    HRESULT Add(LONG index, IFIDSet* set) override {
        if (!set) return E_POINTER;
        return com::Guard(IIndexedFIDSets::iid, [&] {
            m_sets[index] = set;
            return S_OK;
        });
    }

    HRESULT Remove(LONG index) override { return m_sets.erase(index) ? S_OK : S_FALSE; }

    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_sets.size());
        return S_OK;
    }

    // IEnumIndexedFIDSets: the walk remembers the last index it handed out, so that
    // changes of the collection between steps cannot invalidate it.
    HRESULT Reset() override {
        m_started = false;
        return S_OK;
    }

    HRESULT Next(LONG* index, IFIDSet** set) override {
        if (!index || !set) return E_POINTER;
        // With 3, 7 and 9 held and 3 handed out, removing 7 makes 9 the next. The remembered index
        // itself need not be in the map any more.
        auto it = m_started ? m_sets.upper_bound(m_last) : m_sets.begin();
        if (it == m_sets.end()) {
            *index = -1;
            *set = nullptr;
            return S_FALSE;
        }
        m_started = true;
        m_last = it->first;
        *index = it->first;
        return it->second.CopyTo(set);
    }

private:
    // Private, so code outside the class cannot delete the object directly or put one on the
    // stack.
    ~IndexedFIDSets() = default;

    std::map<LONG, ComPtr<IFIDSet>> m_sets;
    bool m_started = false;
    LONG m_last = 0;
};

}  // namespace

HRESULT CreateIndexedFIDSets(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<IndexedFIDSets>()(outer, riid, ppv);
}
