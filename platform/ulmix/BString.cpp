/*
 * Builds, replaces and grows the one BSTR that a holder owns. The copying paths allocate the new
 * text before they free the old one, so a failed allocation leaves the old text in place and the
 * source may be part of the held text. Assign reports such a failure by throwing, Append by its
 * HRESULT.
 */
#include "platform/ulmix/BString.h"

#include <algorithm>
#include <memory>
#include <new>

// A null BSTR and an allocated one of length 0 are kept apart: only the null flag gives the
// former.
void BString::Assign(std::u16string_view text, bool null) {
    BSTR fresh = nullptr;
    if (!null) {
        fresh = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!fresh) throw std::bad_alloc();
    }
    SysFreeString(m_str);
    m_str = fresh;
}

BString::BString(const OLECHAR* text) { Assign(TextView(text), text == nullptr); }
// A null text drops the length too, giving an allocated empty BSTR.
BString::BString(const OLECHAR* text, UINT length) { Assign(std::u16string_view(text ? text : u"", text ? length : 0), false); }
BString::BString(std::u16string_view text) { Assign(text, false); }
BString::BString(const String& text) { Assign(text.view(), false); }
BString::BString(const BString& other) { Assign(other.view(), other.m_str == nullptr); }
BString::BString(const char* utf8) {
    if (utf8) Assign(Utf8ToUtf16(utf8), false);
}

BString& BString::operator=(const BString& other) {
    if (this != std::addressof(other)) Assign(other.view(), other.m_str == nullptr);
    return *this;
}

BString& BString::operator=(BString&& other) noexcept {
    if (this != std::addressof(other)) {
        SysFreeString(m_str);
        m_str = other.m_str;
        other.m_str = nullptr;
    }
    return *this;
}

BString& BString::operator=(const OLECHAR* text) {
    // The text may lie inside the held BSTR: Assign copies before it frees.
    Assign(TextView(text), text == nullptr);
    return *this;
}

BString& BString::operator=(const String& text) {
    Assign(text.view(), false);
    return *this;
}

BString& BString::operator=(const char* utf8) {
    if (utf8)
        Assign(Utf8ToUtf16(utf8), false);
    else
        Empty();
    return *this;
}

HRESULT BString::Append(std::u16string_view text) {
    UINT have = Length();
    // Comparing with the room left avoids overflowing a 32-bit sum. The cap of 0x3FFFFFF0
    // characters is 0x7FFFFFE0 bytes, just under 2 GiB.
    if (text.size() > 0x3FFFFFF0u - have) return E_OUTOFMEMORY;
    BSTR fresh = SysAllocStringLen(nullptr, have + static_cast<UINT>(text.size()));
    if (!fresh) return E_OUTOFMEMORY;
    std::copy(m_str, m_str + have, fresh);
    std::copy(text.begin(), text.end(), fresh + have);
    SysFreeString(m_str);
    m_str = fresh;
    return S_OK;
}

bool BString::LoadStringW(UINT id, HMODULE module) {
    String text;
    if (!text.LoadStringW(id, module)) return false;
    BSTR fresh = text.MakeBSTR();
    if (!fresh) return false;
    Attach(fresh);
    return true;
}

HRESULT BString::CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = Copy();
    // A null copy is a failure only when there was a BSTR to copy.
    if (m_str && !*out) return E_OUTOFMEMORY;
    return S_OK;
}
