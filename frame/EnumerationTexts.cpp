/*
 * Turns enumeration numbers into their names through small tables written at the point of use.
 * Each public function passes its table and value to a linear search; DatasetTypeToString returns
 * the search result as it is, while the others go through ToText, which adds the fallback text and
 * the result code. No state is kept, and the returned or assigned names come from string literals.
 */
#include "frame/EnumerationTexts.h"

#include <utility>

namespace {

using NameTable = std::initializer_list<std::pair<LONG, const OLECHAR*>>;

// Compares values and does not index, so a table may have gaps and any order; the first match
// would win if a value stood twice. The table's array lives only for the call, but the returned
// pointer stays valid because it points to a string literal.
const OLECHAR* Find(NameTable names, LONG value) {
    for (const auto& [v, name] : names)
        if (v == value) return name;
    return nullptr;
}

HRESULT ToText(NameTable names, LONG value, const OLECHAR* unrecognized, BString& text) {
    const OLECHAR* name = Find(names, value);
    // Assigned on both paths, so after a failure the caller holds the fallback text and not what
    // text held before.
    text = name ? name : unrecognized;
    return name ? S_OK : E_INVALIDARG;
}

}  // namespace

namespace GeoDataServerUtil {

// The numbers are not contiguous: 17 gives "tavoDTToolbox" and 22 gives "tavoDTCadastralFabric",
// but 18 to 21 give null, so callers must test the result before using it as text.
const OLECHAR* DatasetTypeToString(tavoDatasetType type) {
    return Find({{1, u"tavoDTAny"},
                 {2, u"tavoDTContainer"},
                 {3, u"tavoDTGeo"},
                 {4, u"tavoDTFeatureDataset"},
                 {5, u"tavoDTFeatureClass"},
                 {6, u"tavoDTPlanarGraph"},
                 {7, u"tavoDTGeometricNetwork"},
                 {8, u"tavoDTTopology"},
                 {9, u"tavoDTText"},
                 {10, u"tavoDTTable"},
                 {11, u"tavoDTRelationshipClass"},
                 {12, u"tavoDTRasterDataset"},
                 {13, u"tavoDTRasterBand"},
                 {14, u"tavoDTTin"},
                 {15, u"tavoDTCadDrawing"},
                 {16, u"tavoDTRasterCatalog"},
                 {17, u"tavoDTToolbox"},
                 {22, u"tavoDTCadastralFabric"},
                 {29, u"tavoDTMosaicDataset"},
                 {41, u"tavoDTBIMFile"}},
                type);
}

// 0 has a name of its own, so an undefined relation gives S_OK; 10 gives the fallback text and
// E_INVALIDARG.
HRESULT SpatialRelToXMLString(tavoSpatialRelEnum value, BString& text) {
    return ToText({{0, u"tavoSpatialRelUndefined"},
                   {1, u"tavoSpatialRelIntersects"},
                   {2, u"tavoSpatialRelEnvelopeIntersects"},
                   {3, u"tavoSpatialRelIndexIntersects"},
                   {4, u"tavoSpatialRelTouches"},
                   {5, u"tavoSpatialRelOverlaps"},
                   {6, u"tavoSpatialRelCrosses"},
                   {7, u"tavoSpatialRelWithin"},
                   {8, u"tavoSpatialRelContains"},
                   {9, u"tavoSpatialRelRelation"}},
                  value, u"UNRECOGNIZED_SPATIALREL_TYPE", text);
}

HRESULT ReplicaRoleToXMLString(tavoReplicaRole value, BString& text) {
    return ToText({{0, u"tavoReplicaRoleChild"}, {1, u"tavoReplicaRoleParent"}}, value,
                  u"UNRECOGNIZED_REPLICAROLE_TYPE", text);
}

// The names share no common prefix beyond "tavoReplica": only value 0 has "Access" in its text, so
// a name cannot be built from a pattern.
HRESULT ReplicaAccessTypeToXMLString(tavoReplicaAccessType value, BString& text) {
    return ToText({{0, u"tavoReplicaAccessNone"},
                   {1, u"tavoReplicaChildReadOnly"},
                   {2, u"tavoReplicaParentReadOnly"},
                   {3, u"tavoReplicaBothReadWrite"},
                   {4, u"tavoReplicaParentOrChildReadOnly"}},
                  value, u"UNRECOGNIZED_REPLICAACCESS_TYPE", text);
}

// The values 1, 2 and 4 look like bits but are matched whole: 3 is not read as 1 and 2 together
// and fails, as does 0.
HRESULT ReplicaStateToXMLString(tavoReplicaState value, BString& text) {
    return ToText({{1, u"tavoReplicaStateSendingData"},
                   {2, u"tavoReplicaStateWaitingForData"},
                   {4, u"tavoReplicaStateSendingAcknowledgment"}},
                  value, u"UNRECOGNIZED_REPLICASTATE_TYPE", text);
}

// 8, 10 and 12 have no entry and fail, although their neighbours are named.
HRESULT GeometryTypeToXMLString(tavoGeometryType value, BString& text) {
    return ToText({{0, u"tavoGeometryNull"},
                   {1, u"tavoGeometryPoint"},
                   {2, u"tavoGeometryMultipoint"},
                   {3, u"tavoGeometryPolyline"},
                   {4, u"tavoGeometryPolygon"},
                   {5, u"tavoGeometryEnvelope"},
                   {6, u"tavoGeometryPath"},
                   {7, u"tavoGeometryAny"},
                   {9, u"tavoGeometryMultiPatch"},
                   {11, u"tavoGeometryRing"},
                   {13, u"tavoGeometryLine"},
                   {14, u"tavoGeometryCircularArc"},
                   {15, u"tavoGeometryBezier3Curve"},
                   {16, u"tavoGeometryEllipticArc"},
                   {17, u"tavoGeometryBag"},
                   {18, u"tavoGeometryTriangleStrip"},
                   {19, u"tavoGeometryTriangleFan"},
                   {20, u"tavoGeometryRay"},
                   {21, u"tavoGeometrySphere"},
                   {22, u"tavoGeometryTriangles"}},
                  value, u"UNRECOGNIZED_GEOMETRY_TYPE", text);
}

// Values start at 1, so a zero-initialized variable gives E_INVALIDARG here, unlike in
// ReplicaRoleToXMLString.
HRESULT ReplicaModelTypeToXMLString(tavoReplicaModelType value, BString& text) {
    return ToText({{1, u"tavoModelTypeSimple"}, {2, u"tavoModelTypeFullGeodatabase"}}, value,
                  u"UNRECOGNIZED_REPLICAMODEL_TYPE", text);
}

}  // namespace GeoDataServerUtil
