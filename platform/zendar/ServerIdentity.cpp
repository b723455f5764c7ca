/*
 * Reads who sent a request from the hosting server's environment object, builds the SQL condition
 * that matches rows to an owner, and renders request properties for a log. The text readers share
 * one property lookup, in which an absent or non-text property becomes S_FALSE with an empty text
 * rather than an error. Rendering parses the JSON and, when secrets are to be masked, rebuilds it
 * value by value, with CopyObject and CopyArray calling each other for nested values.
 */
#include "platform/zendar/ServerIdentity.h"

#include <array>
#include <string>

#include "platform/com/ErrorInfo.h"
#include "platform/gdb/SqlQuote.h"
#include "platform/json/JSONObject.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/ulmix/Variant.h"

namespace {

// The text of a property: S_OK with the text, S_FALSE (empty) when it is absent or no text.
HRESULT ReadText(IPropertySet* properties, const OLECHAR* name, BString& text) {
    text.Empty();
    Variant value;
    // A failed lookup counts as absent, so the property set's own error code is not passed on. A
    // value of another type is not converted to text.
    if (FAILED(properties->GetProperty(name, &value)) || value.vt != VT_BSTR) return S_FALSE;
    // The length is passed along so that a text with an embedded NUL is not cut at it.
    text = BString(value.bstrVal, SysStringLen(value.bstrVal));
    return S_OK;
}

HRESULT EnvironmentProperties(IServerEnvironment* environment, ComPtr<IPropertySet>& properties) {
    if (!environment) return E_POINTER;
    HRESULT hr = environment->get_Properties(&properties);
    if (FAILED(hr)) return hr;
    // Success without a property set is turned into a failure, so callers may dereference
    // properties after checking the result alone.
    return properties ? S_OK : E_UNEXPECTED;
}

}  // namespace

namespace GdbCoreUtil {

HRESULT GetServerEnvironmentText(IServerEnvironment* environment, const OLECHAR* name, BString& text) {
    // Cleared before the environment is asked, so a failure does not leave the text of an earlier
    // call in place.
    text.Empty();
    ComPtr<IPropertySet> properties;
    HRESULT hr = EnvironmentProperties(environment, properties);
    return FAILED(hr) ? hr : ReadText(properties, name, text);
}

HRESULT GetServerEnvironment(IServerEnvironment** environment) {
    if (!environment) return E_POINTER;
    *environment = nullptr;
    if (!ServerLogger::IsRunningInServer()) return S_FALSE;
    HRESULT hr = AfCreateInstance(CLSID_ServerEnvironment, nullptr, CLSCTX_ALL, IServerEnvironment::iid,
                                  reinterpret_cast<void**>(environment));
    if (SUCCEEDED(hr) && !*environment) hr = E_UNEXPECTED;
    // Other success codes collapse to S_OK, and a success without an object has become a failure
    // above. S_FALSE thus keeps its one meaning, that the process is no server.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT GetLoggedInServerUsername(IServerEnvironment* environment, BSTR* user) {
    if (!user) return E_POINTER;
    *user = nullptr;
    BString name;
    HRESULT hr = GetServerEnvironmentText(environment, ServerEnvironmentProperty::c_userName, name);
    if (FAILED(hr)) return hr;
    *user = name.IsEmpty() ? SysAllocString(u"") : name.Detach();
    // An absent name still yields an allocated empty BSTR, so null here means that the allocation
    // failed. The S_FALSE of the lookup is not passed on.
    return *user ? S_OK : E_OUTOFMEMORY;
}

bool IsUserAnonymous(const OLECHAR* user) {
    // A null name counts as empty, and testing it first keeps *user from being read through null.
    return !user || !*user || EqualsNoCase(TextView(user), u"anonymous");
}

void IsServiceOwnerBasedOnEnvironmentProperties(bool& decided, bool& isOwner) {
    decided = false;
    isOwner = false;
    ComPtr<IServerEnvironment> environment;
    ComPtr<IPropertySet> properties;
    // Compared with S_OK because S_FALSE, the answer outside a server, has to stop here too. Each
    // early return leaves both outputs false.
    if (GetServerEnvironment(&environment) != S_OK || FAILED(EnvironmentProperties(environment, properties))) return;
    Variant value;
    if (FAILED(properties->GetProperty(ServerEnvironmentProperty::c_isServiceOwner, &value)) || value.vt != VT_BOOL)
        return;
    decided = true;
    // Needs exactly VARIANT_TRUE (-1): another nonzero value such as 1 gives isOwner false while
    // decided stays true.
    isOwner = value.boolVal == VARIANT_TRUE;
}

HRESULT GetCurrRequestIdentity(IServerEnvironment* environment, BString& token, BString& referer) {
    // Emptied here because the second lookup is skipped when the first fails; the token is emptied
    // by its own lookup.
    referer.Empty();
    HRESULT hr = GetServerEnvironmentText(environment, ServerEnvironmentProperty::c_token, token);
    if (SUCCEEDED(hr)) hr = GetServerEnvironmentText(environment, ServerEnvironmentProperty::c_referer, referer);
    // S_FALSE becomes S_OK, so a caller recognises a missing token or referer by its empty text
    // and not by the result.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT GetOwnershipClause(IWorkspace* workspace, const OLECHAR* realm, const OLECHAR* ownerField,
                           const OLECHAR* user, bool qualifyWithRealm, BSTR* clause) {
    if (!clause) return E_POINTER;
    *clause = nullptr;
    // The workspace is only checked for null; the text of the clause does not depend on it.
    if (!workspace) return E_POINTER;
    if (!ownerField || !*ownerField) return E_INVALIDARG;
    std::u16string owner(TextView(user));
    // A name that already has an "@" is left alone, so no second realm is added: with realm
    // "corp", "ann" becomes "ann@corp" and "ann@lab" stays as it is.
    if (qualifyWithRealm && realm && *realm && owner.find(u'@') == std::u16string::npos) {
        owner += u'@';
        owner += realm;
    }
    // SQLite's built-in NOCASE folds only the ASCII letters, so "Ann" matches "ann" but "É" does
    // not match "é".
    const std::u16string text =
        gdb::QuoteIdentifier(TextView(ownerField)) + u" = " + gdb::QuoteLiteral(owner) + u" COLLATE NOCASE";
    *clause = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *clause ? S_OK : E_OUTOFMEMORY;
}

}  // namespace GdbCoreUtil

