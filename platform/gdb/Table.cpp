/*
 * Implements a workspace table on SQLite: rows are read, inserted, updated, deleted and searched
 * through generated SQL, and the table itself can be dropped. The row methods of ITable enter
 * through Call, check CheckUsable and go on to the engine-side methods at the end, where the SQL
 * is built. A filter is split into columns (ParseSubFields), a condition (WhereText) and, when it
 * carries an id set or a spatial limit, a fixed list of rowids (MatchingRowids). The insert and
 * the read by rowid keep their prepared statements between calls, so these are finalized before
 * the table is dropped.
 */
#include <sqlite3.h>

#include <algorithm>

#include "platform/com/SafeArray.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/internal/CursorImpl.h"
#include "platform/gdb/internal/DomainsImpl.h"
#include "platform/gdb/internal/GeometricNetworkImpl.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/NamesImpl.h"
#include "platform/gdb/internal/RowImpl.h"
#include "platform/gdb/internal/ShapeMeasures.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/ModelImpl.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/WorkspaceImpl.h"
#include "platform/ulmix/BString.h"

namespace gdb {

namespace {

std::u16string NotNullText(const FieldDef& f) { return u"The field " + f.name + u" is not nullable and has no value."; }
std::u16string BadStoredValueText(const FieldDef& f) {
    return u"The value stored in the field " + f.name + u" does not fit the field's type.";
}

// Collects the rowids of a prepared search.
HRESULT CollectRowids(const Connection& db, Statement& stmt, std::vector<LONGLONG>& ids) {
    // Ids are appended and the vector is not cleared, because MatchingRowids calls this once per
    // batch with the same vector.
    int rc;
    while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(stmt.Get(), 0));
    if (rc != SQLITE_DONE) return SqlFail(db, rc, ITable::iid, "Table::CollectRowids", u"The rows could not be read.");
    stmt.Finalize();
    return S_OK;
}

// Takes a one-dimensional array of VT_I8, of VT_I4, or of VARIANTs that each hold one of the two.
// After a failure ids may hold the elements read so far.
HRESULT IdsFromVariant(const VARIANT& v, std::vector<LONGLONG>& ids) {
    if (!(v.vt & VT_ARRAY) || !v.parray) return E_INVALIDARG;
    VARTYPE et = v.vt & VT_TYPEMASK;
    SAFEARRAY* sa = v.parray;
    if (SafeArrayGetDim(sa) != 1) return E_INVALIDARG;
    LONG lo = 0, hi = -1;
    if (FAILED(SafeArrayGetLBound(sa, 1, &lo)) || FAILED(SafeArrayGetUBound(sa, 1, &hi))) return E_INVALIDARG;
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(sa, &data);
    if (FAILED(hr)) return hr;
    // Unlocked however the walk ends (a push_back may throw).
    struct Unaccess {
        SAFEARRAY* sa;
        ~Unaccess() { SafeArrayUnaccessData(sa); }
    } unaccess{sa};
    // An empty array has its upper bound one below the lower, which gives 0; bounds 5 to 7 give 3.
    // The data pointer is at the first element whatever the lower bound, so the walk counts from
    // 0.
    size_t n = hi >= lo ? static_cast<size_t>(hi - lo + 1) : 0;
    for (size_t i = 0; i < n; ++i) {
        // The type is judged inside the loop, so an empty array of another element type passes and
        // gives no ids.
        switch (et) {
            case VT_I8: ids.push_back(static_cast<LONGLONG*>(data)[i]); break;
            case VT_I4: ids.push_back(static_cast<LONG*>(data)[i]); break;
            case VT_VARIANT: {
                const VARIANT& e = static_cast<VARIANT*>(data)[i];
                if (e.vt == VT_I8) ids.push_back(e.llVal);
                else if (e.vt == VT_I4) ids.push_back(e.lVal);
                else return E_INVALIDARG;
                break;
            }
            default: return E_INVALIDARG;
        }
    }
    return S_OK;
}

}  // namespace

Table::Table(Workspace* workspace, std::shared_ptr<const TableDef> def, std::u16string foldedName)
    : m_workspaceRef(workspace), m_workspace(workspace), m_def(std::move(def)), m_folded(std::move(foldedName)) {}

// Builds in two stages, because the field collection needs the domains and DomainOf is a method of
// the table itself. A failure at any point releases the object through out, so the caller gets a
// complete table or null.
HRESULT Table::Make(Workspace* workspace, std::shared_ptr<const TableDef> def, const std::u16string& foldedName,
                    ComPtr<Table>& out) {
    out.Attach(new (std::nothrow) Table(workspace, def, foldedName));
    if (!out) return com::OutOfMemory(IFeatureWorkspace::iid);
    // Runs parallel to def->fields: entry i is the domain of field i.
    std::vector<ComPtr<IDomain>> domains(def->fields.size());
    for (size_t i = 0; i < def->fields.size(); ++i) {
        HRESULT hr = out->DomainOf(def->fields[i].domainName, &domains[i]);
        if (FAILED(hr)) {
            out = nullptr;
            return hr;
        }
    }
    out->m_fields = com::MakeObject<Fields>(def->fields, domains);
    if (!out->m_fields || !out->m_fields->Whole()) {
        out = nullptr;
        return com::OutOfMemory(IFeatureWorkspace::iid);
    }
    // The object id is the SQLite rowid, read as column 0 of every statement.
    for (size_t i = 0; i < def->fields.size(); ++i)
        if (static_cast<LONG>(i) != def->oidIndex) out->m_allColumns.push_back(static_cast<LONG>(i));
    return S_OK;
}

// The statements and the workspace's entry for this table go under the workspace lock. For a
// dropped table Delete has called ForgetTable already, so that call can come twice for one object.
Table::~Table() {
    std::lock_guard<std::recursive_mutex> lock(m_workspace->Lock());
    m_insert.Finalize();  // before the date texts it binds
    m_byRowid.Finalize();
    m_workspace->ForgetTable(m_folded, this);
}

