// What keeps outside text from changing what the engine's SQL does beside quoting
// (SqlQuote.h) and the connection's authorizers: checked names, and the judgement of a
// caller's where clause.
#pragma once

#include <string_view>

#include "platform/gdb/SqlQuote.h"

namespace gdb {

// A name the engine accepts for a table or field: 1 to 128 units, letters (any non-ASCII
// unit counts as one), digits and '_', not starting with a digit, not a name of SQLite's or
// the catalog's ("sqlite_...", "GDB_...") nor "_rowid_".
bool IsValidName(std::u16string_view name);

// A where clause as SQLite itself reads it. The clause is split into tokens by the rules
// of SQLite's own tokenizer (sqlite3GetToken of the SQLite the engine links, applied to the
// UTF-16 text: every unit from 0x80 up is a character of names, U+FEFF at the start of a
// token is a blank), so that the judgement sees exactly the tokens the parser will see.
struct ClauseJudgement {
    // Nothing but blanks: no filter.
    bool blank = false;
    // One expression that stays inside the parentheses it is put in: its parentheses
    // balance token by token, and it holds no ';', no comment, no bind parameter ("?",
    // "?1", ":a", "@a", "#a", "$a", "$a(...)"), no token SQLite refuses, no NUL and no
    // unpaired surrogate (which SQLite's conversion to UTF-8 would join with the next unit).
    bool oneExpression = false;
    // The keyword SELECT stands in it (a subquery), outside literals and quoted names.
    bool hasSelect = false;
};
ClauseJudgement JudgeClause(std::u16string_view clause) noexcept;

}  // namespace gdb
