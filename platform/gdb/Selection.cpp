/*
 * Holds a selection of one table's rows as object ids in an id set. Init creates that set and must
 * succeed before the methods that work with ids, since they use it without a check. Those methods
 * run inside the table's Call under the interface the caller came through. Search reads the ids
 * out and lets the table open the cursor over them, while AddGlobalIDs has the table turn GUID
 * texts into row ids first.
 */
#include "platform/gdb/internal/SelectionImpl.h"

#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/Values.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {

SelectionSet::SelectionSet(Table* table) : m_tableRef(static_cast<ITable*>(table)), m_table(table) {}

HRESULT SelectionSet::Init() { return AfCreateInstance(CLSID_FIDSet, m_ids); }

HRESULT SelectionSet::get_Count(LONGLONG* count) {
    return m_table->Call(ISelectionSet::iid, [&] { return m_ids->Count(count); });
}
HRESULT SelectionSet::get_Target(ITable** table) { return com::HandOut(m_tableRef.Get(), table); }
HRESULT SelectionSet::Add(LONGLONG oid) {
    return m_table->Call(ISelectionSet::iid, [&] { return m_ids->Add(oid); });
}
HRESULT SelectionSet::AddList(LONG count, const LONGLONG* oids) {
    return m_table->Call(ISelectionSet::iid, [&]() -> HRESULT {
        // A null array is accepted only together with a count of zero.
        if (count < 0 || (count && !oids)) return E_INVALIDARG;
        // The first failure ends the loop, and the ids added before it stay in the set.
        for (LONG i = 0; i < count; ++i)
            if (HRESULT hr = m_ids->Add(oids[i]); FAILED(hr)) return hr;
        return S_OK;
    });
}
HRESULT SelectionSet::RemoveList(LONG count, const LONGLONG* oids) {
    return m_table->Call(ISelectionSet::iid, [&]() -> HRESULT {
        if (count < 0 || (count && !oids)) return E_INVALIDARG;
        for (LONG i = 0; i < count; ++i)
            if (HRESULT hr = m_ids->Delete(oids[i]); FAILED(hr)) return hr;
        return S_OK;
    });
}
HRESULT SelectionSet::get_IDs(IFIDSet** ids) {
    if (!ids) return E_POINTER;
    *ids = nullptr;
    return m_table->Call(ISelectionSet::iid, [&]() -> HRESULT {
        // The caller gets a clone, so changes made to it don't reach the selection.
        ComPtr<IClone> clone(m_ids.Get());
        ComPtr<IClone> copy;
        HRESULT hr = clone ? clone->Clone(&copy) : E_NOINTERFACE;
        if (FAILED(hr)) return hr;
        ComPtr<IFIDSet> set(copy.Get());
        *ids = set.Detach();
        return S_OK;
    });
}
HRESULT SelectionSet::Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) {
    return m_table->Call(ISelectionSet::iid, [&]() -> HRESULT {
        std::vector<LONGLONG> ids;
        HRESULT hr = m_ids->Reset();
        // A failed Reset skips the loop; otherwise it runs until Next returns something other than
        // S_OK, and only a failure code stops the search.
        LONGLONG id;
        while (SUCCEEDED(hr) && (hr = m_ids->Next(&id)) == S_OK) ids.push_back(id);
        if (FAILED(hr)) return hr;
        return m_table->OpenWalk(filter, false, recycling != VARIANT_FALSE, &ids, cursor);
    });
}
HRESULT SelectionSet::AddGlobalIDs(LONG count, const LPCOLESTR* globalIds) {
    return m_table->Call(ISelectionSetGlobalIDs::iid, [&]() -> HRESULT {
        if (count < 0 || (count && !globalIds)) return E_INVALIDARG;
        std::vector<std::u16string> texts;
        for (LONG i = 0; i < count; ++i) {
            // A braced GUID takes 38 units (32 hex digits, 4 hyphens, 2 braces); the buffer has
            // one more.
            char16_t norm[39];
            const char16_t* t = globalIds[i] ? globalIds[i] : u"";
            if (NormalizeGuidText(t, std::char_traits<char16_t>::length(t), norm)) texts.emplace_back(norm, 38);
        }
        std::vector<LONGLONG> rowids;
        // The lookup comes before the first Add, so its failure leaves the selection unchanged.
        HRESULT hr = m_table->RowidsOfGlobalIDs(texts, rowids);
        if (FAILED(hr)) return hr;
        for (LONGLONG r : rowids)
            if (FAILED(hr = m_ids->Add(r))) return hr;
        return S_OK;
    });
}

}  // namespace gdb
