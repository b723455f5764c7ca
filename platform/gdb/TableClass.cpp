// The class side of a table: catalog id and GUID, GlobalID field, batch writes, selections
// and subtypes.
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "platform/com/ErrorInfo.h"
#include "platform/gdb/internal/ControllerDatasetsImpl.h"
#include "platform/gdb/internal/DomainsImpl.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/RowImpl.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/SelectionImpl.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/WorkspaceImpl.h"
#include "platform/ulmix/BString.h"

namespace gdb {

namespace {

// The description of the thread's error (taken off the thread).
std::u16string CurrentErrorText() {
    ComPtr<IErrorInfo> info;
    BString d;
    // GetErrorInfo hands over the thread's error object and clears it, so a second call finds
    // nothing. It answers S_FALSE when there is none, and the text is then empty.
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&d);
    return std::u16string(d.view());
}

}  // namespace

// --- IObjectClass, IDatasetCatalogEntry, IClassGlobalID ---

HRESULT Table::get_ObjectClassID(LONG* id) {
    if (!id) return E_POINTER;
    *id = static_cast<LONG>(m_def->id);
    return S_OK;
}
// A class without an alias of its own answers with its table name, so callers get a label either
// way.
HRESULT Table::get_AliasName(BSTR* alias) { return OutText(m_def->alias.empty() ? m_def->name : m_def->alias, alias); }
HRESULT Table::get_DatasetID(LONG* id) { return get_ObjectClassID(id); }
HRESULT Table::get_DatasetGUID(BSTR* guid) { return OutText(m_def->guid, guid); }
HRESULT Table::get_HasGlobalID(VARIANT_BOOL* hasGlobalId) {
    if (!hasGlobalId) return E_POINTER;
    *hasGlobalId = m_def->globalIdIndex >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT Table::get_GlobalIDFieldName(BSTR* name) {
    // A negative globalIdIndex marks a table without a GlobalID field. It has to be tested before
    // it indexes fields, and the name is then empty.
    return OutText(m_def->globalIdIndex >= 0 ? m_def->fields[static_cast<size_t>(m_def->globalIdIndex)].name : u"", name);
}
HRESULT Table::get_GlobalIDFieldIndex(LONG* index) {
    if (!index) return E_POINTER;
    *index = m_def->globalIdIndex;
    return S_OK;
}

// --- IBatchWrite ---

HRESULT Table::StoreRows(LONG count, IRow* const* rows) {
    // Stores the rows one by one and goes on past those that fail, noting each in m_failed for
    // NextFailedEdit to hand out. Because S_FALSE also passes SUCCEEDED, callers must compare with
    // S_OK to learn whether every row was stored.
    return Call(IBatchWrite::iid, [&]() -> HRESULT {
        // A null array is accepted when count is 0; the loop then does not run.
        if (count < 0 || (count && !rows)) return Fail(E_INVALIDARG, IBatchWrite::iid, u"No rows were given.");
        if (HRESULT hr = CheckUsable(IBatchWrite::iid); FAILED(hr)) return hr;
        // The list describes the latest batch, so failures not yet read from an earlier one are
        // dropped here, and reading starts again at the first entry.
        m_failed.clear();
        m_failedPos = 0;
        for (LONG i = 0; i < count; ++i) {
            IRow* row = rows[i];
            // Null entries are passed over and do not count as failures.
            if (!row) continue;
            HRESULT hr = row->Store();
            if (SUCCEEDED(hr)) continue;
            FailedEdit f;
            f.hr = hr;
            // Read straight after Store, before the calls below can replace the thread's error
            // with one of their own.
            f.text = CurrentErrorText();
            // A failed row that cannot tell its id ends the whole batch with that error: this row
            // is not listed and the rows after it are not tried.
            if (FAILED(hr = row->get_OID(&f.oid))) return hr;
            if (m_def->globalIdIndex >= 0) {
                Value g;
                if (FAILED(hr = row->get_Value(m_def->globalIdIndex, &g))) return hr;
                // Any other type, such as a null GlobalID, leaves globalId empty; the edit can
                // still be told by its oid.
                if (g.Type() == VT_BSTR) f.globalId.assign(g.Get().bstrVal, SysStringLen(g.Get().bstrVal));
            }
            m_failed.push_back(std::move(f));
        }
        return m_failed.empty() ? S_OK : S_FALSE;
    });
}

// Hands out the failures of the last StoreRows in batch order, one for each call, with m_failedPos
// marking the next. S_FALSE ends the walk, with oid at -1.
HRESULT Table::NextFailedEdit(BSTR* globalId, LONGLONG* oid, BSTR* errorText) {
    if (!globalId || !oid || !errorText) return E_POINTER;
    *globalId = nullptr;
    *errorText = nullptr;
    *oid = -1;
    return Call(IBatchWrite::iid, [&]() -> HRESULT {
        // At the end both texts are empty (null BSTRs).
        if (m_failedPos >= m_failed.size()) return S_FALSE;
        // Both texts are made in locals first, so that the out parameters receive either the full
        // set or nothing.
        BString id, text;
        const FailedEdit& f = m_failed[m_failedPos];
        HRESULT hr = OutText(f.globalId, &id);
        if (SUCCEEDED(hr)) hr = OutText(f.text, &text);
        if (FAILED(hr)) return com::OutOfMemory(IBatchWrite::iid);
        // Advanced after both copies have succeeded: when memory runs out, the same edit is handed
        // out again by the next call.
        ++m_failedPos;
        *oid = f.oid;
        *globalId = id.Detach();
        *errorText = text.Detach();
        // The edit's error goes on the thread too, for callers that read the chained error.
        Fail(f.hr, IBatchWrite::iid, f.text.empty() ? nullptr : f.text.c_str());
        // S_OK because an edit was delivered. The edit's own HRESULT is not returned; it goes to
        // Fail above.
        return S_OK;
    });
}

HRESULT Table::get_ExtendedDatasetType(LONG* type) {
    if (!type) return E_POINTER;
    *type = m_def->type;
    // The member classes of a parcel fabric report the fabric's type.
    return Call(IBatchWrite::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(IBatchWrite::iid); FAILED(hr)) return hr;
        // Starts as the class's own type, the same value already placed in *type, so a failed
        // lookup leaves the caller with that type.
        LONG extended = m_def->type;
        HRESULT hr = ExtendedDatasetType(m_workspace->Db(), m_def->id, extended);
        if (FAILED(hr)) return Fail(hr, IBatchWrite::iid, u"The catalog of the workspace could not be read.");
        *type = extended;
        return S_OK;
    });
}

