// Web requests of the server to itself and to its portal (administration queries). There is
// no network here: every request is answered by the responder a test installs, else by the
// answers the settings hold (see ServerWorld.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdb/PropertySet.h"

QUORVEL_API inline constexpr CLSID CLSID_WebRequest = MakeGuid("{97439730-B15C-4E9A-A514-DE7DC3CF9251}");
QUORVEL_API inline constexpr CLSID CLSID_RequestParameters = MakeGuid("{1771EEAE-2F4B-4808-8703-C201AABFCFB0}");

// How a request is sent.
enum tavoWebRequestMethod : LONG {
    tavoWebRequestGet = 1,
    tavoWebRequestPost = 2,
};

// The properties a request carries besides its parameters ("externalToken",
// "externalReferer": the identity of the request the server is serving).
struct QUORVEL_API IWebRequestProperties : IUnknown {
    static constexpr IID iid = MakeGuid("{EB641B44-CC96-43D8-8591-0FBC8A709E75}");
    // Text values only; others are passed over.
    virtual HRESULT putref_Properties(IPropertySet* properties) = 0;
};

struct QUORVEL_API IWebRequestTimeout : IUnknown {
    static constexpr IID iid = MakeGuid("{A8ABB554-0DEA-48C5-A1C8-76714F8A27F8}");
    // Milliseconds; E_INVALIDARG for a value below 1.
    virtual HRESULT put_Timeout(LONG milliseconds) = 0;
};

struct IRequestParameters;

struct QUORVEL_API IWebRequestSender : IUnknown {
    static constexpr IID iid = MakeGuid("{F3187322-24C0-4A07-96D1-6C74EDC0E9BF}");
    // Sends the request and hands out the body of the answer (a new BSTR the caller frees).
    // S_OK only for an answer with a success status (200 to 299); E_ACCESSDENIED for 401
    // and 403, E_FAIL for any other status and when no answer comes, with error info and a
    // null body.
    virtual HRESULT SendRequest(LPCOLESTR url, tavoWebRequestMethod method, IRequestParameters* parameters,
                                BSTR* response) = 0;
};

// The named parameters of a request, in the order they were added.
struct QUORVEL_API IRequestParameters : IUnknown {
    static constexpr IID iid = MakeGuid("{DB134CC2-6CAD-492A-A019-98CD2BBD59C8}");
    // Adds a parameter; a name that is there gets the new value.
    virtual HRESULT Add(LPCOLESTR name, LPCOLESTR value) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT GetParameter(LONG index, BSTR* name, BSTR* value) = 0;
};

namespace pellax {

// A request as the responder sees it.
struct WebRequest {
    std::u16string url;
    tavoWebRequestMethod method = tavoWebRequestGet;
    std::vector<std::pair<std::u16string, std::u16string>> parameters;
    std::vector<std::pair<std::u16string, std::u16string>> properties;
    LONG timeoutMilliseconds = 0;  // 0: not set
};

struct WebAnswer {
    LONG status = 200;
    std::u16string body;
};

// Answers a request; nothing when the server cannot be reached.
using WebResponder = std::function<std::optional<WebAnswer>(const WebRequest&)>;

// Puts a responder in place for its lifetime: it answers every request sent meanwhile (the
// innermost one when they nest), in place of the settings.
class QUORVEL_API ScopedWebResponder {
public:
    explicit ScopedWebResponder(WebResponder responder);
    ~ScopedWebResponder();
    ScopedWebResponder(const ScopedWebResponder&) = delete;
    ScopedWebResponder& operator=(const ScopedWebResponder&) = delete;

private:
    WebResponder m_previous;
};

// Sends a request to the responder in place, else to the settings' answers.
QUORVEL_API std::optional<WebAnswer> SendWebRequest(const WebRequest& request);

}  // namespace pellax
