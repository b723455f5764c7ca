// An enumeration of texts.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

struct QUORVEL_API IEnumBSTR : IUnknown {
    static constexpr IID iid = MakeGuid("{18A45BA8-1266-11D1-86AD-0000F8751720}");
    // The next text, a new BSTR the caller frees; S_FALSE and a null text at the end.
    virtual HRESULT Next(BSTR* text) = 0;
    virtual HRESULT Reset() = 0;
};
