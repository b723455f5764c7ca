// Registration of the geodatabase classes with the class registry.
#pragma once

class ClassRegistry;

void RegisterGdbClasses(ClassRegistry& registry);
