// Subnetwork sources and associations of utility networks as replicas and feature-service
// clients send them (rows of the network's system tables, or property sets of named
// values): reading and checking their attributes, and adding them to a network, or updating
// an association, through the network's own interfaces. Also the field and attribute names
// of the utility-network tables.
//
// Reading rules, the same for rows and property sets: a text is taken only from a VT_BSTR
// value, any other value reads as the empty text; an integer only from VT_I4 or VT_I2
// (sign-extended), any other value reads as -1; a GUID text gets braces when it is a GUID
// without them. A row's field that is missing or null leaves the caller's output as it was;
// a property that is absent gives the default.
//
// The operations that call a network check everything first: a null argument is E_POINTER;
// no global ID is FS_E_GLOBALID_MISSING with tavoFSErrorGlobalIdMissing; a missing or
// malformed attribute (a GUID text that does not parse included) is E_INVALIDARG with
// tavoFSErrorInvalidAttributeValues; only then is the network called, and its failure is
// returned with the error of the operation. The error output is written only on failure.
#pragma once

#include <array>

#include "platform/gdb/Enums.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/UtilityNetwork.h"
#include "platform/ulmix/BString.h"

// The row to add has no global ID.
inline constexpr HRESULT FS_E_GLOBALID_MISSING = MakeHResult(0x8004305F);

namespace ControllerDatasetUtil {

// Field names of the association table, then of its unit columns.
QUORVEL_API extern const std::array<const OLECHAR*, 13> c_associationFields;
QUORVEL_API extern const std::array<const OLECHAR*, 4> c_associationUnitFields;
// Names of the network attributes, of the circuit attributes and of the flow direction.
QUORVEL_API extern const std::array<const OLECHAR*, 12> c_networkAttributeNames;
QUORVEL_API extern const std::array<const OLECHAR*, 6> c_circuitAttributeNames;
QUORVEL_API extern const std::array<const OLECHAR*, 1> c_flowDirectionAttributeNames;
// The network categories.
QUORVEL_API extern const std::array<const OLECHAR*, 12> c_networkCategoryNames;
// Field names of the circuit, circuit-section and subcircuit tables.
QUORVEL_API extern const std::array<BString, 13> c_circuitFields;
QUORVEL_API extern const std::array<BString, 12> c_circuitSectionFields;
QUORVEL_API extern const std::array<BString, 3> c_subcircuitFields;

namespace detail {
// The property set of a reader (a reference held; copies share it) and its reading rules.
class PropertyReader {
public:
    explicit PropertyReader(IPropertySet* properties) : m_properties(properties) {}
    // False without a property set.
    bool IsValueProvided(LPCOLESTR name) const;
    BString Text(LPCOLESTR name) const;
    BString GuidText(LPCOLESTR name) const;
    LONG Integer(LPCOLESTR name) const;
    bool IsProvided(LPCOLESTR name, VARIANT& value) const;

private:
    ComPtr<IPropertySet> m_properties;
};
}  // namespace detail

// One subnetwork source given as a property set. Without a property set every getter gives
// its default (the empty text or -1) and every test answers false.
class QUORVEL_API SubnetworksPropertyHelper {
public:
    explicit SubnetworksPropertyHelper(IPropertySet* properties);
    SubnetworksPropertyHelper(const SubnetworksPropertyHelper& other);
    SubnetworksPropertyHelper& operator=(const SubnetworksPropertyHelper& other);
    ~SubnetworksPropertyHelper();

