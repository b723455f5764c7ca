// String: owned 16-bit text, the text type of nearly all of the system. It formats
// printf-style and loads entries of a module's string table by id (see Format.h for the
// conversions and what a mismatched argument prints).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/Bstr.h"
#include "platform/com/Module.h"
#include "platform/ulmix/Format.h"
#include "platform/ulmix/Text.h"

class BString;

class QUORVEL_API String {
public:
    String() = default;
    // A null text is the empty text.
    String(const OLECHAR* text) : m_text(TextView(text)) {}
    // `length` units of text (fewer when length is negative: none).
    String(const OLECHAR* text, int length);
    String(std::u16string text) : m_text(std::move(text)) {}
    explicit String(std::u16string_view text) : m_text(text) {}
    String(const BString& text);
    // The entry `id` of the module's string table; empty when there is none.
    String(UINT id, HMODULE module);
    String(const String&) = default;
    String(String&&) noexcept = default;
    ~String() = default;

    // From UTF-8 (ill-formed sequences become U+FFFD), and back.
    static String FromUtf8(std::string_view utf8) { return String(Utf8ToUtf16(utf8)); }
    std::string ToUtf8() const { return Utf16ToUtf8(m_text); }

    String& operator=(const String&) = default;
    String& operator=(String&&) noexcept = default;
    String& operator=(const OLECHAR* text) {
        m_text.assign(TextView(text));
        return *this;
    }
    String& operator=(const BString& text);
    String& operator=(std::u16string text) {
        m_text = std::move(text);
        return *this;
    }

    String& operator+=(const String& s) {
        m_text += s.m_text;
        return *this;
    }
    String& operator+=(const OLECHAR* text) {
        m_text += TextView(text);
        return *this;
    }
    String& operator+=(OLECHAR c) {
        m_text.push_back(c);
        return *this;
    }
    String& operator+=(std::u16string_view text) {
        m_text += text;
        return *this;
    }

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    // The unit at index; 0 outside the text.
    OLECHAR GetAt(int index) const {
        return index >= 0 && static_cast<size_t>(index) < m_text.size() ? m_text[static_cast<size_t>(index)] : 0;
    }
    const OLECHAR* GetString() const { return m_text.c_str(); }
    operator const OLECHAR*() const { return m_text.c_str(); }
    const std::u16string& str() const { return m_text; }
    std::u16string_view view() const { return m_text; }

    // The first / last `count` units (all of them when count passes the length, none when
    // it is negative); Mid from `first` (clamped to the text) for `count` units or to the end.
    String Left(int count) const;
    String Right(int count) const;
    String Mid(int first) const;
    String Mid(int first, int count) const;

    // Ordinal comparison of units: negative, 0 or positive.
    int Compare(const OLECHAR* other) const { return TextView(GetString()).compare(TextView(other)); }
    // 0 when the texts are equal without regard to ASCII case (see Text.h).
    int CompareNoCase(const OLECHAR* other) const { return ::CompareNoCase(view(), TextView(other)); }
    int CompareNoCase(const String& other) const { return ::CompareNoCase(view(), other.view()); }

    // ASCII letters only: other letters keep their case.
    String& MakeUpper();
    String& MakeLower();

    // A new BSTR holding a copy of the text, owned by the caller; null when memory runs out.
    BSTR MakeBSTR() const { return SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size())); }

    // Replaces the text with the printf-style formatted arguments.
    template <typename... A>
    void Format(const OLECHAR* format, const A&... args) {
        m_text = ulmix::FormatPrintf(TextView(format), ulmix::MakeFormatArgs(args...));
    }
    // The same with the string-table entry `id` of `module` as format; false (and empty
    // text) when the entry does not exist.
    template <typename... A>
    bool Format(UINT id, HMODULE module, const A&... args) {
        String format;
        if (!format.LoadStringW(id, module)) {
            Empty();
            return false;
        }
        m_text = ulmix::FormatPrintf(format.view(), ulmix::MakeFormatArgs(args...));
        return true;
    }
    // The same over arguments already converted (for functions that pass theirs on).
    void FormatV(const OLECHAR* format, std::span<const ulmix::FormatArg> args) {
        m_text = ulmix::FormatPrintf(TextView(format), args);
    }

    // Replaces the text with the message `id` of `module`, its %1-style inserts filled;
    // false (and empty text) when the entry does not exist.
    template <typename... A>
    bool FormatMessageW(UINT id, HMODULE module, const A&... args) {
        String format;
        if (!format.LoadStringW(id, module)) {
            Empty();
            return false;
        }
        m_text = ulmix::FormatInserts(format.view(), ulmix::MakeFormatArgs(args...));
        return true;
    }
    template <typename... A>
    void FormatMessageW(const OLECHAR* format, const A&... args) {
        m_text = ulmix::FormatInserts(TextView(format), ulmix::MakeFormatArgs(args...));
    }

    // Loads the entry `id` of the module's string table; false (text unchanged) when the
    // module is null or has no such entry.
    bool LoadStringW(UINT id, HMODULE module);

    friend bool operator==(const String& a, const String& b) { return a.m_text == b.m_text; }
    friend bool operator==(const String& a, const OLECHAR* b) { return a.view() == TextView(b); }
    friend auto operator<=>(const String& a, const String& b) { return a.m_text <=> b.m_text; }

    friend String operator+(String a, const String& b) {
        a += b;
        return a;
    }
    friend String operator+(String a, const OLECHAR* b) {
        a += b;
        return a;
    }
    friend String operator+(const OLECHAR* a, const String& b) {
        String s(a);
        s += b;
        return s;
    }
    friend String operator+(String a, OLECHAR b) {
        a += b;
        return a;
    }

private:
    std::u16string m_text;
};
