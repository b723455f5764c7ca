// The description of one layer or table of a feature service: the table behind it, its
// fields as FSPropertyInfo objects, its geometry and time settings, the permissions of
// client edits, the script-injection (XSS) settings, editor tracking, ownership-based
// access control, and the field sets that are hidden, excluded from editing or must be
// supplied by new features. The feature service builds one per layer (InitTableOrFClass
// and the setters) and hands it to every operation that reads, validates or writes features.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "featureservice/FSPropertyInfo.h"
#include "featureservice/FeatureServerLayerBase.h"
#include "frame/BaseArray.h"
#include "platform/com/Unknown.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/ReplicaDescriptionEnums.h"
#include "platform/service/ServiceEnums.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/Text.h"
#include "platform/zendar/FoldCase.h"

struct ITable;
struct IWorkspace;
struct IEnvelope;
struct ISpatialReference;
struct IStringArray;
struct IOwnershipBasedAccessControl;
struct IEditorTrackingInfo;
struct IXssPrevention;
struct ITimeReference;
struct ITimeExtent;
struct ITimeValueTransformer;
struct IAttachmentManager;
class DataRegistrationHelper;

// The property array of a description, in the table's field order without the shape field.
using FSPropertyInfos = BaseArray<FSPropertyInfo*>;

// Names compared without regard to case.
using FSNameSet = std::set<String, StringLessNoCase>;

// Values that the modules building descriptions keep with them; this library initialises,
// copies and destroys them and reads none.
struct FSBuilderValues {
    SHORT first[5] = {0, 0, 0, 0, 0};
    bool flagOn = true;
    bool flagOff = false;
    SHORT second[4] = {0, 0, 0, 0};
    LONGLONG value = -1;
};

// An object that a building module keeps with a description (shared by its copies, freed
// with the last of them).
class QUORVEL_API FSLayerExtension {
public:
    virtual ~FSLayerExtension() = default;
};

class QUORVEL_API FSGraphicFeatureClass : public FeatureServerLayerBase {
public:
    // A layer (state 1) or a table (state 0). Makes the ownership-based access control and
    // the editor tracking info by class id; either stays null when it cannot be made.
    // std::bad_alloc when the property array cannot be had.
    explicit FSGraphicFeatureClass(tavoGFSTableState state = tavoGFSLayer);
    // Copies share the interface references, the FSPropertyInfo objects, the registration
    // objects and the extension; the last holder frees them.
    FSGraphicFeatureClass(const FSGraphicFeatureClass& other);
    FSGraphicFeatureClass& operator=(const FSGraphicFeatureClass& other);
    ~FSGraphicFeatureClass() override;

    // --- initialisation ---

    // Binds the description to its table and the service's settings for it (the id, the
    // table, the access control, the time references, the definition expression, the three
    // geometry-update permissions, the XSS object and the spatial reference), reads the
    // shape field's geometry settings and makes a property for every other field (after
    // emptying the properties of an earlier call), and lists the invisible attachment fields
    // of a table with attachments. E_POINTER for a null table, access control or XSS object,
    // with nothing changed; E_FAIL for a feature class without a shape field name;
    // E_OUTOFMEMORY when a property cannot be kept. Other failures are those of the table's
    // queries; what was done before a failure stays. `reserved` is not read. With no
    // workspace set, the workspace becomes the table's.
    HRESULT InitTableOrFClass(LONG id, ITable* table, IOwnershipBasedAccessControl* accessControl,
                              ITimeReference* timeAwareTimeReference, const OLECHAR* reserved,
                              const OLECHAR* definitionExpression, SHORT allowGeometryUpdates,
                              SHORT allowTrueCurveUpdates, SHORT onlyAllowTrueCurveUpdatesByTrueCurveClients,
                              IXssPrevention* xssPrevention, ISpatialReference* spatialReference,
                              ITimeReference* dateFieldsTimeReference);
    // The names of the properties that are not nullable and have no default (VT_NULL, or
    // VT_EMPTY as the engine's fields report it).
    // E_POINTER for a missing property; a failed copy of a default is returned.
    HRESULT InitNonNullableFieldsWithNoDefaultValues();

