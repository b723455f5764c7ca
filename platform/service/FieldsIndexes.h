// Field-index maps: where each mapped property of a feature-service layer lies in the rows
// of its table, and where the geometry field lies. A map is computed once per row layout
// and then read for every row.
#pragma once

#include "platform/gdb/StringArray.h"

QUORVEL_API inline constexpr CLSID CLSID_FSFieldsIndexes = MakeGuid("{0D5C5A22-4E29-485D-A36C-05FBC2A6FFA4}");

// Entries of (name, index of the field in the row, index of the property in the layer's
// property list), kept in the order they were added; names compare without regard to case.
// One thread at a time uses a map.
struct QUORVEL_API IFSFieldsIndexes : IUnknown {
    static constexpr IID iid = MakeGuid("{C2A63102-4A8D-48E8-90E0-47F7CBF74DA5}");
    // Adds an entry. E_INVALIDARG for a null or empty name; a name the map holds already
    // (without regard to case) keeps its first entry, with S_FALSE. Negative indexes are
    // kept as given: readers and writers test them.
    virtual HRESULT AddFieldIndex(LPCOLESTR name, LONG fieldIndex, LONG propertyIndex) = 0;
    // The two indexes of the entry of that name; S_FALSE with both -1 when the map has none
    // (a null name is the empty name, which no entry has). E_POINTER for a null out pointer.
    virtual HRESULT GetFieldIndex(LPCOLESTR name, LONG* fieldIndex, LONG* propertyIndex) = 0;
    // The index of the geometry field in the row: -1 until set. It is set once: a later
    // call keeps the first index and answers S_FALSE. E_INVALIDARG for a negative index.
    virtual HRESULT put_GeometryFieldIndex(LONG index) = 0;
    virtual HRESULT get_GeometryFieldIndex(LONG* index) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    // The names of the entries in their order. The array is read-only (its changes answer
    // E_ACCESSDENIED) and is the same object until an entry is added, so readers of many
    // rows take it once per row at the cost of a reference.
    virtual HRESULT get_FieldNames(IStringArray** names) = 0;
};
