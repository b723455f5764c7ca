// A database of its own on the test command's PostgreSQL cluster (tests/support/ServerCluster.h)
// for one test, read through libpq directly (not the engine), so that tests see what is
// really stored on the server. The database is made on first use and dropped, with every
// session still on it, when the object goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ServerCluster.h"

struct pg_conn;

namespace testing_support {

class ServerDatabase {
public:
    explicit ServerDatabase(const gdbtest::ServerCluster& cluster);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    // Makes the database when it is not there yet; false (and a test failure) when it
    // cannot be made.
    bool Make();
    const std::string& Name() const { return m_name; }
    const gdbtest::ServerCluster& Cluster() const { return m_cluster; }

    // Every row of a query on a connection of its own to the database, each column as its
    // text (nullopt for NULL); a failed query adds a test failure and gives no rows.
    std::vector<std::vector<std::optional<std::string>>> Rows(const std::string& sql);
    // Rows(sql) with `schema` first on the search path, so that the query names the tables
    // of that geodatabase as the engine's SQL does.
    std::vector<std::vector<std::optional<std::string>>> RowsIn(const std::string& schema, const std::string& sql);
    // Runs statements (several may be given, as text of the test's own); false and a test
    // failure when one fails.
    bool Run(const std::string& sql);
    // The first value of a query, read on a connection made for it alone (as a process of
    // its own makes); nullopt when there is none.
    std::optional<std::string> ReadOnce(const std::string& sql) const;
    // The number of rows of a table, -1 when it cannot be read (no failure added).
    long long Count(const std::string& qualifiedTable);

    // A name as the engine stores it on the server: A-Z folded to a-z, quoted.
    static std::string StoredName(const std::string& name);

private:
    pg_conn* Connect(const std::string& database) const;
    std::vector<std::vector<std::optional<std::string>>> Query(const std::string& sql, bool report);

    gdbtest::ServerCluster m_cluster;
    std::string m_name;
    bool m_made = false;
    pg_conn* m_reader = nullptr;
};

}  // namespace testing_support
