// Geometric networks: catalog items of type 7, members of a feature dataset, with their
// member classes, weights and weight associations in tables of their own (made with the
// workspace's first network).
#include "platform/gdb/GeometricNetwork.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "platform/com/Guard.h"
#include "platform/com/ListEnum.h"
#include "platform/gdb/internal/CatalogDataset.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/GeometricNetworkImpl.h"
#include "platform/gdb/internal/ModelImpl.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"
#include "platform/gdb/internal/WorkspaceImpl.h"

namespace gdb {

namespace network {

namespace {

// Classes in the order they joined (the rowid); a class is in one network at most.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS GDB_NetworkClasses ("
    " ClassID INTEGER NOT NULL UNIQUE, NetworkID INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS GDB_NetworkClassesOfNetwork ON GDB_NetworkClasses (NetworkID);"
    "CREATE TABLE IF NOT EXISTS GDB_NetworkWeights ("
    " NetworkID INTEGER NOT NULL, WeightID INTEGER NOT NULL, Name TEXT NOT NULL COLLATE NOCASE,"
    " WeightType INTEGER NOT NULL, BitGateSize INTEGER NOT NULL,"
    " PRIMARY KEY (NetworkID, WeightID), UNIQUE (NetworkID, Name));"
    "CREATE TABLE IF NOT EXISTS GDB_NetworkWeightAssociations ("
    " NetworkID INTEGER NOT NULL, WeightID INTEGER NOT NULL, ClassID INTEGER NOT NULL, FieldName TEXT NOT NULL,"
    " PRIMARY KEY (NetworkID, ClassID, WeightID));";

// One row of GDB_NetworkWeights without its network id, which the reader already knows from its
// query.
struct WeightDef {
    LONG id = 0;
    std::u16string name;
    tavoWeightType type = tavoWTNull;
    LONG bitGateSize = 0;
};

// One weight of one member class and the field that supplies it. The class is not stored here,
// because AssociationsOf reads a single class at a time.
struct AssociationDef {
    LONG weightId = 0;
    std::u16string field;
};

// Copies the text, since SQLite's pointer does not outlast the next step. The UTF-16 text is
// fetched before its length so that the byte count belongs to that form; halving it gives
// characters. SQL NULL becomes an empty string.
std::u16string Column(sqlite3_stmt* s, int i) {
    const void* t = sqlite3_column_text16(s, i);
    if (!t) return {};
    return std::u16string(static_cast<const char16_t*>(t), static_cast<size_t>(sqlite3_column_bytes16(s, i) / 2));
}

// SQLITE_STATIC means SQLite keeps the pointer and takes no copy, so the text must stay alive and
// unchanged until the statement has run.
void Bind(sqlite3_stmt* s, int i, std::u16string_view t) {
    sqlite3_bind_text16(s, i, t.data(), static_cast<int>(t.size() * 2), SQLITE_STATIC);
}

// SQLite types belong to the stored value, not the column: one declared INTEGER can still hold
// text. Readers use this to refuse such a row where a plain conversion would quietly yield 0.
bool Integers(sqlite3_stmt* s, std::initializer_list<int> columns) {
    return std::all_of(columns.begin(), columns.end(), [&](int i) { return sqlite3_column_type(s, i) == SQLITE_INTEGER; });
}

// Runs a query over the ids and hands each row to `row`; no rows in a workspace that never
// had a network.
template <typename Row>
HRESULT Each(Connection& db, const char16_t* sql, std::initializer_list<LONGLONG> ids, Row&& row) {
    // GDB_NetworkClasses stands for all three tables, since kSchema creates them together. Without
    // this check, preparing the query in a workspace that never had a network would fail on a
    // missing table.
    Statement s;
    int rc = db.Prepare(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'GDB_NetworkClasses'", s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    rc = sqlite3_step(s.Get());
    // Success without a call to row, so callers must give their outputs an empty value beforehand.
    if (rc == SQLITE_DONE) return S_OK;
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    if ((rc = db.Prepare(sql, s)) != SQLITE_OK) return MapSqliteResult(rc);
    int i = 1;
    // SQLite numbers parameters from 1, and the ids fill them in the order given.
    for (LONGLONG id : ids) sqlite3_bind_int64(s.Get(), i++, id);
    // A failure from row ends the query and becomes the result; a success code other than S_OK
    // does not stop it.
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW)
        if (HRESULT hr = row(s.Get()); FAILED(hr)) return hr;
    return rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

// The rowid order is the order of joining, and get_Class uses a position in this list as its
// index.
HRESULT ClassesOf(Connection& db, LONGLONG networkId, std::vector<LONGLONG>& ids) {
    ids.clear();
    return Each(db, u"SELECT ClassID FROM GDB_NetworkClasses WHERE NetworkID = ? ORDER BY rowid", {networkId},
                [&](sqlite3_stmt* s) -> HRESULT {
                    if (!Integers(s, {0})) return GDB_E_BAD_STORED_VALUE;
                    ids.push_back(sqlite3_column_int64(s, 0));
                    return S_OK;
                });
}

// Sorted by id, which AddWeight relies on when it takes the last entry as the highest id. On a bad
// row the vector may keep the rows read before it.
HRESULT WeightsOf(Connection& db, LONGLONG networkId, std::vector<WeightDef>& weights) {
    weights.clear();
    return Each(db,
                u"SELECT WeightID, Name, WeightType, BitGateSize FROM GDB_NetworkWeights WHERE NetworkID = ? "
                u"ORDER BY WeightID",
                {networkId}, [&](sqlite3_stmt* s) -> HRESULT {
                    const sqlite3_int64 type = sqlite3_column_int64(s, 2);
                    // The range is tested before the cast, so a stored number outside the known
                    // weight types does not become an enumeration value.
                    if (!Integers(s, {0, 2, 3}) || sqlite3_column_type(s, 1) != SQLITE_TEXT || type < tavoWTNull ||
                        type > tavoWTDouble)
                        return GDB_E_BAD_STORED_VALUE;
                    weights.push_back({sqlite3_column_int(s, 0), Column(s, 1), static_cast<tavoWeightType>(type),
                                       sqlite3_column_int(s, 3)});
                    return S_OK;
                });
}

// The primary key allows one row for a weight and class, so a weight appears at most once in the
// result.
HRESULT AssociationsOf(Connection& db, LONGLONG networkId, LONGLONG classId, std::vector<AssociationDef>& out) {
    out.clear();
    return Each(db,
                u"SELECT WeightID, FieldName FROM GDB_NetworkWeightAssociations WHERE NetworkID = ? AND ClassID = ? "
                u"ORDER BY WeightID",
                {networkId, classId}, [&](sqlite3_stmt* s) -> HRESULT {
                    if (!Integers(s, {0}) || sqlite3_column_type(s, 1) != SQLITE_TEXT) return GDB_E_BAD_STORED_VALUE;
                    out.push_back({sqlite3_column_int(s, 0), Column(s, 1)});
                    return S_OK;
                });
}

// Turns the normal end of a step into SQLITE_OK, so callers have one success value to test; other
// codes pass through.
int Done(int rc) { return rc == SQLITE_DONE ? SQLITE_OK : rc; }

// Runs a trusted statement over the ids, then the texts. A SQLite result.
int Run(Connection& db, const char16_t* sql, std::initializer_list<LONGLONG> ids,
        std::initializer_list<std::u16string_view> texts = {}) {
    Statement s;
    int rc = db.Prepare(sql, s);
    if (rc != SQLITE_OK) return rc;
    // The counter runs on from ids to texts, so the SQL must list its integer parameters first.
    // AddWeight passes four ids and a name: the ids take 1 to 4 and the name 5, which is why Name
    // stands last in its column list.
    int i = 1;
    for (LONGLONG id : ids) sqlite3_bind_int64(s.Get(), i++, id);
    for (std::u16string_view t : texts) Bind(s.Get(), i++, t);
    // One step completes a statement that returns no rows. A SELECT would come back as SQLITE_ROW,
    // which callers take for an error.
    return Done(sqlite3_step(s.Get()));
}

// Stops at the first error and does not itself undo the deletes already made. The tables must
// exist, or preparing the first statement fails.
int RemoveNetwork(Connection& db, LONGLONG networkId) {
    for (const char16_t* sql : {u"DELETE FROM GDB_NetworkClasses WHERE NetworkID = ?",
                                u"DELETE FROM GDB_NetworkWeights WHERE NetworkID = ?",
                                u"DELETE FROM GDB_NetworkWeightAssociations WHERE NetworkID = ?"})
        if (int rc = Run(db, sql, {networkId}); rc != SQLITE_OK) return rc;
    return SQLITE_OK;
}

}  // namespace

// Answers S_OK with the id, S_FALSE with 0 when the class is in no network, or a failure. Callers
// must tell all three apart, because SUCCEEDED also holds for S_FALSE.
HRESULT NetworkOf(Connection& db, LONGLONG classId, LONGLONG& networkId) {
    networkId = 0;
    HRESULT hr = Each(db, u"SELECT NetworkID FROM GDB_NetworkClasses WHERE ClassID = ?", {classId},
                      [&](sqlite3_stmt* s) -> HRESULT {
                          if (!Integers(s, {0})) return GDB_E_BAD_STORED_VALUE;
                          networkId = sqlite3_column_int64(s, 0);
                          return S_OK;
                      });
    if (FAILED(hr)) return hr;
    // ClassID is unique, so the query gives at most one row, and 0 left in networkId means there
    // was none.
    return networkId != 0 ? S_OK : S_FALSE;
}

}  // namespace network

using network::AssociationDef;
using network::WeightDef;

namespace {

const char16_t* const kCatalogUnreadable = u"The catalog of the workspace could not be read.";

// A snapshot of one weight, taken when it was looked up. It holds no link to the network or the
// database, so its getters need no lock and still answer after the network is gone.
class NetWeight final : public com::Object<INetWeight> {
public:
    explicit NetWeight(WeightDef def) : m_def(std::move(def)) {}
    HRESULT get_WeightID(LONG* id) override { return Out(m_def.id, id); }
    HRESULT get_WeightName(BSTR* name) override { return OutText(m_def.name, name); }
    HRESULT get_WeightType(tavoWeightType* type) override { return Out(m_def.type, type); }
    HRESULT get_BitGateSize(LONG* size) override { return Out(m_def.bitGateSize, size); }

private:
    template <typename T>
    static HRESULT Out(T value, T* out) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    WeightDef m_def;
};

// Also a snapshot: it owns copies of both names, so an enumerator can be walked without going back
// to the tables.
class NetWeightAssociation final : public com::Object<INetWeightAssociation> {
public:
    NetWeightAssociation(LONG weightId, std::u16string table, std::u16string field)
        : m_weightId(weightId), m_table(std::move(table)), m_field(std::move(field)) {}
    HRESULT get_WeightID(LONG* id) override {
        if (!id) return E_POINTER;
        *id = m_weightId;
        return S_OK;
    }
    HRESULT get_TableName(BSTR* name) override { return OutText(m_table, name); }
    HRESULT get_FieldName(BSTR* name) override { return OutText(m_field, name); }

private:
    LONG m_weightId;
    std::u16string m_table, m_field;
};

using AssociationEnum = com::ListEnum<INetWeightAssociation, IEnumNetWeightAssociation>;

// The plain feature type tavoFTSimple is not among these four, so AddClass refuses ordinary
// feature classes.
bool IsNetworkFeatureType(tavoFeatureType type) {
    return type == tavoFTSimpleJunction || type == tavoFTSimpleEdge || type == tavoFTComplexJunction ||
           type == tavoFTComplexEdge;
}

// Object ids are integers too but do not count here, so AddWeightAssociation refuses an OID field.
bool IsNumeric(tavoFieldType type) {
    return type == tavoFieldTypeSmallInteger || type == tavoFieldTypeInteger || type == tavoFieldTypeSingle ||
           type == tavoFieldTypeDouble;
}

}  // namespace

// Declared ahead because the network keeps a pointer to it. For the same reason get_Network is
// defined after LogicalNetwork, where the full type is known.
class LogicalNetwork;

// The COM object for one network in the catalog. It caches neither classes nor weights: its
// methods read the tables anew, inside Call, so changes made through another object show up at
// once. Weights are reached through the LogicalNetwork that get_Network hands out.
class GeometricNetworkObject final
    : public CatalogDataset<GeometricNetworkObject, IGeometricNetwork, IFeatureClassContainer, IGeometricNetworkEdit, IDataset,
                            IDatasetCatalogEntry> {
    using Base = CatalogDataset<GeometricNetworkObject, IGeometricNetwork, IFeatureClassContainer, IGeometricNetworkEdit,
                                IDataset, IDatasetCatalogEntry>;
    // Base receives this class as a template argument, and friendship lets it reach the private
    // Forget and RemoveRecords.
    friend Base;

public:
    GeometricNetworkObject(const DatasetPlace& place, std::u16string name, std::u16string guid, std::u16string key)
        : Base(place, tavoDTGeometricNetwork, std::move(name), std::move(guid), std::move(key),
               {u"Geometric Network", u"The geometric network was deleted.", "GeometricNetwork::Delete",
                u"The geometric network could not be deleted."}) {}

    // IGeometricNetwork
    HRESULT get_Network(INetwork** network) override;
    HRESULT get_FeatureDataset(IFeatureDataset** dataset) override {
        if (!dataset) return E_POINTER;
        *dataset = nullptr;
        return Call(IGeometricNetwork::iid, [&] {
            // The version is passed along so that the dataset is opened in the same version as
            // this network.
            return m_place.workspace->FeatureDatasetOfIn(m_place.version, m_place.id, IGeometricNetwork::iid, dataset);
        });
    }

    // IFeatureClassContainer
    HRESULT get_Class(LONG index, IFeatureClass** featureClass) override {
        if (!featureClass) return E_POINTER;
        *featureClass = nullptr;
        return Call(IFeatureClassContainer::iid, [&]() -> HRESULT {
            std::vector<LONGLONG> ids;
            // The list is read for this call, so an index holds only until membership changes.
            // With ids 12, 15 and 20, index 1 is 15; once 12 has gone, index 1 is 20.
            if (HRESULT hr = network::ClassesOf(Db(), m_place.id, ids); FAILED(hr))
                return Fail(hr, IFeatureClassContainer::iid, kCatalogUnreadable);
            if (index < 0 || static_cast<size_t>(index) >= ids.size())
                return Fail(E_INVALIDARG, IFeatureClassContainer::iid, u"The network has no class at that index.");
            std::u16string name;
            tavoDatasetType type = tavoDTAny;
            HRESULT hr = model::ItemName(Db(), ids[static_cast<size_t>(index)], name, type);
            // A success code other than S_OK means the id gave no catalog item. The network's
            // table then points at nothing, which is reported as a bad stored value.
            if (hr != S_OK) return Fail(FAILED(hr) ? hr : GDB_E_BAD_STORED_VALUE, IFeatureClassContainer::iid, kCatalogUnreadable);
            return m_place.workspace->OpenFeatureClassIn(m_place.version, name.c_str(), featureClass);
        });
    }
    HRESULT get_ClassCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return Call(IFeatureClassContainer::iid, [&]() -> HRESULT {
            // Counting through ClassesOf applies the same check of stored ids, so a bad row fails
            // here just as it fails in get_Class.
            std::vector<LONGLONG> ids;
            if (HRESULT hr = network::ClassesOf(Db(), m_place.id, ids); FAILED(hr))
                return Fail(hr, IFeatureClassContainer::iid, kCatalogUnreadable);
            *count = static_cast<LONG>(ids.size());
            return S_OK;
        });
    }

