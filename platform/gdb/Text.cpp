/*
 * Allocates BSTR results, folds case and trims blanks for the engine's UTF-16 text; Trim returns a
 * view into the caller's characters.
 */
#include "platform/gdb/internal/Text.h"

namespace gdb {

HRESULT OutText(std::u16string_view text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // Empty text still gets a zero-length BSTR, so null here means that memory ran out.
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string FoldCase(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = ::FoldCase(c);
    return out;
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t' || s.front() == u'\n' || s.front() == u'\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\n' || s.back() == u'\r')) s.remove_suffix(1);
    return s;
}

}  // namespace gdb
