/*
 * Holds the in-memory descriptions of table columns: geometry definitions, fields, ordered field
 * collections, and a holder for a GUID with a subtype. The first three can be frozen, and their
 * setters then refuse the change, while the GUID holder has no such state. A field keeps its state
 * in a FieldDef. ReadFieldDef fills such a FieldDef from the public getters of an IField, so
 * Assign and IsEqual of a field also work with other implementations; ReadUID plays the same part
 * for GUID holders. Collections clone and compare their fields through IClone.
 */
#include "platform/gdb/internal/FieldsImpl.h"

#include <new>

#include "platform/com/Guard.h"
#include "platform/gdb/internal/Text.h"
#include "platform/ulmix/BString.h"

namespace gdb {

namespace {
inline VARIANT_BOOL Vb(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }
// Shared body of the simple getters: a null out pointer gives E_POINTER, otherwise the value is
// stored. Both arguments must have exactly the same type T, which is why flags pass through Vb
// first.
template <typename T>
HRESULT Out(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}
// The answer of setters on a frozen object; they return it before changing anything.
constexpr HRESULT kFrozen = E_ACCESSDENIED;
// Two nulls are the same; two spatial references are when their clone sides say so.
bool SameSpatialReference(ISpatialReference* a, ISpatialReference* b) {
    if (!a || !b) return a == b;
    ComPtr<IClone> ca(a), cb(b);
    VARIANT_BOOL equal = VARIANT_FALSE;
    // References that do not offer IClone, or whose comparison fails, count as different, so an
    // error never passes for equality.
    return ca && cb && SUCCEEDED(ca->IsEqual(cb, &equal)) && equal == VARIANT_TRUE;
}
}  // namespace

// --- GeometryDef ---

HRESULT GeometryDef::get_GeometryType(tavoGeometryType* type) { return Out(type, m_type); }
HRESULT GeometryDef::get_HasZ(VARIANT_BOOL* hasZ) { return Out(hasZ, Vb(m_hasZ)); }
HRESULT GeometryDef::get_HasM(VARIANT_BOOL* hasM) { return Out(hasM, Vb(m_hasM)); }
HRESULT GeometryDef::get_SpatialReference(ISpatialReference** sr) { return com::HandOut(m_sr.Get(), sr); }
// A null sr is accepted and leaves the definition without a spatial reference. The object itself
// is held, not a copy.
HRESULT GeometryDef::putref_SpatialReference(ISpatialReference* sr) {
    if (m_frozen) return kFrozen;
    m_sr = sr;
    return S_OK;
}
HRESULT GeometryDef::put_GeometryType(tavoGeometryType type) {
    if (m_frozen) return kFrozen;
    m_type = type;
    return S_OK;
}
HRESULT GeometryDef::put_HasZ(VARIANT_BOOL hasZ) {
    if (m_frozen) return kFrozen;
    m_hasZ = hasZ != VARIANT_FALSE;
    return S_OK;
}
HRESULT GeometryDef::put_HasM(VARIANT_BOOL hasM) {
    if (m_frozen) return kFrozen;
    m_hasM = hasM != VARIANT_FALSE;
    return S_OK;
}
// The frozen flag is not carried over to the copy. The spatial reference is shared: both
// definitions point to the same object.
HRESULT GeometryDef::Clone(IClone** copy) {
    if (!copy) return E_POINTER;
    auto c = com::MakeObject<GeometryDef>();
    if (!c) return E_OUTOFMEMORY;
    c->m_type = m_type;
    c->m_hasZ = m_hasZ;
    c->m_hasM = m_hasM;
    c->m_sr = m_sr;
    *copy = static_cast<IClone*>(c.Detach());
    return S_OK;
}
// Reads the source through IGeometryDef, so definitions of another implementation can be assigned
// too. The frozen state of this object is not touched by it.
HRESULT GeometryDef::Assign(IClone* src) {
    if (m_frozen) return kFrozen;
    ComPtr<IGeometryDef> d(src);
    if (!d) return E_INVALIDARG;
    VARIANT_BOOL z, m;
    d->get_GeometryType(&m_type);
    d->get_HasZ(&z);
    d->get_HasM(&m);
    ComPtr<ISpatialReference> sr;
    d->get_SpatialReference(&sr);
    m_hasZ = z != 0;
    m_hasM = m != 0;
    m_sr = sr;
    return S_OK;
}
// An object that is not a geometry definition is simply unequal, with S_OK. Type, both flags and
// the spatial reference must all match; whether either side is frozen does not count.
HRESULT GeometryDef::IsEqual(IClone* other, VARIANT_BOOL* equal) {
    if (!equal) return E_POINTER;
    ComPtr<IGeometryDef> d(other);
    *equal = VARIANT_FALSE;
    if (!d) return S_OK;
    tavoGeometryType t;
    VARIANT_BOOL z, m;
    d->get_GeometryType(&t);
    d->get_HasZ(&z);
    d->get_HasM(&m);
    ComPtr<ISpatialReference> sr;
    d->get_SpatialReference(&sr);
    *equal = Vb(t == m_type && (z != 0) == m_hasZ && (m != 0) == m_hasM && SameSpatialReference(m_sr, sr));
    return S_OK;
}
HRESULT GeometryDef::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
    return Out(identical, Vb(IsSameObject(static_cast<IClone*>(this), other)));
}

