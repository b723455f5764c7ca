// What rows leaving a feature service pass through: the descriptions that the platform
// keeps with layers and with the datasets of replica descriptions, the descriptions of a
// synchronisation's layers by layer id, the encoding of untrusted text against script
// injection, and the densifying and generalising of output shapes.
#pragma once

#include <memory>

#include "frame/DynamicHash.h"
#include "platform/com/Unknown.h"
#include "platform/ulmix/Variant.h"

struct IArray;
struct IDataset;
struct IGeometry;
struct IReplicaDescription;
struct IOwnershipBasedAccessControl;
class FSGraphicFeatureClass;
class FSPropertyInfo;

namespace DataExtractionUtil {

// Layer id to the carrier of that layer's description (read it with
// GetFSGraphicFeatureClass). The hash holds one reference to each carrier and releases it
// when the entry is replaced or the hash goes. Move-only: a copy would release the
// carriers twice.
class QUORVEL_API LayerIdToFSGraphicFeatureClassHash {
public:
    LayerIdToFSGraphicFeatureClassHash();
    LayerIdToFSGraphicFeatureClassHash(const LayerIdToFSGraphicFeatureClassHash&) = delete;
    LayerIdToFSGraphicFeatureClassHash& operator=(const LayerIdToFSGraphicFeatureClassHash&) = delete;
    // The source is left empty.
    LayerIdToFSGraphicFeatureClassHash(LayerIdToFSGraphicFeatureClassHash&& other) noexcept;
    LayerIdToFSGraphicFeatureClassHash& operator=(LayerIdToFSGraphicFeatureClassHash&& other) noexcept;
    ~LayerIdToFSGraphicFeatureClassHash();

    // Keeps the carrier (with a reference) under the id, releasing the one it replaces.
    // E_OUTOFMEMORY, with nothing changed, when the hash cannot grow.
    HRESULT SetAt(LONG layerId, IUnknown* carrier);
    // 1 with the carrier (no reference added), or 0 with `carrier` left as it was.
    int Lookup(LONG layerId, IUnknown*& carrier) const;
    LONG GetCount() const;
    LONG GetBucketCount() const;
    void RemoveAll();

private:
    using Table = tavoSystem::DynamicHash<LONG, LONG, IUnknown*, IUnknown*>;
    std::unique_ptr<Table> m_table;
};

// The description an object carries (a sync layer's or a class's description carrier):
// a plain pointer into the carrier, which keeps it. E_POINTER for null arguments and for
// an object that carries none; E_INVALIDARG for a blob that holds bytes (raw data is no
// description).
QUORVEL_API HRESULT GetFSGraphicFeatureClass(IUnknown* object, FSGraphicFeatureClass** layer);

// Fills the hash with the description carriers of the sync layers of the array, by layer
// id (a later layer of an id takes its place), and hands out the access control of the
// first layer kept. Elements that are no sync layer, layers whose id, flag or kind cannot
// be read, layers of kind 1 and layers with a non-zero flag are passed over. A null array
// changes nothing. E_OUTOFMEMORY when the hash cannot grow.
QUORVEL_API HRESULT GetGfcHash(IArray* layers, LayerIdToFSGraphicFeatureClassHash& hash,
                               IOwnershipBasedAccessControl** accessControl);

// The index of the dataset (by name and type) among the datasets the replica description
// describes; S_FALSE with -1 when it describes none such. E_POINTER for null arguments.
QUORVEL_API HRESULT GetDatasetIndex(IDataset* dataset, IReplicaDescription* replicaDescription, LONG* index);

// The description attached to that dataset of the replica description. S_FALSE with null
// for a dataset the replica description does not describe; S_OK with null when nothing is
// attached to it.
QUORVEL_API HRESULT GetFSGraphicFeatureClassForDataset(IDataset* dataset, IReplicaDescription* replicaDescription,
                                                       FSGraphicFeatureClass** layer);

// Replaces a text value of an untrusted text property by its XSS-encoded form. Any other
// value, a trusted or non-text property and a missing description or property are left
// as they are, with S_OK. E_POINTER when the text needs the layer's XSS prevention object
// and it has none; an encoding failure leaves the value and is returned.
QUORVEL_API HRESULT EncodeMaliciousContent(FSGraphicFeatureClass* layer, FSPropertyInfo* property, Variant& value);

// Replaces the true curves of a polyline or polygon by lines when densifyCurves is exactly
// VARIANT_TRUE, and generalises it when maxAllowableOffset is above 0; other geometries
// and a null one are left as they are.
QUORVEL_API HRESULT ProcessGeometry(IGeometry* geometry, SHORT densifyCurves, double maxAllowableOffset);

}  // namespace DataExtractionUtil
