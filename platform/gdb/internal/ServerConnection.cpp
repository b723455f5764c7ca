/*
 * Carries SQL to a PostgreSQL session through libpq and brings back results and HRESULTs. Spread
 * lays bound parameters out as the arrays libpq wants; Run, Prepare, Execute and ExecuteUnder hand
 * the outcome to Finish, which passes the result on or stores the server's state and message with
 * Remember. Fail reads that stored failure, so it belongs right after the call that failed. Open
 * comes before any statement. m_savepoints and m_begunBySavepoint mirror the server's transaction,
 * so transactions have to be begun and ended through the methods here, or the mirror goes stale.
 */
#include "platform/gdb/internal/ServerConnection.h"

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/SqlQuote.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/Text.h"

namespace gdb {

void ServerAddress::ForgetPassword() noexcept {
    // volatile stores: the compiler may not drop them as dead.
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
    // Comes after the overwriting: the loop counts by size(), which clear() sets to zero while the
    // old characters stay in the buffer.
    password.clear();
}

// --- ServerResult ---

ServerResult& ServerResult::operator=(ServerResult&& o) noexcept {
    // A self-move would free the result and then lose it. Otherwise the old result is freed first
    // and the source gives up its pointer, so that PQclear runs once for each result.
    if (this != &o) {
        if (m_result) PQclear(m_result);
        m_result = o.m_result;
        o.m_result = nullptr;
    }
    return *this;
}
ServerResult::~ServerResult() {
    if (m_result) PQclear(m_result);
}
int ServerResult::Rows() const noexcept { return m_result ? PQntuples(m_result) : 0; }
int ServerResult::Columns() const noexcept { return m_result ? PQnfields(m_result) : 0; }
bool ServerResult::IsNull(int row, int col) const noexcept { return !m_result || PQgetisnull(m_result, row, col); }
// The view points into the libpq result: it is valid only until this object is destroyed or
// assigned to.
std::string_view ServerResult::Utf8(int row, int col) const noexcept {
    if (!m_result) return {};
    return std::string_view(PQgetvalue(m_result, row, col), static_cast<size_t>(PQgetlength(m_result, row, col)));
}
// SQL NULL reads as 0 here and in Double, because libpq gives an empty string for it; ask IsNull
// first where the two must be told apart.
LONGLONG ServerResult::Int64(int row, int col) const noexcept {
    return m_result ? std::strtoll(PQgetvalue(m_result, row, col), nullptr, 10) : 0;
}
double ServerResult::Double(int row, int col) const noexcept {
    return m_result ? std::strtod(PQgetvalue(m_result, row, col), nullptr) : 0;
}
std::u16string ServerResult::Text(int row, int col) const { return Utf8ToUtf16(Utf8(row, col)); }
// False stands for no result, SQL NULL, or no memory for the decoded copy, and leaves `out` empty;
// a value of zero bytes gives true with `out` empty as well.
bool ServerResult::Bytes(int row, int col, std::vector<uint8_t>& out) const {
    out.clear();
    if (!m_result || PQgetisnull(m_result, row, col)) return false;
    if (PQfformat(m_result, col) == 1) {
        std::string_view v = Utf8(row, col);
        out.assign(v.begin(), v.end());
        return true;
    }
    // The statements run here ask for text results, so a bytea arrives in its escaped form and has
    // to be decoded. The decoded buffer is libpq's own and goes back through PQfreemem.
    size_t size = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(m_result, row, col)), &size);
    if (!bytes) return false;
    out.assign(bytes, bytes + size);
    PQfreemem(bytes);
    return true;
}
LONGLONG ServerResult::Changed() const noexcept {
    if (!m_result) return 0;
    // PQcmdTuples gives an empty string for a command that has no row count, such as BEGIN; that
    // becomes 0.
    const char* n = PQcmdTuples(m_result);
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

// --- ServerParameters ---

void ServerParameters::Clear() noexcept { m_values.clear(); }
void ServerParameters::Null() { m_values.push_back(Item{{}, true, false}); }
void ServerParameters::Int64(LONGLONG v) { m_values.push_back(Item{std::to_string(v), false, false}); }
void ServerParameters::Double(double v) {
    char text[32];
    // Shortest text that reads back as the same double; the server's float8 input takes it.
    int n = std::snprintf(text, sizeof text, "%.17g", v);
    // printf's spelling of these values depends on the C library, so they are written as the
    // server reads them. NaN is the one value unequal to itself.
    if (v != v) n = std::snprintf(text, sizeof text, "NaN");
    else if (v == 1.0 / 0.0) n = std::snprintf(text, sizeof text, "Infinity");
    else if (v == -1.0 / 0.0) n = std::snprintf(text, sizeof text, "-Infinity");
    m_values.push_back(Item{std::string(text, static_cast<size_t>(n)), false, false});
}
// Text parameters travel as C strings, so an inner NUL would cut the value short; it is refused,
// as is malformed UTF-16. Nothing is added on false: a caller that went on would have the later
// values bound one place too early.
bool ServerParameters::Text(std::u16string_view text) {
    std::string utf8;
    if (text.find(u'\0') != std::u16string_view::npos || !Utf16ToUtf8Strict(text, utf8)) return false;
    m_values.push_back(Item{std::move(utf8), false, false});
    return true;
}
void ServerParameters::Utf8(std::string text) { m_values.push_back(Item{std::move(text), false, false}); }
// Marked binary, so the bytes go out unescaped with their length and may hold zeros.
void ServerParameters::Bytes(const void* data, size_t size) {
    m_values.push_back(Item{std::string(static_cast<const char*>(data), size), false, true});
}

// --- errors ---

namespace {

// Milliseconds, shared by all connections of the process. Open reads it once, so a new value
// reaches only the sessions opened afterwards.
std::atomic<LONG> g_lockTimeout{5000};

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// Turns a five-character SQLSTATE into an HRESULT. The exact codes are tested before their class,
// the first two characters: 23502 gives GDB_E_FIELD_NOT_NULLABLE, while 23505 falls through to
// "23" and gives GDB_E_CONSTRAINT. A new exact code of class 22, 23 or 42 has to stand above its
// class's line.
HRESULT MapServerState(std::string_view state) noexcept {
    if (state.size() != 5) return E_FAIL;
    // Waiting for another connection ran out, or the server chose this transaction to end
    // a conflict: busy, as SQLite's busy time-out is.
    if (state == "55P03" || state == "40001" || state == "40P01") return GDB_E_WORKSPACE_BUSY;
    // A statement that ran past its time-out, as a call that spent its budget on SQLite.
    if (state == "57014") return E_ABORT;
    if (state == "23502") return GDB_E_FIELD_NOT_NULLABLE;
    if (StartsWith(state, "23")) return GDB_E_CONSTRAINT;
    if (state == "22001") return GDB_E_VALUE_TOO_LONG;
    if (state == "42P01") return GDB_E_TABLE_NOT_FOUND;
    if (state == "42P07") return GDB_E_TABLE_EXISTS;
    if (state == "42703") return GDB_E_FIELD_NOT_FOUND;
    if (state == "42701") return GDB_E_DUPLICATE_FIELD;
    if (state == "3D000" || state == "3F000") return GDB_E_NOT_A_WORKSPACE;  // no such database, no such schema
    if (StartsWith(state, "28") || state == "42501" || state == "25006") return E_ACCESSDENIED;
    if (StartsWith(state, "08") || StartsWith(state, "57P") || StartsWith(state, "58")) return GDB_E_WORKSPACE_IO;
    if (StartsWith(state, "53")) return E_OUTOFMEMORY;
    if (StartsWith(state, "22") || StartsWith(state, "42")) return E_INVALIDARG;
    return E_FAIL;
}

// Keeps the last failure for Fail. Success does not reset it, so the stored state and message mean
// something only straight after a failed call.
void ServerConnection::Remember(const char* state, const char* message) noexcept {
    try {
        m_state = state ? state : "";
        m_message = message ? message : "";
        while (!m_message.empty() && (m_message.back() == '\n' || m_message.back() == ' ')) m_message.pop_back();
        // The server never repeats a password, but a message may quote what it was given.
        if (!m_password.empty())
            for (size_t at; (at = m_message.find(m_password)) != std::string::npos;)
                m_message.replace(at, m_password.size(), "********");
    } catch (const std::exception&) {
        // The masking may have stopped halfway, so the whole message is dropped rather than kept
        // with the password in it.
        m_message.clear();
    }
}

// The server's own words go to LogDetail only; the error info gets a plain sentence. For the four
// codes below that sentence replaces the caller's `text`, as the cause says more than the action
// that failed.
HRESULT ServerConnection::Fail(HRESULT hr, REFIID iid, const char* source, const char16_t* text) const noexcept {
    try {
        LogDetail(source, (m_state.empty() ? std::string() : m_state + ": ") + m_message);
    } catch (const std::exception&) {
    }
    const char16_t* plain = text;
    if (hr == GDB_E_FIELD_NOT_NULLABLE) plain = u"A field that is not nullable was given no value.";
    else if (hr == GDB_E_CONSTRAINT) plain = u"The change breaks a constraint of the table.";
    else if (hr == GDB_E_WORKSPACE_BUSY) plain = u"The workspace is in use by another connection.";
    else if (hr == E_OUTOFMEMORY) plain = u"The server ran out of resources.";
    return gdb::Fail(hr, iid, plain);
}

// --- ServerConnection ---

HRESULT ServerConnection::Open(const ServerAddress& address, const char* source) {
    // Lets one object be opened again: the former session, its savepoints and its password go
    // first. The new password is kept until Close because Remember needs it for masking.
    Close();
    m_password = address.password;
    const std::string connectTimeout = "10";
    // Each value is one keyword's value: nothing in them is read as another keyword.
    const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "client_encoding",
                          "application_name", "sslmode", nullptr};
    // Pairs up with `keys` by position, both ended by a null. An empty part of the address is
    // passed as null, which libpq skips in favour of its own default.
    const char* values[] = {address.host.empty() ? nullptr : address.host.c_str(),
                            address.port.empty() ? nullptr : address.port.c_str(),
                            address.database.empty() ? nullptr : address.database.c_str(),
                            address.user.empty() ? nullptr : address.user.c_str(),
                            address.password.empty() ? nullptr : address.password.c_str(),
                            connectTimeout.c_str(),
                            "UTF8",
                            "quorvel",
                            "prefer",
                            nullptr};
    // The final 0 keeps libpq from expanding dbname: a database name holding "=" stays a name and
    // is not parsed as a connection string.
    m_conn = PQconnectdbParams(keys, values, 0);
    if (!m_conn) {
        Remember("", "out of memory");
        return Fail(E_OUTOFMEMORY, IWorkspaceFactory::iid, source, u"The server connection could not be made.");
    }
    // A failed attempt still returns a connection object, which holds the message and must be
    // given to PQfinish.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(m_conn);
        // libpq reports the reason of a failed connection as text only.
        HRESULT hr = GDB_E_WORKSPACE_IO;
        const char16_t* text = u"The database server could not be reached.";
        if (message.find("password") != std::string::npos || message.find("authentication") != std::string::npos ||
            message.find("role \"") != std::string::npos) {
            hr = E_ACCESSDENIED;
            text = u"The database server refused the user or the password.";
        } else if (message.find("database \"") != std::string::npos && message.find("does not exist") != std::string::npos) {
            hr = GDB_E_NOT_A_WORKSPACE;
            text = u"The database server holds no such database.";
        }
        // There is no result to take a SQLSTATE from, so one is supplied that MapServerState would
        // turn into the same HRESULT: 28000 for access denied, 3D000 for no such database, 08001
        // for the rest.
        Remember(hr == E_ACCESSDENIED ? "28000" : hr == GDB_E_NOT_A_WORKSPACE ? "3D000" : "08001", message.c_str());
        PQfinish(m_conn);
        m_conn = nullptr;
        return Fail(hr, IWorkspaceFactory::iid, source, text);
    }
    // The session's settings, each value bound.
    ServerParameters p;
    p.Utf8(std::to_string(g_lockTimeout.load()));
    HRESULT hr = Run("SELECT set_config('lock_timeout', $1, false)", &p);
    if (SUCCEEDED(hr)) {
        p.Clear();
        // search_path is a list, so the schema goes in quoted: a name like a,b would otherwise be
        // read as two schemas. With no geodatabase only the system catalog is searched, and
        // unqualified names find no user tables.
        p.Utf8(address.geodatabase.empty() ? std::string("pg_catalog")
                                           : ToUtf8(QuoteIdentifier(Utf8ToUtf16(address.geodatabase))));
        hr = Run("SELECT set_config('search_path', $1, false)", &p);
    }
    // Zero turns this time-out off, so the server does not end a session whose transaction stays
    // idle between calls.
    if (SUCCEEDED(hr)) hr = Run("SELECT set_config('idle_in_transaction_session_timeout', '0', false)");
    // The server's notices (a drop that cascades, ...) are not for the caller's terminal.
    if (SUCCEEDED(hr)) hr = Run("SELECT set_config('client_min_messages', 'warning', false)");
    // A backslash in a string literal is a backslash, as on SQLite.
    if (SUCCEEDED(hr)) hr = Run("SELECT set_config('standard_conforming_strings', 'on', false)");
    // A session with only some of its settings would resolve names or wait for locks differently,
    // so it is closed rather than handed out.
    if (FAILED(hr)) {
        Fail(hr, IWorkspaceFactory::iid, source, u"The server connection could not be set up.");
        Close();
        return hr;
    }
    return S_OK;
}