// The deleted flag is tested first, so a dropped table reports that even when the workspace would
// fail CheckOpen as well.
HRESULT Table::CheckUsable(REFIID iid) const {
    if (m_deleted) return Fail(GDB_E_DATASET_DELETED, iid, u"The table was deleted.");
    return m_workspace->CheckOpen(iid);
}

// --- ITable ---

HRESULT Table::get_Fields(IFields** fields) { return com::HandOut(static_cast<IFields*>(m_fields.Get()), fields); }
HRESULT Table::FindField(LPCOLESTR name, LONG* index) {
    if (!index) return E_POINTER;
    *index = m_def->FindField(name ? name : u"");
    return S_OK;
}
HRESULT Table::get_HasOID(VARIANT_BOOL* hasOID) {
    if (!hasOID) return E_POINTER;
    *hasOID = m_def->oidIndex >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT Table::get_OIDFieldName(BSTR* name) {
    // A table without an object-id field gives an empty name, not an error.
    return OutText(m_def->oidIndex >= 0 ? m_def->fields[static_cast<size_t>(m_def->oidIndex)].name : u"", name);
}

// Fills the row in layers: the initial value of each field, then the default subtype code, then
// that subtype's defaults. The order lets a subtype default replace the field's own initial value.
HRESULT Table::NewBuffer(ComPtr<Row>& row) {
    row = com::MakeObject<Row>(this, m_def.get());
    if (!row) return com::OutOfMemory(ITable::iid);
    for (size_t i = 0; i < m_def->fields.size(); ++i) {
        HRESULT hr = InitialValue(m_def->fields[i], m_def->oid64, &row->m_values[i]);
        if (FAILED(hr)) return Fail(hr, ITable::iid, u"The row buffer could not be made.");
    }
    // A class with subtypes starts a buffer in its default subtype.
    if (HRESULT hr = LoadSubtypes(); FAILED(hr)) return hr;
    const SubtypeInfo& st = m_subtypes;
    // A negative index means that the class has no subtype field, and the initial values stand.
    if (st.fieldIndex >= 0) {
        VARIANT code;
        VariantInit(&code);
        code.vt = VT_I4;
        code.lVal = st.defaultCode;
        // The code is converted to the subtype field's own type, not left as the VT_I4 it starts
        // as.
        HRESULT hr = ConvertToField(m_def->fields[static_cast<size_t>(st.fieldIndex)], false, code,
                                    &row->m_values[static_cast<size_t>(st.fieldIndex)]);
        if (SUCCEEDED(hr)) hr = ApplySubtypeDefaults(st.defaultCode, row->m_values.begin());
        if (FAILED(hr)) return Fail(hr, ITable::iid, u"The row buffer could not be made.");
    }
    return S_OK;
}

// The row is stored before it is handed out, so the caller receives a row that already exists in
// the table. When Store fails, the row is released and the caller keeps null.
HRESULT Table::CreateRow(IRow** row) {
    if (!row) return E_POINTER;
    *row = nullptr;
    return Call(ITable::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(ITable::iid); FAILED(hr)) return hr;
        ComPtr<Row> r;
        HRESULT hr = NewBuffer(r);
        if (FAILED(hr)) return hr;
        hr = r->Store();
        if (FAILED(hr)) return hr;
        // Raised after Store, so the insert just made runs without the flag.
        r->m_insertRulesPending = true;
        *row = static_cast<IRow*>(r.Detach());
        return S_OK;
    });
}

HRESULT Table::GetRow(LONGLONG oid, IRow** row) {
    if (!row) return E_POINTER;
    *row = nullptr;
    return Call(ITable::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(ITable::iid); FAILED(hr)) return hr;
        if (m_def->oidIndex < 0) return Fail(GDB_E_NO_OID, ITable::iid, u"The table has no object ids.");
        ComPtr<Row> r;
        HRESULT hr = ReadByRowid(oid, r);
        if (FAILED(hr)) return hr;
        // ReadByRowid answers S_FALSE for a missing row. That is a success code which FAILED lets
        // through, so it needs a test of its own.
        if (hr == S_FALSE) return Fail(GDB_E_ROW_NOT_FOUND, ITable::iid, u"No row has that object id.");
        *row = static_cast<IRow*>(r.Detach());
        return S_OK;
    });
}

HRESULT Table::GetRows(const VARIANT& oids, VARIANT_BOOL recycling, ICursor** cursor) {
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    return Call(ITable::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(ITable::iid); FAILED(hr)) return hr;
        if (m_def->oidIndex < 0) return Fail(GDB_E_NO_OID, ITable::iid, u"The table has no object ids.");
        std::vector<LONGLONG> ids;
        HRESULT hr = IdsFromVariant(oids, ids);
        if (FAILED(hr)) return Fail(hr, ITable::iid, u"The ids are not an array of 32-bit or 64-bit integers.");
        auto c = com::MakeObject<Cursor>(this, Cursor::Mode::Search, false, recycling != VARIANT_FALSE);
        if (!c) return com::OutOfMemory(ITable::iid);
        // The ids go on in the caller's order with their duplicates, unlike those of
        // MatchingRowids, which come sorted and once each. This method looks none of them up.
        c->StartFixed(std::move(ids));
        *cursor = static_cast<ICursor*>(c.Detach());
        return S_OK;
    });
}

// Starts like CreateRow but stops before Store, so nothing is written to the table.
HRESULT Table::CreateRowBuffer(IRowBuffer** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    return Call(ITable::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(ITable::iid); FAILED(hr)) return hr;
        ComPtr<Row> r;
        HRESULT hr = NewBuffer(r);
        if (FAILED(hr)) return hr;
        *buffer = static_cast<IRow*>(r.Detach());
        return S_OK;
    });
}

