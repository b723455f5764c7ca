/*
 * Keeps the definitions of tables, subtypes and domains in the GDB_ tables of a SQLite workspace
 * database and reads them back. Create lays down the schema and Verify recognizes it later. Insert
 * and Load carry a TableDef to and from GDB_Items and GDB_Fields, joined by the item id they put
 * in def.id; the subtype functions need that id and the field list, so they come after. Apart from
 * Create, no function here opens a savepoint, so a caller that wants several rows written as a
 * whole must provide the transaction. Lookups answer S_FALSE for not found.
 */
#include "platform/gdb/internal/Catalog.h"

#include <sqlite3.h>

#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/Text.h"

namespace gdb {

// Returns the position of the first field whose name matches without regard to case, or -1. The
// position is also the one stored in GDB_Fields.
LONG TableDef::FindField(std::u16string_view n) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (EqualNoCase(fields[i].name, n)) return static_cast<LONG>(i);
    return -1;
}

namespace catalog {

namespace {

// 'QGDB': the mark of a workspace database.
constexpr int kApplicationId = 0x51474442;
constexpr int kCatalogVersion = 1;

// Only GDB_Fields refers to its item with a cascade; rows in the subtype and coded value tables
// have to be deleted explicitly. DefaultValue, MinValue, MaxValue and Code have no declared type,
// so SQLite stores them as they are bound. AUTOINCREMENT keeps the ID of a deleted item from being
// given to a new one.
const char* const kSchema =
    "CREATE TABLE GDB_Items ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " Name TEXT NOT NULL COLLATE NOCASE UNIQUE,"
    " Owner TEXT NOT NULL DEFAULT '' COLLATE NOCASE,"
    " Type INTEGER NOT NULL,"
    " UUID TEXT NOT NULL COLLATE NOCASE UNIQUE,"
    " CLSID TEXT, EXTCLSID TEXT, ConfigKeyword TEXT,"
    " OIDField TEXT, OID64 INTEGER NOT NULL DEFAULT 0, GlobalIDField TEXT,"
    " AliasName TEXT, SubtypeField TEXT, DefaultSubtype INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE GDB_Fields ("
    " ItemID INTEGER NOT NULL REFERENCES GDB_Items(ID) ON DELETE CASCADE,"
    " Position INTEGER NOT NULL,"
    " Name TEXT NOT NULL COLLATE NOCASE,"
    " Type INTEGER NOT NULL, IsNullable INTEGER NOT NULL, Length INTEGER NOT NULL,"
    " Precision INTEGER NOT NULL, Scale INTEGER NOT NULL, Editable INTEGER NOT NULL,"
    " Required INTEGER NOT NULL, DefaultValue, AliasName TEXT, ModelName TEXT, DomainName TEXT,"
    " HasGeometryDef INTEGER NOT NULL DEFAULT 0, GeometryType INTEGER, HasZ INTEGER, HasM INTEGER,"
    " PRIMARY KEY (ItemID, Position), UNIQUE (ItemID, Name));"
    "CREATE TABLE GDB_Subtypes ("
    " ItemID INTEGER NOT NULL, Code INTEGER NOT NULL, Name TEXT NOT NULL,"
    " PRIMARY KEY (ItemID, Code));"
    "CREATE TABLE GDB_SubtypeDefaults ("
    " ItemID INTEGER NOT NULL, Code INTEGER NOT NULL, FieldName TEXT NOT NULL COLLATE NOCASE,"
    " DefaultValue, DomainName TEXT, PRIMARY KEY (ItemID, Code, FieldName));"
    "CREATE TABLE GDB_Domains ("
    " Name TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, Type INTEGER NOT NULL, FieldType INTEGER NOT NULL,"
    " Description TEXT, MinValue, MaxValue);"
    "CREATE TABLE GDB_CodedValues ("
    " DomainName TEXT NOT NULL COLLATE NOCASE, Position INTEGER NOT NULL, Code, Name TEXT NOT NULL,"
    " PRIMARY KEY (DomainName, Position));";

std::u16string GuidText(REFCLSID g) {
    if (g == GUID_NULL) return {};
    // The braced text form has 38 characters, and the buffer holds one more for the terminator,
    // which the returned string leaves out.
    OLECHAR t[39];
    StringFromGUID2(g, t, 39);
    return std::u16string(t, 38);
}

// Empty text is stored as NULL, so this must not be used for a NOT NULL column that may be empty.
// With SQLITE_STATIC nothing is copied: the string has to stay alive and unchanged until the
// statement has run, which is why it must not be a temporary.
void BindText(sqlite3_stmt* s, int i, const std::u16string& t) {
    if (t.empty()) sqlite3_bind_null(s, i);
    else sqlite3_bind_text16(s, i, t.data(), static_cast<int>(t.size() * 2), SQLITE_STATIC);
}

// NULL reads as an empty string, the reverse of BindText. The text is fetched before its byte
// count, as the first call may convert it to UTF-16.
std::u16string ColumnText(sqlite3_stmt* s, int i) {
    const void* t = sqlite3_column_text16(s, i);
    if (!t) return {};
    return std::u16string(static_cast<const char16_t*>(t), static_cast<size_t>(sqlite3_column_bytes16(s, i) / 2));
}

// The reverse of GuidText: an empty column gives GUID_NULL.
CLSID ColumnGuid(sqlite3_stmt* s, int i) {
    CLSID g = GUID_NULL;
    std::u16string t = ColumnText(s, i);
    if (!t.empty()) CLSIDFromString(t.c_str(), &g);
    return g;
}

}  // namespace

int Create(Connection& db) {
    char sql[256];
    // These come before the first table because SQLite fixes the text encoding once the database
    // has been created. UTF-16 matches the text16 calls used throughout, which saves conversions.
    std::snprintf(sql, sizeof sql, "PRAGMA encoding = 'UTF-16le'; PRAGMA application_id = %d; PRAGMA user_version = %d;",
                  kApplicationId, kCatalogVersion);
    int rc = db.Exec(sql);
    if (rc != SQLITE_OK) return rc;
    Savepoint schema(db);
    if ((rc = schema.Status()) != SQLITE_OK) return rc;
    if ((rc = db.Exec(kSchema)) != SQLITE_OK) return rc;
    return schema.Release();
}

HRESULT Verify(Connection& db) {
    // A file that cannot be read is not thereby a file that is no workspace.
    auto failure = [](int rc) -> HRESULT {
        // Busy, I/O and memory errors are passed on, since they say nothing about the contents;
        // any other error means that the file is not a workspace.
        const HRESULT hr = MapSqliteResult(rc);
        return hr == GDB_E_WORKSPACE_BUSY || hr == GDB_E_WORKSPACE_IO || hr == E_OUTOFMEMORY ? hr : GDB_E_NOT_A_WORKSPACE;
    };
    Statement s;
    int rc = db.Prepare(u"PRAGMA application_id", s);
    int appId = 0;
    // rc is SQLITE_ROW only if both the prepare and the step succeeded, so the one test that
    // follows covers both.
    if (rc == SQLITE_OK && (rc = sqlite3_step(s.Get())) == SQLITE_ROW) appId = sqlite3_column_int(s.Get(), 0);
    if (rc != SQLITE_ROW) return failure(rc);
    if (appId != kApplicationId) return GDB_E_NOT_A_WORKSPACE;
    // The application id alone is not enough: both main catalog tables must be there, hence the
    // count of 2 below.
    rc = db.Prepare(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('GDB_Items', 'GDB_Fields')", s);
    int n = 0;
    if (rc == SQLITE_OK && (rc = sqlite3_step(s.Get())) == SQLITE_ROW) n = sqlite3_column_int(s.Get(), 0);
    if (rc != SQLITE_ROW) return failure(rc);
    return n == 2 ? S_OK : GDB_E_NOT_A_WORKSPACE;
}

// Writes one row for the item, then one per field, and sets def.id on the way. A failure among the
// fields leaves the rows before it, and def.id set, for the caller to undo.
int Insert(Connection& db, TableDef& def) {
    Statement item;
    int rc = db.Prepare(
                            u"INSERT INTO GDB_Items (Name, Owner, Type, UUID, CLSID, EXTCLSID, ConfigKeyword, OIDField, "
                            u"OID64, GlobalIDField, AliasName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            item);
    if (rc != SQLITE_OK) return rc;
    sqlite3_stmt* s = item.Get();
    BindText(s, 1, def.name);
    // Bound directly because Owner is NOT NULL: BindText would turn an empty owner into NULL and
    // the insert would fail.
    sqlite3_bind_text16(s, 2, def.owner.data(), static_cast<int>(def.owner.size() * 2), SQLITE_STATIC);
    sqlite3_bind_int(s, 3, def.type);
    BindText(s, 4, def.guid);
    // Named variables, as are oidName and gidName below, because the bindings point to their text
    // until the step has run.
    std::u16string clsid = GuidText(def.clsid), ext = GuidText(def.extClsid);
    BindText(s, 5, clsid);
    BindText(s, 6, ext);
    BindText(s, 7, def.configKeyword);
    // The object id and GlobalID fields are stored by name and not by index; Load turns the names
    // back into positions.
    std::u16string oidName = def.oidIndex >= 0 ? def.fields[static_cast<size_t>(def.oidIndex)].name : u"";
    std::u16string gidName = def.globalIdIndex >= 0 ? def.fields[static_cast<size_t>(def.globalIdIndex)].name : u"";
    BindText(s, 8, oidName);
    sqlite3_bind_int(s, 9, def.oid64 ? 1 : 0);
    BindText(s, 10, gidName);
    BindText(s, 11, def.alias);
    rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return rc;
    // Taken before any field row is inserted, since each of those would replace the connection's
    // last row id.
    def.id = db.LastInsertRowid();

    Statement field;
    rc = db.Prepare(
                        u"INSERT INTO GDB_Fields (ItemID, Position, Name, Type, IsNullable, Length, Precision, Scale, "
                        u"Editable, Required, DefaultValue, AliasName, ModelName, DomainName, HasGeometryDef, "
                        u"GeometryType, HasZ, HasM) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        field);
    if (rc != SQLITE_OK) return rc;
    s = field.Get();
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& f = def.fields[i];
        sqlite3_reset(s);
        // A reset keeps the old bindings. Without this, a field with no geometry definition would
        // inherit the geometry type, HasZ and HasM of the field before it, as parameters 16 to 18
        // are bound only under the condition below.
        sqlite3_clear_bindings(s);
        sqlite3_bind_int64(s, 1, def.id);
        sqlite3_bind_int(s, 2, static_cast<int>(i));
        BindText(s, 3, f.name);
        sqlite3_bind_int(s, 4, f.type);
        sqlite3_bind_int(s, 5, f.nullable);
        sqlite3_bind_int(s, 6, f.length);
        sqlite3_bind_int(s, 7, f.precision);
        sqlite3_bind_int(s, 8, f.scale);
        sqlite3_bind_int(s, 9, f.editable);
        sqlite3_bind_int(s, 10, f.required);
        // The field is passed along because its type decides how the value is bound.
        rc = BindValue(s, 11, f, f.defaultValue.Get());
        if (rc != SQLITE_OK) return rc;
        BindText(s, 12, f.alias);
        BindText(s, 13, f.modelName);
        BindText(s, 14, f.domainName);
        sqlite3_bind_int(s, 15, f.hasGeometryDef);
        if (f.hasGeometryDef) {
            sqlite3_bind_int(s, 16, f.geometryType);
            sqlite3_bind_int(s, 17, f.hasZ);
            sqlite3_bind_int(s, 18, f.hasM);
        }
        rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

// Builds the statement for the table that holds the rows, with columns in the order of def.fields.
// At least one field is needed, as SQLite rejects an empty column list.
std::u16string CreateTableSql(const TableDef& def) {
    std::u16string sql = u"CREATE TABLE " + QuoteIdentifier(def.name) + u" (";
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& f = def.fields[i];
        if (i) sql += u", ";
        sql += QuoteIdentifier(f.name);
        // INTEGER PRIMARY KEY makes the column an alias of the rowid, and AUTOINCREMENT keeps the
        // ids of deleted rows from being reused. The nullability and type clauses below are
        // skipped. SQLite allows one such column, so a definition can have only one object id
        // field.
        if (f.type == tavoFieldTypeOID) {
            sql += u" INTEGER PRIMARY KEY AUTOINCREMENT";
            continue;
        }
        sql += u" ";
        sql += StorageDeclaration(f.type);
        if (!f.nullable) sql += u" NOT NULL";
        // The constraint also gives the column an index, so finding a row by its GlobalID needs no
        // full scan.
        if (f.type == tavoFieldTypeGlobalID) sql += u" UNIQUE";
    }
    sql += u")";
    return sql;
}

// Reads the item by name, ignoring ASCII case through the column's collation, then its fields.
// def.name becomes the stored spelling. After a failure def may be partly filled and should not be
// used.
HRESULT Load(Connection& db, std::u16string_view name, TableDef& def) {
    Statement item;
    int rc = db.Prepare(
                            u"SELECT ID, Name, Owner, Type, UUID, CLSID, EXTCLSID, ConfigKeyword, OIDField, OID64, "
                            u"GlobalIDField, AliasName FROM GDB_Items WHERE Name = ?",
                            item);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_stmt* s = item.Get();
    sqlite3_bind_text16(s, 1, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
    rc = sqlite3_step(s);
    // No such item: def has not been touched yet.
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    def.id = sqlite3_column_int64(s, 0);
    def.name = ColumnText(s, 1);
    def.owner = ColumnText(s, 2);
    def.type = static_cast<tavoDatasetType>(sqlite3_column_int(s, 3));
    def.guid = ColumnText(s, 4);
    def.clsid = ColumnGuid(s, 5);
    def.extClsid = ColumnGuid(s, 6);
    def.configKeyword = ColumnText(s, 7);
    std::u16string oidName = ColumnText(s, 8);
    def.oid64 = sqlite3_column_int(s, 9) != 0;
    std::u16string gidName = ColumnText(s, 10);
    def.alias = ColumnText(s, 11);

    Statement fields;
    rc = db.Prepare(
                        u"SELECT Name, Type, IsNullable, Length, Precision, Scale, Editable, Required, DefaultValue, "
                        u"AliasName, ModelName, DomainName, HasGeometryDef, GeometryType, HasZ, HasM FROM GDB_Fields "
                        u"WHERE ItemID = ? ORDER BY Position",
                        fields);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    s = fields.Get();
    sqlite3_bind_int64(s, 1, def.id);
    // Rows arrive by Position and are appended, so the index in def.fields follows the stored
    // order.
    def.fields.clear();
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        FieldDef f;
        f.name = ColumnText(s, 0);
        f.type = static_cast<tavoFieldType>(sqlite3_column_int(s, 1));
        f.nullable = sqlite3_column_int(s, 2) != 0;
        f.length = sqlite3_column_int(s, 3);
        f.precision = sqlite3_column_int(s, 4);
        f.scale = sqlite3_column_int(s, 5);
        f.editable = sqlite3_column_int(s, 6) != 0;
        f.required = sqlite3_column_int(s, 7) != 0;
        HRESULT hr = ReadColumn(s, 8, f, def.oid64, &f.defaultValue);
        if (FAILED(hr)) return hr;
        // A NULL default means that the field has none, which a FieldDef expresses as an empty
        // value and not as VT_NULL.
        if (f.defaultValue.Type() == VT_NULL) f.defaultValue.Clear();
        f.alias = ColumnText(s, 9);
        f.modelName = ColumnText(s, 10);
        f.domainName = ColumnText(s, 11);
        f.hasGeometryDef = sqlite3_column_int(s, 12) != 0;
        f.geometryType = static_cast<tavoGeometryType>(sqlite3_column_int(s, 13));
        f.hasZ = sqlite3_column_int(s, 14) != 0;
        f.hasM = sqlite3_column_int(s, 15) != 0;
        def.fields.push_back(std::move(f));
    }
    if (rc != SQLITE_DONE) return MapSqliteResult(rc);
    // Possible only now that the fields are loaded. A name that is absent, or matches no field,
    // gives -1.
    def.oidIndex = oidName.empty() ? -1 : def.FindField(oidName);
    def.globalIdIndex = gidName.empty() ? -1 : def.FindField(gidName);
    // A feature class has further catalog data, and the result of reading it becomes the result of
    // the whole load.
    if (def.type == tavoDTFeatureClass) return features::Load(db, def);
    return S_OK;
}

// Runs a statement with one id parameter and no result rows. Matching no row still counts as
// success.
int RunWithId(Connection& db, const char16_t* sql, LONGLONG id) {
    Statement s;
    int rc = db.Prepare(sql, s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(s.Get(), 1, id);
    rc = sqlite3_step(s.Get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Deletes the catalog entries of an item and stops at the first error. The rows that depend on the
// item go first and the item itself last. The table that holds the data is not dropped here.
int Remove(Connection& db, LONGLONG id) {
    if (int rc = features::Remove(db, id); rc != SQLITE_OK) return rc;
    for (const char16_t* sql : {u"DELETE FROM GDB_Fields WHERE ItemID = ?", u"DELETE FROM GDB_Subtypes WHERE ItemID = ?",
                                u"DELETE FROM GDB_SubtypeDefaults WHERE ItemID = ?", u"DELETE FROM GDB_Items WHERE ID = ?"}) {
        int rc = RunWithId(db, sql, id);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// Fills info from three tables. It is reset first, so nothing from an earlier load survives;
// S_FALSE means that the item is gone.
HRESULT LoadSubtypes(Connection& db, const TableDef& def, SubtypeInfo& info) {
    info = SubtypeInfo();
    Statement s;
    int rc = db.Prepare(u"SELECT SubtypeField, DefaultSubtype FROM GDB_Items WHERE ID = ?", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, def.id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    std::u16string field = ColumnText(s.Get(), 0);
    // An index of -1 stands for a table without a subtype field; the codes and settings are read
    // all the same.
    info.fieldIndex = field.empty() ? -1 : def.FindField(field);
    info.defaultCode = sqlite3_column_int(s.Get(), 1);
    rc = db.Prepare(u"SELECT Code, Name FROM GDB_Subtypes WHERE ItemID = ? ORDER BY Code", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, def.id);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) info.names[sqlite3_column_int(s.Get(), 0)] = ColumnText(s.Get(), 1);
    if (rc != SQLITE_DONE) return MapSqliteResult(rc);
    rc = db.Prepare(u"SELECT Code, FieldName, DefaultValue, DomainName FROM GDB_SubtypeDefaults WHERE ItemID = ?", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, def.id);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
        LONG f = def.FindField(ColumnText(s.Get(), 1));
        // Settings are stored by field name, so one whose field is no longer in the definition is
        // passed over.
        if (f < 0) continue;
        // The key is the subtype code with the field's position: code 2 for a field at position 5
        // gives {2, 5}. SaveSubtypes turns the position back into a name.
        SubtypeInfo::FieldSetting& setting = info.settings[{sqlite3_column_int(s.Get(), 0), f}];
        HRESULT hr = ReadColumn(s.Get(), 2, def.fields[static_cast<size_t>(f)], def.oid64, &setting.defaultValue);
        if (FAILED(hr)) return hr;
        if (setting.defaultValue.Type() == VT_NULL) setting.defaultValue.Clear();
        setting.domainName = ColumnText(s.Get(), 3);
    }
    return rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

// Replaces everything stored about the item's subtypes with the contents of info. The old rows are
// deleted before the new ones are inserted, so a failure in between can be undone only by a
// transaction of the caller.
int SaveSubtypes(Connection& db, const TableDef& def, const SubtypeInfo& info) {
    Statement s;
    int rc = db.Prepare(u"UPDATE GDB_Items SET SubtypeField = ?, DefaultSubtype = ? WHERE ID = ?", s);
    if (rc != SQLITE_OK) return rc;
    std::u16string field = info.fieldIndex >= 0 ? def.fields[static_cast<size_t>(info.fieldIndex)].name : u"";
    BindText(s.Get(), 1, field);
    sqlite3_bind_int(s.Get(), 2, info.defaultCode);
    sqlite3_bind_int64(s.Get(), 3, def.id);
    if ((rc = sqlite3_step(s.Get())) != SQLITE_DONE) return rc;
    // Without these deletes, codes dropped from info would remain, and those kept would collide
    // with the primary keys.
    for (const char16_t* sql : {u"DELETE FROM GDB_Subtypes WHERE ItemID = ?", u"DELETE FROM GDB_SubtypeDefaults WHERE ItemID = ?"})
        if ((rc = RunWithId(db, sql, def.id)) != SQLITE_OK) return rc;
    rc = db.Prepare(u"INSERT INTO GDB_Subtypes (ItemID, Code, Name) VALUES (?, ?, ?)", s);
    if (rc != SQLITE_OK) return rc;
    for (const auto& [code, name] : info.names) {
        sqlite3_reset(s.Get());
        sqlite3_bind_int64(s.Get(), 1, def.id);
        sqlite3_bind_int(s.Get(), 2, code);
        // Bound directly because Name is NOT NULL and an empty name has to be stored as empty
        // text.
        sqlite3_bind_text16(s.Get(), 3, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
        if ((rc = sqlite3_step(s.Get())) != SQLITE_DONE) return rc;
    }
    rc = db.Prepare(u"INSERT INTO GDB_SubtypeDefaults (ItemID, Code, FieldName, DefaultValue, DomainName) VALUES (?, ?, ?, ?, ?)", s);
    if (rc != SQLITE_OK) return rc;
    for (const auto& [key, setting] : info.settings) {
        // The position must be valid in def; it is used without a check.
        const FieldDef& f = def.fields[static_cast<size_t>(key.second)];
        sqlite3_reset(s.Get());
        sqlite3_clear_bindings(s.Get());
        sqlite3_bind_int64(s.Get(), 1, def.id);
        sqlite3_bind_int(s.Get(), 2, key.first);
        BindText(s.Get(), 3, f.name);
        if ((rc = BindValue(s.Get(), 4, f, setting.defaultValue.Get())) != SQLITE_OK) return rc;
        BindText(s.Get(), 5, setting.domainName);
        if ((rc = sqlite3_step(s.Get())) != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

// Inserts only. A domain whose name is already there fails on the primary key, so replacing one
// means calling DeleteDomain first.
int SaveDomain(Connection& db, const DomainDef& d) {
    Statement s;
    int rc = db.Prepare(u"INSERT INTO GDB_Domains (Name, Type, FieldType, Description, MinValue, MaxValue) VALUES (?, ?, ?, ?, ?, ?)", s);
    if (rc != SQLITE_OK) return rc;
    // BindValue wants a field, so a bare one carrying just the domain's field type stands in for
    // the limits and the codes.
    FieldDef f;
    f.type = d.fieldType;
    BindText(s.Get(), 1, d.name);
    sqlite3_bind_int(s.Get(), 2, d.type);
    sqlite3_bind_int(s.Get(), 3, d.fieldType);
    BindText(s.Get(), 4, d.description);
    if ((rc = BindValue(s.Get(), 5, f, d.minValue.Get())) != SQLITE_OK) return rc;
    if ((rc = BindValue(s.Get(), 6, f, d.maxValue.Get())) != SQLITE_OK) return rc;
    if ((rc = sqlite3_step(s.Get())) != SQLITE_DONE) return rc;
    rc = db.Prepare(u"INSERT INTO GDB_CodedValues (DomainName, Position, Code, Name) VALUES (?, ?, ?, ?)", s);
    if (rc != SQLITE_OK) return rc;
    for (size_t i = 0; i < d.codes.size(); ++i) {
        // No clearing of bindings is needed, because each pass binds all four parameters anew.
        sqlite3_reset(s.Get());
        BindText(s.Get(), 1, d.name);
        // The position keeps the order of the list, which LoadDomain restores with ORDER BY
        // Position.
        sqlite3_bind_int(s.Get(), 2, static_cast<int>(i));
        if ((rc = BindValue(s.Get(), 3, f, d.codes[i].first.Get())) != SQLITE_OK) return rc;
        BindText(s.Get(), 4, d.codes[i].second);
        if ((rc = sqlite3_step(s.Get())) != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

HRESULT LoadDomain(Connection& db, std::u16string_view name, DomainDef& d) {
    Statement s;
    int rc = db.Prepare(u"SELECT Name, Type, FieldType, Description, MinValue, MaxValue FROM GDB_Domains WHERE Name = ?", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_text16(s.Get(), 1, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_DONE) return S_FALSE;
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    // Reset only once the domain was found, so d is left alone when the answer is S_FALSE.
    d = DomainDef();
    d.name = ColumnText(s.Get(), 0);
    d.type = sqlite3_column_int(s.Get(), 1);
    d.fieldType = static_cast<tavoFieldType>(sqlite3_column_int(s.Get(), 2));
    d.description = ColumnText(s.Get(), 3);
    FieldDef f;
    f.type = d.fieldType;
    HRESULT hr = ReadColumn(s.Get(), 4, f, false, &d.minValue);
    if (SUCCEEDED(hr)) hr = ReadColumn(s.Get(), 5, f, false, &d.maxValue);
    if (FAILED(hr)) return hr;
    rc = db.Prepare(u"SELECT Code, Name FROM GDB_CodedValues WHERE DomainName = ? ORDER BY Position", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    // Uses the spelling just read into d.name, which stays unchanged while the rows are stepped
    // through.
    sqlite3_bind_text16(s.Get(), 1, d.name.data(), static_cast<int>(d.name.size() * 2), SQLITE_STATIC);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
        Value v;
        hr = ReadColumn(s.Get(), 0, f, false, &v);
        if (FAILED(hr)) return hr;
        d.codes.emplace_back(std::move(v), ColumnText(s.Get(), 1));
    }
    return rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

// Removes the codes and then the domain; no foreign key links the two tables. A name that does not
// exist is still a success, and fields that use the domain are not checked here: DomainInUse
// answers that.
int DeleteDomain(Connection& db, std::u16string_view name) {
    for (const char16_t* sql : {u"DELETE FROM GDB_CodedValues WHERE DomainName = ?", u"DELETE FROM GDB_Domains WHERE Name = ?"}) {
        Statement s;
        int rc = db.Prepare(sql, s);
        if (rc != SQLITE_OK) return rc;
        sqlite3_bind_text16(s.Get(), 1, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
        if ((rc = sqlite3_step(s.Get())) != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

namespace {
// S_OK when the query with the name bound to its parameter finds a row, S_FALSE when not.
HRESULT FindsRow(Connection& db, const char16_t* sql, std::u16string_view name) {
    // One step is enough, since only the existence of a row matters.
    Statement s;
    int rc = db.Prepare(sql, s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_text16(s.Get(), 1, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_ROW) return S_OK;
    return rc == SQLITE_DONE ? S_FALSE : MapSqliteResult(rc);
}
}  // namespace

HRESULT DomainInUse(Connection& db, std::u16string_view name) {
    // Both DomainName columns are declared without NOCASE, so the comparison has to ask for it. ?1
    // appears twice but is bound once, and LIMIT 1 applies to the two queries together.
    return FindsRow(db,
                    u"SELECT 1 FROM GDB_Fields WHERE DomainName = ?1 COLLATE NOCASE UNION ALL "
                    u"SELECT 1 FROM GDB_SubtypeDefaults WHERE DomainName = ?1 COLLATE NOCASE LIMIT 1",
                    name);
}

// Looks beyond the catalog because tables, views and indexes share one set of names in SQLite, so
// a name used by an index, for instance, cannot be given to a new table.
HRESULT NameInUse(Connection& db, std::u16string_view name) {
    HRESULT hr = FindsRow(db, u"SELECT 1 FROM GDB_Items WHERE Name = ?1", name);
    // Returns both a match and an error at once; only a clear "not found" goes on to the second
    // query.
    if (hr != S_FALSE) return hr;
    return FindsRow(db, u"SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view', 'index') AND name = ?1 COLLATE NOCASE",
                    name);
}

}  // namespace catalog
}  // namespace gdb
