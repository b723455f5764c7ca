// The item catalog and the system tables over the one catalog of a workspace: GDB_Items
// (id, name, type, GUID), GDB_ItemRelationships (an item and its related items),
// GDB_RelationshipClasses and GDB_ItemFlags (the feature dataset of a member).
#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ItemCatalogSides.h"
#include "platform/gdb/internal/Statement.h"
#include "platform/gdb/internal/Values.h"
#include "platform/gdb/internal/WorkspaceTearOff.h"

namespace gdb {
namespace itemcatalog {

namespace {

// Run both when the schema is made and before a relationship is written, hence IF NOT EXISTS. The
// primary key lets a pair be stored once. SQLite carries out the cascades only on a connection
// that has foreign keys turned on.
const char* const kRelationships =
    "CREATE TABLE IF NOT EXISTS GDB_ItemRelationships ("
    " OriginID INTEGER NOT NULL REFERENCES GDB_Items(ID) ON DELETE CASCADE,"
    " DestID INTEGER NOT NULL REFERENCES GDB_Items(ID) ON DELETE CASCADE,"
    " PRIMARY KEY (OriginID, DestID));";

// A step that has finished reports SQLITE_DONE, which callers here count as success; other codes,
// SQLITE_ROW among them, pass through unchanged.
int Done(int rc) { return rc == SQLITE_DONE ? SQLITE_OK : rc; }

// The length is given in bytes, two per UTF-16 unit, so a name of 5 units is bound with 10.
// SQLITE_STATIC makes SQLite use the caller's buffer without a copy: it must stay alive and
// unchanged until the statement has been stepped.
void BindName(sqlite3_stmt* s, int i, LPCOLESTR name) {
    sqlite3_bind_text16(s, i, name, static_cast<int>(std::char_traits<char16_t>::length(name) * 2), SQLITE_STATIC);
}

// Whether the database has a table of that name; a SQLite failure goes to rc (else SQLITE_OK).
bool HasTable(Connection& db, const char16_t* name, int& rc) {
    Statement s;
    rc = db.Prepare(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", s);
    if (rc != SQLITE_OK) return false;
    BindName(s.Get(), 1, name);
    // A count gives one row even when nothing matches, so any result but SQLITE_ROW is a failure
    // here. Callers tell an absent table from a failed read by rc.
    if ((rc = sqlite3_step(s.Get())) != SQLITE_ROW) return false;
    rc = SQLITE_OK;
    return sqlite3_column_int(s.Get(), 0) > 0;
}

const CatalogItemType* TypeOfGuid(REFGUID g) {
    for (const auto& t : kCatalogItemTypes)
        if (t.typeGuid == g) return &t;
    return nullptr;
}

// The definition of a catalog item; More are the further interfaces it answers.
template <typename... More>
class Definition : public com::Object<IDataElementType, More...> {
public:
    Definition(tavoDatasetType type, LONG id) : m_type(type), m_id(id) {}
    HRESULT get_DatasetType(tavoDatasetType* type) override {
        if (!type) return E_POINTER;
        *type = m_type;
        return S_OK;
    }
    HRESULT get_DatasetID(LONG* id) override {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }

private:
    tavoDatasetType m_type;
    LONG m_id;
};

using ItemDefinition = Definition<>;

class RelationshipDefinition final : public Definition<IDERelationshipClass> {
public:
    RelationshipDefinition(LONG id, const GdbRelationshipRecord& r) : Definition(tavoDTRelationshipClass, id), m_record(r) {}
    HRESULT get_Cardinality(tavoRelCardinality* cardinality) override {
        if (!cardinality) return E_POINTER;
        *cardinality = m_record.cardinality;
        return S_OK;
    }
    HRESULT get_IsAttributed(VARIANT_BOOL* attributed) override {
        if (!attributed) return E_POINTER;
        *attributed = m_record.attributed ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    // A copy taken when the definition is made, so its answers need no database and do not follow
    // later changes of the tables.
    GdbRelationshipRecord m_record;
};

// A finished list of definitions. GetRelatedItems fills m_items directly before it hands the list
// out; through the interface it can only be read.
class ItemList final : public com::Object<ICatalogItemList> {
public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_items.size());
        return S_OK;
    }
    HRESULT get_Definition(LONG index, IUnknown** definition) override {
        if (!definition) return E_POINTER;
        *definition = nullptr;
        // Indexes run from 0 to the count less one: with 3 items, both -1 and 3 are refused and
        // the result stays null. The sign is tested first because a negative index cast to size_t
        // would turn into a huge number.
        if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return E_INVALIDARG;
        return m_items[static_cast<size_t>(index)].CopyTo(definition);
    }
    std::vector<ComPtr<IUnknown>> m_items;
};

// What the reads take from GDB_Items. ReadRelated does not select the GUID, so its rows keep
// GUID_NULL.
struct Row {
    LONG id = -1;
    tavoDatasetType type = tavoDTAny;
    GUID guid = GUID_NULL;
};

// The reads, shared by the catalog and the system tables. A SQLite result; found is false
// when there is no such item. The item is given by its name (without case) or its GUID.
int ReadItemBy(Connection& db, const char16_t* sql, LPCOLESTR key, Row& row, bool& found) {
    // The statement passed in must have one text parameter and select ID, Type and UUID in that
    // order, since the columns are read by position.
    found = false;
    Statement s;
    int rc = db.Prepare(sql, s);
    if (rc != SQLITE_OK) return rc;
    BindName(s.Get(), 1, key);
    rc = sqlite3_step(s.Get());
    // No row is an answer and not a failure: the result is SQLITE_OK and found stays false, so
    // callers must test both.
    if (rc == SQLITE_DONE) return SQLITE_OK;
    if (rc != SQLITE_ROW) return rc;
    found = true;
    row.id = static_cast<LONG>(sqlite3_column_int64(s.Get(), 0));
    row.type = static_cast<tavoDatasetType>(sqlite3_column_int(s.Get(), 1));
    // A NULL in the UUID column gives a null pointer, and the row's GUID is then left as it was.
    if (const void* t = sqlite3_column_text16(s.Get(), 2)) CLSIDFromString(static_cast<const OLECHAR*>(t), &row.guid);
    return SQLITE_OK;
}

int ReadItem(Connection& db, LPCOLESTR name, Row& row, bool& found) {
    return ReadItemBy(db, u"SELECT ID, Type, UUID FROM GDB_Items WHERE Name = ?", name, row, found);
}

int ReadItemByGuid(Connection& db, REFGUID g, Row& row, bool& found) {
    // 38 characters and the terminator: 32 hex digits, 4 hyphens and 2 braces. The item is looked
    // up by this text, so a stored UUID has to be written with its braces and hyphens too.
    OLECHAR text[39];
    StringFromGUID2(g, text, 39);
    return ReadItemBy(db, u"SELECT ID, Type, UUID FROM GDB_Items WHERE UUID = ?", text, row, found);
}

// The items related to an item (direction 1) or those it is related to (0), in the order
// they were related.
int ReadRelated(Connection& db, LONG id, bool forward, std::vector<Row>& rows) {
    rows.clear();
    int rc;
    // Without the table nothing is related: rc is SQLITE_OK then and the list is empty. If the
    // lookup failed, rc carries the error. The other optional tables are read in the same way.
    if (!HasTable(db, u"GDB_ItemRelationships", rc)) return rc;
    Statement s;
    // With the pairs (5, 2) and (6, 2) stored in that order, reading forward from 5 gives item 2,
    // and reading backward from 2 gives 5 and then 6. The order rests on the rowid, so the table
    // must keep one.
    rc = db.Prepare(forward ? u"SELECT i.ID, i.Type FROM GDB_ItemRelationships r JOIN GDB_Items i ON i.ID = r.DestID "
                              u"WHERE r.OriginID = ? ORDER BY r.rowid"
                            : u"SELECT i.ID, i.Type FROM GDB_ItemRelationships r JOIN GDB_Items i ON i.ID = r.OriginID "
                              u"WHERE r.DestID = ? ORDER BY r.rowid",
                    s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(s.Get(), 1, id);
    // The loop also ends on an error, with the rows read so far still in the vector; a caller must
    // look at the result before it uses them.
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW)
        rows.push_back({static_cast<LONG>(sqlite3_column_int64(s.Get(), 0)),
                        static_cast<tavoDatasetType>(sqlite3_column_int(s.Get(), 1)), GUID_NULL});
    return Done(rc);
}

int ReadRelationship(Connection& db, LONG id, GdbRelationshipRecord& r, bool& found) {
    found = false;
    int rc;
    if (!HasTable(db, u"GDB_RelationshipClasses", rc)) return rc;
    Statement s;
    rc = db.Prepare(u"SELECT OriginID, DestinationID, Cardinality, Notification, IsComposite, IsAttributed "
                    u"FROM GDB_RelationshipClasses WHERE ItemID = ?",
                    s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(s.Get(), 1, id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_DONE) return SQLITE_OK;
    if (rc != SQLITE_ROW) return rc;
    // The record is filled only from here on, so when there is no row the caller's defaults
    // remain.
    found = true;
    r.id = id;
    r.originId = static_cast<LONG>(sqlite3_column_int64(s.Get(), 0));
    r.destinationId = static_cast<LONG>(sqlite3_column_int64(s.Get(), 1));
    r.cardinality = static_cast<tavoRelCardinality>(sqlite3_column_int(s.Get(), 2));
    r.notification = static_cast<tavoRelNotification>(sqlite3_column_int(s.Get(), 3));
    r.composite = sqlite3_column_int(s.Get(), 4) != 0;
    r.attributed = sqlite3_column_int(s.Get(), 5) != 0;
    return SQLITE_OK;
}

int ReadFeatureDataset(Connection& db, LONG id, LONG& featureDatasetId) {
    featureDatasetId = -1;
    int rc;
    if (!HasTable(db, u"GDB_ItemFlags", rc)) return rc;
    Statement s;
    if ((rc = db.Prepare(u"SELECT FeatureDatasetID FROM GDB_ItemFlags WHERE ItemID = ?", s)) != SQLITE_OK) return rc;
    sqlite3_bind_int64(s.Get(), 1, id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_ROW) {
        const LONG fd = static_cast<LONG>(sqlite3_column_int64(s.Get(), 0));
        // Only a positive id names a feature dataset. A stored 0, a negative number or a NULL,
        // which SQLite reads as 0, leaves the -1 set at the top.
        if (fd > 0) featureDatasetId = fd;
        return SQLITE_OK;
    }
    // An item without a row here ends in SQLITE_DONE and so gives SQLITE_OK with -1.
    return Done(rc);
}

// The definition of an item: a relationship class's tells its cardinality and whether it
// is attributed. A SQLite result.
int MakeDefinition(Connection& db, const Row& row, ComPtr<IUnknown>& definition) {
    definition = nullptr;
    if (row.type == tavoDTRelationshipClass) {
        GdbRelationshipRecord r;
        bool found = false;
        if (int rc = ReadRelationship(db, row.id, r, found); rc != SQLITE_OK) return rc;
        // A relationship class that has no record of its own falls through to the plain
        // definition, which tells type and id but does not answer IDERelationshipClass.
        if (found) {
            auto d = com::MakeObject<RelationshipDefinition>(row.id, r);
            if (!d) return SQLITE_NOMEM;
            // The cast picks the interface whose IUnknown is kept; from an object with several
            // interfaces a direct conversion would be ambiguous.
            definition = static_cast<IDataElementType*>(d.Get());
            return SQLITE_OK;
        }
    }
    auto d = com::MakeObject<ItemDefinition>(row.type, row.id);
    if (!d) return SQLITE_NOMEM;
    definition = static_cast<IDataElementType*>(d.Get());
    return SQLITE_OK;
}

// The flag stored in the database decides when its table exists; otherwise the workspace's kind
// does. A failed read, or a table without a row, counts as no catalog.
bool IsCatalogSchema(Workspace* workspace) {
    Connection& db = workspace->Db();
    int rc;
    if (!HasTable(db, u"GDB_CatalogSchema", rc)) return rc == SQLITE_OK && workspace->Kind().catalogSchema;
    Statement s;
    if (db.Prepare(u"SELECT IsCatalog FROM GDB_CatalogSchema", s) != SQLITE_OK || sqlite3_step(s.Get()) != SQLITE_ROW)
        return false;
    return sqlite3_column_int(s.Get(), 0) != 0;
}

HRESULT NotFound(REFIID iid) { return Fail(GDB_E_ITEM_NOT_FOUND, iid, u"The catalog has no such item."); }

constexpr const char16_t* kUnreadable = u"The catalog of the workspace could not be read.";

class CatalogSide final : public WorkspaceTearOff<IItemCatalog> {
public:
    using WorkspaceTearOff::WorkspaceTearOff;

    HRESULT GetItemByName(REFGUID typeGuid, LPCOLESTR name, LONG* id, GUID* itemGuid, IUnknown** definition) override {
        // Each output may be null. They are set before anything is checked, so every failure below
        // leaves -1, GUID_NULL and a null definition.
        if (id) *id = -1;
        if (itemGuid) *itemGuid = GUID_NULL;
        if (definition) *definition = nullptr;
        if (!name) return E_POINTER;
        return m_workspace->Call(IItemCatalog::iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(IItemCatalog::iid); FAILED(hr)) return hr;
            const CatalogItemType* type = TypeOfGuid(typeGuid);
            if (!type) return NotFound(IItemCatalog::iid);
            Connection& db = m_workspace->Db();
            Row row;
            bool found = false;
            if (int rc = ReadItem(db, name, row, found); rc != SQLITE_OK)
                return SqlFail(db, rc, IItemCatalog::iid, "ItemCatalog::GetItemByName", kUnreadable);
            // A name that belongs to an item of another type is reported as not found, just like
            // an unknown name.
            if (!found || row.type != type->datasetType) return NotFound(IItemCatalog::iid);
            // The definition is built before any output is written, so a failure in it cannot
            // leave the caller with an id but no definition. It is read only when asked for, which
            // saves a query for a relationship class.
            ComPtr<IUnknown> d;
            if (definition)
                if (int rc = MakeDefinition(db, row, d); rc != SQLITE_OK)
                    return SqlFail(db, rc, IItemCatalog::iid, "ItemCatalog::GetItemByName", kUnreadable);
            if (id) *id = row.id;
            if (itemGuid) *itemGuid = row.guid;
            if (definition) *definition = d.Detach();
            return S_OK;
        });
    }

