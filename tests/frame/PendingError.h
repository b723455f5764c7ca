// The thread's COM error info, for tests of operations that read, keep or consume it.
#pragma once

#include <optional>
#include <string>

#include "platform/com/ErrorInfo.h"
#include "platform/ulmix/BString.h"

namespace testing_support {

// Puts a fresh, unchained error with this description on the thread.
inline void SetPendingError(const OLECHAR* description) {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create))) return;
    create->SetDescription(description);
    ComPtr<IErrorInfo> info(create.Get());
    SetErrorInfo(0, info);
}

// The description of the thread's error, which stays on the thread; nullopt without one.
inline std::optional<std::u16string> PendingDescription() {
    ComPtr<IErrorInfo> info;
    GetErrorInfo(0, &info);
    if (!info) return std::nullopt;
    BString text;
    info->GetDescription(&text);
    SetErrorInfo(0, info);
    return std::u16string(text.view());
}

}  // namespace testing_support
