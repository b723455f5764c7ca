// JSON objects and arrays: COM objects that keep their members (names and values) in the
// order they were added. A value is a scalar (null, boolean, integer, double, string) or a
// child object or array, held live: a child added and filled afterwards shows in its
// parent's text. JSON text is parsed here and written by the project's own serialiser.
//
// Conventions of every operation:
// - Member names compare exactly (JSON keys are case-sensitive). Adding a name that is
//   there replaces its value and keeps its place.
// - A null name is E_POINTER; a null text value is the empty text.
// - A boolean argument counts as true whenever it is not 0.
// - Reading a member that is not there: DISP_E_MEMBERNOTFOUND; an array index outside the
//   array: DISP_E_BADINDEX; a value of another kind: DISP_E_TYPEMISMATCH; a number that
//   does not fit the type read: DISP_E_OVERFLOW. Integers read as doubles, and doubles
//   without fraction read as integers. These lookups set no error info.
// - NaN and the infinities are refused with E_INVALIDARG, as is a child that would contain
//   its parent, or a child that is not one of these objects. Text that is not valid JSON is
//   E_INVALIDARG with a description of what is wrong and where; the object is unchanged.
// - Out VARIANTs must hold a valid value (VT_EMPTY at least): they are cleared first.
#pragma once

#include "platform/com/Variant.h"

QUORVEL_API inline constexpr CLSID CLSID_JSONObject = MakeGuid("{DB25E387-8D9F-4D79-B1DF-8F65694465F0}");
QUORVEL_API inline constexpr CLSID CLSID_JSONArray = MakeGuid("{7F763998-814E-45BD-9EBD-28CDA2A10FC6}");

// The kind of a JSON value.
enum tavoJSONValueType : LONG {
    tavoJSONNull = 0,
    tavoJSONBoolean = 1,
    tavoJSONInteger = 2,  // a number written without fraction and exponent, within 64 bits
    tavoJSONDouble = 3,
    tavoJSONString = 4,
    tavoJSONObject = 5,
    tavoJSONArray = 6,
};

struct IJSONArray;

struct QUORVEL_API IJSONObject : IUnknown {
    static constexpr IID iid = MakeGuid("{EEA70515-FA6B-4DEE-AB79-D7935BF3A838}");
    // Replaces the members by those of the text, which must hold one object.
    virtual HRESULT ParseString(LPCOLESTR text) = 0;
    // The compact JSON text (no blanks), members in order.
    virtual HRESULT ToJSONString(BSTR* text) = 0;

    virtual HRESULT get_MemberCount(LONG* count) = 0;
    // The name and value of the member at index; value may be null. Values come as in
    // GetVariant.
    virtual HRESULT GetMember(LONG index, BSTR* name, VARIANT* value) = 0;
    virtual HRESULT HasMember(LPCOLESTR name, VARIANT_BOOL* has) = 0;
    virtual HRESULT GetMemberType(LPCOLESTR name, tavoJSONValueType* type) = 0;

    virtual HRESULT AddString(LPCOLESTR name, LPCOLESTR value) = 0;
    virtual HRESULT AddLong(LPCOLESTR name, LONG value) = 0;
    virtual HRESULT AddDouble(LPCOLESTR name, DOUBLE value) = 0;
    virtual HRESULT AddBoolean(LPCOLESTR name, VARIANT_BOOL value) = 0;
    virtual HRESULT AddNull(LPCOLESTR name) = 0;
    virtual HRESULT AddJSONObject(LPCOLESTR name, IJSONObject* value) = 0;
    virtual HRESULT AddJSONArray(LPCOLESTR name, IJSONArray* value) = 0;
    // VT_EMPTY and VT_NULL as null; the integer types (VT_UI8 within 63 bits); VT_R4 and
    // VT_R8; VT_BOOL; VT_BSTR; VT_UNKNOWN or VT_DISPATCH holding a JSON object or array (a
    // null one as null, any other object DISP_E_TYPEMISMATCH). Any other type, VT_DATE and
    // VT_BYREF included, is DISP_E_BADVARTYPE.
    virtual HRESULT AddVariant(LPCOLESTR name, const VARIANT& value) = 0;

