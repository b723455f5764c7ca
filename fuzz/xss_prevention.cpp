// libFuzzer target of the XSS prevention of client text: encoding any text gives a text
// without markup characters whose entities decode back to the input, an encoded text is
// always valid, and a text found valid holds no "<" before a letter, "/", "!" or "?".
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/com/ErrorInfo.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

std::u16string Decode(std::u16string_view text) {
    static constexpr struct {
        std::u16string_view entity;
        char16_t c;
    } entities[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&#39;", u'\''}};
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == u'<' || text[i] == u'>' || text[i] == u'"' || text[i] == u'\'') std::abort();
        if (text[i] != u'&') {
            out += text[i++];
            continue;
        }
        bool known = false;
        for (const auto& e : entities) {
            if (text.substr(i, e.entity.size()) == e.entity) {
                out += e.c;
                i += e.entity.size();
                known = true;
                break;
            }
        }
        if (!known) std::abort();
    }
    return out;
}

bool HoldsMarkup(const std::u16string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        char16_t n = text[i + 1];
        if (text[i] == u'<' && ((n >= u'a' && n <= u'z') || (n >= u'A' && n <= u'Z') || n == u'/' || n == u'!' || n == u'?'))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ComPtr<IXssPrevention> xss = [] {
        ComPtr<IXssPrevention> p;
        if (FAILED(AfCreateInstance(CLSID_XssPrevention, p))) std::abort();
        return p;
    }();
    const std::u16string input = fuzzing::TextOf(data, size);
    BString text{std::u16string_view(input)};
    if (input.size() && !text.Get()) return 0;  // no memory for the text
    VARIANT_BOOL valid = 0;
    if (xss->Validate(text, &valid) != S_OK) std::abort();
    if ((valid == VARIANT_TRUE) == HoldsMarkup(input)) std::abort();
    BString encoded;
    HRESULT hr = xss->Encode(text, 0, &encoded);
    if (hr == E_OUTOFMEMORY) {
        SetErrorInfo(0, nullptr);
        return 0;
    }
    if (hr != S_OK) std::abort();
    if (Decode(encoded.view()) != input) std::abort();
    if (xss->Validate(encoded, &valid) != S_OK || valid != VARIANT_TRUE) std::abort();
    return 0;
}
