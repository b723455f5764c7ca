/*
 * Looks up the numeric ids of a geodatabase's datasets by name, in either of two schema kinds.
 * Apart from the cadastral fabric's, the named lookups ask IsCatalogSchema first and then go
 * either to the workspace's item catalog or to GdbCoreUtil. On the catalog side one search by type
 * and name serves them all, and networks and topologies follow the found item's GUID to a related
 * item for a second id. A name the catalog lacks gives S_FALSE and the id -1, so callers must
 * compare with S_OK and not just test for failure.
 */
#include "extraction/CatalogIds.h"

#include "platform/gdb/GdbXml.h"
#include "platform/gdb/ItemCatalog.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/GdbCatalogUtil.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace DataExtractionUtil {

namespace {

// The interface the failure to read a related item is reported on.
constexpr IID kRelatedItemErrorIid = MakeGuid("{4B21005E-01DF-4945-9038-ADCBD17A0F2E}");

// A workspace without the catalog interface returns the error of QueryInterface. Success
// guarantees a catalog that is not null, so the callers use it unchecked.
HRESULT CatalogOf(IWorkspace* workspace, ComPtr<IItemCatalog>& catalog) {
    if (!workspace) return E_POINTER;
    ComPtr<IItemCatalogWorkspace> side;
    HRESULT hr = workspace->QueryInterface(IItemCatalogWorkspace::iid, reinterpret_cast<void**>(&side));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = side->get_Catalog(&catalog))) return hr;
    return catalog ? S_OK : E_FAIL;
}

