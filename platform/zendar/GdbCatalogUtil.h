// Catalog queries over the datasets of a workspace.
#pragma once

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/Workspace.h"
#include "platform/zendar/ParcelDatasetMembership.h"

namespace GdbCatalogUtil {

// The name of the feature dataset that holds a dataset of the workspace, given by its type
// and name: S_OK with the name (a new BSTR the caller frees); S_FALSE with null when the
// dataset lies directly in the workspace or is of a type that answers no feature dataset
// (a feature class, or a relationship class, also when named as a table, does). A dataset
// that cannot be opened gives the workspace's failure; E_POINTER for a null workspace or
// out pointer, E_NOINTERFACE for a workspace without the feature-workspace interface.
QUORVEL_API HRESULT GetParentFeatureDataset(IWorkspace* workspace, tavoDatasetType type, LPCOLESTR name, BSTR* parentName);

// The parcel fabric that a class (a table or feature class, through any of its
// interfaces) is a member of: S_OK with its membership; S_FALSE with null for a class of no
// fabric (also one outside a feature dataset). E_POINTER for a null class or out pointer,
// else the failure of reading the class, its feature dataset or the fabrics.
QUORVEL_API HRESULT ClassParcelDatasetMembership(IUnknown* cls, IGPParcelDatasetMembership** membership);

}  // namespace GdbCatalogUtil

namespace GdbCatalogUtil {

// Whether the workspace's schema is an item catalog (it answers IItemCatalogWorkspace,
// ItemCatalog.h); false for null and for any other object.
QUORVEL_API bool IsCatalogSchema(IUnknown* workspace);

// The catalog type of the items of a dataset type; GUID_NULL for a type the catalog has none for.
QUORVEL_API GUID CatalogTypeGUID(tavoDatasetType type);

}  // namespace GdbCatalogUtil
