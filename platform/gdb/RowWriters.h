// What a copy of rows asks of the rows it writes and of the values it moves, besides the
// ordinary setters of IRowBuffer and IRowBufferImpl (Row.h).
//
// The engine's features answer the null-shape marker and writer. No engine row answers
// the alternative-row or the key-field interface: those are rows of other models (a row of
// a view over several tables, a relationship row) that write their values their own way.
#pragma once

#include "platform/com/Variant.h"

struct ITable;
struct IRowBuffer;
struct IGeometry;

// Handed every row buffer of a copy before the buffer is written.
struct QUORVEL_API IRowBufferCallback : IUnknown {
    static constexpr IID iid = MakeGuid("{27E4225D-1AFD-11D4-812E-00C04F686238}");
    // Once, before the first buffer: the table the buffers are written into.
    virtual HRESULT Prepare(ITable* target) = 0;
    // A filled buffer, which the callback may still change; a failure stops the copy.
    virtual HRESULT HandleBuffer(IRowBuffer* buffer) = 0;
};

// A row that takes every value through its own writer (the geometry and object-id fields
// included) and belongs to a table other than the one IRow::get_Table names.
struct QUORVEL_API IAlternativeRow : IUnknown {
    static constexpr IID iid = MakeGuid("{C57614A2-E548-40EE-A16F-72D0B43C10D2}");
    virtual HRESULT PutValue(LONG index, const VARIANT& value) = 0;
    // The table the row belongs to.
    virtual HRESULT get_RowTable(ITable** table) = 0;
};

// A row whose two relationship key fields are written through this interface.
struct QUORVEL_API IKeyFieldRow : IUnknown {
    static constexpr IID iid = MakeGuid("{3465344C-75B7-415C-8C22-78DEF76F4D49}");
    virtual HRESULT PutKeyValue(LONG index, const VARIANT& value) = 0;
};

// Marks a row whose null shape is set through INullShapeWriter, never as a NULL value.
struct QUORVEL_API INullShapeMarker : IUnknown {
    static constexpr IID iid = MakeGuid("{317E551C-55FC-11D1-AE55-0000F80372B4}");
};

struct QUORVEL_API INullShapeWriter : IUnknown {
    static constexpr IID iid = MakeGuid("{B551D586-362D-11D3-9FA1-00C04F6BDD84}");
    // Leaves the row without a shape; the argument must be null (E_INVALIDARG otherwise).
    // Refused as the shape's ordinary setter refuses a NULL value.
    virtual HRESULT SetNullShape(IGeometry* nullShape) = 0;
};

// A value object that knows the form its field stores it in.
struct QUORVEL_API ISelfConvertingValue : IUnknown {
    static constexpr IID iid = MakeGuid("{68F0AB65-E2B7-40D8-AA3B-3B7764607DD3}");
    // Rewrites the VARIANT that holds this object into the stored form, in place.
    virtual HRESULT ConvertValue(VARIANT* value) = 0;
};
