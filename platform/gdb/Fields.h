// Fields and field collections of tables, their geometry definitions, and UID values.
#pragma once

#include "platform/com/Variant.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/geometry/SpatialReference.h"

QUORVEL_API inline constexpr CLSID CLSID_Field = MakeGuid("{F94F7534-9FDF-11D0-BEC7-00805F7C4268}");
QUORVEL_API inline constexpr CLSID CLSID_Fields = MakeGuid("{F94F7535-9FDF-11D0-BEC7-00805F7C4268}");
QUORVEL_API inline constexpr CLSID CLSID_GeometryDef = MakeGuid("{97F73297-519F-416A-B2A2-06828D515B85}");
QUORVEL_API inline constexpr CLSID CLSID_UID = MakeGuid("{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}");

// Class ids of the object classes a table may be created with.
QUORVEL_API inline constexpr CLSID CLSID_Object = MakeGuid("{7A566981-C114-11D2-8A28-006097AFF44E}");
QUORVEL_API inline constexpr CLSID CLSID_Feature = MakeGuid("{52353152-891A-11D0-BEC6-00805F7C4268}");


// The class id an object carries (a UID's value) or stands for (a workspace factory's).
struct QUORVEL_API IClassIDValue : IUnknown {
    static constexpr IID iid = MakeGuid("{3B916CDD-E139-11D2-9F38-00C04F6BC61A}");
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    // E_NOTIMPL on objects whose class id is fixed.
    virtual HRESULT SetClassID(REFCLSID clsid) = 0;
};

// A class-id value: braced GUID text in a VARIANT.
struct QUORVEL_API IUID : IUnknown {
    static constexpr IID iid = MakeGuid("{1714D59B-FB22-11D1-94A2-080009EEBECB}");
    // VT_BSTR braced upper case; VT_EMPTY while no value is set.
    virtual HRESULT get_Value(VARIANT* value) = 0;
    // VT_BSTR GUID text (braced or not); E_INVALIDARG for anything else.
    virtual HRESULT put_Value(const VARIANT& value) = 0;
    virtual HRESULT get_SubType(LONG* subType) = 0;
    virtual HRESULT put_SubType(LONG subType) = 0;
    virtual HRESULT Compare(IUID* other, VARIANT_BOOL* equal) = 0;
    // Sets a new random value.
    virtual HRESULT Generate() = 0;
};

struct QUORVEL_API IGeometryDef : IUnknown {
    static constexpr IID iid = MakeGuid("{8B635373-AC1B-41AE-A405-AC73C4E5EF48}");
    virtual HRESULT get_GeometryType(tavoGeometryType* type) = 0;
    virtual HRESULT get_HasZ(VARIANT_BOOL* hasZ) = 0;
    virtual HRESULT get_HasM(VARIANT_BOOL* hasM) = 0;
    // The spatial reference of the field's shapes; null when none was set.
    virtual HRESULT get_SpatialReference(ISpatialReference** sr) = 0;
};

struct QUORVEL_API IGeometryDefEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{439A0D51-3915-11D1-9CA7-0000F8780619}");
    virtual HRESULT put_GeometryType(tavoGeometryType type) = 0;
    virtual HRESULT put_HasZ(VARIANT_BOOL hasZ) = 0;
    virtual HRESULT put_HasM(VARIANT_BOOL hasM) = 0;
    // Null removes it; a feature class created without one has an unknown coordinate system.
    virtual HRESULT putref_SpatialReference(ISpatialReference* sr) = 0;
};

struct QUORVEL_API IField : IUnknown {
    static constexpr IID iid = MakeGuid("{FCB01CB3-9F0B-11D0-BEC7-00805F7C4268}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_AliasName(BSTR* alias) = 0;
    virtual HRESULT get_Type(tavoFieldType* type) = 0;
    // UTF-16 units for text fields (0: no limit); bytes for the others.
    virtual HRESULT get_Length(LONG* length) = 0;
    virtual HRESULT get_Precision(LONG* precision) = 0;
    virtual HRESULT get_Scale(LONG* scale) = 0;
    virtual HRESULT get_IsNullable(VARIANT_BOOL* nullable) = 0;
    virtual HRESULT get_Editable(VARIANT_BOOL* editable) = 0;
    virtual HRESULT get_Required(VARIANT_BOOL* required) = 0;
    // VT_EMPTY when the field has no default.
    virtual HRESULT get_DefaultValue(VARIANT* value) = 0;
    virtual HRESULT get_Domain(IDomain** domain) = 0;
    // Null for fields that are not geometry fields.
    virtual HRESULT get_GeometryDef(IGeometryDef** def) = 0;
    // The VARIANT type values of this field take.
    virtual HRESULT get_VarType(VARTYPE* vt) = 0;
};

struct QUORVEL_API IFieldEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{300AA631-B207-11D0-BECA-00805F7C4268}");
    virtual HRESULT put_Name(LPCOLESTR name) = 0;
    virtual HRESULT put_AliasName(LPCOLESTR alias) = 0;
    virtual HRESULT put_Type(tavoFieldType type) = 0;
    virtual HRESULT put_Length(LONG length) = 0;
    virtual HRESULT put_Precision(LONG precision) = 0;
    virtual HRESULT put_Scale(LONG scale) = 0;
    virtual HRESULT put_IsNullable(VARIANT_BOOL nullable) = 0;
    virtual HRESULT put_Editable(VARIANT_BOOL editable) = 0;
    virtual HRESULT put_Required(VARIANT_BOOL required) = 0;
    virtual HRESULT put_DefaultValue(const VARIANT& value) = 0;
    virtual HRESULT putref_Domain(IDomain* domain) = 0;
    virtual HRESULT putref_GeometryDef(IGeometryDef* def) = 0;
};

// The model name of a field, kept beside its name.
struct QUORVEL_API IModelInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{2D660904-1DBD-11D3-9F87-00C04F6BDD84}");
    virtual HRESULT get_ModelName(BSTR* name) = 0;
    virtual HRESULT put_ModelName(LPCOLESTR name) = 0;
};

struct QUORVEL_API IFields : IUnknown {
    static constexpr IID iid = MakeGuid("{64EC852F-9BE3-4DD4-BB6F-B76DF61B5215}");
    virtual HRESULT get_FieldCount(LONG* count) = 0;
    // E_INVALIDARG for an index out of range.
    virtual HRESULT get_Field(LONG index, IField** field) = 0;
    // The index of the field of that name (without case), or -1.
    virtual HRESULT FindField(LPCOLESTR name, LONG* index) = 0;
    virtual HRESULT FindFieldByAliasName(LPCOLESTR alias, LONG* index) = 0;
    // The field a column name denotes under the syntax ("db.owner.table.column" and shorter
    // forms name the column's field); -1 when none.
    virtual HRESULT FindFieldWithSyntax(ISQLSyntax* syntax, LPCOLESTR name, LONG* index) = 0;
};

struct QUORVEL_API IFieldsEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{6B2072E4-23F7-11D1-89D8-006097AFF44E}");
    // Grows (with empty slots) or shrinks the collection.
    virtual HRESULT put_FieldCount(LONG count) = 0;
    virtual HRESULT putref_Field(LONG index, IField* field) = 0;
    virtual HRESULT AddField(IField* field) = 0;
    virtual HRESULT DeleteField(IField* field) = 0;
    virtual HRESULT DeleteAllFields() = 0;
};
