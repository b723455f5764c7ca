#include "frame/Entry.h"

#include "platform/ulmix/Locale.h"
#include "resources/Messages.h"

namespace {

// Written only by the entry point.
HMODULE g_libraryModule = nullptr;
HMODULE g_resourceModule = nullptr;

// The library's own module: it holds the U.S. English string table and is never freed.
HMODULE OwnModule() {
    static HMODULE record = [] {
        auto* r = new ModuleRecord();
        r->name = "quorvel";
        r->freeable = false;
        for (const quorvel::MessageText& m : quorvel::MessageTable()) r->strings.emplace(m.id, m.text);
        return r;
    }();
    return record;
}

// The loader's calls: the entry runs once the library is loaded and again before it goes.
__attribute__((constructor)) void OnLibraryLoad() { DllMain(OwnModule(), DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor)) void OnLibraryUnload() { DllMain(g_libraryModule, DLL_PROCESS_DETACH, nullptr); }

}  // namespace

BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH: {
            DisableThreadLibraryCalls(module);
            g_libraryModule = module;
            HMODULE localized = TAVOLocale::LoadLocalizedRes(module);
            g_resourceModule = localized ? localized : module;
            break;
        }
        case DLL_PROCESS_DETACH:
            if (g_resourceModule && g_resourceModule != g_libraryModule) FreeLibrary(g_resourceModule);
            g_resourceModule = g_libraryModule;
            break;
        default:
            break;
    }
    return TRUE;
}

HMODULE GetResourceModule() { return g_resourceModule; }
