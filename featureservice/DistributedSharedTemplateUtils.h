// Shared templates of feature services: the protection of their text values against
// cross-site scripting per table and field, and the record of what one template refers to.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/gdb/StringArray.h"
#include "platform/gdb/Table.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/FoldCase.h"

namespace DistributedSharedTemplateUtils {

// The hash of a table GUID: Data1 ^ ((Data2 << 16) | Data3) ^ ((Data4[2] << 24) | Data4[7]),
// on unsigned 64-bit values. Keys are equal when all 16 bytes are.
struct QUORVEL_API TableGuidHash {
    size_t operator()(const GUID& guid) const noexcept;
};

// Whether a table's text values are left alone (a trusted field), validated (refused when
// they hold markup) or encoded (made safe), for values as BSTRs or as UTF-8 text.
//
// The results: S_OK when the value is safe to use (trusted, valid, or encoded in place);
// S_FALSE means "not checked: prevention is off" and the value is as it came, so a caller
// that tests only SUCCEEDED() must not take it for checked. E_FAIL is a value refused by
// validation; E_INVALIDARG a UTF-8 value that is not well-formed (or whose encoding cannot
// go back to UTF-8). A value that is not S_OK-checked is never changed.
class QUORVEL_API SharedTemplateXSSPrevention {
public:
    // Holds the XSS-prevention object; prevention is off until SetXssPrevention.
    explicit SharedTemplateXSSPrevention(const ComPtr<IXssPrevention>& xssPrevention);

    // Turns prevention on: on input only or on input and output; validating only, or
    // encoding.
    void SetXssPrevention(bool inputOnly, bool validateOnly);
    // Maps the table's GUID (its catalog entry's; a table without one changes nothing) to
    // the table id, replacing an earlier id of that GUID, and trusts the named fields of the
    // table id (names compare without case).
    void SetTrustedFields(LONG tableId, const ComPtr<ITable>& table, const ComPtr<IStringArray>& fieldNames);
    // Trusts every field of the table id ("*").
    void SetAllFieldsTrusted(LONG tableId);

    bool IsXssPreventionEnabled() const { return m_enabled; }
    bool IsXssPreventionInputOnly() const { return m_enabled && m_inputOnly; }
    bool IsXssPreventionInputOutput() const { return m_enabled && !m_inputOnly; }

    // Off: S_FALSE. A trusted field: S_OK, the value as it is. Validating only: S_OK for a
    // valid value, E_FAIL for another, the value unchanged. Else Encode(value).
    HRESULT ValidateOrEncode(REFGUID tableGuid, const BString& fieldName, BString& value);
    // The same without the trust test.
    HRESULT ValidateOrEncode(BString& value);
    // Whether the XSS-prevention object finds the value valid (whatever the flags).
    bool IsValid(const BString& value) const;
    // Off: S_FALSE. Else the value encoded in place (S_OK), or the object's failure with the
    // value unchanged.
    HRESULT Encode(BString& value);
    // A UTF-8 value: off, S_FALSE; a trusted field, S_OK unchanged; else encoded in place
    // (also when validating only). E_INVALIDARG, with the value unchanged, for text that is
    // not well-formed UTF-8.
    HRESULT Encode(REFGUID tableGuid, const BString& fieldName, std::string& value);

    // Whether the field of the table of that GUID is trusted.
    bool IsTrustedField(REFGUID tableGuid, const BString& fieldName) const;

private:
    using FieldNames = std::set<BString, GdbCoreUtil::FoldCaseLess>;
    struct GuidBytesEqual {
        bool operator()(const GUID& a, const GUID& b) const noexcept;
    };

    ComPtr<IXssPrevention> m_xssPrevention;
    bool m_inputOnly = false;
    bool m_enabled = false;
    bool m_validateOnly = false;
    std::map<LONG, FieldNames> m_trustedFields;
    std::unordered_map<GUID, LONG, TableGuidHash, GuidBytesEqual> m_tableIds;
};

// What one shared template refers to: its base part, the templates it refers to with the
// relationship class of each (by GUID or by id), the datasets and the templates.
class QUORVEL_API TemplateDefinitionInfo {
public:
    using RelationshipClass = std::variant<GUID, LONG>;
    using TemplateAndRelationshipClass = std::pair<GUID, RelationshipClass>;

    TemplateDefinitionInfo();

    // The lists keep what they are given in order, repeats included.
    void AddReferencedTemplate(REFGUID templateGuid);
    void AddReferencedDataset(REFGUID datasetGuid);
    void AddReferencedTemplateAndRelationshipClassPair(REFGUID templateGuid, const RelationshipClass& relationshipClass);
    // Replaces the base part.
    void AddBasePart(REFGUID basePart);

    const std::vector<GUID>& GetReferencedTemplateGuids() const { return m_referencedTemplates; }
    const std::vector<GUID>& GetReferencedDatasetGuids() const { return m_referencedDatasets; }
    const std::vector<TemplateAndRelationshipClass>& GetReferencedTemplateAndRelationshipClassPairs() const { return m_pairs; }
    // The all-zero GUID until a base part is added.
    GUID GetBasePart() const { return m_basePart; }

private:
    GUID m_basePart;
    std::vector<TemplateAndRelationshipClass> m_pairs;
    std::vector<GUID> m_referencedDatasets;
    std::vector<GUID> m_referencedTemplates;
};

}  // namespace DistributedSharedTemplateUtils
