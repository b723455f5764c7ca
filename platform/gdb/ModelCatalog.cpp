/*
 * Stores and reads relationship classes, per-item flags, versions and their states in SQLite
 * tables that hang on the ids of GDB_Items. CreateSchema or UpgradeSchema has to run before the
 * rest. Functions that return int pass on SQLite result codes, while those that return HRESULT map
 * them; a lookup of a single record answers S_FALSE when there is no row, and a flag or feature
 * dataset that was never stored reads as false or 0. Definitions are checked for storage class and
 * range before a caller may use them.
 */
#include "platform/gdb/internal/ModelCatalog.h"

#include <sqlite3.h>

#include <ctime>

#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/SqlText.h"
#include "platform/gdb/internal/Values.h"

namespace gdb::model {

namespace {

// Every statement says IF NOT EXISTS, so the script can run over a schema that has some of the
// tables. No foreign keys are declared: rows that point at an item must be cleared by code, as
// RemoveDataset does. Owner and name of a version are unique without regard to ASCII case, so
// "Default" clashes with "DEFAULT" under the same owner.
const char* const kTables =
    "CREATE TABLE IF NOT EXISTS GDB_RelationshipClasses ("
    " ItemID INTEGER PRIMARY KEY, OriginID INTEGER NOT NULL, DestinationID INTEGER NOT NULL,"
    " Cardinality INTEGER NOT NULL, Notification INTEGER NOT NULL, IsComposite INTEGER NOT NULL,"
    " IsAttributed INTEGER NOT NULL, IsAttachment INTEGER NOT NULL DEFAULT 0,"
    " ForwardLabel TEXT, BackwardLabel TEXT, OriginPrimaryKey TEXT, OriginForeignKey TEXT,"
    " DestinationPrimaryKey TEXT, DestinationForeignKey TEXT);"
    "CREATE INDEX IF NOT EXISTS GDB_RelationshipOrigins ON GDB_RelationshipClasses (OriginID);"
    "CREATE INDEX IF NOT EXISTS GDB_RelationshipDestinations ON GDB_RelationshipClasses (DestinationID);"
    "CREATE TABLE IF NOT EXISTS GDB_ItemFlags ("
    " ItemID INTEGER PRIMARY KEY, Versioned INTEGER NOT NULL DEFAULT 0, RowConversion INTEGER NOT NULL DEFAULT 0,"
    " FeatureDatasetID INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS GDB_FeatureDatasetMembers ON GDB_ItemFlags (FeatureDatasetID);"
    "CREATE TABLE IF NOT EXISTS GDB_Versions ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT, Owner TEXT NOT NULL COLLATE NOCASE, Name TEXT NOT NULL COLLATE NOCASE,"
    " Access INTEGER NOT NULL, ParentID INTEGER, Description TEXT, Created TEXT NOT NULL, Modified TEXT NOT NULL,"
    " StateID INTEGER NOT NULL, UNIQUE (Owner, Name));"
    "CREATE TABLE IF NOT EXISTS GDB_States ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT, VersionID INTEGER NOT NULL, Moment TEXT NOT NULL);";

// A date that cannot be written as text falls back to date 0 (1899-12-30), so the NOT NULL columns
// still get a value. View points into this object, which must outlive its use.
struct MomentText {
    char16_t text[24];
    explicit MomentText(DATE d) {
        if (!DateToText(d, text)) DateToText(0, text);
    }
    std::u16string_view View() const { return std::u16string_view(text, 23); }
};

// A statement that yields no rows ends in SQLITE_DONE, not SQLITE_OK; folding the two gives
// callers one success value to test. Other codes pass through unchanged.
int Done(int rc) { return rc == SQLITE_DONE ? SQLITE_OK : rc; }

// The default version has the fixed id 1, no parent and state 0, which no row of GDB_States gets
// because its ids start at 1. OR IGNORE keeps an existing row as it is, so running this again does
// not reset its dates or description.
int InsertDefault(Connection& db) {
    Statement s;
    int rc = db.Prepare(
        u"INSERT OR IGNORE INTO GDB_Versions (ID, Owner, Name, Access, ParentID, Description, Created, Modified, StateID) "
        u"VALUES (1, '', 'DEFAULT', 1, NULL, 'The default version', ?1, ?1, 0)",
        s);
    if (rc != SQLITE_OK) return rc;
    MomentText now(Now());
    Bind(s.Get(), 1, now.View());
    return Done(sqlite3_step(s.Get()));
}

// The order is shared with the bindings of InsertRelationship and the column numbers in ReadRel;
// the joined queries repeat it and add the item's name as column 14. A change here has to be made
// in all of them.
const char16_t* kRelColumns =
    u"ItemID, OriginID, DestinationID, Cardinality, Notification, IsComposite, IsAttributed, IsAttachment, "
    u"ForwardLabel, BackwardLabel, OriginPrimaryKey, OriginForeignKey, DestinationPrimaryKey, DestinationForeignKey";

// Whether each of the columns holds a value of the storage class, or NULL where that may
// stand: a record whose values are of another class was not written by the engine. Looked
// at before any value is read (a read may convert it).
bool Holds(sqlite3_stmt* s, std::initializer_list<int> columns, int type, bool orNull = false) {
    for (int i : columns) {
        const int t = sqlite3_column_type(s, i);
        if (t != type && !(orNull && t == SQLITE_NULL)) return false;
    }
    return true;
}

// GDB_E_BAD_STORED_VALUE for a damaged record.
HRESULT ReadRel(sqlite3_stmt* s, RelDef& d) {
    // Labels and keys may be NULL; the ids, enumerations, flags and the joined name may not.
    if (!Holds(s, {0, 1, 2, 3, 4, 5, 6, 7}, SQLITE_INTEGER) || !Holds(s, {8, 9, 10, 11, 12, 13}, SQLITE_TEXT, true) ||
        !Holds(s, {14}, SQLITE_TEXT))
        return GDB_E_BAD_STORED_VALUE;
    d.id = sqlite3_column_int64(s, 0);
    d.originId = sqlite3_column_int64(s, 1);
    d.destinationId = sqlite3_column_int64(s, 2);
    const sqlite3_int64 cardinality = sqlite3_column_int64(s, 3), notification = sqlite3_column_int64(s, 4);
    // The range is tested on the 64-bit values, before the casts: 4294967297 cut to 32 bits first
    // would become 1 and could pass as a valid number.
    if (cardinality < tavoRelCardinalityOneToOne || cardinality > tavoRelCardinalityManyToMany ||
        notification < tavoRelNotificationNone || notification > tavoRelNotificationBoth)
        return GDB_E_BAD_STORED_VALUE;
    d.cardinality = static_cast<tavoRelCardinality>(cardinality);
    d.notification = static_cast<tavoRelNotification>(notification);
    d.composite = sqlite3_column_int(s, 5) != 0;
    d.attributed = sqlite3_column_int(s, 6) != 0;
    d.attachment = sqlite3_column_int(s, 7) != 0;
    d.forwardLabel = Column(s, 8);
    d.backwardLabel = Column(s, 9);
    d.originPrimaryKey = Column(s, 10);
    d.originForeignKey = Column(s, 11);
    d.destinationPrimaryKey = Column(s, 12);
    d.destinationForeignKey = Column(s, 13);
    d.name = Column(s, 14);
    return S_OK;
}

// Includes the FROM clause, so a query puts SELECT before it and its WHERE after it. ReadVersion
// counts its columns in this order.
const char16_t* kVersionColumns =
    u"ID, Owner, Name, Access, ParentID, Description, Created, Modified, StateID FROM GDB_Versions";

// GDB_E_BAD_STORED_VALUE for a damaged record.
HRESULT ReadVersion(sqlite3_stmt* s, VersionDef& d) {
    if (!Holds(s, {0, 3, 8}, SQLITE_INTEGER) || !Holds(s, {4}, SQLITE_INTEGER, true) ||
        !Holds(s, {1, 2, 6, 7}, SQLITE_TEXT) || !Holds(s, {5}, SQLITE_TEXT, true))
        return GDB_E_BAD_STORED_VALUE;
    d.id = sqlite3_column_int64(s, 0);
    d.owner = Column(s, 1);
    d.name = Column(s, 2);
    const sqlite3_int64 access = sqlite3_column_int64(s, 3);
    if (access < tavoVersionAccessPrivate || access > tavoVersionAccessProtected) return GDB_E_BAD_STORED_VALUE;
    d.access = static_cast<tavoVersionAccess>(access);
    // A NULL parent reads as 0, which therefore means "no parent"; InsertVersion turns 0 back into
    // NULL.
    d.parentId = sqlite3_column_int64(s, 4);
    // Following the parents upward from such a row would never end.
    if (d.parentId == d.id) return GDB_E_BAD_STORED_VALUE;  // its own parent
    d.description = Column(s, 5);
    // Both dates must parse or the whole row counts as damaged. The definition is partly filled by
    // then, so its contents mean nothing after a failure.
    for (auto [column, moment] : {std::pair{6, &d.created}, std::pair{7, &d.modified}}) {
        std::u16string t = Column(s, column);
        if (!TextToDate(t.data(), t.size(), moment)) return GDB_E_BAD_STORED_VALUE;
    }
    d.stateId = sqlite3_column_int64(s, 8);
    return S_OK;
}

// Runs a statement over one id and one version row.
HRESULT OneVersion(Connection& db, Statement& s, VersionDef& def) {
    int rc = sqlite3_step(s.Get());
    // S_FALSE passes a SUCCEEDED test although the definition was not filled, so callers have to
    // compare with S_OK.
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    (void)db;
    return ReadVersion(s.Get(), def);
}

}  // namespace

// Gives local time, not UTC, as days with a fraction: the whole days come from the calendar date
// and the fraction from the time of day.
DATE Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    // Days since 1899-12-30 of the local civil time.
    std::tm epoch = local;
    // timegm reads the local civil time as if it were UTC, so the division yields the local day
    // number; 25569 is the number of days from 1899-12-30 to 1970-01-01. Local 1970-01-02 06:00
    // gives 1 + 25569 days and the fraction 0.25, together 25570.25.
    LONGLONG days = static_cast<LONGLONG>(timegm(&epoch) / 86400) + 25569;
    double dayFraction = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9) / 86400.0;
    return static_cast<DATE>(days) + dayFraction;
}