    // IGeometricNetworkEdit
    HRESULT AddClass(IFeatureClass* featureClass) override {
        constexpr REFIID iid = IGeometricNetworkEdit::iid;
        // The checks run from the object itself to its place in the catalog, and nothing is
        // written before they all pass. Adding a class that is already in this network returns
        // S_FALSE and changes nothing.
        return Call(iid, [&]() -> HRESULT {
            if (!featureClass) return Fail(E_POINTER, iid, u"No feature class was given.");
            // Asks the object for further interfaces; a foreign object that lacks one leaves a
            // null pointer, which the test below turns into E_INVALIDARG.
            ComPtr<IDataset> dataset(featureClass);
            ComPtr<IDatasetCatalogEntry> entry(featureClass);
            ComPtr<IWorkspace> owner;
            LONG id = 0;
            tavoFeatureType type = tavoFTSimple;
            // An id has meaning within one catalog, so the workspace must match before id is used
            // in a query. Base workspaces are compared; the version a class was opened in plays no
            // part.
            if (!dataset || !entry || FAILED(dataset->get_Workspace(&owner)) ||
                BaseWorkspaceOf(owner.Get()) != m_place.workspace || FAILED(entry->get_DatasetID(&id)))
                return Fail(E_INVALIDARG, iid, u"The feature class is not a class of this workspace.");
            if (FAILED(featureClass->get_FeatureType(&type)) || !IsNetworkFeatureType(type))
                return Fail(E_INVALIDARG, iid, u"The feature type of the class is no network feature type.");
            LONGLONG mine = 0, its = 0, current = 0;
            HRESULT hr = model::FeatureDatasetOf(Db(), m_place.id, mine);
            if (SUCCEEDED(hr)) hr = model::FeatureDatasetOf(Db(), id, its);
            // This hr is still needed further down: S_OK there means the class has a network,
            // S_FALSE that it is free. Do not assign hr again in between.
            if (SUCCEEDED(hr)) hr = network::NetworkOf(Db(), id, current);
            if (FAILED(hr)) return Fail(hr, iid, kCatalogUnreadable);
            if (its != mine) return Fail(E_INVALIDARG, iid, u"The feature class is not in the feature dataset of the network.");
            if (hr == S_OK) {
                if (current == m_place.id) return S_FALSE;
                return Fail(E_INVALIDARG, iid, u"The feature class is a member of another geometric network.");
            }
            return m_place.workspace->WriteStep(iid, "GeometricNetwork::AddClass", u"The class could not be added.", [&] {
                // The tables exist by now, because CreateGeometricNetwork runs kSchema ahead of
                // inserting the network's item. The UNIQUE constraint on ClassID backs up the
                // membership check above.
                return network::Run(Db(), u"INSERT INTO GDB_NetworkClasses (ClassID, NetworkID) VALUES (?, ?)",
                                    {id, m_place.id});
            });
        });
    }