// --- Field ---

HRESULT Field::Editable() const { return m_frozen ? kFrozen : S_OK; }
HRESULT Field::get_Name(BSTR* name) { return OutText(m_def.name, name); }
// An empty alias stands for the name. A field named "A" without an alias answers "A", and after a
// rename to "B" it answers "B".
HRESULT Field::get_AliasName(BSTR* alias) { return OutText(m_def.alias.empty() ? m_def.name : m_def.alias, alias); }
HRESULT Field::get_Type(tavoFieldType* type) { return Out(type, m_def.type); }
HRESULT Field::get_Length(LONG* length) { return Out(length, m_def.length); }
HRESULT Field::get_Precision(LONG* precision) { return Out(precision, m_def.precision); }
HRESULT Field::get_Scale(LONG* scale) { return Out(scale, m_def.scale); }
HRESULT Field::get_IsNullable(VARIANT_BOOL* nullable) { return Out(nullable, Vb(m_def.nullable)); }
HRESULT Field::get_Editable(VARIANT_BOOL* editable) { return Out(editable, Vb(m_def.editable)); }
HRESULT Field::get_Required(VARIANT_BOOL* required) { return Out(required, Vb(m_def.required)); }
HRESULT Field::get_DefaultValue(VARIANT* value) {
    if (!value) return E_POINTER;
    // The caller's VARIANT may be uninitialised. VariantCopy first clears its destination, so
    // without this it could try to free whatever the memory happens to hold.
    VariantInit(value);
    return VariantCopy(value, &m_def.defaultValue.Get());
}
HRESULT Field::get_Domain(IDomain** domain) { return com::HandOut(m_domain.Get(), domain); }
// Builds a new object from the stored values on each call. Changes made to it do not reach the
// field until it is passed back to putref_GeometryDef. A field without a geometry definition gives
// null with S_OK.
HRESULT Field::get_GeometryDef(IGeometryDef** def) {
    if (!def) return E_POINTER;
    *def = nullptr;
    if (!m_def.hasGeometryDef) return S_OK;
    auto g = com::MakeObject<GeometryDef>();
    if (!g) return E_OUTOFMEMORY;
    g->m_type = m_def.geometryType;
    g->m_hasZ = m_def.hasZ;
    g->m_hasM = m_def.hasM;
    g->m_sr = m_def.spatialReference;
    // The definition handed out is as frozen as its field, so a caller cannot edit it and believe
    // the frozen field has changed.
    g->m_frozen = m_frozen;
    *def = static_cast<IGeometryDef*>(g.Detach());
    return S_OK;
}
// The type alone does not settle the answer: FieldVarType is also told whether the length is
// exactly 8.
HRESULT Field::get_VarType(VARTYPE* vt) { return Out(vt, FieldVarType(m_def.type, m_def.length == 8)); }

