// The streaming JSON writer: writes JSON text value by value, without building objects.
// Inside an object every value has a name; inside an array and at the top none has (pass
// null). The text is complete when the one top value (usually an object) is closed.
// Misuse (a value without a name inside an object, a name inside an array, an end without
// its start, a second top value, NaN or an infinity) is refused, with error info, and
// writes nothing, so the text never becomes invalid.
#pragma once

#include "platform/com/Variant.h"

QUORVEL_API inline constexpr CLSID CLSID_JSONWriter = MakeGuid("{D190AFC4-0E6E-4FE5-9C8C-BB1C345BA66F}");

struct QUORVEL_API IJSONWriter : IUnknown {
    static constexpr IID iid = MakeGuid("{8DC9D93D-F16E-452E-8F75-C747CA33561E}");
    virtual HRESULT StartObject(LPCOLESTR name) = 0;
    // E_UNEXPECTED when the innermost open value is not an object.
    virtual HRESULT EndObject() = 0;
    virtual HRESULT StartArray(LPCOLESTR name) = 0;
    virtual HRESULT EndArray() = 0;
    // A null value is the empty text.
    virtual HRESULT WriteString(LPCOLESTR name, LPCOLESTR value) = 0;
    virtual HRESULT WriteLong(LPCOLESTR name, LONG value) = 0;
    virtual HRESULT WriteDouble(LPCOLESTR name, DOUBLE value) = 0;
    // Any value other than 0 is true.
    virtual HRESULT WriteBoolean(LPCOLESTR name, VARIANT_BOOL value) = 0;
    virtual HRESULT WriteNull(LPCOLESTR name) = 0;
    // The compact text; E_UNEXPECTED while it is not complete.
    virtual HRESULT ToJSONString(BSTR* text) = 0;
};

// The writer's 64-bit integer side.
struct QUORVEL_API IJSONWriter2 : IJSONWriter {
    static constexpr IID iid = MakeGuid("{1A92EB9A-69CB-4F17-B398-51756D5FB4F7}");
    using Base = IJSONWriter;
    virtual HRESULT WriteLongLong(LPCOLESTR name, LONGLONG value) = 0;
};

// Factory of CLSID_JSONWriter: a new writer with no text.
QUORVEL_API HRESULT CreateJSONWriter(IUnknown* outer, REFIID riid, void** ppv);