    LONG GetSourceNetworkSourceID() const;  // "FeatureSourceID"
    bool SourceNetworkSourceIDValueProvided() const;
    BString GetSourceAssetGroup() const;  // "FEATUREASSETGROUP"
    bool SourceAssetGroupValueProvided() const;
    BString GetSourceAssetType() const;  // "FEATUREASSETTYPE"
    bool SourceAssetTypeValueProvided() const;
    BString GetSourceGlobalID() const;  // "FEATUREGLOBALID", braced
    bool SourceGlobalIDValueProvided() const;
    BString GetSubNetworkSourceName() const;  // "SUBNETWORKCONTROLLERNAME"
    bool SubNetworkSourceNameValueProvided() const;
    BString GetTierName() const;  // "TIERNAME"
    bool TierNameValueProvided() const;
    BString GetDescription() const;  // "DESCRIPTION"
    bool DescriptionValueProvided() const;
    BString GetNotes() const;  // "NOTES"
    bool NotesValueProvided() const;
    LONG GetTerminalID() const;  // "FEATURETERMINALID"
    bool TerminalIDValueProvided() const;
    // The GUID text of the named property, braced.
    BString GetSubnetworkGlobalID(LPCOLESTR name) const;
    bool SubnetworkGlobalIDValueProvided(LPCOLESTR name) const;

private:
    // Whether the property set's get-property succeeds for the name, whatever the value.
    bool IsValueProvided(LPCOLESTR name) const;

    detail::PropertyReader m_reader;
};

// One association given as a property set; the rules of SubnetworksPropertyHelper.
class QUORVEL_API AssociationsPropertyHelper {
public:
    explicit AssociationsPropertyHelper(IPropertySet* properties);
    AssociationsPropertyHelper(const AssociationsPropertyHelper& other);
    AssociationsPropertyHelper& operator=(const AssociationsPropertyHelper& other);
    ~AssociationsPropertyHelper();

    tavoUtilityNetworkAssociationType GetAssociationType() const;  // "ASSOCIATIONTYPE", -1
    bool AssociationTypeValueProvided() const;
    LONG GetFromNetworkSourceId() const;  // "FROMNETWORKSOURCEID"
    bool FromNetworkSourceIdValueProvided() const;
    BString GetFromGlobalId() const;  // "FROMGLOBALID", braced
    bool GetFromGlobalIdValueProvided() const;
    LONG GetToNetworkSourceId() const;  // "TONETWORKSOURCEID"
    bool ToNetworkSourceIdValueProvided() const;
    BString GetToGlobalId() const;  // "TOGLOBALID", braced
    bool ToGlobalIdValueProvided() const;
    // "IsContentVisible": false only for the integer 0; absent or not an integer is true.
    bool GetIsContentVisible() const;
    bool IsContentVisibleValueProvided() const;
    // "PERCENTALONG": a VT_R4 or VT_R8 value; anything else is 0.0.
    double GetPercentAlong() const;
    bool PercentAlongValueProvided() const;
    LONG GetFromTerminalId() const;  // "FROMTERMINALID"
    bool FromTerminalIdValueProvided() const;
    LONG GetToTerminalId() const;  // "TOTERMINALID"
    bool ToTerminalIdValueProvided() const;
    LONG GetFromFirstUnit() const;  // "FROMFIRSTUNIT"
    bool FromFirstUnitProvided() const;
    LONG GetFromLastUnit() const;  // "FROMLASTUNIT"
    bool FromLastUnitProvided() const;
    LONG GetToFirstUnit() const;  // "TOFIRSTUNIT"
    bool ToFirstUnitProvided() const;
    LONG GetToLastUnit() const;  // "TOLASTUNIT"
    bool ToLastUnitProvided() const;
    BString GetAssociationGlobalId(LPCOLESTR name) const;
    bool AssociationGlobalIdValueProvided(LPCOLESTR name) const;

private:
    bool IsValueProvided(LPCOLESTR name) const;

