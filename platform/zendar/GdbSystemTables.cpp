// The readers of a workspace's system tables and of its catalog schema.
#include <iterator>

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/gdb/ItemCatalog.h"
#include "platform/zendar/GdbCatalogUtil.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace GdbCatalogUtil {

// The query itself is the test: a workspace that answers it has the catalog schema. The reference
// it hands back is released when the ComPtr goes out of scope.
bool IsCatalogSchema(IUnknown* workspace) {
    if (!workspace) return false;
    ComPtr<IItemCatalogWorkspace> catalog;
    return SUCCEEDED(workspace->QueryInterface(IItemCatalogWorkspace::iid, reinterpret_cast<void**>(&catalog)));
}

// Takes the first entry of the table with this dataset type. A type without an entry gives
// GUID_NULL, which the caller has to tell from a real type GUID.
GUID CatalogTypeGUID(tavoDatasetType type) {
    for (const auto& t : kCatalogItemTypes)
        if (t.datasetType == type) return t.typeGuid;
    return GUID_NULL;
}

}  // namespace GdbCatalogUtil

namespace GdbCoreUtil {

namespace {

// A record that is not there is an answer, not a failure: S_FALSE, and the error the
// system tables made goes.
HRESULT NotThere() {
    SetErrorInfo(0, nullptr);
    return S_FALSE;
}

// The lookup behind the id getters. *id is -1 from the start, so a record that is not found and a
// read that fails both leave -1 there. Not found is S_FALSE, which SUCCEEDED accepts too; a caller
// that needs a real record must test for S_OK.
HRESULT Read(IWorkspace* workspace, LPCOLESTR name, LONG* id, const tavoDatasetType* types, LONG count,
             GdbItemRecord& record) {
    if (!id) return E_POINTER;
    *id = -1;
    if (!workspace || !name) return E_POINTER;
    ComPtr<IGdbSystemTables> tables(workspace);
    if (!tables) return E_NOINTERFACE;
    HRESULT hr = tables->ReadRecord(name, count, types, &record);
    if (hr == GDB_E_ITEM_NOT_FOUND) return NotThere();
    if (SUCCEEDED(hr)) *id = record.id;
    return hr;
}

// Takes the length from the array's type, so the count cannot drift from the list: {tavoDTTable,
// tavoDTFeatureClass} passes 2.
template <size_t N>
HRESULT Read(IWorkspace* workspace, LPCOLESTR name, LONG* id, const tavoDatasetType (&types)[N], GdbItemRecord& record) {
    return Read(workspace, name, id, types, static_cast<LONG>(N), record);
}

// The second id is optional and is written only when a record is found and has a related id.
// Otherwise *secondId keeps what the caller put there, so the caller should set it beforehand.
HRESULT ReadWithSecond(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId, tavoDatasetType type) {
    GdbItemRecord record;
    const tavoDatasetType types[] = {type};
    HRESULT hr = Read(workspace, name, id, types, record);
    if (hr == S_OK && secondId && record.relatedId != -1) *secondId = record.relatedId;
    return hr;
}

}  // namespace

HRESULT GetFeatureDatasetID(IWorkspace* workspace, LPCOLESTR name, LONG* id) {
    GdbItemRecord record;
    const tavoDatasetType types[] = {tavoDTFeatureDataset};
    return Read(workspace, name, id, types, record);
}

// Looks among tables and feature classes alike and reports which one it found. The type and the
// feature dataset id are reset before the read, so S_FALSE leaves tavoDTAny and -1; *itemGuid is
// left as it was in that case.
HRESULT ReadObjectClassesRecord(IWorkspace* workspace, LPCOLESTR name, LONG* id, VARIANT* itemGuid,
                                tavoDatasetType* type, LONG* featureDatasetId) {
    if (type) *type = tavoDTAny;
    if (featureDatasetId) *featureDatasetId = -1;
    GdbItemRecord record;
    const tavoDatasetType types[] = {tavoDTTable, tavoDTFeatureClass};
    HRESULT hr = Read(workspace, name, id, types, record);
    if (hr != S_OK) return hr;
    if (itemGuid) {
        // A braced GUID is 38 characters, plus the closing null.
        OLECHAR text[39];
        StringFromGUID2(record.itemGuid, text, 39);
        // Frees what the variant held, so the caller must pass an initialised one. The tag is set
        // to VT_BSTR last: if the allocation fails, the variant stays empty instead of claiming a
        // string it does not have.
        VariantClear(itemGuid);
        itemGuid->bstrVal = SysAllocString(text);
        if (!itemGuid->bstrVal) return E_OUTOFMEMORY;
        itemGuid->vt = VT_BSTR;
    }
    if (type) *type = record.type;
    if (featureDatasetId) *featureDatasetId = record.featureDatasetId;
    return hr;
}

HRESULT GetRelationshipClassID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* featureDatasetId) {
    if (featureDatasetId) *featureDatasetId = -1;
    GdbItemRecord record;
    const tavoDatasetType types[] = {tavoDTRelationshipClass};
    HRESULT hr = Read(workspace, name, id, types, record);
    if (SUCCEEDED(hr) && featureDatasetId) *featureDatasetId = record.featureDatasetId;
    return hr;
}

