// Arrays of objects: an ordered list of IUnknown references (null elements and duplicates
// allowed) that crosses COM interfaces.
#pragma once

#include "platform/com/Unknown.h"

QUORVEL_API inline constexpr CLSID CLSID_Array = MakeGuid("{8F2B6061-AB00-11D2-87F4-0000F8751720}");

// Indexes count from 0; an index outside the array is E_INVALIDARG. The array holds one
// reference to each element.
struct QUORVEL_API IArray : IUnknown {
    static constexpr IID iid = MakeGuid("{AAFB54D9-AAF8-11D2-87F3-0000F8751720}");
    virtual HRESULT get_Count(LONG* count) = 0;
    // The element at index with a reference for the caller (null for a null element).
    virtual HRESULT get_Element(LONG index, IUnknown** element) = 0;
    virtual HRESULT Add(IUnknown* element) = 0;
    // Inserts before index; index equal to the count appends.
    virtual HRESULT Insert(LONG index, IUnknown* element) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
};
