// The item catalog of a workspace and the reading of its system tables. Both read the same
// records (one per dataset: id, type, GUID, and at most one related item), so an id read
// through the catalog equals the id read from the system tables.
//
// Whether a workspace's schema is an item catalog is fixed when it is created: the
// connection property "CATALOGSCHEMA" ("TRUE" or "FALSE") or, without it, the default of
// its kind (WorkspaceKinds.h). Only a workspace with the catalog schema answers
// IItemCatalogWorkspace; every workspace answers IGdbSystemTables.
#pragma once

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Workspace.h"

// The catalog has no item of that type and name.
inline constexpr HRESULT GDB_E_ITEM_NOT_FOUND = MakeHResult(0x80042601);
// The related item of an item cannot be read.
inline constexpr HRESULT GDB_E_RELATED_ITEM_UNREADABLE = MakeHResult(0x80042603);

// The relationship type that ties an item to its related item (a network or a topology to
// its second record).
inline constexpr GUID kCatalogItemRelationship = MakeGuid("{A1633A59-46BA-4448-8706-D8ABE2B2B02E}");

// The catalog type of the items of each dataset type.
struct CatalogItemType {
    tavoDatasetType datasetType;
    GUID typeGuid;
};

inline constexpr CatalogItemType kCatalogItemTypes[] = {
    {tavoDTAny, MakeGuid("{F1281082-D8B9-462D-98F4-AAA97F0E0695}")},
    {tavoDTContainer, MakeGuid("{9799A33B-B23D-4711-B9AF-3BA3C667F762}")},
    {tavoDTGeo, MakeGuid("{9532DA89-54C7-4CD1-BEEE-E6BE348FD2E4}")},
    {tavoDTFeatureDataset, MakeGuid("{72FCF2CF-6F82-4394-A8B6-0E79446DB9CA}")},
    {tavoDTFeatureClass, MakeGuid("{C54EA7AA-A8AC-40FB-9B83-8A82E17F6C3C}")},
    {tavoDTPlanarGraph, MakeGuid("{FE683DC2-2CF3-4142-858B-864A5F131164}")},
    {tavoDTGeometricNetwork, MakeGuid("{F1BEDD15-C134-48B5-BEB3-AFD7783CD0D6}")},
    {tavoDTTopology, MakeGuid("{8FECF004-09F4-4D49-8CC0-2DEFF60A0C3D}")},
    {tavoDTText, MakeGuid("{704788E5-99A6-4E63-A166-B8B8F16BC2D5}")},
    {tavoDTTable, MakeGuid("{0DEB5C0C-6797-44BD-A57D-0F3A25F2AC1D}")},
    {tavoDTRelationshipClass, MakeGuid("{B606A7E1-FA5B-439C-849C-6E9C2481537B}")},
    {tavoDTRasterDataset, MakeGuid("{DB03A336-7D40-4DE5-B294-A7760E072D45}")},
    {tavoDTRasterBand, MakeGuid("{7731C995-A668-4CE0-89F3-7056DD3C3FA2}")},
    {tavoDTTin, MakeGuid("{A26BD09E-6849-4C7C-80A0-537599CA6EA5}")},
    {tavoDTCadDrawing, MakeGuid("{340C08E9-D1A1-4DA5-B772-5EF443B33DAE}")},
    {tavoDTRasterCatalog, MakeGuid("{3FC39698-6CF3-4175-B77D-8E2920CC558F}")},
    {tavoDTToolbox, MakeGuid("{7323D1B2-391D-48E5-A5FD-01C7B1936197}")},
    {tavoDTTool, MakeGuid("{39957EAD-DCF2-438F-8F18-FFD30C9564FF}")},
    {tavoDTNetworkDataset, MakeGuid("{EAB9BF35-A2D0-4C36-8B73-A55CC9174E8E}")},
    {tavoDTTerrain, MakeGuid("{8160CB7F-39AB-4380-8D3F-CDAEA47F7E0C}")},
    {tavoDTRepresentationClass, MakeGuid("{F56C8D36-7CD0-4780-A65C-ACF2F47ECBFB}")},
    {tavoDTCadastralFabric, MakeGuid("{67D7863D-2D1A-4994-8CA4-079E1732C39C}")},
    {tavoDTSchematicDataset, MakeGuid("{1ED0D6BB-5462-4095-B72A-99665916C0B6}")},
    {tavoDTLocator, MakeGuid("{CBC30C55-CAB6-433F-A892-3BE214E96928}")},
    {tavoDTMosaicDataset, MakeGuid("{37E76423-60BC-4C4A-BEA3-CF4CE1FF2718}")},
    {tavoDTUtilityNetwork, MakeGuid("{A6F293BB-7C90-4C14-99FC-13C9EB62BB3E}")},
    {tavoDTParcelFabric, MakeGuid("{1C5F3FA3-04A2-4D11-A2BA-CB87A6C7421D}")},
    {tavoDTBIMFile, MakeGuid("{DA2907FA-50E2-44ED-A21D-5E539B2EB9CF}")},
};

