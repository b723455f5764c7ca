/*
 * Holds one feature's values and fills them from a geodatabase row. Init builds a field-index map
 * and passes it to Init2, which takes the shape, lets the time transformers change the row, and
 * only then copies the mapped values into a new property set. MapEditorTrackingUser works last, on
 * the values stored there. The getters and setters share the property set and the geometry with
 * their callers by reference, so a change made through one holder is seen by all others.
 */
#include "featureservice/FSGraphicFeature.h"

#include "featureservice/FSExtractionHelpers.h"
#include "featureservice/FSFieldsIndexes.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/com/Guard.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/StringArray.h"
#include "platform/geometry/Geometry.h"
#include "platform/service/AccessControl.h"
#include "platform/service/Time.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/zendar/ServerIdentity.h"

// The state decides later whether Init2 reads a shape at all. The feature starts without
// properties or geometry.
FSGraphicFeature::FSGraphicFeature(tavoGFSObjectState objectState) : m_objectState(objectState) {}

FSGraphicFeature::FSGraphicFeature(const FSGraphicFeature& other) = default;

FSGraphicFeature& FSGraphicFeature::operator=(const FSGraphicFeature& other) {
    if (this == &other) return *this;
    // The values first: a copy that runs out of memory leaves the feature as it was.
    Variant user(other.m_editorTrackingUser), date(other.m_editorTrackingDate);
    m_editorTrackingUser = std::move(user);
    m_editorTrackingDate = std::move(date);
    // From here on only plain values and reference counts change, so no step needs memory and the
    // assignment cannot stop halfway.
    m_objectState = other.m_objectState;
    m_properties = other.m_properties;
    m_geometry = other.m_geometry;
    m_editorTrackingValuesSet = other.m_editorTrackingValuesSet;
    m_skipGeometryUpdate = other.m_skipGeometryUpdate;
    return *this;
}

FSGraphicFeature::~FSGraphicFeature() {
    m_editorTrackingUser.Clear();
    m_editorTrackingDate.Clear();
    // This gives up only the feature's own references; copies that share the geometry or the
    // property set keep theirs.
    m_geometry.Reset();
    m_properties.Reset();
}

HRESULT FSGraphicFeature::GetProperties(IPropertySet** properties) const {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    // S_FALSE passes a SUCCEEDED test, so callers must check the pointer or compare with S_OK.
    if (!m_properties) return S_FALSE;
    return m_properties->QueryInterface(IPropertySet::iid, reinterpret_cast<void**>(properties));
}

HRESULT FSGraphicFeature::SetProperties(IPropertySet* properties) {
    // Null is refused, so a property set can be replaced through this method but not removed.
    if (!properties) return E_POINTER;
    if (properties != m_properties.Get()) m_properties = properties;
    return S_OK;
}

HRESULT FSGraphicFeature::GetGeometry(IGeometry** geometry) const {
    if (!geometry) return E_POINTER;
    *geometry = m_geometry.Get();
    if (!*geometry) return S_FALSE;
    (*geometry)->AddRef();
    return S_OK;
}

HRESULT FSGraphicFeature::SetGeometry(IGeometry* geometry) {
    if (!geometry) return E_POINTER;
    if (geometry != m_geometry.Get()) m_geometry = geometry;
    return S_OK;
}

HRESULT FSGraphicFeature::SetEditorTrackingUserAndDate(const OLECHAR* user, const VARIANT& date) {
    return com::Guard(IUnknown::iid, [&]() -> HRESULT {
        // Both values are built before either member changes, so running out of memory leaves the
        // earlier pair intact. A null user is stored as an empty text.
        Variant u(user ? user : u""), d(date);
        m_editorTrackingUser = std::move(u);
        m_editorTrackingDate = std::move(d);
        m_editorTrackingValuesSet = VARIANT_TRUE;
        return S_OK;
    });
}

HRESULT FSGraphicFeature::ProcessGeometry(SHORT densifyCurves, double maxAllowableOffset) {
    // The geometry itself is handed over, not a clone, and copies of this feature hold the same
    // object.
    return DataExtractionUtil::ProcessGeometry(m_geometry.Get(), densifyCurves, maxAllowableOffset);
}