    // --- members ---

    // The base's name (a reference) beside the BSTR form below.
    using FeatureServerLayerBase::GetName;
    HRESULT GetID(LONG* id) const;
    HRESULT GetName(BSTR* name) const;
    HRESULT HasAttachments(SHORT* hasAttachments) const;
    // The address of the property array itself.
    HRESULT GetPropertyInfos(FSPropertyInfos** propertyInfos);
    HRESULT GetEditorTrackingInfo(IEditorTrackingInfo** info) const;
    HRESULT GetOwnershipBasedAccessControl(IOwnershipBasedAccessControl** accessControl) const;
    HRESULT GetOIDPropName(BSTR* name) const;
    HRESULT GetGlobalIDPropName(BSTR* name) const;
    HRESULT GetDefinitionExpression(BSTR* expression) const;
    HRESULT GetIsEditable(SHORT* editable) const;
    HRESULT SetIsEditable(SHORT editable);
    // The type is written only when its pointer is given.
    HRESULT GetIsValidationErrorTable(SHORT* isValidationErrorTable, tavoValidationErrorType* type = nullptr) const;
    // A new string array of the trusted fields, in set order.
    HRESULT GetTrustedFields(IStringArray** fields) const;
    HRESULT GetXSSValidateInputOnly(SHORT* validateOnly) const;
    HRESULT GetXSSRejectInvalidInput(SHORT* rejectInvalid) const;
    HRESULT GetAllFieldsTrusted(SHORT* allTrusted) const;
    // E_POINTER also when there is no XSS object.
    HRESULT GetXssPrevention(IXssPrevention** xssPrevention) const;
    HRESULT GetSupportsTime(SHORT* supportsTime) const;
    HRESULT GetStartTimeFieldName(BSTR* name) const;
    HRESULT GetEndTimeFieldName(BSTR* name) const;
    HRESULT GetTrackIDFieldName(BSTR* name) const;
    HRESULT GetTimeValueFormat(BSTR* format) const;
    // Null when none is set, with S_OK.
    HRESULT GetTimeAwareTimeReference(ITimeReference** reference) const;
    HRESULT GetFullTimeExtent(ITimeExtent** extent) const;
    HRESULT GetDateFieldsTimeReference(ITimeReference** reference) const;
    HRESULT GetPreferredTimeReference(ITimeReference** reference) const;
    HRESULT GetTimeInterval(double* interval) const;
    HRESULT GetTimeIntervalUnits(tavoTimeUnits* units) const;
    // E_POINTER also when no table is set.
    HRESULT GetTable(ITable** table) const;
    // The spatial queries answer E_NOTIMPL for a table. Extent and spatial reference:
    // S_FALSE with null when there is none.
    HRESULT GetSpatialExtent(IEnvelope** extent) const;
    HRESULT GetSpatialReference(ISpatialReference** spatialReference) const;
    HRESULT GetHasM(SHORT* hasM) const;
    HRESULT GetHasZ(SHORT* hasZ) const;
    HRESULT GetVisible(SHORT* visible) const;
    // E_INVALIDARG for a null out-parameter.
    HRESULT GetHasZDefault(SHORT* hasZDefault) const;
    HRESULT GetAllowUpdateWithoutMValues(SHORT* allow) const;
    HRESULT GetZDefault(double* zDefault) const;
    HRESULT GetAllowGeometryUpdates(SHORT* allow) const;
    HRESULT GetAllowTrueCurveUpdates(SHORT* allow) const;
    HRESULT GetOnlyAllowTrueCurveUpdatesByTrueCurveClients(SHORT* only) const;
    HRESULT GetGeometryFieldName(BSTR* name) const;
    HRESULT GetGeometryType(tavoGeometryType* type) const;
    // E_POINTER also when none is set.
    HRESULT GetInvisibleFields(IStringArray** fields) const;
    HRESULT SetInvisibleFields(IStringArray* fields);
    // The attachment-table fields hidden from clients. With EXIF info enabled and bit
    // 0x8000 of the options set, a new list without the EXIF-info and keywords fields (any
    // letter case); else the stored list itself. E_POINTER also when none is set.
    HRESULT GetInvisibleAttachmentFields(LONGLONG options, IStringArray** fields) const;
    HRESULT SetInvisibleAttachmentFields(IStringArray* fields);
    // E_POINTER also when none is set.
    HRESULT GetWorkspace(IWorkspace** workspace) const;
    // "<data source type>: <name>", such as "Layer: Parcels".
    HRESULT GetDataSourceTypeAndName(BSTR* text) const;
    tavoGFSTableState GetTableState() const { return m_tableState; }
    bool GetDatasetHasSubtypes() const { return !m_subtypeFieldName.IsEmpty(); }
    String GetSubtypeFieldName() const { return m_subtypeFieldName; }
    String GetAreaFieldName() const { return m_areaFieldName; }
    String GetLengthFieldName() const { return m_lengthFieldName; }
    const FSNameSet& GetInvisibleFieldNames() const { return m_invisibleFieldNames; }
    const FSNameSet& GetFieldNamesToExcludeFromEditing() const { return m_fieldNamesToExcludeFromEditing; }
    const FSNameSet& GetNonNullableFieldsWithNoDefaultValues() const { return m_nonNullableFieldsWithNoDefaultValues; }
    HRESULT IsExifInfoEnabled(SHORT* enabled) const;
    bool IsTimeReferenceUnknown() const { return m_timeReferenceUnknown != 0; }

