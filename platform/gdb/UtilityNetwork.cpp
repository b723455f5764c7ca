// The subnetwork sources and associations of utility networks, in two catalog tables made
// with the first of them in a workspace: GDB_UNSubnetworkSources and GDB_UNAssociations,
// each row with the id of its network. GUIDs are stored as braced upper-case text. Every
// check runs before the write, inside the workspace's call, so a refused call writes nothing.
#include <sqlite3.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/Guard.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/Statement.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/UtilityNetworkImpl.h"
#include "platform/gdb/internal/WorkspaceImpl.h"
#include "platform/ulmix/Variant.h"

namespace gdb {

namespace {

// Write runs this script before each step; IF NOT EXISTS makes it change nothing once the tables
// are there. An association GUID is unique across the workspace, a subnetwork source per network,
// feature and terminal.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS GDB_UNSubnetworkSources (ID INTEGER PRIMARY KEY, NetworkID INTEGER NOT NULL,"
    " FeatureSourceID INTEGER NOT NULL, FeatureGlobalID TEXT NOT NULL, TerminalID INTEGER NOT NULL,"
    " ControllerName TEXT NOT NULL, SubnetworkName TEXT NOT NULL, TierName TEXT NOT NULL,"
    " Description TEXT NOT NULL, Notes TEXT NOT NULL, UNIQUE (NetworkID, FeatureGlobalID, TerminalID));"
    "CREATE TABLE IF NOT EXISTS GDB_UNAssociations (ID INTEGER PRIMARY KEY, NetworkID INTEGER NOT NULL,"
    " GlobalID TEXT NOT NULL UNIQUE, Type INTEGER NOT NULL, FromSourceID INTEGER NOT NULL, FromGlobalID TEXT NOT NULL,"
    " FromTerminalID INTEGER NOT NULL, ToSourceID INTEGER NOT NULL, ToGlobalID TEXT NOT NULL, ToTerminalID INTEGER NOT NULL,"
    " IsContentVisible INTEGER NOT NULL, PercentAlong REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS GDB_UNSubnetworkSourcesByNetwork ON GDB_UNSubnetworkSources (NetworkID);"
    "CREATE INDEX IF NOT EXISTS GDB_UNAssociationsByNetwork ON GDB_UNAssociations (NetworkID);";

constexpr const char16_t* kReadFailed = u"The catalog of the workspace could not be read.";

using Param = std::variant<LONGLONG, double, std::u16string>;

// A braced GUID has 38 characters; the 39th of the buffer is the terminator, which is left out.
// Lookups compare this text, so stored and searched GUIDs must both come through here.
std::u16string GuidText(REFGUID g) {
    char16_t text[39];
    StringFromGUID2(g, text, 39);
    return std::u16string(text, 38);
}

// The text of column i, empty for a NULL. The text is fetched before its length, because the fetch
// converts the value to UTF-16; the length comes in bytes, so 76 bytes make 38 characters.
std::u16string Column(sqlite3_stmt* s, int i) {
    const void* t = sqlite3_column_text16(s, i);
    return t ? std::u16string(static_cast<const char16_t*>(t), static_cast<size_t>(sqlite3_column_bytes16(s, i)) / 2)
             : std::u16string();
}

// Prepares sql and binds params to its ? marks in order, counted from 1. The first failure ends
// the binding and is returned, so a caller steps the statement only after SQLITE_OK. Callers widen
// LONG to LONGLONG so that the variant holds an integer.
int Prepare(Connection& db, const char16_t* sql, const std::vector<Param>& params, Statement& s) {
    int rc = db.Prepare(sql, s);
    int i = 0;
    for (const Param& p : params) {
        if (rc != SQLITE_OK) break;
        ++i;
        if (auto* n = std::get_if<LONGLONG>(&p)) rc = sqlite3_bind_int64(s.Get(), i, *n);
        else if (auto* d = std::get_if<double>(&p)) rc = sqlite3_bind_double(s.Get(), i, *d);
        else {
            const std::u16string& t = std::get<std::u16string>(p);
            // The length is in bytes, two per character. SQLITE_TRANSIENT makes SQLite copy the
            // text, so the parameter list may end before the statement is stepped. Empty text is
            // bound as an empty string, not NULL, as the NOT NULL columns need.
            rc = sqlite3_bind_text16(s.Get(), i, t.data(), static_cast<int>(t.size() * 2), SQLITE_TRANSIENT);
        }
    }
    return rc;
}

// Whether the workspace has the network tables (none before its first record).
HRESULT HasTables(Connection& db, bool& has) {
    Statement s;
    // Looking for one table is enough: the schema creates both, this one after
    // GDB_UNSubnetworkSources.
    int rc = db.Prepare(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'GDB_UNAssociations'", s);
    if (rc == SQLITE_OK) rc = sqlite3_step(s.Get());
    has = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

// Runs a trusted query of the network tables, calling row(statement) per row; without the
// tables there are no rows.
template <typename RowFn>
HRESULT Query(Connection& db, const char16_t* sql, const std::vector<Param>& params, RowFn&& row) {
    bool has = false;
    // Missing tables give S_OK without a call of row, so a caller must preset its result, such as
    // a false flag or a zero count.
    if (HRESULT hr = HasTables(db, has); FAILED(hr) || !has) return hr;
    Statement s;
    int rc = Prepare(db, sql, params, s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) row(s.Get());
    // row cannot report a failure or stop the walk, so a callback that can fail keeps its own
    // HRESULT for the caller, as Nth does with made.
    return rc == SQLITE_DONE ? S_OK : MapSqliteResult(rc);
}

// A trusted write; a SQLite result.
int Run(Connection& db, const char16_t* sql, const std::vector<Param>& params) {
    Statement s;
    int rc = Prepare(db, sql, params, s);
    if (rc == SQLITE_OK) rc = sqlite3_step(s.Get());
    // SQLITE_DONE becomes SQLITE_OK, which leaves callers one success value to test. Use this for
    // statements without result rows only, as SQLITE_ROW would be passed on as it is.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

HRESULT NewPropertySet(ComPtr<IPropertySet>& out) {
    return CreatePropertySet(nullptr, IPropertySet::iid, reinterpret_cast<void**>(&out));
}

// Two integers, then six texts. RecordOf reads by position, so this order, kSourceNames and the
// counts in get_SubnetworkSource must change together.
constexpr const char16_t* kSourceColumns =
    u"SELECT FeatureSourceID, TerminalID, FeatureGlobalID, ControllerName, SubnetworkName, TierName, Description, Notes "
    u"FROM GDB_UNSubnetworkSources WHERE NetworkID = ? ORDER BY ID";
constexpr const char16_t* kSourceNames[] = {u"FeatureSourceID", u"FEATURETERMINALID", u"FEATUREGLOBALID", u"SUBNETWORKCONTROLLERNAME",
                                            u"SUBNETWORKNAME",  u"TIERNAME",          u"DESCRIPTION",     u"NOTES"};
// The select list without its WHERE, which get_Association and get_AssociationByGUID append. Its
// six integers, three texts and one real must match kAssociationNames and the counts in
// AssociationOf.
constexpr const char16_t* kAssociationColumns =
    u"SELECT Type, FromSourceID, FromTerminalID, ToSourceID, ToTerminalID, IsContentVisible, GlobalID, FromGlobalID, ToGlobalID, "
    u"PercentAlong FROM GDB_UNAssociations ";
constexpr const char16_t* kAssociationNames[] = {u"ASSOCIATIONTYPE", u"FROMNETWORKSOURCEID", u"FROMTERMINALID",
                                                 u"TONETWORKSOURCEID", u"TOTERMINALID", u"IsContentVisible",
                                                 u"GLOBALID", u"FROMGLOBALID", u"TOGLOBALID", u"PERCENTALONG"};

// A record read back: the first `integers` columns as VT_I4, then texts, then (when
// `real`) one VT_R8, under the names in column order.
HRESULT RecordOf(sqlite3_stmt* s, const char16_t* const* names, int integers, int texts, bool real, ComPtr<IPropertySet>& out) {
    // i runs on through the three parts, so with 6 integers and 3 texts the real is column 9. The
    // first failure stops the rest and can leave a partly filled set in out, so callers test the
    // result before they hand it over.
    HRESULT hr = NewPropertySet(out);
    int i = 0;
    for (; SUCCEEDED(hr) && i < integers; ++i) hr = out->SetProperty(names[i], Variant(static_cast<LONG>(sqlite3_column_int(s, i))));
    for (; SUCCEEDED(hr) && i < integers + texts; ++i) hr = out->SetProperty(names[i], Variant(String(Column(s, i))));
    if (SUCCEEDED(hr) && real) hr = out->SetProperty(names[i], Variant(sqlite3_column_double(s, i)));
    return hr;
}

// An integer and a double of a property set's update: VT_I4 or VT_I2; VT_R8 or VT_R4.
bool ReadInteger(const VARIANT& v, LONG& out) {
    // Other types are refused, not converted, and leave out as it was.
    if (v.vt == VT_I4) out = v.lVal;
    else if (v.vt == VT_I2) out = v.iVal;
    else return false;
    return true;
}
bool ReadDouble(const VARIANT& v, double& out) {
    // Integer variants are refused too, so a caller must pass 1 as a floating-point value.
    if (v.vt == VT_R8) out = v.dblVal;
    else if (v.vt == VT_R4) out = v.fltVal;
    else return false;
    return true;
}
// Both ends are in range; a NaN fails the comparisons and is refused.
bool InUnitRange(double percentAlong) { return percentAlong >= 0.0 && percentAlong <= 1.0; }

// The network interfaces of one utility network: a tear-off whose identity is the network's
// dataset object.
class Network final
    : public com::Object<IUtilityNetworkCore, IUtilityNetworkSubnetworkSources, IUtilityNetworkAssociations, IUtilityNetworkAssociations2> {
public:
    // outer is the dataset object, which the tear-off keeps a pointer to for identity and
    // get_Dataset. id is the network's ItemID in GDB_ControllerDatasets, which Call looks up and
    // the records carry as NetworkID.
    Network(IUnknown* outer, const DatasetPlace& place, LONGLONG id) : m_outer(outer), m_place(place), m_id(id) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Only the four network interfaces are answered here. Any other, IUnknown included, goes
        // to the dataset object, because COM identity needs the same IUnknown pointer from either
        // side.
        if (riid == IUtilityNetworkCore::iid || riid == IUtilityNetworkSubnetworkSources::iid ||
            riid == IUtilityNetworkAssociations::iid || riid == IUtilityNetworkAssociations2::iid)
            return Object::QueryInterface(riid, ppv);
        return m_outer->QueryInterface(riid, ppv);
    }

    // IUtilityNetworkCore
    HRESULT get_Dataset(IDataset** dataset) override {
        if (!dataset) return E_POINTER;
        return m_outer->QueryInterface(IDataset::iid, reinterpret_cast<void**>(dataset));
    }

    // IUtilityNetworkSubnetworkSources
    HRESULT AddSubnetworkSource(LONG featureSourceId, REFGUID featureGlobalId, LONG terminalId, LPCOLESTR controllerName,
                                LPCOLESTR subnetworkName, LPCOLESTR tierName, LPCOLESTR description, LPCOLESTR notes,
                                LONG* sourceNumber) override {
        constexpr REFIID iid = IUtilityNetworkSubnetworkSources::iid;
        if (sourceNumber) *sourceNumber = 0;
        return Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = CheckEnd(iid, featureSourceId, featureGlobalId); hr != S_OK) return hr;
            // ToText turns null into empty text, so null and empty names are refused alike. The
            // subnetwork name, description and notes may be missing and are then stored as empty
            // text.
            if (ToText(controllerName).empty() || ToText(tierName).empty())
                return Fail(E_INVALIDARG, iid, u"A subnetwork source needs a controller name and a tier name.");
            std::u16string feature = GuidText(featureGlobalId);
            bool taken = false;
            // This matches the table's UNIQUE key, so a repeat is refused with its own message
            // before the write. A feature may control at terminals 1 and 2, but a second source at
            // terminal 1 gets GDB_E_CONSTRAINT.
            HRESULT hr = Query(Db(), u"SELECT 1 FROM GDB_UNSubnetworkSources WHERE NetworkID = ? AND FeatureGlobalID = ? AND TerminalID = ?",
                               {m_id, feature, LONGLONG{terminalId}}, [&](sqlite3_stmt*) { taken = true; });
            if (FAILED(hr)) return Fail(hr, iid, kReadFailed);
            if (taken) return Fail(GDB_E_CONSTRAINT, iid, u"The feature controls a subnetwork at that terminal already.");
            LONGLONG number = 0;
            hr = Write(iid, "UtilityNetwork::AddSubnetworkSource", u"The subnetwork source could not be added.", [&] {
                int rc = Run(Db(),
                             u"INSERT INTO GDB_UNSubnetworkSources (NetworkID, FeatureSourceID, FeatureGlobalID, TerminalID, "
                             u"ControllerName, SubnetworkName, TierName, Description, Notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {m_id, LONGLONG{featureSourceId}, feature, LONGLONG{terminalId}, ToText(controllerName),
                              ToText(subnetworkName), ToText(tierName), ToText(description), ToText(notes)});
                // ID is an INTEGER PRIMARY KEY and so the rowid, which makes this the new record's
                // ID. It must be read before another insert on the connection replaces it; after a
                // failed insert the value goes unused.
                number = sqlite3_last_insert_rowid(Db().Handle());
                return rc;
            });
            if (SUCCEEDED(hr) && sourceNumber) *sourceNumber = static_cast<LONG>(number);
            return hr;
        });
    }
    HRESULT get_SubnetworkSourceCount(LONG* count) override {
        return Count(IUtilityNetworkSubnetworkSources::iid, u"SELECT COUNT(*) FROM GDB_UNSubnetworkSources WHERE NetworkID = ?", count);
    }
    HRESULT get_SubnetworkSource(LONG index, IPropertySet** source) override {
        return Nth(IUtilityNetworkSubnetworkSources::iid, kSourceColumns, index, source, [](sqlite3_stmt* s, ComPtr<IPropertySet>& out) {
            return RecordOf(s, kSourceNames, 2, 6, false, out);
        });
    }