    HRESULT GetRelatedItems(REFGUID itemGuid, REFGUID relationshipType, LONG direction, LONG filter,
                            ICatalogItemList** items) override {
        if (!items) return E_POINTER;
        *items = nullptr;
        // One relationship type is known, and no filter. Direction 1 asks for the items this one
        // points to, 0 for those that point to it; anything else is refused before the database is
        // touched.
        if (relationshipType != kCatalogItemRelationship || (direction != 0 && direction != 1) || filter != 0)
            return Fail(E_INVALIDARG, IItemCatalog::iid, u"The catalog has no relationship of that type or direction.");
        return m_workspace->Call(IItemCatalog::iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(IItemCatalog::iid); FAILED(hr)) return hr;
            Connection& db = m_workspace->Db();
            Row row;
            bool found = false;
            std::vector<Row> related;
            // Both reads end before the definitions are made, so no statement over the
            // relationships is open while MakeDefinition runs its own queries.
            int rc = ReadItemByGuid(db, itemGuid, row, found);
            if (rc == SQLITE_OK && found) rc = ReadRelated(db, row.id, direction == 1, related);
            if (rc != SQLITE_OK) return SqlFail(db, rc, IItemCatalog::iid, "ItemCatalog::GetRelatedItems", kUnreadable);
            // An unknown item is an error, whereas a known one with nothing related gives an empty
            // list and S_OK. The SQLite result is tested first because found is also false after a
            // failed read.
            if (!found) return NotFound(IItemCatalog::iid);
            auto list = com::MakeObject<ItemList>();
            if (!list) return E_OUTOFMEMORY;
            for (const Row& r : related) {
                ComPtr<IUnknown> d;
                if ((rc = MakeDefinition(db, r, d)) != SQLITE_OK)
                    return SqlFail(db, rc, IItemCatalog::iid, "ItemCatalog::GetRelatedItems", kUnreadable);
                list->m_items.push_back(std::move(d));
            }
            *items = list.Detach();
            return S_OK;
        });
    }
};

