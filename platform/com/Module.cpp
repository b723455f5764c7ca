/*
 * Creates and frees module records, with an atomic count of those alive.
 */
#include "platform/com/Module.h"

#include <atomic>
#include <new>

namespace {
std::atomic<int64_t> g_liveModules{0};
}

HMODULE CreateModuleRecord(std::string name, std::string path) {
    auto* m = new (std::nothrow) ModuleRecord();
    if (!m) return nullptr;
    m->name = std::move(name);
    m->path = std::move(path);
    g_liveModules.fetch_add(1);
    return m;
}

BOOL FreeLibrary(HMODULE module) {
    // A record whose freeable flag is false is refused before the delete, so neither it nor the
    // count changes.
    if (!module || !module->freeable) return FALSE;
    delete module;
    g_liveModules.fetch_sub(1);
    return TRUE;
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
    if (!module) return FALSE;
    module->threadCallsDisabled = true;
    return TRUE;
}

int64_t LiveModuleRecords() { return g_liveModules.load(); }
