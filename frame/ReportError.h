// REST error reports of failed feature-service requests, and the readable text of the
// thread's COM error.
//
// Every ReportError form answers the HRESULT of RESTSupport::HandleError (or of
// RESTSupport::HandleErrorAsync, passing it the job's status and id): out gets
// the error object and response is passed on unchanged. The error is a copy of
// RESTSupport::RESTError::GenericError with the code (and extended code) given; its detail
// lines are the detail text (none for a null text) or list, followed by the texts of the
// thread's chained COM error, which is consumed.
#pragma once

#include "platform/json/JSONObject.h"
#include "platform/json/RESTSupport.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/StringArray.h"

namespace SynchronizeUtil {

QUORVEL_API HRESULT ReportError(LONG code, LPCOLESTR detail, IJSONObject** out, VARIANT& response);
QUORVEL_API HRESULT ReportError(LONG code, LONG extendedCode, LPCOLESTR detail, IJSONObject** out, VARIANT& response);
QUORVEL_API HRESULT ReportError(LONG code, const StringArray& details, IJSONObject** out, VARIANT& response);
QUORVEL_API HRESULT ReportError(LONG code, LONG extendedCode, const StringArray& details, IJSONObject** out,
                    VARIANT& response);

QUORVEL_API HRESULT ReportErrorAsync(LONG code, LPCOLESTR detail, LPCOLESTR status, LPCOLESTR jobId, IJSONObject** out,
                         VARIANT& response);
QUORVEL_API HRESULT ReportErrorAsync(LONG code, LONG extendedCode, LPCOLESTR detail, LPCOLESTR status, LPCOLESTR jobId,
                         IJSONObject** out, VARIANT& response);
QUORVEL_API HRESULT ReportErrorAsync(LONG code, const StringArray& details, LPCOLESTR status, LPCOLESTR jobId,
                         IJSONObject** out, VARIANT& response);
QUORVEL_API HRESULT ReportErrorAsync(LONG code, LONG extendedCode, const StringArray& details, LPCOLESTR status,
                         LPCOLESTR jobId, IJSONObject** out, VARIANT& response);

// The caller's error (code already set) with the detail text (none for a null text) or
// list as its detail lines; the chained COM error is not added. The error holds infos, or
// a new empty JSON array when infos is null (none when that cannot be made).
QUORVEL_API HRESULT ReportErrorWithInfos(RESTSupport::RESTError& error, LPCOLESTR detail, IJSONArray* infos, IJSONObject** out,
                             VARIANT& response);
QUORVEL_API HRESULT ReportErrorWithInfos(RESTSupport::RESTError& error, const StringArray& details, IJSONArray* infos,
                             IJSONObject** out, VARIANT& response);
// Note the two argument orders: the texts come before infos with a detail text, after
// infos with a detail list.
QUORVEL_API HRESULT ReportErrorWithInfosAsync(RESTSupport::RESTError& error, LPCOLESTR detail, LPCOLESTR status,
                                  LPCOLESTR jobId, IJSONArray* infos, IJSONObject** out, VARIANT& response);
QUORVEL_API HRESULT ReportErrorWithInfosAsync(RESTSupport::RESTError& error, const StringArray& details, IJSONArray* infos,
                                  LPCOLESTR status, LPCOLESTR jobId, IJSONObject** out, VARIANT& response);

// The error's detail lines become details, followed by every non-empty description of
// the thread's COM error (each error of a chain, newest first); the error is consumed.
QUORVEL_API void AppendChainedErrorDescriptions(RESTSupport::RESTError& error, const StringArray& details);

}  // namespace SynchronizeUtil

namespace GeoDataServerUtil {

// Turns the thread's COM error into one text, "Error: <descriptions>" (each description
// of a chain ending with a full stop, two blanks between), or the platform's text of hr,
// or "An error occurred."; writes it into the server log (level 1, source, code) and into
// *out when out is given. The error is consumed, except that a single error stays on the
// thread for hr 0x80040207 and 0x8004022B. Returns hr.
QUORVEL_API HRESULT ExtendedErrorMessage(HRESULT hr, LONG code, LPCOLESTR source, String* out);

}  // namespace GeoDataServerUtil