// The dataset types whose records the system table of extension datasets holds: those that
// workspace extensions own.
inline constexpr tavoDatasetType kExtensionDatasetTypes[] = {tavoDTNetworkDataset, tavoDTSchematicDataset,
                                                             tavoDTUtilityNetwork, tavoDTParcelFabric};

// The items related to an item, in the order they were related.
struct QUORVEL_API ICatalogItemList : IUnknown {
    static constexpr IID iid = MakeGuid("{D014BFE6-585C-4057-806C-C33A31A20D96}");
    virtual HRESULT get_Count(LONG* count) = 0;
    // The definition of an item: it answers IDataElementType (its type and id) and, for a
    // relationship class, IDERelationshipClass.
    virtual HRESULT get_Definition(LONG index, IUnknown** definition) = 0;
};

// The items of a catalog.
struct QUORVEL_API IItemCatalog : IUnknown {
    static constexpr IID iid = MakeGuid("{8F7733A3-89E6-43B9-BD4A-FB65375E4B85}");
    // The item of that catalog type and name (without case): its id, GUID and definition
    // (each output optional). GDB_E_ITEM_NOT_FOUND when there is none (the outputs are then
    // -1, GUID_NULL and null).
    virtual HRESULT GetItemByName(REFGUID typeGuid, LPCOLESTR name, LONG* id, GUID* itemGuid, IUnknown** definition) = 0;
    // The items related to an item through a relationship type; direction 1 goes from the
    // item to its related items (0 the other way), filter 0 takes items of every type.
    // GDB_E_ITEM_NOT_FOUND when no item has that GUID.
    virtual HRESULT GetRelatedItems(REFGUID itemGuid, REFGUID relationshipType, LONG direction, LONG filter,
                                    ICatalogItemList** items) = 0;
};

// Answered by a workspace whose schema is an item catalog.
struct QUORVEL_API IItemCatalogWorkspace : IUnknown {
    static constexpr IID iid = MakeGuid("{4EF22531-6417-4E59-9664-BF241B4B3CF2}");
    virtual HRESULT get_Catalog(IItemCatalog** catalog) = 0;
};

// One record of the system tables. Ids are -1 where there is none.
struct GdbItemRecord {
    LONG id = -1;
    tavoDatasetType type = tavoDTAny;
    GUID itemGuid = GUID_NULL;
    LONG relatedId = -1;         // the related item's id
    LONG featureDatasetId = -1;  // the feature dataset that holds the dataset
};

struct GdbRelationshipRecord {
    LONG id = -1;
    LONG originId = -1;
    LONG destinationId = -1;
    tavoRelCardinality cardinality = tavoRelCardinalityOneToOne;
    tavoRelNotification notification = tavoRelNotificationNone;
    bool composite = false;
    bool attributed = false;
};

// The system tables of a workspace, read by name.
struct QUORVEL_API IGdbSystemTables : IUnknown {
    static constexpr IID iid = MakeGuid("{A9FE9668-2796-4E91-8894-A92AF19F06F4}");
    // The record of that name (without case) whose type is one of the count types given.
    // GDB_E_ITEM_NOT_FOUND when there is none.
    virtual HRESULT ReadRecord(LPCOLESTR name, LONG typeCount, const tavoDatasetType* types, GdbItemRecord* record) = 0;
    // The relationship-class record of that name; GDB_E_ITEM_NOT_FOUND when there is none.
    virtual HRESULT ReadRelationshipRecord(LPCOLESTR name, GdbRelationshipRecord* record) = 0;
    // Writes a record of a type that has no dataset object of its own (a toolbox, a
    // topology, a cadastral fabric, an extension dataset), related to the item relatedId
    // (-1 for none). Its id goes to *id (optional). GDB_E_ITEM_NOT_FOUND for a related id no
    // record has; an error of the workspace for a name in use.
    virtual HRESULT CreateRecord(tavoDatasetType type, LPCOLESTR name, LONG relatedId, LONG* id) = 0;
};
