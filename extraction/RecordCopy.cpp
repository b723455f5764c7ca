/*
 * Copies the values of a record into a table row and finds, reads or deletes the row with a
 * table's largest object id. Both copy entry points run one loop over the target's fields, which
 * picks a source position, converts the value where asked and sends it to the id, shape or
 * attribute writer. The newest-row functions share one path: a filter with a MAX subquery, a
 * cursor opened on it, and the first row fetched. Nothing here inserts or stores the copied row;
 * that stays with the caller, who must look at the result first.
 */
#include "extraction/RecordCopy.h"

#include <limits>
#include <string>

#include "extraction/internal/NewestRow.h"
#include "platform/com/Guard.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/RowWriters.h"
#include "platform/gdb/SqlQuote.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/Geometry.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/FdaCoreUtil.h"

namespace {

// The table's name as SQL names it: each part ("owner.table" as the workspace's syntax
// reads it) a quoted identifier, so that no character of a name leaves its identifier.
std::u16string QuotedTableName(IDataset* dataset, const BString& name) {
    ComPtr<IWorkspace> workspace;
    dataset->get_Workspace(&workspace);
    ComPtr<ISQLSyntax> syntax(workspace.Get());
    BString database, owner, table;
    // Without a syntax object, or when parsing fails or yields no table part, the whole name is
    // quoted as one identifier, dots included.
    if (!syntax || FAILED(syntax->ParseTableName(name, &database, &owner, &table)) || table.view().empty())
        return gdb::QuoteIdentifier(name.view());
    std::u16string quoted;
    // Empty parts are skipped so that no stray dot appears: owner A and table T without a database
    // give A.T, with A and T each quoted.
    for (std::u16string_view part : {database.view(), owner.view()})
        if (!part.empty()) quoted += gdb::QuoteIdentifier(part) + u'.';
    return quoted + gdb::QuoteIdentifier(table.view());
}

// A query filter selecting the row with the table's largest object id.
HRESULT NewestRowFilter(ITable* table, ComPtr<IQueryFilter>& filter) {
    ComPtr<IUnknown> unknown;
    if (HRESULT hr = AfCreateInstance(CLSID_QueryFilter, nullptr, CLSCTX_ALL, IUnknown::iid,
                                      reinterpret_cast<void**>(&unknown));
        FAILED(hr))
        return hr;
    // The instance is created as IUnknown and asked for the filter interface here; a null result
    // means that it does not offer it.
    filter = ComPtr<IQueryFilter>(unknown.Get());
    if (!filter) return E_NOINTERFACE;
    BString oidField, name;
    if (HRESULT hr = table->get_OIDFieldName(&oidField); FAILED(hr)) return hr;
    ComPtr<IDataset> dataset(table);
    if (!dataset) return E_NOINTERFACE;
    if (HRESULT hr = dataset->get_Name(&name); FAILED(hr)) return hr;
    const std::u16string field = gdb::QuoteIdentifier(oidField.view());
    // For id field ID and table T this reads ID IN (select MAX(ID) from T), with the names quoted.
    // On an empty table MAX is NULL, IN matches nothing, and the fetch then finds no row.
    const std::u16string clause = field + u" IN (select MAX(" + field + u") from " + QuotedTableName(dataset, name) + u")";
    return filter->put_WhereClause(clause.c_str());
}

// The range is checked before an id is narrowed to LONG: 2147483647 fits, 2147483648 does not.
bool Fits32(LONGLONG id) { return id >= std::numeric_limits<LONG>::min() && id <= std::numeric_limits<LONG>::max(); }

// The newest row through a cursor of its own (an update cursor when it is to be deleted):
// S_FALSE without a row; a failing fetch is returned as it came.
HRESULT FetchNewest(ITable* table, bool forUpdate, ComPtr<ICursor>& cursor, ComPtr<IRow>& row) {
    ComPtr<IQueryFilter> filter;
    if (HRESULT hr = NewestRowFilter(table, filter); FAILED(hr)) return hr;
    ComPtr<ITableCursors> cursors(table);
    if (!cursors) return E_NOINTERFACE;
    // The cursor is handed back along with the row because DeleteNewest deletes through that same
    // cursor.
    HRESULT hr = forUpdate ? cursors->UpdateCursor(filter, VARIANT_FALSE, &cursor)
                           : cursors->SearchCursor(filter, VARIANT_FALSE, &cursor);
    if (FAILED(hr)) return hr;
    hr = cursor->NextRow(&row);
    if (FAILED(hr)) return hr;
    // A success code other than S_OK, or a null row, becomes S_FALSE, so callers can use the row
    // whenever they see S_OK.
    return hr == S_OK && row ? S_OK : S_FALSE;
}

// Deletes the first row of the newest-row filter and gives its id; with only32, an id that
// does not fit in 32 bits is logged and refused before anything is deleted.
HRESULT DeleteNewest(ITable* table, bool only32, LONGLONG* oid) {
    return com::Guard(ITable::iid, [&]() -> HRESULT {
        ComPtr<ICursor> cursor;
        ComPtr<IRow> row;
        HRESULT hr = FetchNewest(table, true, cursor, row);
        // S_FALSE leaves here too, with nothing deleted and the caller's id untouched.
        if (hr != S_OK) return hr;
        LONGLONG id = -1;
        // The id is read while the row still exists, and the 32-bit check has to come before the
        // delete because a refused id must leave the table as it was.
        if (hr = row->get_OID(&id); FAILED(hr)) return hr;
        if (only32 && !Fits32(id)) {
            LogOIDConversionError(id);
            return FdaCoreUtil::ChainError(GDB_E_OID_NOT_32BIT, ITable::iid, nullptr);
        }
        // The caller's id is set only after this succeeds, so a failed delete never reports an id
        // as removed.
        if (hr = cursor->DeleteRow(); FAILED(hr)) return hr;
        *oid = id;
        return S_OK;
    });
}

// An object variant with a null pointer counts as holding nothing, so the conversion step can use
// the pointer without a further test.
bool HoldsObject(const VARIANT& v) {
    return (v.vt == VT_UNKNOWN && v.punkVal) || (v.vt == VT_DISPATCH && v.pdispVal);
}

// The writers a target row answers, asked once per record.
struct TargetWriters {
    IRow* row;
    ComPtr<IRowBufferImpl> impl;
    ComPtr<IAlternativeRow> alternative;
    ComPtr<IKeyFieldRow> keyField;
    bool nullShapeMarker;

