// Field values: definitions of fields, conversion of VARIANTs to a field's type, and the
// storage form of each type in SQLite.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/com/Variant.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/geometry/SpatialReference.h"

struct sqlite3_stmt;

namespace gdb {

// An owned VARIANT.
class Value {
public:
    Value() { VariantInit(&m_v); }
    Value(const Value& o) {
        VariantInit(&m_v);
        VariantCopy(&m_v, &o.m_v);
    }
    Value(Value&& o) noexcept : m_v(o.m_v) { VariantInit(&o.m_v); }
    Value& operator=(const Value& o) {
        if (this != std::addressof(o)) VariantCopy(&m_v, &o.m_v);
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != std::addressof(o)) {
            VariantClear(&m_v);
            m_v = o.m_v;
            VariantInit(&o.m_v);
        }
        return *this;
    }
    ~Value() { VariantClear(&m_v); }

    VARIANT* operator&() { return &m_v; }
    const VARIANT& Get() const { return m_v; }
    VARIANT& Get() { return m_v; }
    VARTYPE Type() const { return m_v.vt; }
    bool IsNull() const { return m_v.vt == VT_NULL || m_v.vt == VT_EMPTY; }
    void SetNull() {
        VariantClear(&m_v);
        m_v.vt = VT_NULL;
    }
    void Clear() { VariantClear(&m_v); }

private:
    VARIANT m_v;
};

// Everything the catalog records of one field.
struct FieldDef {
    std::u16string name;
    std::u16string alias;
    std::u16string modelName;
    std::u16string domainName;
    tavoFieldType type = tavoFieldTypeInteger;
    LONG length = 0;
    LONG precision = 0;
    LONG scale = 0;
    bool nullable = true;
    bool editable = true;
    bool required = false;
    Value defaultValue;  // VT_EMPTY: no default
    bool hasGeometryDef = false;
    tavoGeometryType geometryType = tavoGeometryNull;
    bool hasZ = false;
    bool hasM = false;
    ComPtr<ISpatialReference> spatialReference;  // of a geometry field's shapes
};

// Empties a value before a new one is put in: only what owns memory or a reference is
// cleared (a row's values are replaced at every row of a scan).
inline void ReleaseValue(VARIANT* v) {
    if (v->vt == VT_BSTR || v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH || (v->vt & (VT_ARRAY | VT_BYREF)))
        VariantClear(v);
}

// The VARIANT type a field's values take (VT_NULL aside).
VARTYPE FieldVarType(tavoFieldType type, bool oid64);

// Converts `in` to the field's value form into *out: VT_EMPTY and VT_NULL become VT_NULL;
// DISP_E_OVERFLOW / DISP_E_TYPEMISMATCH when it cannot be converted; GDB_E_VALUE_TOO_LONG
// for text over the length. Sets no error info.
HRESULT ConvertToField(const FieldDef& field, bool oid64, const VARIANT& in, VARIANT* out);

// The value a new row buffer holds: the default, else NULL for a nullable field, else the
// zero of the type (NULL for ids, geometries and byte values, which have no zero).
HRESULT InitialValue(const FieldDef& field, bool oid64, VARIANT* out);

// Room for a date's stored text.
struct DateText {
    char16_t text[24];
};

// Binds a value in field form (or VT_NULL) to parameter `index` in its storage form. Text,
// blob and array values are bound without a copy: they must live until the step. A date's
// text is made in `scratch` and bound without a copy when it is given (it must then live
// until the step too), else copied.
int BindValue(sqlite3_stmt* stmt, int index, const FieldDef& field, const VARIANT& value, DateText* scratch = nullptr);

// Reads column `col` into *out in field form.
HRESULT ReadColumn(sqlite3_stmt* stmt, int col, const FieldDef& field, bool oid64, VARIANT* out);

// Dates as fixed-width text 'YYYY-MM-DD HH:MM:SS.SSS' (rounded to the millisecond), so
// that text order is time order. False when the date is outside years 1 to 9999.
bool DateToText(DATE date, char16_t out[24]);
// True when the date has a stored text (years 1 to 9999 once rounded to the millisecond).
bool IsStorableDate(DATE date);
bool TextToDate(const char16_t* text, size_t length, DATE* date);

// Braced upper-case GUID text of GUID text with or without braces (either case).
bool NormalizeGuidText(const char16_t* text, size_t length, char16_t out[39]);
// A new GlobalID as braced upper-case text.
HRESULT NewGuidText(char16_t out[39]);

// The SQLite column declaration of a field type.
const char16_t* StorageDeclaration(tavoFieldType type);

}  // namespace gdb
