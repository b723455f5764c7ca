// The edit error table: from the reason an edit of a feature-service client failed to the
// error code of its edit result and REST response, and to its message.
#pragma once

#include "platform/gdb/Enums.h"
#include "platform/ulmix/BString.h"

class QUORVEL_API SyncErrorManager {
public:
    SyncErrorManager() = default;
    SyncErrorManager(const SyncErrorManager&) = default;
    // The table has no state: assignment leaves the object as it is.
    SyncErrorManager& operator=(const SyncErrorManager&) { return *this; }

    // The code and message id of the value; a value without a row takes the row of value
    // 0 (code 1000, message 112). Always true.
    static bool GetErrorCodeAndResourceId(tavoFSBaseClassErrors value, LONG& code, LONG& messageId);
    // The code and the message of the value, the message followed by a blank and the
    // chained description of the thread's COM error when there is one (the error stays on
    // the thread). Value 27 gives code 0 and the chained description alone. Texts with
    // "%s" keep the placeholder for the caller to fill. Always true.
    static bool GetErrorCodeAndErrorDesc(tavoFSBaseClassErrors value, LONG& code, BString& description);
    // Code 1060. Value 0 sets the description to "Rowbuffer creation failed."; for other
    // values the caller's description stays. The description of the thread's COM error
    // (consumed) is appended after a blank. Always true.
    static bool GetInternalErrorCodeAndDescription(tavoFSBaseClassInternalEditError value, LONG& code,
                                                   BString& description);
};

namespace SynchronizeUtil {

// The platform's text of a synchronisation error code, as a new BSTR the caller frees;
// the failure of the error-description object when it cannot be had.
QUORVEL_API HRESULT GetSyncErrorDesc(LONG syncErrorCode, BSTR* description);

}  // namespace SynchronizeUtil
