/*
 * Gives a test its own PostgreSQL database: the constructor only picks a name, Make creates the
 * database and the destructor drops it. Run and Query share one connection, opened on first use
 * and kept, so session settings made by one call hold for the next. ReadOnce opens a separate
 * connection each time. Most problems are reported as non-fatal GoogleTest failures, and the
 * caller also gets false, an empty result or no value.
 */
#include "tests/support/ServerDatabase.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>

namespace testing_support {

ServerDatabase::ServerDatabase(const gdbtest::ServerCluster& cluster) : m_cluster(cluster) {
    // The process id alone may be one that an earlier test had, whose database outlived it
    // (a crash drops nothing): a random part keeps the name new.
    static std::atomic<int> counter{0};
    static std::mt19937_64 random{std::random_device{}()};
    // The generator is shared by all instances and is not synchronised by itself; the counter is
    // atomic and needs no lock.
    static std::mutex lock;
    unsigned long long r;
    {
        std::lock_guard<std::mutex> hold(lock);
        r = random();
    }
    // Sixteen hex digits and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", r);
    // Only lower-case letters, digits and underscores occur, so the name can stand unquoted in
    // SQL. Process 1234, counter 0 and r = 255 give quorvel_test_1234_0_00000000000000ff.
    m_name = "quorvel_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + hex;
}

pg_conn* ServerDatabase::Connect(const std::string& database) const {
    // The two arrays run in parallel and end at the null key, so an added key needs its value at
    // the same position.
    const char* keys[] = {"host", "port", "user", "dbname", "application_name", nullptr};
    const char* values[] = {m_cluster.socket.c_str(), m_cluster.port.c_str(), m_cluster.user.c_str(),
                            database.c_str(), "quorvel-test", nullptr};
    pg_conn* c = PQconnectdbParams(keys, values, 0);
    if (PQstatus(c) != CONNECTION_OK) {
        // The message belongs to the connection and must be read before PQfinish, which libpq
        // requires even after a failed connect.
        ADD_FAILURE() << "no connection to the cluster's database " << database << ": " << PQerrorMessage(c);
        PQfinish(c);
        return nullptr;
    }
    return c;
}

namespace {

bool RunOn(pg_conn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    // Both statuses count as success, so statements with and without a result set can be run.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
    PQclear(r);
    return ok;
}

}  // namespace

bool ServerDatabase::Make() {
    if (m_made) return true;
    // A database is created from a session on another one, here "postgres". After a failure m_made
    // stays false, and a later call tries again.
    pg_conn* c = Connect("postgres");
    if (!c) return false;
    m_made = RunOn(c, "CREATE DATABASE " + m_name);
    PQfinish(c);
    return m_made;
}

ServerDatabase::~ServerDatabase() {
    // The shared connection is closed before the drop, since PostgreSQL refuses to drop a database
    // in use; FORCE ends sessions that others still hold on it.
    if (m_reader) PQfinish(m_reader);
    if (!m_made) return;
    if (pg_conn* c = Connect("postgres")) {
        RunOn(c, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
        PQfinish(c);
    }
}

std::vector<std::vector<std::optional<std::string>>> ServerDatabase::Rows(const std::string& sql) {
    return Query(sql, true);
}

// An empty result means either no rows or a failure. The report flag silences only a failed query;
// a missing database or connection is reported regardless.
std::vector<std::vector<std::optional<std::string>>> ServerDatabase::Query(const std::string& sql, bool report) {
    std::vector<std::vector<std::optional<std::string>>> rows;
    if (!m_made) {
        ADD_FAILURE() << "no test database on the cluster for: " << sql;
        return rows;
    }
    if (!m_reader && !(m_reader = Connect(m_name))) return rows;
    PGresult* r = PQexec(m_reader, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        if (report) ADD_FAILURE() << "query failed: " << sql << ": " << PQerrorMessage(m_reader);
    } else {
        for (int i = 0; i < PQntuples(r); ++i) {
            auto& row = rows.emplace_back();
            // SQL NULL becomes nullopt, which keeps it apart from an empty string. Values are
            // copied here because PQclear frees the result's memory.
            for (int j = 0; j < PQnfields(r); ++j)
                row.push_back(PQgetisnull(r, i, j) ? std::nullopt : std::optional<std::string>(PQgetvalue(r, i, j)));
        }
    }
    PQclear(r);
    return rows;
}

std::vector<std::vector<std::optional<std::string>>> ServerDatabase::RowsIn(const std::string& schema,
                                                                           const std::string& sql) {
    // The search path belongs to the session, so this works only because Run and Rows use the same
    // connection. It is reset afterwards so that later queries do not resolve names in this
    // schema.
    if (!Run("SET search_path TO " + StoredName(schema))) return {};
    auto rows = Rows(sql);
    Run("RESET search_path");
    return rows;
}

bool ServerDatabase::Run(const std::string& sql) {
    if (!m_made) {
        ADD_FAILURE() << "no test database on the cluster for: " << sql;
        return false;
    }
    if (!m_reader && !(m_reader = Connect(m_name))) return false;
    return RunOn(m_reader, sql);
}

// Being a separate session, it sees only committed data and none of the shared connection's
// settings. A failed query, no rows and a NULL all give nullopt without a test failure.
std::optional<std::string> ServerDatabase::ReadOnce(const std::string& sql) const {
    pg_conn* c = Connect(m_name);
    if (!c) return std::nullopt;
    std::optional<std::string> value;
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0 && !PQgetisnull(r, 0, 0))
        value = PQgetvalue(r, 0, 0);
    PQclear(r);
    PQfinish(c);
    return value;
}

// A table that cannot be counted, such as one that does not exist, gives -1 quietly, while an
// empty one gives 0. The name goes into the SQL as it is, so the caller does the quoting.
long long ServerDatabase::Count(const std::string& qualifiedTable) {
    const auto rows = Query("SELECT count(*) FROM " + qualifiedTable, false);
    return rows.size() == 1 && rows[0][0] ? std::stoll(*rows[0][0]) : -1;
}

// Folds ASCII letters only, leaving other bytes alone, and doubles inner quotes so they stay part
// of the identifier: Ro"ADS becomes "ro""ads", outer quotes included.
std::string ServerDatabase::StoredName(const std::string& name) {
    std::string folded = "\"";
    for (char ch : name) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch == '"') folded += '"';
        folded += ch;
    }
    return folded + "\"";
}

}  // namespace testing_support
