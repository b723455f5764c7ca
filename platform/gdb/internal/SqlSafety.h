// What keeps outside text from changing what the engine's SQL does beside quoting
// (SqlQuote.h) and the connection's read-only queries: checked names and where clauses
// that are one expression.
#pragma once

#include <string_view>

#include "platform/gdb/SqlQuote.h"

namespace gdb {

// A name the engine accepts for a table or field: 1 to 128 units, letters (any non-ASCII
// unit counts as one), digits and '_', not starting with a digit, not a name of SQLite's or
// the catalog's ("sqlite_...", "GDB_...") nor "_rowid_".
bool IsValidName(std::u16string_view name);

// True when the clause is one balanced expression: parentheses outside string literals,
// quoted identifiers and comments never close more than they opened and all close.
bool IsBalancedExpression(std::u16string_view clause);

}  // namespace gdb
