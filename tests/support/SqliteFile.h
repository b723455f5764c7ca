// A database file read through a connection of its own (the sqlite3 library directly, not
// the engine), so that tests see what is really stored in the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace testing_support {

using SqlValue = std::optional<std::string>;  // nullopt for NULL
using SqlRow = std::vector<SqlValue>;

class SqliteFile {
public:
    // Opens the file read-only; IsOpen() is false when it is no SQLite database.
    explicit SqliteFile(const std::string& path);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    bool IsOpen() const { return m_db != nullptr; }
    // Every row of a query, each column as its UTF-8 text; a failed query adds a test
    // failure and gives no rows.
    std::vector<SqlRow> Rows(const std::string& sql) const;
    // The names of the tables, in the order they were created, SQLite's own left out.
    std::vector<std::string> Tables() const;
    // The columns of a table: name, declared type, NOT NULL.
    struct Column {
        std::string name;
        std::string type;
        bool notNull;
    };
    std::vector<Column> Columns(const std::string& table) const;

private:
    sqlite3* m_db = nullptr;
};

}  // namespace testing_support
