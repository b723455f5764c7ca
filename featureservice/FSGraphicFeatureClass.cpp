/*
 * Keeps the description of one layer or table: an initialiser fills it from a table's schema,
 * setters add the service's settings, and getters hand the values out as HRESULT with an
 * out-parameter. InitTableOrFClass stores the table and turns its fields into property objects;
 * the property lookups, the trusted flags and the list of fields without defaults work on that
 * array, so they come after it. Attachment manager and workspace are read during initialisation
 * and belong before it. The two transformer factories at the end combine the stored time
 * references, field names and date fields into a converter between the layer's time and a
 * caller's.
 */
#include "featureservice/FSGraphicFeatureClass.h"

#include <new>

#include "featureservice/AttachmentsAndTime.h"
#include "featureservice/internal/OutParams.h"
#include "platform/gdb/Attachments.h"
#include "platform/gdb/ContingentValues.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/StringArray.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/Geometry.h"
#include "platform/geometry/SpatialReference.h"
#include "platform/service/AccessControl.h"
#include "platform/service/Time.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/AttachmentNames.h"
#include "platform/zendar/DataRegistrationHelper.h"

using fsout::Bool;
using fsout::CopyText;
using fsout::Out;

namespace {

// Built when the library loads.
const std::vector<tavoSpatialRelEnum> c_supportedSpatialRelations = {
    tavoSpatialRelIntersects, tavoSpatialRelContains,         tavoSpatialRelCrosses,
    tavoSpatialRelEnvelopeIntersects, tavoSpatialRelIndexIntersects, tavoSpatialRelOverlaps,
    tavoSpatialRelTouches,    tavoSpatialRelWithin,           tavoSpatialRelRelation};
// The set compares without case, so a name is found here however the attachment list spells it.
const std::set<String, GdbCoreUtil::FoldCaseLess> c_exifAttachmentFields = {c_fnAttachmentTableExifInfo,
                                                                           c_fnAttachmentTableKeywords};

// The caller gets a counted reference of its own and must release it. A member that is not set
// gives null with S_OK, so callers of getters built on this test the pointer as well as the
// result.
template <typename I>
HRESULT OutRef(const ComPtr<I>& member, I** out) {
    if (!out) return E_POINTER;
    *out = member.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
}

// A required member: E_POINTER also when it is not set.
template <typename I>
HRESULT OutRequired(const ComPtr<I>& member, I** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!member) return E_POINTER;
    return OutRef(member, out);
}

// Creates the object as IUnknown first and then converts it to the wanted interface. Each failure
// ends in a null pointer instead of an error, which lets the constructor finish; the missing
// object shows up later as E_POINTER from OutRequired.
template <typename I>
ComPtr<I> Create(REFCLSID clsid) {
    ComPtr<IUnknown> unknown;
    ComPtr<I> out;
    if (SUCCEEDED(AfCreateInstance(clsid, nullptr, CLSCTX_ALL, IUnknown::iid, reinterpret_cast<void**>(&unknown))) &&
        unknown)
        out = ComPtr<I>(unknown.Get());
    return out;
}

// A new string array of the texts.
template <typename Texts>
HRESULT MakeStringArray(const Texts& texts, IStringArray** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The array stays in a local pointer until every text is in it. A failure halfway releases it,
    // and the caller sees null rather than a partly filled list.
    ComPtr<IStringArray> array;
    if (HRESULT hr = AfCreateInstance(CLSID_StringArray, array); FAILED(hr)) return hr;
    for (const auto& text : texts) {
        // Add takes a null-terminated pointer, which a view does not guarantee, so each text is
        // first copied into a string of its own.
        std::u16string s(text_detail::AsView(text));
        if (HRESULT hr = array->Add(s.c_str()); FAILED(hr)) return hr;
    }
    *out = array.Detach();
    return S_OK;
}

}  // namespace

// The state fixes two things at once: the layer type given to the base and the default word that
// GetDataSourceTypeAndName puts before the name. SetDataSourceType can change the word later, but
// m_tableState has no setter.
FSGraphicFeatureClass::FSGraphicFeatureClass(tavoGFSTableState state)
    : FeatureServerLayerBase(state == tavoGFSLayer ? FeatureServerLayerTypeLayer : FeatureServerLayerTypeTable),
      m_tableState(state),
      m_dataSourceType(state == tavoGFSLayer ? u"Layer" : u"Table") {
    m_ownershipBasedAccessControl = Create<IOwnershipBasedAccessControl>(CLSID_OwnershipBasedAccessControl);
    m_editorTrackingInfo = Create<IEditorTrackingInfo>(CLSID_EditorTrackingInfo);
}