// One private Row holds the new values and is pointed at each matching rowid in turn. The ids are
// collected before the first write, so changing a column that the where clause tests cannot alter
// which rows are visited.
HRESULT Table::UpdateSearchedRows(IQueryFilter* filter, IRowBuffer* buffer) {
    if (!buffer) return E_POINTER;
    return Call(ITable::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(ITable::iid); FAILED(hr)) return hr;
        ComPtr<Row> values;
        HRESULT hr = NewBuffer(values);
        if (FAILED(hr)) return hr;
        hr = values->CopyFromBuffer(buffer);
        if (FAILED(hr)) return hr;
        std::vector<LONG> columns;
        hr = ParseSubFields(filter, columns);
        if (FAILED(hr)) return hr;
        std::vector<LONGLONG> ids;
        hr = MatchingRowids(filter, nullptr, ids);
        if (FAILED(hr)) return hr;
        // Marks the fields to write. A filter without sub-fields selects all columns, so then each
        // editable field except the object id and the GlobalID is written, not just those the
        // caller thinks of as changed.
        std::vector<bool> chosen(m_def->fields.size(), false);
        for (size_t i = 0; i < chosen.size(); ++i) {
            const FieldDef& f = m_def->fields[i];
            chosen[i] = std::find(columns.begin(), columns.end(), static_cast<LONG>(i)) != columns.end() && f.editable &&
                        f.type != tavoFieldTypeOID && f.type != tavoFieldTypeGlobalID;
        }
        for (LONGLONG id : ids) {
            values->m_rowid = id;
            values->m_stored = true;
            // UpdateStored clears the dirty marks after a successful write, so they are set again
            // for each row; otherwise the second row would have nothing to write.
            values->m_dirty = chosen;
            hr = UpdateStored(*values);
            // A row that has gone since the ids were collected is passed over; any other failure
            // ends the loop.
            if (FAILED(hr) && hr != GDB_E_ROW_NOT_FOUND) return hr;
        }
        return S_OK;
    });
}

HRESULT Table::DeleteSearchedRows(IQueryFilter* filter) {
    return Call(ITable::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(ITable::iid); FAILED(hr)) return hr;
        // The list is complete and its statement finalized before the first delete, so this search
        // is no longer reading when rows go.
        std::vector<LONGLONG> ids;
        HRESULT hr = MatchingRowids(filter, nullptr, ids);
        if (FAILED(hr)) return hr;
        for (LONGLONG id : ids) {
            hr = DeleteStored(id);
            // As in UpdateSearchedRows, a row already gone counts as done.
            if (FAILED(hr) && hr != GDB_E_ROW_NOT_FOUND) return hr;
        }
        return S_OK;
    });
}

HRESULT Table::RowCount(IQueryFilter* filter, LONGLONG* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return Call(ITable::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(ITable::iid); FAILED(hr)) return hr;
        // An id set or spatial limit is not part of the SQL text, so the matching ids are
        // collected and counted; otherwise SQLite does the counting.
        if (Restricted(filter)) {
            std::vector<LONGLONG> ids;
            HRESULT hr = MatchingRowids(filter, nullptr, ids);
            if (SUCCEEDED(hr)) *count = static_cast<LONGLONG>(ids.size());
            return hr;
        }
        std::u16string where;
        HRESULT hr = WhereText(filter, where);
        if (FAILED(hr)) return hr;
        std::u16string sql = u"SELECT count(*) FROM " + QuoteIdentifier(m_def->name);
        if (!where.empty()) sql += u" WHERE " + CallerCondition(where);
        Statement stmt;
        Connection& db = m_workspace->Db();
        hr = db.PrepareQuery(sql, 0, stmt, "Table::RowCount");
        if (FAILED(hr)) return hr;
        int rc = sqlite3_step(stmt.Get());
        // An aggregate without GROUP BY gives one row even for an empty table, so anything but
        // SQLITE_ROW is an error.
        if (rc != SQLITE_ROW) return SqlFail(db, rc, ITable::iid, "Table::RowCount", u"The rows could not be counted.");
        *count = sqlite3_column_int64(stmt.Get(), 0);
        return S_OK;
    });
}

// Serves both Insert and InsertCursor. No SQL is prepared here; InsertBuffer does that at the
// first row.
HRESULT Table::OpenInsert(VARIANT_BOOL useBuffering, ICursor** cursor) {
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    return Call(ITable::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(ITable::iid); FAILED(hr)) return hr;
        auto c = com::MakeObject<Cursor>(this, Cursor::Mode::Insert, useBuffering != VARIANT_FALSE, false);
        if (!c) return com::OutOfMemory(ITable::iid);
        *cursor = static_cast<ICursor*>(c.Detach());
        return S_OK;
    });
}

HRESULT Table::Insert(VARIANT_BOOL useBuffering, ICursor** cursor) { return OpenInsert(useBuffering, cursor); }

// Common path of Update and Search, which supply the surrounding Call. A null restrict sets no
// limit, while an empty one is a limit that lets no row through.
HRESULT Table::OpenWalk(IQueryFilter* filter, bool update, bool recycling, const std::vector<LONGLONG>* restrict,
                        ICursor** cursor) {
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    if (HRESULT hr = CheckUsable(ITable::iid); FAILED(hr)) return hr;
    const bool limited = restrict != nullptr || Restricted(filter);
    auto c = com::MakeObject<Cursor>(this, update ? Cursor::Mode::Update : Cursor::Mode::Search, false, recycling);
    if (!c) return com::OutOfMemory(ITable::iid);
    if (limited) {
        // Rows of an id set: the ids that match are fixed now, the rows read one by one.
        std::vector<LONGLONG> rowids;
        HRESULT hr = MatchingRowids(filter, restrict, rowids);
        if (FAILED(hr)) return hr;
        c->StartFixed(std::move(rowids));
    } else {
        Statement stmt;
        std::vector<LONG> columns;
        HRESULT hr = PrepareSearch(filter, stmt, columns);
        if (FAILED(hr)) return hr;
        // The columns travel with the statement, because they alone tell which field each result
        // column holds: entry k belongs to result column k + 1.
        c->StartStreaming(std::move(stmt), std::move(columns));
    }
    *cursor = static_cast<ICursor*>(c.Detach());
    return S_OK;
}

