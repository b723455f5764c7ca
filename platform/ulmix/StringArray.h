// StringArray: an ordered list of texts (the detail lines of error reports and other lists).
#pragma once

#include <vector>

#include "platform/ulmix/String.h"

class StringArray {
public:
    StringArray() = default;
    StringArray(std::initializer_list<String> items) : m_items(items) {}

    int GetCount() const { return static_cast<int>(m_items.size()); }
    int GetSize() const { return GetCount(); }
    bool IsEmpty() const { return m_items.empty(); }

    // Appends; answers the index of the new text.
    int Add(const String& text) {
        m_items.push_back(text);
        return GetCount() - 1;
    }
    // Inserts before `position`; a position outside 0..count appends.
    void Insert(const String& text, int position) {
        if (position < 0 || position > GetCount())
            m_items.push_back(text);
        else
            m_items.insert(m_items.begin() + position, text);
    }
    void Append(const StringArray& other) { m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end()); }
    // The text at index; the empty text outside the list.
    const String& GetAt(int index) const {
        static const String empty;
        return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)] : empty;
    }
    const String& operator[](int index) const { return GetAt(index); }
    // False for an index outside the list.
    bool SetAt(int index, const String& text) {
        if (index < 0 || index >= GetCount()) return false;
        m_items[static_cast<size_t>(index)] = text;
        return true;
    }
    bool RemoveAt(int index) {
        if (index < 0 || index >= GetCount()) return false;
        m_items.erase(m_items.begin() + index);
        return true;
    }
    void RemoveAll() { m_items.clear(); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    friend bool operator==(const StringArray&, const StringArray&) = default;

private:
    std::vector<String> m_items;
};
