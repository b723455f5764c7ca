#pragma once

class ClassRegistry;

// The classes of the feature-service descriptions (AccessControl.h, XssPrevention.h) and of
// time (Time.h); called from RegisterServiceClasses.
void RegisterLayerServiceClasses(ClassRegistry& registry);
void RegisterTimeClasses(ClassRegistry& registry);