// Member-wise copying is enough because m_propertyOwners is copied along with the raw pointers in
// m_propertyInfos and keeps their objects alive. Since the property objects are shared,
// SetTrustedFields on one copy also changes the flags seen through the other.
FSGraphicFeatureClass::FSGraphicFeatureClass(const FSGraphicFeatureClass& other) = default;
FSGraphicFeatureClass& FSGraphicFeatureClass::operator=(const FSGraphicFeatureClass& other) = default;
FSGraphicFeatureClass::~FSGraphicFeatureClass() = default;

// --- members ---

HRESULT FSGraphicFeatureClass::GetID(LONG* id) const { return Out(GetId(), id); }
HRESULT FSGraphicFeatureClass::GetName(BSTR* name) const { return CopyText(FeatureServerLayerBase::GetName(), name); }
HRESULT FSGraphicFeatureClass::HasAttachments(SHORT* hasAttachments) const { return Out(m_hasAttachments, hasAttachments); }

// The caller gets the live array, not a snapshot. A later InitTableOrFClass empties and refills
// it, so element pointers taken earlier may then refer to freed objects unless a copy of the
// description still holds them.
HRESULT FSGraphicFeatureClass::GetPropertyInfos(FSPropertyInfos** propertyInfos) {
    return Out(&m_propertyInfos, propertyInfos);
}

HRESULT FSGraphicFeatureClass::GetEditorTrackingInfo(IEditorTrackingInfo** info) const {
    return OutRequired(m_editorTrackingInfo, info);
}
HRESULT FSGraphicFeatureClass::GetOwnershipBasedAccessControl(IOwnershipBasedAccessControl** accessControl) const {
    return OutRequired(m_ownershipBasedAccessControl, accessControl);
}
HRESULT FSGraphicFeatureClass::GetOIDPropName(BSTR* name) const { return CopyText(m_oidPropName, name); }
HRESULT FSGraphicFeatureClass::GetGlobalIDPropName(BSTR* name) const { return CopyText(m_globalIdPropName, name); }
HRESULT FSGraphicFeatureClass::GetDefinitionExpression(BSTR* expression) const {
    return CopyText(m_definitionExpression, expression);
}
HRESULT FSGraphicFeatureClass::GetIsEditable(SHORT* editable) const { return Out(m_isEditable, editable); }
HRESULT FSGraphicFeatureClass::SetIsEditable(SHORT editable) {
    m_isEditable = editable;
    return S_OK;
}

HRESULT FSGraphicFeatureClass::GetIsValidationErrorTable(SHORT* isValidationErrorTable,
                                                         tavoValidationErrorType* type) const {
    if (!isValidationErrorTable) return E_POINTER;
    *isValidationErrorTable = m_isValidationErrorTable;
    if (type) *type = m_validationErrorType;
    return S_OK;
}

HRESULT FSGraphicFeatureClass::GetTrustedFields(IStringArray** fields) const { return MakeStringArray(m_trustedFields, fields); }
HRESULT FSGraphicFeatureClass::GetXSSValidateInputOnly(SHORT* validateOnly) const {
    return Out(m_xssValidateInputOnly, validateOnly);
}
HRESULT FSGraphicFeatureClass::GetXSSRejectInvalidInput(SHORT* rejectInvalid) const {
    return Out(m_xssRejectInvalidInput, rejectInvalid);
}
HRESULT FSGraphicFeatureClass::GetAllFieldsTrusted(SHORT* allTrusted) const { return Out(m_allFieldsTrusted, allTrusted); }
HRESULT FSGraphicFeatureClass::GetXssPrevention(IXssPrevention** xssPrevention) const {
    return OutRequired(m_xssPrevention, xssPrevention);
}
HRESULT FSGraphicFeatureClass::GetSupportsTime(SHORT* supportsTime) const { return Out(m_supportsTime, supportsTime); }
HRESULT FSGraphicFeatureClass::GetStartTimeFieldName(BSTR* name) const { return CopyText(m_startTimeFieldName, name); }
HRESULT FSGraphicFeatureClass::GetEndTimeFieldName(BSTR* name) const { return CopyText(m_endTimeFieldName, name); }
HRESULT FSGraphicFeatureClass::GetTrackIDFieldName(BSTR* name) const { return CopyText(m_trackIdFieldName, name); }
HRESULT FSGraphicFeatureClass::GetTimeValueFormat(BSTR* format) const { return CopyText(m_timeValueFormat, format); }
HRESULT FSGraphicFeatureClass::GetTimeAwareTimeReference(ITimeReference** reference) const {
    return OutRef(m_timeAwareTimeReference, reference);
}
HRESULT FSGraphicFeatureClass::GetFullTimeExtent(ITimeExtent** extent) const { return OutRef(m_fullTimeExtent, extent); }
HRESULT FSGraphicFeatureClass::GetDateFieldsTimeReference(ITimeReference** reference) const {
    return OutRef(m_dateFieldsTimeReference, reference);
}
HRESULT FSGraphicFeatureClass::GetPreferredTimeReference(ITimeReference** reference) const {
    return OutRef(m_preferredTimeReference, reference);
}
HRESULT FSGraphicFeatureClass::GetTimeInterval(double* interval) const { return Out(m_timeInterval, interval); }
HRESULT FSGraphicFeatureClass::GetTimeIntervalUnits(tavoTimeUnits* units) const { return Out(m_timeIntervalUnits, units); }
HRESULT FSGraphicFeatureClass::GetTable(ITable** table) const { return OutRequired(m_table, table); }