HRESULT Table::Update(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) {
    return Call(ITable::iid, [&] { return OpenWalk(filter, true, recycling != VARIANT_FALSE, nullptr, cursor); });
}
HRESULT Table::Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) {
    return Call(ITable::iid, [&] { return OpenWalk(filter, false, recycling != VARIANT_FALSE, nullptr, cursor); });
}
HRESULT Table::UpdateCursor(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) { return Update(filter, recycling, cursor); }
HRESULT Table::SearchCursor(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) { return Search(filter, recycling, cursor); }

// --- IDataset ---

HRESULT Table::get_Name(BSTR* name) { return OutText(m_def->name, name); }
HRESULT Table::get_FullName(IName** name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    return com::Guard(IDataset::iid, [&]() -> HRESULT {
        return MakeDatasetFullName(m_workspace, Version(), m_def->name, m_def->type, static_cast<LONG>(m_def->id), name);
    });
}
HRESULT Table::get_BrowseName(BSTR* name) { return get_Name(name); }
HRESULT Table::get_Type(tavoDatasetType* type) {
    if (!type) return E_POINTER;
    *type = m_def->type;
    return S_OK;
}
HRESULT Table::get_Category(BSTR* category) { return OutText(u"Table", category); }
HRESULT Table::get_Workspace(IWorkspace** workspace) { return DatasetWorkspace(m_workspace, Version(), workspace); }
HRESULT Table::CanDelete(VARIANT_BOOL* canDelete) {
    if (!canDelete) return E_POINTER;
    // Reports only the deleted flag; the tests for relationship classes and geometric networks are
    // made in Delete.
    return Call(IDataset::iid, [&]() -> HRESULT {
        *canDelete = m_deleted ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    });
}

// Goes from refusal to release to removal: both membership tests come before anything is touched,
// then the statements are let go, then the table and its catalog entries are removed in one
// WriteStep.
HRESULT Table::Delete() {
    return Call(IDataset::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(IDataset::iid); FAILED(hr)) return hr;
        Connection& db = m_workspace->Db();
        // A class that takes part in relationship classes stays (a relationship class's own
        // table goes with the class).
        std::vector<RelDef> relationships;
        if (HRESULT hr = model::RelationshipsOf(db, m_def->id, tavoRelRoleAny, relationships); FAILED(hr))
            return Fail(hr, IDataset::iid, u"The catalog of the workspace could not be read.");
        if (!relationships.empty())
            return Fail(GDB_E_CLASS_IN_RELATIONSHIP, IDataset::iid, u"The class takes part in relationship classes.");
        LONGLONG networkId = 0;
        // S_FALSE means that the class is in no network, the one answer that lets the delete go
        // on. A success code means it is in one and refuses the delete; a failure means the
        // catalog could not be read.
        if (HRESULT hr = network::NetworkOf(db, m_def->id, networkId); hr != S_FALSE)
            return SUCCEEDED(hr) ? Fail(GDB_E_CONSTRAINT, IDataset::iid, u"The class is a class of a geometric network.")
                                 : Fail(hr, IDataset::iid, u"The catalog of the workspace could not be read.");
        // SQLite drops no table while any statement of the connection is reading.
        m_workspace->BeforeWrite(nullptr);
        // Both kept statements name the table about to go. Once m_deleted is set, CheckUsable
        // stops InsertBuffer and GetRow before they would prepare them again.
        m_insert.Finalize();
        m_byRowid.Finalize();
        std::u16string sql = u"DROP TABLE " + QuoteIdentifier(m_def->name);
        HRESULT hr = m_workspace->WriteStep(IDataset::iid, "Table::Delete", u"The table could not be deleted.", [&] {
            Statement drop;
            int rc = db.Prepare(sql, drop);
            // A completed step answers SQLITE_DONE, which is turned into SQLITE_OK so that the
            // steps below test a single success value.
            if (rc == SQLITE_OK && (rc = sqlite3_step(drop.Get())) == SQLITE_DONE) rc = SQLITE_OK;
            drop.Finalize();
            // Each removal runs only if the one before succeeded, and the first failing code is
            // what WriteStep receives.
            if (rc == SQLITE_OK) rc = catalog::Remove(db, m_def->id);
            return rc == SQLITE_OK ? model::RemoveDataset(db, m_def->id) : rc;
        });
        if (FAILED(hr)) return hr;
        // Set only after success: a failed delete leaves the table usable, and the two finalized
        // statements are prepared again on demand.
        m_deleted = true;
        m_workspace->ForgetTable(m_folded, this);
        return S_OK;
    });
}

// --- ITableWrite ---

HRESULT Table::InsertCursor(VARIANT_BOOL useBuffering, ICursor** cursor) { return OpenInsert(useBuffering, cursor); }
HRESULT Table::WriteRow(IRow* row) {
    if (!row) return E_POINTER;
    return row->Store();
}
HRESULT Table::RemoveRow(IRow* row) {
    if (!row) return E_POINTER;
    return row->Delete();
}

// --- id-column registration ---

