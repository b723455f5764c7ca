// Registers the geometry and spatial-reference classes (called once from
// RegisterPlatformClasses).
#pragma once

class ClassRegistry;

void RegisterGeometryClasses(ClassRegistry& registry);
