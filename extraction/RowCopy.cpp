#include "extraction/RowCopy.h"

#include "extraction/FieldMaps.h"
#include "frame/ValueComparison.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/RowWriters.h"
#include "platform/gdb/Table.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/Variant.h"

namespace DataExtractionUtil {

HRESULT SetValueWithFallback(const RowBufferWriters& writers, LONG index, const VARIANT& value) {
    if (!writers.buffer) return E_POINTER;
    const HRESULT hr = writers.buffer->put_Value(index, value);
    if (hr != GDB_E_FIELD_NOT_EDITABLE) return hr;
    if (writers.fallback) writers.fallback->SetValue(index, value);
    SetErrorInfo(0, nullptr);
    return S_OK;
}

HRESULT SetFieldValueByEditability(IFields* fields, LONG index, VARIANT* value, IRowBuffer* buffer,
                                   IRowBufferImpl* fallback) {
    if (!fields || !value || !buffer) return E_POINTER;
    ComPtr<IField> field;
    HRESULT hr = fields->get_Field(index, &field);
    if (FAILED(hr)) return hr;
    if (!field) return E_POINTER;
    VARIANT_BOOL editable = VARIANT_TRUE;
    field->get_Editable(&editable);
    if (editable != VARIANT_FALSE) {
        hr = buffer->put_Value(index, *value);
    } else {
        if (!fallback) return E_POINTER;
        hr = fallback->SetValue(index, *value);
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ReapplyBufferShape(IFeatureBuffer* buffer) {
    if (!buffer) return S_FALSE;
    ComPtr<IGeometry> shape;
    buffer->get_Shape(&shape);
    if (ComPtr<IGeometryChanged> changed{shape.Get()}) {
        changed->Changed();
        if (ComPtr<IFeatureShapeSetter> setter{buffer}) setter->SetShape(shape);
    }
    return S_OK;
}

namespace {

// The write interfaces a target row may answer, asked for once per row.
struct TargetWriters {
    IRow* row;
    ComPtr<IRowBufferImpl> impl;
    ComPtr<IAlternativeRow> alternative;
    ComPtr<IKeyFieldRow> keyField;
};

// A copy of the geometry projected into the spatial reference, set as the target's shape.
HRESULT WriteProjectedShape(const TargetWriters& t, IGeometry* geometry, ISpatialReference* sr) {
    ComPtr<IClone> clone(geometry);
    ComPtr<IFeature> feature(t.row);
    if (!clone || !feature) return E_NOINTERFACE;
    ComPtr<IClone> copy;
    HRESULT hr = clone->Clone(&copy);
    if (FAILED(hr)) return hr;
    ComPtr<IGeometry> projected(copy.Get());
    if (!projected) return E_NOINTERFACE;
    hr = projected->Project(sr);
    if (FAILED(hr)) return hr;
    return feature->putref_Shape(projected);
}

HRESULT WriteValue(const TargetWriters& t, LONG i, const Variant& value, LONG firstKey, LONG secondKey,
                   ISpatialReference* sr, LONG oidPosition) {
    if (t.alternative) return t.alternative->PutValue(i, value);
    if (t.keyField && (i == firstKey || i == secondKey)) {
        if (value.vt < VT_I2 && t.impl) return t.impl->SetValue(i, value);
        return t.keyField->PutKeyValue(i, value);
    }
    if (sr && value.vt == VT_UNKNOWN)
        if (ComPtr<IGeometry> geometry{value.punkVal}) return WriteProjectedShape(t, geometry, sr);
    if (i == oidPosition) return t.impl ? t.impl->SetValue(i, value) : t.row->put_Value(i, value);
    const HRESULT hr = t.row->put_Value(i, value);
    if (hr == GDB_E_FIELD_NOT_EDITABLE && t.impl) t.impl->SetValue(i, value);
    return hr;
}

// The table a row belongs to: the one IAlternativeRow names, else the row's own.
ComPtr<ITable> TableOf(IRow* row) {
    ComPtr<ITable> table;
    if (ComPtr<IAlternativeRow> alternative{row}) alternative->get_RowTable(&table);
    if (!table) row->get_Table(&table);
    return table;
}

}  // namespace

HRESULT CopyRow(IRow* target, IRow* source, bool setObjectId, const OLECHAR* oidFieldName, bool setGlobalId,
                const OLECHAR* globalIdFieldName, const BaseArray<int>& map, LONG firstKeyPosition,
                LONG secondKeyPosition, ISpatialReference* outputSpatialReference, LONG oidPosition,
                LONG globalIdPosition, LONG fieldCount) {
    if (!target || !source) return E_POINTER;
    if (fieldCount == -1) {
        ComPtr<IFields> fields;
        HRESULT hr = target->get_Fields(&fields);
        if (FAILED(hr)) return hr;
        if (!fields) return E_POINTER;
        fieldCount = 0;
        fields->get_FieldCount(&fieldCount);
        oidPosition = globalIdPosition = -1;
        if (oidFieldName && *oidFieldName) fields->FindField(oidFieldName, &oidPosition);
        if (globalIdFieldName && *globalIdFieldName) fields->FindField(globalIdFieldName, &globalIdPosition);
    }
    const TargetWriters t{target, ComPtr<IRowBufferImpl>(target), ComPtr<IAlternativeRow>(target),
                          ComPtr<IKeyFieldRow>(target)};
    const LONG count = fieldCount < map.Count() ? fieldCount : map.Count();
    for (LONG i = 0; i < count; ++i) {
        const LONG j = map[i];
        if (j < 0) continue;
        Variant value, current;
        source->get_Value(j, &value);
        target->get_Value(i, &current);
        HRESULT hr;
        if (setObjectId && i == oidPosition) {
            LONGLONG oid = 0;
            hr = value.ToInt64(oid);
            if (SUCCEEDED(hr)) hr = t.impl ? t.impl->SetOID(oid) : E_NOINTERFACE;
            if (FAILED(hr)) return hr;
            continue;
        }
        if (setGlobalId && i == globalIdPosition) {
            BString text;
            hr = value.ToBString(text);
            if (SUCCEEDED(hr)) hr = t.impl ? t.impl->SetGlobalID(text) : E_NOINTERFACE;
            if (FAILED(hr)) return hr;
            continue;
        }
        if (SynchronizeUtil::IsFieldEqual(value, current) == S_OK) continue;
        hr = WriteValue(t, i, value, firstKeyPosition, secondKeyPosition, outputSpatialReference, oidPosition);
        if (hr == GDB_E_FIELD_NOT_EDITABLE) {
            SetErrorInfo(0, nullptr);
            continue;
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CopyRow(IRow* target, IRow* source, bool setObjectId, const OLECHAR* oidFieldName, bool setGlobalId,
                const OLECHAR* globalIdFieldName) {
    if (!target || !source) return E_POINTER;
    BaseArray<int> map;
    const HRESULT hr = SetFieldsIndices(map, TableOf(source), TableOf(target));
    if (FAILED(hr)) return hr;
    return CopyRow(target, source, setObjectId, oidFieldName, setGlobalId, globalIdFieldName, map, -1, -1, nullptr, -1, -1,
                   -1);
}

HRESULT CopyRow(IRow* target, IRow* source, bool setIds, const OLECHAR* oidFieldName, const OLECHAR* globalIdFieldName) {
    return CopyRow(target, source, setIds, oidFieldName, setIds, globalIdFieldName);
}

HRESULT CopyRow(IRecord* record, IRow* row, LONG fieldCount, LONG shapePosition) {
    if (!record || !row) return E_POINTER;
    for (LONG i = 0; i < fieldCount; ++i) {
        Variant value;
        HRESULT hr = row->get_Value(i, &value);
        if (FAILED(hr)) return hr;
        if (i == shapePosition && value.vt == VT_UNKNOWN)
            if (ComPtr<IGeometry> geometry{value.punkVal}) geometry->putref_SpatialReference(nullptr);
        hr = record->AddValue(value);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace DataExtractionUtil
