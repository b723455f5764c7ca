// Feature classes: tables whose rows (features) carry a shape, a geometry of the platform
// (platform/geometry) stored as ISO WKB in the class's geometry field, in the class's
// spatial reference. Spatial filters select features by the relation of their shapes to a
// geometry.
//
// Shapes a feature class stores:
// - of the class's geometry type (a point class takes points, a polyline class polylines,
//   ...) and well formed (closed rings, enough points, finite X and Y), else
//   GDB_E_SHAPE_TYPE or the geometry platform's GEOM_E_INVALID_GEOMETRY;
// - Z-aware with every Z a number when the class has Z (GDB_E_SHAPE_NOT_Z_AWARE,
//   GDB_E_SHAPE_Z_NOT_NUMBER), and not Z-aware when it has none; not M-aware when the
//   class has no M (GDB_E_SHAPE_AWARENESS). A shape without M goes into a class with M
//   as M-aware with every M unset (NaN).
// - A shape without a spatial reference, or of an unknown coordinate system, takes the
//   class's; one of another known coordinate system is projected into the class's
//   (GEOM_E_PROJECTION_FAILED when a coordinate cannot be).
// The row keeps a copy: changing the geometry handed in afterwards changes nothing stored.
// The geometry field's value (get_Value, get_Shape) is the row's own geometry: a change
// made through it is stored once the shape is put again. Writing the row checks it again:
// one changed in place into a shape the class cannot store is refused as the put refuses
// it, and nothing is written; one in another spatial reference (IFeatureProject,
// FeatureProject.h) is stored in the class's.
// A shape read back is a new geometry with the class's spatial reference; a stored shape
// that does not decode fails the read with GDB_E_BAD_STORED_VALUE and names the field.
//
// Beside its own catalog the engine registers every feature class in the OGC tables
// `geometry_columns` and `spatial_ref_sys` (geometry format WKB), so that other GIS tools
// read a workspace's feature classes as layers.
#pragma once

#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/ReplicaDescriptionEnums.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/geometry/Geometry.h"

// The class of spatial filters (answers IQueryFilter, IQueryFilterFIDSet, ISpatialFilter).
QUORVEL_API inline constexpr CLSID CLSID_SpatialFilter = MakeGuid("{FDFEBD96-ED75-11D0-9A95-080009EC734B}");

enum tavoFeatureType : LONG {
    tavoFTSimple = 1,
    tavoFTSimpleJunction = 7,
    tavoFTSimpleEdge = 8,
    tavoFTComplexJunction = 9,
    tavoFTComplexEdge = 10,
    tavoFTAnnotation = 11,
    tavoFTCoverageAnnotation = 12,
    tavoFTDimension = 13,
    tavoFTRasterCatalogItem = 14,
};

// Spatial relations (tavoSpatialRelEnum, ReplicaDescriptionEnums.h) of a spatial filter:
// the query geometry is the filter's, the target the feature's shape, so within selects
// shapes that the filter's geometry lies in and contains shapes that lie in it. The
// engine has no spatial index: index-intersects is envelope-intersects.

// A shape that is not of the class's geometry type.
inline constexpr HRESULT GDB_E_SHAPE_TYPE = MakeHResult(0x80040906);
// A shape without Z values for a class that has Z.
inline constexpr HRESULT GDB_E_SHAPE_NOT_Z_AWARE = MakeHResult(0x80040904);
// A shape with a Z that is not a number for a class that has Z.
inline constexpr HRESULT GDB_E_SHAPE_Z_NOT_NUMBER = MakeHResult(0x80040905);
// A shape aware of Z or M values that the class does not store.
inline constexpr HRESULT GDB_E_SHAPE_AWARENESS = MakeHResult(0x80040907);
// A value in a geometry field that is no geometry of the platform.
inline constexpr HRESULT GDB_E_NOT_A_GEOMETRY = MakeHResult(0x80040908);

struct IFeature;
struct IFeatureBuffer;
struct IFeatureDataset;

