// The network side of a utility network (a controller dataset of type 33, whose member
// classes are its sources): its subnetwork sources (the features that control a subnetwork
// of a tier) and its associations (connectivity between two features, containment of one in
// the other, structural attachment). Both are kept in the catalog of the network's
// workspace and refer to features by their global ID and the source id of their class. The
// network refuses what it cannot hold: a source id it does not have, a reference to no
// feature (the all-zero GUID), an association GUID it does not know; a refused call changes
// nothing. The network answers these interfaces on its dataset object (IUtilityNetworkCore
// and the three below); they are one object with the dataset.
#pragma once

#include "platform/gdb/ControllerDataset.h"
#include "platform/gdb/PropertySet.h"

// The kinds of association. 1, 4, 5 and 6 connect two features (junction to junction, a
// junction to an edge at its from end, at its to end, or along it); 2 puts the to feature
// inside the from feature (its container); 3 attaches the to feature to the from feature
// (its structure).
enum tavoUtilityNetworkAssociationType : LONG {
    tavoUNAssociationJunctionJunctionConnectivity = 1,
    tavoUNAssociationContainment = 2,
    tavoUNAssociationAttachment = 3,
    tavoUNAssociationJunctionEdgeFromConnectivity = 4,
    tavoUNAssociationJunctionEdgeToConnectivity = 5,
    tavoUNAssociationJunctionEdgeMidspanConnectivity = 6,
};

// A utility network; it answers the interfaces below.
struct QUORVEL_API IUtilityNetworkCore : IUnknown {
    static constexpr IID iid = MakeGuid("{6B1F4D83-2C7A-4E95-A0B6-93D8E5F17C24}");
    // The network's dataset (the same object).
    virtual HRESULT get_Dataset(IDataset** dataset) = 0;
};

// The subnetwork sources of a network. Read back, a source is a property set of
// "FeatureSourceID", "FEATURETERMINALID" (VT_I4), "FEATUREGLOBALID" (braced),
// "SUBNETWORKCONTROLLERNAME", "SUBNETWORKNAME", "TIERNAME", "DESCRIPTION" and "NOTES"
// (VT_BSTR).
struct QUORVEL_API IUtilityNetworkSubnetworkSources : IUnknown {
    static constexpr IID iid = MakeGuid("{80E027D0-DCFD-47D4-A95E-71B9FAADFEED}");
    // Adds the feature (of the network's source featureSourceId) at the terminal as the
    // controller of a subnetwork of the tier; *sourceNumber (may be null) receives the new
    // source's number. E_INVALIDARG for a source id the network does not have, the all-zero
    // feature GUID, or an empty controller or tier name; GDB_E_CONSTRAINT when the feature
    // and terminal control a subnetwork already.
    virtual HRESULT AddSubnetworkSource(LONG featureSourceId, REFGUID featureGlobalId, LONG terminalId, LPCOLESTR controllerName,
                                        LPCOLESTR subnetworkName, LPCOLESTR tierName, LPCOLESTR description, LPCOLESTR notes,
                                        LONG* sourceNumber) = 0;
    virtual HRESULT get_SubnetworkSourceCount(LONG* count) = 0;
    // The sources in the order they were added; E_INVALIDARG for an index out of range.
    virtual HRESULT get_SubnetworkSource(LONG index, IPropertySet** source) = 0;
};

// The associations of a network. Read back, an association is a property set of
// "GLOBALID", "FROMGLOBALID", "TOGLOBALID" (braced VT_BSTR), "ASSOCIATIONTYPE",
// "FROMNETWORKSOURCEID", "FROMTERMINALID", "TONETWORKSOURCEID", "TOTERMINALID",
// "IsContentVisible" (0 or 1; VT_I4) and "PERCENTALONG" (VT_R8). Ends of the add operations
// are refused with E_INVALIDARG for a source id the network does not have or the all-zero
// feature GUID; an association GUID that the network holds already gives GDB_E_CONSTRAINT.
struct QUORVEL_API IUtilityNetworkAssociations : IUnknown {
    static constexpr IID iid = MakeGuid("{C8934F95-E1E8-4B90-B234-902958432CE9}");
    // Attaches the to feature to the from feature (its structure); *added (may be null)
    // receives the association's GUID.
    virtual HRESULT AddStructuralAttachment(REFGUID associationGuid, LONG fromSourceId, REFGUID fromGlobalId, LONG toSourceId,
                                            REFGUID toGlobalId, GUID* added) = 0;
    // Whether the content of a containment is shown; GDB_E_ROW_NOT_FOUND for a GUID the
    // network does not know, E_INVALIDARG for an association that is no containment.
    virtual HRESULT SetContentVisibility(REFGUID associationGuid, VARIANT_BOOL visible) = 0;
    virtual HRESULT get_AssociationCount(LONG* count) = 0;
    // The associations in the order they were added; E_INVALIDARG for an index out of range.
    virtual HRESULT get_Association(LONG index, IPropertySet** association) = 0;
    // The association of the GUID; GDB_E_ROW_NOT_FOUND for a GUID the network does not know.
    virtual HRESULT get_AssociationByGUID(REFGUID associationGuid, IPropertySet** association) = 0;
};

// Connectivity and containment associations, and changes to any association.
struct QUORVEL_API IUtilityNetworkAssociations2 : IUnknown {
    static constexpr IID iid = MakeGuid("{DD3788D4-7622-4EC4-9FFC-5F97673D5405}");
    // Connects the two features at their terminals (-1: none); the network gives the
    // association a new GUID, which *added (may be null) receives. E_INVALIDARG for a type
    // that is no connectivity or a percent along outside 0 to 1.
    virtual HRESULT AddConnectivity(tavoUtilityNetworkAssociationType type, LONG fromSourceId, REFGUID fromGlobalId,
                                    LONG fromTerminalId, LONG toSourceId, REFGUID toGlobalId, LONG toTerminalId,
                                    double percentAlong, GUID* added) = 0;
    // Puts the to feature inside the from feature; *added (may be null) receives the GUID.
    virtual HRESULT AddContainment(REFGUID associationGuid, LONG fromSourceId, REFGUID fromGlobalId, LONG toSourceId,
                                   REFGUID toGlobalId, VARIANT_BOOL isContentVisible, GUID* added) = 0;
    // Sets what the property set holds of "FROMTERMINALID" and "TOTERMINALID" (VT_I4 or
    // VT_I2) and "PERCENTALONG" (VT_R8 or VT_R4, 0 to 1); other names are not the
    // association's and are left alone. E_POINTER for no property set, GDB_E_ROW_NOT_FOUND
    // for a GUID the network does not know, E_INVALIDARG for a value of another type or
    // range; nothing is changed then.
    virtual HRESULT UpdateAssociation(REFGUID associationGuid, IPropertySet* properties) = 0;
};