// The version tables are created in either case; the versions argument decides only whether the
// default version is added.
int CreateSchema(Connection& db, bool versions) {
    int rc = db.Exec(kTables);
    if (rc == SQLITE_OK && versions) rc = InsertDefault(db);
    return rc;
}

// Counts which of the four tables exist and, when fewer than four do, runs the whole creation
// script, which skips those already there. A table that exists with other columns is not altered.
int UpgradeSchema(Connection& db, bool versions) {
    Statement s;
    int rc = db.Prepare(
        u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
        u"('GDB_RelationshipClasses', 'GDB_ItemFlags', 'GDB_Versions', 'GDB_States')",
        s);
    if (rc != SQLITE_OK) return rc;
    if ((rc = sqlite3_step(s.Get())) != SQLITE_ROW) return rc;
    int present = sqlite3_column_int(s.Get(), 0);
    // Ends the read of sqlite_master before the schema changes.
    s.Finalize();
    if (present == 4) return SQLITE_OK;
    // A read-only database cannot gain tables and is accepted as it is, so SQLITE_OK from here
    // does not prove that the tables exist.
    if (sqlite3_db_readonly(db.Handle(), "main") == 1) return SQLITE_OK;
    // Puts the tables, indexes and default version into one step; an error return below skips the
    // Release.
    Savepoint step(db);
    if ((rc = step.Status()) != SQLITE_OK) return rc;
    if ((rc = CreateSchema(db, versions)) != SQLITE_OK) return rc;
    return step.Release();
}