// Answered only by tables that are feature classes. Its rows, cursors' rows and buffers
// answer IFeature and IFeatureBuffer.
struct QUORVEL_API IFeatureClass : IUnknown {
    static constexpr IID iid = MakeGuid("{D4803EE6-79F4-11D0-97FC-0080C7F79481}");
    virtual HRESULT get_ShapeType(tavoGeometryType* type) = 0;
    virtual HRESULT get_ShapeFieldName(BSTR* name) = 0;
    virtual HRESULT get_FeatureType(tavoFeatureType* type) = 0;
    // The fields the engine keeps each shape's area and length in: a polygon class has both
    // (the length is the perimeter), a polyline class a length field; null for the others.
    // They are doubles named after the shape field ("SHAPE_Area", "SHAPE_Length"), added
    // after the fields the class was made with (a given double field of that name becomes
    // the measure field; one of another type is GDB_E_INVALID_FIELD, a shape field whose
    // name leaves no valid name for them GDB_E_INVALID_NAME). They are not
    // editable: the engine writes them whenever a shape is stored, in the units of the
    // class's coordinates (planar, arcs by their arc length), NULL for a row without shape.
    virtual HRESULT get_AreaField(IField** field) = 0;
    virtual HRESULT get_LengthField(IField** field) = 0;
    // As ITable's CreateRow, GetRow and CreateRowBuffer.
    virtual HRESULT CreateFeature(IFeature** feature) = 0;
    virtual HRESULT GetFeature(LONGLONG oid, IFeature** feature) = 0;
    virtual HRESULT CreateFeatureBuffer(IFeatureBuffer** buffer) = 0;
    // The feature dataset the class is a member of (platform/gdb/FeatureDataset.h), opened
    // in the class's version; S_FALSE with null for a class that stands alone.
    virtual HRESULT get_FeatureDataset(IFeatureDataset** dataset) = 0;
};

// The spatial reference of a dataset.
struct QUORVEL_API IGeoDataset : IUnknown {
    static constexpr IID iid = MakeGuid("{34C20004-4D3C-11D0-92D8-00805F7C28B0}");
    // The class's own spatial reference object (shared by the shapes it reads).
    virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
    // The envelope of every stored shape, empty for a class without shapes.
    virtual HRESULT get_Extent(IEnvelope** extent) = 0;
};

// A row buffer of a feature class: its shape is the value of the geometry field.
struct QUORVEL_API IFeatureBuffer : IRowBuffer {
    using Base = IRowBuffer;
    static constexpr IID iid = MakeGuid("{956A4E53-2482-11D1-89D8-006097AFF44E}");
    // The buffer's own geometry (null when it has none): set it again after changing it.
    virtual HRESULT get_Shape(IGeometry** shape) = 0;
    // Puts a copy of the shape (null: none), checked as the class stores shapes.
    virtual HRESULT putref_Shape(IGeometry* shape) = 0;
};

// A feature: a row of a feature class.
struct QUORVEL_API IFeature : IRow {
    using Base = IRow;
    static constexpr IID iid = MakeGuid("{D4803EE9-79F4-11D0-97FC-0080C7F79481}");
    virtual HRESULT get_Shape(IGeometry** shape) = 0;
    virtual HRESULT putref_Shape(IGeometry* shape) = 0;
    // A copy of the shape that the caller may change freely.
    virtual HRESULT get_ShapeCopy(IGeometry** shape) = 0;
    // The envelope of the shape (empty without one).
    virtual HRESULT get_Extent(IEnvelope** extent) = 0;
    virtual HRESULT get_FeatureType(tavoFeatureType* type) = 0;
};

// Setting a buffer's shape where the caller must know whether anything is left to store.
struct QUORVEL_API IFeatureShapeSetter : IUnknown {
    static constexpr IID iid = MakeGuid("{10E6443F-FECB-11D3-9FA5-00C04F6BDF0C}");
    // As IFeatureBuffer::putref_Shape; S_FALSE when the shape set is null or empty.
    virtual HRESULT SetShape(IGeometry* shape) = 0;
};

// The spatial side of a spatial filter. Without a geometry a spatial filter restricts
// nothing: it selects as its query-filter side does.
struct QUORVEL_API ISpatialFilter : IUnknown {
    static constexpr IID iid = MakeGuid("{FDFEBD94-ED75-11D0-9A95-080009EC734B}");
    virtual HRESULT get_Geometry(IGeometry** geometry) = 0;
    // Keeps a copy of the geometry (null: no spatial restriction). A geometry of another
    // spatial reference than the class's is compared through a projected copy.
    virtual HRESULT putref_Geometry(IGeometry* geometry) = 0;
    // Empty (the default): the class's shape field.
    virtual HRESULT get_GeometryField(BSTR* name) = 0;
    virtual HRESULT put_GeometryField(LPCOLESTR name) = 0;
    // tavoSpatialRelIntersects by default; an undefined or unknown relation is E_INVALIDARG.
    virtual HRESULT get_SpatialRel(tavoSpatialRelEnum* rel) = 0;
    virtual HRESULT put_SpatialRel(tavoSpatialRelEnum rel) = 0;
    // The DE-9IM pattern of tavoSpatialRelRelation (nine of T F * 0 1 2), the filter's
    // geometry first.
    virtual HRESULT get_SpatialRelDescription(BSTR* pattern) = 0;
    virtual HRESULT put_SpatialRelDescription(LPCOLESTR pattern) = 0;
};
