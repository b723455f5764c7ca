// The result of one edit that a feature service applied or refused, and its JSON for the
// service's client. Results belong to their creator until they are handed to a
// TableSyncResults (TableSyncResults.h).
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Types.h"
#include "platform/ulmix/String.h"

struct IJSONObject;
struct IJSONWriter;

class QUORVEL_API FSEditResult {
public:
    FSEditResult() = default;
    FSEditResult(const FSEditResult&) = default;
    FSEditResult& operator=(const FSEditResult&) = default;
    // Subclasses are deleted through this class by their owner.
    virtual ~FSEditResult() = default;

    // Texts may be null (the empty text). A VARIANT_BOOL counts as true only when it is -1.
    // Init clears the extended-code mark and keeps the change type and extended code.
    HRESULT Init(LONG code, const OLECHAR* description, const OLECHAR* globalId, LONGLONG oid,
                 VARIANT_BOOL succeeded);
    // As Init, with an extended code that is to be reported.
    HRESULT InitEx(LONG code, LONG extendedCode, const OLECHAR* description, const OLECHAR* globalId,
                   LONGLONG oid, VARIANT_BOOL succeeded);
    // As Init, with the kind of change of a synchronisation result.
    HRESULT InitWithSyncResult(LONG code, const OLECHAR* description, const OLECHAR* globalId, LONGLONG oid,
                               VARIANT_BOOL succeeded, int changeType);

    // Every getter gives E_POINTER for a null out-parameter; the text getters hand out a new
    // BSTR the caller frees (E_OUTOFMEMORY when it cannot be made).
    HRESULT GetCode(LONG* code) const;
    HRESULT GetDescription(BSTR* description) const;
    HRESULT GetGlobalID(BSTR* globalId) const;
    HRESULT GetOID(LONGLONG* oid) const;
    HRESULT GetSucceeded(VARIANT_BOOL* succeeded) const;
    HRESULT GetChangeType(int* changeType) const;
    // The stored value, whether or not it is marked to be reported.
    HRESULT GetExtendedCode(LONG* extendedCode) const;
    HRESULT IsExtendedCodeSet(VARIANT_BOOL* isSet) const;

    HRESULT SetGlobalID(const OLECHAR* globalId);
    HRESULT SetDescription(const OLECHAR* description);
    HRESULT SetObjectID(LONGLONG oid);
    HRESULT SetCode(LONG code);
    HRESULT SetSucceeded(VARIANT_BOOL succeeded);
    // Stores the code and marks it to be reported.
    HRESULT SetExtendedCode(LONG extendedCode);

    // Both forms give the same members in the same order: "objectId" (when the id is 0 or
    // more), "globalId" (when not empty), "success", and for a failed edit "error" holding
    // "code", "extendedCode" (when marked) and "description".
    //
    // Adds the members to `json`; "globalId" only when includeGlobalId is -1. The object's
    // 64-bit side carries the id. When that side or the "error" object cannot be had, the
    // failure is returned before anything is added; a failed addition is returned.
    HRESULT QueryJSONObject(VARIANT_BOOL includeGlobalId, IJSONObject* json) const;
    // Writes the result as one unnamed object. The writer's 64-bit side carries the id;
    // without it the failure is returned before anything is written. A failed write is
    // returned.
    HRESULT AddToJSONWriter(IJSONWriter* writer) const;

private:
    // Where the members go: a JSON object or a JSON writer.
    class JSONSink;
    HRESULT WriteMembers(bool withGlobalId, JSONSink& sink) const;

    LONG m_code = -1;
    String m_description;
    String m_globalId;
    LONGLONG m_oid = -1;
    bool m_succeeded = false;
    int m_changeType = -1;
    LONG m_extendedCode = -1;
    VARIANT_BOOL m_extendedCodeSet = VARIANT_FALSE;
};
