/*
 * Builds the administration URL of a service, asks it with the identity of the request being
 * served, and reduces the outcome to yes or no. IsServiceAdminUrlAccessible drives the rest: it
 * collects the texts from the server environment, has MakeServiceAdminUrl compose the URL, sends
 * the request through pellax::SendWebRequest and lets ReadAdminAnswer judge the body. No state is
 * kept between calls. A failure at any of these steps ends as false, so the caller cannot tell a
 * refusal from a missing setting.
 */
#include "platform/pellax/ZRVClientUtils.h"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/com/ErrorInfo.h"
#include "platform/pellax/WebRequest.h"
#include "platform/zendar/ServerIdentity.h"

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// One path segment, percent-encoded: every byte but letters, digits and "-._~".
bool AppendEncoded(std::string& out, std::u16string_view segment) {
    // Percent-encoding works on bytes, so the text becomes UTF-8 first: "é" turns into the bytes
    // C3 A9 and then into "%C3%A9".
    const std::string utf8 = Utf16ToUtf8(segment);
    CurlText encoded(curl_easy_escape(nullptr, utf8.data(), static_cast<int>(utf8.size())));
    if (!encoded) return false;
    out += encoded.get();
    return true;
}

bool IsHttpScheme(CURLU* url) {
    char* raw = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return false;
    CurlText scheme(raw);
    const std::string s(scheme.get());
    return s == "https" || s == "http";
}

}  // namespace

namespace ZRVClientUtils {

HRESULT MakeServiceAdminUrl(const OLECHAR* adminUrl, const OLECHAR* serviceName, const OLECHAR* serviceType,
                            BString& url) {
    // Emptied first and filled only at the very end, so a failed call leaves an empty url and no
    // half-built one.
    url.Empty();
    const std::u16string_view name = TextView(serviceName);
    const std::u16string_view type = TextView(serviceType);
    // A slash separates folders in a name, but the type must stay a single segment, so a slash
    // there is refused instead of encoded.
    if (name.empty() || type.empty() || type.find(u'/') != std::u16string_view::npos) return E_INVALIDARG;

    // The administration URL as libcurl reads it, without query and fragment.
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed) return E_OUTOFMEMORY;
    const std::string base = Utf16ToUtf8(TextView(adminUrl));
    char* raw = nullptr;
    if (curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK || !IsHttpScheme(parsed.get()) ||
        curl_url_set(parsed.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK)
        return E_INVALIDARG;
    // The temporary CurlText owns raw until the end of this statement, long enough for the string
    // to copy it before it is freed.
    std::string text(CurlText(raw).get());
    while (!text.empty() && text.back() == '/') text.pop_back();

    text += "/services";
    // For "a/b" the first pass finds the slash at 1 and appends "/a"; the second starts at 2,
    // finds no slash, appends "/b" and ends the loop.
    for (size_t start = 0;;) {
        const size_t end = name.find(u'/', start);
        const std::u16string_view part = name.substr(start, end == std::u16string_view::npos ? end : end - start);
        // Dots are not percent-encoded, so "." and ".." would reach the URL as path steps. The
        // empty part catches "a//b" as well as a slash at either end.
        if (part.empty() || part == u"." || part == u"..") return E_INVALIDARG;
        text += '/';
        if (!AppendEncoded(text, part)) return E_OUTOFMEMORY;
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    text += '.';
    if (!AppendEncoded(text, type)) return E_OUTOFMEMORY;
    text += "?f=json";
    url = BString(text.c_str());
    return S_OK;
}

bool ReadAdminAnswer(const OLECHAR* body, ComPtr<IJSONObject>& answer) {
    answer = nullptr;
    com::ScopedErrorInfo keep;
    ComPtr<IJSONObject> parsed;
    // Starts as true so that the object passes only when HasMember has run and answered false.
    VARIANT_BOOL hasError = VARIANT_TRUE;
    const bool read = SUCCEEDED(CreateJSONObject(nullptr, IJSONObject::iid, reinterpret_cast<void**>(&parsed))) &&
                      SUCCEEDED(parsed->ParseString(body)) && SUCCEEDED(parsed->HasMember(u"error", &hasError));
    if (!read || hasError != VARIANT_FALSE) return false;
    answer = parsed;
    return true;
}

bool IsServiceAdminUrlAccessible() {
    ComPtr<IServerEnvironment> environment;
    // Any code but S_OK, success codes included, counts as having no environment.
    if (GdbCoreUtil::GetServerEnvironment(&environment) != S_OK) return false;
    BString adminUrl, name, type, token, referer, url;
    if (FAILED(GdbCoreUtil::GetServerEnvironmentText(environment, ServerEnvironmentProperty::c_adminUrl, adminUrl)) ||
        FAILED(GdbCoreUtil::GetServerEnvironmentText(environment, ServerEnvironmentProperty::c_serviceName, name)) ||
        FAILED(GdbCoreUtil::GetServerEnvironmentText(environment, ServerEnvironmentProperty::c_serviceType, type)) ||
        FAILED(GdbCoreUtil::GetCurrRequestIdentity(environment, token, referer)) ||
        FAILED(MakeServiceAdminUrl(adminUrl, name, type, url)))
        return false;
    pellax::WebRequest request;
    request.url = url.view();
    request.parameters.emplace_back(u"f", u"json");
    // An empty token or referer is left out, so the responder sees no property instead of an empty
    // one.
    if (!token.IsEmpty()) request.properties.emplace_back(u"externalToken", token.view());
    if (!referer.IsEmpty()) request.properties.emplace_back(u"externalReferer", referer.view());
    request.timeoutMilliseconds = 60000;
    const auto answer = pellax::SendWebRequest(request);
    ComPtr<IJSONObject> read;
    // Both the status and the body must agree: a 200 whose body is {"error":{}} still gives false.
    // The parsed object itself is not used further.
    return answer && answer->status >= 200 && answer->status <= 299 && ReadAdminAnswer(answer->body.c_str(), read);
}

}  // namespace ZRVClientUtils
