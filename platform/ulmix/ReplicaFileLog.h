// The replica log: progress, errors, timings and debug detail of replica creation and
// synchronisation, written to a file.
//
// Settings (Settings.h):
//   [ReplicaLog]  File = /path/replica.log   where lines go (default: nowhere)
//                 Level = 5                  levels up to this one are written (default 1)
// A line (UTF-8, tab-separated, escaped as in the server log, see ServerLogger.h):
//   <UTC time> <level> <message code> <source> <second text> <third text> <seconds> <message>
// with seconds empty for LogMessage.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/ulmix/ClassRegistry.h"

// The texts are read up to their terminating zero, so BSTRs and plain texts both serve;
// a null text is empty.
struct QUORVEL_API IReplicaFileLog : IUnknown {
    static constexpr IID iid = MakeGuid("{A3E83761-3853-4E30-BB62-25146121CC38}");
    // Writes one line when the level is enabled; S_OK either way.
    virtual HRESULT LogMessage(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third,
                               const OLECHAR* message, LONG level, LONG code) = 0;
    virtual HRESULT LogMessageWithTime(const OLECHAR* source, const OLECHAR* second, const OLECHAR* third,
                                       const OLECHAR* message, LONG level, LONG code, double seconds) = 0;
    // E_POINTER for a null out-parameter.
    virtual HRESULT WillLog(LONG level, VARIANT_BOOL* enabled) = 0;

protected:
    ~IReplicaFileLog() = default;
};

QUORVEL_API inline constexpr CLSID CLSID_ReplicaFileLog = MakeGuid("{8824B40A-13FD-42B5-AD08-097A5566B917}");

// Registers the classes of this folder (the replica log).
void RegisterUlmixClasses(ClassRegistry& registry);
