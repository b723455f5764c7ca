/*
 * Keeps attribute domains, either a list of named codes or a numeric range, as COM objects around
 * one DomainDef each. The template base handles name, description, field type, copying and
 * comparison, and the two concrete classes add codes or bounds. MakeDomain goes from definition to
 * object, and ReadDomainDef goes back again through the public interfaces, which is how Assign and
 * IsEqual see the other domain. Set the field type before adding codes or bounds, because each
 * incoming value is converted to the type in force at that moment and is not converted again
 * later.
 */
#include "platform/gdb/internal/DomainsImpl.h"

#include "platform/com/Guard.h"
#include "platform/gdb/internal/Text.h"
#include "platform/ulmix/BString.h"

namespace gdb {

namespace {

// The value in the form of the domain's field type.
HRESULT ToDomainValue(tavoFieldType type, const VARIANT& in, VARIANT* out) {
    // Only the type is filled in; every other property of the field keeps its FieldDef default
    // during the conversion.
    FieldDef f;
    f.type = type;
    return ConvertToField(f, false, in, out);
}

// Text equals only text, compared exactly and with case. Other values are compared as doubles, so
// a long 3 equals a double 3.0, and a value that does not convert equals nothing.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt == VT_BSTR || b.vt == VT_BSTR) {
        // The length comes from the BSTR itself, so embedded null characters count, and a null
        // BSTR equals an empty one.
        return a.vt == b.vt && std::u16string_view(a.bstrVal ? a.bstrVal : u"", SysStringLen(a.bstrVal)) ==
                                   std::u16string_view(b.bstrVal ? b.bstrVal : u"", SysStringLen(b.bstrVal));
    }
    Value x, y;
    if (FAILED(VariantChangeType(&x, &a, 0, VT_R8)) || FAILED(VariantChangeType(&y, &b, 0, VT_R8))) return false;
    return x.Get().dblVal == y.Get().dblVal;
}

// On failure d is left unset, so callers must test the result before they read it.
bool AsDouble(const VARIANT& v, double& d) {
    Value x;
    if (FAILED(VariantChangeType(&x, &v, 0, VT_R8))) return false;
    d = x.Get().dblVal;
    return true;
}

}  // namespace