HRESULT FSGraphicFeatureClass::GetSpatialExtent(IEnvelope** extent) const {
    // The state is tested before the pointer here and in the other spatial getters. A table
    // therefore answers E_NOTIMPL even for a null out-parameter, and leaves the caller's variable
    // unwritten.
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    if (!extent) return E_POINTER;
    *extent = nullptr;
    // S_FALSE passes SUCCEEDED, so a caller has to check for null before using the extent.
    if (!m_spatialExtent) return S_FALSE;
    return OutRef(m_spatialExtent, extent);
}

HRESULT FSGraphicFeatureClass::GetSpatialReference(ISpatialReference** spatialReference) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    if (!spatialReference) return E_POINTER;
    *spatialReference = nullptr;
    if (!m_spatialReference) return S_FALSE;
    return m_spatialReference->QueryInterface(ISpatialReference::iid, reinterpret_cast<void**>(spatialReference));
}

HRESULT FSGraphicFeatureClass::GetHasM(SHORT* hasM) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    // m_hasM holds 0 or 1, as InitTableOrFClass writes it, and not VARIANT_TRUE, which is -1. The
    // comparison and Bool turn it into a proper flag; m_hasZ is treated alike.
    return Out(Bool(m_hasM != 0), hasM);
}
HRESULT FSGraphicFeatureClass::GetHasZ(SHORT* hasZ) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    return Out(Bool(m_hasZ != 0), hasZ);
}
HRESULT FSGraphicFeatureClass::GetVisible(SHORT* visible) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    return Out(m_visible, visible);
}
HRESULT FSGraphicFeatureClass::GetHasZDefault(SHORT* hasZDefault) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    return Out(Bool(m_hasZDefault), hasZDefault, E_INVALIDARG);
}
HRESULT FSGraphicFeatureClass::GetAllowUpdateWithoutMValues(SHORT* allow) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    return Out(Bool(m_allowUpdateWithoutMValues), allow, E_INVALIDARG);
}
HRESULT FSGraphicFeatureClass::GetZDefault(double* zDefault) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    return Out(m_zDefault, zDefault, E_INVALIDARG);
}
HRESULT FSGraphicFeatureClass::GetAllowGeometryUpdates(SHORT* allow) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    return Out(m_allowGeometryUpdates, allow);
}
HRESULT FSGraphicFeatureClass::GetAllowTrueCurveUpdates(SHORT* allow) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    return Out(m_allowTrueCurveUpdates, allow);
}
HRESULT FSGraphicFeatureClass::GetOnlyAllowTrueCurveUpdatesByTrueCurveClients(SHORT* only) const {
    if (m_tableState == tavoGFSTable) return E_NOTIMPL;
    return Out(m_onlyAllowTrueCurveUpdatesByTrueCurveClients, only);
}
// The geometry name and type have no state test, unlike the spatial getters above. A description
// that never met a shape field answers with an empty name, unless one was set, and with
// tavoGeometryNull.
HRESULT FSGraphicFeatureClass::GetGeometryFieldName(BSTR* name) const { return CopyText(m_geometryFieldName, name); }
HRESULT FSGraphicFeatureClass::GetGeometryType(tavoGeometryType* type) const { return Out(m_geometryType, type); }
HRESULT FSGraphicFeatureClass::GetInvisibleFields(IStringArray** fields) const { return OutRequired(m_invisibleFields, fields); }

// This array is separate from the name set kept by SetInvisibleFieldNames. Setting one does not
// update the other, so code that changes the hidden fields has to keep both in step.
HRESULT FSGraphicFeatureClass::SetInvisibleFields(IStringArray* fields) {
    if (!fields) return E_POINTER;
    m_invisibleFields = fields;
    return S_OK;
}

