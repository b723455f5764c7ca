#include "platform/gdb/internal/Connection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>

#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/Workspace.h"
#include "platform/com/Guard.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ServerTables.h"
#include "platform/gdb/internal/Text.h"

namespace gdb {

// --- Statement ---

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
sqlite3_stmt** Statement::Put() noexcept {
    if (m_stmt) sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return &m_stmt;
}
void Statement::Reset() noexcept {
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}
void Statement::Rewind() noexcept {
    if (m_stmt) sqlite3_reset(m_stmt);
}

// --- Connection ---

namespace {

constexpr const char* kSavepointSql[3][3] = {
    // open, release, roll back to
    {"SAVEPOINT gdb_step", "RELEASE gdb_step", "ROLLBACK TO gdb_step"},
    {"SAVEPOINT gdb_pending_rows", "RELEASE gdb_pending_rows", "ROLLBACK TO gdb_pending_rows"},
    {"SAVEPOINT gdb_edit_operation", "RELEASE gdb_edit_operation", "ROLLBACK TO gdb_edit_operation"},
};

const char* SavepointSql(SavepointName name, int what) { return kSavepointSql[static_cast<int>(name)][what]; }

bool OnlyBlanks(const char16_t* from, const char16_t* end) {
    for (const char16_t* t = from; t < end && *t; ++t)
        if (*t != u' ' && *t != u'\t' && *t != u'\n' && *t != u'\r') return false;
    return true;
}

bool HasPrefixNoCase(const char* text, const char* prefix) {
    return sqlite3_strnicmp(text, prefix, static_cast<int>(std::char_traits<char>::length(prefix))) == 0;
}

// A caller's where clause reads: the user's tables and views, never SQLite's own tables
// and virtual tables (the schema, the statements, the pages, the pragmas) nor the catalog
// (with the spatial tables the feature-class catalog keeps for other tools); a recursive
// common table expression is refused (it need never end).
int CallerClauseAuthorizer(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
    switch (action) {
        case SQLITE_FUNCTION:
            return (arg2 && sqlite3_stricmp(arg2, "load_extension") == 0) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_SELECT:
            return SQLITE_OK;
        case SQLITE_READ:
            if (!arg1 || HasPrefixNoCase(arg1, "sqlite_") || HasPrefixNoCase(arg1, "pragma_") ||
                HasPrefixNoCase(arg1, "gdb_") || sqlite3_stricmp(arg1, "dbstat") == 0 ||
                sqlite3_stricmp(arg1, "geometry_columns") == 0 || sqlite3_stricmp(arg1, "spatial_ref_sys") == 0)
                return SQLITE_DENY;
            return SQLITE_OK;
        default:
            return SQLITE_DENY;
    }
}

int CallerSqlAuthorizer(void* onServer, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            return SQLITE_DENY;
        // On a server, tables and indexes are made there; views, triggers and temporary
        // objects would live on this connection only and go when it closes.
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_ALTER_TABLE:
            return onServer ? SQLITE_DENY : SQLITE_OK;
        default:
            return SQLITE_OK;
    }
}

// An authorizer for the statements prepared in a scope.
struct AuthorizerScope {
    sqlite3* db;
    AuthorizerScope(sqlite3* d, int (*fn)(void*, int, const char*, const char*, const char*, const char*), void* user = nullptr)
        : db(d) {
        sqlite3_set_authorizer(db, fn, user);
    }
    ~AuthorizerScope() { sqlite3_set_authorizer(db, nullptr, nullptr); }
};

// The progress handler runs every kProgressSteps steps of SQLite's virtual machine.
constexpr int kProgressSteps = 1000;
std::atomic<LONGLONG> g_callBudget{4'000'000'000};
std::atomic<const char*> g_vfs{nullptr};

}  // namespace

Connection::Connection() noexcept = default;
Connection::~Connection() { Close(); }

int Connection::Open(const std::string& file, bool create) noexcept {
    Close();
    // A database file that grants no write permission is opened read-only, also for a
    // user whom the system would let write it.
    struct stat st;
    bool readOnly = !create && ::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(file.c_str(), &m_db, flags, g_vfs.load());
    if (!m_db) return rc == SQLITE_OK ? SQLITE_NOMEM : rc;
    sqlite3_extended_result_codes(m_db, 1);
    if (rc != SQLITE_OK) return rc;
    Configure();
    return SQLITE_OK;
}

void Connection::Configure() noexcept {
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // "NOSUCH" = 'NOSUCH' is an unknown name, not a comparison of two texts.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_progress_handler(m_db, kProgressSteps, &Connection::Progress, this);
}

HRESULT Connection::OpenServer(const ServerAddress& address, const char* source) {
    Close();
    int rc = sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (!m_db || rc != SQLITE_OK) {
        Close();
        return com::OutOfMemory(IWorkspaceFactory::iid);
    }
    sqlite3_extended_result_codes(m_db, 1);
    Configure();
    sqlite3_exec(m_db, "PRAGMA encoding = 'UTF-16le'", nullptr, nullptr, nullptr);
    // The savepoint statements are ready before the server holds any savepoint, so that the
    // front's side of a savepoint never fails for want of memory to prepare one.
    for (int name = 0; name < 3; ++name) {
        for (int what = 0; what < 3; ++what) {
            Statement& stmt = m_savepoints[name][what];
            if (sqlite3_prepare_v3(m_db, SavepointSql(static_cast<SavepointName>(name), what), -1, SQLITE_PREPARE_PERSISTENT,
                                   stmt.Put(), nullptr) != SQLITE_OK) {
                Close();
                return com::OutOfMemory(IWorkspaceFactory::iid);
            }
        }
    }
    HRESULT hr = server::ServerTables::Open(m_db, address, source, m_server);
    if (FAILED(hr)) Close();
    return hr;
}

int Connection::ServerFailed(HRESULT hr, const char* source) noexcept { return m_server->Failed(hr, source); }

int Connection::UseJournalMode() noexcept { return Exec("PRAGMA journal_mode = DELETE"); }

void Connection::Close() noexcept {
    for (auto& statements : m_savepoints)
        for (Statement& stmt : statements) stmt.Finalize();
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    // The server's side goes after the front: its tables are gone by now.
    m_server.reset();
}

int Connection::Exec(const char* sql) noexcept {
    if (m_server) {
        try {
            return m_server->Exec(sql);
        } catch (const std::exception&) {
            return SQLITE_NOMEM;
        }
    }
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

int Connection::Prepare(std::u16string_view sql, Statement& out) noexcept {
    if (m_server) {
        try {
            // A definition is made on the server when it is prepared; the statement handed
            // back does nothing.
            int rc = SQLITE_OK;
            if (m_server->RunsDefinition(sql, rc)) {
                if (rc != SQLITE_OK) return rc;
                sql = u"SELECT 0 WHERE 0";
            }
            rc = PrepareOne(sql, out);
            // A table another connection made since this one opened.
            if (rc == SQLITE_ERROR && std::string_view(sqlite3_errmsg(m_db)).substr(0, 14) == "no such table:" &&
                m_server->ShowNewTables() == SQLITE_OK)
                rc = PrepareOne(sql, out);
            return rc;
        } catch (const std::exception&) {
            return SQLITE_NOMEM;
        }
    }
    return PrepareOne(sql, out);
}

int Connection::PrepareOne(std::u16string_view sql, Statement& out) noexcept {
    const void* tail = nullptr;
    int rc = sqlite3_prepare16_v3(m_db, sql.data(), static_cast<int>(sql.size() * 2), SQLITE_PREPARE_PERSISTENT,
                                  out.Put(), &tail);
    if (rc == SQLITE_OK && tail && !OnlyBlanks(static_cast<const char16_t*>(tail), sql.data() + sql.size())) {
        out.Finalize();
        rc = SQLITE_MISUSE;
    }
    return rc;
}

HRESULT Connection::PrepareQuery(std::u16string_view sql, int parameters, Statement& out, const char* source) {
    int rc;
    {
        AuthorizerScope scope(m_db, CallerClauseAuthorizer);
        rc = Prepare(sql, out);
    }
    // SQLite's own count of the statement's parameters: a clause cannot bring one of its own.
    if (rc == SQLITE_OK && out && sqlite3_bind_parameter_count(out.Get()) != parameters) rc = SQLITE_MISUSE;
    if (rc != SQLITE_OK || !out) {
        LogDetail(source, std::string(Message()) + " in: " + ToUtf8(sql));
        out.Finalize();
        return Fail(E_INVALIDARG, IQueryFilter::iid, u"The where clause or sub-fields of the filter are not valid.");
    }
    return S_OK;
}

HRESULT Connection::ExecuteCallerSql(std::u16string_view sql, const char* source) {
    std::u16string text(sql);
    const char16_t* p = text.c_str();
    const char16_t* end = p + text.size();
    while (p < end) {
        if (m_server) {
            // A table or index the caller defines is made on the server (SQLite itself
            // would refuse an index of a table there).
            const size_t length = server::FirstStatementLength(std::u16string_view(p, static_cast<size_t>(end - p)));
            int made = SQLITE_OK;
            if (m_server->RunsDefinition(std::u16string_view(p, length), made)) {
                if (made == SQLITE_CONSTRAINT_CHECK)
                    return Fail(E_INVALIDARG, IWorkspace::iid,
                                u"The database server cannot keep CHECK constraints or generated columns of a table.");
                if (made == SQLITE_ERROR || made == SQLITE_MISUSE) {
                    LogDetail(source, "the definition is not valid: " + ToUtf8(std::u16string_view(p, length)));
                    return Fail(E_INVALIDARG, IWorkspace::iid, u"The SQL statement is not valid.");
                }
                if (made != SQLITE_OK) return SqlFail(*this, made, IWorkspace::iid, source, u"The SQL statement failed.");
                p += length;
                continue;
            }
        }
        Statement stmt;
        const void* tail = nullptr;
        int rc;
        {
            // Checked when compiled: what a statement does inside (VACUUM's own attach and
            // transaction) is SQLite's.
            AuthorizerScope scope(m_db, CallerSqlAuthorizer, m_server.get());
            rc = sqlite3_prepare16_v2(m_db, p, static_cast<int>((end - p) * 2), stmt.Put(), &tail);
        }
        if (rc != SQLITE_OK) {
            LogDetail(source, std::string(Message()) + " in: " + ToUtf8(sql));
            return rc == SQLITE_AUTH ? Fail(E_ACCESSDENIED, IWorkspace::iid,
                                            m_server ? u"The statement may not change transactions, attach databases or make "
                                                       u"objects the database server does not keep."
                                                     : u"The statement may not change transactions or attach databases.")
                                     : Fail(E_INVALIDARG, IWorkspace::iid, u"The SQL statement is not valid.");
        }
        if (!stmt) break;  // only blanks or comments were left
        while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) return SqlFail(*this, rc, IWorkspace::iid, source, u"The SQL statement failed.");
        p = static_cast<const char16_t*>(tail);
    }
    return S_OK;
}

int Connection::Begin() noexcept {
    if (m_server) {
        if (HRESULT hr = m_server->Server().Begin(); FAILED(hr)) return ServerFailed(hr, "Connection::Begin");
        int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) m_server->Server().Rollback();
        return rc;
    }
    return Exec("BEGIN IMMEDIATE");
}
int Connection::Commit() noexcept {
    if (m_server) {
        // The server's commit decides; when it fails, nothing of the transaction stays.
        if (HRESULT hr = m_server->Server().Commit(); FAILED(hr)) {
            int rc = ServerFailed(hr, "Connection::Commit");
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return rc;
        }
    }
    return sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
}
int Connection::Rollback() noexcept {
    if (m_server && m_server->Server().InServerTransaction()) m_server->Server().Rollback();
    return sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}
