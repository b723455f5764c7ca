// The spatial-reference objects, units, vertical systems and the environment that makes
// them, and the projection of shapes.
#include <cfloat>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/geometry/GeometryErrors.h"
#include "platform/geometry/engine/Errors.h"
#include "platform/geometry/engine/Objects.h"
#include "platform/geometry/engine/Operations.h"
#include "platform/geometry/engine/Proj.h"
#include "platform/geometry/engine/SpatialReferences.h"
#include "platform/ulmix/Text.h"

namespace geometry {

namespace {

// VARIANT_TRUE is -1, so a C++ true stored as it is would give 1 and fail a comparison with
// VARIANT_TRUE such as the one in SameSpatialReference.
VARIANT_BOOL Bool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// The length is passed explicitly, so an empty string still yields an allocated BSTR and a null
// result can only mean that memory ran out. The caller frees the string.
HRESULT Text(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// T is deduced from both arguments, so the value must have exactly the type that the pointer
// points at.
template <typename T>
HRESULT Put(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// NaN needs its own test because lo > hi is false when either side is NaN. Equal bounds pass, so a
// domain may be a single value such as 5 to 5.
HRESULT CheckRange(double lo, double hi, REFIID iid) {
    if (std::isnan(lo) || std::isnan(hi) || lo > hi)
        return Fail(E_INVALIDARG, iid, u"A domain needs a minimum that is not above its maximum.");
    return S_OK;
}

// The result points at the object's own field, not at a copy, and the local reference is gone on
// return. The caller must therefore keep the object alive while using it. Objects without
// ICrsAccess give null.
const CrsPtr* CrsOf(IUnknown* object) {
    ComPtr<ICrsAccess> access(object);
    return access ? &access->Crs() : nullptr;
}

// An immutable value: there is no setter and Assign refuses, so the fields keep what the
// constructor gave them.
class LinearUnit final : public com::Object<ILinearUnit, IClone> {
public:
    LinearUnit(std::u16string name, LONG code, double meters) : m_name(std::move(name)), m_code(code), m_meters(meters) {}

    HRESULT get_Name(BSTR* name) override { return Text(m_name, name); }
    HRESULT get_FactoryCode(LONG* code) override { return Put(code, m_code); }
    HRESULT get_MetersPerUnit(DOUBLE* meters) override { return Put(meters, m_meters); }

    HRESULT Clone(IClone** copy) override {
        if (!copy) return E_POINTER;
        *copy = com::MakeObject<LinearUnit>(m_name, m_code, m_meters).Detach();
        return *copy ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Assign(IClone*) override {
        return Fail(E_NOTIMPL, IClone::iid, u"A unit cannot be changed.");
    }
    // Only the metre factor counts, compared exactly; name and code are ignored. Two units of
    // 0.3048 metres are equal whatever they are called. An object that is no linear unit gives
    // VARIANT_FALSE with S_OK, not an error.
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
        if (!equal) return E_POINTER;
        ComPtr<ILinearUnit> unit(other);
        double meters = 0;
        *equal = Bool(unit && SUCCEEDED(unit->get_MetersPerUnit(&meters)) && meters == m_meters);
        return S_OK;
    }
    // Identity is that of the COM object, so a clone is equal to its source but not identical to
    // it.
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
        return Put(identical, Bool(IsSameObject(static_cast<IClone*>(this), other)));
    }

private:
    std::u16string m_name;
    LONG m_code;
    double m_meters;
};

// Builds a new object on each call, so two reads of the same system's unit compare equal but are
// not the same object.
HRESULT NewUnit(const CrsInfo& crs, ILinearUnit** unit) {
    if (!unit) return E_POINTER;
    *unit = com::MakeObject<LinearUnit>(crs.unitName, crs.unitCode, crs.metersPerUnit).Detach();
    return *unit ? S_OK : E_OUTOFMEMORY;
}

// A thin object around one CrsPtr. The methods dereference m_crs without a test, so it must never
// be built with null.
class VerticalSystem final : public com::Object<IVerticalCoordinateSystem, IClone, ICrsAccess> {
public:
    explicit VerticalSystem(CrsPtr crs) : m_crs(std::move(crs)) {}

    HRESULT get_Name(BSTR* name) override { return Text(m_crs->name, name); }
    HRESULT get_FactoryCode(LONG* code) override { return Put(code, m_crs->code); }
    HRESULT get_CoordinateUnit(ILinearUnit** unit) override { return NewUnit(*m_crs, unit); }

    HRESULT Clone(IClone** copy) override {
        if (!copy) return E_POINTER;
        *copy = com::MakeObject<VerticalSystem>(m_crs).Detach();
        return *copy ? S_OK : E_OUTOFMEMORY;
    }
    // The kind check keeps horizontal systems out of this object, and a refused source leaves the
    // old system in place.
    HRESULT Assign(IClone* src) override {
        const CrsPtr* crs = CrsOf(src);
        if (!crs || (*crs)->kind != CrsInfo::Kind::Vertical)
            return Fail(E_INVALIDARG, IClone::iid, u"Only a vertical coordinate system can be assigned.");
        m_crs = *crs;
        return S_OK;
    }
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
        if (!equal) return E_POINTER;
        const CrsPtr* crs = CrsOf(other);
        *equal = Bool(crs && EquivalentCrs(*m_crs, **crs));
        return S_OK;
    }
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
        return Put(identical, Bool(IsSameObject(static_cast<IClone*>(this), other)));
    }

