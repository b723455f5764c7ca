// Client services of a server towards itself: the administration URL of a service and the
// reading of administration answers.
#pragma once

#include "platform/json/JSONObject.h"
#include "platform/ulmix/BString.h"

namespace ZRVClientUtils {

// "<adminUrl>/services/<name>.<type>?f=json". The name (which may hold folders, "a/b") and
// the type are percent-encoded part by part, so that they stay one path and can neither
// climb out of it nor add a query: E_INVALIDARG for an admin URL that is not an absolute
// URL, an empty name or type, a type with "/", and a name with an empty, "." or ".." part.
QUORVEL_API HRESULT MakeServiceAdminUrl(const OLECHAR* adminUrl, const OLECHAR* serviceName, const OLECHAR* serviceType,
                            BString& url);

// True when the body of an administration answer is a JSON object without an "error"
// member; that object in *answer. The thread's error info is left as it was.
QUORVEL_API bool ReadAdminAnswer(const OLECHAR* body, ComPtr<IJSONObject>& answer);

// True when the administration URL of the service serving the request answers the
// request's own identity with success: the server itself decides whether the user may
// administer the service. False outside a server and when anything is missing.
QUORVEL_API bool IsServiceAdminUrlAccessible();

}  // namespace ZRVClientUtils
