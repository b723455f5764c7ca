/*
 * Returns a static literal, kept equal to the header's numbers by hand.
 */
#include "resources/Version.h"

namespace quorvel {
const char* VersionText() { return "0.1"; }
}  // namespace quorvel
