/*
 * Builds row sets and id lists from tables, cursors and other sets, and gathers GUIDs from row
 * fields. Most functions work in two passes: they walk a cursor or set to collect object ids, then
 * fetch or filter rows by those ids in a single lookup. WalkCursor, WalkRows and SearchIds hold
 * the loops, and the public functions supply only the step for each row. New sets are built in a
 * local pointer and handed out at the very end, so a failing call leaves the caller's output null.
 */
#include "extraction/RowSets.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/SafeArray.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/ulmix/Variant.h"

namespace DataExtractionUtil {

namespace {

// The ids as the VARIANT a table's lookup by ids takes: a SAFEARRAY of VT_I8 in their order.
HRESULT IdsVariant(const std::vector<LONGLONG>& ids, Variant& out) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I8, 0, static_cast<ULONG>(ids.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (HRESULT hr = SafeArrayAccessData(array, &data); FAILED(hr)) {
        // Nothing owns the array yet at this point; after the last lines below, the variant does.
        SafeArrayDestroy(array);
        return hr;
    }
    std::copy(ids.begin(), ids.end(), static_cast<LONGLONG*>(data));
    // Has to precede handing the array over, because a SAFEARRAY that is still locked cannot be
    // destroyed.
    SafeArrayUnaccessData(array);
    // Frees what the variant held before its type and pointer are overwritten.
    out.Clear();
    out.vt = VT_ARRAY | VT_I8;
    out.parray = array;
    return S_OK;
}

// The rows of the table with those ids, through one lookup without recycling.
HRESULT LookUpRows(ITable* table, const std::vector<LONGLONG>& ids, ComPtr<ICursor>& cursor) {
    Variant list;
    if (HRESULT hr = IdsVariant(ids, list); FAILED(hr)) return hr;
    // VARIANT_FALSE asks for a separate object per row, which AddLookedUpRows needs because it
    // keeps the rows in a set.
    return table->GetRows(list, VARIANT_FALSE, &cursor);
}

// Walks the rows of a cursor to its end; a failed fetch is returned. `each` returns S_OK to
// go on, anything else to stop with it.
template <typename Each>
HRESULT WalkCursor(ICursor* cursor, Each&& each) {
    for (;;) {
        ComPtr<IRow> row;
        HRESULT hr = cursor->NextRow(&row);
        if (FAILED(hr)) return hr;
        if (hr != S_OK || !row) return S_OK;
        // Any result but S_OK stops the walk, so S_FALSE ends it early without counting as a
        // failure for callers that test with FAILED.
        if (hr = each(row.Get()); hr != S_OK) return hr;
    }
}

// Walks the elements of a set from its start; an element that is no row is E_FAIL.
template <typename Each>
HRESULT WalkRows(ISet* rows, Each&& each) {
    // Lets the same set be walked more than once, as the first RemoveDuplicateRows does.
    if (HRESULT hr = rows->Reset(); FAILED(hr)) return hr;
    for (;;) {
        ComPtr<IUnknown> element;
        HRESULT hr = rows->Next(&element);
        if (FAILED(hr)) return hr;
        if (hr != S_OK || !element) return S_OK;
        ComPtr<IRow> row(element.Get());
        if (!row) return E_FAIL;
        if (hr = each(row.Get()); hr != S_OK) return hr;
    }
}

HRESULT NewSet(ComPtr<ISet>& set) { return AfCreateInstance(CLSID_Set, set); }

// Reads the ids of a search of the table, handing each to `add`.
template <typename Add>
HRESULT SearchIds(ITable* table, IQueryFilter* filter, Add&& add) {
    if (!table) return E_INVALIDARG;
    ComPtr<ICursor> cursor;
    // A recycling search may reuse one row object for all results, so the step below reads the id
    // at once and keeps no row.
    if (HRESULT hr = table->Search(filter, VARIANT_TRUE, &cursor); FAILED(hr)) return hr;
    return WalkCursor(cursor, [&](IRow* row) -> HRESULT {
        LONGLONG oid = -1;
        if (HRESULT hr = row->get_OID(&oid); FAILED(hr)) return hr;
        return add(oid);
    });
}

// Adds the rows that a lookup of the ids answers to the set, in the lookup's order.
HRESULT AddLookedUpRows(ITable* table, const std::vector<LONGLONG>& ids, ISet* set) {
    ComPtr<ICursor> cursor;
    if (HRESULT hr = LookUpRows(table, ids, cursor); FAILED(hr)) return hr;
    if (HRESULT hr = WalkCursor(cursor, [&](IRow* row) { return set->Add(row); }); FAILED(hr)) return hr;
    // Leaves the set at its start, ready for the caller to walk.
    return set->Reset();
}

// The GUID of a text, braced or bare; false for anything else.
bool GuidOfText(BSTR text, GUID& guid) {
    // Counted in characters: 32 hex digits and 4 hyphens make 36, and the two braces make 38. A
    // null text has length 0 and is refused.
    UINT length = SysStringLen(text);
    if (length == 38) return SUCCEEDED(TAVO_CLSIDFromString(text, &guid));
    if (length != 36) return false;
    // The parser wants the braced form, so a bare GUID is copied between braces; the 39th
    // character is the terminator.
    OLECHAR braced[39];
    braced[0] = u'{';
    std::copy(text, text + 36, braced + 1);
    braced[37] = u'}';
    braced[38] = 0;
    return SUCCEEDED(TAVO_CLSIDFromString(braced, &guid));
}

// The GUID held as text at the position: S_OK, S_FALSE for any other value.
HRESULT ReadGuid(IRow* row, LONG position, GUID& guid) {
    Variant value;
    if (HRESULT hr = row->get_Value(position, &value); FAILED(hr)) return hr;
    // A null field, an empty text or another type is no error: S_FALSE tells the callers that
    // there is nothing to add.
    if (value.vt != VT_BSTR || SysStringLen(value.bstrVal) == 0) return S_FALSE;
    return GuidOfText(value.bstrVal, guid) ? S_OK : S_FALSE;
}

}  // namespace

// Keeps the rows whose object id the table also has and leaves out the others. Given rows 4, 7 and
// 9 and a table holding 4 and 9, the new set gets 4 and 9. They are the caller's own row objects
// in the order of the set; the looked-up rows serve only for their ids.
HRESULT RemoveDuplicateRows(ISet* rows, ITable* table, ISet** newSet) {
    if (!newSet) return E_POINTER;
    *newSet = nullptr;
    if (!rows || !table) return E_INVALIDARG;
    std::vector<LONGLONG> ids;
    HRESULT hr = WalkRows(rows, [&](IRow* row) -> HRESULT {
        LONGLONG oid = -1;
        if (HRESULT h = row->get_OID(&oid); FAILED(h)) return h;
        ids.push_back(oid);
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    ComPtr<ISet> result;
    // No ids means no lookup: the caller still gets a set, an empty one, rather than null.
    if (ids.empty()) {
        if (FAILED(hr = NewSet(result))) return hr;
        *newSet = result.Detach();
        return S_OK;
    }
    std::unordered_set<LONGLONG> present;
    ComPtr<ICursor> cursor;
    if (FAILED(hr = LookUpRows(table, ids, cursor))) return hr;
    hr = WalkCursor(cursor, [&](IRow* row) -> HRESULT {
        LONGLONG oid = -1;
        if (HRESULT h = row->get_OID(&oid); FAILED(h)) return h;
        present.insert(oid);
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    if (FAILED(hr = NewSet(result))) return hr;
    hr = WalkRows(rows, [&](IRow* row) -> HRESULT {
        LONGLONG oid = -1;
        if (HRESULT h = row->get_OID(&oid); FAILED(h)) return h;
        // Returning S_OK without adding skips the row and continues the walk.
        return present.count(oid) ? S_OK : result->Add(row);
    });
    if (FAILED(hr)) return hr;
    *newSet = result.Detach();
    return S_OK;
}

// Keeps the rows whose ids are not yet taken and marks them as taken while it goes, so takenIds is
// both input and output. With 3 taken and rows 3, 5 and 5, the new set holds one row 5 and
// takenIds holds 3 and 5.
HRESULT RemoveDuplicateRows(ISet* rows, IFIDSet* takenIds, ISet** newSet) {
    if (!newSet) return E_POINTER;
    *newSet = nullptr;
    if (!rows || !takenIds) return E_INVALIDARG;
    ComPtr<ISet> result;
    if (HRESULT hr = NewSet(result); FAILED(hr)) return hr;
    HRESULT hr = WalkRows(rows, [&](IRow* row) -> HRESULT {
        LONGLONG oid = -1;
        if (HRESULT h = row->get_OID(&oid); FAILED(h)) return h;
        VARIANT_BOOL taken = VARIANT_FALSE;
        if (HRESULT h = takenIds->Find(oid, &taken); FAILED(h)) return h;
        if (taken == VARIANT_TRUE) return S_OK;
        if (HRESULT h = result->Add(row); FAILED(h)) return h;
        return takenIds->Add(oid);
    });
    if (FAILED(hr)) return hr;
    *newSet = result.Detach();
    return S_OK;
}

HRESULT GetRowsIDs(ITable* table, IQueryFilter* filter, BaseArray<LONG>& ids) {
    return SearchIds(table, filter, [&](LONGLONG oid) -> HRESULT {
        // Checked before the cast, which would otherwise turn 2147483648 into another id. The
        // search stops at such an id, and those read earlier stay in the array.
        if (oid < std::numeric_limits<LONG>::min() || oid > std::numeric_limits<LONG>::max()) {
            LogOIDConversionError(oid);
            return GDB_E_OID_NOT_32BIT;
        }
        // Ids are appended; what the array held before the call remains.
        return ids.Add(static_cast<LONG>(oid)) ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT GetRowsIDs(ITable* table, IQueryFilter* filter, BaseArray<LONGLONG>& ids) {
    return SearchIds(table, filter, [&](LONGLONG oid) { return ids.Add(oid) ? S_OK : E_OUTOFMEMORY; });
}

HRESULT GetRowsIDs(ITable* table, IQueryFilter* filter, IFIDSet** ids) {
    if (!ids) return E_POINTER;
    *ids = nullptr;
    if (!table) return E_INVALIDARG;
    ComPtr<IFIDSet> set;
    if (HRESULT hr = AfCreateInstance(CLSID_FIDSet, set); FAILED(hr)) return hr;
    HRESULT hr = SearchIds(table, filter, [&](LONGLONG oid) {
        set->Add(oid);
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    *ids = set.Detach();
    return S_OK;
}

// Takes ids from a search of sourceTable but rows from table, so the two are matched by object id
// alone and the filter applies to sourceTable.
HRESULT GetMatchingRows(ITable* table, ITable* sourceTable, IQueryFilter* filter, ISet** rows) {
    if (!rows) return E_POINTER;
    *rows = nullptr;
    if (!table || !sourceTable) return E_INVALIDARG;
    ComPtr<ICursor> source;
    if (HRESULT hr = sourceTable->Search(filter, VARIANT_FALSE, &source); FAILED(hr)) return hr;
    ComPtr<ISet> result;
    if (HRESULT hr = NewSet(result); FAILED(hr)) return hr;
    std::vector<LONGLONG> ids;
    HRESULT hr = WalkCursor(source, [&](IRow* row) -> HRESULT {
        LONGLONG oid = -1;
        if (HRESULT h = row->get_OID(&oid); FAILED(h)) return h;
        ids.push_back(oid);
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    // With no ids the lookup is skipped and the caller receives an empty set.
    if (!ids.empty() && FAILED(hr = AddLookedUpRows(table, ids, result))) return hr;
    *rows = result.Detach();
    return S_OK;
}

// Works through a cursor in portions, as the cursor keeps its place between calls. With 250 rows
// and a maximum of 100, successive calls read 100, 100, 50 and then 0.
HRESULT GetMatchingRows(ITable* table, ICursor* cursor, LONG maximumRows, ISet** rows, LONG* rowsRead) {
    if (rowsRead) *rowsRead = 0;
    if (!rows) return E_POINTER;
    *rows = nullptr;
    if (!table || !cursor) return E_INVALIDARG;
    ComPtr<ISet> result;
    if (HRESULT hr = NewSet(result); FAILED(hr)) return hr;
    std::vector<LONGLONG> ids;
    for (;;) {
        // Tested before the fetch, so the row after the last one wanted stays in the cursor for
        // the next call. A maximum of 0 or less means no limit.
        if (maximumRows > 0 && static_cast<LONGLONG>(ids.size()) >= maximumRows) break;
        ComPtr<IRow> row;
        HRESULT hr = cursor->NextRow(&row);
        if (FAILED(hr)) return hr;
        if (hr != S_OK || !row) break;
        LONGLONG oid = -1;
        if (FAILED(hr = row->get_OID(&oid))) return hr;
        ids.push_back(oid);
    }
    if (!ids.empty()) {
        if (HRESULT hr = AddLookedUpRows(table, ids, result); FAILED(hr)) return hr;
        // Counts rows read from the cursor, not rows found in the table. The set can therefore be
        // empty while this is above 0, and only 0 says that the cursor had nothing left.
        if (rowsRead) *rowsRead = static_cast<LONG>(ids.size());
    }
    *rows = result.Detach();
    return S_OK;
}

HRESULT GetParcelRecordIndices(ITable* table, LONG& createdByRecord, LONG& retiredByRecord) {
    if (!table) return E_INVALIDARG;
    createdByRecord = -1;
    retiredByRecord = -1;
    // A failed search is not an error here: the position is put back to -1 and the function still
    // returns S_OK, so callers must test each position before using it.
    if (FAILED(table->FindField(u"CreatedByRecord", &createdByRecord))) createdByRecord = -1;
    if (FAILED(table->FindField(u"RetiredByRecord", &retiredByRecord))) retiredByRecord = -1;
    return S_OK;
}

HRESULT CopyGuidFromRowToGuidSet(IGUIDSet* set, IRow* row, LONG position) {
    if (!set || !row || position < 0) return E_INVALIDARG;
    GUID guid = GUID_NULL;
    HRESULT hr = ReadGuid(row, position, guid);
    if (hr != S_OK) return hr;
    // Adding gives S_OK whatever success code the set returned, so S_FALSE from this function
    // means only that the field held no GUID.
    return FAILED(hr = set->Add(guid)) ? hr : S_OK;
}

HRESULT CopyGuidFromRowToGuidSet(LONG key, IIndexedGUIDSets* sets, IRow* row, LONG position) {
    if (!sets || !row || position < 0) return E_INVALIDARG;
    GUID guid = GUID_NULL;
    HRESULT hr = ReadGuid(row, position, guid);
    if (hr != S_OK) return hr;
    ComPtr<IGUIDSet> set;
    if (FAILED(hr = sets->GetGUIDSet(key, &set))) return hr;
    // A set already filed under the key takes the GUID directly and is not put back.
    if (hr == S_OK && set) return FAILED(hr = set->Add(guid)) ? hr : S_OK;
    if (FAILED(hr = AfCreateInstance(CLSID_GUIDSet, set))) return hr;
    // The new set is filled before it is filed, so a failed add leaves no empty set under the key.
    if (FAILED(hr = set->Add(guid))) return hr;
    return FAILED(hr = sets->PutGUIDSet(key, set)) ? hr : S_OK;
}

}  // namespace DataExtractionUtil
