// Where clauses that come from outside the library (a client, a request, a replica
// description): the one check they pass before they are used or combined with other
// clauses, so that such a clause can never leave its parentheses, run a second statement,
// comment out what follows it or read other tables.
#pragma once

#include <string_view>

#include "platform/com/Export.h"

namespace gdb {

// True when the clause may be used: the empty or blank clause (no filter), or one
// expression as the engine judges a caller's clause (SQLite's own tokens: parentheses that
// balance, no ';', no comment, no bind parameter), without the keyword SELECT.
QUORVEL_API bool IsSafeOutsideWhereClause(std::u16string_view clause);

}  // namespace gdb