// Ending the session makes the server roll back an open transaction and drop its advisory locks,
// so the savepoint list is emptied too. m_state and m_message stay, and a failure can still be
// reported after closing.
void ServerConnection::Close() noexcept {
    if (m_conn) PQfinish(m_conn);
    m_conn = nullptr;
    EndTransaction();
    volatile char* p = m_password.data();
    for (size_t i = 0; i < m_password.size(); ++i) p[i] = 0;
    m_password.clear();
}

int ServerConnection::ServerProcess() const noexcept { return m_conn ? PQbackendPID(m_conn) : 0; }

// Takes ownership of `result`: it moves to `out` on success and is freed on return otherwise.
// `out` is left untouched on failure.
HRESULT ServerConnection::Finish(pg_result* result, ServerResult* out) noexcept {
    ServerResult r(result);
    if (!result) {
        Remember("08006", PQerrorMessage(m_conn));
        return PQstatus(m_conn) == CONNECTION_BAD ? GDB_E_WORKSPACE_IO : E_OUTOFMEMORY;
    }
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (out) *out = std::move(r);
        return S_OK;
    }
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    Remember(state, PQresultErrorMessage(result));
    // An error without a SQLSTATE was raised by libpq itself, not by the server; the connection's
    // status then tells a lost connection from other failures.
    if (!state) return PQstatus(m_conn) == CONNECTION_BAD ? GDB_E_WORKSPACE_IO : E_FAIL;
    return MapServerState(state);
}

