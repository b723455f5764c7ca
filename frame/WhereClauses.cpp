/*
 * Builds the text of where clauses. The two combiners share one routine that checks both inputs,
 * then joins them. The ownership function instead opens a dataset, follows it to its class
 * extension, and has the clause made from the access control's setting and realm and the given
 * user; S_FALSE there means that no clause applies.
 */
#include "frame/WhereClauses.h"

#include <string>

#include "platform/gdb/ClassExtension.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/WhereClause.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/ServerIdentity.h"

namespace {

enum class Join { And, Or };

// *out is null after every failure. On success it is a new BSTR, which is empty rather than null
// when no condition remains.
HRESULT Combine(const OLECHAR* first, const OLECHAR* second, Join join, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const std::u16string_view a = TextView(first);
    const std::u16string_view b = TextView(second);
    // Each input is checked before joining, because the parentheses added below group a clause
    // only if its own are balanced: "a=1) OR (b=2" would close them early.
    if (!gdb::IsSafeOutsideWhereClause(a) || !gdb::IsSafeOutsideWhereClause(b))
        return FdaCoreUtil::ChainError(E_INVALIDARG, IQueryFilter::iid,
                                       u"A where clause is not one expression: its parentheses must balance, and "
                                       u"it may hold no ';', no comment, no bind parameter and no SELECT.");
    std::u16string result;
    if (a.empty() || b.empty()) {
        // An empty clause restricts nothing. With "" and "A=1", AND therefore keeps "A=1", while
        // OR stays empty because every row already matches.
        if (join == Join::And) result = a.empty() ? b : a;
    } else if (EqualsNoCase(a, b)) {
        result = a;
    } else {
        // The parentheses keep precedence: "A=1 OR B=2" and "C=3" under AND become "(A=1 OR B=2)
        // AND (C=3)".
        result = u"(" + std::u16string(a) + (join == Join::And ? u") AND (" : u") OR (") + std::u16string(b) + u")";
    }
    *out = SysAllocStringLen(result.data(), static_cast<UINT>(result.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

namespace DataExtractionUtil {

HRESULT CombineWhereClausesByANDCondition(const OLECHAR* a, const OLECHAR* b, BSTR* out) {
    return Combine(a, b, Join::And, out);
}

HRESULT CombineWhereClausesByORCondition(const OLECHAR* a, const OLECHAR* b, BSTR* out) {
    return Combine(a, b, Join::Or, out);
}

// *out is written only on S_OK; with S_FALSE or a failure it keeps the caller's value.
HRESULT GetDatasetOwnershipClause(IDatasetName* dataset, const OLECHAR* user, bool qualifyWithRealm, BSTR* out) {
    if (!dataset) return E_INVALIDARG;
    if (!out) return E_POINTER;
    ComPtr<IName> name;
    HRESULT hr = dataset->QueryInterface(IName::iid, reinterpret_cast<void**>(&name));
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> opened;
    hr = name->Open(&opened);
    if (FAILED(hr)) return hr;
    // An interface that is not supported leaves its pointer null, and the null carries down to the
    // one check of asClass.
    ComPtr<ITable> table(opened.Get());
    ComPtr<IDataset> asDataset(table.Get());
    ComPtr<IDatasetCatalogEntry> asClass(asDataset.Get());
    if (!asClass) return E_POINTER;

    ComPtr<IClassExtensionSite> site(asClass.Get());
    ComPtr<IUnknown> extension;
    if (!site || FAILED(site->get_Extension(&extension))) return S_FALSE;
    ComPtr<IOwnershipBasedAccessControl> control(extension.Get());
    if (!control) return S_FALSE;
    Variant setting;
    hr = control->get_Setting(&setting);
    if (FAILED(hr)) return hr;
    if (setting.vt == VT_EMPTY) return S_FALSE;
    // bstrVal is read below, so the variant must hold a BSTR by then; other types are converted in
    // place.
    if (setting.vt != VT_BSTR && FAILED(hr = VariantChangeType(&setting, &setting, 0, VT_BSTR))) return hr;
    BString realm;
    hr = control->get_Realm(&realm);
    if (FAILED(hr)) return hr;
    ComPtr<IWorkspace> workspace;
    hr = asDataset->get_Workspace(&workspace);
    if (FAILED(hr)) return hr;
    BString clause;
    hr = GdbCoreUtil::GetOwnershipClause(workspace, realm, setting.bstrVal, user, qualifyWithRealm, &clause);
    if (FAILED(hr)) return hr;
    *out = clause.Detach();
    return S_OK;
}

}  // namespace DataExtractionUtil
