#pragma once

class ClassRegistry;

// Registers the feature-service platform classes (called once from RegisterPlatformClasses).
void RegisterServiceClasses(ClassRegistry& registry);
