/*
 * Implements web requests and their parameters. SendRequest gathers the URL, method, stored
 * properties, timeout and parameters into one WebRequest and passes it to SendWebRequest, which
 * asks the installed responder or, without one, looks for a matching section of the settings; the
 * WebAnswer then becomes the response text or a failure. The responder is shared by the whole
 * process behind the mutex of Slot, and ScopedWebResponder replaces it for its own lifetime.
 */
#include "platform/pellax/WebRequest.h"

#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/com/SafeArray.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Settings.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/FdaCoreUtil.h"

namespace pellax {
namespace {

struct ResponderSlot {
    std::mutex mutex;
    WebResponder responder;
};

ResponderSlot& Slot() {
    static ResponderSlot* slot = new ResponderSlot();  // never destroyed: requests may run during exit
    return *slot;
}

// The answer of the first [WebResponse ...] section of the settings whose Url is the URL.
std::optional<WebAnswer> AnswerFromSettings(const WebRequest& request) {
    constexpr std::u16string_view prefix = u"WebResponse";
    for (const std::u16string& section : Settings::Sections()) {
        if (section.size() < prefix.size() || !EqualsNoCase(std::u16string_view(section).substr(0, prefix.size()), prefix))
            continue;
        // The prefix must be the whole name or be followed by a space: "WebResponse tiles" counts,
        // "WebResponses" does not.
        if (section.size() > prefix.size() && section[prefix.size()] != u' ') continue;
        // A section without a Url yields no value, which never equals the URL of the request, so
        // it is passed over.
        if (Settings::Get(section, u"Url") != request.url) continue;
        WebAnswer answer;
        answer.status = static_cast<LONG>(Settings::GetInteger(section, u"Status").value_or(200));
        answer.body = Settings::GetText(section, u"Body");
        return answer;
    }
    return std::nullopt;
}

}  // namespace

ScopedWebResponder::ScopedWebResponder(WebResponder responder) {
    std::lock_guard lock(Slot().mutex);
    // Keeps the replaced responder so that scopes can nest. They must end in the reverse order of
    // their creation, or a destructor puts back a responder whose own scope is already over.
    m_previous = std::exchange(Slot().responder, std::move(responder));
}

ScopedWebResponder::~ScopedWebResponder() {
    std::lock_guard lock(Slot().mutex);
    Slot().responder = std::move(m_previous);
}

std::optional<WebAnswer> SendWebRequest(const WebRequest& request) {
    WebResponder responder;
    {
        std::lock_guard lock(Slot().mutex);
        // Copied so that the call below runs without the lock. Holding it would deadlock a
        // responder that sends a request itself, since std::mutex is not recursive, and would make
        // other threads wait for the answer.
        responder = Slot().responder;
    }
    // An installed responder has the last word: when it gives no answer, the settings are not
    // searched.
    return responder ? responder(request) : AnswerFromSettings(request);
}

namespace {

HRESULT Fail(HRESULT hr, const OLECHAR* text) { return FdaCoreUtil::ChainError(hr, IWebRequestSender::iid, text); }

// The text values of a property set, in its order.
HRESULT ReadTextProperties(IPropertySet* properties, std::vector<std::pair<std::u16string, std::u16string>>& out) {
    out.clear();
    Variant names, values;
    HRESULT hr = properties->GetAllProperties(&names, &values);
    if (FAILED(hr)) return hr;
    if (names.vt != (VT_ARRAY | VT_VARIANT) || values.vt != (VT_ARRAY | VT_VARIANT)) return S_OK;
    // These values describe an empty range, so the loop does not run if the bounds cannot be read.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(names.parray, 1, &lower);
    SafeArrayGetUBound(names.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        Variant name, value;
        if (FAILED(hr = SafeArrayGetElement(names.parray, &i, &name)) ||
            FAILED(hr = SafeArrayGetElement(values.parray, &i, &value)))
            return hr;
        // Values of other types are left out without an error: a set with a = "x" and b = 5 gives
        // only a.
        if (name.vt == VT_BSTR && value.vt == VT_BSTR)
            out.emplace_back(std::u16string(TextView(name.bstrVal)), std::u16string(TextView(value.bstrVal)));
    }
    return S_OK;
}

class RequestParameters final : public com::Object<IRequestParameters> {
public:
    HRESULT Add(LPCOLESTR name, LPCOLESTR value) override {
        if (!name) return E_POINTER;
        for (auto& [n, v] : m_parameters)
            if (n == TextView(name)) {
                // A repeated name gets the new value but keeps its place, so names stay unique.
                // Names compare with case: "f" and "F" are two parameters.
                v = TextView(value);
                return S_OK;
            }
        m_parameters.emplace_back(std::u16string(TextView(name)), std::u16string(TextView(value)));
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_parameters.size());
        return S_OK;
    }
    HRESULT GetParameter(LONG index, BSTR* name, BSTR* value) override {
        if (!name || !value) return E_POINTER;
        *name = *value = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_parameters.size()) return E_INVALIDARG;
        const auto& [n, v] = m_parameters[static_cast<size_t>(index)];
        *name = SysAllocStringLen(n.data(), static_cast<UINT>(n.size()));
        *value = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
        // Both strings or neither: SysFreeString accepts null, so a single failed allocation needs
        // no separate case.
        if (*name && *value) return S_OK;
        SysFreeString(*name);
        SysFreeString(*value);
        *name = *value = nullptr;
        return E_OUTOFMEMORY;
    }

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_parameters;
};

