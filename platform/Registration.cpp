// The one place that lists every platform class. Each folder of the platform registers its
// own classes through one function called from here.
#include "platform/gdb/GdbRegistration.h"
#include "platform/gdb/PropertySet.h"
#include "platform/geometry/GeometryRegistration.h"
#include "platform/json/JSONObject.h"
#include "platform/pellax/ServerWorld.h"
#include "platform/service/ServiceRegistration.h"
#include "platform/ulmix/Archives.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ReplicaFileLog.h"
#include "platform/zendar/ErrorDescription.h"

void RegisterPlatformClasses(ClassRegistry& registry) {
    RegisterObjectClasses(registry);
    RegisterUlmixClasses(registry);
    RegisterArchiveClasses(registry);
    RegisterGdbClasses(registry);
    RegisterGeometryClasses(registry);
    RegisterJSONClasses(registry);
    RegisterZendarClasses(registry);
    RegisterServiceClasses(registry);
    RegisterPellaxClasses(registry);
}