namespace {

struct Arrays {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

// The arrays point into the items' own strings, so the parameters must stay unchanged until libpq
// has sent them. A null pointer means SQL NULL; an empty value keeps a non-null pointer and so
// stays distinct from it. libpq uses the lengths for binary items only.
void Spread(const ServerParameters::Item* items, int n, Arrays& a) {
    a.values.resize(static_cast<size_t>(n));
    a.lengths.resize(static_cast<size_t>(n));
    a.formats.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto& item = items[i];
        a.values[static_cast<size_t>(i)] = item.null ? nullptr : item.bytes.data();
        a.lengths[static_cast<size_t>(i)] = static_cast<int>(item.bytes.size());
        a.formats[static_cast<size_t>(i)] = item.binary ? 1 : 0;
    }
}

}  // namespace

HRESULT ServerConnection::Run(std::string_view sql, const ServerParameters* parameters, ServerResult* out) noexcept {
    if (!m_conn) return GDB_E_WORKSPACE_IO;
    try {
        // libpq wants a terminated string, which a string_view does not promise.
        std::string text(sql);
        Arrays a;
        const int n = parameters ? parameters->Count() : 0;
        if (n) Spread(parameters->m_values.data(), n, a);
        // PQexecParams always speaks the extended protocol: the server refuses a second
        // statement in the text.
        return Finish(PQexecParams(m_conn, text.c_str(), n, nullptr, n ? a.values.data() : nullptr,
                                   n ? a.lengths.data() : nullptr, n ? a.formats.data() : nullptr, 0),
                      out);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ServerConnection::Run(std::u16string_view sql, const ServerParameters* parameters, ServerResult* out) noexcept {
    std::string utf8;
    if (!Utf16ToUtf8Strict(sql, utf8)) return E_INVALIDARG;
    return Run(std::string_view(utf8), parameters, out);
}

HRESULT ServerConnection::Prepare(const std::string& name, std::string_view sql, int parameters) noexcept {
    if (!m_conn) return GDB_E_WORKSPACE_IO;
    try {
        std::string text(sql);
        HRESULT hr = Finish(PQprepare(m_conn, name.c_str(), text.c_str(), parameters, nullptr), nullptr);
        if (FAILED(hr)) return hr;
        // The server's own count of the statement's parameters.
        ServerResult described(PQdescribePrepared(m_conn, name.c_str()));
        if (!described.Get() || PQresultStatus(described.Get()) != PGRES_COMMAND_OK) return E_FAIL;
        // PQprepare does not check the count when no types are given, so the server is asked. SQL
        // that holds $1 and $2 but is prepared with `parameters` 1 is refused here, not at its
        // first execution.
        if (PQnparams(described.Get()) != parameters) {
            Remember("42P02", "the statement has parameters of its own");
            return E_INVALIDARG;
        }
        return S_OK;
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ServerConnection::Execute(const std::string& name, const ServerParameters& parameters, ServerResult* out) noexcept {
    if (!m_conn) return GDB_E_WORKSPACE_IO;
    try {
        Arrays a;
        const int n = parameters.Count();
        if (n) Spread(parameters.m_values.data(), n, a);
        return Finish(PQexecPrepared(m_conn, name.c_str(), n, n ? a.values.data() : nullptr,
                                     n ? a.lengths.data() : nullptr, n ? a.formats.data() : nullptr, 0),
                      out);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
}

// Runs a prepared statement so that its failure leaves the surrounding transaction usable. The
// server takes SAVEPOINT only inside a transaction, so one must be open. The savepoint's name goes
// into the SQL as it stands and has to be a plain identifier. It is gone again on return and never
// enters m_savepoints.
HRESULT ServerConnection::ExecuteUnder(const char* savepoint, const std::string& name, const ServerParameters& parameters,
                                       ServerResult* out) noexcept {
    if (!m_conn) return GDB_E_WORKSPACE_IO;
    Arrays a;
    std::string open, release, undo, state, message;
    try {
        const int n = parameters.Count();
        if (n) Spread(parameters.m_values.data(), n, a);
        open = std::string("SAVEPOINT ") + savepoint;
        release = std::string("RELEASE ") + savepoint;
        undo = std::string("ROLLBACK TO ") + savepoint;
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    // The savepoint, the statement and the release travel together: one round trip. Nothing
    // below allocates outside libpq, so the pipeline always ends.
    const int n = parameters.Count();
    if (!PQenterPipelineMode(m_conn)) return Finish(nullptr, nullptr);
    const bool sent = PQsendQueryParams(m_conn, open.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      PQsendQueryPrepared(m_conn, name.c_str(), n, n ? a.values.data() : nullptr, n ? a.lengths.data() : nullptr,
                                          n ? a.formats.data() : nullptr, 0) &&
                      PQsendQueryParams(m_conn, release.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) &&
                      PQpipelineSync(m_conn);
    // One slot each for the savepoint, the statement and the release, in the order sent.
    HRESULT results[3] = {E_FAIL, E_FAIL, E_FAIL};
    bool kept = false;  // the statement's failure, kept aside from later ones
    if (sent) {
        for (int i = 0; i < 3; ++i) {
            pg_result* r = PQgetResult(m_conn);
            // After a failure the server skips the rest of the pipeline up to the sync. If the
            // statement fails with 23505, the slots are S_OK, GDB_E_CONSTRAINT, E_ABORT, and the
            // caller gets the middle one.
            if (r && PQresultStatus(r) == PGRES_PIPELINE_ABORTED) {
                PQclear(r);
                results[i] = E_ABORT;
            } else {
                results[i] = Finish(r, i == 1 ? out : nullptr);
                if (FAILED(results[i]) && !kept) {
                    // Later calls of Finish, those of the undo included, may overwrite the stored
                    // failure. Swapping needs no memory, so this step cannot fail.
                    state.swap(m_state);
                    message.swap(m_message);
                    kept = true;
                }
            }
            while (pg_result* rest = PQgetResult(m_conn)) PQclear(rest);  // the end of this query's results
        }
        // The sync has a result of its own; it must be read before libpq agrees to leave pipeline
        // mode.
        if (pg_result* sync = PQgetResult(m_conn)) PQclear(sync);
    }
    PQexitPipelineMode(m_conn);
    if (!sent) return Finish(nullptr, nullptr);
    HRESULT hr = FAILED(results[0]) ? results[0] : FAILED(results[1]) ? results[1] : results[2];
    if (SUCCEEDED(results[0]) && FAILED(results[1])) {
        // What the statement did is undone; the transaction goes on.
        Exec(undo.c_str());
        Exec(release.c_str());
    }
    if (kept) {
        m_state.swap(state);
        m_message.swap(message);
    }
    return hr;
}

namespace {

// The row is the SavepointName cast to int, so the rows must follow the order of its enumerators,
// with one row for each.
constexpr const char* kServerSavepointSql[3][3] = {
    // open, release, roll back to
    {"SAVEPOINT gdb_step", "RELEASE gdb_step", "ROLLBACK TO gdb_step"},
    {"SAVEPOINT gdb_pending_rows", "RELEASE gdb_pending_rows", "ROLLBACK TO gdb_pending_rows"},
    {"SAVEPOINT gdb_edit_operation", "RELEASE gdb_edit_operation", "ROLLBACK TO gdb_edit_operation"},
};

}  // namespace

HRESULT ServerConnection::Begin() noexcept {
    HRESULT hr = Exec("BEGIN");
    // A transaction begun here has m_begunBySavepoint false, so releasing its outermost savepoint
    // does not commit it.
    if (SUCCEEDED(hr)) EndTransaction();
    return hr;
}
HRESULT ServerConnection::Commit() noexcept {
    EndTransaction();
    // COMMIT of a failed transaction rolls it back and says so only in its command tag.
    const bool failed = TransactionFailed();
    // The failed state is read before this line, because afterwards the connection is idle and
    // shows no trace of it.
    HRESULT hr = Exec("COMMIT");
    if (SUCCEEDED(hr) && failed) {
        Remember("40000", "the transaction failed and was rolled back");
        return GDB_E_TRANSACTION_LOST;
    }
    return hr;
}
HRESULT ServerConnection::Rollback() noexcept {
    EndTransaction();
    return Exec("ROLLBACK");
}
void ServerConnection::EndTransaction() noexcept {
    m_savepoints.clear();
    m_begunBySavepoint = false;
}
HRESULT ServerConnection::OpenSavepoint(SavepointName name) noexcept {
    const int n = static_cast<int>(name);
    // Room for the savepoint first: once the server holds it, nothing can fail before it is
    // counted.
    try {
        m_savepoints.reserve(m_savepoints.size() + 1);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    // Without a transaction one is begun for this savepoint, and m_begunBySavepoint records that
    // ending the savepoint ends it too. EndTransaction empties m_savepoints but keeps its
    // capacity, so the room reserved above still serves push_back.
    const bool begins = !InServerTransaction();
    if (begins) {
        // The server has savepoints inside transactions only.
        if (HRESULT hr = Exec("BEGIN"); FAILED(hr)) return hr;
        EndTransaction();
    }
    HRESULT hr = Exec(kServerSavepointSql[n][0]);
    if (FAILED(hr)) {
        if (begins) Rollback();
        return hr;
    }
    if (begins) m_begunBySavepoint = true;
    m_savepoints.push_back(n);
    return S_OK;
}
// Returns true when the caller must now end the transaction as well. With m_savepoints {0, 1, 2}
// and n = 1 the list shrinks to {0} and the answer is false; then n = 0 empties it, and the answer
// is m_begunBySavepoint. A name that is not open changes nothing.
bool ServerConnection::PopSavepoint(int n) noexcept {
    // As on SQLite: the newest savepoint of the name ends, with those opened after it; the
    // transaction ends with it when that savepoint began it.
    for (size_t i = m_savepoints.size(); i-- > 0;) {
        if (m_savepoints[i] != n) continue;
        m_savepoints.resize(i);
        return i == 0 && m_begunBySavepoint;
    }
    return false;
}
HRESULT ServerConnection::ReleaseSavepoint(SavepointName name) noexcept {
    const int n = static_cast<int>(name);
    HRESULT hr = Exec(kServerSavepointSql[n][1]);
    // The savepoint is dropped from the list even when RELEASE failed. If it began the
    // transaction, a failed release rolls back instead of committing, and the release's error is
    // the one returned.
    if (PopSavepoint(n)) {
        HRESULT committed = FAILED(hr) ? Rollback() : Commit();
        if (SUCCEEDED(hr)) hr = committed;
    }
    return hr;
}
HRESULT ServerConnection::RollBackToSavepoint(SavepointName name) noexcept {
    const int n = static_cast<int>(name);
    HRESULT hr = Exec(kServerSavepointSql[n][2]);
    // ROLLBACK TO undoes the work but leaves the savepoint open, so it is released as well;
    // otherwise the server would hold one more than m_savepoints counts.
    HRESULT released = Exec(kServerSavepointSql[n][1]);
    if (PopSavepoint(n)) {
        HRESULT ended = Rollback();
        if (SUCCEEDED(released)) released = ended;
    }
    return FAILED(hr) ? hr : released;
}
// A failed transaction counts too: the server keeps it open, refusing further work, until it is
// rolled back.
bool ServerConnection::InServerTransaction() const noexcept {
    if (!m_conn) return false;
    const PGTransactionStatusType s = PQtransactionStatus(m_conn);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}
bool ServerConnection::TransactionFailed() const noexcept { return m_conn && PQtransactionStatus(m_conn) == PQTRANS_INERROR; }

// --- application locks ---

namespace {

// The two 32-bit keys of a lock GUID, as parameters: its first eight bytes and its last
// eight, each folded.
HRESULT LockKeys(REFGUID g, ServerParameters& p) noexcept {
    // Processes meet on a lock only by computing the same two keys, so neither the folding nor the
    // split may change. Each step multiplies by 131 and adds a byte, wrapping at 32 bits: after
    // bytes 1 and 2, k1 is 1 * 131 + 2 = 133. The casts below make the keys signed, as int4 is.
    uint8_t bytes[16];
    std::memcpy(bytes, &g, 16);
    uint32_t k1 = 0, k2 = 0;
    for (int i = 0; i < 8; ++i) k1 = k1 * 131u + bytes[i];
    for (int i = 8; i < 16; ++i) k2 = k2 * 131u + bytes[i];
    try {
        p.Int64(static_cast<int32_t>(k1));
        p.Int64(static_cast<int32_t>(k2));
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace

// Polls, since pg_try_advisory_lock never waits. The lock is tried before the clock is read, so a
// timeout of 0 or less still makes one attempt; 50 ms gives tries at about 0, 20, 40 and 60 ms.
// S_FALSE means another session held it throughout. The lock belongs to the session, not the
// transaction, and a session that takes it twice must release it twice.
HRESULT ServerConnection::TryApplicationLock(REFGUID lock, LONG timeoutMs) noexcept {
    ServerParameters p;
    if (HRESULT hr = LockKeys(lock, p); FAILED(hr)) return hr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        ServerResult r;
        HRESULT hr = Run("SELECT pg_try_advisory_lock($1::int4, $2::int4)", &p, &r);
        if (FAILED(hr)) return hr;
        if (r.Rows() == 1 && r.Utf8(0, 0) == "t") return S_OK;
        if (std::chrono::steady_clock::now() >= until) return S_FALSE;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HRESULT ServerConnection::ReleaseApplicationLock(REFGUID lock) noexcept {
    ServerParameters p;
    if (HRESULT hr = LockKeys(lock, p); FAILED(hr)) return hr;
    // The server answers false, not an error, when this session does not hold the lock; S_OK
    // therefore says only that the statement ran.
    return Run("SELECT pg_advisory_unlock($1::int4, $2::int4)", &p);
}

void ServerConnection::SetLockTimeout(LONG ms) noexcept { g_lockTimeout.store(ms); }
LONG ServerConnection::GetLockTimeout() noexcept { return g_lockTimeout.load(); }

}  // namespace gdb