int Connection::MirrorSavepoint(SavepointName name, int what) noexcept {
    ServerConnection& server = m_server->Server();
    if (what == 0) {
        if (HRESULT hr = server.OpenSavepoint(name); FAILED(hr)) return ServerFailed(hr, "Connection::Savepoint");
        int rc = RunSavepoint(name, 0);
        if (rc != SQLITE_OK) server.RollBackToSavepoint(name);
        return rc;
    }
    if (what == 1) {
        if (HRESULT hr = server.ReleaseSavepoint(name); FAILED(hr)) {
            // What the server did not keep is undone on the front as well.
            int rc = ServerFailed(hr, "Connection::Savepoint");
            RunSavepoint(name, 2);
            RunSavepoint(name, 1);
            return rc;
        }
        return RunSavepoint(name, 1);
    }
    HRESULT hr = server.RollBackToSavepoint(name);
    int rc = RunSavepoint(name, 2);
    int released = RunSavepoint(name, 1);
    if (FAILED(hr)) return ServerFailed(hr, "Connection::Savepoint");
    return rc != SQLITE_OK ? rc : released;
}
int Connection::RunSavepoint(SavepointName name, int what) noexcept {
    Statement& stmt = m_savepoints[static_cast<int>(name)][what];
    if (!stmt) {
        int rc = sqlite3_prepare_v3(m_db, SavepointSql(name, what), -1, SQLITE_PREPARE_PERSISTENT, stmt.Put(), nullptr);
        if (rc != SQLITE_OK) {
            stmt.Finalize();
            return rc;
        }
    }
    int rc = sqlite3_step(stmt.Get());
    // The reset leaves SQLite's message of a failure in place, as sqlite3_exec would.
    stmt.Rewind();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}
