/*
 * Decides, per table and field, whether a text value passes untouched, is only validated, or is
 * replaced by its encoded form. Setup fills two maps, table GUID to table id and table id to
 * trusted field names, and the trust test follows them in that order. The value methods share
 * three flags: while prevention is off they return S_FALSE before looking at anything else. A
 * small separate record collects the GUIDs that one template refers to.
 */
#include "featureservice/DistributedSharedTemplateUtils.h"

#include <cstring>

#include "platform/gdb/ObjectClass.h"
#include "platform/ulmix/Text.h"

namespace DistributedSharedTemplateUtils {

namespace {
constexpr const OLECHAR* kAllFields = u"*";
}  // namespace

size_t TableGuidHash::operator()(const GUID& guid) const noexcept {
    // The parts are widened before shifting, because a byte of 0x80 or more shifted by 24 as a
    // plain int would reach the sign bit. With Data1 0x10, Data2 1, Data3 2 and the two bytes 3
    // and 4, the result is 0x10 ^ 0x10002 ^ 0x03000004 = 0x03010016. The other six bytes of Data4
    // take no part, so GUIDs differing only there collide and are told apart by GuidBytesEqual.
    uint64_t data1 = guid.Data1, data2 = guid.Data2, data3 = guid.Data3, byte2 = guid.Data4[2], byte7 = guid.Data4[7];
    return static_cast<size_t>(data1 ^ ((data2 << 16) | data3) ^ ((byte2 << 24) | byte7));
}

bool SharedTemplateXSSPrevention::GuidBytesEqual::operator()(const GUID& a, const GUID& b) const noexcept {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

SharedTemplateXSSPrevention::SharedTemplateXSSPrevention(const ComPtr<IXssPrevention>& xssPrevention)
    : m_xssPrevention(xssPrevention), m_tableIds(8) {
    m_tableIds.max_load_factor(1.0f);
}

void SharedTemplateXSSPrevention::SetXssPrevention(bool inputOnly, bool validateOnly) {
    m_enabled = true;
    m_inputOnly = inputOnly;
    m_validateOnly = validateOnly;
}

void SharedTemplateXSSPrevention::SetTrustedFields(LONG tableId, const ComPtr<ITable>& table, const ComPtr<IStringArray>& fieldNames) {
    ComPtr<IDatasetCatalogEntry> entry(table.Get());
    BString text;
    GUID guid{};
    // Each test relies on the one before it, and a failure returns before either map is touched.
    if (!entry || FAILED(entry->get_DatasetGUID(&text)) || FAILED(CLSIDFromString(text, &guid))) return;
    m_tableIds[guid] = tableId;
    // The set is created even when no names follow, and names are added to those already trusted
    // for this id.
    FieldNames& trusted = m_trustedFields[tableId];
    LONG count = 0;
    if (!fieldNames || FAILED(fieldNames->get_Count(&count))) return;
    for (LONG i = 0; i < count; ++i) {
        BString name;
        // A name that cannot be read is skipped and so stays untrusted.
        if (SUCCEEDED(fieldNames->get_Element(i, &name))) trusted.insert(std::move(name));
    }
}

// Works on the id alone, so it takes effect for a table once SetTrustedFields has mapped a GUID to
// that id; the two calls may come in either order.
void SharedTemplateXSSPrevention::SetAllFieldsTrusted(LONG tableId) { m_trustedFields[tableId].insert(BString(kAllFields)); }

bool SharedTemplateXSSPrevention::IsTrustedField(REFGUID tableGuid, const BString& fieldName) const {
    auto id = m_tableIds.find(tableGuid);
    // A table that was never registered has no trusted fields, so its values go on to validation
    // or encoding.
    if (id == m_tableIds.end()) return false;
    auto fields = m_trustedFields.find(id->second);
    if (fields == m_trustedFields.end()) return false;
    return fields->second.count(kAllFields) != 0 || fields->second.count(fieldName) != 0;
}

HRESULT SharedTemplateXSSPrevention::ValidateOrEncode(REFGUID tableGuid, const BString& fieldName, BString& value) {
    if (!m_enabled) return S_FALSE;
    if (IsTrustedField(tableGuid, fieldName)) return S_OK;
    return ValidateOrEncode(value);
}

HRESULT SharedTemplateXSSPrevention::ValidateOrEncode(BString& value) {
    if (!m_enabled) return S_FALSE;
    if (m_validateOnly) return IsValid(value) ? S_OK : E_FAIL;
    return Encode(value);
}

bool SharedTemplateXSSPrevention::IsValid(const BString& value) const {
    VARIANT_BOOL valid = VARIANT_FALSE;
    // A missing object or a failed call counts as not valid, which ValidateOrEncode turns into
    // E_FAIL.
    return m_xssPrevention && SUCCEEDED(m_xssPrevention->Validate(value, &valid)) && valid == VARIANT_TRUE;
}

HRESULT SharedTemplateXSSPrevention::Encode(BString& value) {
    if (!m_enabled) return S_FALSE;
    if (!m_xssPrevention) return E_POINTER;
    BString encoded;
    HRESULT hr = m_xssPrevention->Encode(value, 0, &encoded);
    if (FAILED(hr)) return hr;
    value = std::move(encoded);
    return S_OK;
}

HRESULT SharedTemplateXSSPrevention::Encode(REFGUID tableGuid, const BString& fieldName, std::string& value) {
    if (!m_enabled) return S_FALSE;
    if (IsTrustedField(tableGuid, fieldName)) return S_OK;
    if (!m_xssPrevention) return E_POINTER;
    std::u16string wide;
    if (!Utf8ToUtf16Strict(value, wide)) return E_INVALIDARG;
    BString text{std::u16string_view(wide)}, encoded;
    HRESULT hr = m_xssPrevention->Encode(text, 0, &encoded);
    if (FAILED(hr)) return hr;
    // The result is built in a local and moved into the value last, so a failed conversion back to
    // UTF-8 leaves the caller's text intact.
    std::string narrow;
    if (!Utf16ToUtf8Strict(encoded.view(), narrow)) return E_INVALIDARG;
    value = std::move(narrow);
    return S_OK;
}

TemplateDefinitionInfo::TemplateDefinitionInfo() : m_basePart(GUID_NULL) {}

void TemplateDefinitionInfo::AddReferencedTemplate(REFGUID templateGuid) { m_referencedTemplates.push_back(templateGuid); }
void TemplateDefinitionInfo::AddReferencedDataset(REFGUID datasetGuid) { m_referencedDatasets.push_back(datasetGuid); }
void TemplateDefinitionInfo::AddReferencedTemplateAndRelationshipClassPair(REFGUID templateGuid,
                                                                           const RelationshipClass& relationshipClass) {
    m_pairs.emplace_back(templateGuid, relationshipClass);
}
void TemplateDefinitionInfo::AddBasePart(REFGUID basePart) { m_basePart = basePart; }

}  // namespace DistributedSharedTemplateUtils
