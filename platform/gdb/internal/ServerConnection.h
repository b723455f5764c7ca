// The PostgreSQL connection of a workspace on a database server: the second backend of the
// engine's SQL core beside the SQLite connection (Connection.h), with the same savepoints and
// the same rules. Every statement goes through the extended-query protocol: one statement a
// call, every value a bound parameter, so no text from outside is ever parsed as SQL of its
// own. Failures keep the server's SQLSTATE and message for the server log; the texts that
// reach callers are plain and never hold the connection's credentials.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/gdb/internal/Connection.h"

struct pg_conn;
struct pg_result;

namespace gdb {

// Where a server geodatabase lives and who connects to it. The password may be empty: libpq
// then takes it from the user's password file (PGPASSFILE or ~/.pgpass).
struct ServerAddress {
    std::string host;      // a host name, or the folder of the server's Unix socket
    std::string port;      // empty: libpq's default
    std::string database;  // the PostgreSQL database
    std::string user;
    std::string password;
    std::string geodatabase;  // the schema that holds the geodatabase

    // Clears the password from memory.
    void ForgetPassword() noexcept;
};

// The result of one statement, freed on destruction. Values are read in text form.
class ServerResult {
public:
    ServerResult() = default;
    explicit ServerResult(pg_result* r) noexcept : m_result(r) {}
    ServerResult(ServerResult&& o) noexcept : m_result(o.m_result) { o.m_result = nullptr; }
    ServerResult& operator=(ServerResult&& o) noexcept;
    ServerResult(const ServerResult&) = delete;
    ServerResult& operator=(const ServerResult&) = delete;
    ~ServerResult();

    pg_result* Get() const noexcept { return m_result; }
    int Rows() const noexcept;
    int Columns() const noexcept;
    bool IsNull(int row, int col) const noexcept;
    // The column's text (UTF-8) as the server sent it.
    std::string_view Utf8(int row, int col) const noexcept;
    LONGLONG Int64(int row, int col) const noexcept;
    double Double(int row, int col) const noexcept;
    std::u16string Text(int row, int col) const;
    // The bytes of a bytea column.
    bool Bytes(int row, int col, std::vector<uint8_t>& out) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    LONGLONG Changed() const noexcept;

private:
    pg_result* m_result = nullptr;
};

// The parameters of one statement, in order ($1, $2, ...). Text goes as UTF-8 text, bytes
// as binary; nothing is copied into the SQL.
class ServerParameters {
public:
    void Clear() noexcept;
    void Null();
    void Int64(LONGLONG v);
    void Double(double v);
    // False, adding nothing, when the text has no UTF-8 form or holds U+0000 (a lone
    // surrogate, or a NUL that PostgreSQL's text cannot hold).
    bool Text(std::u16string_view text);
    void Utf8(std::string text);
    void Bytes(const void* data, size_t size);
    int Count() const noexcept { return static_cast<int>(m_values.size()); }
    // The bytes of parameter i (0-based) and whether they go in binary form.
    const std::string& ValueAt(int i) const noexcept { return m_values[static_cast<size_t>(i)].bytes; }
    bool BinaryAt(int i) const noexcept { return m_values[static_cast<size_t>(i)].binary; }

    struct Item {
        std::string bytes;
        bool null = false;
        bool binary = false;
    };

private:
    friend class ServerConnection;
    std::vector<Item> m_values;
};

class ServerConnection {
public:
    ServerConnection() = default;
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    ~ServerConnection() { Close(); }

    // Connects with the address (the password, when given, is passed to libpq as a value of
    // its own, never inside a connection text) and sets the session: UTF-8, the lock
    // time-out of the engine, no search path but the geodatabase's schema.
    // E_ACCESSDENIED for credentials the server refuses, GDB_E_WORKSPACE_IO for a server
    // that cannot be reached, GDB_E_NOT_A_WORKSPACE for a database that does not exist;
    // each with a plain error text.
    HRESULT Open(const ServerAddress& address, const char* source);
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_conn != nullptr; }
    // The process id of the server's side of the connection.
    int ServerProcess() const noexcept;

