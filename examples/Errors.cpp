#include <cstdio>

#include "examples/Demo.h"
#include "frame/ReportError.h"
#include "frame/SyncErrorManager.h"
#include "platform/zendar/FdaCoreUtil.h"

namespace demo {

void ShowErrors() {
    std::printf("\n== error reports ==\n");

    // A feature write that failed two layers down, answered to the client as a REST error.
    constexpr IID kFeatureService = MakeGuid("{4B1E9C2A-7D3F-4E8B-9A6C-2F5D8E1B3C7A}");
    FdaCoreUtil::ChainError(MakeHResult(0x80040659), kFeatureService, nullptr);
    FdaCoreUtil::ChainError(E_FAIL, kFeatureService, u"Storing the feature failed");
    VARIANT response;
    VariantInit(&response);
    ComPtr<IJSONObject> error;
    if (SUCCEEDED(SynchronizeUtil::ReportError(500, 1016, u"Unable to apply the edits.", &error, response)))
        std::printf("REST error: %s\n", String(response.bstrVal).ToUtf8().c_str());
    VariantClear(&response);

    // The code and message an edit result carries for a feature its owner may not edit.
    LONG code = 0;
    BString description;
    SyncErrorManager::GetErrorCodeAndErrorDesc(tavoFSErrorOwnershipAccessDenied, code, description);
    std::printf("edit error %d: %s\n", code, String(description).ToUtf8().c_str());
}

}  // namespace demo
