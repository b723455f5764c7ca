// Writing a client's feature into a row buffer: the defaults of a new object, the
// geometry, the attribute values with their editability, NaN, time and editor-tracking
// rules, and the projection of annotation and dimension in mobile geodatabases.
#include <cmath>
#include <memory>
#include <unordered_set>

#include "featureservice/FSFieldsIndexes.h"
#include "featureservice/FSGraphicFeature.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "featureservice/internal/FeatureEditTexts.h"
#include "frame/LogChannels.h"
#include "frame/ReportError.h"
#include "platform/com/Guard.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureProject.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/LongArray.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Subtypes.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/Geometry.h"
#include "platform/geometry/SpatialReference.h"
#include "platform/service/AccessControl.h"
#include "platform/service/FieldsIndexes.h"
#include "platform/service/Time.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace {

// WriteGeometry logs under this source as well, so its lines appear as if they came from
// PopulateBuffer3.
constexpr const OLECHAR* c_source = u"FSGraphicFeature::PopulateBuffer3";
constexpr LONG c_setterFailed = 102000;

// A level-5 line, formatted only when the server log takes it.
template <typename... A>
void Inform(bool information, LONG code, const OLECHAR* format, const A&... args) {
    // The caller asks the log once and passes the answer in, so a loop over many properties does
    // not repeat the question or format text that nobody will read.
    if (!information) return;
    String message;
    message.Format(format, args...);
    SynchronizeUtil::LogMessageIntoServer(5, c_source, code, message);
}

// A failed write of the buffer: its chained error text goes to the server log.
HRESULT WriteFailed(HRESULT hr) { return GeoDataServerUtil::ExtendedErrorMessage(hr, c_setterFailed, c_source, nullptr); }

// VT_NULL is not empty: an explicit null is a value the client chose and is written as such, while
// an empty value asks for a default or for no change.
bool IsEmptyValue(const VARIANT& v) { return v.vt == VT_EMPTY || (v.vt == VT_UNKNOWN && !v.punkVal); }

// The integer of a 16-bit or 32-bit value, else -1.
LONG SubtypeCodeOf(const VARIANT& v) {
    // For example, a VT_I2 holding 3 gives 3, while a VT_R8 holding 3.0 gives -1, which
    // GetDefaultFieldValue takes as a sign to use the default subtype.
    if (v.vt == VT_I2) return v.iVal;
    if (v.vt == VT_I4) return v.lVal;
    return -1;
}

// The spatial reference of the buffer's table; null when it has none.
ComPtr<ISpatialReference> TableSpatialReference(IUnknown* rowOrBuffer) {
    // Every failure on the way, from a buffer that is not a row to a table that is not a geo
    // dataset, ends in the same null result, so callers test the pointer and not an error code.
    ComPtr<ISpatialReference> sr;
    ComPtr<IRow> row(rowOrBuffer);
    ComPtr<ITable> table;
    if (!row || FAILED(row->get_Table(&table)) || !table) return sr;
    ComPtr<IGeoDataset> geo(table.Get());
    if (geo) geo->get_SpatialReference(&sr);
    return sr;
}

// A copy of the spatial reference that the caller may change.
HRESULT CopyOf(ISpatialReference* sr, ComPtr<ISpatialReference>& copy) {
    ComPtr<IClone> clone(sr);
    if (!clone) return E_NOINTERFACE;
    ComPtr<IClone> made;
    if (HRESULT hr = clone->Clone(&made); FAILED(hr)) return hr;
    copy = ComPtr<ISpatialReference>(made.Get());
    return copy ? S_OK : E_NOINTERFACE;
}

}  // namespace

// Builds the field index map for this one call and then does the work of PopulateBuffer3 with no
// field defaults and no forced fields. A caller that writes many rows can build the map once and
// use PopulateBuffer2.
HRESULT FSGraphicFeature::PopulateBuffer(IRowBuffer* buffer, ISQLSyntax* sqlSyntax, FSGraphicFeatureClass* layer,
                                         ISpatialReference* spatialReference, SHORT newObject, SHORT trackingFlag,
                                         SHORT overrideFlag, ITimeValueTransformer* timeAwareTransformer,
                                         ITimeValueTransformer* dateFieldsTransformer, LONG* errorCode,
                                         BSTR* errorDescription) {
    ComPtr<IFSFieldsIndexes> map;
    HRESULT hr = SynchronizeUtil::GetFieldsIndexes(buffer, sqlSyntax, layer, u"", &map);
    if (FAILED(hr)) return hr;
    return PopulateBuffer3(buffer, map.Get(), layer, spatialReference, newObject, 0, trackingFlag, overrideFlag, nullptr,
                           timeAwareTransformer, dateFieldsTransformer, errorCode, errorDescription);
}

// Same as PopulateBuffer, but with an index map the caller already has.
HRESULT FSGraphicFeature::PopulateBuffer2(IRowBuffer* buffer, IFSFieldsIndexes* fieldsIndexes,
                                          FSGraphicFeatureClass* layer, ISpatialReference* spatialReference,
                                          SHORT newObject, SHORT trackingFlag, SHORT overrideFlag,
                                          ITimeValueTransformer* timeAwareTransformer,
                                          ITimeValueTransformer* dateFieldsTransformer, LONG* errorCode,
                                          BSTR* errorDescription) {
    return PopulateBuffer3(buffer, fieldsIndexes, layer, spatialReference, newObject, 0, trackingFlag, overrideFlag,
                           nullptr, timeAwareTransformer, dateFieldsTransformer, errorCode, errorDescription);
}