    // Runs one statement of trusted engine SQL with its parameters ($1, ...). S_OK, or the
    // engine HRESULT of the server's failure (no error info set: see Fail).
    HRESULT Run(std::string_view sql, const ServerParameters* parameters = nullptr, ServerResult* out = nullptr) noexcept;
    HRESULT Run(std::u16string_view sql, const ServerParameters* parameters = nullptr, ServerResult* out = nullptr) noexcept;
    // Prepares a named statement once on the connection; Execute runs it.
    HRESULT Prepare(const std::string& name, std::string_view sql, int parameters) noexcept;
    HRESULT Execute(const std::string& name, const ServerParameters& parameters, ServerResult* out = nullptr) noexcept;
    // Runs a prepared statement inside the transaction under a savepoint of its own, which a
    // failure rolls back to: the statement is undone alone and the transaction goes on.
    HRESULT ExecuteUnder(const char* savepoint, const std::string& name, const ServerParameters& parameters,
                         ServerResult* out = nullptr) noexcept;

    // The transaction and savepoints, as on SQLite: a savepoint opened outside a
    // transaction begins one that its release commits.
    HRESULT Begin() noexcept;
    HRESULT Commit() noexcept;
    HRESULT Rollback() noexcept;
    HRESULT OpenSavepoint(SavepointName name) noexcept;
    HRESULT ReleaseSavepoint(SavepointName name) noexcept;
    // Undoes what was written since the savepoint opened, and ends it.
    HRESULT RollBackToSavepoint(SavepointName name) noexcept;
    // True while the server holds a transaction of this connection.
    bool InServerTransaction() const noexcept;
    // True when a statement failed inside the transaction, which the server now refuses
    // to go on with until it is rolled back (to a savepoint or as a whole).
    bool TransactionFailed() const noexcept;

    // An application lock of the engine, as a transaction-independent advisory lock of the
    // server keyed by the lock's GUID: polled until the time-out (ms). S_OK when taken,
    // S_FALSE when another session holds it still.
    HRESULT TryApplicationLock(REFGUID lock, LONG timeoutMs) noexcept;
    HRESULT ReleaseApplicationLock(REFGUID lock) noexcept;

    // The SQLSTATE and the server's message of the last failure (message without the
    // password), for the server log only.
    const std::string& SqlState() const noexcept { return m_state; }
    const std::string& Message() const noexcept { return m_message; }
    // Logs the last failure with `source` and sets an error with the plain `text` (or the
    // engine's own text for busy, constraint and not-null failures); returns `hr`.
    HRESULT Fail(HRESULT hr, REFIID iid, const char* source, const char16_t* text) const noexcept;

    // The time a statement waits for a lock another connection holds before it fails as
    // busy (ms; 5000 by default, the SQLite connection's busy time-out). For tests;
    // connections opened from now on use it.
    static void SetLockTimeout(LONG ms) noexcept;
    static LONG GetLockTimeout() noexcept;

private:
    HRESULT Finish(pg_result* result, ServerResult* out) noexcept;
    HRESULT Exec(const char* sql) noexcept { return Run(std::string_view(sql)); }
    void Remember(const char* state, const char* message) noexcept;
    void EndTransaction() noexcept;
    // Ends the newest savepoint `n` (and those after it): true when it began the transaction.
    bool PopSavepoint(int n) noexcept;

    pg_conn* m_conn = nullptr;
    std::string m_password;  // only to keep it out of the messages the server log gets
    std::string m_state;
    std::string m_message;
    // The engine's open savepoints, oldest first, and whether the oldest began the transaction.
    std::vector<int> m_savepoints;
    bool m_begunBySavepoint = false;
};

// The engine HRESULT of a SQLSTATE.
HRESULT MapServerState(std::string_view state) noexcept;

}  // namespace gdb
