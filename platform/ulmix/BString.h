// BString: owner of one BSTR, the text that crosses COM interfaces; the BSTR is freed with
// the holder. Constructors and assignments throw std::bad_alloc when the BSTR cannot be
// allocated; Append and LoadStringW report it instead.
#pragma once

#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/HResult.h"
#include "platform/com/Module.h"
#include "platform/ulmix/String.h"

class QUORVEL_API BString {
public:
    BString() noexcept = default;
    // A null text leaves the holder empty (null BSTR).
    BString(const OLECHAR* text);
    BString(const OLECHAR* text, UINT length);
    BString(std::u16string_view text);
    BString(const String& text);
    BString(const BString& other);
    BString(BString&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
    // From UTF-8; ill-formed sequences become U+FFFD.
    explicit BString(const char* utf8);
    ~BString() { SysFreeString(m_str); }

    BString& operator=(const BString& other);
    BString& operator=(BString&& other) noexcept;
    BString& operator=(const OLECHAR* text);
    BString& operator=(const String& text);
    BString& operator=(const char* utf8);

    operator BSTR() const noexcept { return m_str; }
    BSTR Get() const noexcept { return m_str; }
    std::u16string_view view() const noexcept { return std::u16string_view(m_str ? m_str : u"", Length()); }

    // The address of the held BSTR, for an operation that stores a new one: the value held
    // until now is freed first, so that it cannot leak.
    BSTR* operator&() noexcept {
        Empty();
        return &m_str;
    }

    // Null or length 0.
    bool IsEmpty() const noexcept { return Length() == 0; }
    UINT GetLength() const noexcept { return Length(); }
    UINT Length() const noexcept { return SysStringLen(m_str); }
    void Empty() noexcept {
        SysFreeString(m_str);
        m_str = nullptr;
    }

    // 0 when equal without regard to ASCII case (see Text.h); a null BSTR is empty text.
    int CompareNoCase(const OLECHAR* other) const noexcept { return ::CompareNoCase(view(), TextView(other)); }
    int CompareNoCase(const BString& other) const noexcept { return ::CompareNoCase(view(), other.view()); }

    // E_OUTOFMEMORY (and the text unchanged) when the longer BSTR cannot be allocated.
    HRESULT Append(const OLECHAR* text) { return Append(TextView(text)); }
    HRESULT Append(const BString& text) { return Append(text.view()); }
    HRESULT Append(const String& text) { return Append(text.view()); }
    HRESULT Append(OLECHAR c) { return Append(std::u16string_view(&c, 1)); }
    HRESULT Append(std::u16string_view text);

    // Loads the entry `id` of the module's string table. False when there is none (text
    // unchanged) or when memory runs out.
    bool LoadStringW(UINT id, HMODULE module);

    // A new BSTR copy owned by the caller (null for an empty holder of null).
    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, Length()) : nullptr; }
    HRESULT CopyTo(BSTR* out) const;
    // Gives the BSTR away; the holder is empty afterwards.
    BSTR Detach() noexcept {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    // Takes ownership of `text`, freeing the value held until now.
    void Attach(BSTR text) noexcept {
        if (text == m_str) return;
        SysFreeString(m_str);
        m_str = text;
    }

    friend bool operator==(const BString& a, const BString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const BString& a, const OLECHAR* b) noexcept { return a.view() == TextView(b); }

private:
    void Assign(std::u16string_view text, bool null);
    BSTR m_str = nullptr;
};