HRESULT Field::put_Name(LPCOLESTR name) {
    // Converting and storing the text can allocate and so throw; Guard keeps the exception from
    // crossing the COM boundary. The other text setters do likewise.
    return com::Guard(IFieldEdit::iid, [&]() -> HRESULT {
        if (HRESULT hr = Editable(); FAILED(hr)) return hr;
        m_def.name = ToText(name);
        return S_OK;
    });
}
HRESULT Field::put_AliasName(LPCOLESTR alias) {
    return com::Guard(IFieldEdit::iid, [&]() -> HRESULT {
        if (HRESULT hr = Editable(); FAILED(hr)) return hr;
        m_def.alias = ToText(alias);
        return S_OK;
    });
}
HRESULT Field::put_Type(tavoFieldType type) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    // The range test relies on the enumeration running from small integer to XML; a type added
    // outside these ends would be refused here.
    if (type < tavoFieldTypeSmallInteger || type > tavoFieldTypeXML) return E_INVALIDARG;
    m_def.type = type;
    if (type == tavoFieldTypeOID || type == tavoFieldTypeGlobalID) {
        // Ids are never null and are given by the engine.
        m_def.nullable = false;
        // Both flags stay false if the type is changed again later: going from OID to another type
        // does not bring back the earlier values, so set them after the type.
        m_def.editable = false;
    }
    return S_OK;
}
HRESULT Field::put_Length(LONG length) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    // Zero is allowed; only negative lengths are refused.
    if (length < 0) return E_INVALIDARG;
    m_def.length = length;
    return S_OK;
}
HRESULT Field::put_Precision(LONG precision) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    m_def.precision = precision;
    return S_OK;
}
HRESULT Field::put_Scale(LONG scale) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    m_def.scale = scale;
    return S_OK;
}
HRESULT Field::put_IsNullable(VARIANT_BOOL nullable) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    m_def.nullable = nullable != VARIANT_FALSE;
    return S_OK;
}
HRESULT Field::put_Editable(VARIANT_BOOL editable) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    m_def.editable = editable != VARIANT_FALSE;
    return S_OK;
}
HRESULT Field::put_Required(VARIANT_BOOL required) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    m_def.required = required != VARIANT_FALSE;
    return S_OK;
}
HRESULT Field::put_DefaultValue(const VARIANT& value) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    return VariantCopy(&m_def.defaultValue, &value);
}
// The field keeps both the domain object and its name: the object serves get_Domain, the name is
// what travels in the FieldDef. A null domain clears both.
HRESULT Field::putref_Domain(IDomain* domain) {
    return com::Guard(IFieldEdit::iid, [&]() -> HRESULT {
        if (HRESULT hr = Editable(); FAILED(hr)) return hr;
        m_domain = domain;
        m_def.domainName.clear();
        if (domain) {
            BString name;
            if (HRESULT hr = domain->get_Name(&name); FAILED(hr)) return hr;
            m_def.domainName.assign(name.view());
        }
        return S_OK;
    });
}
// Copies the values out of def instead of holding it, so later changes to def do not affect the
// field. Null removes the geometry definition.
HRESULT Field::putref_GeometryDef(IGeometryDef* def) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    m_def.hasGeometryDef = def != nullptr;
    if (def) {
        VARIANT_BOOL z = VARIANT_FALSE, m = VARIANT_FALSE;
        def->get_GeometryType(&m_def.geometryType);
        def->get_HasZ(&z);
        def->get_HasM(&m);
        m_def.hasZ = z != 0;
        m_def.hasM = m != 0;
        // Dropped before the call, so a def that hands out no reference cannot leave the previous
        // one in place.
        m_def.spatialReference = nullptr;
        def->get_SpatialReference(&m_def.spatialReference);
    } else {
        m_def.spatialReference = nullptr;
    }
    return S_OK;
}
// Works like the alias: an empty model name stands for the field name.
HRESULT Field::get_ModelName(BSTR* name) { return OutText(m_def.modelName.empty() ? m_def.name : m_def.modelName, name); }
HRESULT Field::put_ModelName(LPCOLESTR name) {
    return com::Guard(IFieldEdit::iid, [&]() -> HRESULT {
        if (HRESULT hr = Editable(); FAILED(hr)) return hr;
        m_def.modelName = ToText(name);
        return S_OK;
    });
}
HRESULT Field::Clone(IClone** copy) {
    return com::Guard(IClone::iid, [&]() -> HRESULT {
        if (!copy) return E_POINTER;
        auto c = com::MakeObject<Field>(m_def, false);
        if (!c) return E_OUTOFMEMORY;
        // The FieldDef carries only the domain's name, so the object is passed on separately.
        // Original and copy share the same domain.
        c->m_domain = m_domain;
        *copy = static_cast<IClone*>(c.Detach());
        return S_OK;
    });
}
HRESULT Field::Assign(IClone* src) {
    return com::Guard(IFieldEdit::iid, [&]() -> HRESULT {
        if (HRESULT hr = Editable(); FAILED(hr)) return hr;
        ComPtr<IField> f(src);
        if (!f) return E_INVALIDARG;
        // Read into a local first, so a source that cannot be read leaves this field as it was.
        FieldDef def;
        HRESULT hr = ReadFieldDef(f, def);
        if (FAILED(hr)) return hr;
        m_def = def;
        // ReadFieldDef takes only the name of the domain, so the object has to be fetched here for
        // get_Domain to agree with the new definition.
        f->get_Domain(&m_domain);
        return S_OK;
    });
}
// Compares name without regard to case, type, length, precision, scale and the nullable and
// editable flags. Alias, model name, default value, domain, required flag and geometry definition
// play no part. An object that is no field, or cannot be read, is unequal with S_OK.
HRESULT Field::IsEqual(IClone* other, VARIANT_BOOL* equal) {
    return com::Guard(IClone::iid, [&]() -> HRESULT {
        if (!equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        ComPtr<IField> f(other);
        if (!f) return S_OK;
        FieldDef d;
        if (FAILED(ReadFieldDef(f, d))) return S_OK;
        *equal = Vb(EqualNoCase(d.name, m_def.name) && d.type == m_def.type && d.length == m_def.length &&
                    d.nullable == m_def.nullable && d.editable == m_def.editable && d.precision == m_def.precision &&
                    d.scale == m_def.scale);
        return S_OK;
    });
}
HRESULT Field::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
    return Out(identical, Vb(IsSameObject(static_cast<IClone*>(this), other)));
}

