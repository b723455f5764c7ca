// Names of the replica log of a geodatabase and of its fields: one record per
// synchronisation event of a replica. The table is made with the catalog of every
// workspace. Every text is a plain identifier that needs no quoting in SQL and is no SQL
// keyword.
#pragma once

#include "platform/com/Types.h"

inline constexpr LPCOLESTR c_tnReplicaLog = u"ReplicaLog";
// 32-bit integers: the replica's id, the event (a synchronisation operation), its error code.
inline constexpr LPCOLESTR c_fnReplicaLogReplicaID = u"ReplicaID";
inline constexpr LPCOLESTR c_fnReplicaLogEvent = u"Event";
inline constexpr LPCOLESTR c_fnReplicaLogErrorCode = u"ErrorCode";
// A date.
inline constexpr LPCOLESTR c_fnReplicaLogDate = u"LogDate";
// 32-bit integers; -1 until written.
inline constexpr LPCOLESTR c_fnReplicaLogSourceBeginGen = u"SourceBeginGen";
inline constexpr LPCOLESTR c_fnReplicaLogSourceEndGen = u"SourceEndGen";
inline constexpr LPCOLESTR c_fnReplicaLogTargetGen = u"TargetGen";