HRESULT Table::RegisterOIDColumn(LPCOLESTR oidFieldName) {
    // The field name must match, ignoring case, even in a workspace whose kind has no id-column
    // registration; that case then answers S_FALSE and leaves the counter alone.
    return Call(IOIDColumnRegistration::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(IOIDColumnRegistration::iid); FAILED(hr)) return hr;
        if (m_def->oidIndex < 0 || !EqualNoCase(ToText(oidFieldName), m_def->fields[static_cast<size_t>(m_def->oidIndex)].name))
            return Fail(GDB_E_FIELD_NOT_FOUND, IOIDColumnRegistration::iid, u"The table has no object-id field of that name.");
        if (!m_workspace->Kind().idColumnRegistration) return S_FALSE;
        ++m_oidRegistrations;
        return S_OK;
    });
}
// The arguments are ignored and CheckUsable is not called, so a registration can be taken back
// after the table was deleted. At zero the answer is S_FALSE, which keeps the counter from going
// negative.
HRESULT Table::UnregisterOIDColumn(LPCOLESTR, VARIANT_BOOL) {
    return Call(IOIDColumnRegistration::iid, [&]() -> HRESULT {
        if (m_oidRegistrations == 0) return S_FALSE;
        --m_oidRegistrations;
        return S_OK;
    });
}
// Follows RegisterOIDColumn, with the GlobalID field and a counter of its own.
HRESULT Table::RegisterGlobalIDColumn(LPCOLESTR globalIdFieldName) {
    return Call(IGlobalIDColumnRegistration::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(IGlobalIDColumnRegistration::iid); FAILED(hr)) return hr;
        if (m_def->globalIdIndex < 0 ||
            !EqualNoCase(ToText(globalIdFieldName), m_def->fields[static_cast<size_t>(m_def->globalIdIndex)].name))
            return Fail(GDB_E_FIELD_NOT_FOUND, IGlobalIDColumnRegistration::iid, u"The table has no GlobalID field of that name.");
        if (!m_workspace->Kind().idColumnRegistration) return S_FALSE;
        ++m_globalIdRegistrations;
        return S_OK;
    });
}
HRESULT Table::UnregisterGlobalIDColumn(LPCOLESTR) {
    return Call(IGlobalIDColumnRegistration::iid, [&]() -> HRESULT {
        if (m_globalIdRegistrations == 0) return S_FALSE;
        --m_globalIdRegistrations;
        return S_OK;
    });
}

// --- engine side ---

void Table::OidVariant(LONGLONG oid, VARIANT* out) const {
    ReleaseValue(out);
    // VT_I4 is used only when the table is not marked oid64 and the value fits: 7 becomes VT_I4
    // there, while 3000000000 becomes VT_I8 in either kind of table.
    if (m_def->oid64 || oid < INT32_MIN || oid > INT32_MAX) {
        out->vt = VT_I8;
        out->llVal = oid;
    } else {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(oid);
    }
}

// Writes b as a new row: rules, null test, shape and measures, then binding and the step. With
// keepIds, ids that b carries are stored instead of new ones; with keepNewGlobalId, a GlobalID
// made here is also put into b. Both outputs may be null; oid gets -1 in a table without object
// ids, while rowid gets the real one.
HRESULT Table::InsertBuffer(Row& b, bool keepIds, bool keepNewGlobalId, LONGLONG* oid, LONGLONG* rowid) {
    if (HRESULT hr = CheckUsable(ICursor::iid); FAILED(hr)) return hr;
    if (HRESULT hr = EvaluateInsertRules(b, keepNewGlobalId); FAILED(hr)) return hr;
    const TableDef& def = *m_def;
    const size_t n = def.fields.size();
    for (size_t i = 0; i < n; ++i) {
        // These two may be empty in the buffer, because the binding below supplies them.
        if (static_cast<LONG>(i) == def.oidIndex || static_cast<LONG>(i) == def.globalIdIndex) continue;
        const VARIANT& v = InsertValue(b, i);
        if ((v.vt == VT_NULL || v.vt == VT_EMPTY) && !def.fields[i].nullable)
            return Fail(GDB_E_FIELD_NOT_NULLABLE, IRowBuffer::iid, NotNullText(def.fields[i]).c_str());
    }
    if (def.shapeIndex >= 0) {
        const size_t shape = static_cast<size_t>(def.shapeIndex);
        // The shape is checked before the measures are updated, so a refused shape never reaches
        // measures::Update.
        if (HRESULT hr = CheckShapeToStore(def.fields[shape], b.m_values[shape]); FAILED(hr)) return hr;
        if (measures::Kept(def))
            if (HRESULT hr = measures::Update(def, b); FAILED(hr)) return hr;
    }
    Connection& db = m_workspace->Db();
    // Built at the first insert and kept. Each field has a parameter in definition order, so field
    // i is parameter i + 1; fields A and B of T give INSERT INTO "T" ("A", "B") VALUES (?, ?).
    if (!m_insert) {
        std::u16string sql = u"INSERT INTO " + QuoteIdentifier(def.name) + u" (";
        std::u16string params;
        for (size_t i = 0; i < n; ++i) {
            if (i) {
                sql += u", ";
                params += u", ";
            }
            sql += QuoteIdentifier(def.fields[i].name);
            params += u"?";
        }
        sql += u") VALUES (" + params + u")";
        // The statement binds date texts held in these slots, one per field. The vector is sized
        // here, before any binding, because growing it later would move texts that are still
        // bound.
        m_insertDates.resize(n);
        int rc = db.Prepare(sql, m_insert);
        if (rc != SQLITE_OK) return SqlFail(db, rc, ICursor::iid, "Table::InsertBuffer", u"The row could not be written.");
    }
    m_workspace->BeforeWrite(m_def.get());
    sqlite3_stmt* s = m_insert.Get();
    char16_t guid[39];
    int rc = SQLITE_OK;
    for (size_t i = 0; i < n && rc == SQLITE_OK; ++i) {
        const int p = static_cast<int>(i) + 1;
        if (static_cast<LONG>(i) == def.oidIndex) {
            // A null for the rowid column makes SQLite choose the id, which LastInsertRowid gives
            // back below.
            rc = (keepIds && b.m_oidCarried) ? sqlite3_bind_int64(s, p, b.m_oid) : sqlite3_bind_null(s, p);
        } else if (static_cast<LONG>(i) == def.globalIdIndex) {
            const VARIANT& v = b.m_values[i];
            // A carried GlobalID is kept only if it is a text; in the other cases a new one is
            // made.
            if (keepIds && b.m_globalIdCarried && v.vt == VT_BSTR) {
                rc = BindValue(s, p, def.fields[i], v);
            } else {
                HRESULT hr = NewGuidText(guid);
                if (FAILED(hr)) {
                    m_insert.Rewind();
                    return Fail(hr, ICursor::iid, u"No GlobalID could be made.");
                }
                // The length is in bytes: 38 units of 2 bytes, without the terminating null.
                // SQLITE_STATIC means that SQLite does not copy the text, so guid is declared
                // outside the loop to live until the step is done, and the exits from here on
                // rewind the statement first.
                rc = sqlite3_bind_text16(s, p, guid, 38 * 2, SQLITE_STATIC);
                if (keepNewGlobalId) {
                    // A row stored by itself shows the GlobalID it was given.
                    VariantClear(&b.m_values[i]);
                    b.m_values[i].vt = VT_BSTR;
                    b.m_values[i].bstrVal = SysAllocStringLen(guid, 38);
                    if (!b.m_values[i].bstrVal) {
                        // Without the reset to VT_NULL the buffer would keep a VT_BSTR with a null
                        // pointer, which reads as an empty text and not as a missing value.
                        b.m_values[i].vt = VT_NULL;
                        m_insert.Rewind();
                        return com::OutOfMemory(ICursor::iid);
                    }
                }
            }
        } else {
            rc = BindValue(s, p, def.fields[i], InsertValue(b, i), &m_insertDates[i]);
        }
    }
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_DONE) rc = SQLITE_OK;
    if (rc != SQLITE_OK) {
        // The error is made before the rewind, since SQLite's error state describes the latest
        // call on the connection.
        HRESULT hr = m_workspace->StepFailed(rc, ICursor::iid, "Table::InsertBuffer", u"The row could not be written.");
        m_insert.Rewind();
        return hr;
    }
    m_insert.Rewind();
    // The connection remembers just one last rowid, so it is read before another insert can
    // replace it.
    LONGLONG id = db.LastInsertRowid();
    if (rowid) *rowid = id;
    if (oid) *oid = def.oidIndex >= 0 ? id : -1;
    return S_OK;
}