// --- Fields ---

Fields::Fields(const std::vector<FieldDef>& defs, const std::vector<ComPtr<IDomain>>& domains) : m_frozen(true) {
    m_fields.reserve(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        ComPtr<Field> f = com::MakeObject<Field>(defs[i], true, i < domains.size() ? domains[i].Get() : nullptr);
        // A field that cannot be made fails the collection (it held an empty position).
        if (!f) throw std::bad_alloc();
        m_fields.push_back(ComPtr<IField>(static_cast<IField*>(f.Get())));
    }
}
// False while any position is empty. After put_FieldCount(3) and two putref_Field calls on
// different positions of a new collection, one position is still null and this answers false.
bool Fields::Whole() const noexcept {
    for (const auto& f : m_fields)
        if (!f) return false;
    return true;
}
HRESULT Fields::Editable() const { return m_frozen ? kFrozen : S_OK; }
HRESULT Fields::get_FieldCount(LONG* count) { return Out(count, static_cast<LONG>(m_fields.size())); }
HRESULT Fields::get_Field(LONG index, IField** field) {
    if (!field) return E_POINTER;
    *field = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_fields.size()) return E_INVALIDARG;
    return m_fields[static_cast<size_t>(index)].CopyTo(field);
}
// The first match in order wins, compared without regard to case. A name that is not found is no
// error: the result is S_OK with index -1, so callers must test the index. A null name is searched
// as empty text.
HRESULT Fields::FindField(LPCOLESTR name, LONG* index) {
    if (!index) return E_POINTER;
    *index = -1;
    std::u16string_view n = name ? std::u16string_view(name) : std::u16string_view();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // Positions made by put_FieldCount stay null until they are filled; they are passed over
        // but still count in the index.
        if (!m_fields[i]) continue;
        BString fn;
        if (HRESULT hr = m_fields[i]->get_Name(&fn); FAILED(hr)) return hr;
        if (EqualNoCase(fn.view(), n)) {
            *index = static_cast<LONG>(i);
            return S_OK;
        }
    }
    return S_OK;
}
// Goes by what get_AliasName answers, so a field of this implementation without an alias is found
// by its name.
HRESULT Fields::FindFieldByAliasName(LPCOLESTR alias, LONG* index) {
    if (!index) return E_POINTER;
    *index = -1;
    std::u16string_view n = alias ? std::u16string_view(alias) : std::u16string_view();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (!m_fields[i]) continue;
        BString fn;
        if (HRESULT hr = m_fields[i]->get_AliasName(&fn); FAILED(hr)) return hr;
        if (EqualNoCase(fn.view(), n)) {
            *index = static_cast<LONG>(i);
            return S_OK;
        }
    }
    return S_OK;
}
HRESULT Fields::FindFieldWithSyntax(ISQLSyntax* syntax, LPCOLESTR name, LONG* index) {
    if (!index) return E_POINTER;
    *index = -1;
    // Without a syntax object the name is taken as a bare column name.
    if (!syntax) return FindField(name, index);
    BString column;
    // Only the column part is asked for; the other parts of a qualified name are not needed,
    // because the search stays within this collection.
    HRESULT hr = syntax->ParseColumnName(name, nullptr, nullptr, nullptr, &column);
    if (FAILED(hr)) return hr;
    return FindField(column, index);
}