    // --- properties, fields and sets ---

    HRESULT GetPropertyCount(LONG* count) const;
    // E_INVALIDARG, the reference unchanged, for an index outside the array.
    HRESULT GetPropertyInfo(LONG index, FSPropertyInfo*& info) const;
    // E_POINTER for an index outside the array; S_OK without writing for a null out-parameter.
    HRESULT GetPropertyName(LONG index, BSTR* name) const;
    // The first property of that name (no case); -1 and S_FALSE when there is none.
    HRESULT GetPropertyIndex(const OLECHAR* name, LONG* index) const;
    // VARIANT_TRUE for a property of that name at any position.
    HRESULT HasProperty(const OLECHAR* name, SHORT* has) const;
    // The property names joined by ","; with a non-zero flag the geometry field follows.
    HRESULT GetFieldNames(SHORT includeGeometry, BSTR* names) const;
    // Date fields compare exactly (case counts).
    HRESULT AddDateField(const OLECHAR* name);
    HRESULT IsDateField(const OLECHAR* name, SHORT* isDateField) const;
    HRESULT GetDateFields(IStringArray** fields) const;
    HRESULT GetHasDateFields(SHORT* has) const;
    // VARIANT_TRUE when there are date fields and the time reference is not unknown.
    HRESULT GetRequiresDateFieldsTimeTransformation(SHORT* required) const;
    // The registration objects of the table and of its attachment table, made on first use.
    // std::bad_alloc when they cannot be made.
    DataRegistrationHelper& GetDataRegistrationHelper();
    DataRegistrationHelper& GetAttachmentDataRegistrationHelper();
    // VARIANT_TRUE when the table has at least one contingent value.
    VARIANT_BOOL HasContingentValues() const;
    // The elements joined by ", ".
    static String GetDelimitedString(const FSNameSet& names);
    static std::vector<tavoSpatialRelEnum> GetSupportedSpatialRelations();
    // The attachment fields that count as visible with EXIF info enabled.
    static const std::set<String, GdbCoreUtil::FoldCaseLess>& GetExifAttachmentFields();

    // --- time transformers ---

