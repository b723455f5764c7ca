// Engine errors: every failure puts a fresh error object on the thread. Texts that reach
// clients are plain; SQL, paths and names of other datasets go to the detail log only.
#pragma once

#include <string>

#include "platform/com/Guid.h"

struct sqlite3;

namespace gdb {

// Replaces the thread's error with one for hr (on the interface iid) and returns hr.
HRESULT Fail(HRESULT hr, REFIID iid, const char16_t* text);

// Detail of a failure for the server log (statements, paths, SQLite's own message).
void LogDetail(const char* source, const std::string& detail);

// Maps a SQLite result to an engine HRESULT, logs SQLite's message with `source` and
// sets an error with the plain `text`.
HRESULT SqlFail(sqlite3* db, int rc, REFIID iid, const char* source, const char16_t* text);
HRESULT MapSqliteResult(int rc);

}  // namespace gdb
