/*
 * Keeps the area and length of a class's shapes in double fields named after the shape field.
 * Prepare puts those fields into a definition and Find locates them in one that has them; both
 * record the positions in areaIndex and lengthIndex, where a negative value means there is no such
 * field. Update then fills the fields from a row's geometry, and BeforeUpdate decides whether a
 * changed row needs that. The definition must have a shape field, because shapeIndex is used
 * without a check.
 */
#include "platform/gdb/internal/ShapeMeasures.h"

#include <string>

#include "platform/com/Guard.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/RowImpl.h"
#include "platform/gdb/internal/SqlSafety.h"

namespace gdb::measures {

namespace {

std::u16string AreaName(const TableDef& def) { return def.fields[static_cast<size_t>(def.shapeIndex)].name + u"_Area"; }
std::u16string LengthName(const TableDef& def) { return def.fields[static_cast<size_t>(def.shapeIndex)].name + u"_Length"; }

tavoGeometryType ShapeType(const TableDef& def) { return def.fields[static_cast<size_t>(def.shapeIndex)].geometryType; }

// The index of the measure field of that name: the given field, made one, or a new one.
HRESULT Place(TableDef& def, const std::u16string& name, LONG& index, REFIID iid) {
    // The suffix can push a valid shape name over the limit of 128 units: 121 units plus the 7 of
    // "_Length" still fit, 122 do not.
    if (!IsValidName(name))
        return Fail(GDB_E_INVALID_NAME, iid, u"The shape field's name leaves no valid name for the class's area and length fields.");
    index = def.FindField(name);
    if (index >= 0 && def.fields[static_cast<size_t>(index)].type != tavoFieldTypeDouble) {
        const std::u16string text = u"The field " + name + u" is the class's own and holds doubles.";
        return Fail(GDB_E_INVALID_FIELD, iid, text.c_str());
    }
    if (index < 0) {
        // Taken before the push, the size is the new field's position: with 4 fields present, the
        // index is 4.
        index = static_cast<LONG>(def.fields.size());
        FieldDef field;
        field.name = name;
        field.type = tavoFieldTypeDouble;
        def.fields.push_back(std::move(field));
    }
    // The reference is taken after push_back, which may move the elements. A field that was
    // already there gets the same settings as a new one.
    FieldDef& field = def.fields[static_cast<size_t>(index)];
    // Must be nullable, since a row without a measurable shape gets NULL here.
    field.nullable = true;
    field.editable = false;
    field.required = true;
    field.defaultValue.Clear();
    field.domainName.clear();
    return S_OK;
}

void SetDouble(VARIANT& v, bool known, double value) {
    ReleaseValue(&v);
    v.vt = known ? VT_R8 : VT_NULL;
    if (known) v.dblVal = value;
}

}  // namespace

// Polygons get both fields, polylines the length only, and other types are left alone. If placing
// the length fails, the area field may already be in the definition.
HRESULT Prepare(TableDef& def, REFIID iid) {
    return com::Guard(iid, [&]() -> HRESULT {
        const tavoGeometryType type = ShapeType(def);
        if (type != tavoGeometryPolygon && type != tavoGeometryPolyline) return S_OK;
        if (type == tavoGeometryPolygon)
            if (HRESULT hr = Place(def, AreaName(def), def.areaIndex, iid); FAILED(hr)) return hr;
        return Place(def, LengthName(def), def.lengthIndex, iid);
    });
}

void Find(TableDef& def) {
    const tavoGeometryType type = ShapeType(def);
    auto find = [&](const std::u16string& name) {
        LONG i = def.FindField(name);
        // A field with the right name but another type counts as absent, so Update won't write a
        // double into it.
        return i >= 0 && def.fields[static_cast<size_t>(i)].type == tavoFieldTypeDouble ? i : -1;
    };
    if (type == tavoGeometryPolygon) def.areaIndex = find(AreaName(def));
    if (type == tavoGeometryPolygon || type == tavoGeometryPolyline) def.lengthIndex = find(LengthName(def));
}

HRESULT Update(const TableDef& def, Row& row) {
    const VARIANT& shape = row.m_values[static_cast<size_t>(def.shapeIndex)];
    IUnknown* geometry = shape.vt == VT_UNKNOWN ? shape.punkVal : nullptr;
    // The measure of a geometry that answers I through its getter; NULL for none.
    auto write = [&]<typename I>(LONG index, HRESULT (I::*get)(DOUBLE*)) -> HRESULT {
        if (index < 0) return S_OK;
        // A shape that doesn't offer the interface leaves this null, and the measure becomes NULL
        // rather than an error.
        ComPtr<I> measured(geometry);
        double value = 0;
        if (measured)
            if (HRESULT hr = (measured.Get()->*get)(&value); FAILED(hr)) return hr;
        SetDouble(row.m_values[static_cast<size_t>(index)], static_cast<bool>(measured), value);
        row.MarkDirty(static_cast<size_t>(index));
        return S_OK;
    };
    HRESULT hr = write(def.areaIndex, &IArea::get_Area);
    return SUCCEEDED(hr) ? write(def.lengthIndex, &ICurve::get_Length) : hr;
}

HRESULT BeforeUpdate(const TableDef& def, Row& row, bool& checked) {
    checked = false;
    const size_t shape = static_cast<size_t>(def.shapeIndex);
    if (!row.IsDirty(shape)) {
        // With the shape unchanged the measures can't have changed either, so the change marks on
        // them are dropped.
        for (LONG i : {def.areaIndex, def.lengthIndex})
            if (i >= 0 && row.IsDirty(static_cast<size_t>(i))) row.m_dirty[static_cast<size_t>(i)] = false;
        return S_OK;
    }
    // The check precedes the measuring, so a refused shape leaves the measures as they were. The
    // flag is set once the check passes, even if Update then fails.
    if (HRESULT hr = CheckShapeToStore(def.fields[shape], row.m_values[shape]); FAILED(hr)) return hr;
    checked = true;
    return Update(def, row);
}

}  // namespace gdb::measures
