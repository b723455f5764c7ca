// One attribute field ("property") of a feature-service layer or table as the service shows
// it to clients: the dataset's field, merged with the field as the layer declares it.
#pragma once

#include "platform/com/Variant.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/ulmix/String.h"

struct IField;
struct IDomain;

class QUORVEL_API FSPropertyInfo {
public:
    FSPropertyInfo();
    // Copies share the domain and copy the default value.
    FSPropertyInfo(const FSPropertyInfo& other);
    FSPropertyInfo& operator=(const FSPropertyInfo& other);
    virtual ~FSPropertyInfo();

    // Init2 without the layer field's type.
    HRESULT Init(IField* datasetField, IField* layerField);
    // Fills the description from the dataset's field and, when given, the layer's field:
    // the layer's type wins when useLayerType is non-zero and it differs; editable only when
    // both fields say exactly VARIANT_TRUE; required when either says so; the alias of the
    // layer, else of the field, else the name; a non-nullable GUID field defaults to the
    // all-zero GUID. A failed query of a field ends it with that query's failure, keeping
    // what was read before. E_POINTER for a null dataset field.
    HRESULT Init2(IField* datasetField, IField* layerField, SHORT useLayerType);

    // The text getters hand out new BSTRs the caller frees. E_POINTER for null out-parameters
    // unless said otherwise.
    HRESULT GetName(BSTR* name) const;
    HRESULT GetAliasName(BSTR* alias) const;
    HRESULT GetModelName(BSTR* modelName) const;
    HRESULT GetType(tavoFieldType* type) const;
    HRESULT GetLength(LONG* length) const;
    // S_FALSE with null when there is no domain.
    HRESULT GetDomain(IDomain** domain) const;
    HRESULT GetDefaultValue(VARIANT* value) const;
    HRESULT GetEditable(SHORT* editable) const;
    // Only -1 sets the flag.
    HRESULT SetEditable(SHORT editable);
    HRESULT GetIsNullable(SHORT* nullable) const;
    HRESULT GetRequired(SHORT* required) const;
    // Any non-zero value sets the flag.
    HRESULT SetRequired(SHORT required);
    HRESULT GetIsTrusted(SHORT* trusted) const;
    // Only -1 sets the flag.
    HRESULT SetIsTrusted(SHORT trusted);
    // The stored value, unchanged either way.
    HRESULT GetNameQualified(SHORT* qualified) const;
    HRESULT SetNameQualified(SHORT qualified);
    // E_INVALIDARG for a null out-parameter.
    HRESULT GetPrecision(LONG* precision) const;
    HRESULT SetPrecision(LONG precision);
    // The type of the field in the database, where it differs in meaning from the type shown.
    HRESULT SetDatabaseFieldType(tavoFieldType type);
    // E_INVALIDARG for a null out-parameter.
    HRESULT IsDatabaseFieldTypeSet(SHORT* isSet) const;
    // S_FALSE, the out-parameter untouched, when no type was set; E_INVALIDARG for null.
    HRESULT GetDatabaseFieldType(tavoFieldType* type) const;

private:
    String m_aliasName;
    IDomain* m_domain = nullptr;
    bool m_editable = true;
    bool m_required = false;
    bool m_nullable = true;
    String m_name;
    tavoFieldType m_type = tavoFieldTypeInteger;
    LONG m_length = 0;
    bool m_trusted = false;
    VARIANT m_defaultValue;
    SHORT m_nameQualified = 0;
    String m_modelName;
    LONG m_precision = 0;
    tavoFieldType m_databaseFieldType = tavoFieldTypeInteger;
    bool m_databaseFieldTypeSet = false;
};