namespace {

constexpr const OLECHAR* c_mask = u"********";

// Whether a member or parameter of this name may hold a secret.
bool IsSecretName(std::u16string_view name) {
    // Matched as substrings, so "accessToken" is caught through "token", and so is a name like
    // "tokenCount". The entries are in lower case because the name is folded before it is
    // compared.
    static constexpr std::array<std::u16string_view, 11> c_words = {
        u"token", u"password", u"passwd", u"secret", u"apikey", u"api_key", u"credential",
        u"cookie", u"authorization", u"referer", u"referrer"};
    std::u16string folded(name);
    for (char16_t& c : folded) c = FoldCase(c);
    for (std::u16string_view word : c_words)
        if (folded.find(word) != std::u16string::npos) return true;
    return false;
}

// The text with the value of every "name=value" parameter whose name tells of a secret
// ("...?token=abc&f=json") masked.
std::u16string MaskSecretParameters(std::u16string_view text) {
    std::u16string out;
    size_t i = 0;
    const size_t n = text.size();
    auto endOfName = [](char16_t c) { return c == u'?' || c == u'&' || c == u';' || c == u' ' || c == u'"'; };
    while (i < n) {
        const size_t eq = text.find(u'=', i);
        if (eq == std::u16string_view::npos) break;
        // Walks back from the "=" to the start of the name, but not past i, where the text already
        // handled ends.
        size_t nameStart = eq;
        while (nameStart > i && !endOfName(text[nameStart - 1])) --nameStart;
        out.append(text.substr(i, eq + 1 - i));
        i = eq + 1;
        // In "u?token=abc&f=json" the "=" is at 7 and the name starts at 2. "u?token=" has been
        // copied, i moves from 8 to the "&" at 11, and the mask stands in for "abc". The result is
        // "u?token=********&f=json". A ";" does not end a value, so it is masked along with it.
        if (nameStart < eq && IsSecretName(text.substr(nameStart, eq - nameStart))) {
            while (i < n && text[i] != u'&' && text[i] != u'#' && text[i] != u' ' && text[i] != u'"') ++i;
            out += c_mask;
        }
    }
    // Copies what follows the last "=" handled, or the whole text when it has none. i is at most
    // n, which substr accepts.
    out.append(text.substr(i));
    return out;
}

// Declared ahead because objects and arrays can nest in each other, so the two copy functions call
// each other.
HRESULT CopyArray(IJSONArray* source, ComPtr<IJSONArray>& copy);

// A copy of a JSON object with its secrets masked.
HRESULT CopyObject(IJSONObject* source, ComPtr<IJSONObject>& copy) {
    HRESULT hr = CreateJSONObject(nullptr, IJSONObject::iid, reinterpret_cast<void**>(&copy));
    LONG count = 0;
    if (SUCCEEDED(hr)) hr = source->get_MemberCount(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        BString name;
        Variant value;
        hr = source->GetMember(i, &name, &value);
        if (FAILED(hr)) break;
        // The name is tested before the type of the value, so an object or array under a secret
        // name is replaced as a whole and not searched.
        if (IsSecretName(name.view())) {
            hr = copy->AddString(name, c_mask);
        } else if (value.vt == VT_BSTR) {
            // Added as a BSTR, so that a text holding a NUL is copied whole.
            const std::u16string text(value.bstrVal, SysStringLen(value.bstrVal));
            hr = copy->AddVariant(name, Variant(String(MaskSecretParameters(text))));
        } else if (ComPtr<IJSONObject> child(value.vt == VT_UNKNOWN ? value.punkVal : nullptr); child) {
            ComPtr<IJSONObject> childCopy;
            hr = CopyObject(child, childCopy);
            if (SUCCEEDED(hr)) hr = copy->AddJSONObject(name, childCopy);
        } else if (ComPtr<IJSONArray> items(value.vt == VT_UNKNOWN ? value.punkVal : nullptr); items) {
            ComPtr<IJSONArray> itemsCopy;
            hr = CopyArray(items, itemsCopy);
            if (SUCCEEDED(hr)) hr = copy->AddJSONArray(name, itemsCopy);
        } else {
            hr = copy->AddVariant(name, value);
        }
    }
    // After a failure the copy may be partly filled; ToString then discards it.
    return hr;
}

// Elements have no names, so only parameters inside their texts are masked here, and an object
// element goes back to CopyObject for the name test. An array under a secret name, such as
// "tokens": ["abc"], does not get this far.
HRESULT CopyArray(IJSONArray* source, ComPtr<IJSONArray>& copy) {
    HRESULT hr = CreateJSONArray(nullptr, IJSONArray::iid, reinterpret_cast<void**>(&copy));
    LONG count = 0;
    if (SUCCEEDED(hr)) hr = source->get_Count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        Variant value;
        hr = source->GetVariant(i, &value);
        if (FAILED(hr)) break;
        if (value.vt == VT_BSTR) {
            const std::u16string text(value.bstrVal, SysStringLen(value.bstrVal));
            hr = copy->AddVariant(Variant(String(MaskSecretParameters(text))));
        } else if (ComPtr<IJSONObject> child(value.vt == VT_UNKNOWN ? value.punkVal : nullptr); child) {
            ComPtr<IJSONObject> childCopy;
            hr = CopyObject(child, childCopy);
            if (SUCCEEDED(hr)) hr = copy->AddJSONObject(childCopy);
        } else if (ComPtr<IJSONArray> items(value.vt == VT_UNKNOWN ? value.punkVal : nullptr); items) {
            ComPtr<IJSONArray> itemsCopy;
            hr = CopyArray(items, itemsCopy);
            if (SUCCEEDED(hr)) hr = copy->AddJSONArray(itemsCopy);
        } else {
            hr = copy->AddVariant(value);
        }
    }
    return hr;
}

}  // namespace

// Only stores the text; each ToString call parses it anew, so malformed JSON shows up there.
RequestPropertiesHelper::RequestPropertiesHelper(const OLECHAR* text) : m_text(text) {}

String RequestPropertiesHelper::ToString(bool redactSecrets) const {
    // Rendering text for a log line leaves the caller's pending error as it was.
    com::ScopedErrorInfo keep;
    ComPtr<IJSONObject> parsed;
    ComPtr<IJSONObject> copy;
    BString text;
    // Unredacted, the parsed object writes itself out: a copy through the member names would
    // cut a name that holds a NUL.
    const bool rendered = SUCCEEDED(CreateJSONObject(nullptr, IJSONObject::iid, reinterpret_cast<void**>(&parsed))) &&
                          SUCCEEDED(parsed->ParseString(m_text)) &&
                          (redactSecrets ? SUCCEEDED(CopyObject(parsed, copy)) && SUCCEEDED(copy->ToJSONString(&text))
                                         : SUCCEEDED(parsed->ToJSONString(&text)));
    // A failure at any step, be it creating, parsing, copying or writing, ends in the same note,
    // so neither the input nor a partial copy reaches the log.
    return rendered ? String(text) : String(u"(request properties that are not a JSON object)");
}