    // --- for the logical network ---

    Connection& Db() { return m_place.workspace->Db(); }
    const DatasetPlace& Place() const { return m_place; }
    // Called from the destructor of LogicalNetwork. The comparison matters when get_Network finds
    // the old object already dying and stores a new one: the late call from the old object must
    // not clear the pointer to its successor.
    void LogicalGone(LogicalNetwork* logical) noexcept {
        if (m_logical == logical) m_logical = nullptr;
    }

private:
    // Closing runs here because this derived part would already be gone in the destructor of Base.
    ~GeometricNetworkObject() override { Closing(); }
    // The list is the one OpenGeometricNetworkIn searches, so the entry has to go before the
    // object does.
    void Forget() noexcept { ForgetIn(m_place.workspace->Model().geometricNetworks, m_key, this); }
    // The classes stay, as classes of no network; the weights go with the network.
    int RemoveRecords(Connection& db) {
        // The deletes fail if a table is missing, so the schema is made sure of first; where the
        // tables exist, IF NOT EXISTS makes this a no-op.
        int rc = db.Exec(network::kSchema);
        return rc == SQLITE_OK ? network::RemoveNetwork(db, m_place.id) : rc;
    }

    // A counted pointer here would form a cycle with m_owner, and neither object would be freed.
    // Being uncounted, it must pass TryAddRef before it is handed out.
    LogicalNetwork* m_logical = nullptr;  // held by its callers, and it holds this network
};

// The weight side of a network, read and edited through three interfaces on one object. It stores
// no weights; its methods work through the owner's Call and Db, so they run under the same
// conditions as the network's own.
class LogicalNetwork final : public com::Object<INetwork, INetSchema, INetSchemaEdit> {
public:
    explicit LogicalNetwork(GeometricNetworkObject* owner) : m_owner(owner) {}

