// Protection of text values against cross-site scripting.
#pragma once

#include "platform/com/Unknown.h"

QUORVEL_API inline constexpr CLSID CLSID_XssPrevention = MakeGuid("{0C0D8A53-3E0B-4C8B-9B1D-5F2E6A4C7D10}");

// The one rule: a text holds markup when a "<" is followed by an ASCII letter, "/", "!" or
// "?" (the start of an element, an end tag, a comment or declaration, a processing
// instruction). Such a text is not valid. Encoding replaces each of & < > " ' by its
// entity (&amp; &lt; &gt; &quot; &#39;) and leaves every other character as it is, so an
// encoded text is always valid. Texts are BSTRs and are read whole, to their length (a NUL
// inside hides nothing that follows it); null is the empty text.
struct QUORVEL_API IXssPrevention : IUnknown {
    static constexpr IID iid = MakeGuid("{53B0659E-2A1B-4DF1-877E-DC4E49D41AA7}");
    // VARIANT_TRUE when the text holds no markup. E_POINTER for a null out pointer.
    virtual HRESULT Validate(BSTR text, VARIANT_BOOL* valid) = 0;
    // The encoded text, a new BSTR the caller frees. `flags` selects nothing yet (callers
    // pass 0; anything else is E_INVALIDARG). E_POINTER for a null out pointer.
    virtual HRESULT Encode(BSTR text, LONG flags, BSTR* encoded) = 0;
};