    // IUtilityNetworkAssociations
    HRESULT AddStructuralAttachment(REFGUID associationGuid, LONG fromSourceId, REFGUID fromGlobalId, LONG toSourceId,
                                    REFGUID toGlobalId, GUID* added) override {
        // An attachment takes no terminals, visibility or percent along from the caller, so -1,
        // false and 0.0 fill those columns.
        return Add(IUtilityNetworkAssociations::iid, associationGuid, tavoUNAssociationAttachment, fromSourceId, fromGlobalId, -1,
                   toSourceId, toGlobalId, -1, false, 0.0, added);
    }
    HRESULT SetContentVisibility(REFGUID associationGuid, VARIANT_BOOL visible) override {
        constexpr REFIID iid = IUtilityNetworkAssociations::iid;
        return Call(iid, [&]() -> HRESULT {
            LONG type = 0;
            // Known ties the GUID to this network first; after that the update can go by GlobalID
            // alone, which is unique across the workspace.
            if (HRESULT hr = Known(iid, associationGuid, type); FAILED(hr)) return hr;
            if (type != tavoUNAssociationContainment)
                return Fail(E_INVALIDARG, iid, u"Only a containment association has a content visibility.");
            return Write(iid, "UtilityNetwork::SetContentVisibility", u"The association could not be updated.", [&] {
                return Run(Db(), u"UPDATE GDB_UNAssociations SET IsContentVisible = ? WHERE GlobalID = ?",
                           {LONGLONG{visible != VARIANT_FALSE ? 1 : 0}, GuidText(associationGuid)});
            });
        });
    }
    HRESULT get_AssociationCount(LONG* count) override {
        return Count(IUtilityNetworkAssociations::iid, u"SELECT COUNT(*) FROM GDB_UNAssociations WHERE NetworkID = ?", count);
    }
    HRESULT get_Association(LONG index, IPropertySet** association) override {
        std::u16string sql = std::u16string(kAssociationColumns) + u"WHERE NetworkID = ? ORDER BY ID";
        return Nth(IUtilityNetworkAssociations::iid, sql.c_str(), index, association, AssociationOf);
    }
    HRESULT get_AssociationByGUID(REFGUID associationGuid, IPropertySet** association) override {
        constexpr REFIID iid = IUtilityNetworkAssociations::iid;
        if (!association) return E_POINTER;
        *association = nullptr;
        return Call(iid, [&]() -> HRESULT {
            ComPtr<IPropertySet> found;
            HRESULT made = S_OK;
            std::u16string sql = std::u16string(kAssociationColumns) + u"WHERE NetworkID = ? AND GlobalID = ?";
            // At most one row can match. The query can fail (hr) or the building of the set
            // (made); a null found after both succeed means that this network has no such
            // association.
            HRESULT hr = Query(Db(), sql.c_str(), {m_id, GuidText(associationGuid)},
                               [&](sqlite3_stmt* s) { made = AssociationOf(s, found); });
            if (FAILED(hr)) return Fail(hr, iid, kReadFailed);
            if (FAILED(made)) return made;
            if (!found) return Fail(GDB_E_ROW_NOT_FOUND, iid, u"The network has no association of that GUID.");
            *association = found.Detach();
            return S_OK;
        });
    }

