/*
 * Builds REST error objects from a code and detail lines, hands them to RESTSupport, and turns the
 * thread's COM error into one logged message. The reporting overloads differ in their arguments
 * alone: they wrap the detail in Details and the outputs in a Destination, then call Report or
 * ReportWithInfos, which do the work inside com::Guard. Report also draws in the COM error waiting
 * on the thread; ReportWithInfos does not read it. Reading that error takes it off the thread, so
 * whichever function reads it first gets its texts.
 */
#include "frame/ReportError.h"

#include <optional>

#include "frame/LogChannels.h"
#include "frame/SyncErrorManager.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Guard.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/FdaCoreUtil.h"

namespace SynchronizeUtil {

namespace {

using RESTSupport::RESTError;

// Where a report goes: the plain response, or the status of a job that ran asynchronously.
struct Destination {
    // Chooses the handler; status and jobId are used only when this is true, which is why Plain
    // can leave them null.
    bool async;
    LPCOLESTR status;
    LPCOLESTR jobId;
    IJSONObject** out;
    // A reference to the caller's VARIANT, so a Destination must not outlive the call it was made
    // for.
    VARIANT& response;

    HRESULT Handle(const RESTError& error) const {
        return async ? RESTSupport::HandleErrorAsync(error, status, jobId, out, response)
                     : RESTSupport::HandleError(error, out, response);
    }
};

Destination Plain(IJSONObject** out, VARIANT& response) { return {false, nullptr, nullptr, out, response}; }
Destination Job(LPCOLESTR status, LPCOLESTR jobId, IJSONObject** out, VARIANT& response) {
    return {true, status, jobId, out, response};
}

// The detail lines of a report: those of a list, or the one line of a detail text (no line
// for a null text). Made inside the report, where running out of memory is its failure.
struct Details {
    // Both pointers are borrowed from the caller, and at most one is set. The constructors are not
    // explicit, so that the overloads can pass a text or a list straight to Report.
    LPCOLESTR text;
    const StringArray* lines;
    Details(LPCOLESTR detail) : text(detail), lines(nullptr) {}
    Details(const StringArray& list) : text(nullptr), lines(&list) {}
    StringArray Lines() const {
        // A list wins even when it is empty; without one, a null text gives no line, while an
        // empty text still gives one blank line.
        if (lines) return *lines;
        StringArray one;
        if (text) one.Add(text);
        return one;
    }
};

HRESULT Report(LONG code, std::optional<LONG> extendedCode, const Details& details, const Destination& to) {
    return com::Guard(IJSONObject::iid, [&] {
        // A copy, so that the code and details set below do not change the shared GenericError.
        RESTError error = RESTError::GenericError;
        error.m_code = code;
        // The flag, not the number, tells that an extended code was given: an extended code of 0
        // is still marked as present.
        if (extendedCode) {
            error.m_extendedCode = *extendedCode;
            error.m_hasExtendedCode = true;
        }
        // This has to come before Handle, which gets the finished error. It replaces the detail
        // lines copied from GenericError.
        AppendChainedErrorDescriptions(error, details.Lines());
        return to.Handle(error);
    });
}

HRESULT ReportWithInfos(RESTError& error, const Details& details, IJSONArray* infos, const Destination& to) {
    return com::Guard(IJSONObject::iid, [&] {
        // The caller's own error object is changed here: its earlier detail lines are replaced and
        // stay replaced after the call.
        error.m_details = details.Lines();
        if (infos) {
            error.m_infos = infos;
        } else {
            ComPtr<IUnknown> object;
            ComPtr<IJSONArray> empty;
            // If the array cannot be made, `empty` stays null and the report still goes out, just
            // without infos.
            if (SUCCEEDED(AfCreateInstance(CLSID_JSONArray, object))) object.As(empty);
            error.m_infos = empty;
        }
        return to.Handle(error);
    });
}

}  // namespace

HRESULT ReportError(LONG code, LPCOLESTR detail, IJSONObject** out, VARIANT& response) {
    return Report(code, std::nullopt, detail, Plain(out, response));
}

HRESULT ReportError(LONG code, LONG extendedCode, LPCOLESTR detail, IJSONObject** out, VARIANT& response) {
    return Report(code, extendedCode, detail, Plain(out, response));
}

HRESULT ReportError(LONG code, const StringArray& details, IJSONObject** out, VARIANT& response) {
    return Report(code, std::nullopt, details, Plain(out, response));
}

HRESULT ReportError(LONG code, LONG extendedCode, const StringArray& details, IJSONObject** out,
                    VARIANT& response) {
    return Report(code, extendedCode, details, Plain(out, response));
}

HRESULT ReportErrorAsync(LONG code, LPCOLESTR detail, LPCOLESTR status, LPCOLESTR jobId, IJSONObject** out,
                         VARIANT& response) {
    return Report(code, std::nullopt, detail, Job(status, jobId, out, response));
}

HRESULT ReportErrorAsync(LONG code, LONG extendedCode, LPCOLESTR detail, LPCOLESTR status, LPCOLESTR jobId,
                         IJSONObject** out, VARIANT& response) {
    return Report(code, extendedCode, detail, Job(status, jobId, out, response));
}

HRESULT ReportErrorAsync(LONG code, const StringArray& details, LPCOLESTR status, LPCOLESTR jobId,
                         IJSONObject** out, VARIANT& response) {
    return Report(code, std::nullopt, details, Job(status, jobId, out, response));
}

HRESULT ReportErrorAsync(LONG code, LONG extendedCode, const StringArray& details, LPCOLESTR status,
                         LPCOLESTR jobId, IJSONObject** out, VARIANT& response) {
    return Report(code, extendedCode, details, Job(status, jobId, out, response));
}

HRESULT ReportErrorWithInfos(RESTSupport::RESTError& error, LPCOLESTR detail, IJSONArray* infos, IJSONObject** out,
                             VARIANT& response) {
    return ReportWithInfos(error, detail, infos, Plain(out, response));
}

HRESULT ReportErrorWithInfos(RESTSupport::RESTError& error, const StringArray& details, IJSONArray* infos,
                             IJSONObject** out, VARIANT& response) {
    return ReportWithInfos(error, details, infos, Plain(out, response));
}

HRESULT ReportErrorWithInfosAsync(RESTSupport::RESTError& error, LPCOLESTR detail, LPCOLESTR status,
                                  LPCOLESTR jobId, IJSONArray* infos, IJSONObject** out, VARIANT& response) {
    return ReportWithInfos(error, detail, infos, Job(status, jobId, out, response));
}

HRESULT ReportErrorWithInfosAsync(RESTSupport::RESTError& error, const StringArray& details, IJSONArray* infos,
                                  LPCOLESTR status, LPCOLESTR jobId, IJSONObject** out, VARIANT& response) {
    return ReportWithInfos(error, details, infos, Job(status, jobId, out, response));
}

void AppendChainedErrorDescriptions(RESTSupport::RESTError& error, const StringArray& details) {
    // Assigned rather than appended, so the given lines come first and the COM texts follow them.
    error.m_details = details;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it there; with none set, `info`
    // stays null and the details stand alone.
    GetErrorInfo(0, &info);
    if (!info) return;

    StringArray& lines = error.m_details;
    ComPtr<IErrorChain> chain(info.Get());
    LONG count = 0;
    // An error object without a chain, or one whose count cannot be read, falls through to the
    // single description below.
    if (chain && SUCCEEDED(chain->GetCount(&count))) {
        for (LONG i = 0; i < count; ++i) {
            BString description;
            if (SUCCEEDED(chain->GetDescription(i, &description)) && !description.IsEmpty()) lines.Add(description);
        }
        // Once the count is read, the chain is the only source, even with a count of 0; adding the
        // object's own description as well could repeat a line.
        return;
    }
    BString description;
    // The result needs no check, because a description that is still empty adds no line.
    info->GetDescription(&description);
    if (!description.IsEmpty()) lines.Add(description);
}

}  // namespace SynchronizeUtil

