/*
 * Reads a SQLite file and hands results back as rows of optional text. Tables and Columns put
 * their SQL through Rows, so when a query cannot be prepared, or the file did not open, they add a
 * test failure and return an empty list.
 */
#include "tests/support/SqliteFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace testing_support {

SqliteFile::SqliteFile(const std::string& path) {
    // Opening alone does not read the file, so the query on sqlite_master makes SQLite check its
    // header. A failed open can still leave a handle, which has to be closed.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

SqliteFile::~SqliteFile() { sqlite3_close(m_db); }

std::vector<SqlRow> SqliteFile::Rows(const std::string& sql) const {
    std::vector<SqlRow> rows;
    sqlite3_stmt* stmt = nullptr;
    if (!m_db || sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "query failed: " << sql << ": " << (m_db ? sqlite3_errmsg(m_db) : "not open");
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        SqlRow row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row.push_back(sqlite3_column_type(stmt, i) == SQLITE_NULL ? SqlValue() : SqlValue(text ? text : ""));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::vector<std::string> SqliteFile::Tables() const {
    std::vector<std::string> names;
    for (const SqlRow& row :
         Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY rowid"))
        names.push_back(row[0].value_or(""));
    return names;
}

std::vector<SqliteFile::Column> SqliteFile::Columns(const std::string& table) const {
    std::vector<Column> columns;
    std::string literal = "'";
    // Doubles quotes inside the SQL literal: o'b becomes 'o''b', with the closing quote added
    // below.
    for (char c : table) literal += c == '\'' ? std::string("''") : std::string(1, c);
    // NOTNULL is an SQLite keyword, hence the quoted column name.
    for (const SqlRow& row : Rows("SELECT name, type, \"notnull\" FROM pragma_table_info(" + literal + "')"))
        columns.push_back({row[0].value_or(""), row[1].value_or(""), row[2].value_or("0") == "1"});
    return columns;
}

}  // namespace testing_support