template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::get_Name(BSTR* name) { return OutText(m_def.name, name); }
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::put_Name(LPCOLESTR name) {
    return com::Guard(IDomain::iid, [&]() -> HRESULT {
        m_def.name = ToText(name);
        return S_OK;
    });
}
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::get_Type(tavoDomainType* type) {
    if (!type) return E_POINTER;
    *type = static_cast<tavoDomainType>(K);
    return S_OK;
}
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::get_FieldType(tavoFieldType* type) {
    if (!type) return E_POINTER;
    *type = m_def.fieldType;
    return S_OK;
}
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::put_FieldType(tavoFieldType type) {
    if (type < tavoFieldTypeSmallInteger || type > tavoFieldTypeXML) return E_INVALIDARG;
    m_def.fieldType = type;
    return S_OK;
}
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::get_Description(BSTR* description) { return OutText(m_def.description, description); }
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::put_Description(LPCOLESTR description) {
    return com::Guard(IDomain::iid, [&]() -> HRESULT {
        m_def.description = ToText(description);
        return S_OK;
    });
}
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::Clone(IClone** copy) {
    return com::Guard(IDomain::iid, [&]() -> HRESULT {
        if (!copy) return E_POINTER;
        auto c = com::MakeObject<D>();
        if (!c) return E_OUTOFMEMORY;
        // The new object gets the full definition before Detach hands its reference to the caller,
        // who must release it.
        c->m_def = m_def;
        *copy = static_cast<IClone*>(c.Detach());
        return S_OK;
    });
}
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::Assign(IClone* src) {
    return com::Guard(IDomain::iid, [&]() -> HRESULT {
        ComPtr<IDomain> d(src);
        if (!d) return E_INVALIDARG;
        // Reading into a local first means that a source that fails halfway, or is of the other
        // kind, leaves this domain unchanged.
        DomainDef def;
        HRESULT hr = ReadDomainDef(d, def);
        if (FAILED(hr)) return hr;
        // The kind is fixed by the class, so a range cannot be assigned to a coded value domain or
        // the reverse.
        if (def.type != K) return E_INVALIDARG;
        m_def = def;
        return S_OK;
    });
}
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::IsEqual(IClone* other, VARIANT_BOOL* equal) {
    return com::Guard(IDomain::iid, [&]() -> HRESULT {
        if (!equal) return E_POINTER;
        *equal = VARIANT_FALSE;
        ComPtr<IDomain> d(other);
        DomainDef def;
        // Something that is not a domain, or cannot be read, is simply not equal; the call itself
        // still succeeds.
        if (!d || FAILED(ReadDomainDef(d, def))) return S_OK;
        // Names are compared without case and the description is not compared at all. The size
        // test also keeps the index into m_def.codes in range in the loop below.
        bool same = def.type == K && EqualNoCase(def.name, m_def.name) && def.fieldType == m_def.fieldType &&
                    def.codes.size() == m_def.codes.size();
        // Codes are compared position by position: 1, 2 against 2, 1 already differs at i = 0.
        // Code names, unlike the domain name, must match in case.
        for (size_t i = 0; same && i < def.codes.size(); ++i)
            same = SameValue(def.codes[i].first.Get(), m_def.codes[i].first.Get()) && def.codes[i].second == m_def.codes[i].second;
        if (same && K == tavoDTRange)
            same = SameValue(def.minValue.Get(), m_def.minValue.Get()) && SameValue(def.maxValue.Get(), m_def.maxValue.Get());
        *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}
template <typename D, typename E, LONG K>
HRESULT DomainBase<D, E, K>::IsIdentical(IClone* other, VARIANT_BOOL* identical) {
    if (!identical) return E_POINTER;
    *identical = IsSameObject(static_cast<IClone*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The member bodies of the template are in this source file, so both kinds must be instantiated
// here or other sources would not link. A further kind of domain needs its own line.
template class DomainBase<CodedValueDomain, ICodedValueDomain, tavoDTCodedValue>;
template class DomainBase<RangeDomain, IRangeDomain, tavoDTRange>;

// --- coded values ---

HRESULT CodedValueDomain::MemberOf(const VARIANT& value, VARIANT_BOOL* member) {
    if (!member) return E_POINTER;
    *member = VARIANT_FALSE;
    Value v;
    // A value that does not fit the field type is not a member, which is an answer and not an
    // error. The conversion is the one AddCode applies, so both sides are compared in the same
    // form.
    if (FAILED(ToDomainValue(m_def.fieldType, value, &v))) return S_OK;
    for (const auto& [code, name] : m_def.codes)
        if (SameValue(code.Get(), v.Get())) *member = VARIANT_TRUE;
    return S_OK;
}
HRESULT CodedValueDomain::get_CodeCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(m_def.codes.size());
    return S_OK;
}
HRESULT CodedValueDomain::get_Value(LONG index, VARIANT* value) {
    if (!value) return E_POINTER;
    // The output is taken as uninitialized, so old contents are not freed. Doing this before the
    // index check gives the caller an empty variant even on E_INVALIDARG.
    VariantInit(value);
    if (index < 0 || static_cast<size_t>(index) >= m_def.codes.size()) return E_INVALIDARG;
    return VariantCopy(value, &m_def.codes[static_cast<size_t>(index)].first.Get());
}
HRESULT CodedValueDomain::get_Name(LONG index, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_def.codes.size()) return E_INVALIDARG;
    return OutText(m_def.codes[static_cast<size_t>(index)].second, name);
}
HRESULT CodedValueDomain::AddCode(const VARIANT& value, LPCOLESTR name) {
    return com::Guard(ICodedValueDomain::iid, [&]() -> HRESULT {
        Value v;
        HRESULT hr = ToDomainValue(m_def.fieldType, value, &v);
        // A null cannot be a code, even where the conversion accepts it.
        if (FAILED(hr) || v.IsNull()) return E_INVALIDARG;
        for (auto& [code, n] : m_def.codes) {
            // Adding a value that is already there renames it: 1 "Open" followed by 1 "Shut"
            // leaves a single entry, "Shut".
            if (SameValue(code.Get(), v.Get())) {
                n = ToText(name);
                return S_OK;
            }
        }
        // New codes go to the end, so the indexes of existing ones stay valid.
        m_def.codes.emplace_back(std::move(v), ToText(name));
        return S_OK;
    });
}
HRESULT CodedValueDomain::DeleteCode(const VARIANT& value) {
    Value v;
    if (FAILED(ToDomainValue(m_def.fieldType, value, &v))) return E_INVALIDARG;
    for (auto it = m_def.codes.begin(); it != m_def.codes.end(); ++it) {
        if (SameValue(it->first.Get(), v.Get())) {
            // The erase invalidates the iterator, so the loop must end here. Later codes move down
            // by one: after index 1 is deleted, the former index 2 is read as 1.
            m_def.codes.erase(it);
            return S_OK;
        }
    }
    // S_FALSE is a success code, so a caller that tests only for failure does not learn that
    // nothing was deleted.
    return S_FALSE;
}

// --- ranges ---

HRESULT RangeDomain::MemberOf(const VARIANT& value, VARIANT_BOOL* member) {
    if (!member) return E_POINTER;
    *member = VARIANT_FALSE;
    double v, lo, hi;
    // The value is not converted to the field type first, so 5.5 is not rounded and lies outside a
    // range that ends at 5.
    if (!AsDouble(value, v)) return S_OK;
    // A null bound leaves its side open, and both bounds are inclusive: with 1 and 5, the values 1
    // and 5 are members.
    bool above = m_def.minValue.IsNull() || (AsDouble(m_def.minValue.Get(), lo) && v >= lo);
    bool below = m_def.maxValue.IsNull() || (AsDouble(m_def.maxValue.Get(), hi) && v <= hi);
    *member = (above && below) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
HRESULT RangeDomain::get_MinValue(VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    return VariantCopy(value, &m_def.minValue.Get());
}
HRESULT RangeDomain::put_MinValue(const VARIANT& value) {
    Value v;
    // The conversion goes to a local, so a value that is refused leaves the old bound in place.
    if (FAILED(ToDomainValue(m_def.fieldType, value, &v))) return E_INVALIDARG;
    m_def.minValue = std::move(v);
    return S_OK;
}
HRESULT RangeDomain::get_MaxValue(VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    return VariantCopy(value, &m_def.maxValue.Get());
}
HRESULT RangeDomain::put_MaxValue(const VARIANT& value) {
    Value v;
    if (FAILED(ToDomainValue(m_def.fieldType, value, &v))) return E_INVALIDARG;
    m_def.maxValue = std::move(v);
    return S_OK;
}

HRESULT MakeDomain(const DomainDef& def, IDomain** domain) {
    if (!domain) return E_POINTER;
    *domain = nullptr;
    // Every type other than coded value makes a range domain.
    if (def.type == tavoDTCodedValue) {
        auto d = com::MakeObject<CodedValueDomain>();
        if (!d) return E_OUTOFMEMORY;
        // The definition is taken as it stands, without the conversion of AddCode, so its codes
        // must already be in the form of the field type.
        d->m_def = def;
        *domain = static_cast<IDomain*>(d.Detach());
    } else {
        auto d = com::MakeObject<RangeDomain>();
        if (!d) return E_OUTOFMEMORY;
        d->m_def = def;
        *domain = static_cast<IDomain*>(d.Detach());
    }
    return S_OK;
}

HRESULT ReadDomainDef(IDomain* domain, DomainDef& def) {
    if (!domain) return E_POINTER;
    // Clearing first keeps codes of an earlier read from mixing with the new ones. After a failure
    // def may be partly filled and should not be used.
    def = DomainDef();
    BString text;
    HRESULT hr = domain->get_Name(&text);
    if (FAILED(hr)) return hr;
    def.name.assign(text.view());
    if (FAILED(hr = domain->get_Description(&text))) return hr;
    def.description.assign(text.view());
    tavoDomainType type = tavoDTCodedValue;
    domain->get_Type(&type);
    def.type = type;
    domain->get_FieldType(&def.fieldType);
    // The interfaces the object offers, not the type it reports, decide whether codes or bounds
    // are read.
    if (ComPtr<ICodedValueDomain> coded(domain); coded) {
        LONG n = 0;
        if (FAILED(hr = coded->get_CodeCount(&n))) return hr;
        for (LONG i = 0; i < n; ++i) {
            Value v;
            if (FAILED(hr = coded->get_Value(i, &v)) || FAILED(hr = coded->get_Name(i, &text))) return hr;
            // The name is copied because text is used again for the next code.
            def.codes.emplace_back(std::move(v), std::u16string(text.view()));
        }
    }
    if (ComPtr<IRangeDomain> range(domain); range) {
        if (FAILED(hr = range->get_MinValue(&def.minValue)) || FAILED(hr = range->get_MaxValue(&def.maxValue))) return hr;
    }
    return S_OK;
}

}  // namespace gdb