HRESULT Fields::put_FieldCount(LONG count) {
    return com::Guard(IFieldsEdit::iid, [&]() -> HRESULT {
        if (HRESULT hr = Editable(); FAILED(hr)) return hr;
        if (count < 0) return E_INVALIDARG;
        // Growing adds null positions to be filled with putref_Field; shrinking drops fields from
        // the end. Existing fields in front keep their index.
        m_fields.resize(static_cast<size_t>(count));
        return S_OK;
    });
}
// Replaces the field at an existing position and never extends the collection, so put_FieldCount
// or AddField must have made the position first. A null field empties it.
HRESULT Fields::putref_Field(LONG index, IField* field) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    if (index < 0 || static_cast<size_t>(index) >= m_fields.size()) return E_INVALIDARG;
    m_fields[static_cast<size_t>(index)] = field;
    return S_OK;
}
HRESULT Fields::AddField(IField* field) {
    return com::Guard(IFieldsEdit::iid, [&]() -> HRESULT {
        if (HRESULT hr = Editable(); FAILED(hr)) return hr;
        if (!field) return E_POINTER;
        // The collection holds the caller's object, not a copy: later changes to that field show
        // up here.
        m_fields.push_back(ComPtr<IField>(field));
        return S_OK;
    });
}
HRESULT Fields::DeleteField(IField* field) {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        // Matches by object identity, not by name, so a clone of a field in the collection is not
        // found and gives E_INVALIDARG.
        if (IsSameObject(it->Get(), field)) {
            // Later fields move down by one index. The erase invalidates the iterator, so the loop
            // must end here.
            m_fields.erase(it);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}
HRESULT Fields::DeleteAllFields() {
    if (HRESULT hr = Editable(); FAILED(hr)) return hr;
    m_fields.clear();
    return S_OK;
}
// A deep copy as far as the fields go: each is cloned through its own IClone. One failing clone
// fails the whole call, and copy stays null. The frozen flag is not passed on.
HRESULT Fields::Clone(IClone** copy) {
    return com::Guard(IClone::iid, [&]() -> HRESULT {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        auto c = com::MakeObject<Fields>();
        if (!c) return E_OUTOFMEMORY;
        for (auto& f : m_fields) {
            ComPtr<IClone> fc(f.Get());
            ComPtr<IField> copyField;
            if (fc) {
                ComPtr<IClone> out;
                HRESULT hr = fc->Clone(&out);
                if (FAILED(hr)) return hr;
                copyField = out;
            }
            // An empty position, or a field without IClone, becomes a null position in the copy,
            // so the remaining fields keep their indexes.
            c->m_fields.push_back(copyField);
        }
        *copy = static_cast<IClone*>(c.Detach());
        return S_OK;
    });
}
HRESULT Fields::Assign(IClone* src) {
    return com::Guard(IClone::iid, [&]() -> HRESULT {
        if (HRESULT hr = Editable(); FAILED(hr)) return hr;
        ComPtr<IFields> other(src);
        if (!other) return E_INVALIDARG;
        ComPtr<IClone> copy;
        // The fields are taken from a clone of the source, so the two collections do not share
        // field objects and editing one does not change the other.
        HRESULT hr = src->Clone(&copy);
        if (FAILED(hr)) return hr;
        ComPtr<IFields> cf(copy);
        LONG n = 0;
        cf->get_FieldCount(&n);
        std::vector<ComPtr<IField>> fields;
        for (LONG i = 0; i < n; ++i) {
            ComPtr<IField> f;
            cf->get_Field(i, &f);
            fields.push_back(f);
        }
        // The list is put together aside and swapped in last; a source that fails to clone leaves
        // the present fields alone.
        m_fields = std::move(fields);
        return S_OK;
    });
}
// Order matters: fields are compared position by position, so the same fields in another order are
// unequal.
HRESULT Fields::IsEqual(IClone* other, VARIANT_BOOL* equal) {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    ComPtr<IFields> f(other);
    if (!f) return S_OK;
    LONG n = 0;
    f->get_FieldCount(&n);
    if (static_cast<size_t>(n) != m_fields.size()) return S_OK;
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IField> a;
        f->get_Field(i, &a);
        ComPtr<IClone> mine(m_fields[static_cast<size_t>(i)].Get());
        ComPtr<IClone> theirs(a.Get());
        VARIANT_BOOL eq = VARIANT_FALSE;
        // A position that is empty on either side makes the collections unequal, even when it is
        // empty on both. A failed comparison also counts as unequal.
        if (!mine || !theirs || FAILED(mine->IsEqual(theirs, &eq)) || !eq) return S_OK;
    }
    *equal = VARIANT_TRUE;
    return S_OK;
}
HRESULT Fields::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
    return Out(identical, Vb(IsSameObject(static_cast<IClone*>(this), other)));
}

