// Searches that hold a caller's where clause on a database server. The clause is checked
// where it enters as on SQLite (one expression, no parameters, no comments, nothing after
// it) and then by what it reads, since the server has no authorizer to ask:
// - its text: every function it calls and every type it casts to is one of a fixed list of
//   plain scalar and aggregate functions and value types, it names nothing of the server's
//   own (pg_..., information_schema) nor of the catalog (gdb_...), and it uses none of the
//   literal forms SQLite reads otherwise (E'...', U&'...', B'...', X'...', $ quotes);
// - the server's plan of the query: every relation it scans is a table of the
//   geodatabase's schema (outside the catalog) or of the schema of an owner of its datasets.
// The search then runs in a read-only transaction (or a read-only savepoint of the
// caller's transaction) under the statement time-out of searches.
#pragma once

#include <string>
#include <string_view>

#include "platform/gdb/internal/ServerConnection.h"

namespace gdb::server {

// The caller's clause passes the text check (a blank clause passes).
bool ClauseTextAllowed(std::u16string_view clause) noexcept;

// Runs `select`, the engine's SELECT that holds the caller's `clause` in parentheses (its
// values bound as `parameters`), on the tables of `geodatabase`. E_INVALIDARG with error
// info for a clause that is refused or invalid; E_ABORT when the search runs past the time-out.
HRESULT Search(ServerConnection& db, const std::string& geodatabase, std::u16string_view clause,
               std::u16string_view select, const ServerParameters* parameters, ServerResult* out, const char* source);

}  // namespace gdb::server