    // This has to return a reference to the field: CrsOf takes the address of the result, which
    // would dangle if it were a temporary.
    const CrsPtr& Crs() override { return m_crs; }

private:
    CrsPtr m_crs;
};

// Two missing systems count as the same, while one missing system differs from any present one.
bool SameVertical(IVerticalCoordinateSystem* a, IVerticalCoordinateSystem* b) {
    if (!a || !b) return !a && !b;
    const CrsPtr* ca = CrsOf(a);
    const CrsPtr* cb = CrsOf(b);
    return ca && cb && EquivalentCrs(**ca, **cb);
}

// What every spatial reference does; Kind is the side that tells its kind of system.
template <typename Kind>
class SpatialReferenceBase : public com::Object<ISpatialReference3, Kind, IClone, ICrsAccess> {
public:
    explicit SpatialReferenceBase(CrsPtr crs) : m_crs(std::move(crs)) {
        // A geographic system starts with the full range of longitude and latitude in degrees;
        // other kinds keep the unbounded defaults of the field initialisers.
        if (m_crs->kind == CrsInfo::Kind::Geographic) {
            m_xy[0] = -180;
            m_xy[1] = 180;
            m_xy[2] = -90;
            m_xy[3] = 90;
        }
    }

    HRESULT get_Name(BSTR* name) override { return Text(m_crs->name, name); }
    HRESULT get_FactoryCode(LONG* code) override { return Put(code, m_crs->code); }
    HRESULT ExportToWKT(BSTR* wkt) override { return Text(m_crs->wkt, wkt); }
    HRESULT GetDomain(DOUBLE* xMin, DOUBLE* xMax, DOUBLE* yMin, DOUBLE* yMax) override {
        // All four pointers are checked before the first write, so a failing call leaves none of
        // them half filled.
        if (!xMin || !xMax || !yMin || !yMax) return E_POINTER;
        *xMin = m_xy[0];
        *xMax = m_xy[1];
        *yMin = m_xy[2];
        *yMax = m_xy[3];
        return S_OK;
    }
    HRESULT SetDomain(DOUBLE xMin, DOUBLE xMax, DOUBLE yMin, DOUBLE yMax) override {
        // Both ranges are checked before anything is stored, so a bad Y range leaves the old X
        // range in place as well.
        HRESULT hr = CheckRange(xMin, xMax, ISpatialReference::iid);
        if (SUCCEEDED(hr)) hr = CheckRange(yMin, yMax, ISpatialReference::iid);
        if (FAILED(hr)) return hr;
        m_xy[0] = xMin;
        m_xy[1] = xMax;
        m_xy[2] = yMin;
        m_xy[3] = yMax;
        return S_OK;
    }
    HRESULT GetZDomain(DOUBLE* zMin, DOUBLE* zMax) override { return GetRange(m_z, zMin, zMax); }
    HRESULT SetZDomain(DOUBLE zMin, DOUBLE zMax) override { return SetRange(m_z, zMin, zMax); }
    HRESULT GetMDomain(DOUBLE* mMin, DOUBLE* mMax) override { return GetRange(m_m, mMin, mMax); }
    HRESULT SetMDomain(DOUBLE mMin, DOUBLE mMax) override { return SetRange(m_m, mMin, mMax); }

    HRESULT get_VerticalCoordinateSystem(IVerticalCoordinateSystem** vcs) override { return m_vcs.CopyTo(vcs); }
    // Null is accepted and removes the vertical system. Other objects must offer ICrsAccess
    // because SameVertical compares through it. The object itself is kept, not a copy, so a later
    // Assign on it shows through this reference.
    HRESULT putref_VerticalCoordinateSystem(IVerticalCoordinateSystem* vcs) override {
        if (vcs && !CrsOf(vcs))
            return Fail(E_INVALIDARG, ISpatialReference3::iid,
                        u"The vertical coordinate system is not one of this platform's.");
        m_vcs = vcs;
        return S_OK;
    }

