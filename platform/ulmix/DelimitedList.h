// DelimitedList: the items of a delimited text, such as the fields a client asks for
// ("OBJECTID, NAME"). The text is split at each delimiter; each item loses the blanks
// (ASCII white space) around it, and items left empty are dropped, so "A,, B ," holds
// "A" and "B". Nothing inside an item is changed: quotes stay where they are.
#pragma once

#include <string_view>

#include "platform/ulmix/String.h"
#include "platform/ulmix/StringArray.h"

class QUORVEL_API DelimitedList {
public:
    // A null text is the empty text, which holds no item.
    explicit DelimitedList(const OLECHAR* text, OLECHAR delimiter = u',') : DelimitedList(TextView(text), delimiter) {}
    explicit DelimitedList(std::u16string_view text, OLECHAR delimiter = u',');

    int GetCount() const { return m_items.GetCount(); }
    // The item at index; the empty text outside the list.
    const String& GetAt(int index) const { return m_items.GetAt(index); }
    const StringArray& GetItems() const { return m_items; }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    StringArray m_items;
};
