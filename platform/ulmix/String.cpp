/*
 * Implements the string class over m_text. Left, Right and Mid return new strings and clamp counts
 * and positions outside the text instead of failing. MakeUpper and MakeLower change the text in
 * place, and LoadStringW replaces it from a module's string table.
 */
#include "platform/ulmix/String.h"

#include "platform/ulmix/BString.h"

String::String(const OLECHAR* text, int length) {
    if (text && length > 0) m_text.assign(text, static_cast<size_t>(length));
}

String::String(const BString& text) : m_text(text.view()) {}

String::String(UINT id, HMODULE module) { LoadStringW(id, module); }

String& String::operator=(const BString& text) {
    m_text.assign(text.view());
    return *this;
}

String String::Left(int count) const {
    if (count <= 0) return String();
    return String(m_text.substr(0, static_cast<size_t>(count)));
}

String String::Right(int count) const {
    if (count <= 0) return String();
    size_t n = static_cast<size_t>(count);
    if (n >= m_text.size()) return *this;
    return String(m_text.substr(m_text.size() - n));
}

String String::Mid(int first) const { return Mid(first, GetLength()); }

String String::Mid(int first, int count) const {
    if (first < 0) first = 0;
    // substr throws when the start lies past the end, so that case is answered here.
    if (count <= 0 || static_cast<size_t>(first) >= m_text.size()) return String();
    return String(m_text.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

String& String::MakeUpper() {
    for (auto& c : m_text) c = UpperCase(c);
    return *this;
}

String& String::MakeLower() {
    for (auto& c : m_text) c = FoldCase(c);
    return *this;
}

bool String::LoadStringW(UINT id, HMODULE module) {
    if (!module) return false;
    auto it = module->strings.find(id);
    // The old text is kept when the id is missing; a string under construction stays empty.
    if (it == module->strings.end()) return false;
    m_text = it->second;
    return true;
}
