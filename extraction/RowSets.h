// Row sets and ids of data extraction: the rows of a set that a table (or an earlier batch)
// holds already, the object ids a query selects, the rows of one table whose ids match rows
// of another table or of a cursor, the record fields of parcel-fabric classes, and global
// ids gathered out of rows into GUID sets.
//
// Lists of ids go to a table's lookup by ids as one VARIANT holding a SAFEARRAY of VT_I8
// ids, without recycling, so that a set is found with one query. A cursor, set or lookup
// that fails is returned as its failure, never taken for the end of the data. New sets are
// made by class id (CLSID_Set, CLSID_FIDSet, CLSID_GUIDSet); the out set of a failed call
// stays null.
#pragma once

#include "frame/BaseArray.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/GuidSet.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Set.h"
#include "platform/gdb/Table.h"

namespace DataExtractionUtil {

// The rows of the set (walked from its start) whose object ids the table does not hold, in
// the set's order. E_FAIL for an element that is no row. E_INVALIDARG for null rows or
// table, E_POINTER for a null out set.
QUORVEL_API HRESULT RemoveDuplicateRows(ISet* rows, ITable* table, ISet** newSet);

// The rows of the set whose ids are not among the taken ids yet, in the set's order; their
// ids are added to the taken ids, so of several rows with one id only the first is kept.
// E_FAIL for an element that is no row (nothing is handed out; ids taken before stay).
// E_INVALIDARG for null rows or taken ids, E_POINTER for a null out set.
QUORVEL_API HRESULT RemoveDuplicateRows(ISet* rows, IFIDSet* takenIds, ISet** newSet);

// Appends the object ids of the rows the filter selects (null: all rows), in the search's
// order. The 32-bit form ends at an id that does not fit 32 bits with GDB_E_OID_NOT_32BIT
// after logging it (LogOIDConversionError); ids appended before a failure stay. E_OUTOFMEMORY
// when the array cannot grow; E_INVALIDARG for a null table.
QUORVEL_API HRESULT GetRowsIDs(ITable* table, IQueryFilter* filter, BaseArray<LONG>& ids);
QUORVEL_API HRESULT GetRowsIDs(ITable* table, IQueryFilter* filter, BaseArray<LONGLONG>& ids);
// The same ids as a new FID set; E_POINTER for a null out set.
QUORVEL_API HRESULT GetRowsIDs(ITable* table, IQueryFilter* filter, IFIDSet** ids);

// The rows of the table whose object ids equal those of the source table's rows that the
// filter selects, in the lookup's order; the set's walk starts at its first row.
// E_INVALIDARG for a null table or source table, E_POINTER for a null out set.
QUORVEL_API HRESULT GetMatchingRows(ITable* table, ITable* sourceTable, IQueryFilter* filter, ISet** rows);

// The rows of the table whose ids equal those of the next rows of the cursor: at most
// maximumRows of them are read (0 or less: the cursor to its end). rowsRead (may be null)
// gets the number of rows taken from the cursor; fewer than the maximum means that the
// cursor is at its end. E_INVALIDARG for a null table or cursor, E_POINTER for a null out set.
QUORVEL_API HRESULT GetMatchingRows(ITable* table, ICursor* cursor, LONG maximumRows, ISet** rows, LONG* rowsRead);

// The positions of "CreatedByRecord" and "RetiredByRecord" in the table (-1 when absent).
// E_INVALIDARG for a null table.
QUORVEL_API HRESULT GetParcelRecordIndices(ITable* table, LONG& createdByRecord, LONG& retiredByRecord);

// Adds the GUID held as text at the row's position to the set: S_OK when one was added.
// S_FALSE, adding nothing, for a value that is no text, an empty text or a text that is not
// a GUID (braced or bare, hex digits of either case). E_INVALIDARG for a null set or row
// or a negative position; else the failure of reading the value or adding.
QUORVEL_API HRESULT CopyGuidFromRowToGuidSet(IGUIDSet* set, IRow* row, LONG position);
// The same into the set kept under the key, made (and kept) on first use.
QUORVEL_API HRESULT CopyGuidFromRowToGuidSet(LONG key, IIndexedGUIDSets* sets, IRow* row, LONG position);

}  // namespace DataExtractionUtil