// Fills the buffer in a fixed order: defaults of a new object, geometry, attribute values,
// projection of annotation and dimension, and last the editor-tracking stamps for fields the loop
// did not write. Later stages overwrite earlier ones, so a client's value wins over a default. A
// failure returns at once and leaves the buffer partly filled, so the caller must not store it
// then.
HRESULT FSGraphicFeature::PopulateBuffer3(IRowBuffer* buffer, IFSFieldsIndexes* fieldsIndexes,
                                          FSGraphicFeatureClass* layer, ISpatialReference* spatialReference,
                                          SHORT newObject, SHORT fieldDefaults, SHORT trackingFlag, SHORT overrideFlag,
                                          ILongArray* forcedFields, ITimeValueTransformer* timeAwareTransformer,
                                          ITimeValueTransformer* dateFieldsTransformer, LONG* errorCode,
                                          BSTR* errorDescription) {
    if (!buffer || !layer || !fieldsIndexes) return E_INVALIDARG;
    if (!errorCode || !errorDescription) return E_POINTER;
    return com::Guard(IRowBuffer::iid, [&]() -> HRESULT {
        ComPtr<IFeatureBuffer> featureBuffer(buffer);
        ComPtr<IRowBufferImpl> impl(buffer);
        const bool information = SynchronizeUtil::WillLogIntoServer(5);
        BString nameTextB;
        layer->GetDataSourceTypeAndName(&nameTextB);
        const String nameText(nameTextB.view());
        // An object in the feature state needs a buffer that can take a shape; WriteGeometry later
        // uses that interface without testing it again.
        if (m_objectState == tavoGFSObjectStateFeature && !featureBuffer) return E_FAIL;

        std::unordered_set<LONG> forced;
        if (forcedFields) {
            LONG count = 0;
            if (HRESULT hr = forcedFields->get_Count(&count); FAILED(hr)) return hr;
            for (LONG i = 0; i < count; ++i) {
                LONG position = -1;
                if (HRESULT hr = forcedFields->get_Element(i, &position); FAILED(hr)) return hr;
                // The forced list holds field positions in the buffer, not property indexes of the
                // layer; the loop below looks it up by position.
                forced.insert(position);
            }
        }
        const String place = FeatureEditTexts::PlaceText(m_objectState, layer->GetName());
        const bool hasSubtypes = layer->GetDatasetHasSubtypes();

        if (newObject) {
            // With fieldDefaults set, each field gets its own default, refined by subtype.
            // Otherwise only a dataset with subtypes is prepared here, and for one without them
            // the attribute loop fills in the property defaults.
            HRESULT hr = fieldDefaults ? InitFieldDefaults(buffer, layer)
                                       : hasSubtypes ? InitSubTypeBasedDefaults(buffer, layer) : S_OK;
            if (FAILED(hr)) return hr;
            // A new object starts with a null shape, so it keeps none when the client sends no
            // geometry or the geometry update is skipped.
            if (featureBuffer) featureBuffer->putref_Shape(nullptr);
        }

        SHORT allowGeometryUpdates = 0;
        layer->GetAllowGeometryUpdates(&allowGeometryUpdates);
        const bool isLayer = layer->GetTableState() != tavoGFSTable;
        // A new object may bring its geometry even where the layer forbids geometry updates. An
        // existing one needs a layer that allows them, or the override flag. With newObject 0,
        // allowGeometryUpdates 0 and overrideFlag 0, for example, the stored shape stays and the
        // attributes are still written.
        if (m_objectState == tavoGFSObjectStateFeature && featureBuffer && m_geometry && !m_skipGeometryUpdate &&
            (newObject || (isLayer && allowGeometryUpdates) || overrideFlag)) {
            if (HRESULT hr = WriteGeometry(buffer, fieldsIndexes, layer, spatialReference, newObject, information,
                                           nameText, place, errorCode, errorDescription);
                FAILED(hr))
                return hr;
        }
        // Without attributes the work ends here, before the projection and the tracking stamps
        // too, and errorDescription is left as it was.
        if (!m_properties) return S_OK;

        // The attribute stage.
        editorTrackingIndexAndResult tracking;
        ComPtr<IEditorTrackingInfo> trackingInfo;
        layer->GetEditorTrackingInfo(&trackingInfo);
        BString creationDateField, creatorField, editDateField, editorField;
        if (trackingInfo) {
            trackingInfo->get_CreationDateFieldName(&creationDateField);
            trackingInfo->get_CreatorFieldName(&creatorField);
            trackingInfo->get_EditDateFieldName(&editDateField);
            trackingInfo->get_EditorFieldName(&editorField);
        }
        // The map's third argument receives the property index, which the loop below compares with
        // i. The field position is not needed at this point, and a tracking field without a name
        // is not looked up.
        const std::pair<const BString*, LONG*> trackingFields[] = {
            {std::addressof(creationDateField), &tracking.creationDateIndex},
            {std::addressof(creatorField), &tracking.creatorIndex},
            {std::addressof(editDateField), &tracking.editDateIndex},
            {std::addressof(editorField), &tracking.editorIndex}};
        for (const auto& [name, index] : trackingFields) {
            LONG position = -1;
            if (!name->IsEmpty()) fieldsIndexes->GetFieldIndex(*name, &position, index);
        }
        LONG count = 0;
        layer->GetPropertyCount(&count);
        ComPtr<IFields> fields;
        if (HRESULT hr = buffer->get_Fields(&fields); FAILED(hr)) return hr;
        BString startField, endField;
        if (timeAwareTransformer) {
            layer->GetStartTimeFieldName(&startField);
            layer->GetEndTimeFieldName(&endField);
        }
        String warnings;
        ComPtr<IXssPrevention> xss;

        for (LONG i = 0; i < count; ++i) {
            BString name;
            if (FAILED(layer->GetPropertyName(i, &name)) || !name.Get()) return E_POINTER;
            // Skipped before the index lookup, so an excluded field may be missing from the buffer
            // without causing an error.
            if (layer->GetFieldNamesToExcludeFromEditing().count(String(name.view()))) continue;
            LONG position = -1, propertyIndex = -1;
            if (HRESULT hr = fieldsIndexes->GetFieldIndex(name, &position, &propertyIndex); FAILED(hr)) return hr;
            // A layer property with no column in the buffer stops the whole write, even if the
            // client sent no value for it.
            if (position < 0) {
                String message;
                message.Format(u"Invalid index for field: %s in %s.", name.view(), nameText.view());
                SynchronizeUtil::LogMessageIntoServer(1, c_source, 90012, message);
                return E_FAIL;
            }
            FSPropertyInfo* info = nullptr;
            if (FAILED(layer->GetPropertyInfo(i, info)) || !info) return E_POINTER;
            SHORT ownEditable = 0;
            info->GetEditable(&ownEditable);
            // The override flag forces every field, the list only the ones it names. Forced fields
            // count as editable and are written through IRowBufferImpl below, while the property's
            // own flag is kept apart in ownEditable because the default handling chooses its
            // setter by it.
            const bool isForced = overrideFlag || forced.count(position);
            const bool editable = ownEditable || isForced;

            Variant value;
            if (FAILED(m_properties->GetProperty(name, &value))) {
                // InitFieldDefaults found no default for such a field, so a new object without a
                // value would hold a null the field cannot take. In the other cases a missing
                // value leaves the column as the earlier stages or the stored row have it.
                if (newObject && fieldDefaults &&
                    layer->GetNonNullableFieldsWithNoDefaultValues().count(String(name.view()))) {
                    Inform(information, 90012, u"Property: %s in %s cannot be null.", name.view(), place.view());
                    return FdaCoreUtil::ChainError(MakeHResult(0x80040659), IRowBuffer::iid,
                                                   GdbCoreUtil::GetUnQualifiedNameForServer(name));
                }
                continue;
            }

            // Tracking fields leave the normal path here, before the NaN, default and editability
            // rules, because SetAnEditorTrackingValue has rules of its own.
            if (i == tracking.creationDateIndex || i == tracking.creatorIndex || i == tracking.editDateIndex ||
                i == tracking.editorIndex) {
                // A name the client gives itself is untrusted text like any other.
                if ((i == tracking.creatorIndex || i == tracking.editorIndex) && !m_editorTrackingValuesSet &&
                    IsUntrustedText(layer, i, value)) {
                    if (HRESULT hr = ScreenUntrustedText(layer, xss, name, place, value, nullptr, errorCode,
                                                         errorDescription);
                        FAILED(hr))
                        return hr;
                }
                tavoFieldType type = tavoFieldTypeString;
                info->GetType(&type);
                LONG index = i;
                if (HRESULT hr = SetAnEditorTrackingValue(impl, newObject, trackingFlag, dateFieldsTransformer, layer,
                                                          name, type, index, position, value, tracking);
                    FAILED(hr))
                    return WriteFailed(hr);
                continue;
            }

            // This must come before the test for empty values: NaN becomes an explicit VT_NULL,
            // which goes on to be written as a null and is not replaced by a default. The sentence
            // added to warnings reaches the caller in errorDescription if the write succeeds.
            if ((value.vt == VT_R8 && std::isnan(value.dblVal)) || (value.vt == VT_R4 && std::isnan(value.fltVal))) {
                Inform(information, 90014,
                       u"Input value for Property: %s in %s is NaN (not a number); using null value in place of NaN.",
                       name.view(), place.view());
                String sentence;
                sentence.Format(u" Value for %s is NaN (not a number); using null value in place of NaN.", name.view());
                warnings += sentence;
                value.Clear();
                value.vt = VT_NULL;
            }

            // An empty value on an existing object means no change, unless fieldDefaults asks for
            // the field's default. On a new object the property default is written, except with
            // subtypes, where the defaults set at the start already stand.
            if (IsEmptyValue(value)) {
                Variant fill;
                if (!newObject) {
                    if (!fieldDefaults) continue;
                    if (HRESULT hr = GetDefaultFieldValue(position, layer, &fill); FAILED(hr)) return hr;
                } else {
                    if (hasSubtypes) continue;
                    if (HRESULT hr = info->GetDefaultValue(&fill); FAILED(hr)) return hr;
                }
                if (!ownEditable && !impl) return E_NOINTERFACE;
                // The choice of setter follows the property's own editability: put_Value for an
                // editable field, IRowBufferImpl for one that is not. A forced field that is not
                // editable itself therefore still gets its default through IRowBufferImpl.
                HRESULT hr = ownEditable ? buffer->put_Value(position, fill) : impl->SetValue(position, fill);
                if (FAILED(hr)) return WriteFailed(hr);
                continue;
            }

            // A value for a read-only field is no error: it is dropped, with a level-5 log line in
            // most cases. A new object gets the property's default in its place, unless subtype
            // defaults were set before.
            if (!editable) {
                if (newObject) {
                    if (hasSubtypes) continue;
                    Variant fill;
                    if (HRESULT hr = info->GetDefaultValue(&fill); FAILED(hr)) return hr;
                    if (!impl) return E_NOINTERFACE;
                    if (HRESULT hr = impl->SetValue(position, fill); FAILED(hr)) return WriteFailed(hr);
                    Inform(information, 90014,
                           u"Property: %s in %s is not editable, ignoring the supplied value. Using the default value "
                           u"for the property for this new object.",
                           name.view(), place.view());
                } else {
                    Inform(information, 90014,
                           u"Property: %s in %s is not editable, ignoring the supplied value for the property.",
                           name.view(), place.view());
                }
                continue;
            }

            // Applies to the layer's start and end time fields, compared without regard to case.
            // An empty result from the transformer leaves the client's value in place, so a time
            // that could not be converted is not lost.
            if (timeAwareTransformer && (CompareNoCase(name.view(), startField.view()) == 0 ||
                                         CompareNoCase(name.view(), endField.view()) == 0)) {
                Variant converted;
                if (HRESULT hr = TransformTime(timeAwareTransformer, value, &converted); FAILED(hr)) return hr;
                if (converted.vt != VT_EMPTY || value.vt == VT_EMPTY) value = std::move(converted);
            }
            tavoFieldType type = tavoFieldTypeString;
            info->GetType(&type);
            SHORT isDate = 0;
            // IsDateField has the last word: a field of date type that it does not confirm keeps
            // the client's value unconverted. As above, an empty result does not replace the
            // value.
            if (dateFieldsTransformer && type == tavoFieldTypeDate && SUCCEEDED(layer->IsDateField(name, &isDate)) &&
                isDate) {
                Variant converted;
                if (HRESULT hr = TransformTime(dateFieldsTransformer, value, &converted); FAILED(hr)) return hr;
                if (converted.vt != VT_EMPTY || value.vt == VT_EMPTY) value = std::move(converted);
            }

            // Text is not screened on this path. ValidateContent does that for editable properties
            // and stores the encoded text back into m_properties, where this loop reads it.
            if (!isForced) {
                if (HRESULT hr = buffer->put_Value(position, value); FAILED(hr)) {
                    Inform(information, 90014, u"Setting of value for Property: %s in %s failed.", name.view(),
                           place.view());
                    // Reject is called to fill errorCode and errorDescription. Its result is
                    // dropped, so the caller receives the setter's own failure through
                    // WriteFailed.
                    FeatureEditTexts::Reject(tavoFSErrorSetValueFailed, name, errorCode, errorDescription);
                    return WriteFailed(hr);
                }
                continue;
            }
            // Forced values skip the client's editability: their text passes the XSS rule here.
            if (IsUntrustedText(layer, i, value)) {
                if (HRESULT hr = ScreenUntrustedText(layer, xss, name, place, value, nullptr, errorCode, errorDescription);
                    FAILED(hr))
                    return hr;
            }
            if (!impl) return E_NOINTERFACE;
            if (HRESULT hr = impl->SetValue(position, value); FAILED(hr)) return WriteFailed(hr);
        }

        // Annotation and dimension of a mobile geodatabase are kept in the table's reference.
        ComPtr<IFeature> feature(featureBuffer.Get());
        // A buffer that is not itself a feature keeps the simple type, so it is never projected.
        tavoFeatureType featureType = tavoFTSimple;
        if (feature) feature->get_FeatureType(&featureType);
        if ((featureType == tavoFTAnnotation || featureType == tavoFTDimension) && IsConnectedToSqliteWorkspace(feature)) {
            if (HRESULT hr = ProjectExtensionFeature(feature); FAILED(hr)) return hr;
        }

        // Runs after the loop because it depends on the written marks that
        // SetAnEditorTrackingValue leaves in tracking. It needs tracking values from the service,
        // and with trackingFlag set nothing is stamped.
        if (!trackingFlag && m_editorTrackingValuesSet) {
            if (HRESULT hr = SetUnProcessedEditorTrackingValues(impl, tracking, fields, newObject, creationDateField,
                                                                creatorField, editDateField, editorField);
                FAILED(hr))
                return WriteFailed(hr);
        }
        *errorDescription = warnings.MakeBSTR();
        // On success errorDescription carries the NaN warnings, so a caller must judge the outcome
        // by the result code and not by the presence of text. A null string here means that the
        // allocation failed.
        return *errorDescription ? S_OK : E_OUTOFMEMORY;
    });
}

