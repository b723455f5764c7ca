// The printer of object-id sets into the replica log (debug detail, level 100, code 90015),
// in lines of a batch of ids each.
#pragma once

#include "platform/gdb/FidSet.h"
#include "platform/ulmix/ReplicaFileLog.h"

namespace SynchronizeUtil {

// One process-wide printer, the current one, serves SynchronizeUtil::PrintFidSet. It is
// neither made nor changed under a lock: callers use it from one thread at a time.
class QUORVEL_API FidSetPrinter {
public:
    // The current printer; when there is none, a new one with the defaults, which
    // ReleaseFidSetPrinter deletes.
    static FidSetPrinter& GetFidSetPrinter();
    // Ends the current printer: the one GetFidSetPrinter made is deleted; a printer of a
    // caller's own (on the stack, a member) only stops being current, for its owner to end.
    static void ReleaseFidSetPrinter();

    // The defaults; the new printer becomes the current one when there is none.
    FidSetPrinter();
    // Stops being the current printer.
    ~FidSetPrinter();
    FidSetPrinter(const FidSetPrinter&) = delete;
    // Copies the settings; which printer is current does not change.
    FidSetPrinter& operator=(const FidSetPrinter& other);

    void ResetToDefaults();
    // Also print a set without ids (only its size line, when that is on).
    void SetOutputEmptyFidSets(bool print) { m_printWhenEmpty = print; }
    // Write a line with the set's size before the ids.
    void SetOutputCount(bool output) { m_outputCount = output; }
    // Ids per line; values below 1 mean 100.
    void SetBatchSize(LONG size) { m_batchSize = size; }

    // Writes the ids, after resetting the set's walk, as lines of
    //   "<prefix> Print batch: <n>. [id, id, ...]"
    // numbered from 1, with (sourceMethod, secondText, thirdText). Nothing for a null set or
    // log; S_OK always.
    HRESULT PrintFidSet(IFIDSet* ids, IReplicaFileLog* log, LPCOLESTR prefix, LPCOLESTR sourceMethod,
                        LPCOLESTR thirdText, LPCOLESTR secondText) const;

private:
    static constexpr LONG c_defaultBatchSize = 100;

    bool m_printWhenEmpty = false;
    bool m_outputCount = false;
    LONG m_batchSize = c_defaultBatchSize;
};

// Prints with the current printer (made on first use).
QUORVEL_API HRESULT PrintFidSet(IFIDSet* ids, IReplicaFileLog* log, LPCOLESTR prefix, LPCOLESTR sourceMethod,
                    LPCOLESTR thirdText, LPCOLESTR secondText);

}  // namespace SynchronizeUtil
