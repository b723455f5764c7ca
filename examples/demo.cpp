// A short tour of what Quorvel does so far.
#include <cstdio>

#include "examples/Demo.h"
#include "platform/ulmix/FileSystem.h"
#include "resources/Version.h"

namespace demo {
// Keeps ASCII and puts a question mark for every other UTF-16 unit, so a character outside the
// basic plane gives two. Null gives an empty string.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}

// An existing folder is kept with its files, which lets one demo open what an earlier one wrote.
std::filesystem::path Folder() {
    std::filesystem::path folder = std::filesystem::path(GetTempDirectory().ToUtf8()) / "quorvel-demo";
    std::filesystem::create_directories(folder);
    return folder;
}
}  // namespace demo

int main() {
    std::printf("Quorvel %s\n", quorvel::VersionText());
    demo::ShowPlatformCore();
    demo::ShowFrame();
    demo::ShowErrors();
    demo::ShowEditResults();
    demo::ShowClientEdits();
    demo::ShowGeodatabase();
    demo::ShowLayerDescription();
    demo::ShowOrderedSources();
    demo::ShowUtilityNetwork();
    // Must run before the two copies below, which open the geodatabase it creates.
    demo::ShowSyncResult();
    demo::ShowRowCopy();
    demo::ShowServerCopy();
    demo::ShowReplicaCreation();
    demo::ShowExtraction();
    demo::ShowFeatureServiceExtraction();
    return 0;
}
