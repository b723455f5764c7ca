#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Guard.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/geometry/GeometryErrors.h"
#include "platform/geometry/Wkb.h"
#include "platform/ulmix/BString.h"

namespace gdb {

namespace {

// The WKB of the shape being checked on this thread, and of the one bound to a statement
// (which must stay as it is until the statement's step); their room is kept from one
// shape to the next.
std::vector<uint8_t>& Scratch() {
    thread_local std::vector<uint8_t> wkb;
    return wkb;
}
std::vector<uint8_t>& Bound() {
    thread_local std::vector<uint8_t> wkb;
    return wkb;
}

}  // namespace

namespace {

constexpr REFIID kValueIid = IRowBuffer::iid;

HRESULT NotGeometry() { return Fail(GDB_E_NOT_A_GEOMETRY, kValueIid, u"The value of a geometry field must be a geometry."); }

// Refuses a shape of another type than the field's, or whose Z and M the field cannot
// store; mAware tells whether it has M values.
HRESULT CheckKind(const FieldDef& field, IGeometry* shape, VARIANT_BOOL& mAware) {
    tavoGeometryType type = tavoGeometryNull;
    HRESULT hr = shape->get_GeometryType(&type);
    if (FAILED(hr)) return hr;
    if (type != field.geometryType) return Fail(GDB_E_SHAPE_TYPE, kValueIid, u"The shape is not of the class's geometry type.");
    // A geometry without an awareness side, or that cannot answer, is not aware.
    VARIANT_BOOL zAware = VARIANT_FALSE, zSimple = VARIANT_TRUE;
    mAware = VARIANT_FALSE;
    if (ComPtr<IZAware> z(shape); z) {
        if (FAILED(z->get_ZAware(&zAware))) zAware = VARIANT_FALSE;
        if (zAware && FAILED(z->get_ZSimple(&zSimple))) zSimple = VARIANT_FALSE;
    }
    if (ComPtr<IMAware> m(shape); m && FAILED(m->get_MAware(&mAware))) mAware = VARIANT_FALSE;
    if (field.hasZ && !zAware) return Fail(GDB_E_SHAPE_NOT_Z_AWARE, kValueIid, u"The shape has no Z values; the class stores them.");
    if (field.hasZ && !zSimple) return Fail(GDB_E_SHAPE_Z_NOT_NUMBER, kValueIid, u"A Z value of the shape is not a number.");
    if (!field.hasZ && zAware) return Fail(GDB_E_SHAPE_AWARENESS, kValueIid, u"The shape has Z values; the class stores none.");
    if (!field.hasM && mAware) return Fail(GDB_E_SHAPE_AWARENESS, kValueIid, u"The shape has M values; the class stores none.");
    return S_OK;
}

// Makes the row's own shape one the field stores: M-aware in a class with M, in the
// class's spatial reference.
HRESULT FitOwnShape(const FieldDef& field, IGeometry* own, VARIANT_BOOL mAware) {
    HRESULT hr = S_OK;
    if (field.hasM && !mAware) {
        ComPtr<IMAware> m(own);
        if (!m) return NotGeometry();
        if (FAILED(hr = m->put_MAware(VARIANT_TRUE))) return hr;
    }
    ISpatialReference* target = field.spatialReference.Get();
    ComPtr<ISpatialReference> current;
    if (FAILED(hr = own->get_SpatialReference(&current))) return hr;
    if (target && !IsSameObject(current.Get(), target)) {
        hr = features::IsKnownReference(current) && features::IsKnownReference(target) ? own->Project(target)
                                                                                      : own->putref_SpatialReference(target);
    }
    return hr;
}

HRESULT ConvertChecked(const FieldDef& field, const VARIANT& in, VARIANT* out) {
    if (in.vt != VT_UNKNOWN) return NotGeometry();
    if (!in.punkVal) {
        VariantClear(out);
        out->vt = VT_NULL;
        return S_OK;
    }
    ComPtr<IGeometry> shape(in.punkVal);
    if (!shape) return NotGeometry();
    VARIANT_BOOL mAware = VARIANT_FALSE;
    HRESULT hr = CheckKind(field, shape, mAware);
    if (FAILED(hr)) return hr;

    // The row's own copy, in the class's spatial reference.
    ComPtr<IClone> source(shape.Get()), copy;
    if (!source) return NotGeometry();
    hr = source->Clone(&copy);
    if (FAILED(hr)) return hr;
    ComPtr<IGeometry> own(copy.Get());
    if (!own) return NotGeometry();
    if (FAILED(hr = FitOwnShape(field, own, mAware))) return hr;
    // A shape that has no WKB (an unclosed ring, a path of one point) is refused now, not
    // when the row is written; the geometry platform's error tells why. Only a geometry of
    // another implementation has none (E_INVALIDARG).
    if (FAILED(hr = geometry::ExportToWkb(own, Scratch()))) return hr == E_INVALIDARG ? NotGeometry() : hr;
    VariantClear(out);
    out->vt = VT_UNKNOWN;
    out->punkVal = own.Detach();
    return S_OK;
}

// The row's own shape may have been changed in place since it was put (through get_Shape,
// or projected into another spatial reference).
HRESULT CheckToStore(const FieldDef& field, const VARIANT& value) {
    ComPtr<IGeometry> own(value.vt == VT_UNKNOWN ? value.punkVal : nullptr);
    if (!own) return S_OK;  // null; a value of another kind is refused when it is bound
    VARIANT_BOOL mAware = VARIANT_FALSE;
    HRESULT hr = CheckKind(field, own, mAware);
    return SUCCEEDED(hr) ? FitOwnShape(field, own, mAware) : hr;
}

}  // namespace

HRESULT CheckShapeToStore(const FieldDef& field, const VARIANT& value) {
    HRESULT hr = CheckToStore(field, value);
    return hr == E_OUTOFMEMORY ? com::OutOfMemory(kValueIid) : hr;
}

HRESULT ConvertToGeometry(const FieldDef& field, const VARIANT& in, VARIANT* out) {
    // The geometry platform may run out of memory without saying so on the thread.
    HRESULT hr = ConvertChecked(field, in, out);
    return hr == E_OUTOFMEMORY ? com::OutOfMemory(IRowBuffer::iid) : hr;
}

int BindGeometry(sqlite3_stmt* stmt, int index, const VARIANT& value) {
    ComPtr<IGeometry> shape(value.vt == VT_UNKNOWN ? value.punkVal : nullptr);
    if (!shape) return SQLITE_MISMATCH;
    std::vector<uint8_t>& wkb = Bound();
    HRESULT hr = geometry::ExportToWkb(shape, wkb);
    if (hr == E_OUTOFMEMORY) return SQLITE_NOMEM;
    if (FAILED(hr)) return SQLITE_MISMATCH;
    return sqlite3_bind_blob(stmt, index, wkb.data(), static_cast<int>(wkb.size()), SQLITE_STATIC);
}

HRESULT ReadGeometry(sqlite3_value* value, const FieldDef& field, VARIANT* out) {
    // Only a blob is read as bytes: SQLite would hand out a text's or a number's bytes in
    // another encoding than it holds them, and a shape made of those was never stored.
    if (sqlite3_value_type(value) != SQLITE_BLOB) {
        std::u16string text = u"The value stored in field " + field.name + u" is not a shape.";
        return Fail(GDB_E_BAD_STORED_VALUE, IRow::iid, text.c_str());
    }
    const void* data = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    IGeometry* shape = nullptr;
    HRESULT hr = geometry::ImportFromWkb(static_cast<const uint8_t*>(data), size > 0 ? static_cast<size_t>(size) : 0,
                                         field.spatialReference, &shape);
    if (SUCCEEDED(hr)) {
        // Well-formed WKB of another kind is no shape of the class either.
        tavoGeometryType type = tavoGeometryNull;
        if (SUCCEEDED(shape->get_GeometryType(&type)) && type == field.geometryType) {
            out->vt = VT_UNKNOWN;
            out->punkVal = shape;
            return S_OK;
        }
        shape->Release();
        std::u16string text = u"The shape stored in field " + field.name + u" is not of the class's geometry type.";
        return Fail(GDB_E_BAD_STORED_VALUE, IRow::iid, text.c_str());
    }
    if (hr == E_OUTOFMEMORY) return com::OutOfMemory(IRow::iid);
    // The reader's reason names bytes and positions of the blob only.
    std::u16string text = u"The shape stored in field " + field.name + u" cannot be read";
    ComPtr<IErrorInfo> info;
    BString reason;
    if (GetErrorInfo(0, &info) == S_OK && info && SUCCEEDED(info->GetDescription(&reason)) && reason.Length())
        text += u": " + std::u16string(reason.view());
    else
        text += u".";
    return Fail(GDB_E_BAD_STORED_VALUE, IRow::iid, text.c_str());
}

}  // namespace gdb