HRESULT FSGraphicFeatureClass::GetInvisibleAttachmentFields(LONGLONG options, IStringArray** fields) const {
    if (!fields) return E_POINTER;
    *fields = nullptr;
    if (!m_invisibleAttachmentFields) return E_POINTER;
    // Both conditions must hold for the filtered list. Options 0x8001 contain the bit and go on to
    // the filter when EXIF info is enabled; options 0x7FFF give 0 and return the stored list. That
    // list is the member itself, so a caller that edits it changes this description.
    if (m_exifInfoEnabled == 0 || !(options & 0x8000)) return OutRef(m_invisibleAttachmentFields, fields);
    LONG count = 0;
    if (HRESULT hr = m_invisibleAttachmentFields->get_Count(&count); FAILED(hr)) return hr;
    // The names to keep are collected for a new array, so the stored list still hides the EXIF
    // fields from callers that do not pass the bit.
    std::vector<std::u16string> kept;
    for (LONG i = 0; i < count; ++i) {
        BString name;
        if (HRESULT hr = m_invisibleAttachmentFields->get_Element(i, &name); FAILED(hr)) return hr;
        if (!c_exifAttachmentFields.count(name.view())) kept.emplace_back(name.view());
    }
    return MakeStringArray(kept, fields);
}

HRESULT FSGraphicFeatureClass::SetInvisibleAttachmentFields(IStringArray* fields) {
    if (!fields) return E_POINTER;
    m_invisibleAttachmentFields = fields;
    return S_OK;
}

HRESULT FSGraphicFeatureClass::GetWorkspace(IWorkspace** workspace) const { return OutRequired(m_workspace, workspace); }

HRESULT FSGraphicFeatureClass::GetDataSourceTypeAndName(BSTR* text) const {
    if (!text) return E_POINTER;
    String s = m_dataSourceType;
    s += u": ";
    s += FeatureServerLayerBase::GetName();
    return CopyText(s, text);
}

HRESULT FSGraphicFeatureClass::IsExifInfoEnabled(SHORT* enabled) const { return Out(m_exifInfoEnabled, enabled); }

// --- properties, fields and sets ---

HRESULT FSGraphicFeatureClass::GetPropertyCount(LONG* count) const { return Out(m_propertyInfos.Count(), count); }

// The pointer is borrowed: m_propertyOwners keeps the object, and the caller must not delete it or
// use it after the properties are rebuilt.
HRESULT FSGraphicFeatureClass::GetPropertyInfo(LONG index, FSPropertyInfo*& info) const {
    if (index < 0 || index >= m_propertyInfos.Count()) return E_INVALIDARG;
    info = m_propertyInfos[index];
    return S_OK;
}

HRESULT FSGraphicFeatureClass::GetPropertyName(LONG index, BSTR* name) const {
    // The index is checked before the out-parameter, so a call with a null name works as a test of
    // whether a property exists at that position.
    if (index < 0 || index >= m_propertyInfos.Count() || !m_propertyInfos[index]) return E_POINTER;
    if (!name) return S_OK;
    return m_propertyInfos[index]->GetName(name);
}

// The index is a position in the property array, not in the table's fields, because the shape
// field has no property. With the fields OBJECTID, Shape, NAME the answer for NAME is 1, although
// its field index is 2. Empty entries and properties whose name cannot be read are passed over.
HRESULT FSGraphicFeatureClass::GetPropertyIndex(const OLECHAR* name, LONG* index) const {
    if (!index) return E_POINTER;
    for (LONG i = 0; i < m_propertyInfos.Count(); ++i) {
        if (!m_propertyInfos[i]) continue;
        BString n;
        if (FAILED(m_propertyInfos[i]->GetName(&n))) continue;
        if (n.CompareNoCase(name) == 0) {
            *index = i;
            return S_OK;
        }
    }
    *index = -1;
    // Not finding the name is a success code. Callers compare with S_OK or look for -1, as
    // SUCCEEDED alone would accept a miss.
    return S_FALSE;
}

