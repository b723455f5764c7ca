// Engine errors: every failure puts a fresh error object on the thread. Texts that reach
// clients are plain; SQL, paths and names of other datasets go to the server log only.
#pragma once

#include <string>

#include "platform/com/Guid.h"

namespace gdb {

class Connection;

// Replaces the thread's error with one for hr (on the interface iid) and returns hr.
HRESULT Fail(HRESULT hr, REFIID iid, const char16_t* text) noexcept;

// Detail of a failure for the server log (statements, paths, SQLite's own message).
void LogDetail(const char* source, const std::string& detail) noexcept;

// Maps a SQLite result to an engine HRESULT, logs SQLite's message with `source` and
// sets an error with the plain `text`.
HRESULT SqlFail(const Connection& connection, int rc, REFIID iid, const char* source, const char16_t* text) noexcept;
HRESULT MapSqliteResult(int rc) noexcept;

}  // namespace gdb
