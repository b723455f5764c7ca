#include <cstdio>
#include "platform/gdb/internal/GdbError.h"

#include <sqlite3.h>

#include "platform/com/ErrorInfo.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/ulmix/Text.h"

namespace gdb {

HRESULT Fail(HRESULT hr, REFIID iid, const char16_t* text) noexcept {
    // A fresh error: what an earlier, unrelated failure left on the thread is not its cause.
    return com::SetError(hr, iid, nullptr, text ? text : u"The geodatabase operation failed.");
}

void LogDetail(const char* source, const std::string& detail) noexcept {
    // Statements, paths and SQLite's messages go to the server log only, never to a client.
    try {
        ServerLogger logger;
        if (!logger.WillLog(1)) return;
        std::u16string src = Utf8ToUtf16(source ? source : "");
        std::u16string text = Utf8ToUtf16(detail);
        logger.LogMessage(1, src.c_str(), 90012, text.c_str());
    } catch (const std::exception&) {
        // Without memory the detail is not logged; the failure itself is still reported.
    }
}

HRESULT MapSqliteResult(int rc) noexcept {
    if (rc == SQLITE_IOERR_NOMEM) return E_OUTOFMEMORY;  // the file layer ran out of memory
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return S_OK;
        case SQLITE_CONSTRAINT:
            return (rc == SQLITE_CONSTRAINT_NOTNULL) ? GDB_E_FIELD_NOT_NULLABLE : GDB_E_CONSTRAINT;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return GDB_E_WORKSPACE_BUSY;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return GDB_E_NOT_A_WORKSPACE;
        case SQLITE_NOMEM:
            return E_OUTOFMEMORY;
        case SQLITE_INTERRUPT:
            return E_ABORT;  // the call's budget was spent
        case SQLITE_AUTH:
        case SQLITE_PERM:
            return E_ACCESSDENIED;
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
            return GDB_E_WORKSPACE_IO;
        default:
            return E_FAIL;
    }
}

HRESULT SqlFail(const Connection& connection, int rc, REFIID iid, const char* source, const char16_t* text) noexcept {
    try {
        LogDetail(source, std::string(sqlite3_errstr(rc)) + ": " + connection.Message());
    } catch (const std::exception&) {
    }
    HRESULT hr = MapSqliteResult(rc);
    const char16_t* plain = text;
    if (hr == GDB_E_FIELD_NOT_NULLABLE) plain = u"A field that is not nullable was given no value.";
    else if (hr == GDB_E_CONSTRAINT) plain = u"The change breaks a constraint of the table.";
    else if (hr == GDB_E_WORKSPACE_BUSY) plain = u"The workspace is in use by another connection.";
    else if (hr == E_ABORT) plain = u"The work took more steps than one call may take and was stopped.";
    else if ((rc & 0xFF) == SQLITE_FULL) plain = u"The disk or the workspace is full.";
    if (connection.Server() && (rc & 0xFF) == SQLITE_MISMATCH) {
        // The server's tables refused a value that PostgreSQL cannot hold.
        hr = E_INVALIDARG;
        plain = u"The database server cannot store the value: text with a lone surrogate or a NUL character, "
                u"or a value that does not fit its column's type.";
    }
    return Fail(hr, iid, plain);
}

}  // namespace gdb
