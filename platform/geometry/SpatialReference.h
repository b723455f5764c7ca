// Spatial references: the coordinate system of geometries (geographic, projected or
// unknown), with its XY, Z and M domains and an optional vertical coordinate system;
// linear units; the environment that makes them from registry codes (EPSG, and the ESRI
// codes above the EPSG range) or from WKT. Pure interfaces: the objects come from the
// environment's class or, for an unknown system, from CLSID_UnknownCoordinateSystem.
//
// Conventions of every operation:
// - Geographic coordinates are longitude (x) and latitude (y) in degrees, whatever axis
//   order the registry gives the system.
// - Two spatial references are equal (IClone::IsEqual) when they have the same horizontal
//   coordinate system and the same vertical one (or both none); domains are not compared.
//   All unknown systems are equal to each other and to nothing else.
// - A null out pointer is E_POINTER; failures put an error object with the reason on the
//   thread.
#pragma once

#include "platform/com/Unknown.h"

// The spatial-reference environment (answers ISpatialReferenceFactory).
QUORVEL_API inline constexpr CLSID CLSID_SpatialReferenceEnvironment =
    MakeGuid("{7B5B7020-C4F6-11D1-BC92-0000F875BCCE}");
// A spatial reference of an unknown coordinate system (answers IUnknownCoordinateSystem).
QUORVEL_API inline constexpr CLSID CLSID_UnknownCoordinateSystem =
    MakeGuid("{B286C06B-0879-11D2-AACA-00C04FA33C20}");

// A unit of measure from the registry.
struct QUORVEL_API IUnit : IUnknown {
    static constexpr IID iid = MakeGuid("{1B00B626-134F-4890-878A-65D20B9633F1}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    // The EPSG code of the unit (9001 metre, 9002 foot, 9003 US survey foot, ...).
    virtual HRESULT get_FactoryCode(LONG* code) = 0;
};

struct QUORVEL_API ILinearUnit : IUnit {
    using Base = IUnit;
    static constexpr IID iid = MakeGuid("{74AD43F1-D31C-11D1-BC9B-0000F875BCCE}");
    // The size of the unit in metres (0.3048 for the foot).
    virtual HRESULT get_MetersPerUnit(DOUBLE* meters) = 0;
};

// A vertical coordinate system: heights and depths, in its linear unit.
struct QUORVEL_API IVerticalCoordinateSystem : IUnknown {
    static constexpr IID iid = MakeGuid("{10BD70E5-AD8E-4F7A-89C9-9ADAA0451FDC}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_FactoryCode(LONG* code) = 0;
    virtual HRESULT get_CoordinateUnit(ILinearUnit** unit) = 0;
};

struct QUORVEL_API ISpatialReference : IUnknown {
    static constexpr IID iid = MakeGuid("{34F80291-6D56-4C91-A293-50F253C5502C}");
    // The registry's name of the coordinate system ("Unknown" for an unknown one).
    virtual HRESULT get_Name(BSTR* name) = 0;
    // The registry code of the horizontal coordinate system (WKID); 0 when it has none.
    virtual HRESULT get_FactoryCode(LONG* code) = 0;
    // The horizontal coordinate system as WKT (the GDAL form of WKT 1 where it can be
    // written so, else WKT 2); empty for an unknown system.
    virtual HRESULT ExportToWKT(BSTR* wkt) = 0;
    // Where coordinates may lie. A geographic system starts with longitude -180..180 and
    // latitude -90..90; projected and unknown systems, and every Z and M domain, start
    // unbounded (the largest finite doubles). Setting a domain whose minimum is above its
    // maximum, or with a NaN, is E_INVALIDARG.
    virtual HRESULT GetDomain(DOUBLE* xMin, DOUBLE* xMax, DOUBLE* yMin, DOUBLE* yMax) = 0;
    virtual HRESULT SetDomain(DOUBLE xMin, DOUBLE xMax, DOUBLE yMin, DOUBLE yMax) = 0;
    virtual HRESULT GetZDomain(DOUBLE* zMin, DOUBLE* zMax) = 0;
    virtual HRESULT SetZDomain(DOUBLE zMin, DOUBLE zMax) = 0;
    virtual HRESULT GetMDomain(DOUBLE* mMin, DOUBLE* mMax) = 0;
    virtual HRESULT SetMDomain(DOUBLE mMin, DOUBLE mMax) = 0;
};

// The side of a spatial reference that holds its vertical coordinate system.
struct QUORVEL_API ISpatialReference3 : ISpatialReference {
    using Base = ISpatialReference;
    static constexpr IID iid = MakeGuid("{170572BF-545C-45A8-A45D-0D33C79441C7}");
    // Null (S_OK) when the spatial reference has none.
    virtual HRESULT get_VerticalCoordinateSystem(IVerticalCoordinateSystem** vcs) = 0;
    // Null removes it.
    virtual HRESULT putref_VerticalCoordinateSystem(IVerticalCoordinateSystem* vcs) = 0;
};

// Answered only by spatial references of a projected coordinate system.
struct QUORVEL_API IProjectedCoordinateSystem : ISpatialReference {
    using Base = ISpatialReference;
    static constexpr IID iid = MakeGuid("{F94E4C00-1DD1-11B2-BF4E-08002022F573}");
    // The unit of its coordinates.
    virtual HRESULT get_CoordinateUnit(ILinearUnit** unit) = 0;
};

// Answered only by spatial references of a geographic coordinate system.
struct IGeographicCoordinateSystem : ISpatialReference {
    using Base = ISpatialReference;
    static constexpr IID iid = MakeGuid("{40870D80-1DD2-11B2-BF4C-08002022F573}");
};

// Answered only by spatial references of an unknown coordinate system.
struct IUnknownCoordinateSystem : ISpatialReference {
    using Base = ISpatialReference;
    static constexpr IID iid = MakeGuid("{B6EA1E3B-15E5-11D2-AACD-00C04FA33C20}");
};

// The spatial-reference environment. Codes are looked up among the EPSG codes first, then
// among the ESRI ones; an unknown code is GEOM_E_UNKNOWN_COORDINATE_SYSTEM.
struct QUORVEL_API ISpatialReferenceFactory : IUnknown {
    static constexpr IID iid = MakeGuid("{6CD10B60-C4F6-11D1-BC92-0000F875BCCE}");
    // A geographic or projected system; a compound code gives its horizontal system with
    // the vertical one as its vertical coordinate system. A vertical or geocentric code
    // is refused.
    virtual HRESULT CreateSpatialReference(LONG code, ISpatialReference** sr) = 0;
    // The same from WKT (1 or 2) text.
    virtual HRESULT CreateSpatialReferenceFromWKT(LPCOLESTR wkt, ISpatialReference** sr) = 0;
    virtual HRESULT CreateVerticalCoordinateSystem(LONG code, IVerticalCoordinateSystem** vcs) = 0;
    // A unit of length (the object answers ILinearUnit); other kinds of unit are refused.
    virtual HRESULT CreateUnit(LONG code, IUnit** unit) = 0;
};
