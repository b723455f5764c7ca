/*
 * Turns the reason of a failed edit into an error code and a message. One fixed table serves both
 * lookups by edit error value, through FindRow; internal edit errors share a single code and
 * bypass the table. The description methods join their own text with the COM error pending on the
 * thread. GetSyncErrorDesc stands apart: it asks a platform object for the text of a
 * synchronisation code.
 */
#include "frame/SyncErrorManager.h"

#include <iterator>

#include "frame/Entry.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/ErrorDescription.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace {

struct ErrorRow {
    LONG code;
    LONG value;
    LONG messageId;
};

// Codes 1000 to 1031 are feature edits, 1100 to 1108 utility-network associations and
// subnetwork sources, 1200 to 1207 3D assets, 2000 to 2009 whole layers and edit sessions.
// Other modules keep the codes: their order and numbers never change.
constexpr ErrorRow c_errorTable[] = {
    {1000, 0, 112},  {1001, 1, 113},  {1002, 2, 114},  {1003, 4, 123},  {1004, 5, 115},  {1005, 6, 116},
    {1006, 7, 121},  {1007, 8, 124},  {1008, 9, 125},  {1009, 10, 126}, {1010, 11, 127}, {1011, 12, 128},
    {1013, 13, 129}, {1014, 3, 117},  {1015, 14, 118}, {1016, 15, 122}, {1017, 16, 130}, {1018, 17, 131},
    {1019, 18, 132}, {1020, 19, 119}, {1021, 20, 120}, {1022, 21, 133}, {1023, 22, 134}, {1024, 26, 138},
    {1025, 28, 139}, {1026, 29, 140}, {1027, 30, 141}, {1028, 31, 151}, {1029, 62, 179}, {1030, 63, 180},
    {1031, 64, 182}, {1100, 32, 152}, {1101, 33, 153}, {1102, 34, 154}, {1103, 35, 155}, {1104, 36, 156},
    {1105, 37, 157}, {1106, 38, 160}, {1107, 39, 161}, {1108, 40, 162}, {1200, 48, 171}, {1201, 49, 172},
    {1202, 56, 173}, {1203, 57, 174}, {1204, 58, 175}, {1205, 59, 176}, {1206, 60, 177}, {1207, 61, 178},
    {2000, 23, 135}, {2001, 24, 136}, {2002, 25, 137}, {2003, 41, 164}, {2004, 42, 165}, {2005, 43, 166},
    {2006, 44, 167}, {2007, 45, 168}, {2008, 46, 169}, {2009, 47, 170},
};
static_assert(std::size(c_errorTable) == 58);

// The row of the value, searched from the last row to the first; row 0 (value 0) when the
// value has none.
const ErrorRow& FindRow(LONG value) {
    // Values do not rise with the codes, so rows are compared and not indexed: value 3 gives code
    // 1014 and message 117, while value 4 gives code 1003 and message 123.
    for (auto row = std::rbegin(c_errorTable); row != std::rend(c_errorTable); ++row)
        if (row->value == value) return *row;
    return c_errorTable[0];
}

}  // namespace

bool SyncErrorManager::GetErrorCodeAndResourceId(tavoFSBaseClassErrors value, LONG& code, LONG& messageId) {
    const ErrorRow& row = FindRow(value);
    code = row.code;
    messageId = row.messageId;
    return true;
}

bool SyncErrorManager::GetErrorCodeAndErrorDesc(tavoFSBaseClassErrors value, LONG& code, BString& description) {
    description.Empty();
    GdbCoreUtil::GetChainedErrorDescription(&description, VARIANT_TRUE, VARIANT_TRUE);

    String message;
    // Without this branch the value, which has no row, would fall back to row 0 and put message
    // 112 in front of the real error.
    if (value == tavoFSErrorFromErrorInfo) {
        code = 0;
    } else {
        const ErrorRow& row = FindRow(value);
        code = row.code;
        message.LoadStringW(static_cast<UINT>(row.messageId), GetResourceModule());
    }

    // Without chained text the message stands alone; without a message the chained text stays as
    // it is, with no leading blank.
    if (description.IsEmpty()) {
        description = message;
    } else if (!message.IsEmpty()) {
        String combined = message + u" ";
        combined += description.view();
        description = combined;
    }
    return true;
}

bool SyncErrorManager::GetInternalErrorCodeAndDescription(tavoFSBaseClassInternalEditError value, LONG& code,
                                                          BString& description) {
    code = 1060;
    if (value == tavoFSInternalErrorCreateRowBuffer) description = u"Rowbuffer creation failed.";

    ComPtr<IErrorInfo> info;
    // This takes the error off the thread, so a second call finds none. The pointer is tested and
    // not the result, because having no pending error is not a failure.
    GetErrorInfo(0, &info);
    if (!info) return true;
    BString pending;
    info->GetDescription(&pending);
    if (!pending.IsEmpty()) {
        if (!description.IsEmpty()) description.Append(u" ");
        description.Append(pending);
    }
    return true;
}

namespace SynchronizeUtil {

// A failure to create the object or to get its interface is returned before description is
// written.
HRESULT GetSyncErrorDesc(LONG syncErrorCode, BSTR* description) {
    if (!description) return E_POINTER;
    ComPtr<IUnknown> object;
    HRESULT hr = AfCreateInstance(CLSID_ErrorDescription, object);
    if (FAILED(hr)) return hr;
    ComPtr<IErrorDescription> texts;
    hr = object.As(texts);
    if (FAILED(hr)) return hr;
    return texts->GetErrorDescription(syncErrorCode, description);
}

}  // namespace SynchronizeUtil