    HRESULT get_GeometricNetwork(IGeometricNetwork** network) override {
        return com::HandOut(static_cast<IGeometricNetwork*>(m_owner.Get()), network);
    }

    // INetSchema
    HRESULT get_WeightCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return WithWeights(INetSchema::iid, [&](const std::vector<WeightDef>& weights) {
            *count = static_cast<LONG>(weights.size());
            return S_OK;
        });
    }
    HRESULT get_WeightByID(LONG id, INetWeight** weight) override {
        // An unknown id gives S_FALSE and a null weight, not an error, so callers must look at
        // more than FAILED.
        return FindWeight(weight, [&](const WeightDef& w) { return w.id == id; });
    }
    HRESULT get_WeightByName(LPCOLESTR name, INetWeight** weight) override {
        // Case is ignored here as in the NOCASE name column, so "Length" and "LENGTH" find the
        // same weight.
        return FindWeight(weight, [&](const WeightDef& w) { return EqualNoCase(w.name, TextView(name)); });
    }
    HRESULT get_WeightAssociationsByTableName(LPCOLESTR name, IEnumNetWeightAssociation** associations) override {
        if (!associations) return E_POINTER;
        *associations = nullptr;
        return m_owner->Call(INetSchema::iid, [&]() -> HRESULT {
            auto e = com::MakeObject<AssociationEnum>();
            if (!e) return com::OutOfMemory(INetSchema::iid);
            TableDef def;
            HRESULT hr = MemberClass(name, def);
            if (FAILED(hr)) return Fail(hr, INetSchema::iid, kCatalogUnreadable);
            std::vector<AssociationDef> found;
            // Associations are read only for a member class. For another name found stays empty,
            // and the caller gets an empty enumerator with S_OK.
            if (hr == S_OK && FAILED(hr = network::AssociationsOf(m_owner->Db(), Place().id, def.id, found)))
                return Fail(hr, INetSchema::iid, kCatalogUnreadable);
            for (const AssociationDef& a : found) {
                // Uses the name from the catalog, not the spelling the caller passed in.
                auto item = com::MakeObject<NetWeightAssociation>(a.weightId, def.name, a.field);
                if (!item) return com::OutOfMemory(INetSchema::iid);
                e->m_items.emplace_back(std::move(item));
            }
            *associations = e.Detach();
            return S_OK;
        });
    }