// Completes the geometry to suit the layer and puts it into the buffer's shape field. It works on
// m_geometry itself: a missing spatial reference, default Z values and a vertical system stay on
// that object after the call. PopulateBuffer3 has already checked that the geometry and the
// feature buffer exist.
HRESULT FSGraphicFeature::WriteGeometry(IRowBuffer* buffer, IFSFieldsIndexes* fieldsIndexes,
                                        FSGraphicFeatureClass* layer, ISpatialReference* spatialReference,
                                        SHORT newObject, bool information, const String& nameText,
                                        const String& placeText, LONG* errorCode, BSTR* errorDescription) {
    IGeometry* geometry = m_geometry.Get();
    ComPtr<ISpatialReference> own;
    geometry->get_SpatialReference(&own);
    // The reference given by the caller comes first, the layer's second. It is only attached: the
    // coordinates are not transformed but taken to be in that system already.
    if (!own) {
        ComPtr<ISpatialReference> given(spatialReference);
        if (!given) layer->GetSpatialReference(&given);
        if (given) geometry->putref_SpatialReference(given.Get());
    }

    VARIANT_BOOL zAware = VARIANT_FALSE, zSimple = VARIANT_FALSE;
    if (ComPtr<IZAware> z(geometry); z) {
        z->get_ZAware(&zAware);
        z->get_ZSimple(&zSimple);
    }
    const bool isLayer = layer->GetTableState() != tavoGFSTable;
    SHORT hasZ = 0, hasZDefault = 0;
    layer->GetHasZ(&hasZ);
    layer->GetHasZDefault(&hasZDefault);
    // Both flags are needed for the client's Z values to stay. A geometry that is Z-aware but not
    // Z-simple lacks some valid Z, and then all its Z values are replaced by the default, the good
    // ones included.
    if (isLayer && hasZ && hasZDefault && !(zAware && zSimple)) {
        double zDefault = 0.0;
        layer->GetZDefault(&zDefault);
        if (HRESULT hr = SetDefaultZValues(geometry, zDefault); FAILED(hr)) return hr;
    }

    if (!newObject) {
        SHORT allowWithoutM = 0, hasM = 0;
        layer->GetAllowUpdateWithoutMValues(&allowWithoutM);
        layer->GetHasM(&hasM);
        ComPtr<IMAware> m(geometry);
        VARIANT_BOOL mAware = VARIANT_FALSE;
        // The M rule of ValidateContent again for existing objects, but a failure here shows only
        // in the log and in E_FAIL. A geometry without IMAware passes this test, while
        // ValidateContent counts it as lacking M.
        if (isLayer && !allowWithoutM && hasM && m && SUCCEEDED(m->get_MAware(&mAware)) && !mAware) {
            String message;
            message.Format(u"The input geometry does not contain M-Values in %s for M-aware layer %s.", nameText.view(),
                           placeText.view());
            SynchronizeUtil::LogMessageIntoServer(1, c_source, 90012, message);
            return E_FAIL;
        }
    }

    VARIANT_BOOL empty = VARIANT_FALSE;
    // An empty geometry is allowed: it is noted in the log and written like any other.
    if (SUCCEEDED(geometry->get_IsEmpty(&empty)) && empty) Inform(information, 90014, u"Input Geometry is empty.");

    // Read again because the geometry may have been given a reference above.
    own.Reset();
    geometry->get_SpatialReference(&own);
    ComPtr<ISpatialReference> tableSr = TableSpatialReference(buffer);
    if (!tableSr) {
        SynchronizeUtil::LogMessageIntoServer(5, c_source, 90014, u"Can't retrieve dataset spatial reference.");
        return E_FAIL;
    }

    // The vertical system is tried on a copy: the geometry's reference may be the caller's
    // or the layer's, shared with other geometries.
    ComPtr<ISpatialReference3> own3(own.Get()), table3(tableSr.Get());
    ComPtr<IVerticalCoordinateSystem> ownVcs, tableVcs;
    if (own3) own3->get_VerticalCoordinateSystem(&ownVcs);
    if (table3) table3->get_VerticalCoordinateSystem(&tableVcs);
    // Only a geometry without a vertical system, going into a table that has one, needs this step.
    // If its reference plus the table's vertical system equals the table's reference, the geometry
    // takes the copy. If they still differ, in the horizontal system for example, the geometry
    // keeps its own reference.
    if (own3 && table3 && !ownVcs && tableVcs) {
        ComPtr<ISpatialReference> copy;
        if (HRESULT hr = CopyOf(own.Get(), copy); FAILED(hr)) return hr;
        ComPtr<ISpatialReference3> copy3(copy.Get());
        if (copy3 && SUCCEEDED(copy3->putref_VerticalCoordinateSystem(tableVcs.Get()))) {
            VARIANT_BOOL equal = VARIANT_FALSE;
            ComPtr<IClone> copyClone(copy.Get()), tableClone(tableSr.Get());
            if (copyClone && tableClone && SUCCEEDED(copyClone->IsEqual(tableClone.Get(), &equal)) && equal)
                geometry->putref_SpatialReference(copy.Get());
        }
    }

    LONG geometryIndex = -1;
    fieldsIndexes->get_GeometryFieldIndex(&geometryIndex);
    // Without a shape field in the map there is nothing to store, and that counts as success.
    if (geometryIndex == -1) return S_OK;
    const Variant shape(static_cast<IUnknown*>(geometry));
    ComPtr<IFeatureBuffer> featureBuffer(buffer);
    const HRESULT hr = featureBuffer->put_Value(geometryIndex, shape);
    if (SUCCEEDED(hr)) return S_OK;
    // Drops the COM error object that the failed setter may have left on this thread, so its text
    // is not taken for the error reported below.
    SetErrorInfo(0, nullptr);
    // The two Z failures get their own service error, which tells the client what to add. Any
    // other failure is reported as a geometry that could not be set.
    const tavoFSBaseClassErrors value = hr == GDB_E_SHAPE_NOT_Z_AWARE || hr == GDB_E_SHAPE_Z_NOT_NUMBER
                                            ? tavoFSErrorGeometryMissingZ
                                            : tavoFSErrorGeometryNotSet;
    SynchronizeUtil::LogMessageIntoServer(1, c_source, 90012, FeatureEditTexts::Message(value, nullptr));
    FeatureEditTexts::Reject(value, nullptr, errorCode, errorDescription);
    // The caller gets the setter's original code, while errorCode and errorDescription carry the
    // service's error.
    return hr;
}

