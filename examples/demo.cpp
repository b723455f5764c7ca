// A short tour of what Quorvel does so far.
#include <cstdio>

#include "examples/Demo.h"
#include "resources/Version.h"

namespace demo {
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}
}  // namespace demo

int main() {
    std::printf("Quorvel %s\n", quorvel::VersionText());
    demo::ShowPlatformCore();
    demo::ShowFrame();
    demo::ShowErrors();
    demo::ShowEditResults();
    demo::ShowGeodatabase();
    demo::ShowSyncResult();
    return 0;
}