// --- ITableSelect ---

HRESULT Table::Select(IQueryFilter* filter, tavoSelectionType type, tavoSelectionOption option, IUnknown*,
                      ISelectionSet** selection) {
    // Builds a new SelectionSet on this table and fills it with the ids that match the filter. The
    // type is checked for its range and has no other effect here, and the unnamed IUnknown
    // argument is ignored.
    if (!selection) return E_POINTER;
    *selection = nullptr;
    return Call(ITableSelect::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(ITableSelect::iid); FAILED(hr)) return hr;
        // A selection is a list of object ids, so the table needs an object-id field.
        if (m_def->oidIndex < 0) return Fail(GDB_E_NO_OID, ITableSelect::iid, u"A table without object ids has no selections.");
        if (type < tavoSelectionTypeIDSet || type > tavoSelectionTypeIDList || option < tavoSelectionOptionNormal ||
            option > tavoSelectionOptionEmpty)
            return Fail(E_INVALIDARG, ITableSelect::iid, u"The selection type or option is not valid.");
        auto set = com::MakeObject<SelectionSet>(this);
        if (!set) return com::OutOfMemory(ITableSelect::iid);
        HRESULT hr = set->Init();
        if (FAILED(hr)) return Fail(hr, ITableSelect::iid, u"The selection could not be made.");
        // The empty option skips the query, and the filter is not looked at.
        if (option != tavoSelectionOptionEmpty) {
            std::vector<LONGLONG> ids;
            hr = MatchingRowids(filter, nullptr, ids);
            if (FAILED(hr)) return hr;
            // Keeps the first match: ids 7, 9, 12 become 7. The query itself still collects all
            // the matches before the cut.
            if (option == tavoSelectionOptionOnlyOne && ids.size() > 1) ids.erase(ids.begin() + 1, ids.end());
            hr = set->AddList(static_cast<LONG>(ids.size()), ids.data());
            if (FAILED(hr)) return hr;
        }
        *selection = static_cast<ISelectionSet*>(set.Detach());
        return S_OK;
    });
}

