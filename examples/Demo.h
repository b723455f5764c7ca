// The demo's sections, one per area of the library; main runs them in order.
#pragma once

#include <string>

namespace demo {
// 16-bit text as UTF-8 for printing (characters outside ASCII as '?').
std::string Narrow(const char16_t* text);

void ShowPlatformCore();
void ShowFrame();
void ShowErrors();
void ShowEditResults();
void ShowGeodatabase();
void ShowSyncResult();
}  // namespace demo