    // INetSchemaEdit
    HRESULT AddWeight(LPCOLESTR name, tavoWeightType type, LONG bitGateSize, LONG* weightId) override {
        constexpr REFIID iid = INetSchemaEdit::iid;
        if (!weightId) return E_POINTER;
        *weightId = 0;
        return m_owner->Call(iid, [&]() -> HRESULT {
            // The name is stored trimmed and compared trimmed, so " Length " collides with an
            // existing "length". A name of blanks alone counts as empty.
            std::u16string text(Trim(TextView(name)));
            if (text.empty()) return Fail(E_INVALIDARG, iid, u"A weight needs a name.");
            if (type < tavoWTNull || type > tavoWTDouble) return Fail(E_INVALIDARG, iid, u"The weight type is not valid.");
            // The size matters for bit-gate weights alone; for other types the argument is ignored
            // and 0 is stored.
            if (type == tavoWTBitGate && (bitGateSize < 1 || bitGateSize > 31))
                return Fail(E_INVALIDARG, iid, u"A bit-gate weight has 1 to 31 bits.");
            std::vector<WeightDef> weights;
            if (HRESULT hr = network::WeightsOf(m_owner->Db(), Place().id, weights); FAILED(hr))
                return Fail(hr, iid, kCatalogUnreadable);
            // Looked for ahead of the insert so that the caller gets this message instead of a
            // failed UNIQUE constraint.
            for (const WeightDef& w : weights)
                if (EqualNoCase(w.name, text)) return Fail(E_INVALIDARG, iid, u"The network has a weight of that name.");
            // One above the highest id, relying on the order of WeightsOf. Ids 1, 2 and 5 give 6,
            // so gaps are not filled; the first weight gets 1.
            const LONG id = weights.empty() ? 1 : weights.back().id + 1;
            HRESULT hr = m_owner->Place().workspace->WriteStep(iid, "LogicalNetwork::AddWeight", u"The weight could not be added.", [&] {
                return network::Run(m_owner->Db(),
                                    u"INSERT INTO GDB_NetworkWeights (NetworkID, WeightID, WeightType, BitGateSize, Name) "
                                    u"VALUES (?, ?, ?, ?, ?)",
                                    {Place().id, id, type, type == tavoWTBitGate ? bitGateSize : 0}, {text});
            });
            // The id is handed out after the write has succeeded; on failure the caller keeps the
            // 0 set at the start.
            if (SUCCEEDED(hr)) *weightId = id;
            return hr;
        });
    }

