#include "extraction/SplitFidSets.h"

#include "platform/ulmix/ClassRegistry.h"

namespace DataExtractionUtil {

namespace {

// Adds the id to the set, which is made at its first id.
HRESULT AddTo(ComPtr<IFIDSet>& set, LONGLONG id) {
    if (!set)
        if (HRESULT hr = AfCreateInstance(CLSID_FIDSet, set); FAILED(hr)) return hr;
    return set->Add(id);
}

// Reads the set from its start to its end and hands each id to `each` with whether the
// other set holds it; the first failure ends the walk and is returned.
template <typename Each>
HRESULT WalkAgainst(IFIDSet* set, IFIDSet* other, Each&& each) {
    set->Reset();
    for (;;) {
        LONGLONG id = -1;
        HRESULT hr = set->Next(&id);
        if (FAILED(hr)) return hr;
        if (hr != S_OK) return S_OK;
        VARIANT_BOOL found = VARIANT_FALSE;
        if (hr = other->Find(id, &found); FAILED(hr)) return hr;
        if (hr = each(id, found != VARIANT_FALSE); FAILED(hr)) return hr;
    }
}

// Puts the set under the index; a null set (an empty part of a split) is left out.
HRESULT AddUnder(IIndexedFIDSets* sets, LONG index, IFIDSet* set) { return set ? sets->Add(index, set) : S_OK; }

template <typename I>
HRESULT HandOutShared(I* object, I** out) {
    object->AddRef();
    *out = object;
    return S_OK;
}

// Walks the collection from its lowest index and hands each index and its set to `each`;
// the first failure ends the walk and is returned.
template <typename Each>
HRESULT ForEachIndex(IEnumIndexedFIDSets* walk, Each&& each) {
    walk->Reset();
    for (;;) {
        LONG index = -1;
        ComPtr<IFIDSet> set;
        HRESULT hr = walk->Next(&index, &set);
        if (FAILED(hr)) return hr;
        if (hr != S_OK) return S_OK;
        if (!set) continue;
        if (hr = each(index, set.Get()); FAILED(hr)) return hr;
    }
}

HRESULT SplitIndexed(IIndexedFIDSets* first, IIndexedFIDSets* second, ComPtr<IIndexedFIDSets> (&out)[3]) {
    ComPtr<IEnumIndexedFIDSets> walkFirst(first), walkSecond(second);
    if (!walkFirst || !walkSecond) return E_NOINTERFACE;
    for (auto& collection : out)
        if (HRESULT hr = AfCreateInstance(CLSID_IndexedFIDSets, collection); FAILED(hr)) return hr;
    IIndexedFIDSets* onlyInFirst = out[0];
    IIndexedFIDSets* inBoth = out[1];
    IIndexedFIDSets* onlyInSecond = out[2];

    const HRESULT walked = ForEachIndex(walkFirst, [&](LONG index, IFIDSet* set) -> HRESULT {
        ComPtr<IFIDSet> other;
        if (HRESULT hr = second->get_FIDSet(index, &other); FAILED(hr)) return hr;
        LONGLONG count = 0;
        if (other)
            if (HRESULT hr = other->Count(&count); FAILED(hr)) return hr;
        if (!other || count == 0) return onlyInFirst->Add(index, set);
        ComPtr<IFIDSet> parts[3];
        if (HRESULT hr = SplitFIDSets(set, other, &parts[0], &parts[1], &parts[2]); FAILED(hr)) return hr;
        if (HRESULT hr = AddUnder(onlyInFirst, index, parts[0]); FAILED(hr)) return hr;
        if (HRESULT hr = AddUnder(inBoth, index, parts[1]); FAILED(hr)) return hr;
        return AddUnder(onlyInSecond, index, parts[2]);
    });
    if (FAILED(walked)) return walked;
    return ForEachIndex(walkSecond, [&](LONG index, IFIDSet* set) -> HRESULT {
        ComPtr<IFIDSet> mine;
        if (HRESULT hr = first->get_FIDSet(index, &mine); FAILED(hr)) return hr;
        return mine ? S_OK : onlyInSecond->Add(index, set);
    });
}

}  // namespace

HRESULT SplitFIDSets(IFIDSet* first, IFIDSet* second, IFIDSet** onlyInFirst, IFIDSet** inBoth,
                     IFIDSet** onlyInSecond) {
    if (!onlyInFirst || !inBoth || !onlyInSecond) return E_POINTER;
    *onlyInFirst = *inBoth = *onlyInSecond = nullptr;
    if (!first || !second) return E_POINTER;
    ComPtr<IFIDSet> firstOnly, both, secondOnly;
    HRESULT hr = WalkAgainst(first, second, [&](LONGLONG id, bool inSecond) { return AddTo(inSecond ? both : firstOnly, id); });
    if (SUCCEEDED(hr))
        hr = WalkAgainst(second, first, [&](LONGLONG id, bool inFirst) { return inFirst ? S_OK : AddTo(secondOnly, id); });
    if (FAILED(hr)) return hr;
    *onlyInFirst = firstOnly.Detach();
    *inBoth = both.Detach();
    *onlyInSecond = secondOnly.Detach();
    return S_OK;
}

HRESULT GetIndexedFIDSets(IIndexedFIDSets* first, IIndexedFIDSets* second, IIndexedFIDSets** onlyInFirst,
                          IIndexedFIDSets** inBoth, IIndexedFIDSets** onlyInSecond) {
    if (!onlyInFirst || !inBoth || !onlyInSecond) return E_POINTER;
    *onlyInFirst = *inBoth = *onlyInSecond = nullptr;
    if (!first && !second) return E_POINTER;
    if (!first) return HandOutShared(second, onlyInSecond);
    if (!second) return HandOutShared(first, onlyInFirst);
    ComPtr<IIndexedFIDSets> out[3];
    if (HRESULT hr = SplitIndexed(first, second, out); FAILED(hr)) return hr;
    *onlyInFirst = out[0].Detach();
    *inBoth = out[1].Detach();
    *onlyInSecond = out[2].Detach();
    return S_OK;
}

}  // namespace DataExtractionUtil