// Answers the row ids in the order of globalIds. A GlobalID without a row is left out, so ids may
// be shorter than the input and positions need not correspond; one given twice yields its row id
// twice.
HRESULT Table::RowidsOfGlobalIDs(const std::vector<std::u16string>& globalIds, std::vector<LONGLONG>& ids) {
    ids.clear();
    if (HRESULT hr = CheckUsable(ISelectionSetGlobalIDs::iid); FAILED(hr)) return hr;
    if (m_def->globalIdIndex < 0)
        return Fail(GDB_E_FIELD_NOT_FOUND, ISelectionSetGlobalIDs::iid, u"The table has no GlobalID field.");
    Connection& db = m_workspace->Db();
    // Identifiers cannot be bound as SQL parameters, so the column and table names are quoted into
    // the text, while the GlobalIDs are bound as values.
    const std::u16string column = QuoteIdentifier(m_def->fields[static_cast<size_t>(m_def->globalIdIndex)].name);
    std::map<std::u16string, LONGLONG> found;
    // SQLite limits the number of parameters in one statement, so long lists are split: 1200 ids
    // run as three statements of 500, 500 and 200.
    constexpr size_t kBatch = 500;
    for (size_t start = 0; start < globalIds.size(); start += kBatch) {
        size_t n = std::min(kBatch, globalIds.size() - start);
        std::u16string sql = u"SELECT " + column + u", _rowid_ FROM " + QuoteIdentifier(m_def->name) + u" WHERE " + column + u" IN (";
        // One placeholder for each id of this batch; for n = 3 the list reads "?, ?, ?".
        for (size_t k = 0; k < n; ++k) sql += k ? u", ?" : u"?";
        sql += u")";
        Statement stmt;
        int rc = db.Prepare(sql, stmt);
        for (size_t k = 0; k < n && rc == SQLITE_OK; ++k) {
            const std::u16string& g = globalIds[start + k];
            // Parameters count from 1, and the length is in bytes, two for each UTF-16 unit.
            // SQLITE_STATIC makes SQLite use the text in place, which holds because globalIds
            // outlives the statement.
            rc = sqlite3_bind_text16(stmt.Get(), static_cast<int>(k) + 1, g.data(), static_cast<int>(g.size() * 2), SQLITE_STATIC);
        }
        // A failed Prepare or bind skips the loop with its code kept in rc. Otherwise rc is set
        // back to SQLITE_OK after each row to go on, and the loop normally ends with SQLITE_DONE.
        while (rc == SQLITE_OK && (rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
            const void* t = sqlite3_column_text16(stmt.Get(), 0);
            // The byte count is asked for after the UTF-16 text was fetched, so it measures that
            // form; half of it is the length in units.
            std::u16string key(static_cast<const char16_t*>(t ? t : u""), static_cast<size_t>(sqlite3_column_bytes16(stmt.Get(), 0) / 2));
            // The keys of found are in upper case while the lookup below takes each id as given,
            // so callers must pass upper-case GlobalIDs.
            for (auto& c : key) c = UpperCase(c);
            found[key] = sqlite3_column_int64(stmt.Get(), 1);
            rc = SQLITE_OK;
        }
        if (rc != SQLITE_DONE && rc != SQLITE_OK)
            return SqlFail(db, rc, ISelectionSetGlobalIDs::iid, "Table::RowidsOfGlobalIDs", u"The rows could not be read.");
    }
    // SQLite returns rows in no promised order, so the result is put together by walking the input
    // again.
    for (const auto& g : globalIds)
        if (auto it = found.find(g); it != found.end()) ids.push_back(it->second);
    return S_OK;
}

// --- subtypes ---

HRESULT Table::LoadSubtypes() {
    // The subtypes are read from the catalog on first use and then answered from m_subtypes. The
    // flag is set after a successful read, so a failed one is tried again at the next call.
    if (m_subtypesLoaded) return S_OK;
    if (HRESULT hr = m_workspace->CheckOpen(ISubtypes::iid); FAILED(hr)) return hr;
    SubtypeInfo info;
    HRESULT hr = catalog::LoadSubtypes(m_workspace->Db(), *m_def, info);
    if (FAILED(hr)) return Fail(hr, ISubtypes::iid, u"The subtypes of the class could not be read.");
    m_subtypes = std::move(info);
    m_subtypesLoaded = true;
    return S_OK;
}

// The common frame of the ISubtypes methods: body runs after LoadSubtypes has succeeded and may
// therefore read m_subtypes directly. Being a template defined in this source file, it serves
// callers here.
template <typename Body>
HRESULT Table::SubtypeCall(Body&& body) noexcept {
    return Call(ISubtypes::iid, [&]() -> HRESULT {
        if (HRESULT hr = LoadSubtypes(); FAILED(hr)) return hr;
        return body();
    });
}

// Writes a full set of subtypes and then makes it the cached one. The setters copy m_subtypes,
// change the copy and pass it here, so a refused change or failed write leaves the cache as it
// was.
HRESULT Table::SaveSubtypes(const SubtypeInfo& info) {
    if (HRESULT hr = CheckUsable(ISubtypes::iid); FAILED(hr)) return hr;
    // Copied before the write, so that running out of memory leaves the file as it was.
    SubtypeInfo kept = info;
    HRESULT hr = m_workspace->WriteStep(ISubtypes::iid, "Table::SaveSubtypes", u"The subtypes could not be written.",
                                        [&] { return catalog::SaveSubtypes(m_workspace->Db(), *m_def, kept); });
    if (FAILED(hr)) return hr;
    // Done after the write has succeeded, and by a move, so no further copy of the maps is needed
    // at this point.
    m_subtypes = std::move(kept);
    m_subtypesLoaded = true;
    return S_OK;
}

HRESULT Table::FieldIndex(LPCOLESTR name, REFIID iid, LONG& index) const {
    // A null name is looked up as an empty one. index holds the lookup's negative result when the
    // method fails.
    index = m_def->FindField(name ? name : u"");
    if (index < 0) return Fail(GDB_E_FIELD_NOT_FOUND, iid, u"The table has no field of that name.");
    return S_OK;
}

HRESULT Table::DomainOf(const std::u16string& name, IDomain** domain) const {
    *domain = nullptr;
    // No domain is a normal answer: S_OK with a null *domain. Callers must test the pointer and
    // not just the HRESULT.
    if (name.empty()) return S_OK;
    DomainDef def;
    HRESULT hr = catalog::LoadDomain(m_workspace->Db(), name, def);
    if (hr == S_FALSE) return S_OK;  // a domain deleted meanwhile is none
    if (FAILED(hr)) return Fail(hr, ISubtypes::iid, u"A domain could not be read.");
    return MakeDomain(def, domain);
}

HRESULT Table::get_HasSubtype(VARIANT_BOOL* hasSubtype) {
    if (!hasSubtype) return E_POINTER;
    return SubtypeCall([&]() -> HRESULT {
        *hasSubtype = m_subtypes.fieldIndex >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}
HRESULT Table::get_SubtypeFieldName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    return SubtypeCall([&]() -> HRESULT {
        LONG i = m_subtypes.fieldIndex;
        return OutText(i >= 0 ? m_def->fields[static_cast<size_t>(i)].name : u"", name);
    });
}
HRESULT Table::put_SubtypeFieldName(LPCOLESTR name) {
    return SubtypeCall([&]() -> HRESULT {
        // A null or empty name removes the subtypes altogether: a fresh SubtypeInfo replaces the
        // field, the names and the settings.
        if (!name || !*name) return SaveSubtypes(SubtypeInfo());
        SubtypeInfo info = m_subtypes;
        LONG i;
        if (HRESULT hr = FieldIndex(name, ISubtypes::iid, i); FAILED(hr)) return hr;
        tavoFieldType t = m_def->fields[static_cast<size_t>(i)].type;
        // SubtypeOf reads codes from VT_I2 and VT_I4 values, which is why other field types are
        // refused.
        if (t != tavoFieldTypeSmallInteger && t != tavoFieldTypeInteger)
            return Fail(GDB_E_INVALID_FIELD, ISubtypes::iid, u"A subtype field holds integers.");
        // Only the field changes; names, default code and settings defined earlier are carried
        // over.
        info.fieldIndex = i;
        return SaveSubtypes(info);
    });
}
HRESULT Table::get_SubtypeFieldIndex(LONG* index) {
    if (!index) return E_POINTER;
    return SubtypeCall([&]() -> HRESULT {
        *index = m_subtypes.fieldIndex;
        return S_OK;
    });
}
HRESULT Table::get_DefaultSubtypeCode(LONG* code) {
    if (!code) return E_POINTER;
    return SubtypeCall([&]() -> HRESULT {
        *code = m_subtypes.defaultCode;
        return S_OK;
    });
}
HRESULT Table::put_DefaultSubtypeCode(LONG code) {
    return SubtypeCall([&]() -> HRESULT {
        SubtypeInfo info = m_subtypes;
        // The default has to be a defined code, so AddSubtype must come before this call.
        if (!info.names.count(code)) return Fail(GDB_E_SUBTYPE_NOT_FOUND, ISubtypes::iid, u"The class has no subtype of that code.");
        info.defaultCode = code;
        return SaveSubtypes(info);
    });
}
HRESULT Table::AddSubtype(LONG code, LPCOLESTR name) {
    return SubtypeCall([&]() -> HRESULT {
        SubtypeInfo info = m_subtypes;
        if (info.fieldIndex < 0) return Fail(GDB_E_INVALID_FIELD, ISubtypes::iid, u"The class has no subtype field.");
        // Adding a code that exists already renames that subtype and keeps its settings.
        info.names[code] = ToText(name);
        return SaveSubtypes(info);
    });
}
HRESULT Table::DeleteSubtype(LONG code) {
    return SubtypeCall([&]() -> HRESULT {
        SubtypeInfo info = m_subtypes;
        if (!info.names.erase(code)) return Fail(GDB_E_SUBTYPE_NOT_FOUND, ISubtypes::iid, u"The class has no subtype of that code.");
        // Settings are keyed by code and field index, so those of the deleted code go too:
        // deleting 2 removes {2, 0} and {2, 5} and keeps {3, 5}. Left in place, they would apply
        // again if the code were added later.
        for (auto it = info.settings.begin(); it != info.settings.end();)
            it = it->first.first == code ? info.settings.erase(it) : std::next(it);
        return SaveSubtypes(info);
    });
}
HRESULT Table::get_SubtypeName(LONG code, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    return SubtypeCall([&]() -> HRESULT {
        auto it = m_subtypes.names.find(code);
        if (it == m_subtypes.names.end()) return Fail(GDB_E_SUBTYPE_NOT_FOUND, ISubtypes::iid, u"The class has no subtype of that code.");
        return OutText(it->second, name);
    });
}
HRESULT Table::get_SubtypeCount(LONG* count) {
    if (!count) return E_POINTER;
    return SubtypeCall([&]() -> HRESULT {
        *count = static_cast<LONG>(m_subtypes.names.size());
        return S_OK;
    });
}
HRESULT Table::get_SubtypeCode(LONG index, LONG* code) {
    if (!code) return E_POINTER;
    return SubtypeCall([&]() -> HRESULT {
        // index is a zero-based position among the names, not a code; valid positions run from 0
        // to get_SubtypeCount less one.
        if (index < 0 || static_cast<size_t>(index) >= m_subtypes.names.size()) return E_INVALIDARG;
        *code = std::next(m_subtypes.names.begin(), index)->first;
        return S_OK;
    });
}
HRESULT Table::get_DefaultValue(LONG code, LPCOLESTR fieldName, VARIANT* value) {
    if (!value) return E_POINTER;
    // Sets the variant to empty without releasing what it held, so the caller must pass one that
    // owns nothing.
    VariantInit(value);
    return SubtypeCall([&]() -> HRESULT {
        LONG i;
        if (HRESULT hr = FieldIndex(fieldName, ISubtypes::iid, i); FAILED(hr)) return hr;
        if (!m_subtypes.names.count(code)) return Fail(GDB_E_SUBTYPE_NOT_FOUND, ISubtypes::iid, u"The class has no subtype of that code.");
        // The subtype's own default comes first, then the field's. An entry may exist just for a
        // domain, so its default is tested for VT_EMPTY as well.
        auto it = m_subtypes.settings.find({code, i});
        if (it != m_subtypes.settings.end() && it->second.defaultValue.Type() != VT_EMPTY)
            return VariantCopy(value, &it->second.defaultValue.Get());
        return VariantCopy(value, &m_def->fields[static_cast<size_t>(i)].defaultValue.Get());
    });
}
HRESULT Table::put_DefaultValue(LONG code, LPCOLESTR fieldName, const VARIANT& value) {
    return SubtypeCall([&]() -> HRESULT {
        LONG i;
        if (HRESULT hr = FieldIndex(fieldName, ISubtypes::iid, i); FAILED(hr)) return hr;
        SubtypeInfo info = m_subtypes;
        if (!info.names.count(code)) return Fail(GDB_E_SUBTYPE_NOT_FOUND, ISubtypes::iid, u"The class has no subtype of that code.");
        Value v;
        HRESULT hr = ConvertToField(m_def->fields[static_cast<size_t>(i)], m_def->oid64, value, &v);
        // Told apart from other failures so that a lack of memory is not reported as a value that
        // does not fit.
        if (hr == E_OUTOFMEMORY) return com::OutOfMemory(ISubtypes::iid);
        if (FAILED(hr)) return Fail(hr, ISubtypes::iid, u"The default does not fit its field.");
        // A null default is stored as empty, which get_DefaultValue and ApplySubtypeDefaults read
        // as "none of its own": the subtype goes back to the field's default.
        if (v.Type() == VT_NULL) v.Clear();
        info.settings[{code, i}].defaultValue = std::move(v);
        return SaveSubtypes(info);
    });
}
HRESULT Table::get_Domain(LONG code, LPCOLESTR fieldName, IDomain** domain) {
    if (!domain) return E_POINTER;
    *domain = nullptr;
    return SubtypeCall([&]() -> HRESULT {
        LONG i;
        if (HRESULT hr = FieldIndex(fieldName, ISubtypes::iid, i); FAILED(hr)) return hr;
        if (!m_subtypes.names.count(code)) return Fail(GDB_E_SUBTYPE_NOT_FOUND, ISubtypes::iid, u"The class has no subtype of that code.");
        auto it = m_subtypes.settings.find({code, i});
        // An empty domain name in the settings means the subtype sets none, and the field's own
        // domain applies.
        const std::u16string& name = (it != m_subtypes.settings.end() && !it->second.domainName.empty())
                                         ? it->second.domainName
                                         : m_def->fields[static_cast<size_t>(i)].domainName;
        return DomainOf(name, domain);
    });
}
HRESULT Table::putref_Domain(LONG code, LPCOLESTR fieldName, IDomain* domain) {
    return SubtypeCall([&]() -> HRESULT {
        LONG i;
        if (HRESULT hr = FieldIndex(fieldName, ISubtypes::iid, i); FAILED(hr)) return hr;
        SubtypeInfo info = m_subtypes;
        if (!info.names.count(code)) return Fail(GDB_E_SUBTYPE_NOT_FOUND, ISubtypes::iid, u"The class has no subtype of that code.");
        std::u16string name;
        // The settings keep the domain's name, not the object, so the name must already be stored
        // in the workspace. With a null domain the name stays empty and the subtype falls back to
        // the field's domain.
        if (domain) {
            BString b;
            if (HRESULT hr = domain->get_Name(&b); FAILED(hr)) return hr;
            name.assign(b.view());
            DomainDef stored;
            HRESULT hr = catalog::LoadDomain(m_workspace->Db(), name, stored);
            if (hr == S_FALSE) return Fail(GDB_E_DOMAIN_NOT_FOUND, ISubtypes::iid, u"The domain is not in the workspace.");
            if (FAILED(hr)) return Fail(hr, ISubtypes::iid, u"A domain could not be read.");
        }
        info.settings[{code, i}].domainName = name;
        return SaveSubtypes(info);
    });
}

// Finds the subtype code of a row whose values are laid out in the order of the table's fields.
// S_FALSE means the class has no subtype field, and code is then left untouched.
HRESULT Table::SubtypeOf(const VARIANT* values, LONG& code) {
    if (HRESULT hr = LoadSubtypes(); FAILED(hr)) return hr;
    const SubtypeInfo& info = m_subtypes;
    if (info.fieldIndex < 0) return S_FALSE;
    const VARIANT& v = values[info.fieldIndex];
    // A VT_I2 or VT_I4 value is the code itself, so a short 3 gives 3; a null or empty value gives
    // the default code. The code is not checked against the defined names.
    code = v.vt == VT_I2 ? v.iVal : v.vt == VT_I4 ? v.lVal : info.defaultCode;
    return S_OK;
}

HRESULT Table::ApplySubtypeDefaults(LONG code, VARIANT* values) {
    if (HRESULT hr = LoadSubtypes(); FAILED(hr)) return hr;
    const SubtypeInfo& info = m_subtypes;
    for (size_t i = 0; i < m_def->fields.size(); ++i) {
        const LONG li = static_cast<LONG>(i);
        // The id columns and the subtype field keep their values: ids are not defaults, and the
        // subtype field holds the code that chose these defaults.
        if (li == m_def->oidIndex || li == m_def->globalIdIndex || li == info.fieldIndex) continue;
        auto it = info.settings.find({code, li});
        const Value& def = (it != info.settings.end() && it->second.defaultValue.Type() != VT_EMPTY)
                               ? it->second.defaultValue
                               : m_def->fields[i].defaultValue;
        // With no default from the subtype or the field, the value already in the row stays.
        if (def.Type() == VT_EMPTY) continue;
        // VariantCopy releases the old content first, so every entry of values must be an
        // initialized VARIANT. On failure the fields before this one already hold their defaults.
        HRESULT hr = VariantCopy(&values[i], &def.Get());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace gdb