    HRESULT AddWeightAssociation(LONG weightId, LPCOLESTR tableName, LPCOLESTR fieldName) override {
        constexpr REFIID iid = INetSchemaEdit::iid;
        // Ties a weight to a field of a member class. The weight, the class, the field and its
        // type are checked in turn, so the error names the first thing that is wrong.
        return m_owner->Call(iid, [&]() -> HRESULT {
            Connection& db = m_owner->Db();
            std::vector<WeightDef> weights;
            if (HRESULT hr = network::WeightsOf(db, Place().id, weights); FAILED(hr)) return Fail(hr, iid, kCatalogUnreadable);
            if (std::none_of(weights.begin(), weights.end(), [&](const WeightDef& w) { return w.id == weightId; }))
                return Fail(E_INVALIDARG, iid, u"The network has no weight of that id.");
            TableDef def;
            HRESULT hr = MemberClass(tableName, def);
            // A failure to read and a name that is no member are told apart here, because S_FALSE
            // passes the FAILED test and would otherwise leave def unusable.
            if (FAILED(hr)) return Fail(hr, iid, kCatalogUnreadable);
            if (hr == S_FALSE) return Fail(E_INVALIDARG, iid, u"The class is not a class of the network.");
            const LONG field = def.FindField(TextView(fieldName));
            if (field < 0) return Fail(GDB_E_FIELD_NOT_FOUND, iid, u"The class has no field of that name.");
            const FieldDef& f = def.fields[static_cast<size_t>(field)];
            if (!IsNumeric(f.type)) return Fail(E_INVALIDARG, iid, u"A weight takes its value from a numeric field.");
            std::vector<AssociationDef> existing;
            // The comparison below is by weight alone, so a second field of the same class for the
            // same weight is refused as well. The primary key without FieldName demands the same.
            if (FAILED(hr = network::AssociationsOf(db, Place().id, def.id, existing))) return Fail(hr, iid, kCatalogUnreadable);
            for (const AssociationDef& a : existing)
                if (a.weightId == weightId) return Fail(E_INVALIDARG, iid, u"The weight is associated with the class already.");
            return m_owner->Place().workspace->WriteStep(
                iid, "LogicalNetwork::AddWeightAssociation", u"The weight association could not be added.", [&] {
                    // Stores the field name as the class spells it, not as the caller typed it.
                    // The text is bound without a copy, which works because def outlives the
                    // write.
                    return network::Run(db,
                                        u"INSERT INTO GDB_NetworkWeightAssociations (NetworkID, WeightID, ClassID, FieldName) "
                                        u"VALUES (?, ?, ?, ?)",
                                        {Place().id, weightId, def.id}, {f.name});
                });
        });
    }

private:
    ~LogicalNetwork() override {
        // Guards the owner's m_logical while it is cleared. The mutex is recursive, so a last
        // Release on a thread that already holds it does not block. The guard ends with this body,
        // before m_owner is released and possibly takes the network with it.
        std::lock_guard<std::recursive_mutex> lock(Place().workspace->Lock());
        m_owner->LogicalGone(this);
    }
    const DatasetPlace& Place() const { return m_owner->Place(); }

    // Loads the weights afresh and runs body on them inside the owner's Call. The vector dies when
    // body returns, so anything handed out must be a copy, as NetWeight is.
    template <typename Body>
    HRESULT WithWeights(REFIID iid, Body&& body) {
        return m_owner->Call(iid, [&]() -> HRESULT {
            std::vector<WeightDef> weights;
            if (HRESULT hr = network::WeightsOf(m_owner->Db(), Place().id, weights); FAILED(hr))
                return Fail(hr, iid, kCatalogUnreadable);
            return body(weights);
        });
    }

    template <typename Match>
    HRESULT FindWeight(INetWeight** weight, Match&& match) {
        if (!weight) return E_POINTER;
        *weight = nullptr;
        return WithWeights(INetSchema::iid, [&](const std::vector<WeightDef>& weights) -> HRESULT {
            // Ids and names are both unique within a network, so the first match is also the sole
            // one.
            auto it = std::find_if(weights.begin(), weights.end(), match);
            if (it == weights.end()) return S_FALSE;
            auto w = com::MakeObject<NetWeight>(*it);
            if (!w) return com::OutOfMemory(INetSchema::iid);
            *weight = w.Detach();
            return S_OK;
        });
    }