    // IUtilityNetworkAssociations2
    HRESULT AddConnectivity(tavoUtilityNetworkAssociationType type, LONG fromSourceId, REFGUID fromGlobalId, LONG fromTerminalId,
                            LONG toSourceId, REFGUID toGlobalId, LONG toTerminalId, double percentAlong, GUID* added) override {
        constexpr REFIID iid = IUtilityNetworkAssociations2::iid;
        if (added) *added = GUID_NULL;
        // The range check comes first, then containment and attachment are taken out of it, as
        // they have their own methods. These checks need no catalog and so run before the network
        // is looked up.
        if (type < tavoUNAssociationJunctionJunctionConnectivity || type > tavoUNAssociationJunctionEdgeMidspanConnectivity ||
            type == tavoUNAssociationContainment || type == tavoUNAssociationAttachment)
            return Fail(E_INVALIDARG, iid, u"The association type is no connectivity.");
        if (!InUnitRange(percentAlong)) return Fail(E_INVALIDARG, iid, u"A percent along is a number from 0 to 1.");
        GUID guid{};
        if (HRESULT hr = CoCreateGuid(&guid); FAILED(hr)) return Fail(hr, iid, u"No GUID could be made.");
        return Add(iid, guid, type, fromSourceId, fromGlobalId, fromTerminalId, toSourceId, toGlobalId, toTerminalId, false,
                   percentAlong, added);
    }
    HRESULT AddContainment(REFGUID associationGuid, LONG fromSourceId, REFGUID fromGlobalId, LONG toSourceId, REFGUID toGlobalId,
                           VARIANT_BOOL isContentVisible, GUID* added) override {
        return Add(IUtilityNetworkAssociations2::iid, associationGuid, tavoUNAssociationContainment, fromSourceId, fromGlobalId, -1,
                   toSourceId, toGlobalId, -1, isContentVisible != VARIANT_FALSE, 0.0, added);
    }
    // Builds an UPDATE from the properties that are present; column names are fixed texts and
    // values are bound. FROMTERMINALID 3 with PERCENTALONG 0.25 gives "FromTerminalID = ?,
    // PercentAlong = ?" and the parameters 3, 0.25 and the GUID. All values are checked before the
    // write, so one bad value leaves the record unchanged.
    HRESULT UpdateAssociation(REFGUID associationGuid, IPropertySet* properties) override {
        constexpr REFIID iid = IUtilityNetworkAssociations2::iid;
        if (!properties) return Fail(E_POINTER, iid, u"No property set was given.");
        return Call(iid, [&]() -> HRESULT {
            LONG type = 0;
            if (HRESULT hr = Known(iid, associationGuid, type); FAILED(hr)) return hr;
            std::u16string sets;
            std::vector<Param> params;
            static constexpr const char16_t* kTerminals[][2] = {{u"FROMTERMINALID", u"FromTerminalID"},
                                                                {u"TOTERMINALID", u"ToTerminalID"}};
            for (const auto& [name, column] : kTerminals) {
                Variant v;
                // A property that cannot be read counts as not given, and its column keeps its
                // value.
                if (FAILED(properties->GetProperty(name, &v))) continue;
                LONG terminal = 0;
                if (!ReadInteger(v, terminal)) return Fail(E_INVALIDARG, iid, u"A terminal id is an integer.");
                sets += (sets.empty() ? u"" : u", ") + std::u16string(column) + u" = ?";
                // Each value is added in step with its ? mark, since Prepare binds by position;
                // the GUID of the WHERE part therefore goes last.
                params.emplace_back(LONGLONG{terminal});
            }
            Variant v;
            if (SUCCEEDED(properties->GetProperty(u"PERCENTALONG", &v))) {
                double percent = 0.0;
                if (!ReadDouble(v, percent) || !InUnitRange(percent))
                    return Fail(E_INVALIDARG, iid, u"A percent along is a number from 0 to 1.");
                sets += (sets.empty() ? u"" : u", ") + std::u16string(u"PercentAlong = ?");
                params.emplace_back(percent);
            }
            // With none of the three properties present there is nothing to write, and an UPDATE
            // with an empty SET part would not parse. An unknown GUID has been refused before
            // this.
            if (sets.empty()) return S_OK;
            params.emplace_back(GuidText(associationGuid));
            std::u16string sql = u"UPDATE GDB_UNAssociations SET " + sets + u" WHERE GlobalID = ?";
            return Write(iid, "UtilityNetwork::UpdateAssociation", u"The association could not be updated.",
                         [&] { return Run(Db(), sql.c_str(), params); });
        });
    }

private:
    Connection& Db() { return m_place.workspace->Db(); }