    // Goes through NewSpatialReference so that the kind picks the right class, then lets Assign
    // bring over the domains and the vertical system. The vertical system object ends up shared by
    // source and copy.
    HRESULT Clone(IClone** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        ComPtr<ISpatialReference> sr;
        HRESULT hr = NewSpatialReference(m_crs, nullptr, &sr);
        if (FAILED(hr)) return hr;
        ComPtr<IClone> clone(sr.Get());
        hr = clone->Assign(static_cast<IClone*>(this));
        if (FAILED(hr)) return hr;
        *copy = clone.Detach();
        return S_OK;
    }
    HRESULT Assign(IClone* src) override {
        ComPtr<ISpatialReference3> other(src);
        const CrsPtr* crs = CrsOf(src);
        // The class of this object, and so the interface it answers to, was fixed by the kind at
        // creation. Taking a projected system into a geographic object would make the two
        // disagree.
        if (!other || !crs || (*crs)->kind != m_crs->kind)
            return Fail(E_INVALIDARG, IClone::iid, u"Only a spatial reference of the same kind can be assigned.");
        // Everything is read into locals first. The getters can fail, and a failure must not leave
        // this object with a mix of old and new values.
        double xy[4], z[2], m[2];
        ComPtr<IVerticalCoordinateSystem> vcs;
        HRESULT hr = other->GetDomain(&xy[0], &xy[1], &xy[2], &xy[3]);
        if (SUCCEEDED(hr)) hr = other->GetZDomain(&z[0], &z[1]);
        if (SUCCEEDED(hr)) hr = other->GetMDomain(&m[0], &m[1]);
        if (SUCCEEDED(hr)) hr = other->get_VerticalCoordinateSystem(&vcs);
        if (FAILED(hr)) return hr;
        m_crs = *crs;
        std::copy(xy, xy + 4, m_xy);
        std::copy(z, z + 2, m_z);
        std::copy(m, m + 2, m_m);
        m_vcs = vcs;
        return S_OK;
    }
    // Compares the coordinate system and the vertical system but not the domains, so two
    // references that differ only in their XY, Z or M ranges are equal.
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
        if (!equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        ComPtr<ISpatialReference3> sr(other);
        const CrsPtr* crs = CrsOf(other);
        // The result is already VARIANT_FALSE here; an unsuitable object is an answer, not a
        // failure.
        if (!sr || !crs || !EquivalentCrs(*m_crs, **crs)) return S_OK;
        ComPtr<IVerticalCoordinateSystem> vcs;
        sr->get_VerticalCoordinateSystem(&vcs);
        *equal = Bool(SameVertical(m_vcs, vcs));
        return S_OK;
    }
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
        return Put(identical, Bool(IsSameObject(static_cast<IClone*>(this), other)));
    }

    const CrsPtr& Crs() override { return m_crs; }

protected:
    CrsPtr m_crs;

private:
    static HRESULT GetRange(const double (&range)[2], double* lo, double* hi) {
        if (!lo || !hi) return E_POINTER;
        *lo = range[0];
        *hi = range[1];
        return S_OK;
    }
    // Shared by Z and M. The old range survives when the new one is refused.
    static HRESULT SetRange(double (&range)[2], double lo, double hi) {
        HRESULT hr = CheckRange(lo, hi, ISpatialReference::iid);
        if (FAILED(hr)) return hr;
        range[0] = lo;
        range[1] = hi;
        return S_OK;
    }

    // Stored as xMin, xMax, yMin, yMax, the order of GetDomain's arguments and not that of a
    // bounding box.
    double m_xy[4] = {-DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX};
    // The default for Z and M is the whole finite range of a double, so it limits no finite value.
    double m_z[2] = {-DBL_MAX, DBL_MAX};
    double m_m[2] = {-DBL_MAX, DBL_MAX};
    // Null while the reference has no vertical system.
    ComPtr<IVerticalCoordinateSystem> m_vcs;
};

class GeographicReference final : public SpatialReferenceBase<IGeographicCoordinateSystem> {
public:
    using SpatialReferenceBase::SpatialReferenceBase;
};

// The only kind with a unit of its own to report, built on demand from the system's description.
class ProjectedReference final : public SpatialReferenceBase<IProjectedCoordinateSystem> {
public:
    using SpatialReferenceBase::SpatialReferenceBase;
    HRESULT get_CoordinateUnit(ILinearUnit** unit) override { return NewUnit(*m_crs, unit); }
};