// Gives all vertices of a point, multipoint, polyline or polygon the same Z, by the means that
// suits the type. Z-awareness is switched on before any Z is set, since a geometry that is not
// Z-aware does not carry Z values. NaN is refused, because it would leave the geometry without
// valid Z values. Types with no case of their own are left unchanged with S_OK.
HRESULT FSGraphicFeature::SetDefaultZValues(IGeometry* geometry, double z) {
    if (!geometry || std::isnan(z)) return E_INVALIDARG;
    tavoGeometryType type = tavoGeometryNull;
    if (HRESULT hr = geometry->get_GeometryType(&type); FAILED(hr)) return hr;
    ComPtr<IZAware> aware(geometry);
    switch (type) {
        case tavoGeometryPoint: {
            ComPtr<IPoint> point(geometry);
            if (!point || !aware) return E_POINTER;
            if (HRESULT hr = aware->put_ZAware(VARIANT_TRUE); FAILED(hr)) return hr;
            return point->put_Z(z);
        }
        case tavoGeometryMultipoint: {
            ComPtr<IPointCollection> points(geometry);
            if (!points || !aware) return E_POINTER;
            if (HRESULT hr = aware->put_ZAware(VARIANT_TRUE); FAILED(hr)) return hr;
            if (HRESULT hr = SetZDefaults(points.Get(), z); FAILED(hr)) return hr;
            // The points were changed one by one through the collection, so the geometry is told
            // to drop what it has cached about itself.
            if (ComPtr<IGeometryChanged> changed(geometry); changed) changed->Changed();
            return S_OK;
        }
        case tavoGeometryPolyline:
        case tavoGeometryPolygon: {
            if (!aware) return E_POINTER;
            if (HRESULT hr = aware->put_ZAware(VARIANT_TRUE); FAILED(hr)) return hr;
            ComPtr<IZ> zs(geometry);
            if (!zs) return E_POINTER;
            return zs->SetConstantZ(z);
        }
        case tavoGeometryEnvelope: {
            ComPtr<IEnvelope> envelope(geometry);
            if (!envelope || !aware) return E_POINTER;
            if (HRESULT hr = aware->put_ZAware(VARIANT_TRUE); FAILED(hr)) return hr;
            ComPtr<IPoint> corners[2];
            if (HRESULT hr = envelope->get_LowerLeft(&corners[0]); FAILED(hr)) return hr;
            if (HRESULT hr = envelope->get_UpperRight(&corners[1]); FAILED(hr)) return hr;
            for (const ComPtr<IPoint>& corner : corners) {
                ComPtr<IZAware> cornerAware(corner.Get());
                if (!corner || !cornerAware) return E_POINTER;
                if (HRESULT hr = cornerAware->put_ZAware(VARIANT_TRUE); FAILED(hr)) return hr;
                if (HRESULT hr = corner->put_Z(z); FAILED(hr)) return hr;
            }
            return S_OK;
        }
        default:
            return S_OK;
    }
}