    // The definition of the member class of that dataset name; S_FALSE when the name names
    // no class of this network.
    HRESULT MemberClass(LPCOLESTR name, TableDef& def) {
        std::u16string table;
        // A failure counts as S_FALSE too: a name that is not valid simply names no class of this
        // network.
        if (Place().workspace->DatasetNameOf(name, table) != S_OK) return S_FALSE;
        HRESULT hr = catalog::Load(m_owner->Db(), table, def);
        // Passes on S_FALSE when the catalog has no such item, as well as real failures, so def
        // may be used after S_OK alone.
        if (hr != S_OK) return hr;
        LONGLONG networkId = 0;
        if (FAILED(hr = network::NetworkOf(m_owner->Db(), def.id, networkId))) return hr;
        // The network id is compared as well, because a class of another network also gives S_OK.
        return hr == S_OK && networkId == Place().id ? S_OK : S_FALSE;
    }

    // Keeps the network alive while a caller holds just the logical part, so the owner can be used
    // without a null check.
    ComPtr<GeometricNetworkObject> m_owner;
};

HRESULT GeometricNetworkObject::get_Network(INetwork** network) {
    if (!network) return E_POINTER;
    *network = nullptr;
    return Call(IGeometricNetwork::iid, [&]() -> HRESULT {
        // While a logical network is alive, callers share it. The pointer is uncounted, so the
        // object may have lost its last reference without having reached LogicalGone; TryAddRef
        // then fails and a new one is made.
        if (m_logical && m_logical->TryAddRef()) {
            *network = static_cast<INetwork*>(m_logical);
            return S_OK;
        }
        auto logical = com::MakeObject<LogicalNetwork>(this);
        if (!logical) return com::OutOfMemory(IGeometricNetwork::iid);
        // Remembered without a reference and before Detach, which empties logical and gives the
        // single reference to the caller.
        m_logical = logical.Get();
        *network = static_cast<INetwork*>(logical.Detach());
        return S_OK;
    });
}

namespace {

// The network-class side of a member class: a tear-off whose identity is the table's.
class NetworkClassPart final : public com::Object<INetworkClass> {
public:
    explicit NetworkClassPart(Table* table) : m_table(table) {}

    // Everything but INetworkClass goes to the table, IUnknown included, so comparing identities
    // gives the same object from either side.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == INetworkClass::iid) return Object::QueryInterface(riid, ppv);
        return m_table->QueryInterface(riid, ppv);
    }

    HRESULT get_GeometricNetwork(IGeometricNetwork** network) override {
        if (!network) return E_POINTER;
        *network = nullptr;
        return m_table->Call(INetworkClass::iid, [&]() -> HRESULT {
            // The part can outlive the table's usable state, so this is checked on each call, not
            // just when the part was made.
            if (HRESULT hr = m_table->CheckUsable(INetworkClass::iid); FAILED(hr)) return hr;
            Workspace* ws = m_table->GetWorkspace();
            LONGLONG id = 0;
            // Membership is looked up again, since the network may have been deleted after this
            // part was handed out.
            HRESULT hr = network::NetworkOf(ws->Db(), m_table->Def()->id, id);
            std::u16string name;
            tavoDatasetType type = tavoDTAny;
            if (hr == S_OK) hr = model::ItemName(ws->Db(), id, name, type);
            if (FAILED(hr)) return Fail(hr, INetworkClass::iid, kCatalogUnreadable);
            // Reached when the class is in no network, or when its network id gave no catalog
            // item; both are reported the same way.
            if (hr == S_FALSE)
                return Fail(GDB_E_TABLE_NOT_FOUND, INetworkClass::iid, u"The class is no longer a member of a geometric network.");
            return OpenGeometricNetworkIn(ws, m_table->Version(), name, network);
        });
    }

private:
    // The part has its own reference count and keeps the table alive through this pointer.
    ComPtr<Table> m_table;
};

}  // namespace

// Supplies the table's INetworkClass on request. The answer follows current membership, so a
// feature class refused earlier gets the interface once AddClass has put it in a network.
HRESULT QueryNetworkClass(Table* table, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!table->IsFeatureClass()) return E_NOINTERFACE;
    return table->Call(INetworkClass::iid, [&]() -> HRESULT {
        // Asked silently: a deleted table, a closed workspace or an unreadable catalog
        // answers no interface, with no error set.
        Connection& db = table->GetWorkspace()->Db();
        LONGLONG id = 0;
        if (table->IsDeleted() || !db.IsOpen() || network::NetworkOf(db, table->Def()->id, id) != S_OK)
            return E_NOINTERFACE;
        // A new part is made for each successful request; it keeps nothing but the table, so
        // several can exist side by side.
        auto part = com::MakeObject<NetworkClassPart>(table);
        if (!part) return com::OutOfMemory(INetworkClass::iid);
        *ppv = static_cast<INetworkClass*>(part.Detach());
        return S_OK;
    });
}