class UnknownReference final : public SpatialReferenceBase<IUnknownCoordinateSystem> {
public:
    using SpatialReferenceBase::SpatialReferenceBase;
};

// Makes the horizontal reference first and attaches the vertical system to it when there is one.
// With a null vertical part the plain reference is the result.
HRESULT HandOut(CrsPtr horizontal, CrsPtr vertical, ISpatialReference** sr) {
    HRESULT hr = NewSpatialReference(std::move(horizontal), nullptr, sr);
    if (FAILED(hr) || !vertical) return hr;
    auto vcs = com::MakeObject<VerticalSystem>(std::move(vertical));
    ComPtr<ISpatialReference3> sr3(*sr);
    // The caller's pointer already owns the new reference at this point, so it is released and
    // cleared before the failure is reported.
    if (!vcs || !sr3) {
        (*sr)->Release();
        *sr = nullptr;
        return E_OUTOFMEMORY;
    }
    // The setter refuses only objects without ICrsAccess, which VerticalSystem implements, so this
    // step does not leave a filled pointer behind an error.
    return sr3->putref_VerticalCoordinateSystem(vcs);
}

// Keeps no state. Each method checks its pointers and clears the result before the guarded work
// starts, so a failed lookup leaves the caller with null.
class SpatialReferenceEnvironment final : public com::Object<ISpatialReferenceFactory> {
public:
    HRESULT CreateSpatialReference(LONG code, ISpatialReference** sr) override {
        if (!sr) return E_POINTER;
        *sr = nullptr;
        return com::Guard(ISpatialReferenceFactory::iid, [&] {
            // One code can fill both a horizontal and a vertical system; v stays null for a system
            // without heights, which HandOut accepts.
            CrsPtr h, v;
            HRESULT hr = CrsFromCode(code, h, v, ISpatialReferenceFactory::iid);
            return FAILED(hr) ? hr : HandOut(std::move(h), std::move(v), sr);
        });
    }
    HRESULT CreateSpatialReferenceFromWKT(LPCOLESTR wkt, ISpatialReference** sr) override {
        if (!sr || !wkt) return E_POINTER;
        *sr = nullptr;
        return com::Guard(ISpatialReferenceFactory::iid, [&] {
            CrsPtr h, v;
            HRESULT hr = CrsFromWkt(Utf16ToUtf8(wkt), h, v, ISpatialReferenceFactory::iid);
            return FAILED(hr) ? hr : HandOut(std::move(h), std::move(v), sr);
        });
    }
    HRESULT CreateVerticalCoordinateSystem(LONG code, IVerticalCoordinateSystem** vcs) override {
        if (!vcs) return E_POINTER;
        *vcs = nullptr;
        return com::Guard(ISpatialReferenceFactory::iid, [&] {
            CrsPtr v;
            HRESULT hr = VerticalCrsFromCode(code, v, ISpatialReferenceFactory::iid);
            if (FAILED(hr)) return hr;
            *vcs = com::MakeObject<VerticalSystem>(std::move(v)).Detach();
            return *vcs ? S_OK : E_OUTOFMEMORY;
        });
    }
    // The code passed in is also what the unit later reports as its factory code. Only linear
    // units come from here.
    HRESULT CreateUnit(LONG code, IUnit** unit) override {
        if (!unit) return E_POINTER;
        *unit = nullptr;
        return com::Guard(ISpatialReferenceFactory::iid, [&] {
            std::u16string name;
            double meters = 0;
            HRESULT hr = LinearUnitFromCode(code, name, meters, ISpatialReferenceFactory::iid);
            if (FAILED(hr)) return hr;
            *unit = com::MakeObject<LinearUnit>(std::move(name), code, meters).Detach();
            return *unit ? S_OK : E_OUTOFMEMORY;
        });
    }
};

}  // namespace

