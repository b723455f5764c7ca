// UTF-16 text in and out of the engine's statements.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace gdb {

// Binds the text for the statement's life (the text must outlive its steps).
inline void Bind(sqlite3_stmt* s, int i, std::u16string_view t) {
    sqlite3_bind_text16(s, i, t.data(), static_cast<int>(t.size() * 2), SQLITE_STATIC);
}

// The column's text; empty for NULL.
inline std::u16string Column(sqlite3_stmt* s, int i) {
    const void* t = sqlite3_column_text16(s, i);
    if (!t) return {};
    return std::u16string(static_cast<const char16_t*>(t), static_cast<size_t>(sqlite3_column_bytes16(s, i) / 2));
}

}  // namespace gdb
