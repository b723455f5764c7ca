/*
 * Prints a newly made GUID as text, then the double 1234.5 turned into text by a variant
 * conversion.
 */
#include <cstdio>

#include "examples/Demo.h"
#include "platform/com/Guid.h"
#include "platform/com/Variant.h"

namespace demo {

void ShowPlatformCore() {
    std::printf("\n== platform core ==\n");
    GUID id;
    CoCreateGuid(&id);
    // A GUID with braces and hyphens takes 38 characters, and the terminator makes 39.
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
}

}  // namespace demo