// The inner join supplies the name, so a relationship row without its item in GDB_Items gives
// S_FALSE, just like an unknown id.
HRESULT LoadRelationship(Connection& db, LONGLONG id, RelDef& def) {
    Statement s;
    std::u16string sql = u"SELECT r.ItemID, r.OriginID, r.DestinationID, r.Cardinality, r.Notification, r.IsComposite, "
          u"r.IsAttributed, r.IsAttachment, r.ForwardLabel, r.BackwardLabel, r.OriginPrimaryKey, r.OriginForeignKey, "
          u"r.DestinationPrimaryKey, r.DestinationForeignKey, i.Name FROM GDB_RelationshipClasses r "
          u"JOIN GDB_Items i ON i.ID = r.ItemID WHERE r.ItemID = ?";
    int rc = db.Prepare(sql, s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    return ReadRel(s.Get(), def);
}

// The caller sets d.id to the id of the item; it is the primary key, so a second insert for the
// same item fails. The name is not written, as it belongs to GDB_Items.
int InsertRelationship(Connection& db, const RelDef& d) {
    Statement s;
    int rc = db.Prepare(std::u16string(u"INSERT INTO GDB_RelationshipClasses (") + kRelColumns +
                            u") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_stmt* st = s.Get();
    sqlite3_bind_int64(st, 1, d.id);
    sqlite3_bind_int64(st, 2, d.originId);
    sqlite3_bind_int64(st, 3, d.destinationId);
    sqlite3_bind_int(st, 4, d.cardinality);
    sqlite3_bind_int(st, 5, d.notification);
    sqlite3_bind_int(st, 6, d.composite);
    sqlite3_bind_int(st, 7, d.attributed);
    sqlite3_bind_int(st, 8, d.attachment);
    const std::u16string* texts[] = {&d.forwardLabel, &d.backwardLabel, &d.originPrimaryKey, &d.originForeignKey,
                                     &d.destinationPrimaryKey, &d.destinationForeignKey};
    // Parameters count from 1 and the first eight are taken, so i = 0 binds the forward label to 9
    // and i = 5 the destination foreign key to 14.
    for (int i = 0; i < 6; ++i) Bind(st, 9 + i, *texts[i]);
    return Done(sqlite3_step(st));
}

// An id without a relationship row changes nothing and still returns SQLITE_OK.
int SetAttachment(Connection& db, LONGLONG id, bool attachment) {
    Statement s;
    int rc = db.Prepare(u"UPDATE GDB_RelationshipClasses SET IsAttachment = ? WHERE ItemID = ?", s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int(s.Get(), 1, attachment);
    sqlite3_bind_int64(s.Get(), 2, id);
    return Done(sqlite3_step(s.Get()));
}

// A role other than origin or destination matches both ends. A class related to itself is one row
// and so appears once, even under the OR.
HRESULT RelationshipsOf(Connection& db, LONGLONG classId, tavoRelRole role, std::vector<RelDef>& out) {
    out.clear();
    const char16_t* where = role == tavoRelRoleOrigin        ? u"r.OriginID = ?1"
                            : role == tavoRelRoleDestination ? u"r.DestinationID = ?1"
                                                             : u"(r.OriginID = ?1 OR r.DestinationID = ?1)";
    std::u16string sql =
        u"SELECT r.ItemID, r.OriginID, r.DestinationID, r.Cardinality, r.Notification, r.IsComposite, "
        u"r.IsAttributed, r.IsAttachment, r.ForwardLabel, r.BackwardLabel, r.OriginPrimaryKey, r.OriginForeignKey, "
        u"r.DestinationPrimaryKey, r.DestinationForeignKey, i.Name FROM GDB_RelationshipClasses r "
        u"JOIN GDB_Items i ON i.ID = r.ItemID WHERE ";
    sql += where;
    sql += u" ORDER BY r.ItemID";
    Statement s;
    int rc = db.Prepare(sql, s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, classId);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
        RelDef d;
        // One damaged record ends the listing with an error; out then still holds the records read
        // before it.
        if (HRESULT hr = ReadRel(s.Get(), d); FAILED(hr)) return hr;
        out.push_back(std::move(d));
    }
    return rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

// The outputs are written only on S_OK; for an unknown id or an error they keep what the caller
// had in them.
HRESULT ItemName(Connection& db, LONGLONG id, std::u16string& name, tavoDatasetType& type) {
    Statement s;
    int rc = db.Prepare(u"SELECT Name, Type FROM GDB_Items WHERE ID = ?", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    if (!Holds(s.Get(), {0}, SQLITE_TEXT) || !Holds(s.Get(), {1}, SQLITE_INTEGER)) return GDB_E_BAD_STORED_VALUE;
    name = Column(s.Get(), 0);
    type = static_cast<tavoDatasetType>(sqlite3_column_int(s.Get(), 1));
    return S_OK;
}

// Clears the dataset's own relationship and flag rows, then detaches its members in case it was a
// feature dataset; the members themselves stay. The row in GDB_Items and relationship classes that
// name the id as origin or destination are not touched. The three statements share no savepoint
// here, so a caller that needs all or nothing must hold a transaction.
int RemoveDataset(Connection& db, LONGLONG id) {
    for (const char16_t* sql : {u"DELETE FROM GDB_RelationshipClasses WHERE ItemID = ?", u"DELETE FROM GDB_ItemFlags WHERE ItemID = ?",
                                u"UPDATE GDB_ItemFlags SET FeatureDatasetID = 0 WHERE FeatureDatasetID = ?"}) {
        Statement s;
        int rc = db.Prepare(sql, s);
        if (rc != SQLITE_OK) return rc;
        sqlite3_bind_int64(s.Get(), 1, id);
        if ((rc = Done(sqlite3_step(s.Get()))) != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// An item has no flag row until a flag or feature dataset is first set, so a missing row is a
// normal false with S_OK.
HRESULT GetFlag(Connection& db, LONGLONG id, Flag flag, bool& value) {
    value = false;
    Statement s;
    int rc = db.Prepare(flag == Flag::Versioned ? u"SELECT Versioned FROM GDB_ItemFlags WHERE ItemID = ?"
                                                : u"SELECT RowConversion FROM GDB_ItemFlags WHERE ItemID = ?",
                        s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_ROW) value = sqlite3_column_int(s.Get(), 0) != 0;
    else if (rc != SQLITE_DONE) return MapSqliteResult(rc);
    return S_OK;
}

namespace {

// Sets one column of an item's flags, adding the item's row when it has none. An update
// first and an insert when it changed nothing: the same statements on every backend (the
// tables of a server workspace take no upsert).
int SetItemFlag(Connection& db, const char16_t* column, LONGLONG id, LONGLONG value) {
    // For item 5 without a row, setting Versioned to 1 updates nothing, and the second pass
    // inserts the row, its other columns taking their default 0. SQLite counts a matched row as
    // changed even when the value stays the same, so repeating a value does not lead to an insert
    // that would hit the primary key.
    for (bool insert : {false, true}) {
        Statement s;
        const std::u16string name(column);
        // A column name cannot be a bound parameter, so it is joined into the text; it must stay a
        // constant of this code, not caller input. The numbered parameters let both statements
        // share the same bindings.
        int rc = db.Prepare(insert ? u"INSERT INTO GDB_ItemFlags (ItemID, " + name + u") VALUES (?1, ?2)"
                                   : u"UPDATE GDB_ItemFlags SET " + name + u" = ?2 WHERE ItemID = ?1",
                            s);
        if (rc != SQLITE_OK) return rc;
        sqlite3_bind_int64(s.Get(), 1, id);
        sqlite3_bind_int64(s.Get(), 2, value);
        if ((rc = Done(sqlite3_step(s.Get()))) != SQLITE_OK) return rc;
        if (insert || db.Changes() > 0) break;
    }
    return SQLITE_OK;
}

}  // namespace

// Must pick the same column for a flag as GetFlag does, or a value set here would not be read
// back.
int SetFlag(Connection& db, LONGLONG id, Flag flag, bool value) {
    return SetItemFlag(db, flag == Flag::Versioned ? u"Versioned" : u"RowConversion", id, value ? 1 : 0);
}

// The columns compare without ASCII case, and their UNIQUE constraint leaves at most one match.
HRESULT FindVersion(Connection& db, std::u16string_view owner, std::u16string_view name, VersionDef& def) {
    Statement s;
    int rc = db.Prepare(std::u16string(u"SELECT ") + kVersionColumns + u" WHERE Owner = ? AND Name = ?", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    Bind(s.Get(), 1, owner);
    Bind(s.Get(), 2, name);
    return OneVersion(db, s, def);
}

HRESULT LoadVersion(Connection& db, LONGLONG id, VersionDef& def) {
    Statement s;
    int rc = db.Prepare(std::u16string(u"SELECT ") + kVersionColumns + u" WHERE ID = ?", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, id);
    return OneVersion(db, s, def);
}

// The database assigns the id, which is written to d.id only after the insert succeeds; an id
// already in d is ignored. A name the owner already uses fails on the UNIQUE constraint.
int InsertVersion(Connection& db, VersionDef& d) {
    Statement s;
    int rc = db.Prepare(
        u"INSERT INTO GDB_Versions (Owner, Name, Access, ParentID, Description, Created, Modified, StateID) "
        u"VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_stmt* st = s.Get();
    Bind(st, 1, d.owner);
    Bind(st, 2, d.name);
    sqlite3_bind_int(st, 3, d.access);
    // A parameter left unbound is NULL in SQLite, which is how "no parent" is stored.
    if (d.parentId) sqlite3_bind_int64(st, 4, d.parentId);
    Bind(st, 5, d.description);
    MomentText created(d.created), modified(d.modified);
    Bind(st, 6, created.View());
    Bind(st, 7, modified.View());
    sqlite3_bind_int64(st, 8, d.stateId);
    if ((rc = Done(sqlite3_step(st))) != SQLITE_OK) return rc;
    d.id = db.LastInsertRowid();
    return SQLITE_OK;
}

// Writes access, description and modification date; changes to the other fields of d are not
// stored. The date is the caller's, not the current time, and an unknown id still returns
// SQLITE_OK.
int UpdateVersion(Connection& db, const VersionDef& d) {
    Statement s;
    int rc = db.Prepare(u"UPDATE GDB_Versions SET Access = ?, Description = ?, Modified = ? WHERE ID = ?", s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int(s.Get(), 1, d.access);
    Bind(s.Get(), 2, d.description);
    MomentText modified(d.modified);
    Bind(s.Get(), 3, modified.View());
    sqlite3_bind_int64(s.Get(), 4, d.id);
    return Done(sqlite3_step(s.Get()));
}

// Does not look for child versions, which HasChildVersions answers, and leaves the version's rows
// in GDB_States.
int DeleteVersion(Connection& db, LONGLONG id) {
    Statement s;
    int rc = db.Prepare(u"DELETE FROM GDB_Versions WHERE ID = ?", s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(s.Get(), 1, id);
    return Done(sqlite3_step(s.Get()));
}

// Yes is S_OK and no is S_FALSE; both are success codes, so SUCCEEDED cannot tell them apart.
HRESULT HasChildVersions(Connection& db, LONGLONG id) {
    Statement s;
    int rc = db.Prepare(u"SELECT 1 FROM GDB_Versions WHERE ParentID = ? LIMIT 1", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_ROW) return S_OK;
    return rc == SQLITE_DONE ? S_FALSE : MapSqliteResult(rc);
}

// Adds a state and then points the version at it, with one moment for both so that the state and
// the version's modification date agree. The two writes are not grouped here, so a caller that
// needs them together must hold a transaction.
int NewState(Connection& db, LONGLONG versionId) {
    MomentText now(Now());
    Statement s;
    int rc = db.Prepare(u"INSERT INTO GDB_States (VersionID, Moment) VALUES (?, ?)", s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(s.Get(), 1, versionId);
    Bind(s.Get(), 2, now.View());
    if ((rc = Done(sqlite3_step(s.Get()))) != SQLITE_OK) return rc;
    // Taken right after the insert, since a later insert on the connection would replace it.
    LONGLONG state = db.LastInsertRowid();
    rc = db.Prepare(u"UPDATE GDB_Versions SET StateID = ?, Modified = ? WHERE ID = ?", s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(s.Get(), 1, state);
    Bind(s.Get(), 2, now.View());
    sqlite3_bind_int64(s.Get(), 3, versionId);
    return Done(sqlite3_step(s.Get()));
}

// Gives 0 both for an item without a flag row and for a stored 0; either way it lies in no feature
// dataset.
HRESULT FeatureDatasetOf(Connection& db, LONGLONG id, LONGLONG& datasetId) {
    datasetId = 0;
    Statement s;
    int rc = db.Prepare(u"SELECT FeatureDatasetID FROM GDB_ItemFlags WHERE ItemID = ?", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_ROW && !Holds(s.Get(), {0}, SQLITE_INTEGER)) return GDB_E_BAD_STORED_VALUE;
    if (rc == SQLITE_ROW) datasetId = sqlite3_column_int64(s.Get(), 0);
    else if (rc != SQLITE_DONE) return MapSqliteResult(rc);
    return S_OK;
}

// A datasetId of 0 takes the item out of its feature dataset.
int SetFeatureDataset(Connection& db, LONGLONG id, LONGLONG datasetId) {
    return SetItemFlag(db, u"FeatureDatasetID", id, datasetId);
}

HRESULT MembersOf(Connection& db, LONGLONG datasetId, std::vector<std::u16string>& names) {
    names.clear();
    Statement s;
    // ItemID is the table's integer primary key and so the same as rowid: members come in the
    // order of their ids, not of joining. Flag rows without an item are left out by the join.
    int rc = db.Prepare(u"SELECT i.Name FROM GDB_ItemFlags f JOIN GDB_Items i ON i.ID = f.ItemID "
                        u"WHERE f.FeatureDatasetID = ? ORDER BY f.rowid",
                        s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, datasetId);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) names.push_back(Column(s.Get(), 0));
    return rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

}  // namespace gdb::model
