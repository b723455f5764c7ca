/*
 * Runs a caller's where clause on the PostgreSQL server after two checks, one of its text and one
 * of the server's plan. ClauseTextAllowed cuts the clause into tokens and holds names, calls and
 * casts against fixed word lists; nothing is sent to the server in that step. Search then opens a
 * read-only transaction or savepoint, has the select explained, compares the schemas and relations
 * of the plan with those the geodatabase may read, and runs the select if they pass. The
 * transaction or savepoint is rolled back on success and on failure, so its settings end with the
 * search. A refused clause gives the caller one plain error, while the details go to the log.
 */
#include "platform/gdb/internal/ServerSearch.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ServerCatalog.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/Text.h"

namespace gdb::server {

namespace {

// The functions a clause may call: plain functions of numbers, texts and dates, the
// aggregates of a sub-select, and the keywords that are followed by parentheses.
constexpr std::u16string_view kCallable[] = {
    u"abs", u"ceil", u"ceiling", u"floor", u"round", u"trunc", u"sign", u"mod", u"power", u"sqrt", u"exp", u"ln",
    u"log", u"upper", u"lower", u"length", u"char_length", u"character_length", u"octet_length", u"substr",
    u"substring", u"position", u"strpos", u"trim", u"btrim", u"ltrim", u"rtrim", u"replace", u"concat", u"left",
    u"right", u"lpad", u"rpad", u"initcap", u"reverse", u"repeat", u"coalesce", u"nullif", u"greatest", u"least",
    u"date_part", u"date_trunc", u"extract", u"now", u"age", u"count", u"sum", u"min", u"max", u"avg",
    // keywords
    u"in", u"exists", u"any", u"some", u"all", u"not", u"and", u"or", u"select", u"where", u"from", u"when",
    u"then", u"else", u"case", u"is", u"between", u"like", u"ilike", u"as", u"on", u"distinct", u"cast", u"row",
    u"array", u"values", u"having", u"by", u"union"};

// The types a value may be cast to.
constexpr std::u16string_view kTypes[] = {
    u"int", u"integer", u"smallint", u"bigint", u"int2", u"int4", u"int8", u"real", u"float", u"float4",
    u"float8", u"double", u"numeric", u"decimal", u"text", u"varchar", u"char", u"character", u"date",
    u"timestamp", u"time", u"boolean", u"bool", u"uuid", u"bytea", u"interval"};

// The words that may stand before a string literal; any other name before one would make it
// a typed literal ("regclass 'x'") of a type that is not listed.
constexpr std::u16string_view kBeforeLiteral[] = {
    u"like", u"ilike", u"and", u"or", u"not", u"then", u"else", u"when", u"between", u"escape", u"select", u"case",
    u"in", u"is", u"on", u"where", u"distinct", u"all", u"any", u"some", u"similar", u"to"};

// Words that read the session or the server rather than a value of a row.
constexpr std::u16string_view kSessionWords[] = {
    u"user", u"current_user", u"session_user", u"current_role", u"current_schema", u"current_catalog", u"system_user"};

// The comparison is exact, so the word must already be folded to lower case, as Tokens does for
// names; the lists are written in lower case for the same reason.
template <size_t N>
bool In(const std::u16string_view (&list)[N], std::u16string_view word) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// Each code unit from 0x80 up counts as a letter, which takes in both halves of a surrogate pair
// and keeps a name in any script in one token.
bool IsNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80; }
bool IsNamePart(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9'); }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

// Expects a folded name. A name shorter than the prefix is no problem, because substr clamps: "pg"
// gives "pg", which differs from "pg_".
bool ReservedName(std::u16string_view folded) {
    return folded.substr(0, 3) == u"pg_" || folded.substr(0, 4) == u"gdb_" || folded == u"information_schema";
}

// A piece of the clause as ClauseTextAllowed sees it. Name and QuotedName are kept apart because a
// quoted word is not a keyword: "select" in double quotes is a column, and may not be called.
struct Token {
    enum Kind { Name, QuotedName, Literal, Number, Punct } kind;
    std::u16string text;  // names folded to lower case; the punctuation itself
    size_t end;           // the position after the token
};

// Splits the clause by PostgreSQL's rules for the forms a checked clause may hold; false for
// a form the check does not let through.
bool Tokens(std::u16string_view s, std::vector<Token>& out) {
    size_t i = 0;
    while (i < s.size()) {
        const char16_t c = s[i];
        if (IsBlank(c)) {
            ++i;
            continue;
        }
        // A dollar sign would start a $1 parameter or a $$ text. Both it and the backslash are
        // refused outright where they stand outside quotes.
        if (c == u'$' || c == u'\\') return false;
        if (c == u'\'' || c == u'"') {
            std::u16string text;
            size_t j = i + 1;
            for (;; ++j) {
                if (j >= s.size()) return false;
                // A doubled quote is one quote inside the text: for 'it''s' the loop adds a single
                // quote, steps over the second one and goes on, giving it's. A lone quote ends the
                // token, and a text that runs off the end of the clause is refused.
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        text += c;
                        ++j;
                        continue;
                    }
                    break;
                }
                text += s[j];
            }
            // Quoted names are folded too, although PostgreSQL keeps their case, so that
            // "PG_Class" is held against the reserved prefixes like pg_class. Literals keep their
            // case.
            out.push_back(Token{c == u'"' ? Token::QuotedName : Token::Literal,
                                c == u'"' ? FoldCase(text) : text, j + 1});
            i = j + 1;
            continue;
        }
        if (IsNameStart(c)) {
            size_t j = i;
            while (j < s.size() && IsNamePart(s[j])) ++j;
            // E'..', B'..', X'..', N'..', U&'..' and U&".." are literals of PostgreSQL's own.
            if (j < s.size() && (s[j] == u'\'' || (s[j] == u'&' && j - i == 1 && (c == u'u' || c == u'U')))) return false;
            // PostgreSQL lets a name go on after a dollar sign, so cutting the name here would
            // check a different name from the one the server reads.
            if (j < s.size() && s[j] == u'$') return false;
            out.push_back(Token{Token::Name, FoldCase(s.substr(i, j - i)), j});
            i = j;
            continue;
        }
        // Letters and dots stay in the number, so 1.5e3 is one token. 1.5e-3 becomes three (1.5e,
        // - and 3), which does no harm since the check looks at no number's value.
        if (c >= u'0' && c <= u'9') {
            size_t j = i;
            while (j < s.size() && (IsNamePart(s[j]) || s[j] == u'.')) ++j;
            out.push_back(Token{Token::Number, std::u16string(s.substr(i, j - i)), j});
            i = j;
            continue;
        }
        // The cast operator is kept whole because ClauseTextAllowed looks for it as one token; two
        // single colons would hide the type name that follows.
        if (c == u':' && i + 1 < s.size() && s[i + 1] == u':') {
            out.push_back(Token{Token::Punct, u"::", i + 2});
            i += 2;
            continue;
        }
        // Other operators come out one character at a time, so <= is two tokens. The check
        // compares punctuation with parentheses and the cast operator alone.
        out.push_back(Token{Token::Punct, std::u16string(1, c), i + 1});
        ++i;
    }
    return true;
}

