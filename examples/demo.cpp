// A short tour of what Quorvel does so far.
#include <cstdio>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/Variant.h"
#include "resources/Version.h"

namespace {
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}
}  // namespace

int main() {
    std::printf("Quorvel %s\n", quorvel::VersionText());

    GUID id;
    CoCreateGuid(&id);
    char16_t text[39];
    StringFromGUID2(id, text, 39);
    std::printf("a new replica id: %s\n", Narrow(text).c_str());

    VARIANT v, s;
    VariantInit(&v);
    VariantInit(&s);
    v.vt = VT_R8;
    v.dblVal = 1234.5;
    if (SUCCEEDED(VariantChangeType(&s, &v, 0, VT_BSTR)))
        std::printf("the double 1234.5 as text: %s\n", Narrow(s.bstrVal).c_str());
    VariantClear(&s);
    return 0;
}
