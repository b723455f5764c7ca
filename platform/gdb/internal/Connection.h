// The SQLite connection of a workspace: the one owner of the sqlite3 handle and its
// settings, and the one place where the engine's SQL begins, commits and rolls back
// transactions and savepoints.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"
#include "platform/gdb/internal/Statement.h"

struct sqlite3;

namespace gdb {

struct ServerAddress;
namespace server {
class ServerTables;
}

// The savepoints the engine holds. A step is one write that is all or nothing inside or
// outside a transaction; pending rows are the rows of buffered insert cursors, written
// when released; an edit operation is the undo unit of an edit session.
enum class SavepointName { Step, PendingRows, EditOperation };

class Connection {
public:
    Connection() noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens the database file (and creates it with `create`) with the engine's settings:
    // extended result codes, a busy time-out for other connections, defensive mode, no
    // extension loading, an untrusted schema (functions and virtual tables that are not
    // innocuous never run from the file's own triggers and views), no double-quoted text
    // taken for a string where a name is not found, and the budget of a caller's calls.
    // SQLite's own mutex is off: the workspace serialises every use of its connection.
    int Open(const std::string& file, bool create) noexcept;
    // Opens a geodatabase on a database server: the engine's SQL runs on an in-memory
    // connection whose tables hold their rows on the server (ServerTables.h), with every
    // transaction and savepoint taken on the server as well. Error info set on failure.
    HRESULT OpenServer(const ServerAddress& address, const char* source);
    // The server tables of a connection opened with OpenServer, else null.
    server::ServerTables* Server() const noexcept { return m_server.get(); }
    // Journal mode DELETE; set once the file is known to be a workspace.
    int UseJournalMode() noexcept;
    // Closes the connection; statements still alive close it when they are finalized.
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_db != nullptr; }
    sqlite3* Handle() const noexcept { return m_db; }

    // Runs fixed engine SQL.
    int Exec(const char* sql) noexcept;
    // Prepares exactly one statement of trusted engine SQL (no tail).
    int Prepare(std::u16string_view sql, Statement& out) noexcept;
    // Prepares a query that holds a caller's where clause: one statement, no tail, exactly
    // the `parameters` the engine binds, and only reading allowed, of tables that are
    // neither SQLite's own (sqlite_..., pragma_..., dbstat) nor the catalog's (GDB_...), with
    // no recursive common table expression. E_INVALIDARG with error info when it is
    // refused or invalid.
    HRESULT PrepareQuery(std::u16string_view sql, int parameters, Statement& out, const char* source);
    // Runs caller SQL: every statement in turn, with transaction control, savepoints,
    // ATTACH and DETACH refused.
    HRESULT ExecuteCallerSql(std::u16string_view sql, const char* source);

    // Every call of a caller runs under a budget of SQLite's virtual-machine steps (all
    // the statements of the call together, the file's own triggers included): a statement
    // still running when it is spent ends with SQLITE_INTERRUPT, so that a query that runs
    // away ends with an error instead of holding the workspace. The budget is armed for
    // the scope of the outermost call; work outside any call (closing, a cursor's
    // destructor) has none.
    class CallBudget {
    public:
        explicit CallBudget(Connection& connection) noexcept;
        ~CallBudget();
        CallBudget(const CallBudget&) = delete;
        CallBudget& operator=(const CallBudget&) = delete;

    private:
        Connection& m_connection;
        bool m_armed;
    };
    // The steps a call may take (4e9 by default, tens of seconds of work). For tests.
    static void SetCallBudget(LONGLONG steps) noexcept;
    static LONGLONG GetCallBudget() noexcept;
    // The SQLite VFS that connections opened from now on use, by its registered name
    // (nullptr: SQLite's default). For tests that put a VFS of their own under the engine;
    // the name must stay valid while it is in use.
    static void UseVfs(const char* name) noexcept;

    int Begin() noexcept;  // BEGIN IMMEDIATE: the write lock is taken at once
    int Commit() noexcept;
    int Rollback() noexcept;
    int OpenSavepoint(SavepointName name) noexcept;
    int ReleaseSavepoint(SavepointName name) noexcept;
    // Undoes what was written since the savepoint opened, and ends it.
    int RollBackToSavepoint(SavepointName name) noexcept;
    // True while SQLite holds a transaction (one the engine began, or a savepoint's).
    bool InSqliteTransaction() const noexcept;

    LONGLONG LastInsertRowid() const noexcept;
    int Changes() const noexcept;
    // SQLite's message of the last failure, for the server log only.
    const char* Message() const noexcept;

private:
    static int Progress(void* connection) noexcept;
    void Configure() noexcept;
    int PrepareOne(std::u16string_view sql, Statement& out) noexcept;
    // A savepoint's open (0), release (1) or roll back to (2) on the server and the front.
    int MirrorSavepoint(SavepointName name, int what) noexcept;
    // Runs a savepoint's open (0), release (1) or roll back to (2): each statement is
    // prepared at its first use and kept for the connection, so that a savepoint costs
    // no parse.
    int RunSavepoint(SavepointName name, int what) noexcept;

    // The SQLite result of a failure of the server's side.
    int ServerFailed(HRESULT hr, const char* source) noexcept;

    sqlite3* m_db = nullptr;
    std::unique_ptr<server::ServerTables> m_server;
    Statement m_savepoints[3][3];
    bool m_budgeted = false;
    LONGLONG m_remaining = 0;  // progress calls left in the call's budget
};

// A step savepoint for a scope: what was written inside it is undone unless it is released.
class Savepoint {
public:
    explicit Savepoint(Connection& connection) noexcept
        : m_connection(connection), m_rc(connection.OpenSavepoint(SavepointName::Step)) {}
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint() { RollBack(); }
    // The SQLite result of opening it.
    int Status() const noexcept { return m_rc; }
    int Release() noexcept;
    void RollBack() noexcept;

private:
    Connection& m_connection;
    int m_rc;
    bool m_open = m_rc == 0;
};

}  // namespace gdb
