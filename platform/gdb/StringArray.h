// String arrays: an ordered list of texts (duplicates allowed) that crosses COM interfaces.
#pragma once

#include "platform/com/Variant.h"

QUORVEL_API inline constexpr CLSID CLSID_StringArray = MakeGuid("{A7F92065-36CE-47B6-A463-4763DA947CC2}");

// Indexes count from 0; an index outside the array is E_INVALIDARG. A null text is the
// empty text.
struct QUORVEL_API IStringArray : IUnknown {
    static constexpr IID iid = MakeGuid("{206216C9-7253-4A4D-92DD-60329FD9D792}");
    virtual HRESULT get_Count(LONG* count) = 0;
    // A new BSTR of the text at index, which the caller frees.
    virtual HRESULT get_Element(LONG index, BSTR* text) = 0;
    // Replaces the text at index.
    virtual HRESULT put_Element(LONG index, LPCOLESTR text) = 0;
    virtual HRESULT Add(LPCOLESTR text) = 0;
    // Inserts before index; index equal to the count appends.
    virtual HRESULT Insert(LONG index, LPCOLESTR text) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
};

// Makes a new, empty string array (the factory of CLSID_StringArray); no outer object.
QUORVEL_API HRESULT CreateStringArray(IUnknown* outer, REFIID riid, void** ppv);
