/*
 * Builds and filters connection texts made of NAME=value pairs. GetConnectionInfo goes from a
 * workspace name to its property set, whose parallel name and value arrays AppendProperties turns
 * into pairs; WithoutSecrets cuts an existing text apart and joins what it keeps. Both paths ask
 * HoldsSecret, so one word list decides what is left out.
 */
#include "platform/zendar/ConnectionInfo.h"

#include "platform/com/Guard.h"
#include "platform/com/SafeArray.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/PropertySet.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/Variant.h"

namespace GDBReplicationUtil {

namespace {

// Takes a copy because the name is upper-cased in place. A word matches anywhere in it:
// db_password_2 is caught as DB_PASSWORD_2.
bool HoldsSecret(String name) {
    name.MakeUpper();
    for (const char16_t* word : {u"PASSWORD", u"TOKEN", u"SECRET"})
        if (name.view().find(word) != std::u16string_view::npos) return true;
    return false;
}

void AppendPair(String& text, const OLECHAR* name, const String& value) {
    if (!text.IsEmpty()) text += u';';
    text += name;
    text += u'=';
    text += value;
}

// Appends the pairs of the property set's names and values (two VT_ARRAY|VT_VARIANT vectors).
HRESULT AppendProperties(String& text, const VARIANT& names, const VARIANT& values) {
    if (names.vt != (VT_ARRAY | VT_VARIANT) || values.vt != (VT_ARRAY | VT_VARIANT)) return E_UNEXPECTED;
    LONG lower = 0, upper = -1;
    HRESULT hr = SafeArrayGetLBound(names.parray, 1, &lower);
    if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(names.parray, 1, &upper);
    if (FAILED(hr)) return hr;
    // The bounds come from the names array but index both, so value i must belong to name i. An
    // empty array has upper = lower - 1 and adds nothing.
    for (LONG i = lower; i <= upper; ++i) {
        Variant name, value;
        if (FAILED(hr = SafeArrayGetElement(names.parray, &i, &name))) return hr;
        if (FAILED(hr = SafeArrayGetElement(values.parray, &i, &value))) return hr;
        if (name.vt != VT_BSTR || HoldsSecret(String(name.bstrVal))) continue;
        String valueText;
        // Object values are turned away before ToString is tried. A value that does not convert
        // drops its own pair, not the whole text.
        if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH || FAILED(value.ToString(valueText))) continue;
        AppendPair(text, name.bstrVal, valueText);
    }
    return S_OK;
}

}  // namespace

String WithoutSecrets(const String& connection) {
    std::u16string_view text = connection.view();
    String kept;
    while (!text.empty()) {
        size_t end = text.find(u';');
        std::u16string_view pair = text.substr(0, end);
        text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
        // Without an equals sign find gives npos and the whole pair counts as the name. For
        // example, "A=1;;Token=x;B=2" becomes "A=1;B=2": the empty pair has a blank name, and
        // Token matches in upper case.
        std::u16string_view name = pair.substr(0, pair.find(u'='));
        if (name.find_first_not_of(u" \t") == std::u16string_view::npos || HoldsSecret(String(name))) continue;
        if (!kept.IsEmpty()) kept += u';';
        kept += String(pair);
    }
    return kept;
}

HRESULT GetConnectionInfo(IWorkspaceName* name, VARIANT_BOOL withFactory, BSTR* info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (!name) return E_POINTER;
    return com::Guard(IWorkspaceName::iid, [&]() -> HRESULT {
        String text;
        // Only VARIANT_TRUE itself (-1) asks for the factory; a plain 1 does not.
        if (withFactory == VARIANT_TRUE) {
            BString progId;
            HRESULT hr = name->get_WorkspaceFactoryProgID(&progId);
            if (FAILED(hr)) return hr;
            AppendPair(text, u"PROGID", String(progId));
        }
        ComPtr<IPropertySet> properties;
        HRESULT hr = name->get_ConnectionProperties(&properties);
        if (FAILED(hr)) return hr;
        // A missing property set is no error: the text then holds the PROGID pair or nothing.
        if (properties) {
            Variant names, values;
            hr = properties->GetAllProperties(&names, &values);
            if (FAILED(hr)) return hr;
            hr = AppendProperties(text, names, values);
            if (FAILED(hr)) return hr;
        }
        *info = text.MakeBSTR();
        return *info ? S_OK : E_OUTOFMEMORY;
    });
}

}  // namespace GDBReplicationUtil
