#include "extraction/FeatureServiceCopy.h"

#include "extraction/RowCopy.h"
#include "featureservice/FSExtractionHelpers.h"
#include "featureservice/FSPropertyInfo.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureProject.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/ulmix/Variant.h"

namespace DataExtractionUtil {

namespace {

// The layer property of a source position: S_OK with the property, S_FALSE when the
// position has none, else the failure.
HRESULT PropertyOf(LONG sourceIndex, FSGraphicFeatureClass* description, FieldIndexNameHash& indexToName,
                   IFSFieldsIndexes* layerFieldIndexes, FSPropertyInfo*& property) {
    property = nullptr;
    String name;
    if (!indexToName.Lookup(sourceIndex, name)) return S_FALSE;
    LONG fieldIndex = -1, propertyIndex = -1;
    if (HRESULT hr = layerFieldIndexes->GetFieldIndex(name, &fieldIndex, &propertyIndex); FAILED(hr)) return hr;
    if (propertyIndex < 0) return E_FAIL;
    if (FAILED(description->GetPropertyInfo(propertyIndex, property)) || !property) return E_POINTER;
    return S_OK;
}

tavoFieldType TypeOf(FSPropertyInfo* property) {
    tavoFieldType type = tavoFieldTypeInteger;
    property->GetType(&type);
    return type;
}

// Writes a geometry into the target's position: densified in place unless curves are kept,
// a projected copy when an output spatial reference is given.
HRESULT WriteGeometry(IFeature* feature, LONG index, IGeometry* geometry, ISpatialReference* outputSR,
                      bool keepTrueCurves) {
    if (!keepTrueCurves) {
        if (HRESULT hr = ProcessGeometry(geometry, VARIANT_TRUE, 0.0); FAILED(hr)) return hr;
    }
    if (!feature) return E_NOINTERFACE;
    if (!outputSR) return feature->put_Value(index, Variant(static_cast<IUnknown*>(geometry)));
    ComPtr<IClone> clone(geometry);
    if (!clone) return E_NOINTERFACE;
    ComPtr<IClone> copy;
    if (HRESULT hr = clone->Clone(&copy); FAILED(hr)) return hr;
    ComPtr<IGeometry> projected(copy.Get());
    if (!projected) return E_NOINTERFACE;
    if (HRESULT hr = projected->Project(outputSR); FAILED(hr)) return hr;
    return feature->put_Value(index, Variant(static_cast<IUnknown*>(projected.Get())));
}

// Annotation and dimension features take their table's spatial reference as a whole.
HRESULT ProjectAnnotation(IFeature* feature) {
    if (!feature) return S_OK;
    tavoFeatureType type = tavoFTSimple;
    if (FAILED(feature->get_FeatureType(&type)) || (type != tavoFTAnnotation && type != tavoFTDimension)) return S_OK;
    ComPtr<ITable> table;
    if (FAILED(feature->get_Table(&table))) return S_OK;
    ComPtr<IGeoDataset> geo(table.Get());
    ComPtr<IFeatureProject> project(feature);
    if (!geo || !project) return S_OK;
    ComPtr<ISpatialReference> sr;
    if (HRESULT hr = geo->get_SpatialReference(&sr); FAILED(hr)) return hr;
    return project->Project(sr);
}

}  // namespace

HRESULT CopyRowForFeatureService(IRow* target, IRow* source, bool setObjectId, bool setGlobalId,
                                 FSGraphicFeatureClass* description, bool /*sourceIsFeatureClass*/,
                                 FieldIndexNameHash& indexToName, IFSFieldsIndexes* layerFieldIndexes,
                                 ISQLSyntax* /*syntax*/, ITimeValueTransformer* timeAwareTransformer,
                                 ITimeValueTransformer* dateFieldsTransformer, BaseArray<int>& fieldMap,
                                 ISpatialReference* outputSpatialReference, LONG objectIdPosition,
                                 LONG globalIdPosition, LONG fieldCount, bool keepTrueCurves) {
    if (!target || !source || !layerFieldIndexes || !description) return E_POINTER;
    SHORT allTrusted = 0, validateOnly = VARIANT_TRUE;
    description->GetAllFieldsTrusted(&allTrusted);
    description->GetXSSValidateInputOnly(&validateOnly);
    const bool encodeTexts = allTrusted == 0 && validateOnly != VARIANT_TRUE;
    ComPtr<IRowBufferImpl> impl(target);
    ComPtr<IFeature> feature(target);
    ComPtr<IFields> fields;
    if (HRESULT hr = target->get_Fields(&fields); FAILED(hr)) return hr;

    for (LONG i = 0; i < fieldCount && i < fieldMap.Count(); ++i) {
        const LONG j = fieldMap[i];
        if (j == -1) continue;
        Variant value;
        if (HRESULT hr = source->get_Value(j, &value); FAILED(hr)) return hr;
        if (setObjectId && i == objectIdPosition) {
            if (!impl) return E_NOINTERFACE;
            LONGLONG oid = -1;
            HRESULT hr = value.ToInt64(oid);
            if (SUCCEEDED(hr)) hr = impl->SetOID(oid);
            if (FAILED(hr)) return hr;
            continue;
        }
        if (setGlobalId && i == globalIdPosition) {
            if (!impl) return E_NOINTERFACE;
            BString text;
            HRESULT hr = value.ToBString(text);
            if (SUCCEEDED(hr)) hr = impl->SetGlobalID(text);
            if (FAILED(hr)) return hr;
            continue;
        }
        FSPropertyInfo* property = nullptr;
        if (HRESULT hr = PropertyOf(j, description, indexToName, layerFieldIndexes, property); FAILED(hr)) return hr;

        if (value.vt == VT_UNKNOWN) {
            if (ComPtr<IGeometry> geometry(value.punkVal); geometry) {
                if (HRESULT hr = WriteGeometry(feature, i, geometry, outputSpatialReference, keepTrueCurves); FAILED(hr))
                    return hr;
                continue;
            }
            if (!property) return E_POINTER;
            const LONG type = TypeOf(property);
            if (type != tavoFieldTypeBlob && type != 16) continue;
        } else if (value.vt == VT_BSTR && encodeTexts && property) {
            if (HRESULT hr = EncodeMaliciousContent(description, property, value); FAILED(hr)) return hr;
        }
        HRESULT hr = SetFieldValueByEditability(fields, i, &value, target, impl);
        // Without the implementation side a field that is not editable cannot be written.
        if (hr == E_POINTER && !impl) return E_NOINTERFACE;
        if (FAILED(hr) && hr != GDB_E_FIELD_NOT_EDITABLE) return hr;
    }

    if (HRESULT hr = ProjectAnnotation(feature); FAILED(hr)) return hr;
    for (ITimeValueTransformer* transformer : {timeAwareTransformer, dateFieldsTransformer}) {
        if (!transformer) continue;
        if (HRESULT hr = transformer->TransformRow(target); FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace DataExtractionUtil
