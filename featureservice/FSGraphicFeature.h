// One feature of a feature-service layer, or one row of a feature-service table, as the
// service exchanges it with clients: its attribute values in a property set keyed by
// property name, its geometry, and the editor-tracking user and date the service stamps on
// the rows it writes. Rows read out (Init, Init2) have their untrusted text XSS-encoded
// and the names of anonymous creators and editors blanked.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/service/ServiceEnums.h"
#include "platform/ulmix/Variant.h"

struct IRow;
struct IFields;
struct IGeometry;
struct IPropertySet;
struct ISQLSyntax;
struct ITimeValueTransformer;
struct IFSFieldsIndexes;
class FSGraphicFeatureClass;

class QUORVEL_API FSGraphicFeature {
public:
    explicit FSGraphicFeature(tavoGFSObjectState objectState);
    // Copies share the property set and the geometry and copy the editor-tracking values
    // and flags.
    FSGraphicFeature(const FSGraphicFeature& other);
    FSGraphicFeature& operator=(const FSGraphicFeature& other);
    virtual ~FSGraphicFeature();

    // The property set with a reference for the caller; S_FALSE with null when there is none.
    HRESULT GetProperties(IPropertySet** properties) const;
    // E_POINTER for null.
    HRESULT SetProperties(IPropertySet* properties);
    // The geometry with a reference for the caller; S_FALSE with null when there is none.
    HRESULT GetGeometry(IGeometry** geometry) const;
    // E_POINTER for null.
    HRESULT SetGeometry(IGeometry* geometry);
    // The geometry is then neither validated nor written.
    void SetSkipGeometryUpdate() { m_skipGeometryUpdate = true; }
    bool GetSkipGeometryUpdate() const { return m_skipGeometryUpdate; }
    // The user and date to stamp into the editor-tracking fields; once set they stay set.
    HRESULT SetEditorTrackingUserAndDate(const OLECHAR* user, const VARIANT& date);
    SHORT GetEditorTrackingValuesSet() const { return m_editorTrackingValuesSet; }
    const VARIANT& GetEditorTrackingUser() const { return m_editorTrackingUser; }
    const VARIANT& GetEditorTrackingDate() const { return m_editorTrackingDate; }
    tavoGFSObjectState GetObjectState() const { return m_objectState; }

    // Densifies the true curves of the geometry and generalises it
    // (DataExtractionUtil::ProcessGeometry); S_OK without a geometry.
    HRESULT ProcessGeometry(SHORT densifyCurves, double maxAllowableOffset);

    // Reads the row into the feature through a field-index map of the sub-fields
    // (SynchronizeUtil::GetFieldsIndexes), then as Init2.
    HRESULT Init(IRow* row, ISQLSyntax* sqlSyntax, const OLECHAR* subFields, SHORT blankAnonymousUsers,
                 FSGraphicFeatureClass* layer, ITimeValueTransformer* timeAwareTransformer,
                 ITimeValueTransformer* dateFieldsTransformer);
    // Reads the row into the feature through the map: the shape of a feature of a layer
    // (a missing or empty shape leaves the geometry as it was), the row's dates through the
    // time-aware and then the date-fields transformer (each may be null; the row's buffer
    // changes), and a new property set of the mapped values under their properties' names:
    // an empty value gives no property, a null one a null property, untrusted text is
    // XSS-encoded unless the layer trusts all its fields or only validates input. With
    // blankAnonymousUsers non-zero, anonymous creator and editor names become "". A failure
    // ends the read; the property set keeps what was stored before it. E_POINTER for a
    // null row, map or description, with nothing changed.
    HRESULT Init2(IRow* row, IFSFieldsIndexes* fieldsIndexes, SHORT blankAnonymousUsers, FSGraphicFeatureClass* layer,
                  ITimeValueTransformer* timeAwareTransformer, ITimeValueTransformer* dateFieldsTransformer);

    // One date through the transformer's value side: VT_EMPTY and VT_NULL are copied as
    // they are. S_OK with `converted` untouched for a null transformer or one without a
    // value side; E_POINTER for a null `converted` otherwise.
    static HRESULT TransformTime(ITimeValueTransformer* transformer, VARIANT value, VARIANT* converted);

    // The position in the fields of the column a qualified name denotes: the name parsed
    // with parseSyntax, the column found with lookupSyntax. E_POINTER for null arguments.
    static HRESULT GetIndexInRowForQualifiedField(IFields* fields, ISQLSyntax* lookupSyntax, ISQLSyntax* parseSyntax,
                                                  const OLECHAR* fieldName, LONG& index);

private:
    // Blanks anonymous creator and editor names (flag non-zero).
    HRESULT MapEditorTrackingUser(SHORT blankAnonymousUsers, FSGraphicFeatureClass* layer);

    tavoGFSObjectState m_objectState;
    ComPtr<IPropertySet> m_properties;
    ComPtr<IGeometry> m_geometry;
    Variant m_editorTrackingUser;
    Variant m_editorTrackingDate;
    SHORT m_editorTrackingValuesSet = 0;
    bool m_skipGeometryUpdate = false;
};