// --- UID ---

HRESULT UID::get_Value(VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    // A holder that was never given a GUID answers with an empty VARIANT and S_OK.
    if (!m_set) return S_OK;
    // Registry form takes 38 characters: 32 hex digits, 4 hyphens and 2 braces. The terminating
    // null makes 39.
    OLECHAR text[39];
    StringFromGUID2(m_value, text, 39);
    value->bstrVal = SysAllocString(text);
    if (!value->bstrVal) return E_OUTOFMEMORY;
    // The type is set only once the string exists, so a failed allocation leaves the caller a
    // valid empty VARIANT.
    value->vt = VT_BSTR;
    return S_OK;
}
HRESULT UID::put_Value(const VARIANT& value) {
    if (value.vt != VT_BSTR) return E_INVALIDARG;
    char16_t norm[39];
    // The text is normalised before it is parsed, and the stored value changes only after both
    // steps succeed.
    if (!NormalizeGuidText(value.bstrVal, SysStringLen(value.bstrVal), norm)) return E_INVALIDARG;
    CLSID g;
    if (FAILED(CLSIDFromString(norm, &g))) return E_INVALIDARG;
    m_value = g;
    m_set = true;
    return S_OK;
}
HRESULT UID::get_SubType(LONG* subType) { return Out(subType, m_subType); }
HRESULT UID::put_SubType(LONG subType) {
    m_subType = subType;
    return S_OK;
}
HRESULT UID::Compare(IUID* other, VARIANT_BOOL* equal) {
    if (!equal) return E_POINTER;
    CLSID o = GUID_NULL;
    ReadUID(other, &o);
    *equal = Vb(m_set && other && o == m_value);
    return S_OK;
}
HRESULT UID::Generate() {
    HRESULT hr = CoCreateGuid(&m_value);
    if (SUCCEEDED(hr)) m_set = true;
    return hr;
}
// An unset holder gives GUID_NULL with S_OK; ReadUID depends on this to read it as having no GUID.
HRESULT UID::GetClassID(CLSID* clsid) { return Out(clsid, m_set ? m_value : GUID_NULL); }
HRESULT UID::SetClassID(REFCLSID clsid) {
    m_value = clsid;
    m_set = true;
    return S_OK;
}
HRESULT UID::Clone(IClone** copy) {
    if (!copy) return E_POINTER;
    auto c = com::MakeObject<UID>();
    if (!c) return E_OUTOFMEMORY;
    c->m_value = m_value;
    c->m_set = m_set;
    c->m_subType = m_subType;
    *copy = static_cast<IClone*>(c.Detach());
    return S_OK;
}
HRESULT UID::Assign(IClone* src) {
    ComPtr<IUID> u(src);
    if (!u) return E_INVALIDARG;
    CLSID v = GUID_NULL;
    ReadUID(u, &v);
    m_value = v;
    // An unset source reads as GUID_NULL, so this holder becomes unset as well.
    m_set = v != GUID_NULL;
    u->get_SubType(&m_subType);
    return S_OK;
}
HRESULT UID::IsEqual(IClone* other, VARIANT_BOOL* equal) {
    ComPtr<IUID> u(other);
    // An object that is not a GUID holder arrives in Compare as null and comes out unequal.
    return Compare(u, equal);
}
HRESULT UID::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
    return Out(identical, Vb(IsSameObject(static_cast<IClone*>(this), other)));
}

