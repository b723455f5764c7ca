// QUORVEL_API marks what the two shared libraries export: the interfaces, classes,
// functions and class ids that callers use. Everything else is built with hidden
// visibility, so the engine's and the library's own workings stay inside them.
#pragma once

#if defined(__GNUC__)
#define QUORVEL_API __attribute__((visibility("default")))
#else
#define QUORVEL_API
#endif
