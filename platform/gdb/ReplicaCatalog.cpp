/*
 * Stores replica definitions in SQLite: one row per replica in GDB_Replicas, with its datasets and
 * relationship classes in two child tables keyed by the replica's ID and their position in the
 * list. Insert writes the parent row first, because the ID it receives keys the child rows. The
 * loaders share one column list and one row reader, which then fetches the child lists. Schema and
 * write functions return SQLite codes, while lookups return HRESULTs with S_FALSE for no match.
 * Insert and Remove run several statements without opening a savepoint, so the caller decides
 * whether they take effect as a unit.
 */
#include "platform/gdb/internal/ReplicaCatalog.h"

#include <sqlite3.h>

#include "platform/gdb/Fields.h"
#include "platform/gdb/internal/Catalog.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/SqlText.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"
#include "platform/zendar/ReplicaLogNames.h"

namespace gdb::replicas {

namespace {

// GUID and NameKey are unique without regard to ASCII case, and so are comparisons against them.
// Name alone may repeat, which lets two owners each have a replica of the same name. No foreign
// keys tie the child tables to GDB_Replicas, so Remove has to delete their rows itself. Columns
// that Insert does not list, such as SendCount or Flags, take their default or stay null.
const char* const kTables =
    "CREATE TABLE IF NOT EXISTS GDB_Replicas ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT, GUID TEXT NOT NULL COLLATE NOCASE UNIQUE,"
    " Name TEXT NOT NULL COLLATE NOCASE, Owner TEXT NOT NULL COLLATE NOCASE, NameKey TEXT NOT NULL COLLATE NOCASE UNIQUE,"
    " Role INTEGER NOT NULL, Type INTEGER NOT NULL, AccessType INTEGER NOT NULL, State INTEGER NOT NULL,"
    " ReconcilePolicy INTEGER NOT NULL, Created TEXT NOT NULL, Version TEXT NOT NULL, ChildConnection TEXT NOT NULL,"
    " SourceGen INTEGER NOT NULL DEFAULT 0, TargetGen INTEGER NOT NULL DEFAULT 0, AcknowledgedGen INTEGER NOT NULL DEFAULT 0,"
    " HasReplicaVariant INTEGER NOT NULL DEFAULT 0, SyncDataOptions INTEGER NOT NULL DEFAULT 0,"
    " SendCount INTEGER NOT NULL DEFAULT 0, ReceiveCount INTEGER NOT NULL DEFAULT 0, LastSend TEXT, LastReceive TEXT,"
    " TargetType INTEGER NOT NULL DEFAULT 0, AttachmentsSyncDirection INTEGER NOT NULL DEFAULT 0,"
    " ReturnAttachments INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS GDB_ReplicaDatasets ("
    " ReplicaID INTEGER NOT NULL, Position INTEGER NOT NULL, Name TEXT NOT NULL, Type INTEGER NOT NULL,"
    " DatasetID INTEGER NOT NULL, DatabaseName TEXT NOT NULL, Owner TEXT NOT NULL, TargetName TEXT NOT NULL,"
    " WhereClause TEXT, UseGeometry INTEGER NOT NULL DEFAULT 0, RelativeName TEXT, Flags INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (ReplicaID, Position));"
    "CREATE TABLE IF NOT EXISTS GDB_ReplicaRelationships ("
    " ReplicaID INTEGER NOT NULL, Position INTEGER NOT NULL, Name TEXT NOT NULL, Excluded INTEGER NOT NULL,"
    " Direction INTEGER NOT NULL, PRIMARY KEY (ReplicaID, Position));";

// A statement that returns no rows ends with SQLITE_DONE, which callers testing for SQLITE_OK
// would take for a failure. Other codes pass through unchanged.
int Done(int rc) { return rc == SQLITE_DONE ? SQLITE_OK : rc; }

// defaultValue is used for integer fields only; the 0 passed for the object ID and date fields has
// no effect.
FieldDef LogField(LPCOLESTR name, tavoFieldType type, LONG defaultValue) {
    FieldDef f;
    f.name = name;
    f.type = type;
    if (type == tavoFieldTypeOID) {
        f.nullable = false;
        f.editable = false;
    } else if (type == tavoFieldTypeInteger) {
        f.defaultValue.Get().vt = VT_I4;
        f.defaultValue.Get().lVal = defaultValue;
    }
    return f;
}

// Runs the CREATE TABLE and then enters the same definition in the catalog, so the catalog's own
// tables must already exist. The generation fields default to -1, which stands apart from 0, the
// starting generation in GDB_Replicas.
int CreateReplicaLog(Connection& db) {
    TableDef def;
    def.name = c_tnReplicaLog;
    def.clsid = CLSID_Object;
    def.fields = {LogField(u"OBJECTID", tavoFieldTypeOID, 0),
                  LogField(c_fnReplicaLogReplicaID, tavoFieldTypeInteger, 0),
                  LogField(c_fnReplicaLogEvent, tavoFieldTypeInteger, 0),
                  LogField(c_fnReplicaLogErrorCode, tavoFieldTypeInteger, 0),
                  LogField(c_fnReplicaLogDate, tavoFieldTypeDate, 0),
                  LogField(c_fnReplicaLogSourceBeginGen, tavoFieldTypeInteger, -1),
                  LogField(c_fnReplicaLogSourceEndGen, tavoFieldTypeInteger, -1),
                  LogField(c_fnReplicaLogTargetGen, tavoFieldTypeInteger, -1)};
    // Position of OBJECTID in the field list above; it must follow if the fields are reordered.
    def.oidIndex = 0;
    // 38 characters of GUID text plus the terminator, which the assignment below leaves out.
    char16_t guid[39];
    if (FAILED(NewGuidText(guid))) return SQLITE_NOMEM;
    def.guid.assign(guid, 38);
    Statement create;
    int rc = db.Prepare(catalog::CreateTableSql(def), create);
    if (rc == SQLITE_OK) rc = Done(sqlite3_step(create.Get()));
    // rc already holds the result of the step, so closing the statement here loses no error.
    create.Finalize();
    if (rc == SQLITE_OK) rc = catalog::Insert(db, def);
    return rc;
}

// Expects a query that yields a row, as a plain count(*) does even on an empty table. Without a
// row it returns SQLITE_DONE and leaves n as it was.
int Count(Connection& db, const char16_t* sql, int& n) {
    Statement s;
    int rc = db.Prepare(sql, s);
    if (rc != SQLITE_OK) return rc;
    if ((rc = sqlite3_step(s.Get())) != SQLITE_ROW) return rc;
    n = sqlite3_column_int(s.Get(), 0);
    return SQLITE_OK;
}

// LoadOne reads these columns by number, from ID at 0 to SyncDataOptions at 16, so a change of
// order here needs the same change there. The trailing space lets callers append their WHERE
// clause directly.
const char16_t* kColumns =
    u"SELECT ID, GUID, Name, Owner, Version, Role, Type, AccessType, State, ReconcilePolicy, Created, ChildConnection, "
    u"SourceGen, TargetGen, AcknowledgedGen, HasReplicaVariant, SyncDataOptions FROM GDB_Replicas ";

// Appends to both lists of def, so def.id must be set and the lists empty on entry; LoadOne sees
// to both. Ordering by Position gives back the order the lists had when Insert stored them.
HRESULT ReadLists(Connection& db, ReplicaDef& def) {
    Statement s;
    int rc = db.Prepare(
        u"SELECT Name, Type, DatasetID, DatabaseName, Owner, TargetName FROM GDB_ReplicaDatasets WHERE ReplicaID = ? "
        u"ORDER BY Position",
        s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int(s.Get(), 1, def.id);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
        ReplicaDatasetDef d;
        d.name = Column(s.Get(), 0);
        d.type = static_cast<tavoDatasetType>(sqlite3_column_int(s.Get(), 1));
        d.datasetId = sqlite3_column_int(s.Get(), 2);
        d.database = Column(s.Get(), 3);
        d.owner = Column(s.Get(), 4);
        d.targetName = Column(s.Get(), 5);
        def.datasets.push_back(std::move(d));
    }
    // The loop also ends on an error, so anything but SQLITE_DONE means the list may be cut short.
    if (rc != SQLITE_DONE) return MapSqliteResult(rc);
    rc = db.Prepare(u"SELECT Name, Excluded, Direction FROM GDB_ReplicaRelationships WHERE ReplicaID = ? ORDER BY Position", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int(s.Get(), 1, def.id);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW)
        def.relationships.push_back({Column(s.Get(), 0), sqlite3_column_int(s.Get(), 1) != 0,
                                     static_cast<tavoReplicaExtractionDirection>(sqlite3_column_int(s.Get(), 2))});
    return rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

// Runs a query of kColumns with its parameters bound and reads the one replica.
HRESULT LoadOne(Connection& db, Statement& s, ReplicaDef& def) {
    int rc = sqlite3_step(s.Get());
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    sqlite3_stmt* r = s.Get();
    // Reset only once a row is there, so a lookup that finds nothing leaves the caller's def
    // untouched. It also empties the lists that ReadLists appends to.
    def = ReplicaDef();
    def.id = sqlite3_column_int(r, 0);
    def.guid = Column(r, 1);
    def.name = Column(r, 2);
    def.owner = Column(r, 3);
    def.version = Column(r, 4);
    def.role = static_cast<tavoReplicaRole>(sqlite3_column_int(r, 5));
    def.type = sqlite3_column_int(r, 6);
    def.access = static_cast<tavoReplicaAccessType>(sqlite3_column_int(r, 7));
    def.state = static_cast<tavoReplicaState>(sqlite3_column_int(r, 8));
    def.reconcilePolicy = sqlite3_column_int(r, 9);
    std::u16string created = Column(r, 10);
    TextToDate(created.data(), created.size(), &def.created);
    def.childConnection = Column(r, 11);
    def.sourceGeneration = sqlite3_column_int64(r, 12);
    def.targetGeneration = sqlite3_column_int64(r, 13);
    def.acknowledgedGeneration = sqlite3_column_int64(r, 14);
    def.hasReplicaVariant = sqlite3_column_int(r, 15) != 0;
    def.syncDataOptions = sqlite3_column_int64(r, 16);
    // r is invalid from here on, so every column has to be read above this line.
    s.Finalize();
    return ReadLists(db, def);
}

}  // namespace

// For a database that has no replica log yet: unlike UpgradeSchema, it goes on to create the log
// without checking whether the name is taken.
int CreateSchema(Connection& db) {
    int rc = db.Exec(kTables);
    return rc == SQLITE_OK ? CreateReplicaLog(db) : rc;
}

// Adds the replica tables to a database made without them, and does nothing when GDB_Replicas is
// already there.
int UpgradeSchema(Connection& db) {
    int present = 0;
    int rc = Count(db, u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'GDB_Replicas'", present);
    if (rc != SQLITE_OK || present == 1) return rc;
    // A read-only database cannot be given the tables but still counts as success. Queries on
    // GDB_Replicas will then fail to prepare, so success here does not prove that the tables
    // exist.
    if (sqlite3_db_readonly(db.Handle(), "main") == 1) return SQLITE_OK;
    // Groups the tables and the log into one step; Release is reached only after the statements
    // before it have run without an error return.
    Savepoint step(db);
    if ((rc = step.Status()) != SQLITE_OK) return rc;
    if ((rc = db.Exec(kTables)) != SQLITE_OK) return rc;
    if (catalog::NameInUse(db, c_tnReplicaLog) == S_FALSE && (rc = CreateReplicaLog(db)) != SQLITE_OK) return rc;
    return step.Release();
}

// The value of the unique NameKey column. With owner "ann" and name "Roads" it is "ann.Roads" when
// owner-qualified, and "Roads" when not or when the owner is empty. Unqualified keys therefore
// allow only one "Roads" in the whole database.
std::u16string NameKey(const ReplicaDef& def, bool ownerQualified) {
    return ownerQualified && !def.owner.empty() ? def.owner + u"." + def.name : def.name;
}

// Tests both unique columns of GDB_Replicas, so S_OK means that an Insert with this key or GUID
// would break a constraint. One step is enough, as one matching row settles the answer.
HRESULT Exists(Connection& db, const std::u16string& nameKey, const std::u16string& guid) {
    Statement s;
    int rc = db.Prepare(u"SELECT 1 FROM GDB_Replicas WHERE NameKey = ?1 OR GUID = ?2", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    Bind(s.Get(), 1, nameKey);
    Bind(s.Get(), 2, guid);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_ROW) return S_OK;
    return rc == SQLITE_DONE ? S_FALSE : MapSqliteResult(rc);
}

// Sets def.id as soon as the parent row is in, even if a later child row fails. After an error the
// rows written so far remain until the caller rolls them back.
int Insert(Connection& db, ReplicaDef& def, bool ownerQualified) {
    Statement s;
    int rc = db.Prepare(
        u"INSERT INTO GDB_Replicas (GUID, Name, Owner, NameKey, Role, Type, AccessType, State, ReconcilePolicy, Created, "
        u"Version, ChildConnection, SourceGen, TargetGen, AcknowledgedGen, HasReplicaVariant, SyncDataOptions) "
        u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_stmt* r = s.Get();
    std::u16string key = NameKey(def, ownerQualified);
    char16_t created[24];
    // Created is NOT NULL, so a date that cannot be put into text is stored as date 0 instead of
    // failing the insert.
    if (!DateToText(def.created, created)) DateToText(0, created);
    Bind(r, 1, def.guid);
    Bind(r, 2, def.name);
    Bind(r, 3, def.owner);
    Bind(r, 4, key);
    sqlite3_bind_int(r, 5, def.role);
    sqlite3_bind_int(r, 6, def.type);
    sqlite3_bind_int(r, 7, def.access);
    sqlite3_bind_int(r, 8, def.state);
    sqlite3_bind_int(r, 9, def.reconcilePolicy);
    Bind(r, 10, std::u16string_view(created, 23));
    Bind(r, 11, def.version);
    Bind(r, 12, def.childConnection);
    sqlite3_bind_int64(r, 13, def.sourceGeneration);
    sqlite3_bind_int64(r, 14, def.targetGeneration);
    sqlite3_bind_int64(r, 15, def.acknowledgedGeneration);
    sqlite3_bind_int(r, 16, def.hasReplicaVariant ? 1 : 0);
    sqlite3_bind_int64(r, 17, def.syncDataOptions);
    // A duplicate GUID or NameKey is refused here, before any child row is written.
    if ((rc = Done(sqlite3_step(r))) != SQLITE_OK) return rc;
    // Must be read before the child inserts, since each of them changes the connection's last
    // rowid.
    const LONGLONG id = db.LastInsertRowid();
    if (id > 0x7FFFFFFF) return SQLITE_FULL;  // ids are 32-bit
    def.id = static_cast<LONG>(id);

    rc = db.Prepare(
        u"INSERT INTO GDB_ReplicaDatasets (ReplicaID, Position, Name, Type, DatasetID, DatabaseName, Owner, TargetName) "
        u"VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        s);
    if (rc != SQLITE_OK) return rc;
    for (size_t i = 0; i < def.datasets.size(); ++i) {
        const ReplicaDatasetDef& d = def.datasets[i];
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // has to come before the binds.
        s.Reset();
        r = s.Get();
        sqlite3_bind_int(r, 1, def.id);
        // The list index, from 0, becomes Position: it keeps the order and completes the primary
        // key, so the same dataset name can occur twice.
        sqlite3_bind_int(r, 2, static_cast<int>(i));
        Bind(r, 3, d.name);
        sqlite3_bind_int(r, 4, d.type);
        sqlite3_bind_int(r, 5, d.datasetId);
        Bind(r, 6, d.database);
        Bind(r, 7, d.owner);
        Bind(r, 8, d.targetName);
        if ((rc = Done(sqlite3_step(r))) != SQLITE_OK) return rc;
    }
    rc = db.Prepare(u"INSERT INTO GDB_ReplicaRelationships (ReplicaID, Position, Name, Excluded, Direction) "
                    u"VALUES (?, ?, ?, ?, ?)",
                    s);
    if (rc != SQLITE_OK) return rc;
    for (size_t i = 0; i < def.relationships.size(); ++i) {
        const ReplicaRelationshipDef& e = def.relationships[i];
        s.Reset();
        r = s.Get();
        sqlite3_bind_int(r, 1, def.id);
        sqlite3_bind_int(r, 2, static_cast<int>(i));
        Bind(r, 3, e.name);
        sqlite3_bind_int(r, 4, e.excluded ? 1 : 0);
        sqlite3_bind_int(r, 5, e.direction);
        if ((rc = Done(sqlite3_step(r))) != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// An unknown GUID is not an error: the result is SQLITE_OK with *removed false. It turns true only
// after all three deletes have succeeded.
int Remove(Connection& db, const std::u16string& guid, bool* removed) {
    *removed = false;
    Statement s;
    int rc = db.Prepare(u"SELECT ID FROM GDB_Replicas WHERE GUID = ?", s);
    if (rc != SQLITE_OK) return rc;
    Bind(s.Get(), 1, guid);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_DONE) return SQLITE_OK;
    if (rc != SQLITE_ROW) return rc;
    const LONGLONG id = sqlite3_column_int64(s.Get(), 0);
    // Closes the query on GDB_Replicas before rows of that table are deleted; the id has been
    // copied out by then.
    s.Finalize();
    // The parent row goes last. If a child delete fails, the replica can still be found by its
    // GUID and Remove can be run again.
    for (const char16_t* sql : {u"DELETE FROM GDB_ReplicaDatasets WHERE ReplicaID = ?",
                                u"DELETE FROM GDB_ReplicaRelationships WHERE ReplicaID = ?",
                                u"DELETE FROM GDB_Replicas WHERE ID = ?"})
        if ((rc = catalog::RunWithId(db, sql, id)) != SQLITE_OK) return rc;
    *removed = true;
    return SQLITE_OK;
}

HRESULT LoadById(Connection& db, LONG id, ReplicaDef& def) {
    Statement s;
    int rc = db.Prepare(std::u16string(kColumns) + u"WHERE ID = ?", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int(s.Get(), 1, id);
    return LoadOne(db, s, def);
}

// With keys "ann.Roads" and "bob.Roads", the name "Roads" occurs twice and yields S_FALSE, while
// "ann.Roads" finds its row by key. Two rows can match when a name contains a dot: for "a.b", the
// replica "b" of owner "a" matches by key and a replica "a.b" of owner "x" by name. The descending
// sort puts the key match first, and LIMIT 1 keeps it.
HRESULT LoadByName(Connection& db, std::u16string_view name, ReplicaDef& def) {
    Statement s;
    // A qualified name matches the key; a plain one also the name of an owner's replica
    // when it is the only one of that name.
    int rc = db.Prepare(std::u16string(kColumns) +
                            u"WHERE NameKey = ?1 OR (Name = ?1 AND (SELECT count(*) FROM GDB_Replicas WHERE Name = ?1) = 1) "
                            u"ORDER BY NameKey = ?1 DESC LIMIT 1",
                        s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    Bind(s.Get(), 1, name);
    return LoadOne(db, s, def);
}

// Appends in ascending order without clearing ids first. On an error, the ids read up to then stay
// in the vector.
HRESULT Ids(Connection& db, std::vector<LONG>& ids) {
    Statement s;
    int rc = db.Prepare(u"SELECT ID FROM GDB_Replicas ORDER BY ID", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) ids.push_back(sqlite3_column_int(s.Get(), 0));
    return rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

}  // namespace gdb::replicas
