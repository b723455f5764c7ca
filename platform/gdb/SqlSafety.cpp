#include "platform/gdb/SqlSafety.h"

#include <sqlite3.h>

#include "platform/gdb/GdbError.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/Text.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/Workspace.h"

namespace gdb {

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        if (m_stmt) sqlite3_finalize(m_stmt);
        m_stmt = o.m_stmt;
        o.m_stmt = nullptr;
    }
    return *this;
}
Statement::~Statement() {
    if (m_stmt) sqlite3_finalize(m_stmt);
}
sqlite3_stmt** Statement::Put() {
    if (m_stmt) sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return &m_stmt;
}
void Statement::Reset() {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

namespace {
// The text between two `quote` units, with each `quote` inside it doubled.
std::u16string Quote(std::u16string_view text, char16_t quote) {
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
}  // namespace

std::u16string QuoteIdentifier(std::u16string_view name) { return Quote(name, u'"'); }
std::u16string QuoteLiteral(std::u16string_view text) { return Quote(text, u'\''); }

bool IsValidName(std::u16string_view name) {
    if (name.empty() || name.size() > 128) return false;
    if (name[0] >= u'0' && name[0] <= u'9') return false;
    for (char16_t c : name) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                  c >= 0x80;
        if (!ok) return false;
    }
    std::u16string folded = FoldCase(name);
    // SQLite's own objects, the catalog, and the one name of the row id the engine's SQL uses.
    if (folded.rfind(u"sqlite_", 0) == 0 || folded.rfind(u"gdb_", 0) == 0) return false;
    if (folded == u"_rowid_") return false;
    return true;
}

bool IsBalancedExpression(std::u16string_view s) {
    int depth = 0;
    size_t i = 0, n = s.size();
    while (i < n) {
        char16_t c = s[i];
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            char16_t close = c == u'[' ? u']' : c;
            ++i;
            while (true) {
                if (i >= n) return false;
                if (s[i] == close) {
                    if (close != u']' && i + 1 < n && s[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        if (c == u'-' && i + 1 < n && s[i + 1] == u'-') return false;  // would swallow the closing text
        if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            size_t end = s.find(u"*/", i + 2);
            if (end == std::u16string_view::npos) return false;
            i = end + 2;
            continue;
        }
        if (c == u';') return false;
        if (c == u'(') ++depth;
        if (c == u')' && --depth < 0) return false;
        ++i;
    }
    return depth == 0;
}

namespace {

bool OnlyBlanks(const void* tail) {
    for (const char16_t* t = static_cast<const char16_t*>(tail); t && *t; ++t)
        if (*t != u' ' && *t != u'\t' && *t != u'\n' && *t != u'\r') return false;
    return true;
}

int ReadOnlyAuthorizer(void*, int action, const char*, const char* arg2, const char*, const char*) {
    switch (action) {
        case SQLITE_FUNCTION:
            return (arg2 && sqlite3_stricmp(arg2, "load_extension") == 0) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        default:
            return SQLITE_DENY;
    }
}

int CallerSqlAuthorizer(void*, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            return SQLITE_DENY;
        default:
            return SQLITE_OK;
    }
}

struct AuthorizerScope {
    sqlite3* db;
    AuthorizerScope(sqlite3* d, int (*fn)(void*, int, const char*, const char*, const char*, const char*)) : db(d) {
        sqlite3_set_authorizer(db, fn, nullptr);
    }
    ~AuthorizerScope() { sqlite3_set_authorizer(db, nullptr, nullptr); }
};

}  // namespace

int PrepareTrusted(sqlite3* db, std::u16string_view sql, Statement& out) {
    const void* tail = nullptr;
    int rc = sqlite3_prepare16_v3(db, sql.data(), static_cast<int>(sql.size() * 2), SQLITE_PREPARE_PERSISTENT,
                                  out.Put(), &tail);
    if (rc == SQLITE_OK && tail && static_cast<const char16_t*>(tail) < sql.data() + sql.size()) {
        std::u16string rest(static_cast<const char16_t*>(tail), sql.data() + sql.size());
        if (!OnlyBlanks(rest.c_str())) rc = SQLITE_MISUSE;
    }
    return rc;
}

HRESULT PrepareQuery(sqlite3* db, std::u16string_view sql, Statement& out, const char* source) {
    int rc;
    {
        AuthorizerScope scope(db, ReadOnlyAuthorizer);
        rc = PrepareTrusted(db, sql, out);
    }
    if (rc != SQLITE_OK || !out) {
        LogDetail(source, std::string(sqlite3_errmsg(db)) + " in: " + ToUtf8(sql));
        out.Put();
        return Fail(E_INVALIDARG, IQueryFilter::iid, u"The where clause or sub-fields of the filter are not valid.");
    }
    return S_OK;
}

HRESULT ExecuteCallerSql(sqlite3* db, std::u16string_view sql, const char* source) {
    std::u16string text(sql);
    const char16_t* p = text.c_str();
    const char16_t* end = p + text.size();
    while (p < end) {
        sqlite3_stmt* stmt = nullptr;
        const void* tail = nullptr;
        int rc;
        {
            // Checked when compiled: what a statement does inside (VACUUM's own attach and
            // transaction) is SQLite's.
            AuthorizerScope scope(db, CallerSqlAuthorizer);
            rc = sqlite3_prepare16_v2(db, p, static_cast<int>((end - p) * 2), &stmt, &tail);
        }
        if (rc != SQLITE_OK) {
            LogDetail(source, std::string(sqlite3_errmsg(db)) + " in: " + ToUtf8(sql));
            return rc == SQLITE_AUTH ? Fail(E_ACCESSDENIED, IWorkspace::iid, u"The statement may not change transactions or attach databases.")
                                     : Fail(E_INVALIDARG, IWorkspace::iid, u"The SQL statement is not valid.");
        }
        if (!stmt) break;  // only blanks or comments were left
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) return SqlFail(db, rc, IWorkspace::iid, source, u"The SQL statement failed.");
        p = static_cast<const char16_t*>(tail);
    }
    return S_OK;
}

}  // namespace gdb