    // Each member is an interface query on the same row, and a null result means the row lacks
    // that side; the write functions choose their route by these nulls. The row pointer itself is
    // borrowed and must outlive this struct.
    explicit TargetWriters(IRow* target)
        : row(target), impl(target), alternative(target), keyField(target), nullShapeMarker(ComPtr<INullShapeMarker>(target)) {}
};

// The shape position: a spatial reference given to the geometry, a null shape through the
// null-shape writer, else the alternative row or the ordinary setter. Every failure counts.
HRESULT WriteShape(TargetWriters& target, LONG index, const VARIANT& value, ISpatialReference* spatialReference) {
    // A null shape arrives as VT_NULL and has no geometry to take the reference, so it skips this
    // block and goes on to the null handling below.
    if (spatialReference && value.vt == VT_UNKNOWN) {
        ComPtr<IGeometry> geometry(value.punkVal);
        if (!geometry) return FdaCoreUtil::ChainError(E_FAIL, IRow::iid, u"The shape value is not a geometry.");
        geometry->putref_SpatialReference(spatialReference);
    }
    // Only rows with the marker take this route; for others VT_NULL is written like any other
    // value.
    if (target.nullShapeMarker && value.vt == VT_NULL) {
        ComPtr<INullShapeWriter> writer(target.row);
        if (!writer) return FdaCoreUtil::ChainError(E_FAIL, IRow::iid, u"The row cannot take a null shape.");
        return writer->SetNullShape(nullptr);
    }
    if (target.alternative) return target.alternative->PutValue(index, value);
    return target.row->put_Value(index, value);
}

// Any other position. A value the row refuses (GDB_E_FIELD_NOT_EDITABLE) is passed over;
// through the ordinary setter it is written once more through the implementation side.
HRESULT WriteAttribute(TargetWriters& target, LONG index, const VARIANT& value, LONG firstKey, LONG secondKey) {
    HRESULT hr;
    // The alternative row comes first, so the key positions matter only for rows without one. A
    // key position of -1 matches no field, since indexes start at 0.
    if (target.alternative) {
        hr = target.alternative->PutValue(index, value);
    } else if (target.keyField && (index == firstKey || index == secondKey)) {
        hr = target.keyField->PutKeyValue(index, value);
    } else {
        hr = target.row->put_Value(index, value);
        if (hr == GDB_E_FIELD_NOT_EDITABLE && target.impl) target.impl->SetValue(index, value);
    }
    // Only this one code turns into success; another failure goes back to CopyValues and ends the
    // copy.
    return hr == GDB_E_FIELD_NOT_EDITABLE ? S_OK : hr;
}

// Both forms: map null reads record position i for target position i and converts nothing.
HRESULT CopyValues(IRow* target, IRecord* source, bool setIds, LONG oidPosition, LONG globalIdPosition,
                   const BaseArray<LONG>* map, IFIDSet* convertPositions, LONG firstKey, LONG secondKey,
                   LONG shapePosition, ISpatialReference* spatialReference) {
    if (!target || !source) return E_POINTER;
    return com::Guard(IRow::iid, [&]() -> HRESULT {
        ComPtr<IFields> fields;
        if (HRESULT hr = target->get_Fields(&fields); FAILED(hr)) return hr;
        if (!fields) return E_POINTER;
        LONG count = 0;
        if (HRESULT hr = fields->get_FieldCount(&count); FAILED(hr)) return hr;
        TargetWriters writers(target);
        // Checked before the first field is written, so a row that cannot take ids is refused
        // untouched. Positions of -1 mean there is no id column to set and need no implementation
        // side.
        if (setIds && !writers.impl && (oidPosition >= 0 || globalIdPosition >= 0))
            return FdaCoreUtil::ChainError(E_NOINTERFACE, IRow::iid, u"The row cannot take the ids of a copy.");
        for (LONG i = 0; i < count; ++i) {
            // The map is indexed by target position and holds source positions. With a map of 2,
            // -1, 0, target field 0 reads source 2, field 1 is left as it is and field 2 reads
            // source 0. A map shorter than the field list fails at the first position it does not
            // cover.
            LONG j = i;
            if (map && FAILED(map->GetAt(i, &j)))
                return FdaCoreUtil::ChainError(E_INVALIDARG, IRow::iid, u"The field map does not cover the row's fields.");
            if (j == -1) continue;
            Variant value;
            if (HRESULT hr = source->get_Value(j, &value); FAILED(hr)) return hr;
            // The set lists target positions, hence i and not j. Conversion happens before the
            // writer is chosen, so the converted value is the one written; an object that cannot
            // convert itself goes on unchanged.
            if (convertPositions && HoldsObject(value)) {
                VARIANT_BOOL listed = VARIANT_FALSE;
                if (SUCCEEDED(convertPositions->Find(i, &listed)) && listed == VARIANT_TRUE)
                    if (ComPtr<ISelfConvertingValue> converting(value.punkVal); converting) converting->ConvertValue(&value);
            }
            HRESULT hr = S_OK;
            // Ids are tested before the shape and attributes because they become the row's
            // identity instead of plain values. With setIds false, both id columns fall through to
            // WriteAttribute, where a refused write is passed over.
            if (setIds && i == oidPosition) {
                LONGLONG oid = 0;
                hr = value.ToInt64(oid);
                if (SUCCEEDED(hr)) hr = writers.impl->SetOID(oid);
            } else if (setIds && i == globalIdPosition) {
                BString text;
                hr = value.ToBString(text);
                if (SUCCEEDED(hr)) hr = writers.impl->SetGlobalID(text);
            } else if (i == shapePosition) {
                hr = WriteShape(writers, i, value, spatialReference);
            } else {
                hr = WriteAttribute(writers, i, value, firstKey, secondKey);
            }
            // Fields written before the failure keep their new values in the target, so the caller
            // must not insert the row after an error.
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    });
}

}  // namespace

namespace extraction {

// Reads through a search cursor and changes nothing. An empty table gives S_FALSE and leaves *oid
// as it was, so test for S_OK before using it.
HRESULT ReadMaxOID(ITable* table, LONGLONG* oid) {
    if (!table || !oid) return E_POINTER;
    return com::Guard(ITable::iid, [&]() -> HRESULT {
        ComPtr<ICursor> cursor;
        ComPtr<IRow> row;
        HRESULT hr = FetchNewest(table, false, cursor, row);
        return hr == S_OK ? row->get_OID(oid) : hr;
    });
}

}  // namespace extraction

namespace DataExtractionUtil {

// The 64-bit form deletes whatever id it finds. An empty table gives S_FALSE with *oid unchanged,
// unlike the 32-bit overload.
HRESULT DeleteMaxOIDRow(ITable* table, LONGLONG* oid) {
    if (!oid || !table) return E_POINTER;
    return DeleteNewest(table, false, oid);
}

// The 32-bit form reports an empty table as S_OK with *oid set to -1. An id such as 3000000000
// deletes nothing, sets *oid to -1 and returns the error; other failures leave *oid alone.
HRESULT DeleteMaxOIDRow(ITable* table, LONG* oid) {
    if (!oid || !table) return E_POINTER;
    LONGLONG id = -1;
    HRESULT hr = DeleteNewest(table, true, &id);
    if (hr == GDB_E_OID_NOT_32BIT) *oid = -1;
    if (FAILED(hr)) return hr;
    *oid = static_cast<LONG>(hr == S_OK ? id : -1);
    return S_OK;
}

// The mapped form: fieldIndexes needs an entry for each target field, with -1 for those to leave
// alone.
HRESULT CopyRecord(IRow* target, IRecord* source, bool setIds, LONG oidPosition, LONG globalIdPosition,
                   const BaseArray<LONG>& fieldIndexes, IFIDSet* convertPositions, LONG firstKeyPosition,
                   LONG secondKeyPosition, LONG shapePosition, ISpatialReference* spatialReference) {
    return CopyValues(target, source, setIds, oidPosition, globalIdPosition, &fieldIndexes, convertPositions,
                      firstKeyPosition, secondKeyPosition, shapePosition, spatialReference);
}

// The unmapped form always sets ids where their positions are 0 or more, and needs a source whose
// fields stand in the target's order.
HRESULT CopyRecord(IRow* target, IRecord* source, LONG oidPosition, LONG globalIdPosition, LONG firstKeyPosition,
                   LONG secondKeyPosition, LONG shapePosition, ISpatialReference* spatialReference) {
    return CopyValues(target, source, true, oidPosition, globalIdPosition, nullptr, nullptr, firstKeyPosition,
                      secondKeyPosition, shapePosition, spatialReference);
}

}  // namespace DataExtractionUtil
