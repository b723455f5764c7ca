// Small readers shared by the JSON tests.
#pragma once

#include <string>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"

// The JSON text of an object, array or writer ("" when it has none).
template <typename T>
std::u16string Text(T* node) {
    BSTR text = nullptr;
    HRESULT hr = node->ToJSONString(&text);
    EXPECT_EQ(hr, S_OK);
    std::u16string s(text ? text : u"", SysStringLen(text));
    SysFreeString(text);
    return s;
}

// The description of the thread's error, which is taken off the thread.
inline std::u16string TakeErrorDescription() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return u"<no error info>";
    BSTR d = nullptr;
    info->GetDescription(&d);
    std::u16string s(d ? d : u"");
    SysFreeString(d);
    return s;
}
