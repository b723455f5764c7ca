// The engine's connections opened in the scope are opened on the fault VFS (FaultVfs.h), for
// the test folders that reach the engine's own classes.
#pragma once

#include "platform/gdb/internal/Connection.h"
#include "tests/support/FaultVfs.h"

namespace testing_support {

class EngineOnFaultVfs {
public:
    EngineOnFaultVfs() {
        FaultVfs::Get();
        gdb::Connection::UseVfs(FaultVfs::kName);
    }
    ~EngineOnFaultVfs() {
        FaultVfs::Get().Disarm();
        gdb::Connection::UseVfs(nullptr);
    }
    EngineOnFaultVfs(const EngineOnFaultVfs&) = delete;
    EngineOnFaultVfs& operator=(const EngineOnFaultVfs&) = delete;
};

}  // namespace testing_support
