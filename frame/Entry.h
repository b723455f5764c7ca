// The library's entry point and the module that every localized message is loaded from.
#pragma once

#include "platform/com/Module.h"

// Runs at load (process attach) and unload (process detach); TRUE for every reason. At attach
// it turns off thread notifications and takes the localized resource module, keeping the
// library's own module when there is none; at detach it frees the resource module unless
// that is the library's own.
QUORVEL_API BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

// The module that holds the localized string table; valid after process attach.
QUORVEL_API HMODULE GetResourceModule();
