// Shapes for the demo's feature classes, and WKB shown as WKT through GEOS, as any GIS tool
// would read the stored blobs.
#include <geos_c.h>

#include "examples/Demo.h"
#include "platform/ulmix/ClassRegistry.h"

namespace demo {

// The geometry definition is completed before the field receives it. Without the spatial reference
// factory, the definition is given a null reference. Both NewPoles and CreateTable add the
// resulting field last.
ComPtr<IField> PointShapeField(const char16_t* name, LONG epsg) {
    ComPtr<ISpatialReferenceFactory> environment;
    ComPtr<ISpatialReference> sr;
    AfCreateInstance(CLSID_SpatialReferenceEnvironment, environment);
    if (environment) environment->CreateSpatialReference(epsg, &sr);
    ComPtr<IGeometryDefEdit> def;
    AfCreateInstance(CLSID_GeometryDef, def);
    def->put_GeometryType(tavoGeometryPoint);
    def->putref_SpatialReference(sr);
    ComPtr<IFieldEdit> field;
    AfCreateInstance(CLSID_Field, field);
    field->put_Name(name);
    field->put_Type(tavoFieldTypeGeometry);
    field->putref_GeometryDef(ComPtr<IGeometryDef>(def.Get()));
    return ComPtr<IField>(field.Get());
}

// The point gets no spatial reference here, so x and y must already be in the system of the field
// it is stored in: for 4326, longitude then latitude, as in 13.41, 52.52.
ComPtr<IGeometry> NewPoint(double x, double y) {
    ComPtr<IPoint> point;
    AfCreateInstance(CLSID_Point, point);
    point->PutCoords(x, y);
    return ComPtr<IGeometry>(point.Get());
}

// Bytes that GEOS cannot read, an empty buffer among them, leave the text at "(not WKB)".
std::string WktOfWkb(const void* wkb, size_t size) {
    GEOSContextHandle_t geos = GEOS_init_r();
    std::string text = "(not WKB)";
    GEOSWKBReader* reader = GEOSWKBReader_create_r(geos);
    GEOSWKTWriter* writer = GEOSWKTWriter_create_r(geos);
    // Trimming drops trailing zeros, so a point reads POINT (13.38 52.51) and not POINT (13.380000
    // 52.510000).
    GEOSWKTWriter_setTrim_r(geos, writer, 1);
    GEOSWKTWriter_setRoundingPrecision_r(geos, writer, 6);
    if (GEOSGeometry* g = GEOSWKBReader_read_r(geos, reader, static_cast<const unsigned char*>(wkb), size)) {
        if (char* wkt = GEOSWKTWriter_write_r(geos, writer, g)) {
            text = wkt;
            GEOSFree_r(geos, wkt);
        }
        GEOSGeom_destroy_r(geos, g);
    }
    // Writer and reader belong to the context, so they go before it is finished.
    GEOSWKTWriter_destroy_r(geos, writer);
    GEOSWKBReader_destroy_r(geos, reader);
    GEOS_finish_r(geos);
    return text;
}

}  // namespace demo