int Connection::OpenSavepoint(SavepointName name) noexcept {
    return m_server ? MirrorSavepoint(name, 0) : RunSavepoint(name, 0);
}
int Connection::ReleaseSavepoint(SavepointName name) noexcept {
    return m_server ? MirrorSavepoint(name, 1) : RunSavepoint(name, 1);
}
int Connection::RollBackToSavepoint(SavepointName name) noexcept {
    if (m_server) return MirrorSavepoint(name, 2);
    int rc = RunSavepoint(name, 2);
    int released = RunSavepoint(name, 1);
    return rc != SQLITE_OK ? rc : released;
}
bool Connection::InSqliteTransaction() const noexcept { return m_db && !sqlite3_get_autocommit(m_db); }
LONGLONG Connection::LastInsertRowid() const noexcept { return sqlite3_last_insert_rowid(m_db); }
int Connection::Changes() const noexcept { return sqlite3_changes(m_db); }
const char* Connection::Message() const noexcept { return m_db ? sqlite3_errmsg(m_db) : "no connection"; }

// --- the budget of a call ---

int Connection::Progress(void* connection) noexcept {
    Connection& c = *static_cast<Connection*>(connection);
    if (!c.m_budgeted) return 0;
    if (c.m_remaining > 0) --c.m_remaining;
    return c.m_remaining > 0 ? 0 : 1;  // spent: every statement of the call stops from now on
}

Connection::CallBudget::CallBudget(Connection& connection) noexcept
    : m_connection(connection), m_armed(!connection.m_budgeted) {
    if (!m_armed) return;  // an inner call spends the budget of the outermost one
    m_connection.m_budgeted = true;
    m_connection.m_remaining = g_callBudget.load() / kProgressSteps + 1;
}

Connection::CallBudget::~CallBudget() {
    if (m_armed) m_connection.m_budgeted = false;
}

void Connection::SetCallBudget(LONGLONG steps) noexcept { g_callBudget.store(steps); }
LONGLONG Connection::GetCallBudget() noexcept { return g_callBudget.load(); }
void Connection::UseVfs(const char* name) noexcept { g_vfs.store(name); }

// --- Savepoint ---

int Savepoint::Release() noexcept {
    if (!m_open) return m_rc;
    m_open = false;
    return m_connection.ReleaseSavepoint(SavepointName::Step);
}

void Savepoint::RollBack() noexcept {
    if (!m_open) return;
    m_open = false;
    m_connection.RollBackToSavepoint(SavepointName::Step);
}

}  // namespace gdb