    detail::PropertyReader m_reader;
};

// The attributes of a subnetwork-source row: its table's global-ID field, "FeatureSourceID",
// "FEATUREASSETGROUP", "FEATUREASSETTYPE", "FEATUREGLOBALID", "SUBNETWORKCONTROLLERNAME",
// "SUBNETWORKNAME", "TIERNAME", "DESCRIPTION", "NOTES", "FEATURETERMINALID". E_POINTER for no
// row.
QUORVEL_API HRESULT GetSourceAttributes(IRow* row, BString& globalId, LONG& featureSourceId, BString& assetGroup,
                                        BString& assetType, BString& featureGlobalId, BString& controllerName,
                                        BString& subnetworkName, BString& tierName, BString& description, BString& notes,
                                        LONG& terminalId);
// The attributes of a subnetwork source given as a property set; the global ID is read from
// the property globalIdName when that is not empty (else it is only braced). Every other
// output is replaced (absent: the default). The subnetwork name is not in this form.
QUORVEL_API HRESULT GetSourceAttributes(IPropertySet* properties, const BString& globalIdName, BString& globalId,
                                        LONG& featureSourceId, BString& assetGroup, BString& assetType, BString& featureGlobalId,
                                        BString& controllerName, BString& tierName, BString& description, BString& notes,
                                        LONG& terminalId);
// Adds the row's subnetwork source to the network. It needs a global ID, a feature global
// ID, a controller name and a tier name; a network failure gives
// tavoFSErrorAddSubnetworkSourceFailed. On success *globalId receives the row's global ID
// (a BSTR the caller frees).
QUORVEL_API HRESULT AddSubnetSources(IUtilityNetworkCore* network, IRow* row, BSTR* globalId, tavoFSBaseClassErrors& error);

// The attributes of an association row: its table's global-ID field, "ASSOCIATIONTYPE",
// "FROMNETWORKSOURCEID", "FROMGLOBALID", "TONETWORKSOURCEID", "TOGLOBALID", "FROMTERMINALID",
// "TOTERMINALID", "IsContentVisible" (false only for the integer 0), "PERCENTALONG" (the
// value converted to double, 0.0 when it cannot be).
QUORVEL_API HRESULT GetAssociationAttributes(IRow* row, tavoUtilityNetworkAssociationType& type, BString& globalId,
                                             BString& fromGlobalId, LONG& fromNetworkSourceId, BString& toGlobalId,
                                             LONG& toNetworkSourceId, bool& isContentVisible, double& percentAlong,
                                             LONG& fromTerminalId, LONG& toTerminalId);
// The attributes of an association given as a property set, with its units.
QUORVEL_API HRESULT GetAssociationAttributes(IPropertySet* properties, const BString& globalIdName,
                                             tavoUtilityNetworkAssociationType& type, BString& globalId, BString& fromGlobalId,
                                             LONG& fromNetworkSourceId, BString& toGlobalId, LONG& toNetworkSourceId,
                                             bool& isContentVisible, double& percentAlong, LONG& fromTerminalId,
                                             LONG& toTerminalId, LONG& fromFirstUnit, LONG& fromLastUnit, LONG& toFirstUnit,
                                             LONG& toLastUnit);
// The same without the units.
QUORVEL_API HRESULT GetAssociationAttributes(IPropertySet* properties, const BString& globalIdName,
                                             tavoUtilityNetworkAssociationType& type, BString& globalId, BString& fromGlobalId,
                                             LONG& fromNetworkSourceId, BString& toGlobalId, LONG& toNetworkSourceId,
                                             bool& isContentVisible, double& percentAlong, LONG& fromTerminalId,
                                             LONG& toTerminalId);
// What an update of an association needs.
QUORVEL_API HRESULT GetAssociationAttributes(IPropertySet* properties, const BString& globalIdName, BString& globalId,
                                             bool& isContentVisible, double& percentAlong, LONG& fromTerminalId,
                                             LONG& toTerminalId);

// Adds the row's association by its type: 1, 4, 5 and 6 as connectivity, 2 as containment,
// 3 as structural attachment. Another type is E_INVALIDARG with
// tavoFSErrorInvalidAssociationType; a negative source id or an empty end GUID is
// E_INVALIDARG with tavoFSErrorInvalidAttributeValues. A network failure gives the error of
// the kind (34, 35 or 36). On success *globalId receives the row's global ID.
QUORVEL_API HRESULT AddAssociations(IUtilityNetworkCore* network, IRow* row, BSTR* globalId, tavoFSBaseClassErrors& error);
// Updates the association of the row's global ID: the content visibility of a containment
// (row type 2; shown unless "IsContentVisible" is the integer 0), then whichever of
// "FROMTERMINALID", "TOTERMINALID" and "PERCENTALONG" the row holds. A network failure gives
// tavoFSErrorUpdateAssociationFailed. On success *globalId receives the row's global ID.
QUORVEL_API HRESULT UpdateAssociations(IUtilityNetworkCore* network, IRow* row, BSTR* globalId, tavoFSBaseClassErrors& error);

}  // namespace ControllerDatasetUtil
