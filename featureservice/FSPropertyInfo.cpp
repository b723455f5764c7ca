/*
 * Gathers the properties of one field from a dataset field and an optional layer field, then
 * serves them through getters that return an HRESULT. Init2 does the merging: the dataset field
 * supplies the base values, while the layer field can replace the alias and type, withhold editing
 * or make the field required. Setters adjust single values afterwards. The object owns a reference
 * on its domain and the contents of its default VARIANT, so copying, assignment and destruction
 * must account for both.
 */
#include "featureservice/FSPropertyInfo.h"

#include "featureservice/internal/OutParams.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/Fields.h"
#include "platform/ulmix/BString.h"

using fsout::Bool;
using fsout::CopyText;
using fsout::Out;

namespace {

constexpr const OLECHAR* c_nullGuid = u"{00000000-0000-0000-0000-000000000000}";


}  // namespace

// The VARIANT must be initialised here because Init2 and the destructor both pass it to
// VariantClear.
FSPropertyInfo::FSPropertyInfo() { VariantInit(&m_defaultValue); }

FSPropertyInfo::FSPropertyInfo(const FSPropertyInfo& other)
    : m_aliasName(other.m_aliasName),
      m_domain(other.m_domain),
      m_editable(other.m_editable),
      m_required(other.m_required),
      m_nullable(other.m_nullable),
      m_name(other.m_name),
      m_type(other.m_type),
      m_length(other.m_length),
      m_trusted(other.m_trusted),
      m_nameQualified(other.m_nameQualified),
      m_modelName(other.m_modelName),
      m_precision(other.m_precision),
      m_databaseFieldType(other.m_databaseFieldType),
      m_databaseFieldTypeSet(other.m_databaseFieldTypeSet) {
    // VariantCopy clears its destination first, so the destination has to be a valid VARIANT
    // beforehand.
    VariantInit(&m_defaultValue);
    // The throw comes before AddRef on purpose of order: a constructor that throws never runs its
    // destructor, so a reference taken earlier would never be released.
    if (FAILED(VariantCopy(&m_defaultValue, &other.m_defaultValue))) throw std::bad_alloc();
    if (m_domain) m_domain->AddRef();
}

FSPropertyInfo& FSPropertyInfo::operator=(const FSPropertyInfo& other) {
    if (this == &other) return *this;
    // All work that can throw while duplicating the VARIANT happens in this local. After the swaps
    // it holds the old domain and default value, and its destructor releases them.
    FSPropertyInfo copy(other);
    std::swap(m_aliasName, copy.m_aliasName);
    std::swap(m_domain, copy.m_domain);
    m_editable = copy.m_editable;
    m_required = copy.m_required;
    m_nullable = copy.m_nullable;
    std::swap(m_name, copy.m_name);
    m_type = copy.m_type;
    m_length = copy.m_length;
    m_trusted = copy.m_trusted;
    std::swap(m_defaultValue, copy.m_defaultValue);
    m_nameQualified = copy.m_nameQualified;
    std::swap(m_modelName, copy.m_modelName);
    m_precision = copy.m_precision;
    m_databaseFieldType = copy.m_databaseFieldType;
    m_databaseFieldTypeSet = copy.m_databaseFieldTypeSet;
    return *this;
}

FSPropertyInfo::~FSPropertyInfo() {
    if (m_domain) m_domain->Release();
    VariantClear(&m_defaultValue);
}

HRESULT FSPropertyInfo::Init(IField* datasetField, IField* layerField) { return Init2(datasetField, layerField, 0); }

