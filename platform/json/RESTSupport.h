// REST error responses of the feature and geodata services.
//
// HandleError builds
//   {"error":{"code":C,"extendedCode":E,"message":M,"details":[D1,...],"infos":[...]}}
// where extendedCode appears only when it is set and infos only when an array is given.
// HandleErrorAsync builds the status of a failed asynchronous job around the same error:
//   {"status":S,"jobId":J,"error":{...}}
// with status "Failed" when S is empty and no jobId when J is empty.
#pragma once

#include "platform/json/JSONObject.h"
#include "platform/ulmix/StringArray.h"

namespace RESTSupport {

class QUORVEL_API RESTError {
public:
    RESTError() = default;
    RESTError(LONG code, const String& message) : m_code(code), m_message(message) {}

    LONG m_code = 500;
    String m_message;
    StringArray m_details;
    ComPtr<IJSONArray> m_infos;
    LONG m_extendedCode = 0;
    bool m_hasExtendedCode = false;

    // Code 500, "Unable to complete operation.", nothing else set.
    static const RESTError GenericError;
};

// *out (when out is given) gets the new error object; v gets its JSON text as VT_BSTR
// (its old value is cleared). The failure of building the object is returned, and then
// neither is written.
QUORVEL_API HRESULT HandleError(const RESTError& error, IJSONObject** out, VARIANT& v);
QUORVEL_API HRESULT HandleErrorAsync(const RESTError& error, const OLECHAR* status, const OLECHAR* jobId, IJSONObject** out,
                         VARIANT& v);

}  // namespace RESTSupport
