// The ids a geodatabase gives its datasets, by name and kind. A workspace whose schema is
// an item catalog (GdbCatalogUtil::IsCatalogSchema) is read through its catalog, where a
// missing item gives S_FALSE with id -1; any other workspace through the readers of its
// system tables (GdbCoreUtil), whose result is returned as it is. Ids are -1 where there is
// none; every id output is required unless said otherwise.
#pragma once

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/Workspace.h"

namespace DataExtractionUtil {

QUORVEL_API HRESULT GetFeatureDatasetID(IWorkspace* workspace, LPCOLESTR name, LONG* id);
// A table or feature class (of the type given, on a catalog schema).
QUORVEL_API HRESULT GetObjectClassID(IWorkspace* workspace, LPCOLESTR name, tavoDatasetType type, LONG* id);
QUORVEL_API HRESULT GetRelationshipClassID(IWorkspace* workspace, LPCOLESTR name, LONG* id);
// A geometric network or a topology, and in *secondId (may be null) the id of its related
// item; *secondId is left as it was when there is none (or the first is not found).
QUORVEL_API HRESULT GetGeometricNetworkID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId);
QUORVEL_API HRESULT GetTopologyID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId);
// Always read from the system tables.
QUORVEL_API HRESULT GetCadastralFabricID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId);
// A dataset that a workspace extension owns, of the type given.
QUORVEL_API HRESULT GetExtensionDatasetID(IWorkspace* workspace, LPCOLESTR name, tavoDatasetType type, LONG* id);
QUORVEL_API HRESULT GetToolBoxID(IWorkspace* workspace, LPCOLESTR name, LONG* id);

// The item of that name and dataset type in the workspace's catalog: S_OK with its id and,
// when itemGuid is given, its GUID; S_FALSE with id -1 when there is none. E_POINTER for a
// null id output; the failure of the catalog (a workspace without one included).
QUORVEL_API HRESULT GetCatalogItemID(IWorkspace* workspace, LPCOLESTR name, tavoDatasetType type, LONG* id,
                                     GUID* itemGuid = nullptr);
// The id of the first item related to the item of that GUID: S_OK, *id left as it was
// when it has none. E_POINTER for a null id output; the failure of the catalog;
// GDB_E_RELATED_ITEM_UNREADABLE when the related item's definition cannot be read.
QUORVEL_API HRESULT GetRelatedCatalogItemID(IWorkspace* workspace, REFGUID itemGuid, LONG* id);

}  // namespace DataExtractionUtil
