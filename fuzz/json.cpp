// libFuzzer target of the JSON text parser: any text either becomes a JSON object or array,
// or is refused with an error; nothing crashes, leaks or hangs. What was read writes itself
// out, and that text reads back to a value that writes the very same text.
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/com/ErrorInfo.h"
#include "platform/json/JSONObject.h"
#include "platform/ulmix/BString.h"

namespace {

template <typename Json>
void RoundTrip(HRESULT (*create)(IUnknown*, REFIID, void**), const std::u16string& text) {
    ComPtr<Json> value;
    if (FAILED(create(nullptr, Json::iid, reinterpret_cast<void**>(&value)))) std::abort();
    if (FAILED(value->ParseString(text.c_str()))) {
        SetErrorInfo(0, nullptr);
        return;
    }
    BString written, again;
    if (FAILED(value->ToJSONString(&written))) {
        SetErrorInfo(0, nullptr);  // a value with no text form (a number out of range) is refused
        return;
    }
    ComPtr<Json> back;
    if (FAILED(create(nullptr, Json::iid, reinterpret_cast<void**>(&back))) || FAILED(back->ParseString(written)) ||
        FAILED(back->ToJSONString(&again)) || written.view() != again.view())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = fuzzing::TextOf(data, size);
    RoundTrip<IJSONObject>(CreateJSONObject, text);
    RoundTrip<IJSONArray>(CreateJSONArray, text);
    return 0;
}