// Goes through the collection point by point. A failure stops the loop, and the points before it
// keep their new Z.
HRESULT FSGraphicFeature::SetZDefaults(IPointCollection* points, double z) {
    if (!points) return E_INVALIDARG;
    LONG count = 0;
    if (HRESULT hr = points->get_PointCount(&count); FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPoint> point;
        if (HRESULT hr = points->get_Point(i, &point); FAILED(hr)) return hr;
        if (HRESULT hr = point->put_Z(z); FAILED(hr)) return hr;
        // The point read from the collection may be a copy, so the new Z must be written back at
        // the same index.
        if (HRESULT hr = points->UpdatePoint(i, point.Get()); FAILED(hr)) return hr;
    }
    return S_OK;
}

// Every failure on the way to the workspace answers false, so a feature that cannot be traced to
// its database is simply not projected.
bool FSGraphicFeature::IsConnectedToSqliteWorkspace(const ComPtr<IFeature>& feature) const {
    ComPtr<ITable> table;
    if (!feature || FAILED(feature->get_Table(&table)) || !table) return false;
    ComPtr<IDataset> dataset(table.Get());
    ComPtr<IWorkspace> workspace;
    if (!dataset || FAILED(dataset->get_Workspace(&workspace))) return false;
    return GdbCoreUtil::IsSqliteGDBWorkspace(workspace.Get());
}