    // A call on the network while the workspace is open and the network is in its catalog.
    template <typename Body>
    HRESULT Call(REFIID iid, Body&& body) {
        // Methods that read or write the records run their body through here. The open check comes
        // before any use of the connection. The catalog lookup is repeated on each call, since
        // this object can outlive the network's row; a missing row gives GDB_E_DATASET_DELETED.
        return m_place.workspace->Call(iid, [&]() -> HRESULT {
            if (HRESULT hr = m_place.workspace->CheckOpen(iid); FAILED(hr)) return hr;
            Statement s;
            int rc = Prepare(Db(), u"SELECT 1 FROM GDB_ControllerDatasets WHERE ItemID = ?", {m_id}, s);
            if (rc == SQLITE_OK) rc = sqlite3_step(s.Get());
            if (rc == SQLITE_DONE) return Fail(GDB_E_DATASET_DELETED, iid, u"The dataset was deleted.");
            if (rc != SQLITE_ROW) return Fail(MapSqliteResult(rc), iid, kReadFailed);
            return body();
        });
    }
    // Runs step as one workspace write, with the schema ahead of it, so the first record finds its
    // tables and reads never have to create them. When the schema fails, step is skipped and the
    // schema's result is passed on. step returns a SQLite result, not an HRESULT.
    template <typename Step>
    HRESULT Write(REFIID iid, const char* source, const char16_t* text, Step&& step) {
        return m_place.workspace->WriteStep(iid, source, text, [&] {
            int rc = Db().Exec(kSchema);
            return rc == SQLITE_OK ? step() : rc;
        });
    }
    // S_OK for an end of the network: a feature of one of its sources.
    HRESULT CheckEnd(REFIID iid, LONG sourceId, REFGUID feature) {
        if (feature == GUID_NULL) return Fail(E_INVALIDARG, iid, u"The all-zero GUID names no feature.");
        bool has = false;
        Statement s;
        // Value is matched against the source id, and the join drops members without a row in
        // GDB_Items. No match is an argument error, kept apart from a failed read.
        int rc = Prepare(Db(),
                         u"SELECT 1 FROM GDB_ControllerMembers m JOIN GDB_Items i ON i.ID = m.MemberID "
                         u"WHERE m.ControllerID = ? AND m.Value = ?",
                         {m_id, LONGLONG{sourceId}}, s);
        if (rc == SQLITE_OK) rc = sqlite3_step(s.Get());
        has = rc == SQLITE_ROW;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(MapSqliteResult(rc), iid, kReadFailed);
        return has ? S_OK : Fail(E_INVALIDARG, iid, u"The network has no source of that id.");
    }
    // The type of an association of this network; GDB_E_ROW_NOT_FOUND for an unknown GUID.
    HRESULT Known(REFIID iid, REFGUID guid, LONG& type) {
        bool found = false;
        // The filter on NetworkID makes an association of another network count as unknown. type
        // is set only when a row is found.
        HRESULT hr = Query(Db(), u"SELECT Type FROM GDB_UNAssociations WHERE NetworkID = ? AND GlobalID = ?", {m_id, GuidText(guid)},
                           [&](sqlite3_stmt* s) {
                               found = true;
                               type = sqlite3_column_int(s, 0);
                           });
        if (FAILED(hr)) return Fail(hr, iid, kReadFailed);
        return found ? S_OK : Fail(GDB_E_ROW_NOT_FOUND, iid, u"The network has no association of that GUID.");
    }
    // The shared insert for associations of each type. The GUID, the from end, the to end and then
    // a duplicate are checked in that order, and the first failure is returned. type and
    // percentAlong are stored as given, so callers check them first.
    HRESULT Add(REFIID iid, REFGUID guid, LONG type, LONG fromSourceId, REFGUID fromGlobalId, LONG fromTerminalId, LONG toSourceId,
                REFGUID toGlobalId, LONG toTerminalId, bool visible, double percentAlong, GUID* added) {
        if (added) *added = GUID_NULL;
        return Call(iid, [&]() -> HRESULT {
            if (guid == GUID_NULL) return Fail(E_INVALIDARG, iid, u"An association needs a GUID.");
            if (HRESULT hr = CheckEnd(iid, fromSourceId, fromGlobalId); hr != S_OK) return hr;
            if (HRESULT hr = CheckEnd(iid, toSourceId, toGlobalId); hr != S_OK) return hr;
            std::u16string text = GuidText(guid);
            bool taken = false;
            // There is no NetworkID here because the GlobalID column is unique across the
            // workspace: a GUID used by another network is taken too.
            HRESULT hr = Query(Db(), u"SELECT 1 FROM GDB_UNAssociations WHERE GlobalID = ?", {text}, [&](sqlite3_stmt*) { taken = true; });
            if (FAILED(hr)) return Fail(hr, iid, kReadFailed);
            if (taken) return Fail(GDB_E_CONSTRAINT, iid, u"An association of that GUID exists already.");
            hr = Write(iid, "UtilityNetwork::AddAssociation", u"The association could not be added.", [&] {
                return Run(Db(),
                           u"INSERT INTO GDB_UNAssociations (NetworkID, GlobalID, Type, FromSourceID, FromGlobalID, FromTerminalID, "
                           u"ToSourceID, ToGlobalID, ToTerminalID, IsContentVisible, PercentAlong) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           {m_id, text, LONGLONG{type}, LONGLONG{fromSourceId}, GuidText(fromGlobalId), LONGLONG{fromTerminalId},
                            LONGLONG{toSourceId}, GuidText(toGlobalId), LONGLONG{toTerminalId}, LONGLONG{visible ? 1 : 0}, percentAlong});
            });
            if (SUCCEEDED(hr) && added) *added = guid;
            return hr;
        });
    }
    static HRESULT AssociationOf(sqlite3_stmt* s, ComPtr<IPropertySet>& out) { return RecordOf(s, kAssociationNames, 6, 3, true, out); }
    // sql must give one count and take the network id as its only parameter. Before the tables
    // exist Query makes no callback, and the preset 0 stands.
    HRESULT Count(REFIID iid, const char16_t* sql, LONG* count) {
        if (!count) return E_POINTER;
        *count = 0;
        return Call(iid, [&]() -> HRESULT {
            HRESULT hr = Query(Db(), sql, {m_id}, [&](sqlite3_stmt* s) { *count = sqlite3_column_int(s, 0); });
            return FAILED(hr) ? Fail(hr, iid, kReadFailed) : S_OK;
        });
    }
    // Gives the record at a zero-based position in the order of the query, not by ID: for rows
    // with IDs 4, 7 and 9, index 1 gives the row with ID 7. make runs for that row alone, though
    // the walk goes on to the end. A negative index, or one past the last row, matches nothing and
    // gives E_INVALIDARG.
    template <typename Make>
    HRESULT Nth(REFIID iid, const char16_t* sql, LONG index, IPropertySet** out, Make&& make) {
        if (!out) return E_POINTER;
        *out = nullptr;
        return Call(iid, [&]() -> HRESULT {
            ComPtr<IPropertySet> found;
            HRESULT made = S_OK;
            LONG at = 0;
            HRESULT hr = Query(Db(), sql, {m_id}, [&](sqlite3_stmt* s) {
                if (at++ == index) made = make(s, found);
            });
            if (FAILED(hr)) return Fail(hr, iid, kReadFailed);
            if (FAILED(made)) return made;
            if (!found) return Fail(E_INVALIDARG, iid, u"There is no record at that index.");
            *out = found.Detach();
            return S_OK;
        });
    }

    ComPtr<IUnknown> m_outer;
    DatasetPlace m_place;
    LONGLONG m_id;
};

}  // namespace

