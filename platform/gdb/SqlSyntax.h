// Names as SQL of a workspace writes them: "db.owner.table.column".
#pragma once

#include "platform/com/Unknown.h"

struct QUORVEL_API ISQLSyntax : IUnknown {
    static constexpr IID iid = MakeGuid("{18E2854E-EDC8-11D2-AAEF-00C04FA37849}");
    // "db.owner.table", "owner.table" or "table"; absent parts are empty. E_INVALIDARG for
    // an empty name or one of more than three parts.
    virtual HRESULT ParseTableName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table) = 0;
    // The same with a column after the table: up to four parts.
    virtual HRESULT ParseColumnName(LPCOLESTR fullName, BSTR* database, BSTR* owner, BSTR* table, BSTR* column) = 0;
    // Workspaces with owner-qualified names give "owner.table" (with "db." in front when a
    // database is given); the others the table alone.
    virtual HRESULT QualifyTableName(LPCOLESTR database, LPCOLESTR owner, LPCOLESTR table, BSTR* fullName) = 0;
    virtual HRESULT QualifyColumnName(LPCOLESTR table, LPCOLESTR column, BSTR* fullName) = 0;
};

// Edit sessions: an edit session is a transaction of the workspace, each edit operation a
// savepoint inside it.
struct QUORVEL_API IWorkspaceEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{995D5C92-15C6-11D2-89ED-006097AFF44E}");
    virtual HRESULT StartEditing(VARIANT_BOOL withUndoRedo) = 0;
    // Commits (saveEdits) or rolls back everything since StartEditing.
    virtual HRESULT StopEditing(VARIANT_BOOL saveEdits) = 0;
    virtual HRESULT IsBeingEdited(VARIANT_BOOL* edited) = 0;
    virtual HRESULT StartEditOperation() = 0;
    virtual HRESULT StopEditOperation() = 0;
    // Undoes what the open edit operation did.
    virtual HRESULT AbortEditOperation() = 0;
};
