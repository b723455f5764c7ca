// Long arrays: an ordered list of 32-bit integers (duplicates allowed) that crosses COM
// interfaces, such as the field positions or object ids a caller hands in.
#pragma once

#include "platform/com/Unknown.h"

QUORVEL_API inline constexpr CLSID CLSID_LongArray = MakeGuid("{98BFB808-E91F-11D2-9F81-00C04F8ECE27}");

// Indexes count from 0; an index outside the array is E_INVALIDARG.
struct QUORVEL_API ILongArray : IUnknown {
    static constexpr IID iid = MakeGuid("{54F9FFB6-E91F-11D2-9F81-00C04F8ECE27}");
    virtual HRESULT get_Count(LONG* count) = 0;
    // The value at index; 0 with E_INVALIDARG for an index outside.
    virtual HRESULT get_Element(LONG index, LONG* value) = 0;
    // Replaces the value at index.
    virtual HRESULT put_Element(LONG index, LONG value) = 0;
    virtual HRESULT Add(LONG value) = 0;
    // Inserts before index; index equal to the count appends.
    virtual HRESULT Insert(LONG index, LONG value) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
};

// Makes a new, empty array of 32-bit integers (the factory of CLSID_LongArray); no outer
// object.
QUORVEL_API HRESULT CreateLongArray(IUnknown* outer, REFIID riid, void** ppv);
