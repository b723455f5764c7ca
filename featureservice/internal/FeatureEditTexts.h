// Texts of the checks and writes of a client's edit: the place text of log lines and the
// rejections that the service turns into a feature's edit result.
#pragma once

#include "frame/Entry.h"
#include "frame/SyncErrorManager.h"
#include "platform/service/ServiceEnums.h"
#include "platform/ulmix/String.h"

namespace FeatureEditTexts {

// "Layer: <name>" for a feature, "Table: <name>" for a table row.
inline String PlaceText(tavoGFSObjectState state, const String& layerName) {
    String place;
    place.Format(state == tavoGFSObjectStateFeature ? u"Layer: %s" : u"Table: %s", layerName.view());
    return place;
}

// The edit-error message of the value, formatted with the name when one is given.
inline String Message(tavoFSBaseClassErrors value, const OLECHAR* name) {
    LONG code = 0, messageId = 0;
    SyncErrorManager::GetErrorCodeAndResourceId(value, code, messageId);
    String message;
    if (name) {
        message.Format(static_cast<UINT>(messageId), GetResourceModule(), name);
    } else {
        message.LoadStringW(static_cast<UINT>(messageId), GetResourceModule());
    }
    return message;
}

// Hands out the code and a new description of the value; E_FAIL.
inline HRESULT Reject(tavoFSBaseClassErrors value, const OLECHAR* name, LONG* errorCode, BSTR* errorDescription) {
    LONG code = 0, messageId = 0;
    SyncErrorManager::GetErrorCodeAndResourceId(value, code, messageId);
    BSTR text = Message(value, name).MakeBSTR();
    if (!text) return E_OUTOFMEMORY;
    *errorCode = code;
    *errorDescription = text;
    return E_FAIL;
}

}  // namespace FeatureEditTexts