// A network or topology on a catalog schema: its item, then the id of its related item.
HRESULT GetCatalogItemWithSecondID(IWorkspace* workspace, LPCOLESTR name, tavoDatasetType type, LONG* id,
                                   LONG* secondId) {
    GUID item = GUID_NULL;
    HRESULT hr = GetCatalogItemID(workspace, name, type, id, &item);
    // S_FALSE stops here too: without an item there is no GUID to follow, and the second id is
    // left as the caller set it. A null secondId means that only the first id is wanted.
    if (hr != S_OK || !secondId) return hr;
    hr = GetRelatedCatalogItemID(workspace, item, secondId);
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace

// The id is set to -1 before the search, so a caller that passed a valid pointer never sees an old
// value after a failure. The GUID is optional and written only when the item is found.
HRESULT GetCatalogItemID(IWorkspace* workspace, LPCOLESTR name, tavoDatasetType type, LONG* id, GUID* itemGuid) {
    if (!id) return E_POINTER;
    *id = -1;
    const GUID typeGuid = GdbCatalogUtil::CatalogTypeGUID(type);
    ComPtr<IItemCatalog> catalog;
    if (HRESULT hr = CatalogOf(workspace, catalog); FAILED(hr)) return hr;
    LONG found = -1;
    GUID guid = GUID_NULL;
    HRESULT hr = catalog->GetItemByName(typeGuid, name, &found, &guid, nullptr);
    // Tested ahead of the general failure check, which would otherwise pass a missing name on as
    // an error.
    if (hr == GDB_E_ITEM_NOT_FOUND) {
        // A missing item is an answer, not a failure: the error the catalog made goes.
        SetErrorInfo(0, nullptr);
        return S_FALSE;
    }
    if (FAILED(hr)) return hr;
    *id = found;
    if (itemGuid) *itemGuid = guid;
    return S_OK;
}

// An item without a related one is a success that leaves the id untouched, so a caller who needs
// to tell the cases apart has to set it beforehand.
HRESULT GetRelatedCatalogItemID(IWorkspace* workspace, REFGUID itemGuid, LONG* id) {
    if (!id) return E_POINTER;
    ComPtr<IItemCatalog> catalog;
    if (HRESULT hr = CatalogOf(workspace, catalog); FAILED(hr)) return hr;
    ComPtr<ICatalogItemList> related;
    HRESULT hr = catalog->GetRelatedItems(itemGuid, kCatalogItemRelationship, 1, 0, &related);
    if (FAILED(hr)) return hr;
    LONG count = 0;
    // A list whose count cannot be read is treated like an empty one.
    if (!related || FAILED(related->get_Count(&count)) || count < 1) return S_OK;
    // Only the first related item is looked at. One that exists but has no readable definition is
    // an error, unlike one that does not exist.
    ComPtr<IUnknown> definition;
    if (FAILED(related->get_Definition(0, &definition)) || !definition)
        return FdaCoreUtil::ChainError(GDB_E_RELATED_ITEM_UNREADABLE, kRelatedItemErrorIid, nullptr);
    ComPtr<IDataElementType> element(definition.Get());
    if (!element) return E_NOINTERFACE;
    // The second id is the dataset id recorded in the related item's definition, not an id the
    // catalog search returns.
    return element->get_DatasetID(id);
}

HRESULT GetFeatureDatasetID(IWorkspace* workspace, LPCOLESTR name, LONG* id) {
    if (GdbCatalogUtil::IsCatalogSchema(workspace)) return GetCatalogItemID(workspace, name, tavoDTFeatureDataset, id);
    return GdbCoreUtil::GetFeatureDatasetID(workspace, name, id);
}

// The type narrows the search only on a catalog schema; the other branch goes by name alone.
HRESULT GetObjectClassID(IWorkspace* workspace, LPCOLESTR name, tavoDatasetType type, LONG* id) {
    if (GdbCatalogUtil::IsCatalogSchema(workspace)) return GetCatalogItemID(workspace, name, type, id);
    // Receives a value of the record that is not needed here and is dropped on return.
    Variant scratch;
    return GdbCoreUtil::ReadObjectClassesRecord(workspace, name, id, &scratch, nullptr, nullptr);
}

HRESULT GetRelationshipClassID(IWorkspace* workspace, LPCOLESTR name, LONG* id) {
    if (GdbCatalogUtil::IsCatalogSchema(workspace)) return GetCatalogItemID(workspace, name, tavoDTRelationshipClass, id);
    return GdbCoreUtil::GetRelationshipClassID(workspace, name, id, nullptr);
}

// Both branches fill the two ids, but on a catalog schema the second takes a further lookup
// through the related item.
HRESULT GetGeometricNetworkID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId) {
    if (GdbCatalogUtil::IsCatalogSchema(workspace))
        return GetCatalogItemWithSecondID(workspace, name, tavoDTGeometricNetwork, id, secondId);
    return GdbCoreUtil::GetGeometricNetworkId(workspace, name, id, secondId);
}

HRESULT GetTopologyID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId) {
    if (GdbCatalogUtil::IsCatalogSchema(workspace))
        return GetCatalogItemWithSecondID(workspace, name, tavoDTTopology, id, secondId);
    return GdbCoreUtil::GetTopologyID(workspace, name, id, secondId);
}

// Takes the same route for both schema kinds, so the catalog's S_FALSE answer does not arise in
// this function itself.
HRESULT GetCadastralFabricID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId) {
    return GdbCoreUtil::GetCadastralFabricID(workspace, name, id, secondId);
}

// Without a catalog, the name is looked up in the table of extension datasets and the type is not
// used.
HRESULT GetExtensionDatasetID(IWorkspace* workspace, LPCOLESTR name, tavoDatasetType type, LONG* id) {
    if (GdbCatalogUtil::IsCatalogSchema(workspace)) return GetCatalogItemID(workspace, name, type, id);
    return GdbCoreUtil::GetGdbObjectID(workspace, GdbCoreUtil::c_tnExtensionDatasets, name, id);
}

HRESULT GetToolBoxID(IWorkspace* workspace, LPCOLESTR name, LONG* id) {
    if (GdbCatalogUtil::IsCatalogSchema(workspace)) return GetCatalogItemID(workspace, name, tavoDTToolbox, id);
    return GdbCoreUtil::GetToolBoxID(workspace, name, id);
}

}  // namespace DataExtractionUtil
