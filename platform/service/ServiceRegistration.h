#pragma once

#include "platform/com/Unknown.h"

class ClassRegistry;

// Registers the feature-service platform classes (called once from RegisterPlatformClasses).
void RegisterServiceClasses(ClassRegistry& registry);

// The factory of CLSID_FSFieldsIndexes (no outer object).
HRESULT CreateFSFieldsIndexes(IUnknown* outer, REFIID riid, void** ppv);
