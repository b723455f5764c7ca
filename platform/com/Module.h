// Module records: what stands for a loaded module (the library, a localized resource
// module). A record keeps its name, its file and its string table.
#pragma once

#include <map>
#include <string>

#include "platform/com/Types.h"

struct ModuleRecord {
    std::string name;  // UTF-8
    std::string path;  // UTF-8; empty for the library's own record
    std::map<UINT, std::u16string> strings;
    bool threadCallsDisabled = false;
    bool freeable = true;  // false for the library's own record
};

using HMODULE = ModuleRecord*;
using HINSTANCE = ModuleRecord*;

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// A new module record that FreeLibrary may free.
QUORVEL_API HMODULE CreateModuleRecord(std::string name, std::string path);
// Frees a record made by CreateModuleRecord; FALSE for null or a record that is not freeable.
QUORVEL_API BOOL FreeLibrary(HMODULE module);
QUORVEL_API BOOL DisableThreadLibraryCalls(HMODULE module);
// Number of records made by CreateModuleRecord and not yet freed.
QUORVEL_API int64_t LiveModuleRecords();