// Writes the dirty fields of r to the row with r.m_rowid. The statement depends on which fields
// are dirty, so it is built for each call and not kept.
HRESULT Table::UpdateStored(Row& r) {
    if (HRESULT hr = CheckUsable(IRow::iid); FAILED(hr)) return hr;
    const TableDef& def = *m_def;
    std::u16string sql;
    std::vector<size_t> cols;
    bool measured = false;  // the shape was checked with its measures
    if (measures::Kept(def))
        if (HRESULT hr = measures::BeforeUpdate(def, r, measured); FAILED(hr)) return hr;
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (!r.IsDirty(i) || static_cast<LONG>(i) == def.oidIndex) continue;
        const VARIANT& v = r.m_values[i];
        if ((v.vt == VT_NULL || v.vt == VT_EMPTY) && !def.fields[i].nullable)
            return Fail(GDB_E_FIELD_NOT_NULLABLE, IRow::iid, NotNullText(def.fields[i]).c_str());
        if (static_cast<LONG>(i) == def.shapeIndex && !measured)
            if (HRESULT hr = CheckShapeToStore(def.fields[i], v); FAILED(hr)) return hr;
        sql += cols.empty() ? u"" : u", ";
        sql += QuoteIdentifier(def.fields[i].name) + u" = ?";
        // Records which field each parameter stands for: with fields 2 and 5 dirty, parameters 1
        // and 2 bind them and parameter 3 is the rowid.
        cols.push_back(i);
    }
    // With no field to write this is a success that leaves the database alone, so it does not tell
    // whether the row still exists.
    if (cols.empty()) return S_OK;
    Connection& db = m_workspace->Db();
    sql = u"UPDATE " + QuoteIdentifier(def.name) + u" SET " + sql + u" WHERE _rowid_ = ?";
    Statement stmt;
    int rc = db.Prepare(sql, stmt);
    for (size_t k = 0; k < cols.size() && rc == SQLITE_OK; ++k)
        rc = BindValue(stmt.Get(), static_cast<int>(k) + 1, def.fields[cols[k]], r.m_values[cols[k]]);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt.Get(), static_cast<int>(cols.size()) + 1, r.m_rowid);
    m_workspace->BeforeWrite(m_def.get());
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt.Get())) == SQLITE_DONE) rc = SQLITE_OK;
    if (rc != SQLITE_OK) return m_workspace->StepFailed(rc, IRow::iid, "Table::UpdateStored", u"The row could not be written.");
    // An UPDATE whose WHERE finds nothing still succeeds in SQLite, so the change count is what
    // reveals a missing row. UpdateSearchedRows depends on this particular code to go on with the
    // next row.
    if (db.Changes() == 0) return Fail(GDB_E_ROW_NOT_FOUND, IRow::iid, u"The row does not exist any more.");
    // Cleared only after the write, so after a failure the same fields are still marked for
    // another try.
    r.m_dirty.clear();
    return S_OK;
}

// Works by rowid and not by object id, so it also serves tables that have no object-id field.
HRESULT Table::DeleteStored(LONGLONG rowid) {
    if (HRESULT hr = CheckUsable(IRow::iid); FAILED(hr)) return hr;
    Connection& db = m_workspace->Db();
    Statement stmt;
    int rc = db.Prepare(u"DELETE FROM " + QuoteIdentifier(m_def->name) + u" WHERE _rowid_ = ?", stmt);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt.Get(), 1, rowid);
    m_workspace->BeforeWrite(m_def.get());
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt.Get())) == SQLITE_DONE) rc = SQLITE_OK;
    if (rc != SQLITE_OK) return m_workspace->StepFailed(rc, IRow::iid, "Table::DeleteStored", u"The row could not be deleted.");
    // As in UpdateStored, only the change count tells that no row was there.
    if (db.Changes() == 0) return Fail(GDB_E_ROW_NOT_FOUND, IRow::iid, u"The row does not exist any more.");
    return S_OK;
}

