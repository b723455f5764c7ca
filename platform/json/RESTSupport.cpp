/*
 * Builds the JSON error responses of the REST services and hands each one out both as an object
 * and as text. HandleError and HandleErrorAsync share one path: Respond has BuildError make the
 * error, lets the caller's head put its members in first, and leaves the outputs to Deliver. The
 * first step that fails ends the work, and its HRESULT is returned.
 */
#include "platform/json/RESTSupport.h"

#include "platform/ulmix/ClassRegistry.h"

namespace RESTSupport {

const RESTError RESTError::GenericError(500, u"Unable to complete operation.");

namespace {

HRESULT BuildError(const RESTError& error, ComPtr<IJSONObject>& out) {
    ComPtr<IJSONObject> e;
    HRESULT hr = AfCreateInstance(CLSID_JSONObject, e);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = e->AddLong(u"code", error.m_code))) return hr;
    // The flag decides, not the value, so an extended code of 0 can still be sent.
    if (error.m_hasExtendedCode && FAILED(hr = e->AddLong(u"extendedCode", error.m_extendedCode))) return hr;
    if (FAILED(hr = e->AddString(u"message", error.m_message))) return hr;
    ComPtr<IJSONArray> details;
    if (FAILED(hr = AfCreateInstance(CLSID_JSONArray, details))) return hr;
    for (const String& d : error.m_details)
        if (FAILED(hr = details->AddString(d))) return hr;
    // Added even when there are no details, so the response then has "details":[] and not a
    // missing member.
    if (FAILED(hr = e->AddJSONArray(u"details", details))) return hr;
    if (error.m_infos && FAILED(hr = e->AddJSONArray(u"infos", error.m_infos))) return hr;
    out = e;
    return S_OK;
}

// Makes the text before touching v, so a failed conversion leaves the old value of v in place.
// Afterwards v owns the BSTR and the caller owns the reference in *out.
HRESULT Deliver(ComPtr<IJSONObject>& response, IJSONObject** out, VARIANT& v) {
    BSTR text = nullptr;
    HRESULT hr = response->ToJSONString(&text);
    if (FAILED(hr)) return hr;
    VariantClear(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    if (out) *out = response.Detach();
    return S_OK;
}

// The response object with the error built in; `head` adds the members before "error".
template <typename Head>
HRESULT Respond(const RESTError& error, IJSONObject** out, VARIANT& v, Head head) {
    if (out) *out = nullptr;
    ComPtr<IJSONObject> e;
    HRESULT hr = BuildError(error, e);
    if (FAILED(hr)) return hr;
    ComPtr<IJSONObject> response;
    if (FAILED(hr = AfCreateInstance(CLSID_JSONObject, response))) return hr;
    if (FAILED(hr = head(response.Get()))) return hr;
    if (FAILED(hr = response->AddJSONObject(u"error", e))) return hr;
    return Deliver(response, out, v);
}

}  // namespace

HRESULT HandleError(const RESTError& error, IJSONObject** out, VARIANT& v) {
    return Respond(error, out, v, [](IJSONObject*) { return S_OK; });
}

HRESULT HandleErrorAsync(const RESTError& error, const OLECHAR* status, const OLECHAR* jobId, IJSONObject** out,
                         VARIANT& v) {
    return Respond(error, out, v, [&](IJSONObject* response) {
        HRESULT hr = response->AddString(u"status", status && *status ? status : u"Failed");
        if (SUCCEEDED(hr) && jobId && *jobId) hr = response->AddString(u"jobId", jobId);
        return hr;
    });
}

}  // namespace RESTSupport