namespace GeoDataServerUtil {

namespace {

// Storage failures whose single error the caller reads once more after the message.
constexpr HRESULT c_storageFailure = MakeHResult(0x80040207);
constexpr HRESULT c_storageFailureWithDetails = MakeHResult(0x8004022B);

}  // namespace

HRESULT ExtendedErrorMessage(HRESULT hr, LONG code, LPCOLESTR source, String* out) {
    // Emptied before the guarded part, so a failure in there leaves an empty text and not the
    // caller's old one.
    if (out) out->Empty();
    // Without memory for the message the caller still gets its HRESULT back.
    com::Guard(IUnknown::iid, [&]() -> HRESULT {
        String text;
        ComPtr<IErrorInfo> info;
        GetErrorInfo(0, &info);
        if (info) {
            ComPtr<IErrorChain> chain(info.Get());
            LONG count = 0;
            if (chain && SUCCEEDED(chain->GetCount(&count))) {
                for (LONG i = 0; i < count; ++i) {
                    BString description;
                    // An error without a text adds nothing (no stray blanks or full stop).
                    if (FAILED(chain->GetDescription(i, &description)) || description.IsEmpty()) continue;
                    // The blanks go in only between texts. The descriptions "Disk full" and "Try
                    // again." become "Disk full.  Try again.", the first gaining its full stop and
                    // the second keeping its own.
                    if (!text.IsEmpty()) text += u"  ";
                    text += description.view();
                    // The last character exists, since the description just added was not empty.
                    if (text[text.GetLength() - 1] != u'.') text += u'.';
                }
            } else {
                BString description;
                info->GetDescription(&description);
                // A single description is taken as it stands, with no full stop added.
                text = description;
                // GetErrorInfo above took the error off the thread, so it is put back for these
                // two codes. The chain branch never does this.
                if (hr == c_storageFailure || hr == c_storageFailureWithDetails) SetErrorInfo(0, info);
            }
        }

        String message;
        // Descriptions from the thread win over the text known for hr: "Disk full" alone gives
        // "Error: Disk full". The prefix is not put before the fallback texts.
        if (!text.IsEmpty()) {
            message.Format(u"Error: %s", text);
        } else {
            BString known;
            // Compared with S_OK and not tested with SUCCEEDED, so another success code such as
            // S_FALSE also leads to the general sentence.
            if (SynchronizeUtil::GetSyncErrorDesc(hr, &known) == S_OK && !known.IsEmpty())
                message = known;
            else
                message = u"An error occurred.";
        }

        // Logged whether or not the caller asked for the text, so `out` may be null.
        SynchronizeUtil::LogMessageIntoServer(1, source, code, message);
        if (out) *out = message;
        return S_OK;
    });
    // The guard's own result is dropped, so the caller can return this call's value directly as
    // its failure code.
    return hr;
}

}  // namespace GeoDataServerUtil