// Projects the feature to the spatial reference of its own table. A feature without
// IFeatureProject is left alone and counts as done, and other success codes are folded into S_OK.
HRESULT FSGraphicFeature::ProjectExtensionFeature(const ComPtr<IFeature>& feature) const {
    ComPtr<ISpatialReference> sr = TableSpatialReference(feature.Get());
    ComPtr<IFeatureProject> project(feature.Get());
    if (!project) return S_OK;
    HRESULT hr = project->Project(sr.Get());
    return FAILED(hr) ? hr : S_OK;
}

// Writes one tracking field and marks it as written, so that SetUnProcessedEditorTrackingValues
// does not stamp it again. If the service supplies the values, the user fields take
// m_editorTrackingUser in place of the client's text, and the creation fields are written for new
// objects only. The dates come from the value passed in.
HRESULT FSGraphicFeature::SetAnEditorTrackingValue(ComPtr<IRowBufferImpl>& impl, SHORT& newObject, SHORT trackingFlag,
                                                   ITimeValueTransformer* dateFieldsTransformer,
                                                   FSGraphicFeatureClass* layer, BString name, tavoFieldType type,
                                                   LONG& propertyIndex, LONG& position, Variant& value,
                                                   editorTrackingIndexAndResult& tracking) {
    SHORT isDate = 0;
    if (layer) layer->IsDateField(name, &isDate);
    if (dateFieldsTransformer && type == tavoFieldTypeDate && !trackingFlag && isDate) {
        // Null and empty values are not converted. They reach the VT_DATE tests below, which leave
        // the column alone.
        if (value.vt != VT_EMPTY && value.vt != VT_NULL) {
            ComPtr<ITimeValueConversion> conversion(dateFieldsTransformer);
            Variant converted;
            if (conversion) {
                if (HRESULT hr = conversion->ConvertValue(value, &converted); FAILED(hr)) return hr;
            }
            value = std::move(converted);
        }
    } else if (trackingFlag) {
        ComPtr<IRow> row(impl.Get());
        if (!row) return E_NOINTERFACE;
        ComPtr<IFields> fields;
        if (HRESULT hr = row->get_Fields(&fields); FAILED(hr)) return hr;
        ComPtr<IField> field;
        if (HRESULT hr = fields->get_Field(position, &field); FAILED(hr)) return hr;
        VARIANT_BOOL nullable = VARIANT_FALSE;
        if (HRESULT hr = field->get_IsNullable(&nullable); FAILED(hr)) return hr;
        // With trackingFlag set, a nullable tracking field is left unwritten and unmarked. Only a
        // field that must have a value goes on to be written.
        if (nullable) return S_OK;
    }
    if (!impl) return E_NOINTERFACE;
    const bool serviceValues = m_editorTrackingValuesSet != 0;
    if (propertyIndex == tracking.creatorIndex) {
        // On an update with service values the stored creator is kept, yet the field is still
        // marked as written. With newObject 0 and service values set, for example, SetValue is not
        // called and creatorWritten becomes true.
        if (!serviceValues || newObject) {
            if (HRESULT hr = impl->SetValue(position, serviceValues ? m_editorTrackingUser : value); FAILED(hr))
                return hr;
        }
        tracking.creatorWritten = true;
    } else if (propertyIndex == tracking.editorIndex) {
        if (HRESULT hr = impl->SetValue(position, serviceValues ? m_editorTrackingUser : value); FAILED(hr)) return hr;
        tracking.editorWritten = true;
    } else if (propertyIndex == tracking.creationDateIndex) {
        // A value that is not a date is ignored without an error and the mark stays false, so the
        // service's own date can still be stamped after the loop.
        if (value.vt != VT_DATE) return S_OK;
        if (!serviceValues || newObject) {
            if (HRESULT hr = impl->SetValue(position, value); FAILED(hr)) return hr;
        }
        tracking.creationDateWritten = true;
    } else if (propertyIndex == tracking.editDateIndex) {
        if (value.vt != VT_DATE) return S_OK;
        if (HRESULT hr = impl->SetValue(position, value); FAILED(hr)) return hr;
        tracking.editDateWritten = true;
    }
    return S_OK;
}

