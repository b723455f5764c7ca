// Names and values written into SQL text: the one audited quoting of both. Wherever a value
// can be bound it is bound instead; these serve the texts that must carry it (where clauses
// built for a caller's filter, statements of the schema).
#pragma once

#include <string>
#include <string_view>

namespace gdb {

namespace detail {
// The text between two `quote` units, with each `quote` inside it doubled.
inline std::u16string Quote(std::u16string_view text, char16_t quote) {
    std::u16string out;
    out.reserve(text.size() + 2);
    out.push_back(quote);
    for (char16_t c : text) {
        if (c == quote) out.push_back(quote);
        out.push_back(c);
    }
    out.push_back(quote);
    return out;
}
}  // namespace detail

// "name" with embedded double quotes doubled: the SQL identifier of exactly that name.
inline std::u16string QuoteIdentifier(std::u16string_view name) { return detail::Quote(name, u'"'); }

// 'text' with embedded single quotes doubled: the SQL string literal of exactly that text.
inline std::u16string QuoteLiteral(std::u16string_view text) { return detail::Quote(text, u'\''); }

}  // namespace gdb
