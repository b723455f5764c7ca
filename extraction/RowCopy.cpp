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

}  // namespace DataExtractionUtil
