// One feature of a feature-service layer, or one row of a feature-service table, as the
// service exchanges it with clients: its attribute values in a property set keyed by
// property name, its geometry, and the editor-tracking user and date the service stamps on
// the rows it writes. Rows read out (Init, Init2) have their untrusted text XSS-encoded
// and the names of anonymous creators and editors blanked.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/service/ServiceEnums.h"
#include "platform/ulmix/Variant.h"

struct IRow;
struct IFields;
struct IGeometry;
struct IPropertySet;
struct ISQLSyntax;
struct ITimeValueTransformer;
struct IFSFieldsIndexes;
struct IRowBuffer;
struct IRowBufferImpl;
struct IFeature;
struct ISpatialReference;
struct IPointCollection;
struct ILongArray;
struct IReplicaFileLog;
struct IXssPrevention;
class FSGraphicFeatureClass;
class BString;

// Where the attribute stage found the four editor-tracking fields among the description's
// properties (-1: not mapped), and which of them it has dealt with.
struct editorTrackingIndexAndResult {
    LONG creationDateIndex = -1;
    LONG creatorIndex = -1;
    LONG editDateIndex = -1;
    LONG editorIndex = -1;
    bool creationDateWritten = false;
    bool creatorWritten = false;
    bool editDateWritten = false;
    bool editorWritten = false;
};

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

    // --- checking and writing a client's edit ---

    // Checks the feature against its layer before it is written: missing M values of an
    // update where the layer needs them (code 1002), a geometry update that the true-curve
    // rules forbid (1005), a null for an editable field that may not hold one (1001), and
    // untrusted text with markup (1006) or its encoding in place, as the layer's XSS
    // settings say. S_OK, or E_FAIL with the code and a new description for a rejection.
    // A validator that fails rejects the text; the encoded text replaces the client's in
    // the property set and a failed store is returned. E_INVALIDARG for a null layer,
    // E_POINTER for null outs. The log is not written.
    HRESULT ValidateContent(FSGraphicFeatureClass* layer, IRow* storedRow, LONG* errorCode, BSTR* errorDescription,
                            SHORT trueCurveClient, IReplicaFileLog* log);
    // Whether the true-curve rules of the layer let the stored feature's shape be changed
    // (-1) or not (0); the reasons go to the replica log at debug level (100).
    HRESULT IsGeometryUpdateable(FSGraphicFeatureClass* layer, IRow* storedRow, SHORT trueCurveClient,
                                 SHORT& updateable) const;

    // Writes the feature into the buffer through a field-index map of all fields, without
    // field defaults and forced fields.
    HRESULT PopulateBuffer(IRowBuffer* buffer, ISQLSyntax* sqlSyntax, FSGraphicFeatureClass* layer,
                           ISpatialReference* spatialReference, SHORT newObject, SHORT trackingFlag,
                           SHORT overrideFlag, ITimeValueTransformer* timeAwareTransformer,
                           ITimeValueTransformer* dateFieldsTransformer, LONG* errorCode, BSTR* errorDescription);
    // The same through a ready map.
    HRESULT PopulateBuffer2(IRowBuffer* buffer, IFSFieldsIndexes* fieldsIndexes, FSGraphicFeatureClass* layer,
                            ISpatialReference* spatialReference, SHORT newObject, SHORT trackingFlag,
                            SHORT overrideFlag, ITimeValueTransformer* timeAwareTransformer,
                            ITimeValueTransformer* dateFieldsTransformer, LONG* errorCode, BSTR* errorDescription);
    // Writes the feature into a new object's buffer or an updated row: defaults of a new
    // object, the geometry (spatial reference, Z defaults, M rule, vertical system; codes
    // 1014 and 1015 when it cannot be set), the attribute values with the editability,
    // NaN, time and editor-tracking rules, the projection of annotation and dimension in a
    // mobile geodatabase, and the editor-tracking stamps. On success the error description
    // is the warnings text. A failure leaves the buffer part-written: the caller discards it.
    HRESULT PopulateBuffer3(IRowBuffer* buffer, IFSFieldsIndexes* fieldsIndexes, FSGraphicFeatureClass* layer,
                            ISpatialReference* spatialReference, SHORT newObject, SHORT fieldDefaults,
                            SHORT trackingFlag, SHORT overrideFlag, ILongArray* forcedFields,
                            ITimeValueTransformer* timeAwareTransformer, ITimeValueTransformer* dateFieldsTransformer,
                            LONG* errorCode, BSTR* errorDescription);

    // Stamps the editor-tracking fields that the marks leave unwritten (creation date and
    // creator for a new object only) with the feature's values; fields the collection
    // lacks are passed over.
    HRESULT SetUnProcessedEditorTrackingValues(const ComPtr<IRowBufferImpl>& impl,
                                               const editorTrackingIndexAndResult& tracking,
                                               const ComPtr<IFields>& fields, SHORT& newObject,
                                               BString& creationDateField, BString& creatorField,
                                               BString& editDateField, BString& editorField);
    // The default of the field at the position: the field's own, the subtype's where the
    // table has subtypes (by the client's subtype code, else the default code), the default
    // subtype code for the subtype field itself.
    HRESULT GetDefaultFieldValue(LONG position, FSGraphicFeatureClass* layer, VARIANT* value);
    // Gives a new object the defaults of the client's subtype (or the default subtype).
    HRESULT InitSubTypeBasedDefaults(IRowBuffer* buffer, FSGraphicFeatureClass* layer);
    // Gives a new object the default of every field that has one; the object id, GlobalID
    // and shape fields keep what the engine put into the new buffer.
    HRESULT InitFieldDefaults(IRowBuffer* buffer, FSGraphicFeatureClass* layer);

private:
    // Checks (reject) or encodes one untrusted text value by the layer's XSS settings.
    // Rejection: E_FAIL with code 1006 and its description. *changed tells whether the
    // value was replaced by its encoded form.
    static HRESULT ScreenUntrustedText(FSGraphicFeatureClass* layer, ComPtr<IXssPrevention>& xss,
                                       const OLECHAR* name, const OLECHAR* placeText, Variant& value, bool* changed,
                                       LONG* errorCode, BSTR* errorDescription);
    // Whether a text value of the property must pass the layer's XSS rule before it is written.
    static bool IsUntrustedText(FSGraphicFeatureClass* layer, LONG propertyIndex, const VARIANT& value);
    HRESULT SetAnEditorTrackingValue(ComPtr<IRowBufferImpl>& impl, SHORT& newObject, SHORT trackingFlag,
                                     ITimeValueTransformer* dateFieldsTransformer, FSGraphicFeatureClass* layer,
                                     BString name, tavoFieldType type, LONG& propertyIndex, LONG& position,
                                     Variant& value, editorTrackingIndexAndResult& tracking);
    HRESULT SetDefaultZValues(IGeometry* geometry, double z);
    HRESULT SetZDefaults(IPointCollection* points, double z);
    HRESULT ProjectExtensionFeature(const ComPtr<IFeature>& feature) const;
    bool IsConnectedToSqliteWorkspace(const ComPtr<IFeature>& feature) const;
    // The geometry stage of PopulateBuffer3.
    HRESULT WriteGeometry(IRowBuffer* buffer, IFSFieldsIndexes* fieldsIndexes, FSGraphicFeatureClass* layer,
                          ISpatialReference* spatialReference, SHORT newObject, bool information,
                          const String& nameText, const String& placeText, LONG* errorCode, BSTR* errorDescription);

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
