// Where clauses that come from outside the library (a client, a request, a replica
// description): the one check they pass before they are used or combined with other
// clauses, so that such a clause can never leave its parentheses, run a second statement,
// comment out what follows it or read other tables.
#pragma once

#include <string_view>

#include "platform/com/Export.h"

namespace gdb {

// True when the clause may be used: the empty clause (no filter), or one balanced
// expression, with no ';', no comment ("--" or "/*") and no SELECT outside string literals
// and quoted identifiers.
QUORVEL_API bool IsSafeOutsideWhereClause(std::u16string_view clause);

}  // namespace gdb