// Answers S_OK with the row filled, S_FALSE when no row has the rowid, or a failure. The statement
// is prepared once with m_allColumns, and each path after the bind resets it for the next call.
HRESULT Table::ReadByRowid(LONGLONG rowid, ComPtr<Row>& row) {
    Connection& db = m_workspace->Db();
    if (!m_byRowid) {
        std::u16string sql = u"SELECT _rowid_";
        for (LONG c : m_allColumns) sql += u", " + QuoteIdentifier(m_def->fields[static_cast<size_t>(c)].name);
        sql += u" FROM " + QuoteIdentifier(m_def->name) + u" WHERE _rowid_ = ?";
        int rc = db.Prepare(sql, m_byRowid);
        if (rc != SQLITE_OK) return SqlFail(db, rc, ITable::iid, "Table::ReadByRowid", u"The row could not be read.");
    }
    int rc = sqlite3_bind_int64(m_byRowid.Get(), 1, rowid);
    if (rc == SQLITE_OK) rc = sqlite3_step(m_byRowid.Get());
    HRESULT hr = S_FALSE;
    if (rc == SQLITE_ROW) {
        // Read before the reset: the values live in the statement until then.
        struct ResetAfter {
            Statement& s;
            ~ResetAfter() { s.Reset(); }
        } reset{m_byRowid};
        return RowFromStatement(m_byRowid.Get(), m_allColumns, row);
    }
    // SQLITE_DONE without a row leaves hr at S_FALSE. Any other code becomes an error, made before
    // the reset while the connection still describes it.
    if (rc != SQLITE_DONE) hr = SqlFail(db, rc, ITable::iid, "Table::ReadByRowid", u"The row could not be read.");
    m_byRowid.Reset();
    return hr;
}

// Fills the row passed in, or makes one when it is null, so a caller can use one row object again
// and again. Fields outside columns are not touched. Result column 0 must be the rowid and column
// k + 1 the field columns[k].
HRESULT Table::RowFromStatement(sqlite3_stmt* stmt, const std::vector<LONG>& columns, ComPtr<Row>& row) {
    if (!row) {
        row = com::MakeObject<Row>(this, m_def.get());
        if (!row) return com::OutOfMemory(ICursor::iid);
    }
    const TableDef& def = *m_def;
    LONGLONG rowid = sqlite3_column_int64(stmt, 0);
    for (size_t k = 0; k < columns.size(); ++k) {
        size_t i = static_cast<size_t>(columns[k]);
        HRESULT hr = ReadColumn(stmt, static_cast<int>(k) + 1, def.fields[i], def.oid64, &row->m_values[i]);
        if (hr == E_OUTOFMEMORY) return com::OutOfMemory(ICursor::iid);
        // A shape that does not decode has its error, naming the field, already.
        if (FAILED(hr) && def.fields[i].type == tavoFieldTypeGeometry) return hr;
        if (FAILED(hr)) return Fail(hr, ICursor::iid, BadStoredValueText(def.fields[i]).c_str());
    }
    // The object id comes from the rowid, so it is set even when the sub-fields leave it out.
    if (def.oidIndex >= 0) OidVariant(rowid, &row->m_values[static_cast<size_t>(def.oidIndex)]);
    // A table without object ids stores -1 as the id but still the real rowid, which UpdateStored
    // needs to find the row.
    row->SetStored(def.oidIndex >= 0 ? rowid : -1, rowid);
    // A row object used again may still be marked from the row it held before.
    row->m_deleted = false;
    return S_OK;
}

// Turns the filter's list into field indexes in definition order. With A as field 1 and B as field
// 2, "B, A, T.B" gives 2 and 1, drops the second 2 and ends as 1, 2. No filter, an empty list or
// "*" means m_allColumns.
HRESULT Table::ParseSubFields(IQueryFilter* filter, std::vector<LONG>& columns) const {
    columns.clear();
    BString sub;
    if (filter) {
        if (HRESULT hr = filter->get_SubFields(&sub); FAILED(hr)) return Fail(hr, IQueryFilter::iid, u"The filter could not be read.");
    }
    std::u16string_view rest = Trim(sub.view());
    bool all = rest.empty();
    while (!rest.empty() && !all) {
        size_t comma = rest.find(u',');
        // Without a comma the count is npos, and substr then takes everything that is left.
        std::u16string_view item = Trim(rest.substr(0, comma));
        rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
        if (item == u"*") {
            all = true;
            break;
        }
        LONG idx = m_def->FindField(item);
        if (idx < 0) {
            // A qualified name ("table.field") names a field of this table too.
            size_t dot = item.rfind(u'.');
            // Only the part after the last dot is looked up, so "db.owner.T.B" finds B; the
            // qualifier itself is not compared with the table's name.
            if (dot != std::u16string_view::npos) idx = m_def->FindField(item.substr(dot + 1));
        }
        if (idx < 0) return Fail(E_INVALIDARG, IQueryFilter::iid, u"The sub-fields name a field the table does not have.");
        // The object id is left out because the rowid is selected anyway. A list that names
        // nothing else gives no columns, which is still a valid search that reads just the rowid.
        if (idx != m_def->oidIndex && std::find(columns.begin(), columns.end(), idx) == columns.end()) columns.push_back(idx);
    }
    if (all) {
        // Replaces what was collected before the star, so "A, *" equals "*". Names after the star
        // are not looked at.
        columns = m_allColumns;
        return S_OK;
    }
    std::sort(columns.begin(), columns.end());
    return S_OK;
}

// The parentheses hold the caller's clause together: behind the engine's "_rowid_ IN (...) AND", a
// clause "a = 1 OR b = 2" would otherwise let rows outside the id list through by its OR.
std::u16string Table::CallerCondition(const std::u16string& where) { return u"(\n" + where + u"\n)"; }

// Gives the trimmed clause, or an empty text when there is no filter or the clause is blank.
// Callers test for the empty text and leave out WHERE, since empty parentheses are not valid SQL.
HRESULT Table::WhereText(IQueryFilter* filter, std::u16string& where) const {
    where.clear();
    if (!filter) return S_OK;
    BString w;
    HRESULT hr = filter->get_WhereClause(&w);
    if (FAILED(hr)) return Fail(hr, IQueryFilter::iid, u"The filter could not be read.");
    const ClauseJudgement verdict = JudgeClause(w.view());
    if (verdict.blank) return S_OK;
    if (!verdict.oneExpression)
        return Fail(E_INVALIDARG, IQueryFilter::iid,
                    u"The where clause is not one expression: its parentheses must balance, and it may hold no ';', "
                    u"no comment and no bind parameter.");
    where = std::u16string(Trim(w.view()));
    return S_OK;
}

