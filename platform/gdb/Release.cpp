/*
 * Keeps a geodatabase's release as a row of three integers in its SQLite catalog and reads it back
 * through COM. Parse turns release text into numbers, and CreateSchema makes the table and writes
 * the row. QuerySide hands out the workspace side whose getters share one read, which queries the
 * catalog on each call and caches nothing.
 */
#include <sqlite3.h>

#include "platform/com/ComObject.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ReleaseCatalog.h"
#include "platform/gdb/internal/Statement.h"
#include "platform/gdb/internal/WorkspaceTearOff.h"

namespace gdb {
namespace release {

// Accepts exactly three dot-separated runs of digits and nothing after them: "11.3.0" gives {11,
// 3, 0}, while "11.3", "11..0" and "11.3.0 " give nullopt.
std::optional<GeodatabaseRelease> Parse(std::u16string_view text) {
    LONG parts[3];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != u'.') return std::nullopt;
            ++at;
        }
        LONGLONG n = 0;
        // At most nine digits are taken, so the largest part, 999999999, fits a LONG. A tenth
        // digit stays unread and fails the dot or end check.
        size_t start = at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && at - start < 9) n = n * 10 + (text[at++] - u'0');
        if (at == start) return std::nullopt;
        parts[i] = static_cast<LONG>(n);
    }
    if (at != text.size()) return std::nullopt;
    return GeodatabaseRelease{parts[0], parts[1], parts[2]};
}

// Returns an SQLite code. It opens no transaction, so undoing the new table when the insert fails
// is up to the caller.
int CreateSchema(Connection& db, const GeodatabaseRelease& release) {
    int rc = db.Exec("CREATE TABLE GDB_Release (Major INTEGER NOT NULL, Minor INTEGER NOT NULL, Bugfix INTEGER NOT NULL);");
    if (rc != SQLITE_OK) return rc;
    Statement s;
    if ((rc = db.Prepare(u"INSERT INTO GDB_Release (Major, Minor, Bugfix) VALUES (?, ?, ?)", s)) != SQLITE_OK) return rc;
    sqlite3_bind_int(s.Get(), 1, release.major);
    sqlite3_bind_int(s.Get(), 2, release.minor);
    sqlite3_bind_int(s.Get(), 3, release.bugfix);
    rc = sqlite3_step(s.Get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

namespace {

class ReleaseSide final : public WorkspaceTearOff<IGeodatabaseRelease> {
public:
    using WorkspaceTearOff::WorkspaceTearOff;
    HRESULT get_MajorVersion(LONG* major) override { return Get(major, &GeodatabaseRelease::major); }
    HRESULT get_MinorVersion(LONG* minor) override { return Get(minor, &GeodatabaseRelease::minor); }
    HRESULT get_BugfixVersion(LONG* bugfix) override { return Get(bugfix, &GeodatabaseRelease::bugfix); }

private:
    // The member pointer picks the part to report. A failed read leaves *out at 0.
    HRESULT Get(LONG* out, LONG GeodatabaseRelease::*part) {
        if (!out) return E_POINTER;
        *out = 0;
        return m_workspace->Call(IGeodatabaseRelease::iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(IGeodatabaseRelease::iid); FAILED(hr)) return hr;
            GeodatabaseRelease release = kPlatformRelease;
            Connection& db = m_workspace->Db();
            Statement s;
            int rc = db.Prepare(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'GDB_Release'", s);
            // rc ends as SQLITE_ROW when the table is absent (count 0) and SQLITE_DONE when it is
            // empty; both keep the platform's release. Any other code is an error.
            if (rc == SQLITE_OK && (rc = sqlite3_step(s.Get())) == SQLITE_ROW && sqlite3_column_int(s.Get(), 0) == 1) {
                if ((rc = db.Prepare(u"SELECT Major, Minor, Bugfix FROM GDB_Release", s)) == SQLITE_OK &&
                    (rc = sqlite3_step(s.Get())) == SQLITE_ROW)
                    release = {sqlite3_column_int(s.Get(), 0), sqlite3_column_int(s.Get(), 1), sqlite3_column_int(s.Get(), 2)};
            }
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                return SqlFail(db, rc, IGeodatabaseRelease::iid, "GeodatabaseRelease::Read", u"The release of the workspace could not be read.");
            *out = release.*part;
            return S_OK;
        });
    }
};

}  // namespace

bool QuerySide(Workspace* workspace, REFIID riid, void** ppv) {
    return QueryTearOff<ReleaseSide, IGeodatabaseRelease>(workspace, riid, ppv);
}

}  // namespace release
}  // namespace gdb