// --- readers ---

namespace {
// A property a field object may leave out: E_NOTIMPL stands for none; other failures count.
HRESULT OptionalProperty(HRESULT hr) { return hr == E_NOTIMPL ? S_FALSE : hr; }
}  // namespace

// Reads the field through its public interfaces only, so it serves fields of any implementation.
// On failure def may be partly filled, so callers read into a local or discard it.
HRESULT ReadFieldDef(IField* field, FieldDef& def) {
    if (!field) return E_POINTER;
    BString text;
    HRESULT hr = field->get_Name(&text);
    if (FAILED(hr)) return hr;
    def.name.assign(text.view());
    if (FAILED(hr = OptionalProperty(field->get_AliasName(&text)))) return hr;
    def.alias.assign(hr == S_OK ? text.view() : std::u16string_view());
    // An alias equal to the name is stored as empty, because get_AliasName falls back to the name.
    // Kept as text, it would stay behind at the old name after a rename.
    if (def.alias == def.name) def.alias.clear();
    field->get_Type(&def.type);
    LONG len = 0;
    field->get_Length(&len);
    def.length = len;
    field->get_Precision(&def.precision);
    field->get_Scale(&def.scale);
    // The getters' results are not checked. Each flag is preset instead, so a getter that leaves
    // it alone yields nullable, editable and not required.
    VARIANT_BOOL v = VARIANT_TRUE;
    field->get_IsNullable(&v);
    def.nullable = v != 0;
    v = VARIANT_TRUE;
    field->get_Editable(&v);
    def.editable = v != 0;
    v = VARIANT_FALSE;
    field->get_Required(&v);
    def.required = v != 0;
    hr = field->get_DefaultValue(&def.defaultValue);
    if (FAILED(hr)) return hr;
    ComPtr<IGeometryDef> g;
    if (FAILED(hr = OptionalProperty(field->get_GeometryDef(&g)))) return hr;
    def.hasGeometryDef = g != nullptr;
    if (g) {
        g->get_GeometryType(&def.geometryType);
        g->get_HasZ(&v);
        def.hasZ = v != 0;
        g->get_HasM(&v);
        def.hasM = v != 0;
        if (FAILED(hr = g->get_SpatialReference(&def.spatialReference))) return hr;
    }
    ComPtr<IDomain> domain;
    if (FAILED(hr = OptionalProperty(field->get_Domain(&domain)))) return hr;
    if (domain) {
        if (FAILED(hr = domain->get_Name(&text))) return hr;
        def.domainName.assign(text.view());
    }
    // The model name sits on a separate interface that a field need not have. As with the alias,
    // one equal to the name is stored as empty.
    if (ComPtr<IModelInfo> mi(field); mi) {
        if (FAILED(hr = OptionalProperty(mi->get_ModelName(&text)))) return hr;
        if (hr == S_OK) def.modelName.assign(text.view());
        if (def.modelName == def.name) def.modelName.clear();
    }
    return S_OK;
}

// Null, or a holder whose value is not a string, gives GUID_NULL with S_OK, so callers must
// compare with GUID_NULL to learn whether there is a GUID.
HRESULT ReadUID(IUID* uid, CLSID* clsid) {
    *clsid = GUID_NULL;
    if (!uid) return S_OK;
    ComPtr<IClassIDValue> cv(uid);
    // Holders offering IClassIDValue give the GUID in binary form; the others go through the text
    // of get_Value.
    if (cv) return cv->GetClassID(clsid);
    Value v;
    HRESULT hr = uid->get_Value(&v);
    if (FAILED(hr)) return hr;
    if (v.Type() == VT_BSTR) CLSIDFromString(v.Get().bstrVal, clsid);
    return S_OK;
}

}  // namespace gdb