// Collects the filter's id set, then lets SpatialRestriction work on the same limited and ids. The
// flag keeps two cases apart that both have no ids: no set at all, and an empty set, which matches
// nothing.
HRESULT Table::FidSetRestriction(IQueryFilter* filter, bool& limited, std::vector<LONGLONG>& ids) const {
    limited = false;
    ComPtr<IQueryFilterFIDSet> side(filter);
    if (!side) return SpatialRestriction(filter, limited, ids);
    ComPtr<IFIDSet> set;
    HRESULT hr = side->get_FIDSet(&set);
    if (SUCCEEDED(hr) && set) {
        limited = true;
        // The set keeps a reading position, so it is rewound first; otherwise an earlier reader
        // could have left it at its end.
        if (SUCCEEDED(hr = set->Reset())) {
            LONGLONG id;
            while ((hr = set->Next(&id)) == S_OK) ids.push_back(id);
        }
    }
    // The loop ends with any result other than S_OK; a success code such as S_FALSE is the normal
    // end, and only a failure is reported.
    if (FAILED(hr)) return Fail(hr, IQueryFilter::iid, u"The filter's id set could not be read.");
    return SpatialRestriction(filter, limited, ids);
}

// Tells whether an id or spatial limit exists without collecting ids, so RowCount and OpenWalk can
// choose their path first.
bool Table::Restricted(IQueryFilter* filter) const {
    if (ComPtr<IQueryFilterFIDSet> side(filter); side) {
        ComPtr<IFIDSet> set;
        // A set that cannot be had counts: the failure shows when its ids are read.
        if (FAILED(side->get_FIDSet(&set)) || set) return true;
    }
    return SpatiallyRestricted(filter);
}

// Gives the rowids that meet the filter and, if given, lie in restrict. Both paths return them
// ascending and once each: plain SQL through ORDER BY, an id list by being sorted and freed of
// duplicates before it is cut into batches.
HRESULT Table::MatchingRowids(IQueryFilter* filter, const std::vector<LONGLONG>* restrict, std::vector<LONGLONG>& ids) {
    ids.clear();
    std::vector<LONGLONG> fromFilter;
    bool limited = false;
    HRESULT hr = FidSetRestriction(filter, limited, fromFilter);
    if (FAILED(hr)) return hr;
    std::u16string where;
    hr = WhereText(filter, where);
    if (FAILED(hr)) return hr;
    Connection& db = m_workspace->Db();
    const std::u16string from = u"SELECT _rowid_ FROM " + QuoteIdentifier(m_def->name);
    if (!limited && !restrict) {
        Statement stmt;
        std::u16string sql = from;
        if (!where.empty()) sql += u" WHERE " + CallerCondition(where);
        sql += u"\nORDER BY _rowid_";
        hr = db.PrepareQuery(sql, 0, stmt, "Table::MatchingRowids");
        if (FAILED(hr)) return hr;
        return CollectRowids(db, stmt, ids);
    }
    std::vector<LONGLONG> wanted;
    // With both limits an id must be in both: restrict 5, 3, 9 and a filter set of 3, 9, 12 leave
    // 3, 9. The binary search needs the filter's ids sorted first.
    if (limited && restrict) {
        std::sort(fromFilter.begin(), fromFilter.end());
        for (LONGLONG id : *restrict)
            if (std::binary_search(fromFilter.begin(), fromFilter.end(), id)) wanted.push_back(id);
    } else {
        wanted = restrict ? *restrict : fromFilter;
    }
    std::sort(wanted.begin(), wanted.end());
    // unique removes neighbours only, hence the sort above. Without this step an id given twice
    // could fall into two batches and be returned, and counted by RowCount, twice.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // The ids go in as bound values, a batch at a time, in front of the caller's clause.
    constexpr size_t kBatch = 500;
    // 1200 ids run as batches of 500, 500 and 200. The batches are consecutive slices of a sorted
    // list, so appending their results keeps the whole in order. With no ids the loop does not run
    // and the result is empty.
    for (size_t start = 0; start < wanted.size(); start += kBatch) {
        size_t n = std::min(kBatch, wanted.size() - start);
        std::u16string sql = from + u" WHERE _rowid_ IN (";
        for (size_t k = 0; k < n; ++k) sql += k ? u", ?" : u"?";
        sql += u")";
        if (!where.empty()) sql += u" AND " + CallerCondition(where);
        sql += u"\nORDER BY _rowid_";
        Statement stmt;
        // The batch size is passed as the parameter count. The n placeholders written above are
        // the only ones, as WhereText refuses a clause that holds its own.
        hr = db.PrepareQuery(sql, static_cast<int>(n), stmt, "Table::MatchingRowids");
        if (FAILED(hr)) return hr;
        for (size_t k = 0; k < n; ++k) sqlite3_bind_int64(stmt.Get(), static_cast<int>(k) + 1, wanted[start + k]);
        hr = CollectRowids(db, stmt, ids);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Prepares the streaming search and lays out its result as RowFromStatement expects: the rowid
// first, then the chosen columns. For columns 1 and 3, result column 1 is field 1 and result
// column 2 is field 3.
HRESULT Table::PrepareSearch(IQueryFilter* filter, Statement& stmt, std::vector<LONG>& columns) {
    HRESULT hr = ParseSubFields(filter, columns);
    if (FAILED(hr)) return hr;
    std::u16string where;
    hr = WhereText(filter, where);
    if (FAILED(hr)) return hr;
    std::u16string sql = u"SELECT _rowid_";
    for (LONG c : columns) sql += u", " + QuoteIdentifier(m_def->fields[static_cast<size_t>(c)].name);
    sql += u" FROM " + QuoteIdentifier(m_def->name);
    if (!where.empty()) sql += u" WHERE " + CallerCondition(where);
    // Rowid order makes a streamed search deliver rows in the same order as one that walks the ids
    // of MatchingRowids.
    sql += u"\nORDER BY _rowid_";
    return m_workspace->Db().PrepareQuery(sql, 0, stmt, "Table::Search");
}

}  // namespace gdb