// Unlike the id getters, this one takes null for each out pointer, id included, and skips it.
HRESULT ReadRelationshipClassesRecord(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* originClassId,
                                      LONG* destinationClassId, tavoRelCardinality* cardinality,
                                      tavoRelNotification* notification, short* isComposite, short* isAttributed) {
    if (!workspace || !name) return E_POINTER;
    ComPtr<IGdbSystemTables> tables(workspace);
    if (!tables) return E_NOINTERFACE;
    GdbRelationshipRecord r;
    HRESULT hr = tables->ReadRelationshipRecord(name, &r);
    if (hr == GDB_E_ITEM_NOT_FOUND) hr = NotThere();
    // The values are copied out whatever hr is, so the caller must go by S_OK, not by the values,
    // to know that a stored relationship class was read.
    if (id) *id = r.id;
    if (originClassId) *originClassId = r.originId;
    if (destinationClassId) *destinationClassId = r.destinationId;
    if (cardinality) *cardinality = r.cardinality;
    if (notification) *notification = r.notification;
    if (isComposite) *isComposite = r.composite ? VARIANT_TRUE : VARIANT_FALSE;
    if (isAttributed) *isAttributed = r.attributed ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT GetGeometricNetworkId(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId) {
    return ReadWithSecond(workspace, name, id, secondId, tavoDTGeometricNetwork);
}

HRESULT GetTopologyID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId) {
    return ReadWithSecond(workspace, name, id, secondId, tavoDTTopology);
}

HRESULT GetCadastralFabricID(IWorkspace* workspace, LPCOLESTR name, LONG* id, LONG* secondId) {
    return ReadWithSecond(workspace, name, id, secondId, tavoDTCadastralFabric);
}

HRESULT GetToolBoxID(IWorkspace* workspace, LPCOLESTR name, LONG* id) {
    GdbItemRecord record;
    const tavoDatasetType types[] = {tavoDTToolbox};
    return Read(workspace, name, id, types, record);
}

// The table name picks the kinds of dataset to look for. Only the extension datasets table is
// served; another name gives E_INVALIDARG with *id at -1. A null name is caught in Read.
HRESULT GetGdbObjectID(IWorkspace* workspace, LPCOLESTR table, LPCOLESTR name, LONG* id) {
    if (!id) return E_POINTER;
    *id = -1;
    if (!table) return E_POINTER;
    // The view compares the characters, not the pointers, and the comparison is case-sensitive.
    if (std::u16string_view(table) != c_tnExtensionDatasets) return E_INVALIDARG;
    GdbItemRecord record;
    return Read(workspace, name, id, kExtensionDatasetTypes, record);
}

}  // namespace GdbCoreUtil