// Stamps the service's date and user into the tracking fields that the attribute loop did not
// write, for instance because the client sent no value for them. On an update where none was
// written, the edit date and editor are stamped and the two creation fields are passed over.
HRESULT FSGraphicFeature::SetUnProcessedEditorTrackingValues(const ComPtr<IRowBufferImpl>& impl,
                                                             const editorTrackingIndexAndResult& tracking,
                                                             const ComPtr<IFields>& fields, SHORT& newObject,
                                                             BString& creationDateField, BString& creatorField,
                                                             BString& editDateField, BString& editorField) {
    if (!fields) return E_POINTER;
    const struct {
        bool written;
        bool newOnly;
        BString& name;
        const VARIANT& value;
    } stamps[] = {{tracking.creationDateWritten, true, creationDateField, m_editorTrackingDate},
                  {tracking.creatorWritten, true, creatorField, m_editorTrackingUser},
                  {tracking.editDateWritten, false, editDateField, m_editorTrackingDate},
                  {tracking.editorWritten, false, editorField, m_editorTrackingUser}};
    for (const auto& stamp : stamps) {
        if (stamp.written || (stamp.newOnly && !newObject) || stamp.name.IsEmpty()) continue;
        LONG position = -1;
        fields->FindField(stamp.name, &position);
        // The position comes from the buffer's own fields, so a tracking field that the layer
        // names but the buffer lacks is skipped.
        if (position < 0) continue;
        if (!impl) return E_NOINTERFACE;
        if (HRESULT hr = impl->SetValue(position, stamp.value); FAILED(hr)) return hr;
    }
    return S_OK;
}

