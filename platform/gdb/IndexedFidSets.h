// Indexed FID sets: one FID set per 32-bit index (such as a class id). The collection holds
// the sets by reference: a set put under an index is the caller's own object, shared, not
// copied, so ids added to it later show in the collection.
#pragma once

#include "platform/gdb/FidSet.h"

QUORVEL_API inline constexpr CLSID CLSID_IndexedFIDSets = MakeGuid("{0735E180-F056-4AB7-ABF9-1B0286B38774}");

struct QUORVEL_API IIndexedFIDSets : IUnknown {
    static constexpr IID iid = MakeGuid("{C6A2B17E-52DB-4481-999B-E6769777B2A1}");
    // The set under the index; S_FALSE with null when there is none.
    virtual HRESULT get_FIDSet(LONG index, IFIDSet** set) = 0;
    // Puts the set under the index, in place of one held there; E_POINTER for a null set.
    virtual HRESULT Add(LONG index, IFIDSet* set) = 0;
    // S_FALSE when no set is under the index.
    virtual HRESULT Remove(LONG index) = 0;
    // The number of indexes that hold a set.
    virtual HRESULT get_Count(LONG* count) = 0;
};

// The walk over an indexed collection, answered by the collection itself: its indexes in
// ascending order, each with its set.
struct QUORVEL_API IEnumIndexedFIDSets : IUnknown {
    static constexpr IID iid = MakeGuid("{5BFAB076-42FC-48A5-8778-7A43CFEDD3D8}");
    // Starts the walk again from the lowest index.
    virtual HRESULT Reset() = 0;
    // The next index above the last one handed out, and its set; S_FALSE with -1 and null at
    // the end. A set added during the walk under a higher index comes later in it; one
    // removed before the walk reaches it is not handed out.
    virtual HRESULT Next(LONG* index, IFIDSet** set) = 0;
};

// Makes a new, empty collection (the factory of CLSID_IndexedFIDSets); no outer object.
QUORVEL_API HRESULT CreateIndexedFIDSets(IUnknown* outer, REFIID riid, void** ppv);
