// The version block of the library.
#pragma once

#include "platform/com/Export.h"

namespace quorvel {
inline constexpr int c_versionMajor = 0;
inline constexpr int c_versionMinor = 1;
// "major.minor", the text the library reports of itself.
QUORVEL_API const char* VersionText();
}  // namespace quorvel