// Opens a network by its catalog name for a version. It writes to out without a null check, so
// callers must pass a valid pointer.
HRESULT OpenGeometricNetworkIn(Workspace* ws, VersionWorkspace* version, const std::u16string& name, IGeometricNetwork** out) {
    constexpr REFIID iid = IGeometricNetwork::iid;
    *out = nullptr;
    if (HRESULT hr = ws->CheckOpen(iid); FAILED(hr)) return hr;
    TableDef def;
    HRESULT hr = catalog::Load(ws->Db(), name, def);
    if (FAILED(hr)) return Fail(hr, iid, kCatalogUnreadable);
    // An item of another type under that name, such as a table, is treated as not found.
    if (hr == S_FALSE || def.type != tavoDTGeometricNetwork)
        return Fail(GDB_E_TABLE_NOT_FOUND, iid, u"The geometric network was not found.");
    // Built from the catalog's spelling with case folded, plus the version, so "Roads" and "ROADS"
    // lead to one object within a version, while versions have objects of their own.
    std::u16string key = ModelKey(version, FoldCase(def.name));
    ComPtr<GeometricNetworkObject> object;
    hr = OpenListed(iid, ws->Model().geometricNetworks, key, object, [&](ComPtr<GeometricNetworkObject>& made) {
        // The place carries the version and catalog id that the object uses later for its queries
        // and for opening its classes.
        DatasetPlace place{ws, version, def.id, nullptr};
        made = com::MakeObject<GeometricNetworkObject>(place, def.name, def.guid, key);
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    *out = static_cast<IGeometricNetwork*>(object.Detach());
    return S_OK;
}

}  // namespace gdb

using namespace gdb;

// Creates an empty network inside a feature dataset and opens it. The name and the new item are
// checked first, then the tables, the item and its tie to the dataset are written in one step.
HRESULT CreateGeometricNetwork(IFeatureDataset* dataset, LPCOLESTR name, IGeometricNetwork** network) {
    constexpr REFIID iid = IGeometricNetwork::iid;
    if (!network) return E_POINTER;
    *network = nullptr;
    if (!dataset) return E_POINTER;
    ComPtr<IDataset> ds(dataset);
    ComPtr<IDatasetCatalogEntry> entry(dataset);
    ComPtr<IWorkspace> owner;
    tavoDatasetType type = tavoDTAny;
    LONG datasetId = 0;
    Workspace* ws = nullptr;
    // ws stays null if a single query in this chain fails, so the one test below covers foreign
    // objects and failed calls alike.
    if (ds && entry && SUCCEEDED(ds->get_Workspace(&owner)) && SUCCEEDED(ds->get_Type(&type)) &&
        SUCCEEDED(entry->get_DatasetID(&datasetId)))
        ws = BaseWorkspaceOf(owner.Get());
    if (!ws || type != tavoDTFeatureDataset) return Fail(E_INVALIDARG, iid, u"The dataset is no feature dataset of the engine.");
    // The catalog is written through the base workspace; the version is kept so that the new
    // network is opened where the dataset came from.
    VersionWorkspace* version = VersionWorkspaceOf(owner.Get());
    return ws->Call(iid, [&]() -> HRESULT {
        if (HRESULT hr = ws->CheckOpen(iid); FAILED(hr)) return hr;
        TableDef item;
        // Fills item.name with the form the catalog uses. The reopening below must use that name
        // and not the caller's.
        if (ws->DatasetNameOf(name, item.name) != S_OK) return Fail(E_INVALIDARG, iid, u"The geometric network name is not valid.");
        if (HRESULT hr = NewCatalogItem(ws->Db(), tavoDTGeometricNetwork, iid, item); FAILED(hr)) return hr;
        return WriteStepAndOpen(
            *ws, iid, "GeometricNetwork::Create", u"The geometric network could not be created.", network,
            [&] {
                // Part of the same write step as the item, so the first network brings its tables
                // with it. For later networks the statements change nothing.
                int rc = ws->Db().Exec(network::kSchema);
                if (rc == SQLITE_OK) rc = catalog::Insert(ws->Db(), item);
                // The item has to be in the catalog before it is tied to the dataset; without that
                // tie AddClass could not match classes against the network's dataset.
                return rc == SQLITE_OK ? model::SetFeatureDataset(ws->Db(), item.id, datasetId) : rc;
            },
            [&](IGeometricNetwork** made) { return OpenGeometricNetworkIn(ws, version, item.name, made); });
    });
}

HRESULT OpenGeometricNetwork(IWorkspace* workspace, LPCOLESTR name, IGeometricNetwork** network) {
    constexpr REFIID iid = IGeometricNetwork::iid;
    if (!network) return E_POINTER;
    *network = nullptr;
    Workspace* ws = BaseWorkspaceOf(workspace);
    // An object that does not belong to the engine yields no base workspace and is refused before
    // anything is locked or read.
    if (!ws) return Fail(E_INVALIDARG, iid, u"The workspace is no workspace of the engine.");
    VersionWorkspace* version = VersionWorkspaceOf(workspace);
    return ws->Call(iid, [&]() -> HRESULT {
        std::u16string table;
        // When opening, a name that is not valid means that no such network exists;
        // CreateGeometricNetwork reports the same name as a bad argument.
        if (ws->DatasetNameOf(name, table) != S_OK) return Fail(GDB_E_TABLE_NOT_FOUND, iid, u"The geometric network was not found.");
        return OpenGeometricNetworkIn(ws, version, table, network);
    });
}