    // A transformer of the start and end time fields from the layer's time-aware time
    // reference to `reference` (direction exactly VARIANT_TRUE), or back (any other value).
    // E_INVALIDARG for a null reference, and for a layer without time-aware time reference.
    HRESULT CreateTimeAwareTimeTransformer(ITimeReference* reference, VARIANT_BOOL direction,
                                           ITimeValueTransformer** transformer);
    // The same for the date fields and the date-fields time reference. S_FALSE with no
    // transformer when there are no date fields, the time reference is unknown, or the two
    // references are equal; E_INVALIDARG also for a layer without date-fields time reference.
    HRESULT CreateDateFieldsTransformer(ITimeReference* reference, VARIANT_BOOL direction,
                                        ITimeValueTransformer** transformer);

    // --- settings of the building module ---

    HRESULT SetHasAttachments(SHORT hasAttachments);
    HRESULT SetOwnershipBasedAccessControl(IOwnershipBasedAccessControl* accessControl);
    HRESULT SetEditorTrackingInfo(IEditorTrackingInfo* info);
    void SetSupportsTime(SHORT supportsTime) { m_supportsTime = supportsTime; }
    void SetStartTimeFieldName(const String& name) { m_startTimeFieldName = name; }
    void SetEndTimeFieldName(const String& name) { m_endTimeFieldName = name; }
    void SetTrackIDFieldName(const String& name) { m_trackIdFieldName = name; }
    void SetTimeAwareTimeReference(ITimeReference* reference);
    void SetFullTimeExtent(ITimeExtent* extent);
    void SetTimeInterval(double interval) { m_timeInterval = interval; }
    void SetTimeIntervalUnits(tavoTimeUnits units) { m_timeIntervalUnits = units; }
    void SetTimeValueFormat(const String& format) { m_timeValueFormat = format; }
    void SetSpatialExtent(IEnvelope* extent);
    void SetSpatialReference(ISpatialReference* spatialReference);
    void SetVisible(SHORT visible) { m_visible = visible; }
    void SetDefinitionExpression(const String& expression) { m_definitionExpression = expression; }
    void SetAttachmentManager(IAttachmentManager* manager);
    void SetTable(ITable* table);
    void SetWorkspace(IWorkspace* workspace);
    void SetZDefaults(bool hasZDefault, double zDefault) {
        m_hasZDefault = hasZDefault;
        m_zDefault = zDefault;
    }
    void SetAllowUpdateWithoutMValues(bool allow) { m_allowUpdateWithoutMValues = allow; }
    void SetXSSSettings(SHORT validateInputOnly, SHORT rejectInvalidInput) {
        m_xssValidateInputOnly = validateInputOnly;
        m_xssRejectInvalidInput = rejectInvalidInput;
    }
    // Also sets the trusted flag of every property by the set: trusted exactly when named.
    void SetTrustedFields(const std::set<std::u16string>& fields);
    void SetAllFieldsTrusted(SHORT allTrusted) { m_allFieldsTrusted = allTrusted; }
    void SetGeometryFieldName(const String& name) { m_geometryFieldName = name; }
    void SetOIDPropName(const String& name) { m_oidPropName = name; }
    void SetGlobalIDPropName(const String& name) { m_globalIdPropName = name; }
    void SetAreaFieldName(const String& name) { m_areaFieldName = name; }
    void SetLengthFieldName(const String& name) { m_lengthFieldName = name; }
    void SetSubtypeFieldName(const String& name) { m_subtypeFieldName = name; }
    void SetInvisibleFieldNames(const FSNameSet& names) { m_invisibleFieldNames = names; }
    void SetFieldNamesToExcludeFromEditing(const FSNameSet& names) { m_fieldNamesToExcludeFromEditing = names; }
    void SetNonNullableFieldsWithNoDefaultValues(const FSNameSet& names) { m_nonNullableFieldsWithNoDefaultValues = names; }
    void SetPreferredTimeReference(ITimeReference* reference);
    void SetDateFieldsTimeReference(ITimeReference* reference);
    void SetTimeReferenceUnknown(SHORT unknown) { m_timeReferenceUnknown = unknown; }
    void SetDataSourceType(const String& type) { m_dataSourceType = type; }
    void SetValidationErrorTable(SHORT isValidationErrorTable, tavoValidationErrorType type) {
        m_isValidationErrorTable = isValidationErrorTable;
        m_validationErrorType = type;
    }
    void SetExifInfoEnabled(SHORT enabled) { m_exifInfoEnabled = enabled; }
    const FSBuilderValues& GetBuilderValues() const { return m_builderValues; }
    void SetBuilderValues(const FSBuilderValues& values) { m_builderValues = values; }
    const std::shared_ptr<FSLayerExtension>& GetExtension() const { return m_extension; }
    void SetExtension(std::shared_ptr<FSLayerExtension> extension) { m_extension = std::move(extension); }

private:
    // Empties the property array.
    void ClearProperties();

