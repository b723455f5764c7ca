/*
 * Cuts a text at each delimiter in one pass and stores the trimmed, non-empty pieces in order.
 */
#include "platform/ulmix/DelimitedList.h"

namespace {

constexpr bool IsBlank(OLECHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

DelimitedList::DelimitedList(std::u16string_view text, OLECHAR delimiter) {
    size_t start = 0;
    // With "A," the start goes 0, 2, 3: the empty piece at 2 is dropped and 3 ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view item = text.substr(start, end - start);
        while (!item.empty() && IsBlank(item.front())) item.remove_prefix(1);
        while (!item.empty() && IsBlank(item.back())) item.remove_suffix(1);
        if (!item.empty()) m_items.Add(String(item));
        start = end + 1;
    }
}