class CatalogWorkspaceSide final : public WorkspaceTearOff<IItemCatalogWorkspace> {
public:
    using WorkspaceTearOff::WorkspaceTearOff;
    HRESULT get_Catalog(IItemCatalog** catalog) override {
        if (!catalog) return E_POINTER;
        *catalog = nullptr;
        // CatalogSide is asked for the very interface it is made for, so a false result is taken
        // as a lack of memory.
        if (!QueryTearOff<CatalogSide, IItemCatalog>(m_workspace.Get(), IItemCatalog::iid, reinterpret_cast<void**>(catalog)))
            return E_OUTOFMEMORY;
        return S_OK;
    }
};

class SystemTablesSide final : public WorkspaceTearOff<IGdbSystemTables> {
public:
    using WorkspaceTearOff::WorkspaceTearOff;

    HRESULT ReadRecord(LPCOLESTR name, LONG typeCount, const tavoDatasetType* types, GdbItemRecord* record) override {
        if (!record) return E_POINTER;
        *record = GdbItemRecord{};
        // A null array of types is allowed only with a count of zero or less.
        if (!name || (typeCount > 0 && !types)) return E_POINTER;
        return m_workspace->Call(IGdbSystemTables::iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(IGdbSystemTables::iid); FAILED(hr)) return hr;
            Connection& db = m_workspace->Db();
            Row row;
            bool found = false;
            if (int rc = ReadItem(db, name, row, found); rc != SQLITE_OK)
                return SqlFail(db, rc, IGdbSystemTables::iid, "GdbSystemTables::ReadRecord", kUnreadable);
            // A negative count is taken as zero. With no types the range is empty, find returns
            // its end, and even an existing item is reported as not found.
            if (!found || std::find(types, types + std::max<LONG>(typeCount, 0), row.type) == types + std::max<LONG>(typeCount, 0))
                return NotFound(IGdbSystemTables::iid);
            // Filled apart from the caller's record, which keeps its defaults if one of the reads
            // below fails.
            GdbItemRecord r;
            r.id = row.id;
            r.type = row.type;
            r.itemGuid = row.guid;
            std::vector<Row> related;
            int rc = ReadRelated(db, row.id, true, related);
            if (rc == SQLITE_OK) rc = ReadFeatureDataset(db, row.id, r.featureDatasetId);
            if (rc != SQLITE_OK) return SqlFail(db, rc, IGdbSystemTables::iid, "GdbSystemTables::ReadRecord", kUnreadable);
            // Only the item related first goes into the record; further ones are reached through
            // GetRelatedItems.
            if (!related.empty()) r.relatedId = related.front().id;
            *record = r;
            return S_OK;
        });
    }

    HRESULT ReadRelationshipRecord(LPCOLESTR name, GdbRelationshipRecord* record) override {
        if (!record) return E_POINTER;
        *record = GdbRelationshipRecord{};
        if (!name) return E_POINTER;
        return m_workspace->Call(IGdbSystemTables::iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(IGdbSystemTables::iid); FAILED(hr)) return hr;
            Connection& db = m_workspace->Db();
            Row row;
            bool found = false;
            GdbRelationshipRecord r;
            int rc = ReadItem(db, name, row, found);
            // ReadRelationship sets found anew, so it ends up true only if the item is a
            // relationship class and also has its record. An item of another type is reported as
            // not found.
            if (rc == SQLITE_OK && found && row.type == tavoDTRelationshipClass) rc = ReadRelationship(db, row.id, r, found);
            else found = false;
            if (rc != SQLITE_OK)
                return SqlFail(db, rc, IGdbSystemTables::iid, "GdbSystemTables::ReadRelationshipRecord", kUnreadable);
            if (!found) return NotFound(IGdbSystemTables::iid);
            *record = r;
            return S_OK;
        });
    }

    // Adds an item with a new GUID and, unless relatedId is -1, a relationship from it to that
    // item. The id is handed out only once the whole write has succeeded.
    HRESULT CreateRecord(tavoDatasetType type, LPCOLESTR name, LONG relatedId, LONG* id) override {
        if (id) *id = -1;
        if (!name) return E_POINTER;
        if (!*name || (type != tavoDTToolbox && type != tavoDTTopology && type != tavoDTCadastralFabric &&
                       std::find(std::begin(kExtensionDatasetTypes), std::end(kExtensionDatasetTypes), type) ==
                           std::end(kExtensionDatasetTypes)))
            return Fail(E_INVALIDARG, IGdbSystemTables::iid, u"Records are written only for toolboxes, topologies, cadastral fabrics and extension datasets.");
        return m_workspace->Call(IGdbSystemTables::iid, [&]() -> HRESULT {
            if (HRESULT hr = m_workspace->CheckOpen(IGdbSystemTables::iid); FAILED(hr)) return hr;
            Connection& db = m_workspace->Db();
            // The related item is looked up before anything is written, so an unknown id gives the
            // not-found error instead of a failed or dangling relationship.
            if (relatedId != -1) {
                Statement s;
                int rc = db.Prepare(u"SELECT 1 FROM GDB_Items WHERE ID = ?", s);
                if (rc == SQLITE_OK) {
                    sqlite3_bind_int64(s.Get(), 1, relatedId);
                    rc = sqlite3_step(s.Get());
                }
                // SQLITE_DONE means that the query ran and no item has this id; a failed Prepare
                // also arrives here with its own code and is reported as a read failure by the
                // next line.
                if (rc == SQLITE_DONE) return NotFound(IGdbSystemTables::iid);
                if (rc != SQLITE_ROW) return SqlFail(db, rc, IGdbSystemTables::iid, "GdbSystemTables::CreateRecord", kUnreadable);
            }
            char16_t guid[39];
            if (HRESULT hr = NewGuidText(guid); FAILED(hr)) return hr;
            LONGLONG newId = -1;
            // Both inserts run inside one write step, which gets a single SQLite result: the first
            // failure ends the function and is what the step sees.
            HRESULT hr = m_workspace->WriteStep(IGdbSystemTables::iid, "GdbSystemTables::CreateRecord",
                                                u"The record could not be written.", [&]() -> int {
                Statement s;
                int rc = db.Prepare(u"INSERT INTO GDB_Items (Name, Type, UUID) VALUES (?, ?, ?)", s);
                if (rc != SQLITE_OK) return rc;
                BindName(s.Get(), 1, name);
                sqlite3_bind_int(s.Get(), 2, type);
                BindName(s.Get(), 3, guid);
                if ((rc = Done(sqlite3_step(s.Get()))) != SQLITE_OK) return rc;
                // Taken before the next insert, which would replace the last rowid with that of
                // the relationship.
                newId = db.LastInsertRowid();
                if (relatedId == -1) return SQLITE_OK;
                // A database may still lack the relationships table, which the readers accept; it
                // is made here when the first relationship needs it.
                if ((rc = db.Exec(kRelationships)) != SQLITE_OK) return rc;
                if ((rc = db.Prepare(u"INSERT INTO GDB_ItemRelationships (OriginID, DestID) VALUES (?, ?)", s)) != SQLITE_OK) return rc;
                // The new item is the origin, which is the side ReadRecord starts from, so reading
                // the new item back gives relatedId as its related item.
                sqlite3_bind_int64(s.Get(), 1, newId);
                sqlite3_bind_int64(s.Get(), 2, relatedId);
                return Done(sqlite3_step(s.Get()));
            });
            if (FAILED(hr)) return hr;
            if (id) *id = static_cast<LONG>(newId);
            return S_OK;
        });
    }
};

}  // namespace

