// What keeps outside text from changing what the engine's SQL does: quoted identifiers,
// checked names, where clauses that are one expression run under a read-only authorizer.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/HResult.h"

struct sqlite3;
struct sqlite3_stmt;

namespace gdb {

// A prepared statement, finalized on destruction.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& o) noexcept : m_stmt(o.m_stmt) { o.m_stmt = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    ~Statement();
    sqlite3_stmt* Get() const { return m_stmt; }
    sqlite3_stmt** Put();
    explicit operator bool() const { return m_stmt != nullptr; }
    // Resets the statement and clears its bindings.
    void Reset();

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// "name" with embedded double quotes doubled.
QUORVEL_API std::u16string QuoteIdentifier(std::u16string_view name);

// 'text' with embedded single quotes doubled: the SQL string literal of exactly that text,
// for where clauses built from values.
QUORVEL_API std::u16string QuoteLiteral(std::u16string_view text);

// A name the engine accepts for a table or field: 1 to 128 units, letters (any non-ASCII
// unit counts as one), digits and '_', not starting with a digit, not a name of SQLite's or the catalog's
// ("sqlite_...", "GDB_...") nor "_rowid_".
QUORVEL_API bool IsValidName(std::u16string_view name);

// True when the clause is one balanced expression: parentheses outside string literals,
// quoted identifiers and comments never close more than they opened and all close.
QUORVEL_API bool IsBalancedExpression(std::u16string_view clause);

// Prepares exactly one statement of trusted engine SQL (no tail).
int PrepareTrusted(sqlite3* db, std::u16string_view sql, Statement& out);

// Prepares a query that holds outside text (a where clause): one statement, no tail, and
// only reading allowed. E_INVALIDARG with an error set when it is refused or invalid.
HRESULT PrepareQuery(sqlite3* db, std::u16string_view sql, Statement& out, const char* source);

// Runs caller SQL through the workspace's own connection: every statement in turn, with
// transaction control, ATTACH and DETACH refused.
HRESULT ExecuteCallerSql(sqlite3* db, std::u16string_view sql, const char* source);

}  // namespace gdb
