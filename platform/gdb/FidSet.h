// FID sets: sets of 64-bit object ids that hand their ids out in insertion order, each once.
#pragma once

#include "platform/com/Variant.h"

QUORVEL_API inline constexpr CLSID CLSID_FIDSet = MakeGuid("{D79BDAF0-CAA8-11D2-B2BE-0000F878229E}");

struct QUORVEL_API IFIDSet : IUnknown {
    static constexpr IID iid = MakeGuid("{D79BDAF1-CAA8-11D2-B2BE-0000F878229E}");
    // Adds an id at the end of the order; an id already there is not added again (S_OK).
    virtual HRESULT Add(LONGLONG id) = 0;
    // Removes an id; S_FALSE when it was not there. Adding it again puts it at the end.
    virtual HRESULT Delete(LONGLONG id) = 0;
    virtual HRESULT Find(LONGLONG id, VARIANT_BOOL* found) = 0;
    virtual HRESULT Count(LONGLONG* count) = 0;
    // Starts the walk again from the first id.
    virtual HRESULT Reset() = 0;
    // The next id of the walk; S_FALSE with *id = -1 at the end. Ids added during a walk
    // come later in it; ids deleted before the walk reaches them are not handed out.
    virtual HRESULT Next(LONGLONG* id) = 0;
    virtual HRESULT RemoveAll() = 0;
};

// Copies of objects.
struct QUORVEL_API IClone : IUnknown {
    static constexpr IID iid = MakeGuid("{9BFF8AEB-E415-11D0-943C-080009EEBECB}");
    virtual HRESULT Clone(IClone** copy) = 0;
    // Copies the state of src into this object.
    virtual HRESULT Assign(IClone* src) = 0;
    virtual HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) = 0;
    virtual HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) = 0;
};

// Set algebra of FID sets; each operation returns a new set and changes neither operand.
// An operand of another implementation is read through IFIDSet (Union walks it, which
// resets its walk).
struct QUORVEL_API IFIDSetOperator : IUnknown {
    static constexpr IID iid = MakeGuid("{ED3C0C61-0C11-49E1-9D71-F3D2CAFF085F}");
    // Ids of this set and of other: this set's ids first, in their order, then other's new ones.
    virtual HRESULT Union(IFIDSet* other, IFIDSet** result) = 0;
    // Ids of this set that are in other, in this set's order.
    virtual HRESULT Intersect(IFIDSet* other, IFIDSet** result) = 0;
    // Ids of this set that are not in other, in this set's order.
    virtual HRESULT Difference(IFIDSet* other, IFIDSet** result) = 0;
};

// Makes a new, empty FID set (the factory of CLSID_FIDSet); no outer object.
QUORVEL_API HRESULT CreateFIDSet(IUnknown* outer, REFIID riid, void** ppv);