    tavoGFSTableState m_tableState;
    SHORT m_hasAttachments = 0;
    ComPtr<IOwnershipBasedAccessControl> m_ownershipBasedAccessControl;
    SHORT m_supportsTime = 0;
    String m_startTimeFieldName;
    String m_endTimeFieldName;
    String m_trackIdFieldName;
    ComPtr<ITimeReference> m_timeAwareTimeReference;
    ComPtr<ITimeExtent> m_fullTimeExtent;
    double m_timeInterval = 0.0;
    tavoTimeUnits m_timeIntervalUnits = tavoTimeUnitsUnknown;
    String m_timeValueFormat;
    ComPtr<IEnvelope> m_spatialExtent;
    ComPtr<ISpatialReference> m_spatialReference;
    SHORT m_hasM = 0;
    SHORT m_hasZ = 0;
    SHORT m_visible = 0;
    String m_definitionExpression;
    ComPtr<IAttachmentManager> m_attachmentManager;
    ComPtr<ITable> m_table;
    ComPtr<IWorkspace> m_workspace;
    bool m_hasZDefault = false;
    bool m_allowUpdateWithoutMValues = false;
    double m_zDefault = 0.0;
    SHORT m_allowGeometryUpdates = VARIANT_TRUE;
    SHORT m_allowTrueCurveUpdates = VARIANT_FALSE;
    SHORT m_onlyAllowTrueCurveUpdatesByTrueCurveClients = VARIANT_TRUE;
    SHORT m_xssValidateInputOnly = VARIANT_TRUE;
    SHORT m_xssRejectInvalidInput = VARIANT_TRUE;
    std::set<std::u16string> m_trustedFields;
    SHORT m_allFieldsTrusted = 0;
    ComPtr<IXssPrevention> m_xssPrevention;
    String m_geometryFieldName;
    String m_areaFieldName;
    String m_lengthFieldName;
    FSNameSet m_fieldNamesToExcludeFromEditing;
    FSNameSet m_invisibleFieldNames;
    FSNameSet m_nonNullableFieldsWithNoDefaultValues;
    tavoGeometryType m_geometryType = tavoGeometryNull;
    FSPropertyInfos m_propertyInfos;
    // The owners of the objects of m_propertyInfos, shared with copies.
    std::vector<std::shared_ptr<FSPropertyInfo>> m_propertyOwners;
    ComPtr<IEditorTrackingInfo> m_editorTrackingInfo;
    String m_globalIdPropName;
    String m_oidPropName;
    ComPtr<IStringArray> m_invisibleFields;
    ComPtr<IStringArray> m_invisibleAttachmentFields;
    std::set<std::u16string> m_dateFields;
    SHORT m_timeReferenceUnknown = 0;
    ComPtr<ITimeReference> m_dateFieldsTimeReference;
    ComPtr<ITimeReference> m_preferredTimeReference;
    String m_dataSourceType;
    String m_subtypeFieldName;
    std::shared_ptr<DataRegistrationHelper> m_dataRegistration;
    std::shared_ptr<DataRegistrationHelper> m_attachmentDataRegistration;
    SHORT m_isValidationErrorTable = 0;
    SHORT m_isEditable = VARIANT_TRUE;
    SHORT m_exifInfoEnabled = 0;
    tavoValidationErrorType m_validationErrorType = tavoValidationErrorTypeNone;
    FSBuilderValues m_builderValues;
    std::shared_ptr<FSLayerExtension> m_extension;
};
