// Enumerations of the replica model: kinds of delta database, kinds of change, and the
// state and message type a data-change message records.
#pragma once

#include "platform/com/Types.h"

// The kind of database a data-change message is written into. Value 2 names no database.
enum tavoExportDataChangesOption : LONG {
    tavoExportToPersonalGDB = 1,  // ".mdb"
    tavoExportToFileGDB = 3,      // ".gdb"
    tavoExportToMobileGDB = 4,    // ".geodatabase" (SQLite)
};

enum tavoDataChangeType : LONG {
    tavoDataChangeTypeInsert = 0,
    tavoDataChangeTypeUpdate = 1,
    tavoDataChangeTypeDelete = 2,
};

enum tavoReplicaState : LONG {
    tavoReplicaStateSendingData = 1,
    tavoReplicaStateWaitingForData = 2,
    tavoReplicaStateSendingAcknowledgment = 4,
};

// The kind of message a replica sends; its values belong to the replica model and pass
// through the library unchanged.
enum tavoReplicaMessageType : LONG {};