HRESULT Refused() { return Fail(E_INVALIDARG, IQueryFilter::iid, u"The where clause or sub-fields of the filter are not valid."); }

}  // namespace

// Walks the tokens once, looking at most one token ahead. Running out of memory counts as a
// refusal, since the clause was then not checked to its end.
bool ClauseTextAllowed(std::u16string_view clause) noexcept {
    try {
        std::vector<Token> t;
        if (!Tokens(clause, t)) return false;
        std::vector<int> castDepths;  // paren depths of open CAST( ... )
        int depth = 0;
        for (size_t k = 0; k < t.size(); ++k) {
            const Token& tok = t[k];
            const bool isName = tok.kind == Token::Name || tok.kind == Token::QuotedName;
            if (isName && ReservedName(tok.text)) return false;
            if (tok.kind == Token::Name && In(kSessionWords, tok.text)) return false;
            const bool call = k + 1 < t.size() && t[k + 1].kind == Token::Punct && t[k + 1].text == u"(";
            // A listed type may stand before a literal, so date '2024-01-31' passes. A quoted name
            // may not, as it could name a type outside the list.
            if (isName && k + 1 < t.size() && t[k + 1].kind == Token::Literal &&
                (tok.kind == Token::QuotedName || (!In(kBeforeLiteral, tok.text) && !In(kTypes, tok.text))))
                return false;
            if (isName && call) {
                if (tok.kind == Token::QuotedName || !In(kCallable, tok.text)) return false;
                // The depth stored is the one inside the parenthesis that follows. In cast((select
                // a as b) as int) the entry is 1; the first "as" stands at depth 2 and is an
                // alias, the second at depth 1 and must be followed by a listed type.
                if (tok.text == u"cast") castDepths.push_back(depth + 1);
            }
            const bool typeFollows = (tok.kind == Token::Punct && tok.text == u"::") ||
                                     (tok.kind == Token::Name && tok.text == u"as" && !castDepths.empty() &&
                                      castDepths.back() == depth);
            if (typeFollows && (k + 1 >= t.size() || t[k + 1].kind != Token::Name || !In(kTypes, t[k + 1].text)))
                return false;
            if (tok.kind == Token::Punct && tok.text == u"(") ++depth;
            if (tok.kind == Token::Punct && tok.text == u")") {
                // The entry is dropped before the depth goes down, because it holds the depth
                // inside the parentheses that close here.
                if (!castDepths.empty() && castDepths.back() == depth) castDepths.pop_back();
                --depth;
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// The values of every `"key": "value"` member of the plan's JSON text.
std::vector<std::string> PlanValues(std::string_view plan, std::string_view key) {
    std::vector<std::string> values;
    // The marker spells the member as the server prints it, with one space after the colon. For
    // the key Schema and the text "Schema": "geo" the value cut out is geo.
    const std::string marker = "\"" + std::string(key) + "\": \"";
    for (size_t at = plan.find(marker); at != std::string_view::npos; at = plan.find(marker, at + 1)) {
        const size_t from = at + marker.size();
        const size_t to = plan.find('"', from);
        if (to == std::string_view::npos) break;
        values.emplace_back(plan.substr(from, to - from));
    }
    return values;
}

}  // namespace

// The text check comes first because it needs no server; the plan check needs the open
// transaction. A blank clause skips both, as the select then holds nothing of the caller's.
HRESULT Search(ServerConnection& db, const std::string& geodatabase, std::u16string_view clause,
               std::u16string_view select, const ServerParameters* parameters, ServerResult* out, const char* source) {
    const ClauseJudgement verdict = JudgeClause(clause);
    if (!verdict.blank && (!verdict.oneExpression || !ClauseTextAllowed(clause))) {
        LogDetail(source, "where clause refused: " + ToUtf8(clause));
        return Refused();
    }
    std::string sql;
    if (!Utf16ToUtf8Strict(select, sql)) return Refused();
    std::vector<std::string> schemas;
    if (HRESULT hr = ReadableSchemas(db, geodatabase, schemas); FAILED(hr))
        return db.Fail(hr, IQueryFilter::iid, source, u"The search could not be started.");

    // Read only, whether or not the caller holds a transaction: a savepoint of the caller's
    // transaction is made read-only for the search and rolled back after it.
    const bool began = !db.InServerTransaction();
    HRESULT hr = began ? db.Run("BEGIN READ ONLY") : db.Run("SAVEPOINT gdb_search");
    if (FAILED(hr)) return db.Fail(hr, IQueryFilter::iid, source, u"The search could not be started.");
    // BEGIN READ ONLY covers the other case. SET LOCAL inside the savepoint is undone by the
    // rollback to it, which gives the caller's transaction its write access back.
    if (!began) hr = db.Run("SET LOCAL transaction_read_only = on");
    ServerParameters timeout;
    timeout.Utf8(std::to_string(ServerConnection::GetSearchTimeout()));
    // The third argument, true, makes the setting local to the transaction, so the rollback below
    // restores the former time-out.
    if (SUCCEEDED(hr)) hr = db.Run("SELECT set_config('statement_timeout', $1, true)", &timeout);

    bool refused = false;
    if (SUCCEEDED(hr) && !verdict.blank) {
        ServerResult plan;
        // EXPLAIN without ANALYZE plans the select and does not run it, so the tables are known
        // before a row is read. The same parameters are bound because the text holds the same $
        // numbers. VERBOSE makes the server print the schema of each scanned relation.
        hr = db.Run("EXPLAIN (VERBOSE, FORMAT JSON) " + sql, parameters, &plan);
        if (SUCCEEDED(hr)) {
            const std::string text(plan.Rows() ? plan.Utf8(0, 0) : std::string_view());
            for (const std::string& schema : PlanValues(text, "Schema"))
                if (std::find(schemas.begin(), schemas.end(), schema) == schemas.end()) refused = true;
            // The catalog's tables lie in the geodatabase's own schema and would pass the schema
            // test, so their prefix is tested apart.
            for (const std::string& relation : PlanValues(text, "Relation Name"))
                if (relation.compare(0, 4, "gdb_") == 0) refused = true;
            // A plan names a function here when rows are read from the function itself, which is
            // no table of the geodatabase.
            if (!PlanValues(text, "Function Name").empty()) refused = true;
        }
    }
    if (SUCCEEDED(hr) && !refused) hr = db.Run(std::string_view(sql), parameters, out);

    // Copied now because the rollback statements below run on the same connection and may replace
    // its last failure.
    const std::string state = db.SqlState();
    const std::string message = db.Message();
    if (began) db.Rollback();
    else {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so it is released as well;
        // the caller's transaction goes on as before. The rows in `out` are held by the client and
        // outlast this.
        db.Run("ROLLBACK TO gdb_search");
        db.Run("RELEASE gdb_search");
    }
    if (refused) {
        LogDetail(source, "where clause reads outside the geodatabase's tables: " + ToUtf8(clause));
        return Refused();
    }
    if (SUCCEEDED(hr)) return S_OK;
    LogDetail(source, state + ": " + message + " in: " + sql);
    if (hr == E_ABORT)
        return Fail(E_ABORT, IQueryFilter::iid, u"The search ran longer than a search may run and was stopped.");
    if (hr == GDB_E_WORKSPACE_BUSY || hr == GDB_E_WORKSPACE_IO || hr == E_OUTOFMEMORY)
        return db.Fail(hr, IQueryFilter::iid, source, u"The search failed.");
    // What is left is taken as the clause's own error, such as a column that does not exist. The
    // caller gets the plain text; the server's message stays in the log.
    return Refused();
}

}  // namespace gdb::server