// A failing call returns at once, and members assigned before it keep their new values. The layer
// field may be null; a nonzero useLayerType lets its type replace the dataset type.
HRESULT FSPropertyInfo::Init2(IField* datasetField, IField* layerField, SHORT useLayerType) {
    if (!datasetField) return E_POINTER;
    VARIANT_BOOL flag = VARIANT_FALSE;
    HRESULT hr = datasetField->get_IsNullable(&flag);
    if (FAILED(hr)) return hr;
    m_nullable = flag == VARIANT_TRUE;

    BString text;
    if (hr = datasetField->get_Name(&text); FAILED(hr)) return hr;
    m_name = text;

    ComPtr<IModelInfo> model(datasetField);
    if (model) {
        BString modelName;
        if (hr = model->get_ModelName(&modelName); FAILED(hr)) return hr;
        m_modelName = modelName;
    }

    if (hr = datasetField->get_Length(&m_length); FAILED(hr)) return hr;
    if (hr = datasetField->get_IsNullable(&flag); FAILED(hr)) return hr;
    m_nullable = flag == VARIANT_TRUE;

    if (hr = datasetField->get_Type(&m_type); FAILED(hr)) return hr;
    // The type must be settled before the GUID default below, which tests the resulting m_type
    // rather than the dataset type.
    if (layerField && useLayerType != 0) {
        tavoFieldType layerType = m_type;
        if (hr = layerField->get_Type(&layerType); FAILED(hr)) return hr;
        if (layerType != m_type) m_type = layerType;
    }

    // get_Domain overwrites the pointer, so a repeated Init2 must drop the old reference first.
    // Nulling it keeps the destructor from releasing it twice if the call fails.
    if (m_domain) {
        m_domain->Release();
        m_domain = nullptr;
    }
    if (hr = datasetField->get_Domain(&m_domain); FAILED(hr)) return hr;
    VARIANT value;
    VariantInit(&value);
    if (hr = datasetField->get_DefaultValue(&value); FAILED(hr)) return hr;
    VariantClear(&m_defaultValue);
    // This plain assignment hands ownership of any string or object to the member, so the local
    // must not be cleared.
    m_defaultValue = value;

    // A GUID field that cannot be null gets the all-zero GUID text as its default, replacing
    // whatever the dataset field returned.
    if (!m_nullable && m_type == tavoFieldTypeGUID) {
        // Allocating before clearing leaves the dataset default intact when memory runs out.
        BSTR zero = SysAllocString(c_nullGuid);
        if (!zero) return E_OUTOFMEMORY;
        VariantClear(&m_defaultValue);
        m_defaultValue.vt = VT_BSTR;
        m_defaultValue.bstrVal = zero;
    }

    // Starting from true lets the dataset field decide alone when there is no layer field. With
    // both, one refusal is enough: layer false and dataset true gives false.
    VARIANT_BOOL layerEditable = VARIANT_TRUE;
    if (layerField)
        if (hr = layerField->get_Editable(&layerEditable); FAILED(hr)) return hr;
    VARIANT_BOOL fieldEditable = VARIANT_FALSE;
    if (hr = datasetField->get_Editable(&fieldEditable); FAILED(hr)) return hr;
    m_editable = layerEditable == VARIANT_TRUE && fieldEditable == VARIANT_TRUE;

    VARIANT_BOOL fieldRequired = VARIANT_FALSE, layerRequired = VARIANT_FALSE;
    if (hr = datasetField->get_Required(&fieldRequired); FAILED(hr)) return hr;
    if (layerField)
        if (hr = layerField->get_Required(&layerRequired); FAILED(hr)) return hr;
    m_required = fieldRequired != 0 || layerRequired != 0;

    BString alias;
    if (layerField)
        if (hr = layerField->get_AliasName(&alias); FAILED(hr)) return hr;
    // The alias falls back from layer to dataset to field name, so with both aliases empty a field
    // named AREA gets the alias AREA.
    if (alias.IsEmpty())
        if (hr = datasetField->get_AliasName(&alias); FAILED(hr)) return hr;
    m_aliasName = alias.IsEmpty() ? m_name : String(alias);

    LONG precision = 0;
    // Precision is optional: a failure here keeps the previous value and Init2 still succeeds.
    if (SUCCEEDED(datasetField->get_Precision(&precision))) m_precision = precision;
    return S_OK;
}

