// libFuzzer target of the split of a delimited text, such as the fields a client asks for
// (DelimitedList). Whatever the text, the items are its pieces between delimiters, in order,
// without the blanks around them: no item is empty, holds the delimiter or begins or ends
// with a blank, and everything of the text outside the items is delimiters and blanks, with
// a delimiter between any two items.
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/ulmix/DelimitedList.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

void Check(std::u16string_view text, char16_t delimiter) {
    DelimitedList list(text, delimiter);
    size_t cursor = 0;
    bool first = true;
    auto gapIsSeparator = [&](size_t from, size_t to, bool needsDelimiter) {
        bool delimited = false;
        for (size_t i = from; i < to; ++i) {
            if (text[i] == delimiter) delimited = true;
            else if (!IsBlank(text[i])) return false;
        }
        return delimited || !needsDelimiter;
    };
    for (const String& item : list) {
        std::u16string_view v = item.view();
        if (v.empty() || IsBlank(v.front()) || IsBlank(v.back()) || v.find(delimiter) != std::u16string_view::npos)
            std::abort();
        size_t at = text.find(v, cursor);
        if (at == std::u16string_view::npos || !gapIsSeparator(cursor, at, !first)) std::abort();
        cursor = at + v.size();
        first = false;
    }
    if (!gapIsSeparator(cursor, text.size(), false)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text = fuzzing::TextOf(data, size);
    Check(text, u',');
    Check(text, u';');
    return 0;
}
