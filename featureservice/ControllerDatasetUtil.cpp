/*
 * Reads the attributes of subnetwork sources and associations from table rows or property sets,
 * and passes those of rows on to the utility network. Rows go through RowReader, which leaves the
 * caller's value alone when a field is missing or null; property sets go through the two helper
 * classes, which return a fixed default instead. Both paths share the same rules for text,
 * integers and GUID braces. The add and update functions read the row, check it, parse its GUID
 * texts and only then call the network; a refusal sets an error value beside the HRESULT, and
 * success hands out the row's global id as a new string.
 */
#include "featureservice/ControllerDatasetUtil.h"

#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Table.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/GDBReplicationUtil.h"

namespace ControllerDatasetUtil {

// The length is part of the type: a name added without raising it does not compile, and a name
// removed without lowering it leaves a null pointer at the end. The attribute readers below do not
// use this list; they ask for names such as FROMTERMINALID and FROMNETWORKSOURCEID, which are not
// in it.
const std::array<const OLECHAR*, 13> c_associationFields = {
    u"ASSOCIATIONTYPE", u"FROMFEATURECLASS", u"FROMASSETGROUP", u"FROMASSETTYPE", u"FROMGLOBALID",     u"FROMTERMINAL", u"TOFEATURECLASS",
    u"TOASSETGROUP",    u"TOASSETTYPE",      u"TOGLOBALID",     u"TOTERMINAL",    u"ISCONTENTVISIBLE", u"PERCENTALONG"};
// The same four names that AssociationsPropertyHelper reads for the units. Rows are read without
// them.
const std::array<const OLECHAR*, 4> c_associationUnitFields = {u"FROMFIRSTUNIT", u"FROMLASTUNIT", u"TOFIRSTUNIT", u"TOLASTUNIT"};
const std::array<const OLECHAR*, 12> c_networkAttributeNames = {
    u"AssociationStatus",      u"IsConnected",   u"IsContentVisible", u"IsDeleted",        u"IsDirty",          u"FeatureSourceID",
    u"IsSubnetworkController", u"TerminalNames", u"TierName",         u"TierTopologyType", u"UnknownAssetType", u"FlowDirection"};
const std::array<const OLECHAR*, 6> c_circuitAttributeNames = {u"CircuitSectionRecordType", u"IsSectioned", u"RecordType",
                                                               u"Role",                     u"Status",      u"ColorScheme"};
// Repeats the last entry of c_networkAttributeNames as a list of its own, so a change of that name
// has to be made in both places.
const std::array<const OLECHAR*, 1> c_flowDirectionAttributeNames = {u"FlowDirection"};
const std::array<const OLECHAR*, 12> c_networkCategoryNames = {
    u"Attribute Substitution", u"Subnetwork Controller", u"Subnetwork Tap",     u"Junction Unit Container",
    u"Edge Unit Container",    u"Unit Identifiable",     u"Circuit Location",   u"Splitter",
    u"Connector Junction",     u"Conflict Container",    u"Mux/Demux",          u"Propagator Resetter"};
// Holds BString objects, unlike the pointer lists above, so a list shorter than its declared
// length ends in empty strings instead of null pointers.
const std::array<BString, 13> c_circuitFields = {
    u"CIRCUITNAME",          u"STARTLOCATIONSOURCENAME", u"STARTLOCATIONID",      u"STARTLOCATIONFIRSTUNIT", u"STARTLOCATIONLASTUNIT",
    u"STOPLOCATIONSOURCENAME", u"STOPLOCATIONID",        u"STOPLOCATIONFIRSTUNIT", u"STOPLOCATIONLASTUNIT",  u"ISSECTIONED",
    u"CIRCUITTYPE",          u"SECTIONORDER",            u"GLOBALID"};
const std::array<BString, 12> c_circuitSectionFields = {
    u"CIRCUITNAME",   u"STARTLOCATIONSOURCENAME", u"STARTLOCATIONID",       u"STARTLOCATIONFIRSTUNIT",
    u"STARTLOCATIONLASTUNIT", u"STOPLOCATIONSOURCENAME", u"STOPLOCATIONID", u"STOPLOCATIONFIRSTUNIT",
    u"STOPLOCATIONLASTUNIT",  u"ROLE",             u"SECTIONTYPE",          u"GLOBALID"};
const std::array<BString, 3> c_subcircuitFields = {u"SUBCIRCUITNAME", u"PROVIDERNAME", u"GLOBALID"};

namespace {

// The reading rules of values, for rows and property sets alike.
BString TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? BString(v.bstrVal, SysStringLen(v.bstrVal)) : BString(); }
// Only 32-bit and 16-bit integers are accepted. A double 5.0 or the text "5" gives -1, just as a
// stored -1 does, so the result alone does not tell a wrong type from a real -1.
LONG IntegerOf(const VARIANT& v) {
    if (v.vt == VT_I4) return v.lVal;
    if (v.vt == VT_I2) return v.iVal;
    return -1;
}
// A GUID text with braces (when it is a GUID and has none); the empty text stays empty.
BString Braced(const BString& text) {
    // An empty text must stay empty, because callers test IsEmpty to find a missing id. A bare
    // GUID of 36 characters becomes one of 38.
    return text.IsEmpty() ? text : BString(GDBReplicationUtil::EnsureGuidBraces(String(text)));
}
// Shown unless the value is the integer 0.
bool VisibleOf(const VARIANT& v) { return !((v.vt == VT_I4 || v.vt == VT_I2) && IntegerOf(v) == 0); }
// A number of the row converted to double; 0.0 when it cannot be.
double ConvertedDouble(const VARIANT& v) {
    double d = 0.0;
    return SUCCEEDED(Variant(v).ToDouble(d)) ? d : 0.0;
}

// The fields of a row by name; a missing field or a null value is not there.
class RowReader {
public:
    // Keeps the row as a plain pointer without a reference of its own, so the row must outlive the
    // reader.
    explicit RowReader(IRow* row) : m_row(row) {}
    // Must succeed before any read, since Read uses m_table without checking it.
    HRESULT Open() {
        HRESULT hr = m_row->get_Table(&m_table);
        if (FAILED(hr)) return hr;
        if (!m_table) return E_FAIL;
        ComPtr<IClassGlobalID> global(m_table.Get());
        // A class without a global id, or a failure to name its field, is no error here. The name
        // then stays empty, GlobalId reads nothing, and the caller finds its id still empty.
        if (global) global->get_GlobalIDFieldName(&m_globalIdField);
        return S_OK;
    }
    // Tells whether the row has a usable value. After false the content of the variant means
    // nothing: it may be untouched, cleared or null, so use it only after true.
    bool Read(LPCOLESTR name, Variant& value) const {
        LONG index = -1;
        // An empty name is refused before the lookup; this is the path GlobalId takes when the
        // table named no global id field.
        if (!name || !*name || FAILED(m_table->FindField(name, &index)) || index < 0) return false;
        // Callers pass one variant to several reads, so the value of the previous field is
        // released first.
        value.Clear();
        if (FAILED(m_row->get_Value(index, &value))) return false;
        return value.vt != VT_NULL && value.vt != VT_EMPTY;
    }
    // Writes only when the field has a value. A value that is no text still counts as one and sets
    // the output to the empty text.
    void Text(LPCOLESTR name, BString& out) const {
        Variant v;
        if (Read(name, v)) out = TextOf(v);
    }
    void GuidText(LPCOLESTR name, BString& out) const {
        Variant v;
        if (Read(name, v)) out = Braced(TextOf(v));
    }
    // A missing or null field keeps the caller's number, while a value of another type replaces it
    // with -1. With 7 preset, a null field leaves 7 and a text field gives -1.
    void Integer(LPCOLESTR name, LONG& out) const {
        Variant v;
        if (Read(name, v)) out = IntegerOf(v);
    }
    // The field name comes from the table itself, so tables may name their global id field
    // differently.
    void GlobalId(BString& out) const { GuidText(m_globalIdField, out); }

private:
    IRow* m_row;
    ComPtr<ITable> m_table;
    BString m_globalIdField;
};

// The GUID of a GUID text; false for text that does not parse.
bool ParseGuid(const BString& text, GUID& out) { return SUCCEEDED(TAVO_CLSIDFromString(text, &out)); }

// Sets the error value and returns the result in one step, so that each refusal is a single
// return. The error is written on this path only: after success, or after E_POINTER for a null
// argument, it still holds what the caller put there.
HRESULT Refuse(HRESULT hr, tavoFSBaseClassErrors value, tavoFSBaseClassErrors& error) {
    error = value;
    return hr;
}

// The caller owns the copy and frees it as a BSTR.
HRESULT HandOut(const BString& globalId, BSTR* out) {
    *out = globalId.Copy();
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

namespace detail {

// A null property set counts as one that provides nothing. Otherwise the success of GetProperty
// decides, whatever the type of the value, so a property holding VT_NULL is provided here, whereas
// RowReader::Read treats a null field as absent.
bool PropertyReader::IsProvided(LPCOLESTR name, VARIANT& value) const {
    return m_properties && SUCCEEDED(m_properties->GetProperty(name, &value));
}
bool PropertyReader::IsValueProvided(LPCOLESTR name) const {
    Variant v;
    return IsProvided(name, v);
}
// An absent property and one that is no text both give the empty text; IsValueProvided tells them
// apart.
BString PropertyReader::Text(LPCOLESTR name) const {
    Variant v;
    return IsProvided(name, v) ? TextOf(v) : BString();
}
BString PropertyReader::GuidText(LPCOLESTR name) const { return Braced(Text(name)); }
// -1 stands for an absent property as well as for a value that is no 16-bit or 32-bit integer.
LONG PropertyReader::Integer(LPCOLESTR name) const {
    Variant v;
    return IsProvided(name, v) ? IntegerOf(v) : -1;
}

}  // namespace detail

// --- SubnetworksPropertyHelper ---

SubnetworksPropertyHelper::SubnetworksPropertyHelper(IPropertySet* properties) : m_reader(properties) {}
// A copy reads the same property set as its source; the properties themselves are not duplicated.
SubnetworksPropertyHelper::SubnetworksPropertyHelper(const SubnetworksPropertyHelper& other) = default;
SubnetworksPropertyHelper& SubnetworksPropertyHelper::operator=(const SubnetworksPropertyHelper& other) = default;
SubnetworksPropertyHelper::~SubnetworksPropertyHelper() = default;

// The getters below return -1 or an empty text both for an absent property and for one of the
// wrong type. Each has a partner that asks here whether the property exists; call it where the
// difference matters.
bool SubnetworksPropertyHelper::IsValueProvided(LPCOLESTR name) const { return m_reader.IsValueProvided(name); }
LONG SubnetworksPropertyHelper::GetSourceNetworkSourceID() const { return m_reader.Integer(u"FeatureSourceID"); }
bool SubnetworksPropertyHelper::SourceNetworkSourceIDValueProvided() const { return IsValueProvided(u"FeatureSourceID"); }
BString SubnetworksPropertyHelper::GetSourceAssetGroup() const { return m_reader.Text(u"FEATUREASSETGROUP"); }
bool SubnetworksPropertyHelper::SourceAssetGroupValueProvided() const { return IsValueProvided(u"FEATUREASSETGROUP"); }
BString SubnetworksPropertyHelper::GetSourceAssetType() const { return m_reader.Text(u"FEATUREASSETTYPE"); }
bool SubnetworksPropertyHelper::SourceAssetTypeValueProvided() const { return IsValueProvided(u"FEATUREASSETTYPE"); }
// Comes back in braces even when the property holds a bare GUID, so it can be compared with the
// ids read from rows, which get the same treatment.
BString SubnetworksPropertyHelper::GetSourceGlobalID() const { return m_reader.GuidText(u"FEATUREGLOBALID"); }
bool SubnetworksPropertyHelper::SourceGlobalIDValueProvided() const { return IsValueProvided(u"FEATUREGLOBALID"); }
// Reads the name of the controller, not that of the subnetwork: SUBNETWORKNAME is read from rows
// only.
BString SubnetworksPropertyHelper::GetSubNetworkSourceName() const { return m_reader.Text(u"SUBNETWORKCONTROLLERNAME"); }
bool SubnetworksPropertyHelper::SubNetworkSourceNameValueProvided() const { return IsValueProvided(u"SUBNETWORKCONTROLLERNAME"); }
BString SubnetworksPropertyHelper::GetTierName() const { return m_reader.Text(u"TIERNAME"); }
bool SubnetworksPropertyHelper::TierNameValueProvided() const { return IsValueProvided(u"TIERNAME"); }
BString SubnetworksPropertyHelper::GetDescription() const { return m_reader.Text(u"DESCRIPTION"); }
bool SubnetworksPropertyHelper::DescriptionValueProvided() const { return IsValueProvided(u"DESCRIPTION"); }
BString SubnetworksPropertyHelper::GetNotes() const { return m_reader.Text(u"NOTES"); }
bool SubnetworksPropertyHelper::NotesValueProvided() const { return IsValueProvided(u"NOTES"); }
LONG SubnetworksPropertyHelper::GetTerminalID() const { return m_reader.Integer(u"FEATURETERMINALID"); }
bool SubnetworksPropertyHelper::TerminalIDValueProvided() const { return IsValueProvided(u"FEATURETERMINALID"); }
// The caller supplies the property name, because the global id has no fixed name here, unlike the
// feature's id in FEATUREGLOBALID.
BString SubnetworksPropertyHelper::GetSubnetworkGlobalID(LPCOLESTR name) const { return m_reader.GuidText(name); }
bool SubnetworksPropertyHelper::SubnetworkGlobalIDValueProvided(LPCOLESTR name) const { return IsValueProvided(name); }

// --- AssociationsPropertyHelper ---

AssociationsPropertyHelper::AssociationsPropertyHelper(IPropertySet* properties) : m_reader(properties) {}
AssociationsPropertyHelper::AssociationsPropertyHelper(const AssociationsPropertyHelper& other) = default;
AssociationsPropertyHelper& AssociationsPropertyHelper::operator=(const AssociationsPropertyHelper& other) = default;
AssociationsPropertyHelper::~AssociationsPropertyHelper() = default;

bool AssociationsPropertyHelper::IsValueProvided(LPCOLESTR name) const { return m_reader.IsValueProvided(name); }
// An absent type comes back as -1 cast to the enumeration, so ask AssociationTypeValueProvided
// before relying on it.
tavoUtilityNetworkAssociationType AssociationsPropertyHelper::GetAssociationType() const {
    return static_cast<tavoUtilityNetworkAssociationType>(m_reader.Integer(u"ASSOCIATIONTYPE"));
}
bool AssociationsPropertyHelper::AssociationTypeValueProvided() const { return IsValueProvided(u"ASSOCIATIONTYPE"); }
LONG AssociationsPropertyHelper::GetFromNetworkSourceId() const { return m_reader.Integer(u"FROMNETWORKSOURCEID"); }
bool AssociationsPropertyHelper::FromNetworkSourceIdValueProvided() const { return IsValueProvided(u"FROMNETWORKSOURCEID"); }
BString AssociationsPropertyHelper::GetFromGlobalId() const { return m_reader.GuidText(u"FROMGLOBALID"); }
bool AssociationsPropertyHelper::GetFromGlobalIdValueProvided() const { return IsValueProvided(u"FROMGLOBALID"); }
LONG AssociationsPropertyHelper::GetToNetworkSourceId() const { return m_reader.Integer(u"TONETWORKSOURCEID"); }
bool AssociationsPropertyHelper::ToNetworkSourceIdValueProvided() const { return IsValueProvided(u"TONETWORKSOURCEID"); }
BString AssociationsPropertyHelper::GetToGlobalId() const { return m_reader.GuidText(u"TOGLOBALID"); }
bool AssociationsPropertyHelper::ToGlobalIdValueProvided() const { return IsValueProvided(u"TOGLOBALID"); }
// An absent property counts as visible, and an integer 0 hides the content. The row form has no
// such default: it keeps what the caller preset.
bool AssociationsPropertyHelper::GetIsContentVisible() const {
    Variant v;
    return !m_reader.IsProvided(u"IsContentVisible", v) || VisibleOf(v);
}
bool AssociationsPropertyHelper::IsContentVisibleValueProvided() const { return IsValueProvided(u"IsContentVisible"); }
// Only floating-point values are taken. An integer 50 gives 0.0 here, while the row form converts
// it to 50.0.
double AssociationsPropertyHelper::GetPercentAlong() const {
    Variant v;
    if (!m_reader.IsProvided(u"PERCENTALONG", v)) return 0.0;
    if (v.vt == VT_R8) return v.dblVal;
    if (v.vt == VT_R4) return v.fltVal;
    return 0.0;
}
bool AssociationsPropertyHelper::PercentAlongValueProvided() const { return IsValueProvided(u"PERCENTALONG"); }
LONG AssociationsPropertyHelper::GetFromTerminalId() const { return m_reader.Integer(u"FROMTERMINALID"); }
bool AssociationsPropertyHelper::FromTerminalIdValueProvided() const { return IsValueProvided(u"FROMTERMINALID"); }
LONG AssociationsPropertyHelper::GetToTerminalId() const { return m_reader.Integer(u"TOTERMINALID"); }
bool AssociationsPropertyHelper::ToTerminalIdValueProvided() const { return IsValueProvided(u"TOTERMINALID"); }
// The unit numbers exist only on the property-set path; -1 means that no unit was given.
LONG AssociationsPropertyHelper::GetFromFirstUnit() const { return m_reader.Integer(u"FROMFIRSTUNIT"); }
bool AssociationsPropertyHelper::FromFirstUnitProvided() const { return IsValueProvided(u"FROMFIRSTUNIT"); }
LONG AssociationsPropertyHelper::GetFromLastUnit() const { return m_reader.Integer(u"FROMLASTUNIT"); }
bool AssociationsPropertyHelper::FromLastUnitProvided() const { return IsValueProvided(u"FROMLASTUNIT"); }
LONG AssociationsPropertyHelper::GetToFirstUnit() const { return m_reader.Integer(u"TOFIRSTUNIT"); }
bool AssociationsPropertyHelper::ToFirstUnitProvided() const { return IsValueProvided(u"TOFIRSTUNIT"); }
LONG AssociationsPropertyHelper::GetToLastUnit() const { return m_reader.Integer(u"TOLASTUNIT"); }
bool AssociationsPropertyHelper::ToLastUnitProvided() const { return IsValueProvided(u"TOLASTUNIT"); }
// As for subnetworks, the name of the global id property is the caller's to supply.
BString AssociationsPropertyHelper::GetAssociationGlobalId(LPCOLESTR name) const { return m_reader.GuidText(name); }
bool AssociationsPropertyHelper::AssociationGlobalIdValueProvided(LPCOLESTR name) const { return IsValueProvided(name); }

// --- Subnetwork sources ---

HRESULT GetSourceAttributes(IRow* row, BString& globalId, LONG& featureSourceId, BString& assetGroup, BString& assetType,
                            BString& featureGlobalId, BString& controllerName, BString& subnetworkName, BString& tierName,
                            BString& description, BString& notes, LONG& terminalId) {
    // Outputs whose field is missing or null keep the values they came in with, so callers preset
    // them. When the row is null or its table cannot be reached, all of them stay untouched.
    if (!row) return E_POINTER;
    RowReader r(row);
    if (HRESULT hr = r.Open(); FAILED(hr)) return hr;
    r.GlobalId(globalId);
    r.Integer(u"FeatureSourceID", featureSourceId);
    r.Text(u"FEATUREASSETGROUP", assetGroup);
    r.Text(u"FEATUREASSETTYPE", assetType);
    r.GuidText(u"FEATUREGLOBALID", featureGlobalId);
    r.Text(u"SUBNETWORKCONTROLLERNAME", controllerName);
    r.Text(u"SUBNETWORKNAME", subnetworkName);
    r.Text(u"TIERNAME", tierName);
    r.Text(u"DESCRIPTION", description);
    r.Text(u"NOTES", notes);
    r.Integer(u"FEATURETERMINALID", terminalId);
    return S_OK;
}

// Unlike the row form, this one overwrites its outputs with an empty text or -1 when a property is
// absent; only the global id can keep its incoming value. There is no output for the subnetwork
// name.
HRESULT GetSourceAttributes(IPropertySet* properties, const BString& globalIdName, BString& globalId, LONG& featureSourceId,
                            BString& assetGroup, BString& assetType, BString& featureGlobalId, BString& controllerName,
                            BString& tierName, BString& description, BString& notes, LONG& terminalId) {
    if (!properties) return E_POINTER;
    SubnetworksPropertyHelper helper(properties);
    // With an empty name the id passed in is kept and merely gets its braces on the next line.
    // With a name whose property is absent, the id becomes empty.
    if (!globalIdName.IsEmpty()) globalId = helper.GetSubnetworkGlobalID(globalIdName);
    globalId = Braced(globalId);
    featureSourceId = helper.GetSourceNetworkSourceID();
    assetGroup = helper.GetSourceAssetGroup();
    assetType = helper.GetSourceAssetType();
    featureGlobalId = helper.GetSourceGlobalID();
    controllerName = helper.GetSubNetworkSourceName();
    tierName = helper.GetTierName();
    description = helper.GetDescription();
    notes = helper.GetNotes();
    terminalId = helper.GetTerminalID();
    return S_OK;
}

// Checks run from the row to the network: unreadable row, missing global id, unusable attributes,
// missing interface, failed call. Each gives its own HRESULT, and nothing reaches the network
// before all checks have passed.
HRESULT AddSubnetSources(IUtilityNetworkCore* network, IRow* row, BSTR* globalId, tavoFSBaseClassErrors& error) {
    if (!network || !row || !globalId) return E_POINTER;
    ComPtr<IUtilityNetworkSubnetworkSources> sources(network);
    BString id, assetGroup, assetType, feature, controller, subnetwork, tier, description, notes;
    // The row reader leaves these alone when a field is missing, so -1 is what a row without a
    // terminal passes on.
    LONG sourceId = -1, terminalId = -1;
    HRESULT hr = GetSourceAttributes(row, id, sourceId, assetGroup, assetType, feature, controller, subnetwork, tier, description,
                                     notes, terminalId);
    if (FAILED(hr)) return Refuse(hr, tavoFSErrorInvalidAttributeValues, error);
    if (id.IsEmpty()) return Refuse(FS_E_GLOBALID_MISSING, tavoFSErrorGlobalIdMissing, error);
    GUID featureGuid{};
    // The feature id, controller name and tier name are required, while the subnetwork name,
    // description and notes may be empty. ParseGuid comes last because it also fills featureGuid,
    // which the call below needs.
    if (feature.IsEmpty() || controller.IsEmpty() || tier.IsEmpty() || !ParseGuid(feature, featureGuid))
        return Refuse(E_INVALIDARG, tavoFSErrorInvalidAttributeValues, error);
    // Tested only after the row, so a bad row is reported as such even when the network lacks this
    // interface.
    if (!sources) return Refuse(E_NOINTERFACE, tavoFSErrorAddSubnetworkSourceFailed, error);
    LONG added = 0;
    hr = sources->AddSubnetworkSource(sourceId, featureGuid, terminalId, controller, subnetwork, tier, description, notes, &added);
    if (FAILED(hr)) return Refuse(hr, tavoFSErrorAddSubnetworkSourceFailed, error);
    return HandOut(id, globalId);
}

// --- Associations ---

HRESULT GetAssociationAttributes(IRow* row, tavoUtilityNetworkAssociationType& type, BString& globalId, BString& fromGlobalId,
                                 LONG& fromNetworkSourceId, BString& toGlobalId, LONG& toNetworkSourceId, bool& isContentVisible,
                                 double& percentAlong, LONG& fromTerminalId, LONG& toTerminalId) {
    if (!row) return E_POINTER;
    RowReader r(row);
    if (HRESULT hr = r.Open(); FAILED(hr)) return hr;
    r.GlobalId(globalId);
    // The reader works on a LONG, so the enumeration takes a detour through one. Starting from the
    // incoming type keeps that type when the field is missing.
    LONG typeValue = type;
    r.Integer(u"ASSOCIATIONTYPE", typeValue);
    type = static_cast<tavoUtilityNetworkAssociationType>(typeValue);
    r.Integer(u"FROMNETWORKSOURCEID", fromNetworkSourceId);
    r.GuidText(u"FROMGLOBALID", fromGlobalId);
    r.Integer(u"TONETWORKSOURCEID", toNetworkSourceId);
    r.GuidText(u"TOGLOBALID", toGlobalId);
    r.Integer(u"FROMTERMINALID", fromTerminalId);
    r.Integer(u"TOTERMINALID", toTerminalId);
    Variant v;
    // Both reads share one variant, which Read clears in between. A missing field leaves the
    // caller's visibility and position in place.
    if (r.Read(u"IsContentVisible", v)) isContentVisible = VisibleOf(v);
    if (r.Read(u"PERCENTALONG", v)) percentAlong = ConvertedDouble(v);
    return S_OK;
}

// Takes everything an association can hold in a property set, including the four unit numbers. The
// outputs are replaced with defaults when a property is absent: -1 for numbers, empty for ids,
// visible, and 0.0 for the position.
HRESULT GetAssociationAttributes(IPropertySet* properties, const BString& globalIdName, tavoUtilityNetworkAssociationType& type,
                                 BString& globalId, BString& fromGlobalId, LONG& fromNetworkSourceId, BString& toGlobalId,
                                 LONG& toNetworkSourceId, bool& isContentVisible, double& percentAlong, LONG& fromTerminalId,
                                 LONG& toTerminalId, LONG& fromFirstUnit, LONG& fromLastUnit, LONG& toFirstUnit, LONG& toLastUnit) {
    if (!properties) return E_POINTER;
    AssociationsPropertyHelper helper(properties);
    // The global id follows the rule of the subnetwork form: an empty name keeps the caller's id,
    // and a name without a property empties it.
    if (!globalIdName.IsEmpty()) globalId = helper.GetAssociationGlobalId(globalIdName);
    globalId = Braced(globalId);
    type = helper.GetAssociationType();
    fromNetworkSourceId = helper.GetFromNetworkSourceId();
    fromGlobalId = helper.GetFromGlobalId();
    toNetworkSourceId = helper.GetToNetworkSourceId();
    toGlobalId = helper.GetToGlobalId();
    isContentVisible = helper.GetIsContentVisible();
    percentAlong = helper.GetPercentAlong();
    fromTerminalId = helper.GetFromTerminalId();
    toTerminalId = helper.GetToTerminalId();
    fromFirstUnit = helper.GetFromFirstUnit();
    fromLastUnit = helper.GetFromLastUnit();
    toFirstUnit = helper.GetToFirstUnit();
    toLastUnit = helper.GetToLastUnit();
    return S_OK;
}

// The form for callers without units: the full form does the work and the four unit numbers are
// dropped. The array needs no start values, since the full form writes all four on success and
// never reads them.
HRESULT GetAssociationAttributes(IPropertySet* properties, const BString& globalIdName, tavoUtilityNetworkAssociationType& type,
                                 BString& globalId, BString& fromGlobalId, LONG& fromNetworkSourceId, BString& toGlobalId,
                                 LONG& toNetworkSourceId, bool& isContentVisible, double& percentAlong, LONG& fromTerminalId,
                                 LONG& toTerminalId) {
    LONG units[4];
    return GetAssociationAttributes(properties, globalIdName, type, globalId, fromGlobalId, fromNetworkSourceId, toGlobalId,
                                    toNetworkSourceId, isContentVisible, percentAlong, fromTerminalId, toTerminalId, units[0],
                                    units[1], units[2], units[3]);
}

// Narrower still: the type and both ends are read into locals and discarded, leaving the id,
// visibility, position and terminals.
HRESULT GetAssociationAttributes(IPropertySet* properties, const BString& globalIdName, BString& globalId, bool& isContentVisible,
                                 double& percentAlong, LONG& fromTerminalId, LONG& toTerminalId) {
    tavoUtilityNetworkAssociationType type{};
    BString fromGlobalId, toGlobalId;
    LONG fromSourceId = -1, toSourceId = -1;
    return GetAssociationAttributes(properties, globalIdName, type, globalId, fromGlobalId, fromSourceId, toGlobalId, toSourceId,
                                    isContentVisible, percentAlong, fromTerminalId, toTerminalId);
}

// Turns one row into one new association. The row is checked completely before the type decides
// which network call is made, and each kind of call has its own error value.
HRESULT AddAssociations(IUtilityNetworkCore* network, IRow* row, BSTR* globalId, tavoFSBaseClassErrors& error) {
    if (!network || !row || !globalId) return E_POINTER;
    ComPtr<IUtilityNetworkAssociations> associations(network);
    // This -1 is still there after reading when the row has no ASSOCIATIONTYPE; a type field that
    // is no integer gives the same value.
    auto type = static_cast<tavoUtilityNetworkAssociationType>(-1);
    BString id, from, to;
    LONG fromSourceId = -1, toSourceId = -1, fromTerminalId = -1, toTerminalId = -1;
    // A row without IsContentVisible therefore adds a containment whose content is hidden, unlike
    // the property-set form, where an absent value means visible.
    bool visible = false;
    double percentAlong = 0.0;
    HRESULT hr = GetAssociationAttributes(row, type, id, from, fromSourceId, to, toSourceId, visible, percentAlong, fromTerminalId,
                                          toTerminalId);
    if (FAILED(hr)) return Refuse(hr, tavoFSErrorInvalidAttributeValues, error);
    if (id.IsEmpty()) return Refuse(FS_E_GLOBALID_MISSING, tavoFSErrorGlobalIdMissing, error);
    // Takes the two enumerators as the ends of the valid range. A type within it that is neither
    // containment nor attachment reaches the default case below as connectivity, so a new kind of
    // association needs a case of its own.
    if (type < tavoUNAssociationJunctionJunctionConnectivity || type > tavoUNAssociationJunctionEdgeMidspanConnectivity)
        return Refuse(E_INVALIDARG, tavoFSErrorInvalidAssociationType, error);
    GUID guid{}, fromGuid{}, toGuid{};
    // Source ids start at 0, so the -1 of a missing field fails here. Terminals are not tested: -1
    // goes on for an end without one. The ParseGuid calls also fill the three GUIDs, all of which
    // are set once this test is passed.
    if (fromSourceId < 0 || toSourceId < 0 || from.IsEmpty() || to.IsEmpty() || !ParseGuid(id, guid) || !ParseGuid(from, fromGuid) ||
        !ParseGuid(to, toGuid))
        return Refuse(E_INVALIDARG, tavoFSErrorInvalidAttributeValues, error);
    // Containment and connectivity need this second interface, while attachments use the first. It
    // is tested per case, so a network without it can still take attachments.
    ComPtr<IUtilityNetworkAssociations2> more(associations.Get());
    GUID added{};
    switch (type) {
        case tavoUNAssociationContainment:
            hr = more ? more->AddContainment(guid, fromSourceId, fromGuid, toSourceId, toGuid, visible ? VARIANT_TRUE : VARIANT_FALSE, &added)
                      : E_NOINTERFACE;
            if (FAILED(hr)) return Refuse(hr, tavoFSErrorAddContainmentAssociationFailed, error);
            break;
        case tavoUNAssociationAttachment:
            hr = associations ? associations->AddStructuralAttachment(guid, fromSourceId, fromGuid, toSourceId, toGuid, &added)
                              : E_NOINTERFACE;
            if (FAILED(hr)) return Refuse(hr, tavoFSErrorAddStructuralAttachmentAssociationFailed, error);
            break;
        // Covers the remaining types in the range. Only this call takes the terminals and the
        // position along an edge.
        default:
            hr = more ? more->AddConnectivity(type, fromSourceId, fromGuid, fromTerminalId, toSourceId, toGuid, toTerminalId, percentAlong,
                                              &added)
                      : E_NOINTERFACE;
            if (FAILED(hr)) return Refuse(hr, tavoFSErrorAddConnectivityAssociationFailed, error);
            break;
    }
    return HandOut(id, globalId);
}

// Changes an existing association named by the row's global id. Visibility goes through a call of
// its own and only for containments; terminals and position are collected into a property set and
// sent together.
HRESULT UpdateAssociations(IUtilityNetworkCore* network, IRow* row, BSTR* globalId, tavoFSBaseClassErrors& error) {
    if (!network || !row || !globalId) return E_POINTER;
    ComPtr<IUtilityNetworkAssociations> associations(network);
    RowReader r(row);
    if (HRESULT hr = r.Open(); FAILED(hr)) return Refuse(hr, tavoFSErrorInvalidAttributeValues, error);
    BString id;
    r.GlobalId(id);
    if (id.IsEmpty()) return Refuse(FS_E_GLOBALID_MISSING, tavoFSErrorGlobalIdMissing, error);
    GUID guid{};
    if (!ParseGuid(id, guid)) return Refuse(E_INVALIDARG, tavoFSErrorInvalidAttributeValues, error);
    LONG visibility = -1, type = -1;
    r.Integer(u"IsContentVisible", visibility);
    r.Integer(u"ASSOCIATIONTYPE", type);

    // What the row holds of the terminals and the position.
    ComPtr<IPropertySet> changes;
    // Only fields that hold a value enter this set, so a null or missing terminal means no change
    // to it. From here to the count, hr guards each step: after the first failure the rest is
    // skipped, and the one check below reports it.
    HRESULT hr = CreatePropertySet(nullptr, IPropertySet::iid, reinterpret_cast<void**>(&changes));
    Variant v;
    for (const OLECHAR* name : {u"FROMTERMINALID", u"TOTERMINALID"})
        if (SUCCEEDED(hr) && r.Read(name, v)) hr = changes->SetProperty(name, Variant(IntegerOf(v)));
    // The position is converted from any numeric type as in the row reader, so an integer 1 is
    // sent as 1.0.
    if (SUCCEEDED(hr) && r.Read(u"PERCENTALONG", v)) hr = changes->SetProperty(u"PERCENTALONG", Variant(ConvertedDouble(v)));
    LONG count = 0;
    if (SUCCEEDED(hr)) hr = changes->get_Count(&count);
    if (FAILED(hr)) return Refuse(hr, tavoFSErrorUpdateAssociationFailed, error);

    // A row without ASSOCIATIONTYPE has -1 here and is not taken for a containment, so its
    // visibility is left alone.
    if (type == tavoUNAssociationContainment) {
        hr = associations ? associations->SetContentVisibility(guid, visibility != 0 ? VARIANT_TRUE : VARIANT_FALSE) : E_NOINTERFACE;
        if (FAILED(hr)) return Refuse(hr, tavoFSErrorUpdateAssociationFailed, error);
    }
    // With no collected fields the second call is skipped. The newer interface is asked for only
    // inside this block, so a change of visibility alone works on a network without it.
    if (count > 0) {
        ComPtr<IUtilityNetworkAssociations2> more(associations.Get());
        hr = more ? more->UpdateAssociation(guid, changes) : E_NOINTERFACE;
        if (FAILED(hr)) return Refuse(hr, tavoFSErrorUpdateAssociationFailed, error);
    }
    return HandOut(id, globalId);
}

}  // namespace ControllerDatasetUtil
