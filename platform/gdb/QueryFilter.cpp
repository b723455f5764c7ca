/*
 * Keeps the sub-field list, the where clause and an optional FID set of a search, and copies or
 * compares them with other filters. The texts are stored without parsing; AddField is the one
 * setter that looks into the text it changes. Clone copies the FID set where it can be cloned,
 * while Assign shares the source's set.
 */
#include "platform/gdb/internal/QueryFilterImpl.h"

#include "platform/com/Guard.h"
#include "platform/gdb/internal/Text.h"
#include "platform/ulmix/BString.h"

namespace gdb {

HRESULT QueryFilter::get_SubFields(BSTR* subFields) { return OutText(m_subFields, subFields); }
HRESULT QueryFilter::put_SubFields(LPCOLESTR subFields) {
    return com::Guard(IQueryFilter::iid, [&]() -> HRESULT {
        m_subFields = ToText(subFields);
        return S_OK;
    });
}
// Splits the list at commas and compares trimmed names without case: adding "b" to "A, B" changes
// nothing, adding "C" gives "A, B,C". An empty list or "*" is replaced by the name, which narrows
// a filter for every field to that one.
HRESULT QueryFilter::AddField(LPCOLESTR name) {
    return com::Guard(IQueryFilter::iid, [&]() -> HRESULT {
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
        // current is a view into m_subFields, so the new text is built as a separate string before
        // it is assigned.
        m_subFields = std::u16string(current) + u"," + n;
        return S_OK;
    });
}
HRESULT QueryFilter::get_WhereClause(BSTR* where) { return OutText(m_where, where); }
HRESULT QueryFilter::put_WhereClause(LPCOLESTR where) {
    return com::Guard(IQueryFilter::iid, [&]() -> HRESULT {
        m_where = ToText(where);
        return S_OK;
    });
}
HRESULT QueryFilter::get_FIDSet(IFIDSet** ids) { return com::HandOut(m_ids.Get(), ids); }
HRESULT QueryFilter::putref_FIDSet(IFIDSet* ids) {
    m_ids = ids;
    return S_OK;
}

HRESULT QueryFilter::Clone(IClone** copy) {
    return com::Guard(IQueryFilter::iid, [&]() -> HRESULT {
        if (!copy) return E_POINTER;
        auto c = com::MakeObject<QueryFilter>();
        if (!c) return E_OUTOFMEMORY;
        c->m_subFields = m_subFields;
        c->m_where = m_where;
        // A set that answers IClone is copied, so the two filters no longer share their ids; a set
        // without it is shared.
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
    });
}
HRESULT QueryFilter::Assign(IClone* src) {
    return com::Guard(IQueryFilter::iid, [&]() -> HRESULT {
        ComPtr<IQueryFilter> f(src);
        if (!f) return E_INVALIDARG;
        // Everything is read from the source before a member changes, so a failing getter leaves
        // this filter as it was. A source without the FID-set side gives a null set, which removes
        // the limit here.
        BString s, w;
        HRESULT hr = f->get_SubFields(&s);
        if (SUCCEEDED(hr)) hr = f->get_WhereClause(&w);
        ComPtr<IFIDSet> ids;
        ComPtr<IQueryFilterFIDSet> side(src);
        if (SUCCEEDED(hr) && side) hr = side->get_FIDSet(&ids);
        if (FAILED(hr)) return hr;
        std::u16string subFields(s.view()), where(w.view());
        m_subFields.swap(subFields);
        m_where.swap(where);
        m_ids = ids;
        return S_OK;
    });
}
HRESULT QueryFilter::IsEqual(IClone* other, VARIANT_BOOL* equal) {
    return com::Guard(IQueryFilter::iid, [&]() -> HRESULT {
        if (!equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        // An object that is no query filter is unequal, not an error. Texts are compared character
        // by character, so "A,B" and "A, B" differ.
        ComPtr<IQueryFilter> f(other);
        if (!f) return S_OK;
        BString s, w;
        HRESULT hr = f->get_SubFields(&s);
        if (SUCCEEDED(hr)) hr = f->get_WhereClause(&w);
        if (FAILED(hr)) return hr;
        *equal = s.view() == m_subFields && w.view() == m_where ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}
HRESULT QueryFilter::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
    if (!identical) return E_POINTER;
    *identical = IsSameObject(static_cast<IClone*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace gdb
