// Controller datasets: catalog items of type 33 or 38, members of their feature dataset,
// with two tables of their own (made with the first controller dataset of a workspace):
// GDB_ControllerDatasets (the schema version) and GDB_ControllerMembers (member classes
// with their source id or class kind). Members are read joined with the catalog's items,
// so a class deleted since has left its controller dataset.
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/Guard.h"
#include "platform/com/ListEnum.h"
#include "platform/gdb/internal/CatalogDataset.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/ControllerDatasetsImpl.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/Statement.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/UtilityNetworkImpl.h"
#include "platform/gdb/internal/WorkspaceImpl.h"

namespace gdb {

namespace {

// Value holds the source id for a utility network and the class kind for a parcel fabric. The
// primary key allows a class one row per controller, but nothing in the table keeps source ids
// unique; AddSource checks that. The primary key starts with ControllerID, so the index serves the
// lookups that start from a class, in CheckMember and ExtendedDatasetType.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS GDB_ControllerDatasets (ItemID INTEGER PRIMARY KEY, SchemaVersion INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS GDB_ControllerMembers ("
    " ControllerID INTEGER NOT NULL, MemberID INTEGER NOT NULL, Value INTEGER NOT NULL,"
    " PRIMARY KEY (ControllerID, MemberID));"
    "CREATE INDEX IF NOT EXISTS GDB_ControllerMembersByMember ON GDB_ControllerMembers (MemberID);";

bool IsControllerType(tavoDatasetType type) { return type == tavoDTUtilityNetwork || type == tavoDTParcelFabric; }

// A NULL column gives an empty text. The text call comes first because it converts the value to
// UTF-16; the byte count then refers to that form, and half of it is the number of char16_t units:
// 14 bytes make 7 units.
std::u16string Column(sqlite3_stmt* s, int i) {
    const void* t = sqlite3_column_text16(s, i);
    return t ? std::u16string(static_cast<const char16_t*>(t), static_cast<size_t>(sqlite3_column_bytes16(s, i)) / 2)
             : std::u16string();
}

// Whether the workspace has the controller tables (none before its first controller dataset).
HRESULT HasSchema(Connection& db, bool& has) {
    Statement s;
    int rc = db.Prepare(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'GDB_ControllerMembers'", s);
    if (rc == SQLITE_OK) rc = sqlite3_step(s.Get());
    // A row means the table exists and SQLITE_DONE means it does not; both are successes. Any
    // other result is an error, and has is then false as well, so callers must look at the HRESULT
    // first.
    has = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

// Runs a trusted query with 64-bit parameters, calling row(statement) per row; without
// the controller tables there are no rows. An HRESULT.
template <typename RowFn>
HRESULT Query(Connection& db, const char16_t* sql, std::initializer_list<LONGLONG> params, RowFn&& row) {
    bool has = false;
    // A workspace without the tables ends here with S_OK and no call of row. Callers therefore set
    // their result variables to the "nothing found" value beforehand, as holder = 0 in
    // CheckMember.
    if (HRESULT hr = HasSchema(db, has); FAILED(hr) || !has) return hr;
    Statement s;
    int rc = db.Prepare(sql, s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    int i = 0;
    // SQLite numbers parameters from 1, hence the increment before use: the first value in the
    // list goes to the first question mark. The list must follow the order of the question marks
    // in the SQL.
    for (LONGLONG p : params) sqlite3_bind_int64(s.Get(), ++i, p);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) row(s.Get());
    return rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

// A trusted write with 64-bit parameters; a SQLite result.
int Run(Connection& db, const char16_t* sql, std::initializer_list<LONGLONG> params) {
    // Unlike Query, this does not look for the controller tables first, so they must exist when a
    // statement names them. Create makes them before its insert, and the other callers act on a
    // controller dataset that already exists. A single step is enough for the INSERT and DELETE
    // statements passed in.
    Statement s;
    int rc = db.Prepare(sql, s);
    if (rc != SQLITE_OK) return rc;
    int i = 0;
    for (LONGLONG p : params) sqlite3_bind_int64(s.Get(), ++i, p);
    rc = sqlite3_step(s.Get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// One row of GDB_ControllerMembers with the current catalog name of its class; value is a source
// id or a class kind, depending on the type of the controller dataset.
struct Member {
    std::u16string name;
    LONGLONG id;
    LONG value;
};

// The members of a controller dataset, by value, then by id.
HRESULT MembersOf(Connection& db, LONGLONG controllerId, std::vector<Member>& out) {
    out.clear();
    // The inner join drops rows whose class is no longer in GDB_Items, even though the member row
    // itself may remain. The order by value is what makes get_Source return sources in ascending
    // id; the item id settles ties, which occur among classes of the same kind in a fabric.
    return Query(db,
                 u"SELECT i.Name, i.ID, m.Value FROM GDB_ControllerMembers m JOIN GDB_Items i ON i.ID = m.MemberID "
                 u"WHERE m.ControllerID = ? ORDER BY m.Value, i.ID",
                 {controllerId}, [&](sqlite3_stmt* s) {
                     out.push_back({Column(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int(s, 2)});
                 });
}

// A snapshot of one source, taken when it was looked up. It has its own copy of id and name and no
// link to the network, so later changes in the catalog do not show in it.
class Source final : public com::Object<IUtilityNetworkSource> {
public:
    Source(LONG id, std::u16string name) : m_id(id), m_name(std::move(name)) {}
    HRESULT get_ID(LONG* sourceId) override {
        if (!sourceId) return E_POINTER;
        *sourceId = m_id;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override { return OutText(m_name, name); }

private:
    LONG m_id;
    std::u16string m_name;
};

class ControllerDatasetObject;

// The controller dataset objects alive, so that one is handed out once per workspace,
// version and name while it lives.
std::mutex g_openMutex;
// The pointers are not counted references, so an entry does not keep its object alive. A reader
// must hold g_openMutex and get a reference with TryAddRef before using the object.
std::map<std::pair<Workspace*, std::u16string>, ControllerDatasetObject*> g_open;

using ControllerDatasetBase = CatalogDataset<ControllerDatasetObject, IDataset, IDatasetCatalogEntry,
                                             IUtilityNetworkSources, IParcelFabricVersion, IParcelFabricClasses>;

// The place handed in is the feature dataset's; the object's is its own item's.
DatasetPlace ItemPlace(DatasetPlace place, LONGLONG id) {
    // The extension passes on its own place, whose id is that of the feature dataset. Without this
    // swap the object's member queries and its delete would run with the feature dataset's id as
    // ControllerID.
    place.id = id;
    return place;
}

// One class serves both types, with m_type deciding which interfaces it answers. Members are not
// cached: each lookup reads them again through Members, while the schema version is read once,
// when the object is opened.
class ControllerDatasetObject final : public ControllerDatasetBase {
    friend ControllerDatasetBase;

public:
    ControllerDatasetObject(const DatasetPlace& place, TableDef def, std::u16string key, LONG schemaVersion)
        : ControllerDatasetBase(
              ItemPlace(place, def.id), def.type, std::move(def.name), std::move(def.guid), std::move(key),
              {def.type == tavoDTUtilityNetwork ? u"Utility Network" : u"Parcel Fabric", u"The dataset was deleted.",
               "ControllerDataset::Delete", u"The dataset could not be deleted."}),
          m_version(schemaVersion) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The object implements the interfaces of both types, so those of the other type are
        // refused here, before the general lookup would find them. A client can therefore tell a
        // network from a fabric by asking for an interface.
        bool network = m_type == tavoDTUtilityNetwork;
        if ((network && (riid == IParcelFabricVersion::iid || riid == IParcelFabricClasses::iid)) ||
            (!network && riid == IUtilityNetworkSources::iid)) {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // For a network, QueryUtilityNetwork gets the request first. S_FALSE from it means the
        // search goes on in the object itself; any other result, success or failure, is final.
        if (network)
            if (HRESULT hr = QueryUtilityNetwork(static_cast<IDataset*>(this), m_place, m_place.id, riid, ppv); hr != S_FALSE) return hr;
        return Object::QueryInterface(riid, ppv);
    }

    // IUtilityNetworkSources
    HRESULT get_SourceByName(LPCOLESTR datasetName, IUtilityNetworkSource** source) override {
        if (!source) return E_POINTER;
        *source = nullptr;
        return Members(IUtilityNetworkSources::iid, [&](const std::vector<Member>& members) -> HRESULT {
            // Names are compared without case against the catalog's current names. When no member
            // matches, the result is S_FALSE and the source stays null as set above.
            for (const Member& m : members)
                if (EqualNoCase(m.name, ToText(datasetName))) return MakeSource(m, source);
            return S_FALSE;
        });
    }
    HRESULT get_SourceCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return Members(IUtilityNetworkSources::iid, [&](const std::vector<Member>& members) {
            *count = static_cast<LONG>(members.size());
            return S_OK;
        });
    }
    HRESULT get_Source(LONG index, IUtilityNetworkSource** source) override {
        if (!source) return E_POINTER;
        *source = nullptr;
        return Members(IUtilityNetworkSources::iid, [&](const std::vector<Member>& members) -> HRESULT {
            // The negative test must come before the cast, which would turn -1 into a huge
            // unsigned number. The index is a position in id order and not a source id: with
            // sources 4 and 9, index 0 gives 4, index 1 gives 9 and index 4 is an error.
            if (index < 0 || static_cast<size_t>(index) >= members.size())
                return Fail(E_INVALIDARG, IUtilityNetworkSources::iid, u"There is no source at that index.");
            return MakeSource(members[static_cast<size_t>(index)], source);
        });
    }
    HRESULT AddSource(IDataset* featureClass, LONG sourceId) override {
        constexpr REFIID iid = IUtilityNetworkSources::iid;
        return Call(iid, [&]() -> HRESULT {
            if (sourceId < 1) return Fail(E_INVALIDARG, iid, u"A source id is a number from 1.");
            LONGLONG memberId = 0;
            HRESULT hr = CheckMember(featureClass, iid, memberId);
            // S_FALSE leaves here too, so adding a class that is a source already changes nothing
            // and keeps its old id. This holds even if the id asked for belongs to another source,
            // because that test comes later.
            if (hr != S_OK) return hr;
            std::vector<Member> members;
            if (FAILED(hr = MembersOf(m_place.workspace->Db(), m_place.id, members)))
                return Fail(hr, iid, u"The catalog of the workspace could not be read.");
            // This loop is what keeps ids unique in the network. It sees only members still in the
            // catalog, so the id of a deleted class can be given out again.
            for (const Member& m : members)
                if (m.value == sourceId) return Fail(E_INVALIDARG, iid, u"The source id is taken already.");
            return Write(iid, memberId, sourceId);
        });
    }

    // IParcelFabricVersion
    HRESULT get_SchemaVersion(LONG* version) override {
        if (!version) return E_POINTER;
        *version = m_version;
        return S_OK;
    }
    // IParcelFabricClasses
    HRESULT get_ClassKind(LPCOLESTR className, LONG* kind) override {
        if (!kind) return E_POINTER;
        *kind = 0;
        return Members(IParcelFabricClasses::iid, [&](const std::vector<Member>& members) -> HRESULT {
            for (const Member& m : members)
                if (EqualNoCase(m.name, ToText(className))) {
                    *kind = m.value;
                    return S_OK;
                }
            return S_FALSE;
        });
    }
    HRESULT AddClass(IDataset* featureClass, LONG kind) override {
        constexpr REFIID iid = IParcelFabricClasses::iid;
        return Call(iid, [&]() -> HRESULT {
            if (kind < 1) return Fail(E_INVALIDARG, iid, u"A class kind is a number from 1.");
            LONGLONG memberId = 0;
            HRESULT hr = CheckMember(featureClass, iid, memberId);
            // Only S_OK leads to the insert; S_FALSE for an existing member is passed on and its
            // kind stays. Kinds are not compared with those of other members, since several
            // classes of a fabric may share one.
            return hr == S_OK ? Write(iid, memberId, kind) : hr;
        });
    }

private:
    ~ControllerDatasetObject() override { Closing(); }
    void Forget() noexcept {
        // The same mutex guards the lookup in OpenControllerDataset. By now the entry may already
        // point to a newer object under the same key, so the key alone does not tell whose entry
        // it is; this is passed along with it.
        std::lock_guard<std::mutex> open(g_openMutex);
        ForgetIn(g_open, std::pair{m_place.workspace, m_key}, this);
    }
    // The member classes stay, as classes of the feature dataset.
    int RemoveRecords(Connection& db) {
        // The records that depend on the dataset go first and its own schema version row last. The
        // first failure skips the remaining steps and is returned as a SQLite result.
        int rc = RemoveUtilityNetworkRecords(db, m_place.id);
        if (rc == SQLITE_OK) rc = Run(db, u"DELETE FROM GDB_ControllerMembers WHERE ControllerID = ?", {m_place.id});
        return rc == SQLITE_OK ? Run(db, u"DELETE FROM GDB_ControllerDatasets WHERE ItemID = ?", {m_place.id}) : rc;
    }
    template <typename Body>
    HRESULT Members(REFIID iid, Body&& body) {
        // Shared frame of the member lookups: it reads the current members inside Call and hands
        // them to body, whose HRESULT becomes the result. If the read fails, body does not run, so
        // the output keeps the null or 0 that the caller set before.
        return Call(iid, [&]() -> HRESULT {
            std::vector<Member> members;
            if (HRESULT hr = MembersOf(m_place.workspace->Db(), m_place.id, members); FAILED(hr))
                return Fail(hr, iid, u"The catalog of the workspace could not be read.");
            return body(members);
        });
    }
    static HRESULT MakeSource(const Member& m, IUtilityNetworkSource** out) {
        auto source = com::MakeObject<Source>(m.value, m.name);
        if (!source) return com::OutOfMemory(IUtilityNetworkSources::iid);
        *out = source.Detach();
        return S_OK;
    }
    // A feature class of the dataset's feature dataset that no other controller dataset of
    // this type holds: S_OK with its id; S_FALSE when it is a member of this one already.
    HRESULT CheckMember(IDataset* dataset, REFIID iid, LONGLONG& memberId) {
        if (!dataset) return Fail(E_POINTER, iid, u"No class was given.");
        ComPtr<IWorkspace> owner;
        ComPtr<IDatasetCatalogEntry> entry(dataset);
        // Three things must hold: the object is a feature class, it has a catalog entry to take
        // the id from, and its base workspace is the very one of this dataset. Item ids mean
        // something only within one workspace, so the id is not read until this has passed.
        if (!ComPtr<IFeatureClass>(dataset) || !entry || FAILED(dataset->get_Workspace(&owner)) ||
            BaseWorkspaceOf(owner.Get()) != m_place.workspace)
            return Fail(E_INVALIDARG, iid, u"The dataset is no feature class of this workspace.");
        LONG id = 0;
        entry->get_DatasetID(&id);
        memberId = id;
        Connection& db = m_place.workspace->Db();
        LONGLONG own = 0, theirs = 0;
        HRESULT hr = model::FeatureDatasetOf(db, m_place.id, own);
        if (SUCCEEDED(hr)) hr = model::FeatureDatasetOf(db, memberId, theirs);
        LONGLONG holder = 0;
        // Only controllers of this object's type count, so a class may be in a network and a
        // fabric at once. The join ignores rows of a controller that is no longer in the catalog.
        // No row leaves holder at 0, which means the class is free.
        if (SUCCEEDED(hr))
            hr = Query(db,
                       u"SELECT m.ControllerID FROM GDB_ControllerMembers m JOIN GDB_Items c ON c.ID = m.ControllerID "
                       u"WHERE m.MemberID = ? AND c.Type = ?",
                       {memberId, static_cast<LONGLONG>(m_type)}, [&](sqlite3_stmt* s) { holder = sqlite3_column_int64(s, 0); });
        if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
        if (theirs != own) return Fail(E_INVALIDARG, iid, u"The feature class is not in the feature dataset of the dataset.");
        // If class 12 is in fabric 7, adding it to fabric 7 gives S_FALSE, adding it to fabric 9
        // of the same feature dataset gives GDB_E_CONSTRAINT, and adding it to a network there
        // gives S_OK.
        if (holder == m_place.id) return S_FALSE;
        if (holder != 0) return Fail(GDB_E_CONSTRAINT, iid, u"The feature class belongs to another dataset of that type.");
        return S_OK;
    }
    HRESULT Write(REFIID iid, LONGLONG memberId, LONG value) {
        // The insert has no check of its own beyond the primary key, so callers must have had S_OK
        // from CheckMember for this memberId, and AddSource must have compared the source ids.
        return m_place.workspace->WriteStep(iid, "ControllerDataset::AddMember", u"The member could not be added.", [&] {
            return Run(m_place.workspace->Db(), u"INSERT INTO GDB_ControllerMembers (ControllerID, MemberID, Value) VALUES (?, ?, ?)",
                       {m_place.id, memberId, value});
        });
    }

    LONG m_version;
};

using DatasetEnum = com::ListEnum<IDataset, IEnumDataset>;

// The controller datasets of one type in a feature dataset (place.id).
class Extension final : public com::Object<IDatasetExtension, IUtilityNetworkExtension, IParcelFabricExtension> {
public:
    Extension(ComPtr<IUnknown> owner, const DatasetPlace& place, tavoDatasetType type)
        : m_owner(std::move(owner)), m_place(place), m_type(type) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The creating interface of the other type is refused, so an extension for networks cannot
        // be asked to make a fabric. Create relies on this, as it takes the type of the new item
        // from m_type.
        if ((riid == IUtilityNetworkExtension::iid && m_type != tavoDTUtilityNetwork) ||
            (riid == IParcelFabricExtension::iid && m_type != tavoDTParcelFabric)) {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }

    HRESULT get_DatasetType(tavoDatasetType* type) override {
        if (!type) return E_POINTER;
        *type = m_type;
        return S_OK;
    }
    HRESULT get_Datasets(IEnumDataset** datasets) override {
        if (!datasets) return E_POINTER;
        *datasets = nullptr;
        return m_place.workspace->Call(IDatasetExtension::iid, [&]() -> HRESULT {
            if (HRESULT hr = m_place.workspace->CheckOpen(IDatasetExtension::iid); FAILED(hr)) return hr;
            std::vector<std::u16string> names;
            HRESULT hr = Names(names);
            if (FAILED(hr)) return hr;
            auto e = com::MakeObject<DatasetEnum>();
            if (!e) return com::OutOfMemory(IDatasetExtension::iid);
            // One dataset that cannot be opened fails the whole call; the partly filled list is
            // released and the caller's pointer stays null.
            for (const auto& n : names) {
                ComPtr<IDataset> d;
                if (FAILED(hr = OpenControllerDataset(m_place, n, &d))) return hr;
                e->m_items.push_back(std::move(d));
            }
            *datasets = e.Detach();
            return S_OK;
        });
    }
    HRESULT get_DatasetByName(tavoDatasetType type, LPCOLESTR name, IDataset** dataset) override {
        if (!dataset) return E_POINTER;
        *dataset = nullptr;
        return m_place.workspace->Call(IDatasetExtension::iid, [&]() -> HRESULT {
            if (HRESULT hr = m_place.workspace->CheckOpen(IDatasetExtension::iid); FAILED(hr)) return hr;
            std::vector<std::u16string> names;
            // For a type other than the extension's, names stays empty and the call ends in the
            // same "not found" as an unknown name. A name that DatasetNameOf does not accept ends
            // there too.
            HRESULT hr = type == m_type ? Names(names) : S_OK;
            if (FAILED(hr)) return hr;
            std::u16string wanted;
            if (m_place.workspace->DatasetNameOf(name, wanted) == S_OK)
                for (const auto& n : names)
                    if (EqualNoCase(n, wanted)) return OpenControllerDataset(m_place, n, dataset);
            return Fail(GDB_E_TABLE_NOT_FOUND, IDatasetExtension::iid, u"The dataset was not found.");
        });
    }
    HRESULT CreateUtilityNetwork(LPCOLESTR name, IDataset** network) override {
        // A network gets version 1 to fill the NOT NULL column and pass the check in Create.
        // Clients do not see it, because a network does not answer IParcelFabricVersion.
        return Create(IUtilityNetworkExtension::iid, name, 1, network);
    }
    HRESULT CreateParcelFabric(LPCOLESTR name, LONG schemaVersion, IDataset** fabric) override {
        return Create(IParcelFabricExtension::iid, name, schemaVersion, fabric);
    }

private:
    HRESULT Names(std::vector<std::u16string>& out) {
        Connection& db = m_place.workspace->Db();
        std::vector<std::u16string> members;
        HRESULT hr = model::MembersOf(db, m_place.id, members);
        for (size_t i = 0; SUCCEEDED(hr) && i < members.size(); ++i) {
            TableDef def;
            hr = catalog::Load(db, members[i], def);
            // The feature dataset's members also include its feature classes and controllers of
            // the other type; the type test leaves them out. A name the catalog does not find is
            // skipped, not treated as an error.
            if (hr == S_OK && def.type == m_type) out.push_back(def.name);
        }
        return FAILED(hr) ? Fail(hr, IDatasetExtension::iid, u"The catalog of the workspace could not be read.") : S_OK;
    }
    HRESULT Create(REFIID iid, LPCOLESTR name, LONG schemaVersion, IDataset** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        Workspace* ws = m_place.workspace;
        return ws->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = ws->CheckOpen(iid); FAILED(hr)) return hr;
            TableDef item;
            if (ws->DatasetNameOf(name, item.name) != S_OK) return Fail(E_INVALIDARG, iid, u"The dataset name is not valid.");
            if (schemaVersion < 1) return Fail(E_INVALIDARG, iid, u"A schema version is a number from 1.");
            Connection& db = ws->Db();
            if (HRESULT hr = NewCatalogItem(db, m_type, iid, item); FAILED(hr)) return hr;
            // Name, version and catalog checks are done before this point, so bad arguments cause
            // no write. The first function does the writing and returns a SQLite result; the
            // second opens the new dataset for the caller.
            return WriteStepAndOpen(
                *ws, iid, "DatasetExtension::Create", u"The dataset could not be created.", out,
                [&] {
                    // The tables must exist before the row with the schema version goes in; IF NOT
                    // EXISTS makes that step harmless for every later dataset. Joining the feature
                    // dataset comes last, and without it Names would not list the new item. Each
                    // step runs only if the one before succeeded.
                    int rc = catalog::Insert(db, item);
                    if (rc == SQLITE_OK) rc = db.Exec(kSchema);
                    if (rc == SQLITE_OK)
                        rc = Run(db, u"INSERT INTO GDB_ControllerDatasets (ItemID, SchemaVersion) VALUES (?, ?)",
                                 {item.id, schemaVersion});
                    return rc == SQLITE_OK ? model::SetFeatureDataset(db, item.id, m_place.id) : rc;
                },
                [&](IDataset** made) { return OpenControllerDataset(m_place, item.name, made); });
        });
    }

    ComPtr<IUnknown> m_owner;  // the feature dataset, which keeps the workspace alive
    DatasetPlace m_place;
    tavoDatasetType m_type;
};

// The feature dataset's extension container: a tear-off whose identity is the feature
// dataset's.
class ExtensionContainer final : public IDatasetExtensionContainer {
public:
    // The count starts at 0, so whoever creates the container must call AddRef before handing it
    // out. The reference to the feature dataset keeps it alive for as long as the container lives.
    ExtensionContainer(IUnknown* outer, const DatasetPlace& place) : m_outer(outer), m_place(place) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_outer->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        // The decision uses the value returned by the atomic decrement. Reading m_refs again could
        // see another thread's change, and after the delete the member no longer exists.
        if (left == 0) delete this;
        return left;
    }
    HRESULT get_DatasetExtension(tavoDatasetType type, IUnknown** extension) override {
        if (!extension) return E_POINTER;
        *extension = nullptr;
        if (!IsControllerType(type)) return S_FALSE;
        // Each call makes a new extension, so two requests for the same type give different
        // objects. It holds its own reference to the feature dataset and can outlive this
        // container.
        auto made = com::MakeObject<Extension>(m_outer, m_place, type);
        if (!made) return com::OutOfMemory(IDatasetExtensionContainer::iid);
        *extension = static_cast<IDatasetExtension*>(made.Detach());
        return S_OK;
    }

private:
    ComPtr<IUnknown> m_outer;
    DatasetPlace m_place;
    std::atomic<ULONG> m_refs{0};
};

}  // namespace

bool QueryDatasetExtensionContainer(IUnknown* outer, const DatasetPlace& place, REFIID riid, void** ppv) {
    // False tells the caller that the request was not answered here, and *ppv is then untouched.
    // On success *ppv carries the one reference added below, which the caller must release.
    if (riid != IDatasetExtensionContainer::iid) return false;
    auto* container = new (std::nothrow) ExtensionContainer(outer, place);
    if (!container) return false;
    container->AddRef();
    *ppv = static_cast<IDatasetExtensionContainer*>(container);
    return true;
}

HRESULT OpenControllerDataset(const DatasetPlace& place, const std::u16string& name, IDataset** dataset) {
    constexpr REFIID iid = IDatasetExtension::iid;
    *dataset = nullptr;
    Workspace* ws = place.workspace;
    TableDef def;
    HRESULT hr = catalog::Load(ws->Db(), name, def);
    if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
    if (hr == S_FALSE || !IsControllerType(def.type)) return Fail(GDB_E_TABLE_NOT_FOUND, iid, u"The dataset was not found.");
    // The key is built from the catalog's spelling with case folded, so "Net" and "NET" lead to
    // the same object, while each version has its own. It must be made before def is moved into
    // the new object.
    std::u16string key = ModelKey(place.version, FoldCase(def.name));
    {
        std::lock_guard<std::mutex> open(g_openMutex);
        auto it = g_open.find({ws, key});
        // TryAddRef fails for an object whose last reference is gone but which has not yet left
        // the map. Such an entry is treated as missing, and the new object made below replaces it.
        if (it != g_open.end() && it->second->TryAddRef()) {
            *dataset = static_cast<IDataset*>(it->second);
            return S_OK;
        }
    }
    LONG version = 0;
    hr = Query(ws->Db(), u"SELECT SchemaVersion FROM GDB_ControllerDatasets WHERE ItemID = ?", {def.id},
               [&](sqlite3_stmt* s) { version = sqlite3_column_int(s, 0); });
    if (FAILED(hr)) return Fail(hr, iid, u"The catalog of the workspace could not be read.");
    auto object = com::MakeObject<ControllerDatasetObject>(place, std::move(def), key, version);
    if (!object) return com::OutOfMemory(iid);
    // The object enters the map only after this has succeeded, so one that could not hold its
    // version is not handed out to later callers.
    if (FAILED(hr = object->HoldVersion())) return hr;
    std::lock_guard<std::mutex> open(g_openMutex);
    g_open[{ws, key}] = object.Get();
    *dataset = static_cast<IDataset*>(object.Detach());
    return S_OK;
}

HRESULT ExtendedDatasetType(Connection& db, LONGLONG classId, LONG& type) {
    // The type is set only for a class that is a member of a parcel fabric. Otherwise, also in a
    // workspace without controller tables, the result is still S_OK and type keeps its value, so
    // the caller must set it beforehand. Membership in a utility network has no effect.
    return Query(db,
                 u"SELECT 1 FROM GDB_ControllerMembers m JOIN GDB_Items c ON c.ID = m.ControllerID WHERE m.MemberID = ? AND c.Type = ?",
                 {classId, static_cast<LONGLONG>(tavoDTParcelFabric)}, [&](sqlite3_stmt*) { type = tavoDTParcelFabric; });
}

}  // namespace gdb