HRESULT FSPropertyInfo::GetName(BSTR* name) const { return CopyText(m_name, name); }
HRESULT FSPropertyInfo::GetAliasName(BSTR* alias) const { return CopyText(m_aliasName, alias); }
HRESULT FSPropertyInfo::GetModelName(BSTR* modelName) const { return CopyText(m_modelName, modelName); }
HRESULT FSPropertyInfo::GetType(tavoFieldType* type) const { return Out(m_type, type); }
HRESULT FSPropertyInfo::GetLength(LONG* length) const { return Out(m_length, length); }

HRESULT FSPropertyInfo::GetDomain(IDomain** domain) const {
    if (!domain) return E_POINTER;
    *domain = nullptr;
    // S_FALSE passes SUCCEEDED, so callers must check the pointer before using it.
    if (!m_domain) return S_FALSE;
    // QueryInterface adds a reference that the caller has to release.
    return m_domain->QueryInterface(IDomain::iid, reinterpret_cast<void**>(domain));
}

HRESULT FSPropertyInfo::GetDefaultValue(VARIANT* value) const {
    if (!value) return E_POINTER;
    // The caller must pass an initialised VARIANT, since VariantCopy clears it before duplicating
    // the default into it.
    return VariantCopy(value, &m_defaultValue);
}

HRESULT FSPropertyInfo::GetEditable(SHORT* editable) const { return Out(Bool(m_editable), editable); }
HRESULT FSPropertyInfo::SetEditable(SHORT editable) {
    // Only VARIANT_TRUE, which is -1, turns editing on; passing 1 stores false. SetRequired
    // instead accepts any nonzero value.
    m_editable = editable == VARIANT_TRUE;
    return S_OK;
}
HRESULT FSPropertyInfo::GetIsNullable(SHORT* nullable) const { return Out(Bool(m_nullable), nullable); }
HRESULT FSPropertyInfo::GetRequired(SHORT* required) const { return Out(Bool(m_required), required); }
HRESULT FSPropertyInfo::SetRequired(SHORT required) {
    m_required = required != 0;
    return S_OK;
}
HRESULT FSPropertyInfo::GetIsTrusted(SHORT* trusted) const { return Out(Bool(m_trusted), trusted); }
HRESULT FSPropertyInfo::SetIsTrusted(SHORT trusted) {
    m_trusted = trusted == VARIANT_TRUE;
    return S_OK;
}
HRESULT FSPropertyInfo::GetNameQualified(SHORT* qualified) const { return Out(m_nameQualified, qualified); }
HRESULT FSPropertyInfo::SetNameQualified(SHORT qualified) {
    // Kept as the raw SHORT, not reduced to a bool like the other flags.
    m_nameQualified = qualified;
    return S_OK;
}
HRESULT FSPropertyInfo::GetPrecision(LONG* precision) const { return Out(m_precision, precision, E_INVALIDARG); }
HRESULT FSPropertyInfo::SetPrecision(LONG precision) {
    m_precision = precision;
    return S_OK;
}
HRESULT FSPropertyInfo::SetDatabaseFieldType(tavoFieldType type) {
    m_databaseFieldType = type;
    // The flag records that a type was supplied, whatever its value, and m_type stays unchanged.
    m_databaseFieldTypeSet = true;
    return S_OK;
}
HRESULT FSPropertyInfo::IsDatabaseFieldTypeSet(SHORT* isSet) const {
    return Out(Bool(m_databaseFieldTypeSet), isSet, E_INVALIDARG);
}
HRESULT FSPropertyInfo::GetDatabaseFieldType(tavoFieldType* type) const {
    if (!type) return E_INVALIDARG;
    // The output is left untouched here, so callers need to test for S_OK rather than SUCCEEDED.
    if (!m_databaseFieldTypeSet) return S_FALSE;
    *type = m_databaseFieldType;
    return S_OK;
}