HRESULT FSGraphicFeature::Init(IRow* row, ISQLSyntax* sqlSyntax, const OLECHAR* subFields, SHORT blankAnonymousUsers,
                               FSGraphicFeatureClass* layer, ITimeValueTransformer* timeAwareTransformer,
                               ITimeValueTransformer* dateFieldsTransformer) {
    if (!row) return E_POINTER;
    ComPtr<IRowBuffer> buffer(row);
    ComPtr<IFSFieldsIndexes> map;
    // A map is built on every call. To read many rows of one layout, compute it once and call
    // Init2 for each row. A null layer is caught in there.
    HRESULT hr = SynchronizeUtil::GetFieldsIndexes(buffer.Get(), sqlSyntax, layer, subFields, &map);
    if (FAILED(hr)) return hr;
    return Init2(row, map.Get(), blankAnonymousUsers, layer, timeAwareTransformer, dateFieldsTransformer);
}

HRESULT FSGraphicFeature::Init2(IRow* row, IFSFieldsIndexes* fieldsIndexes, SHORT blankAnonymousUsers,
                                FSGraphicFeatureClass* layer, ITimeValueTransformer* timeAwareTransformer,
                                ITimeValueTransformer* dateFieldsTransformer) {
    if (!row || !fieldsIndexes || !layer) return E_POINTER;
    // Running out of memory (a log text, a name) ends the read with E_OUTOFMEMORY.
    return com::Guard(IRow::iid, [&]() -> HRESULT {
        // Reading a row cancels an earlier SetSkipGeometryUpdate.
        m_skipGeometryUpdate = false;
        // Null for a table row, which has no feature side; the shape is then not read.
        ComPtr<IFeature> feature(row);

        // A row with a missing or empty shape leaves the geometry as it was.
        LONG geometryIndex = -1;
        fieldsIndexes->get_GeometryFieldIndex(&geometryIndex);
        // The index stays negative when the map has no geometry field, for instance because the
        // sub-fields list did not name it.
        if (m_objectState == tavoGFSObjectStateFeature && feature && geometryIndex >= 0) {
            ComPtr<IGeometry> shape;
            VARIANT_BOOL empty = VARIANT_TRUE;
            if (SUCCEEDED(feature->get_Shape(&shape)) && shape && SUCCEEDED(shape->get_IsEmpty(&empty)) && !empty &&
                shape.Get() != m_geometry.Get())
                m_geometry = shape;
        }

        // The transformers change the row itself, so both must run before the loop below reads its
        // values, the time-aware one first.
        if (timeAwareTransformer) {
            if (HRESULT hr = timeAwareTransformer->TransformRow(row); FAILED(hr)) return hr;
        }
        if (dateFieldsTransformer) {
            if (HRESULT hr = dateFieldsTransformer->TransformRow(row); FAILED(hr)) return hr;
        }

        // A new set is made instead of emptying the old one, because copies of this feature may
        // still share that. A failure from here on loses the earlier properties.
        m_properties.Reset();
        ComPtr<IPropertySet> properties;
        if (FAILED(AfCreateInstance(CLSID_PropertySet, properties)) || !properties) return E_POINTER;
        m_properties = properties;

        SHORT allTrusted = 0, validateOnly = 0;
        layer->GetAllFieldsTrusted(&allTrusted);
        layer->GetXSSValidateInputOnly(&validateOnly);
        // Values are encoded only when both settings are off. Both variables start at 0, which is
        // the case that encodes.
        const bool encode = allTrusted == 0 && validateOnly != VARIANT_TRUE;
        ComPtr<IStringArray> names;
        fieldsIndexes->get_FieldNames(&names);
        if (!names) return E_POINTER;
        LONG count = 0;
        if (HRESULT hr = names->get_Count(&count); FAILED(hr)) return hr;

        for (LONG i = 0; i < count; ++i) {
            BString name;
            if (HRESULT hr = names->get_Element(i, &name); FAILED(hr)) return hr;
            LONG rowIndex = -1, propertyIndex = -1;
            if (HRESULT hr = fieldsIndexes->GetFieldIndex(name, &rowIndex, &propertyIndex); FAILED(hr)) return hr;
            FSPropertyInfo* info = nullptr;
            // The map yields two positions: the row index tells where to read the value, the
            // property index which description of the layer applies to it.
            layer->GetPropertyInfo(propertyIndex, info);
            if (!info) return E_POINTER;
            // GetFieldsIndexes adds no entry with a negative row index, so this concerns maps
            // filled elsewhere. The property is left out and the read goes on.
            if (rowIndex < 0) {
                ServerLogger logger;
                if (logger.WillLog(100)) {
                    BString where;
                    layer->GetDataSourceTypeAndName(&where);
                    String message;
                    message.Format(u"Invalid index for field: %s in %s.", name.view(), where.view());
                    logger.LogMessage(100, u"FSGraphicFeature::Init2", 90015, message);
                }
                continue;
            }
            Variant value;
            // A value that cannot be read is left out like an empty one, whereas the failures
            // further down end the read. VT_NULL passes and is stored.
            if (FAILED(row->get_Value(rowIndex, &value)) || value.vt == VT_EMPTY) continue;
            if (encode) {
                if (HRESULT hr = DataExtractionUtil::EncodeMaliciousContent(layer, info, value); FAILED(hr)) return hr;
            }
            BString propertyName;
            // The value is stored under the layer's name for the property, since the map's entry
            // may carry the spelling of the sub-fields list.
            if (HRESULT hr = info->GetName(&propertyName); FAILED(hr)) return hr;
            if (HRESULT hr = m_properties->SetProperty(propertyName, value); FAILED(hr)) return hr;
        }
        // Must follow the loop, because it looks up and replaces values already in the property
        // set.
        HRESULT hr = MapEditorTrackingUser(blankAnonymousUsers, layer);
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT FSGraphicFeature::MapEditorTrackingUser(SHORT blankAnonymousUsers, FSGraphicFeatureClass* layer) {
    if (blankAnonymousUsers == 0) return S_OK;
    if (!layer) return E_POINTER;
    ComPtr<IEditorTrackingInfo> tracking;
    layer->GetEditorTrackingInfo(&tracking);
    if (!tracking || !m_properties) return S_OK;
    BString creator, editor;
    tracking->get_CreatorFieldName(&creator);
    tracking->get_EditorFieldName(&editor);
    // The raw strings belong to creator and editor, which outlive the loop. An empty one means
    // that no such field is set and is skipped.
    for (BSTR field : {creator.Get(), editor.Get()}) {
        if (SysStringLen(field) == 0) continue;
        Variant value;
        // A field that was not read, or whose value is null or not a text, is passed over.
        if (FAILED(m_properties->GetProperty(field, &value)) || value.vt != VT_BSTR) continue;
        if (!GdbCoreUtil::IsUserAnonymous(value.bstrVal)) continue;
        // The name is overwritten with an empty text instead of being removed, so clients still
        // find the property.
        m_properties->SetProperty(field, Variant(u""));
    }
    return S_OK;
}

HRESULT FSGraphicFeature::TransformTime(ITimeValueTransformer* transformer, VARIANT value, VARIANT* converted) {
    if (!transformer) return S_OK;
    ComPtr<ITimeValueConversion> conversion(transformer);
    if (!conversion) return S_OK;
    if (!converted) return E_POINTER;
    // VariantCopy first clears its destination, so the caller must pass an initialised variant.
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return VariantCopy(converted, &value);
    return conversion->ConvertValue(value, converted);
}

HRESULT FSGraphicFeature::GetIndexInRowForQualifiedField(IFields* fields, ISQLSyntax* lookupSyntax,
                                                         ISQLSyntax* parseSyntax, const OLECHAR* fieldName,
                                                         LONG& index) {
    if (!fields || !lookupSyntax || !parseSyntax || !fieldName) return E_POINTER;
    BString database, owner, table, column;
    // Only the column part is used afterwards; the database, owner and table parts are dropped.
    // The name is parsed at once, without first trying it as a plain field name, and when parsing
    // fails the index is left as the caller set it.
    if (HRESULT hr = parseSyntax->ParseColumnName(fieldName, &database, &owner, &table, &column); FAILED(hr)) return hr;
    return fields->FindFieldWithSyntax(lookupSyntax, column, &index);
}
