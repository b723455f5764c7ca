/*
 * Ties the CLSIDs of the geometry and spatial-reference classes to a program name and a creation
 * function in the registry. The geometry kinds share one template, while the environment and the
 * unknown coordinate system bring functions of their own.
 */
#include "platform/geometry/GeometryRegistration.h"

#include "platform/geometry/engine/Objects.h"
#include "platform/geometry/engine/SpatialReferences.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

// The creation function has no parameter for the geometry type, so it is fixed at compile time:
// CreateGeometry<tavoGeometryPoint> passes tavoGeometryPoint on to CreateGeometryOfType.
template <tavoGeometryType type>
HRESULT CreateGeometry(IUnknown* outer, REFIID riid, void** ppv) {
    return geometry::CreateGeometryOfType(type, outer, riid, ppv);
}

}  // namespace

void RegisterGeometryClasses(ClassRegistry& registry) {
    registry.Register(CLSID_Point, u"tavoGeometry.Point", CreateGeometry<tavoGeometryPoint>);
    registry.Register(CLSID_Multipoint, u"tavoGeometry.Multipoint", CreateGeometry<tavoGeometryMultipoint>);
    registry.Register(CLSID_Polyline, u"tavoGeometry.Polyline", CreateGeometry<tavoGeometryPolyline>);
    registry.Register(CLSID_Polygon, u"tavoGeometry.Polygon", CreateGeometry<tavoGeometryPolygon>);
    registry.Register(CLSID_Envelope, u"tavoGeometry.Envelope", CreateGeometry<tavoGeometryEnvelope>);
    registry.Register(CLSID_SpatialReferenceEnvironment, u"tavoGeometry.SpatialReferenceEnvironment",
                      geometry::CreateSpatialReferenceEnvironment);
    registry.Register(CLSID_UnknownCoordinateSystem, u"tavoGeometry.UnknownCoordinateSystem",
                      geometry::CreateUnknownCoordinateSystem);
}
