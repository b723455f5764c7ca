// GUID sets: sets of GUIDs that hand them out in insertion order, each once; and GUID sets
// kept under 32-bit keys (for example the global ids of copied rows per network source).
#pragma once

#include "platform/com/Unknown.h"

QUORVEL_API inline constexpr CLSID CLSID_GUIDSet = MakeGuid("{737BDAF0-CAA8-11D2-B2BE-0000F878229E}");
QUORVEL_API inline constexpr CLSID CLSID_IndexedGUIDSets = MakeGuid("{7275E180-F056-4AB7-ABF9-1B0286B38774}");

struct QUORVEL_API IGUIDSet : IUnknown {
    static constexpr IID iid = MakeGuid("{747BDAF1-CAA8-11D2-B2BE-0000F878229E}");
    // Adds a GUID at the end of the order; one already there is not added again (S_OK).
    virtual HRESULT Add(REFGUID guid) = 0;
    // Removes a GUID; S_FALSE when it was not there.
    virtual HRESULT Remove(REFGUID guid) = 0;
    virtual HRESULT Find(REFGUID guid, VARIANT_BOOL* found) = 0;
    virtual HRESULT Count(LONGLONG* count) = 0;
    // Starts the walk again from the first GUID.
    virtual HRESULT Reset() = 0;
    // The next GUID of the walk; S_FALSE with GUID_NULL at the end. GUIDs added during a
    // walk come later in it.
    virtual HRESULT Next(GUID* guid) = 0;
    virtual HRESULT RemoveAll() = 0;
};

// GUID sets by key. The sets are held by reference: a set taken out and filled later shows
// the new GUIDs here.
struct QUORVEL_API IIndexedGUIDSets : IUnknown {
    static constexpr IID iid = MakeGuid("{8892B17E-52DB-4481-999B-E6769777B2A1}");
    // The set of the key; S_FALSE with null when no set is kept under it.
    virtual HRESULT GetGUIDSet(LONG key, IGUIDSet** set) = 0;
    // Keeps the set under the key, in place of one kept there; E_POINTER for a null set.
    virtual HRESULT PutGUIDSet(LONG key, IGUIDSet* set) = 0;
    virtual HRESULT Count(LONG* count) = 0;
    // Starts the walk over the keys (ascending) again.
    virtual HRESULT Reset() = 0;
    // The next key and its set; S_FALSE, -1 and null at the end.
    virtual HRESULT Next(LONG* key, IGUIDSet** set) = 0;
};

// Makes a new, empty GUID set (the factory of CLSID_GUIDSet); no outer object.
QUORVEL_API HRESULT CreateGUIDSet(IUnknown* outer, REFIID riid, void** ppv);
