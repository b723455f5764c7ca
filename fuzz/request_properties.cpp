// libFuzzer target of the request-properties text of a log line (RequestPropertiesHelper):
// any text gives either the fixed note, for text that is no JSON object, or the object's
// compact JSON in which no secret survives: every member whose name tells of a secret holds
// the mask, and so does every such "name=value" parameter inside a text, at any depth.
#include <array>
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/com/ErrorInfo.h"
#include "platform/json/JSONObject.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/ServerIdentity.h"

namespace {

constexpr std::u16string_view kMask = u"********";

bool TellsOfASecret(std::u16string_view name) {
    static constexpr std::array<std::u16string_view, 11> words = {
        u"token", u"password", u"passwd", u"secret", u"apikey", u"api_key", u"credential",
        u"cookie", u"authorization", u"referer", u"referrer"};
    std::u16string folded(name);
    for (char16_t& c : folded)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    for (std::u16string_view w : words)
        if (folded.find(w) != std::u16string::npos) return true;
    return false;
}

// Every "name=value" in the text whose name tells of a secret has the mask for its value.
void CheckParameters(std::u16string_view text) {
    auto delimiter = [](char16_t c) { return c == u'?' || c == u'&' || c == u';' || c == u' ' || c == u'"'; };
    for (size_t eq = text.find(u'='); eq != std::u16string_view::npos; eq = text.find(u'=', eq + 1)) {
        size_t start = eq;
        while (start > 0 && !delimiter(text[start - 1]) && text[start - 1] != u'=') --start;
        if (start == eq || !TellsOfASecret(text.substr(start, eq - start))) continue;
        size_t end = eq + 1;
        while (end < text.size() && text[end] != u'&' && text[end] != u'#' && text[end] != u' ' && text[end] != u'"') ++end;
        if (text.substr(eq + 1, end - eq - 1) != kMask) std::abort();
    }
}

void CheckArray(IJSONArray* array);

void CheckValue(const Variant& value) {
    if (value.vt == VT_BSTR) {
        CheckParameters(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
    } else if (value.vt == VT_UNKNOWN) {
        ComPtr<IJSONObject> object(value.punkVal);
        ComPtr<IJSONArray> array(value.punkVal);
        if (object) {
            LONG count = 0;
            object->get_MemberCount(&count);
            for (LONG i = 0; i < count; ++i) {
                BString name;
                Variant member;
                if (FAILED(object->GetMember(i, &name, &member))) std::abort();
                if (TellsOfASecret(name.view()) &&
                    (member.vt != VT_BSTR || std::u16string_view(member.bstrVal, SysStringLen(member.bstrVal)) != kMask))
                    std::abort();
                CheckValue(member);
            }
        } else if (array) {
            CheckArray(array);
        }
    }
}

void CheckArray(IJSONArray* array) {
    LONG count = 0;
    array->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        Variant element;
        if (FAILED(array->GetVariant(i, &element))) std::abort();
        CheckValue(element);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = fuzzing::TextOf(data, size);
    const RequestPropertiesHelper helper(text.c_str());
    const String redacted = helper.ToString(true);
    ComPtr<IJSONObject> input;
    if (FAILED(CreateJSONObject(nullptr, IJSONObject::iid, reinterpret_cast<void**>(&input)))) std::abort();
    const bool isObject = SUCCEEDED(input->ParseString(text.c_str()));
    SetErrorInfo(0, nullptr);
    const String plain = helper.ToString(false);
    if (!isObject) {
        // The note, never the text itself.
        if (redacted.view() != plain.view() || redacted.view().find(u"request properties") == std::u16string_view::npos)
            std::abort();
        return 0;
    }
    // Unredacted, the text is the object's own compact JSON.
    BString own;
    if (SUCCEEDED(input->ToJSONString(&own)) && own.view() != plain.view()) std::abort();
    SetErrorInfo(0, nullptr);
    ComPtr<IJSONObject> masked;
    if (FAILED(CreateJSONObject(nullptr, IJSONObject::iid, reinterpret_cast<void**>(&masked)))) std::abort();
    if (FAILED(masked->ParseString(redacted))) {
        // Only text that the object could not write out (a number without a text form) is
        // rendered as the note.
        if (redacted.view().find(u"request properties") == std::u16string_view::npos) std::abort();
        SetErrorInfo(0, nullptr);
        return 0;
    }
    Variant root;
    root.vt = VT_UNKNOWN;
    root.punkVal = masked.Detach();
    CheckValue(root);
    return 0;
}