    virtual HRESULT GetString(LPCOLESTR name, BSTR* value) = 0;
    virtual HRESULT GetLong(LPCOLESTR name, LONG* value) = 0;
    virtual HRESULT GetDouble(LPCOLESTR name, DOUBLE* value) = 0;
    virtual HRESULT GetBoolean(LPCOLESTR name, VARIANT_BOOL* value) = 0;
    // The child itself (live), with a reference for the caller.
    virtual HRESULT GetJSONObject(LPCOLESTR name, IJSONObject** value) = 0;
    virtual HRESULT GetJSONArray(LPCOLESTR name, IJSONArray** value) = 0;
    // null VT_NULL, boolean VT_BOOL, integer VT_I4 when it fits 32 bits else VT_I8, double
    // VT_R8, string VT_BSTR, object and array VT_UNKNOWN (the live child).
    virtual HRESULT GetVariant(LPCOLESTR name, VARIANT* value) = 0;
};

// The 64-bit integer side of a JSON object.
struct QUORVEL_API IJSONObject2 : IJSONObject {
    static constexpr IID iid = MakeGuid("{B9E8A7ED-5ACD-430F-AEA6-CCF7FB5441E5}");
    using Base = IJSONObject;
    virtual HRESULT AddLongLong(LPCOLESTR name, LONGLONG value) = 0;
    virtual HRESULT GetLongLong(LPCOLESTR name, LONGLONG* value) = 0;
};

// The object's second id for its 64-bit integer side; the same operations.
struct IJSONObject3 : IJSONObject2 {
    static constexpr IID iid = MakeGuid("{2BBE5286-7C65-4FE4-9D51-C9F2A764DC10}");
    using Base = IJSONObject2;
};

struct QUORVEL_API IJSONArray : IUnknown {
    static constexpr IID iid = MakeGuid("{4ABE3BC0-6D3C-4FBA-9C55-C9AC7C32D9B1}");
    // Replaces the elements by those of the text, which must hold one array.
    virtual HRESULT ParseString(LPCOLESTR text) = 0;
    virtual HRESULT ToJSONString(BSTR* text) = 0;

    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT GetValueType(LONG index, tavoJSONValueType* type) = 0;

    // Each appends one element.
    virtual HRESULT AddString(LPCOLESTR value) = 0;
    virtual HRESULT AddLong(LONG value) = 0;
    virtual HRESULT AddDouble(DOUBLE value) = 0;
    virtual HRESULT AddBoolean(VARIANT_BOOL value) = 0;
    virtual HRESULT AddNull() = 0;
    virtual HRESULT AddJSONObject(IJSONObject* value) = 0;
    virtual HRESULT AddJSONArray(IJSONArray* value) = 0;
    virtual HRESULT AddVariant(const VARIANT& value) = 0;

    virtual HRESULT GetString(LONG index, BSTR* value) = 0;
    virtual HRESULT GetLong(LONG index, LONG* value) = 0;
    virtual HRESULT GetDouble(LONG index, DOUBLE* value) = 0;
    virtual HRESULT GetBoolean(LONG index, VARIANT_BOOL* value) = 0;
    virtual HRESULT GetJSONObject(LONG index, IJSONObject** value) = 0;
    virtual HRESULT GetJSONArray(LONG index, IJSONArray** value) = 0;
    virtual HRESULT GetVariant(LONG index, VARIANT* value) = 0;
};

// The 64-bit integer side of a JSON array.
struct QUORVEL_API IJSONArray2 : IJSONArray {
    static constexpr IID iid = MakeGuid("{71208A81-C9E0-48C9-A81A-18558CB6EA2E}");
    using Base = IJSONArray;
    virtual HRESULT AddLongLong(LONGLONG value) = 0;
    virtual HRESULT GetLongLong(LONG index, LONGLONG* value) = 0;
};

// Factories of CLSID_JSONObject and CLSID_JSONArray: a new, empty object or array.
QUORVEL_API HRESULT CreateJSONObject(IUnknown* outer, REFIID riid, void** ppv);
QUORVEL_API HRESULT CreateJSONArray(IUnknown* outer, REFIID riid, void** ppv);

class ClassRegistry;
// Registers the JSON object, array and writer classes.
void RegisterJSONClasses(ClassRegistry& registry);