HRESULT QueryUtilityNetwork(IUnknown* outer, const DatasetPlace& place, LONGLONG networkId, REFIID riid, void** ppv) {
    // S_FALSE tells the caller that the interface is not one of the network's. This is tested
    // before ppv, which is then left untouched.
    if (riid != IUtilityNetworkCore::iid && riid != IUtilityNetworkSubnetworkSources::iid && riid != IUtilityNetworkAssociations::iid &&
        riid != IUtilityNetworkAssociations2::iid)
        return S_FALSE;
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto network = com::MakeObject<Network>(outer, place, networkId);
    if (!network) return com::OutOfMemory(riid);
    return network->QueryInterface(riid, ppv);
}

int RemoveUtilityNetworkRecords(Connection& db, LONGLONG networkId) {
    bool has = false;
    if (FAILED(HasTables(db, has)) || !has) return SQLITE_OK;
    // Associations are deleted only after the sources were, and the first failing result is
    // returned. Both deletes run straight on the connection, not through WriteStep, so the
    // transaction around them is the caller's matter.
    int rc = Run(db, u"DELETE FROM GDB_UNSubnetworkSources WHERE NetworkID = ?", {networkId});
    return rc == SQLITE_OK ? Run(db, u"DELETE FROM GDB_UNAssociations WHERE NetworkID = ?", {networkId}) : rc;
}

}  // namespace gdb
