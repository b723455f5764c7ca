#include "platform/gdb/QueryFilterImpl.h"

#include "platform/gdb/Text.h"

namespace gdb {

HRESULT QueryFilter::get_SubFields(BSTR* subFields) { return OutText(m_subFields, subFields); }
HRESULT QueryFilter::put_SubFields(LPCOLESTR subFields) {
    m_subFields = ToText(subFields);
    return S_OK;
}
HRESULT QueryFilter::AddField(LPCOLESTR name) {
    std::u16string n(Trim(ToText(name)));
    if (n.empty()) return E_INVALIDARG;
    std::u16string_view current = Trim(m_subFields);
    if (current.empty() || current == u"*") {
        m_subFields = n;
        return S_OK;
    }
    std::u16string_view rest = current;
    while (!rest.empty()) {
        size_t comma = rest.find(u',');
        if (EqualNoCase(Trim(rest.substr(0, comma)), n)) return S_OK;
        rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
    }
    m_subFields = std::u16string(current) + u"," + n;
    return S_OK;
}
HRESULT QueryFilter::get_WhereClause(BSTR* where) { return OutText(m_where, where); }
HRESULT QueryFilter::put_WhereClause(LPCOLESTR where) {
    m_where = ToText(where);
    return S_OK;
}
HRESULT QueryFilter::get_FIDSet(IFIDSet** ids) { return com::HandOut(m_ids.Get(), ids); }
HRESULT QueryFilter::putref_FIDSet(IFIDSet* ids) {
    m_ids = ids;
    return S_OK;
}

HRESULT QueryFilter::Clone(IClone** copy) {
    if (!copy) return E_POINTER;
    auto c = com::MakeObject<QueryFilter>();
    if (!c) return E_OUTOFMEMORY;
    c->m_subFields = m_subFields;
    c->m_where = m_where;
    if (ComPtr<IClone> ids(m_ids.Get()); ids) {
        ComPtr<IClone> idsCopy;
        HRESULT hr = ids->Clone(&idsCopy);
        if (FAILED(hr)) return hr;
        c->m_ids = idsCopy;
    } else {
        c->m_ids = m_ids;
    }
    *copy = static_cast<IClone*>(c.Detach());
    return S_OK;
}
HRESULT QueryFilter::Assign(IClone* src) {
    ComPtr<IQueryFilter> f(src);
    if (!f) return E_INVALIDARG;
    BSTR s = nullptr, w = nullptr;
    f->get_SubFields(&s);
    f->get_WhereClause(&w);
    m_subFields.assign(s ? s : u"", SysStringLen(s));
    m_where.assign(w ? w : u"", SysStringLen(w));
    SysFreeString(s);
    SysFreeString(w);
    ComPtr<IQueryFilterFIDSet> side(src);
    m_ids = nullptr;
    if (side) side->get_FIDSet(&m_ids);
    return S_OK;
}
HRESULT QueryFilter::IsEqual(IClone* other, VARIANT_BOOL* equal) {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    ComPtr<IQueryFilter> f(other);
    if (!f) return S_OK;
    BSTR s = nullptr, w = nullptr;
    f->get_SubFields(&s);
    f->get_WhereClause(&w);
    bool eq = std::u16string_view(s ? s : u"", SysStringLen(s)) == m_subFields &&
              std::u16string_view(w ? w : u"", SysStringLen(w)) == m_where;
    SysFreeString(s);
    SysFreeString(w);
    *equal = eq ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT QueryFilter::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
    if (!identical) return E_POINTER;
    *identical = IsSameObject(static_cast<IClone*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace gdb