HRESULT FSGraphicFeatureClass::HasProperty(const OLECHAR* name, SHORT* has) const {
    if (!has) return E_POINTER;
    LONG index = -1;
    *has = GetPropertyIndex(name, &index) == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Commas stand without spaces, unlike in GetDelimitedString. The properties OBJECTID and NAME with
// the geometry field Shape give "OBJECTID,NAME,Shape" when the flag is set and "OBJECTID,NAME"
// when it is 0.
HRESULT FSGraphicFeatureClass::GetFieldNames(SHORT includeGeometry, BSTR* names) const {
    if (!names) return E_POINTER;
    BString text;
    for (LONG i = 0; i < m_propertyInfos.Count(); ++i) {
        if (!m_propertyInfos[i]) continue;
        BString n;
        if (HRESULT hr = m_propertyInfos[i]->GetName(&n); FAILED(hr)) return hr;
        if (i > 0)
            if (HRESULT hr = text.Append(u','); FAILED(hr)) return hr;
        if (HRESULT hr = text.Append(n); FAILED(hr)) return hr;
    }
    if (includeGeometry != 0 && !m_geometryFieldName.IsEmpty()) {
        if (HRESULT hr = text.Append(u','); FAILED(hr)) return hr;
        if (HRESULT hr = text.Append(m_geometryFieldName); FAILED(hr)) return hr;
    }
    *names = text.Detach();
    // Detaching an empty text can leave null. An allocated empty string takes its place, so that
    // S_OK always comes with a string the caller can free, and null remains the sign of failed
    // memory.
    if (!*names) *names = SysAllocString(u"");
    return *names ? S_OK : E_OUTOFMEMORY;
}

// InitTableOrFClass neither adds nor clears date fields, so the building code has to name each one
// here before CreateDateFieldsTransformer can cover it. Adding a name twice has no effect.
HRESULT FSGraphicFeatureClass::AddDateField(const OLECHAR* name) {
    if (!name) return E_POINTER;
    m_dateFields.emplace(name);
    return S_OK;
}

HRESULT FSGraphicFeatureClass::IsDateField(const OLECHAR* name, SHORT* isDateField) const {
    if (!name || !isDateField) return E_POINTER;
    *isDateField = Bool(m_dateFields.count(std::u16string(name)) != 0);
    return S_OK;
}

HRESULT FSGraphicFeatureClass::GetDateFields(IStringArray** fields) const { return MakeStringArray(m_dateFields, fields); }
HRESULT FSGraphicFeatureClass::GetHasDateFields(SHORT* has) const { return Out(Bool(!m_dateFields.empty()), has); }
// A true answer does not promise a transformer: the time references are not compared here, and
// CreateDateFieldsTransformer still returns S_FALSE when they are equal.
HRESULT FSGraphicFeatureClass::GetRequiresDateFieldsTimeTransformation(SHORT* required) const {
    return Out(Bool(!m_dateFields.empty() && m_timeReferenceUnknown == 0), required);
}

DataRegistrationHelper& FSGraphicFeatureClass::GetDataRegistrationHelper() {
    // The helper is bound to the table held at the first call and then kept, so the table has to
    // be set before anything asks for it. Copies made afterwards share the same helper.
    if (!m_dataRegistration) m_dataRegistration = std::make_shared<DataRegistrationHelper>(m_table.Get());
    return *m_dataRegistration;
}

DataRegistrationHelper& FSGraphicFeatureClass::GetAttachmentDataRegistrationHelper() {
    if (!m_attachmentDataRegistration) {
        ComPtr<ITable> attachments;
        // Failing to get an attachment table is not reported. The helper is then built on a null
        // table, and that result is kept for later calls too.
        if (FAILED(SynchronizeUtil::GetAttachmentTable(m_table.Get(), &attachments))) attachments = nullptr;
        m_attachmentDataRegistration = std::make_shared<DataRegistrationHelper>(attachments.Get());
    }
    return *m_attachmentDataRegistration;
}

// Fetching the first value is enough to answer, so the cost does not grow with the number of
// values. A missing table, a table without the interface and a failed query all count as having
// none.
VARIANT_BOOL FSGraphicFeatureClass::HasContingentValues() const {
    if (!m_table) return VARIANT_FALSE;
    ComPtr<IContingentValues> side(m_table.Get());
    if (!side) return VARIANT_FALSE;
    ComPtr<IEnumContingentValue> values;
    if (FAILED(side->get_ContingentValues(&values)) || !values) return VARIANT_FALSE;
    if (FAILED(values->Reset())) return VARIANT_FALSE;
    ComPtr<IContingentValue> first;
    return values->Next(&first) == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
}

String FSGraphicFeatureClass::GetDelimitedString(const FSNameSet& names) {
    String text;
    for (const String& name : names) {
        // The separator goes in front of each name once the text has content, so none trails at
        // the end: the set {A, B} gives "A, B", and an empty set gives an empty string.
        if (!text.IsEmpty()) text += u", ";
        text += name;
    }
    return text;
}

std::vector<tavoSpatialRelEnum> FSGraphicFeatureClass::GetSupportedSpatialRelations() { return c_supportedSpatialRelations; }

const std::set<String, GdbCoreUtil::FoldCaseLess>& FSGraphicFeatureClass::GetExifAttachmentFields() {
    return c_exifAttachmentFields;
}

// --- settings of the building module ---

HRESULT FSGraphicFeatureClass::SetHasAttachments(SHORT hasAttachments) {
    m_hasAttachments = hasAttachments;
    return S_OK;
}
// Null is refused here and in SetEditorTrackingInfo, so these setters can replace the object made
// by the constructor but never clear it.
HRESULT FSGraphicFeatureClass::SetOwnershipBasedAccessControl(IOwnershipBasedAccessControl* accessControl) {
    if (!accessControl) return E_POINTER;
    m_ownershipBasedAccessControl = accessControl;
    return S_OK;
}
HRESULT FSGraphicFeatureClass::SetEditorTrackingInfo(IEditorTrackingInfo* info) {
    if (!info) return E_POINTER;
    m_editorTrackingInfo = info;
    return S_OK;
}
// The setters from here to SetDateFieldsTimeReference accept null, which clears the member. The
// effect depends on the getter: optional values then come back as null with S_OK, the extent and
// spatial reference of a layer as S_FALSE, and the table and workspace as E_POINTER.
void FSGraphicFeatureClass::SetTimeAwareTimeReference(ITimeReference* reference) { m_timeAwareTimeReference = reference; }
void FSGraphicFeatureClass::SetFullTimeExtent(ITimeExtent* extent) { m_fullTimeExtent = extent; }
void FSGraphicFeatureClass::SetSpatialExtent(IEnvelope* extent) { m_spatialExtent = extent; }
void FSGraphicFeatureClass::SetSpatialReference(ISpatialReference* spatialReference) { m_spatialReference = spatialReference; }
// Needed before InitTableOrFClass for a table with attachments, since the manager is passed on
// there to list the hidden attachment fields.
void FSGraphicFeatureClass::SetAttachmentManager(IAttachmentManager* manager) { m_attachmentManager = manager; }
void FSGraphicFeatureClass::SetTable(ITable* table) { m_table = table; }
// When set before InitTableOrFClass, this workspace is kept and the table is not asked for its
// own.
void FSGraphicFeatureClass::SetWorkspace(IWorkspace* workspace) { m_workspace = workspace; }
void FSGraphicFeatureClass::SetPreferredTimeReference(ITimeReference* reference) { m_preferredTimeReference = reference; }
void FSGraphicFeatureClass::SetDateFieldsTimeReference(ITimeReference* reference) { m_dateFieldsTimeReference = reference; }

// Flags are set only on the properties that exist now, and InitTableOrFClass makes new ones, so
// this belongs after it. The comparison is exact: with "Name" in the set, a property called NAME
// is marked as not trusted. Properties left out of the set lose the flag.
void FSGraphicFeatureClass::SetTrustedFields(const std::set<std::u16string>& fields) {
    m_trustedFields = fields;
    for (FSPropertyInfo* info : m_propertyInfos) {
        if (!info) continue;
        BString name;
        if (FAILED(info->GetName(&name))) continue;
        info->SetIsTrusted(Bool(m_trustedFields.count(std::u16string(name.view())) != 0));
    }
}

void FSGraphicFeatureClass::ClearProperties() {
    while (m_propertyInfos.Count() > 0) m_propertyInfos.RemoveAt(m_propertyInfos.Count() - 1);
    // The owners go last. Clearing them first would leave the array pointing at freed objects; an
    // object shared with a copy lives on in that copy.
    m_propertyOwners.clear();
}

// --- initialisation ---

HRESULT FSGraphicFeatureClass::InitTableOrFClass(LONG id, ITable* table, IOwnershipBasedAccessControl* accessControl,
                                                 ITimeReference* timeAwareTimeReference, const OLECHAR* /*reserved*/,
                                                 const OLECHAR* definitionExpression, SHORT allowGeometryUpdates,
                                                 SHORT allowTrueCurveUpdates,
                                                 SHORT onlyAllowTrueCurveUpdatesByTrueCurveClients,
                                                 IXssPrevention* xssPrevention, ISpatialReference* spatialReference,
                                                 ITimeReference* dateFieldsTimeReference) {
    // These three are required; the time references and the spatial reference may be null and are
    // stored that way. The settings are stored first, then the fields are read, and attachments
    // come last.
    if (!table || !accessControl || !xssPrevention) return E_POINTER;
    try {
        SetId(id);
        m_definitionExpression = definitionExpression;
        m_xssPrevention = xssPrevention;
        m_allowGeometryUpdates = allowGeometryUpdates;
        m_allowTrueCurveUpdates = allowTrueCurveUpdates;
        m_onlyAllowTrueCurveUpdatesByTrueCurveClients = onlyAllowTrueCurveUpdatesByTrueCurveClients;
        m_table = table;
        m_ownershipBasedAccessControl = accessControl;
        m_spatialReference = spatialReference;
        m_timeAwareTimeReference = timeAwareTimeReference;
        m_dateFieldsTimeReference = dateFieldsTimeReference;
        // A workspace set earlier, or found by an earlier call, stays. A table that cannot name
        // its workspace is not an error here; GetWorkspace answers E_POINTER afterwards.
        if (!m_workspace) {
            ComPtr<IDataset> dataset(table);
            ComPtr<IWorkspace> workspace;
            if (dataset && SUCCEEDED(dataset->get_Workspace(&workspace))) m_workspace = workspace;
        }

        // Whether there is a shape field depends on what the table supports, not on m_tableState.
        // The name has to be known before the loop below, which recognises the shape field by it.
        ComPtr<IFeatureClass> featureClass(table);
        if (featureClass) {
            BString shapeName;
            if (HRESULT hr = featureClass->get_ShapeFieldName(&shapeName); FAILED(hr)) return hr;
            if (shapeName.IsEmpty()) return E_FAIL;
            m_geometryFieldName = shapeName;
        }

        ComPtr<IFields> fields;
        if (HRESULT hr = table->get_Fields(&fields); FAILED(hr)) return hr;
        if (!fields) return E_POINTER;
        LONG count = 0;
        if (HRESULT hr = fields->get_FieldCount(&count); FAILED(hr)) return hr;

        // The old properties are dropped only after the new field list and its count have been
        // read, so a failure up to this point leaves them usable.
        ClearProperties();
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IField> field;
            if (HRESULT hr = fields->get_Field(i, &field); FAILED(hr)) return hr;
            if (!field) return E_POINTER;
            BString name;
            if (HRESULT hr = field->get_Name(&name); FAILED(hr)) return hr;
            tavoFieldType type = tavoFieldTypeInteger;
            if (HRESULT hr = field->get_Type(&type); FAILED(hr)) return hr;
            // The test for an empty name keeps an unnamed field of a plain table from being taken
            // for the shape field, since two empty names compare equal.
            if (m_geometryFieldName.CompareNoCase(name.Get()) == 0 && !m_geometryFieldName.IsEmpty()) {
                ComPtr<IGeometryDef> def;
                if (HRESULT hr = field->get_GeometryDef(&def); FAILED(hr)) return hr;
                if (!def) return E_POINTER;
                if (HRESULT hr = def->get_GeometryType(&m_geometryType); FAILED(hr)) return hr;
                VARIANT_BOOL flag = VARIANT_FALSE;
                if (HRESULT hr = def->get_HasZ(&flag); FAILED(hr)) return hr;
                if (flag == VARIANT_TRUE) m_hasZ = 1;
                if (HRESULT hr = def->get_HasM(&flag); FAILED(hr)) return hr;
                if (flag == VARIANT_TRUE) m_hasM = 1;
                // The shape field supplies the geometry settings only and gets no property, which
                // is why property positions after it are one lower than field positions.
                continue;
            }
            auto info = std::make_shared<FSPropertyInfo>();
            if (HRESULT hr = info->Init2(field.Get(), nullptr, 0); FAILED(hr)) return hr;
            // The owner is stored before the raw pointer, so the array never holds an object that
            // nobody keeps alive. If Add fails, the owner is taken back and both lists again have
            // the same length.
            m_propertyOwners.push_back(info);
            if (!m_propertyInfos.Add(info.get())) {
                m_propertyOwners.pop_back();
                return E_OUTOFMEMORY;
            }
        }

        // Not supporting attachments and failing to answer are both tolerated, and
        // m_hasAttachments then keeps its earlier value.
        ComPtr<ITableAttachments> attachments(table);
        if (attachments) {
            VARIANT_BOOL has = VARIANT_FALSE;
            if (SUCCEEDED(attachments->get_HasAttachments(&has))) m_hasAttachments = has;
        }
        if (m_hasAttachments != 0) {
            // The old list is dropped before the new one is requested. If the request fails,
            // GetInvisibleAttachmentFields reports E_POINTER instead of handing out names from an
            // earlier table.
            m_invisibleAttachmentFields = nullptr;
            ComPtr<IStringArray> hidden;
            if (HRESULT hr = SynchronizeUtil::AddInvisibleAttachmentFields(m_attachmentManager.Get(), &hidden); FAILED(hr))
                return hr;
            m_invisibleAttachmentFields = hidden;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        // The strings, shared pointers and vector used above can throw when memory runs out; the
        // exception becomes an HRESULT here instead of reaching the caller. Values already stored
        // are not rolled back.
        return E_OUTOFMEMORY;
    }
}

// Reads the properties made by InitTableOrFClass, so it has to run after it and again whenever
// they are rebuilt. The set is emptied first, and an error partway leaves the names found until
// then.
HRESULT FSGraphicFeatureClass::InitNonNullableFieldsWithNoDefaultValues() {
    try {
        m_nonNullableFieldsWithNoDefaultValues.clear();
        for (FSPropertyInfo* info : m_propertyInfos) {
            if (!info) return E_POINTER;
            Variant value;
            if (HRESULT hr = info->GetDefaultValue(&value); FAILED(hr)) return hr;
            // The result of the query is not checked, so the starting value decides when nothing
            // is written: the field counts as nullable and is not listed. A non-nullable field
            // with a default of 0 is not listed either, because its variant has a number type,
            // while the same field with VT_EMPTY is.
            SHORT nullable = VARIANT_TRUE;
            info->GetIsNullable(&nullable);
            // The engine's fields report a missing default as VT_EMPTY; other fields as VT_NULL.
            if (nullable == VARIANT_FALSE && (value.vt == VT_NULL || value.vt == VT_EMPTY)) {
                BString name;
                if (HRESULT hr = info->GetName(&name); FAILED(hr)) return hr;
                m_nonNullableFieldsWithNoDefaultValues.insert(String(name));
            }
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// --- time transformers ---

namespace {

HRESULT NewTransformer(ComPtr<ITimeValueTransformer>& out) {
    return AfCreateInstance(CLSID_TimeValueTransformer, out);
}

}  // namespace

HRESULT FSGraphicFeatureClass::CreateTimeAwareTimeTransformer(ITimeReference* reference, VARIANT_BOOL direction,
                                                              ITimeValueTransformer** transformer) {
    if (!reference) return E_INVALIDARG;
    if (!transformer) return E_POINTER;
    *transformer = nullptr;
    if (!m_timeAwareTimeReference) return E_INVALIDARG;
    // Only the exact value VARIANT_TRUE, which is -1, converts from the layer's reference to the
    // caller's. A plain 1 counts as any other value and selects the way back.
    ITimeReference* from = direction == VARIANT_TRUE ? m_timeAwareTimeReference.Get() : reference;
    ITimeReference* to = direction == VARIANT_TRUE ? reference : m_timeAwareTimeReference.Get();
    ComPtr<ITimeValueTransformer> t;
    if (HRESULT hr = NewTransformer(t); FAILED(hr)) return hr;
    // The field names and the value format are passed as they stand now, so their setters have to
    // run before this call. The transformer reaches the caller only once it is prepared; a failure
    // releases it.
    if (HRESULT hr = t->PrepareForTimeAwareFields(m_startTimeFieldName, m_endTimeFieldName, from, to, m_timeValueFormat);
        FAILED(hr))
        return hr;
    *transformer = t.Detach();
    return S_OK;
}

HRESULT FSGraphicFeatureClass::CreateDateFieldsTransformer(ITimeReference* reference, VARIANT_BOOL direction,
                                                           ITimeValueTransformer** transformer) {
    if (!reference) return E_INVALIDARG;
    if (!transformer) return E_POINTER;
    *transformer = nullptr;
    // This comes before the check of the stored reference, so a layer with no date fields needs
    // none and gets S_FALSE rather than an error. As S_FALSE passes SUCCEEDED, callers test the
    // pointer to learn whether values need converting.
    if (m_dateFields.empty() || IsTimeReferenceUnknown()) return S_FALSE;
    if (!m_dateFieldsTimeReference) return E_INVALIDARG;
    ITimeReference* from = direction == VARIANT_TRUE ? m_dateFieldsTimeReference.Get() : reference;
    ITimeReference* to = direction == VARIANT_TRUE ? reference : m_dateFieldsTimeReference.Get();
    // The references are compared by content, so two separate objects with equal settings need no
    // transformer. If either one lacks IClone or the comparison fails, they count as different and
    // a transformer is built.
    ComPtr<IClone> fromClone(from), toClone(to);
    VARIANT_BOOL equal = VARIANT_FALSE;
    if (fromClone && toClone && SUCCEEDED(fromClone->IsEqual(toClone.Get(), &equal)) && equal == VARIANT_TRUE)
        return S_FALSE;
    // The names are copied into a new array here, so a date field added later is not covered by a
    // transformer made earlier.
    ComPtr<IStringArray> fields;
    if (HRESULT hr = GetDateFields(&fields); FAILED(hr)) return hr;
    ComPtr<ITimeValueTransformer> t;
    if (HRESULT hr = NewTransformer(t); FAILED(hr)) return hr;
    if (HRESULT hr = t->PrepareForDateFields(fields.Get(), from, to); FAILED(hr)) return hr;
    *transformer = t.Detach();
    return S_OK;
}