// Finds a field's default in two steps: the table's default for the field, then the default for
// the subtype in force, which wins unless it is null. The subtype comes from the client's value if
// that is a 16-bit or 32-bit integer, otherwise from the table. Sending subtype 3 as VT_I4 thus
// asks for the field's default under subtype 3.
HRESULT FSGraphicFeature::GetDefaultFieldValue(LONG position, FSGraphicFeatureClass* layer, VARIANT* value) {
    if (!layer || !value) return E_INVALIDARG;
    if (!m_properties) return E_POINTER;
    // The result is set to null before any call that can fail, so a failed table or field lookup
    // leaves a null and not an old value.
    VariantClear(value);
    value->vt = VT_NULL;
    ComPtr<ITable> table;
    if (HRESULT hr = layer->GetTable(&table); FAILED(hr)) return hr;
    ComPtr<IFields> fields;
    if (HRESULT hr = table->get_Fields(&fields); FAILED(hr)) return hr;
    ComPtr<IField> field;
    if (HRESULT hr = fields->get_Field(position, &field); FAILED(hr)) return hr;
    Variant fieldDefault;
    if (HRESULT hr = field->get_DefaultValue(&fieldDefault); FAILED(hr)) return hr;
    if (HRESULT hr = VariantCopy(value, &fieldDefault); FAILED(hr)) return hr;

    ComPtr<ISubtypes> subtypes(table.Get());
    if (!subtypes) return S_OK;
    const String subtypeField = layer->GetSubtypeFieldName();
    LONG subtypePosition = -1;
    fields->FindField(subtypeField, &subtypePosition);
    LONG defaultCode = 0;
    // The subtype field itself takes the table's default subtype code. If that cannot be read, the
    // field default copied above stands.
    if (subtypePosition == position) {
        if (SUCCEEDED(subtypes->get_DefaultSubtypeCode(&defaultCode))) {
            VariantClear(value);
            value->vt = VT_I4;
            value->lVal = defaultCode;
        }
        return S_OK;
    }
    Variant sent;
    LONG code = -1;
    if (!subtypeField.IsEmpty() && SUCCEEDED(m_properties->GetProperty(subtypeField, &sent))) code = SubtypeCodeOf(sent);
    // Without a usable code the field default already in value is the answer, so this failure is
    // not reported.
    if (code == -1 && FAILED(subtypes->get_DefaultSubtypeCode(&code))) return S_OK;
    BString fieldName;
    field->get_Name(&fieldName);
    Variant subtypeDefault;
    // A null subtype default does not erase the field default.
    if (SUCCEEDED(subtypes->get_DefaultValue(code, fieldName, &subtypeDefault)) && subtypeDefault.vt != VT_NULL) {
        VariantClear(value);
        VariantCopy(value, &subtypeDefault);
    }
    return S_OK;
}

// Lets the row itself fill in the defaults of its subtype: the one the client sent, or the table's
// default if the subtype field was not sent. A layer without a subtype field, or an object without
// attributes, is left as it is.
HRESULT FSGraphicFeature::InitSubTypeBasedDefaults(IRowBuffer* buffer, FSGraphicFeatureClass* layer) {
    if (!buffer || !layer) return E_POINTER;
    const String subtypeField = layer->GetSubtypeFieldName();
    if (subtypeField.IsEmpty() || !m_properties) return S_OK;
    ComPtr<ITable> table;
    layer->GetTable(&table);
    ComPtr<ISubtypes> subtypes(table.Get());
    if (!subtypes) return E_POINTER;
    Variant sent;
    LONG code = -1;
    if (SUCCEEDED(m_properties->GetProperty(subtypeField, &sent))) {
        code = SubtypeCodeOf(sent);
    } else {
        subtypes->get_DefaultSubtypeCode(&code);
    }
    ComPtr<IRowSubtypes> rowSubtypes(buffer);
    if (!rowSubtypes) return E_POINTER;
    // The code must be set first, because InitDefaultValues takes the defaults of the subtype the
    // row has at that moment.
    rowSubtypes->put_SubtypeCode(code);
    rowSubtypes->InitDefaultValues();
    return S_OK;
}

// Writes each field's default from GetDefaultFieldValue straight into the buffer. It goes by the
// table's fields, not the layer's properties, so it also reaches columns that the layer does not
// expose.
HRESULT FSGraphicFeature::InitFieldDefaults(IRowBuffer* buffer, FSGraphicFeatureClass* layer) {
    if (!buffer || !layer) return E_POINTER;
    ComPtr<ITable> table;
    if (HRESULT hr = layer->GetTable(&table); FAILED(hr)) return hr;
    ComPtr<IFields> fields;
    if (HRESULT hr = table->get_Fields(&fields); FAILED(hr)) return hr;
    LONG count = 0;
    if (HRESULT hr = fields->get_FieldCount(&count); FAILED(hr)) return hr;
    ComPtr<IRowBufferImpl> impl(buffer);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (HRESULT hr = fields->get_Field(i, &field); FAILED(hr)) return hr;
        tavoFieldType type = tavoFieldTypeString;
        if (HRESULT hr = field->get_Type(&type); FAILED(hr)) return hr;
        // The engine's new buffer holds the object id, GlobalID and shape it starts with.
        if (type == tavoFieldTypeOID || type == tavoFieldTypeGlobalID || type == tavoFieldTypeGeometry) continue;
        Variant fill;
        // The result is not tested: if a table or field lookup fails, fill is still null and the
        // next line skips the field, just as for a field with no default.
        GetDefaultFieldValue(i, layer, &fill);
        if (fill.vt == VT_NULL || fill.vt == VT_EMPTY) continue;
        VARIANT_BOOL editable = VARIANT_FALSE;
        field->get_Editable(&editable);
        if (!editable && !impl) return E_NOINTERFACE;
        // The field's own editability decides the setter, as in PopulateBuffer3, so read-only
        // columns receive their defaults through IRowBufferImpl.
        HRESULT hr = editable ? buffer->put_Value(i, fill) : impl->SetValue(i, fill);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