HRESULT NewSpatialReference(CrsPtr crs, IVerticalCoordinateSystem* vcs, ISpatialReference** sr) {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    // From here on crs is not null, so a missing system takes the Unknown branch of the switch.
    if (!crs) crs = UnknownCrs();
    ComPtr<ISpatialReference3> made;
    // The class is chosen by kind, so a caller can tell the kind of system by asking for the
    // matching interface. Attach takes over the reference that a new object is born with; a failed
    // allocation shows up as null below.
    switch (crs->kind) {
        case CrsInfo::Kind::Geographic: made.Attach(new (std::nothrow) GeographicReference(std::move(crs))); break;
        case CrsInfo::Kind::Projected: made.Attach(new (std::nothrow) ProjectedReference(std::move(crs))); break;
        case CrsInfo::Kind::Unknown: made.Attach(new (std::nothrow) UnknownReference(std::move(crs))); break;
        // A vertical system cannot stand as the horizontal one, so it ends here.
        default: return E_INVALIDARG;
    }
    if (!made) return E_OUTOFMEMORY;
    // The smart pointer still owns the object, so a refused vertical system frees it and *sr stays
    // null.
    if (vcs) {
        HRESULT hr = made->putref_VerticalCoordinateSystem(vcs);
        if (FAILED(hr)) return hr;
    }
    *sr = made.Detach();
    return S_OK;
}

HRESULT CreateSpatialReferenceEnvironment(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto env = com::MakeObject<SpatialReferenceEnvironment>();
    if (!env) return E_OUTOFMEMORY;
    // The local pointer gives up its reference on return, so the one taken by QueryInterface keeps
    // the object alive; if the interface is not supported, the object goes away.
    return env->QueryInterface(riid, ppv);
}

HRESULT CreateUnknownCoordinateSystem(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<ISpatialReference> sr;
    HRESULT hr = NewSpatialReference(nullptr, nullptr, &sr);
    return FAILED(hr) ? hr : sr->QueryInterface(riid, ppv);
}

// False for null, for objects without ICrsAccess and for the Unknown kind. ProjectShape relies on
// this before it dereferences CrsOf.
bool IsKnownSystem(ISpatialReference* sr) {
    const CrsPtr* crs = sr ? CrsOf(sr) : nullptr;
    return crs && (*crs)->kind != CrsInfo::Kind::Unknown;
}

// Two nulls match. The identity test spares the comparison for a shared object; otherwise IsEqual
// decides, so differing domains do not matter.
bool SameSpatialReference(ISpatialReference* a, ISpatialReference* b) {
    if (!a || !b) return !a && !b;
    if (IsSameObject(a, b)) return true;
    ComPtr<IClone> ca(a);
    ComPtr<IClone> cb(b);
    VARIANT_BOOL equal = VARIANT_FALSE;
    return ca && cb && SUCCEEDED(ca->IsEqual(cb, &equal)) && equal == VARIANT_TRUE;
}

HRESULT ProjectShape(Shape& shape, ISpatialReference* target, REFIID iid) {
    if (!IsKnownSystem(shape.sr))
        return Fail(GEOM_E_NO_SPATIAL_REFERENCE, iid, u"The geometry has no known coordinate system to project from.");
    if (!IsKnownSystem(target))
        return Fail(GEOM_E_NO_SPATIAL_REFERENCE, iid, u"The geometry cannot be projected into an unknown coordinate system.");
    // Both descriptions live inside objects held by shape.sr and target. shape.sr is therefore
    // replaced only at the very end, after their last use.
    const CrsInfo& from = **CrsOf(shape.sr);
    const CrsInfo& to = **CrsOf(target);
    // Equivalent systems and empty shapes skip the arithmetic, so coordinates stay bit for bit the
    // same, but the shape still takes the target reference below.
    if (!EquivalentCrs(from, to) && !shape.IsEmpty()) {
        // Straight edges can bulge under a projection, so two moved corners need not bound the
        // result. The box goes through TransformBounds as a whole, in the order xMin, yMin, xMax,
        // yMax.
        if (shape.type == tavoGeometryEnvelope) {
            Coord& lo = shape.parts[0].points[0];
            Coord& hi = shape.parts[0].points[1];
            double bounds[4] = {lo.x, lo.y, hi.x, hi.y};
            HRESULT hr = TransformBounds(from, to, bounds, iid);
            if (FAILED(hr)) return hr;
            lo.x = bounds[0];
            lo.y = bounds[1];
            hi.x = bounds[2];
            hi.y = bounds[3];
        } else {
            // The transform works on a copy, so a failure leaves the shape as it was.
            std::vector<Coord> points;
            shape.ForEachCoord([&](const Coord& c) { points.push_back(c); });
            HRESULT hr = TransformPoints(from, to, points, iid);
            if (FAILED(hr)) return hr;
            // Writing back by a running index works because both ForEachCoord overloads walk
            // parts, points and arc points in the same order. Only X and Y are taken over; Z and M
            // keep their values.
            size_t i = 0;
            shape.ForEachCoord([&](Coord& c) {
                c.x = points[i].x;
                c.y = points[i].y;
                ++i;
            });
        }
    }
    shape.sr = target;
    return S_OK;
}

}  // namespace geometry
