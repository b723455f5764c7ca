// The engine's field, field collection, geometry definition and UID objects.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/internal/Values.h"

namespace gdb {

// Describes the columns of a table to clients as objects: fields, their ordered collection, the
// geometry definition of a shape field, and class ids. Content comes in through the edit
// interfaces, or from the engine as FieldDef records given to the constructors of Field and
// Fields. ReadFieldDef and ReadUID take it out again through interfaces. The geometry definition,
// the field and the collection have a frozen flag apiece, so freezing one object does not by
// itself freeze another that it refers to.
class GeometryDef final : public com::Object<IGeometryDef, IGeometryDefEdit, IClone> {
public:
    HRESULT get_GeometryType(tavoGeometryType* type) override;
    HRESULT get_HasZ(VARIANT_BOOL* hasZ) override;
    HRESULT get_HasM(VARIANT_BOOL* hasM) override;
    HRESULT get_SpatialReference(ISpatialReference** sr) override;
    HRESULT putref_SpatialReference(ISpatialReference* sr) override;
    HRESULT put_GeometryType(tavoGeometryType type) override;
    HRESULT put_HasZ(VARIANT_BOOL hasZ) override;
    HRESULT put_HasM(VARIANT_BOOL hasM) override;
    HRESULT Clone(IClone** copy) override;
    HRESULT Assign(IClone* src) override;
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override;

    tavoGeometryType m_type = tavoGeometryNull;
    bool m_hasZ = false;
    bool m_hasM = false;
    // Null until one is set; features::Prepare gives the class an unknown coordinate system in
    // that case.
    ComPtr<ISpatialReference> m_sr;
    // Starts false and has no constructor argument, unlike the flag of Field, so an object meant
    // to be frozen has to be marked after it is made.
    bool m_frozen = false;
};

// A field. Fields handed out by a table are frozen: their edit side refuses changes.
class Field final : public com::Object<IField, IFieldEdit, IModelInfo, IClone> {
public:
    Field() = default;
    // Copies the definition, so the caller's def may change or go away afterwards. The domain
    // object is passed beside it and stays null when left out.
    Field(const FieldDef& def, bool frozen, IDomain* domain = nullptr) : m_def(def), m_domain(domain), m_frozen(frozen) {}

    HRESULT get_Name(BSTR* name) override;
    HRESULT get_AliasName(BSTR* alias) override;
    HRESULT get_Type(tavoFieldType* type) override;
    HRESULT get_Length(LONG* length) override;
    HRESULT get_Precision(LONG* precision) override;
    HRESULT get_Scale(LONG* scale) override;
    HRESULT get_IsNullable(VARIANT_BOOL* nullable) override;
    HRESULT get_Editable(VARIANT_BOOL* editable) override;
    HRESULT get_Required(VARIANT_BOOL* required) override;
    HRESULT get_DefaultValue(VARIANT* value) override;
    HRESULT get_Domain(IDomain** domain) override;
    HRESULT get_GeometryDef(IGeometryDef** def) override;
    HRESULT get_VarType(VARTYPE* vt) override;

    HRESULT put_Name(LPCOLESTR name) override;
    HRESULT put_AliasName(LPCOLESTR alias) override;
    HRESULT put_Type(tavoFieldType type) override;
    HRESULT put_Length(LONG length) override;
    HRESULT put_Precision(LONG precision) override;
    HRESULT put_Scale(LONG scale) override;
    HRESULT put_IsNullable(VARIANT_BOOL nullable) override;
    HRESULT put_Editable(VARIANT_BOOL editable) override;
    HRESULT put_Required(VARIANT_BOOL required) override;
    HRESULT put_DefaultValue(const VARIANT& value) override;
    HRESULT putref_Domain(IDomain* domain) override;
    HRESULT putref_GeometryDef(IGeometryDef* def) override;

    HRESULT get_ModelName(BSTR* name) override;
    HRESULT put_ModelName(LPCOLESTR name) override;

    HRESULT Clone(IClone** copy) override;
    HRESULT Assign(IClone* src) override;
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override;

    // A reference into this object, not a copy: it lasts only as long as the field and shows later
    // edits. The domain object is not reached through it but kept in m_domain.
    const FieldDef& Def() const { return m_def; }

private:
    // Not the get_Editable property, which reports a VARIANT_BOOL to clients: this yields an
    // HRESULT that an edit method can return as it stands.
    HRESULT Editable() const;
    FieldDef m_def;
    ComPtr<IDomain> m_domain;
    bool m_frozen = false;
};

// The entries are IField pointers, so code that needs a definition from one goes through
// ReadFieldDef instead of casting to Field. The constructor that takes definitions cannot return
// an HRESULT; its caller learns from Whole whether a field is missing and has to ask before
// handing the collection out.
class Fields final : public com::Object<IFields, IFieldsEdit, IClone> {
public:
    Fields() = default;
    // A frozen collection of the given definitions and their domains.
    Fields(const std::vector<FieldDef>& defs, const std::vector<ComPtr<IDomain>>& domains);
    // Every position holds a field (false when one of the definitions' fields could not be made).
    bool Whole() const noexcept;

    HRESULT get_FieldCount(LONG* count) override;
    HRESULT get_Field(LONG index, IField** field) override;
    HRESULT FindField(LPCOLESTR name, LONG* index) override;
    HRESULT FindFieldByAliasName(LPCOLESTR alias, LONG* index) override;
    HRESULT FindFieldWithSyntax(ISQLSyntax* syntax, LPCOLESTR name, LONG* index) override;
    HRESULT put_FieldCount(LONG count) override;
    HRESULT putref_Field(LONG index, IField* field) override;
    HRESULT AddField(IField* field) override;
    HRESULT DeleteField(IField* field) override;
    HRESULT DeleteAllFields() override;
    HRESULT Clone(IClone** copy) override;
    HRESULT Assign(IClone* src) override;
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override;

private:
    HRESULT Editable() const;
    std::vector<ComPtr<IField>> m_fields;
    // Guards the list itself; a Field in it answers edits by its own flag.
    bool m_frozen = false;
};

// A class id that can be set as a VARIANT, as a raw CLSID or by Generate, with a subtype beside
// it.
class UID final : public com::Object<IUID, IClassIDValue, IClone> {
public:
    HRESULT get_Value(VARIANT* value) override;
    HRESULT put_Value(const VARIANT& value) override;
    HRESULT get_SubType(LONG* subType) override;
    HRESULT put_SubType(LONG subType) override;
    HRESULT Compare(IUID* other, VARIANT_BOOL* equal) override;
    HRESULT Generate() override;
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT SetClassID(REFCLSID clsid) override;
    HRESULT Clone(IClone** copy) override;
    HRESULT Assign(IClone* src) override;
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override;

private:
    CLSID m_value = GUID_NULL;
    // Tells a UID without a value from one that holds GUID_NULL, which m_value alone cannot;
    // ReadUID gives GUID_NULL for the former.
    bool m_set = false;
    // Set apart from the class id and not part of what ReadUID returns, so a caller that needs it
    // must use get_SubType.
    LONG m_subType = 0;
};

// Reads a field's definition through its interfaces (any implementation of IField).
HRESULT ReadFieldDef(IField* field, FieldDef& def);
// The class id a UID holds; GUID_NULL for a null UID or one without a value.
HRESULT ReadUID(IUID* uid, CLSID* clsid);

}  // namespace gdb
