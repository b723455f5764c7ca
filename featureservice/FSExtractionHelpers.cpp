/*
 * Prepares rows and layers for leaving a feature service. One part finds layer descriptions, which
 * travel inside carrier objects: GetGfcHash collects the carriers by layer id, and
 * GetFSGraphicFeatureClass unwraps one into a plain pointer. For a dataset, the index found in the
 * replica description leads to the carrier and then to the same unwrapping. The other part changes
 * outgoing values in place, encoding untrusted text and simplifying shapes.
 */
#include "featureservice/FSExtractionHelpers.h"

#include <new>

#include "featureservice/FSGraphicFeatureClass.h"
#include "featureservice/FSPropertyInfo.h"
#include "platform/gdb/MemoryBlob.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/Geometry.h"
#include "platform/service/Array.h"
#include "platform/service/SyncLayer.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"

namespace DataExtractionUtil {

// --- LayerIdToFSGraphicFeatureClassHash ---

LayerIdToFSGraphicFeatureClassHash::LayerIdToFSGraphicFeatureClassHash() : m_table(std::make_unique<Table>(0.667)) {}

// Moving the pointer leaves the source without a table; the other methods test for that, and SetAt
// makes a new one.
LayerIdToFSGraphicFeatureClassHash::LayerIdToFSGraphicFeatureClassHash(
    LayerIdToFSGraphicFeatureClassHash&& other) noexcept = default;

LayerIdToFSGraphicFeatureClassHash& LayerIdToFSGraphicFeatureClassHash::operator=(
    LayerIdToFSGraphicFeatureClassHash&& other) noexcept {
    if (this != &other) {
        // The table holds plain pointers, so the carriers are released by hand before it is
        // replaced. Without the self-assignment test this would empty the hash being assigned.
        RemoveAll();
        m_table = std::move(other.m_table);
    }
    return *this;
}

LayerIdToFSGraphicFeatureClassHash::~LayerIdToFSGraphicFeatureClassHash() { RemoveAll(); }

HRESULT LayerIdToFSGraphicFeatureClassHash::SetAt(LONG layerId, IUnknown* carrier) {
    if (!m_table) {
        // A hash left empty by a move starts again.
        m_table.reset(new (std::nothrow) Table(0.667));
        if (!m_table) return E_OUTOFMEMORY;
    }
    IUnknown* replaced = nullptr;
    const bool present = m_table->Lookup(layerId, replaced) == 1;
    // The new reference is taken before the old one is released. If the same carrier is set again
    // and the hash holds its only reference, the count goes 1, 2, 1 instead of reaching 0 and
    // destroying it.
    if (carrier) carrier->AddRef();
    const HRESULT hr = m_table->SetAt(layerId, carrier);
    if (FAILED(hr)) {
        // Nothing was stored, so the reference taken above is given back.
        if (carrier) carrier->Release();
        return hr;
    }
    if (present && replaced) replaced->Release();
    return S_OK;
}

int LayerIdToFSGraphicFeatureClassHash::Lookup(LONG layerId, IUnknown*& carrier) const {
    // The pointer is borrowed from the hash: a caller that needs it beyond the entry's replacement
    // or removal must add its own reference.
    return m_table ? m_table->Lookup(layerId, carrier) : 0;
}

LONG LayerIdToFSGraphicFeatureClassHash::GetCount() const { return m_table ? m_table->Count() : 0; }

LONG LayerIdToFSGraphicFeatureClassHash::GetBucketCount() const { return m_table ? m_table->BucketCount() : 0; }

void LayerIdToFSGraphicFeatureClassHash::RemoveAll() {
    if (!m_table) return;
    // SetAt accepts a null carrier, so entries have to be tested before the release.
    for (auto& entry : *m_table)
        if (entry.Value()) entry.Value()->Release();
    m_table->RemoveAll();
}

// --- descriptions ---

HRESULT GetFSGraphicFeatureClass(IUnknown* object, FSGraphicFeatureClass** layer) {
    if (layer) *layer = nullptr;
    if (!object || !layer) return E_POINTER;
    ComPtr<IMemoryBlob> carrier(object);
    if (!carrier) return E_POINTER;
    void* data = nullptr;
    ULONG size = 0;
    const HRESULT hr = carrier->GetRawData(&data, &size);
    if (FAILED(hr)) return hr;
    // A carrier's raw data is the description's address and holds no bytes; a blob's bytes
    // are no description.
    if (size != 0) return E_INVALIDARG;
    *layer = static_cast<FSGraphicFeatureClass*>(data);
    return hr;
}

// Of three layers, id 3 of kind 1 and then two of id 5 with kind 0 and no flag, the first is
// passed over, the access control comes from the second, and the entry for 5 ends with the carrier
// of the third.
HRESULT GetGfcHash(IArray* layers, LayerIdToFSGraphicFeatureClassHash& hash,
                   IOwnershipBasedAccessControl** accessControl) {
    if (!layers) return S_OK;
    LONG count = 0;
    // An array whose count cannot be read is treated like an empty one.
    if (FAILED(layers->get_Count(&count))) return S_OK;
    bool first = true;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> element;
        layers->get_Element(i, &element);
        ComPtr<ISyncLayer> layer(element.Get());
        if (!layer) continue;
        // A layer whose id, flag or kind cannot be read is passed over: it would be kept
        // under an id that is not its own.
        LONG id = -1, kind = 0;
        VARIANT_BOOL flag = 0;
        if (FAILED(layer->get_ID(&id)) || FAILED(layer->get_Flag(&flag)) || FAILED(layer->get_Kind(&kind))) continue;
        if (kind == 1 || flag != 0) continue;
        if (first && accessControl) layer->get_OwnershipBasedAccessControl(accessControl);
        // Cleared whether or not the access control was obtained, so later layers are not asked
        // for it.
        first = false;
        ComPtr<IUnknown> carrier;
        layer->get_Description(&carrier);
        if (HRESULT hr = hash.SetAt(id, carrier.Get()); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT GetDatasetIndex(IDataset* dataset, IReplicaDescription* replicaDescription, LONG* index) {
    if (index) *index = -1;
    if (!dataset || !replicaDescription || !index) return E_POINTER;
    BString name;
    if (HRESULT hr = dataset->get_Name(&name); FAILED(hr)) return hr;
    tavoDatasetType type{};
    if (HRESULT hr = dataset->get_Type(&type); FAILED(hr)) return hr;
    ComPtr<IReplicaDescriptionExtended> datasets(replicaDescription);
    if (!datasets) return E_POINTER;
    return datasets->FindDataset(name, type, index);
}

HRESULT GetFSGraphicFeatureClassForDataset(IDataset* dataset, IReplicaDescription* replicaDescription,
                                           FSGraphicFeatureClass** layer) {
    if (layer) *layer = nullptr;
    if (!dataset || !replicaDescription || !layer) return E_POINTER;
    LONG index = -1;
    // The result is kept because S_FALSE also passes SUCCEEDED; only S_OK comes with a usable
    // index.
    const HRESULT found = GetDatasetIndex(dataset, replicaDescription, &index);
    // Not described (S_FALSE, -1): there is no index to ask for.
    if (found != S_OK) return found;
    ComPtr<IReplicaDescriptionSources> sources(replicaDescription);
    if (!sources) return E_POINTER;
    ComPtr<IUnknown> object;
    if (HRESULT hr = sources->get_SourceObject(index, &object); FAILED(hr)) return hr;
    if (!object) return found;
    // The local reference to the carrier ends on return, so the description stays usable only
    // while something else holds the carrier.
    return GetFSGraphicFeatureClass(object.Get(), layer);
}

// --- values and shapes ---

HRESULT EncodeMaliciousContent(FSGraphicFeatureClass* layer, FSPropertyInfo* property, Variant& value) {
    if (!layer || !property || value.vt != VT_BSTR) return S_OK;
    tavoFieldType type = tavoFieldTypeInteger;
    property->GetType(&type);
    // Starts as untrusted, so a text property whose flag is not filled in still gets encoded.
    SHORT trusted = 0;
    property->GetIsTrusted(&trusted);
    if (type != tavoFieldTypeString || trusted) return S_OK;
    ComPtr<IXssPrevention> xss;
    layer->GetXssPrevention(&xss);
    if (!xss) return E_POINTER;
    BSTR encoded = nullptr;
    const HRESULT hr = xss->Encode(value.bstrVal, 0, &encoded);
    if (FAILED(hr)) return hr;
    // The old string is freed only after encoding has succeeded, and the value then takes over
    // ownership of the new one.
    SysFreeString(value.bstrVal);
    value.bstrVal = encoded;
    return S_OK;
}

HRESULT ProcessGeometry(IGeometry* geometry, SHORT densifyCurves, double maxAllowableOffset) {
    // Returns early when neither step is requested. A densifyCurves of 1 gets past this test but
    // still densifies nothing, because the later comparison wants exactly VARIANT_TRUE.
    if (!geometry || (densifyCurves == 0 && maxAllowableOffset == 0.0)) return S_OK;
    ComPtr<ICurve> curve(geometry);
    if (!curve) return S_OK;
    // Stays false for a curve without a segment collection, which is then never densified but may
    // still be generalised.
    VARIANT_BOOL hasCurves = VARIANT_FALSE;
    if (ComPtr<ISegmentCollection> segments(geometry); segments) {
        if (HRESULT hr = segments->HasNonLinearSegments(&hasCurves); FAILED(hr)) return hr;
    }
    if (hasCurves && densifyCurves == VARIANT_TRUE) {
        if (HRESULT hr = curve->Densify(-1.0, 0.0); FAILED(hr)) return hr;
    }
    // Runs after densifying, so the offset applies to the shape whose curves have already become
    // lines; a negative offset does nothing.
    if (maxAllowableOffset > 0.0) {
        if (HRESULT hr = curve->Generalize(maxAllowableOffset); FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace DataExtractionUtil