// Meant for a database that has no GDB_CatalogSchema yet: that table is created without IF NOT
// EXISTS, so a second run fails there.
int CreateSchema(Connection& db, bool catalogSchema) {
    int rc = db.Exec(kRelationships);
    if (rc == SQLITE_OK) rc = db.Exec("CREATE TABLE GDB_CatalogSchema (IsCatalog INTEGER NOT NULL);");
    if (rc != SQLITE_OK) return rc;
    // A row is written in both cases, so IsCatalogSchema finds a stored answer and does not fall
    // back on the workspace's kind.
    return db.Exec(catalogSchema ? "INSERT INTO GDB_CatalogSchema VALUES (1);" : "INSERT INTO GDB_CatalogSchema VALUES (0);");
}

// The system tables are offered whatever the schema, the catalog only if the workspace is open and
// has the catalog schema. False tells the caller that the interface is not answered here.
bool QuerySides(Workspace* workspace, REFIID riid, void** ppv) {
    if (QueryTearOff<SystemTablesSide, IGdbSystemTables>(workspace, riid, ppv)) return true;
    if (riid != IItemCatalogWorkspace::iid) return false;
    // Asking for an interface leaves the thread's error as it was.
    ComPtr<IErrorInfo> error;
    // GetErrorInfo takes the error off the thread, so it has to be put back after the check. If
    // there was none, the null given to SetErrorInfo clears whatever the check left behind.
    GetErrorInfo(0, &error);
    bool catalog = false;
    workspace->Call(IItemCatalogWorkspace::iid, [&]() -> HRESULT {
        // The answer goes out through the captured flag and not through the result of Call; if the
        // check does not get this far, the flag stays false and the interface is refused.
        catalog = SUCCEEDED(workspace->CheckOpen(IItemCatalogWorkspace::iid)) && IsCatalogSchema(workspace);
        return S_OK;
    });
    SetErrorInfo(0, error.Get());
    return catalog && QueryTearOff<CatalogWorkspaceSide, IItemCatalogWorkspace>(workspace, riid, ppv);
}

}  // namespace itemcatalog
}  // namespace gdb