class WebRequestObject final : public com::Object<IWebRequestProperties, IWebRequestTimeout, IWebRequestSender> {
public:
    HRESULT putref_Properties(IPropertySet* properties) override {
        if (!properties) {
            m_properties.clear();
            return S_OK;
        }
        // Copies the texts now, so later changes to the set do not reach this request until it is
        // put again.
        return ReadTextProperties(properties, m_properties);
    }
    HRESULT put_Timeout(LONG milliseconds) override {
        if (milliseconds < 1) return E_INVALIDARG;
        m_timeout = milliseconds;
        return S_OK;
    }
    HRESULT SendRequest(LPCOLESTR url, tavoWebRequestMethod method, IRequestParameters* parameters,
                        BSTR* response) override {
        if (!response) return E_POINTER;
        *response = nullptr;
        if (!url || !*url) return E_INVALIDARG;
        WebRequest request;
        request.url = url;
        request.method = method;
        request.properties = m_properties;
        request.timeoutMilliseconds = m_timeout;
        LONG count = 0;
        if (parameters && SUCCEEDED(parameters->get_Count(&count))) {
            for (LONG i = 0; i < count; ++i) {
                BSTR name = nullptr, value = nullptr;
                if (FAILED(parameters->GetParameter(i, &name, &value))) return E_OUTOFMEMORY;
                request.parameters.emplace_back(std::u16string(TextView(name)), std::u16string(TextView(value)));
                SysFreeString(name);
                SysFreeString(value);
            }
        }
        const std::optional<WebAnswer> answer = SendWebRequest(request);
        if (!answer) return Fail(E_FAIL, u"The server could not be reached.");
        if (answer->status < 200 || answer->status > 299) {
            String text;
            text.Format(u"The server answered the request with status %d.", answer->status);
            // 401 and 403 become E_ACCESSDENIED so that callers can tell a refusal from other
            // failures. A 302 or 500 gives E_FAIL, while a 204 never gets here.
            return Fail(answer->status == 401 || answer->status == 403 ? E_ACCESSDENIED : E_FAIL, text);
        }
        *response = SysAllocStringLen(answer->body.data(), static_cast<UINT>(answer->body.size()));
        return *response ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<std::pair<std::u16string, std::u16string>> m_properties;
    // 0 means that no timeout was put, since put_Timeout refuses values below 1.
    LONG m_timeout = 0;
};

}  // namespace

// Stands outside the unnamed namespace so that RegisterPellaxClasses can link to it, while the
// class itself stays private here.
HRESULT CreateWebRequest(IUnknown* outer, REFIID riid, void** ppv) {
    return MakeFactory<WebRequestObject>()(outer, riid, ppv);
}

HRESULT CreateRequestParameters(IUnknown* outer, REFIID riid, void** ppv) {
    return MakeFactory<RequestParameters>()(outer, riid, ppv);
}

}  // namespace pellax
