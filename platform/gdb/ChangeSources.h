// What a source of changes to check in (a delta file, a set of data changes) says about
// where it comes from: the release of the geodatabase that made it, its workspace, and the
// replica it belongs to.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

// The release the changes were written at.
struct QUORVEL_API IDataChangesRelease : IUnknown {
    static constexpr IID iid = MakeGuid("{CB41732D-EC82-4E84-BFC1-A9A1135B02B5}");
    virtual HRESULT get_MajorVersion(LONG* major) = 0;
    virtual HRESULT get_MinorVersion(LONG* minor) = 0;
    virtual HRESULT get_BugfixVersion(LONG* bugfix) = 0;
};

// The workspace that holds the changes: that of a set of data changes, and that of a delta
// database.
struct QUORVEL_API IDataChangesWorkspace : IUnknown {
    static constexpr IID iid = MakeGuid("{8612B096-C19B-4197-80AC-86961AC9426C}");
    virtual HRESULT get_Workspace(IUnknown** workspace) = 0;
};

struct QUORVEL_API IDeltaDatabaseWorkspace : IUnknown {
    static constexpr IID iid = MakeGuid("{5AD65C6F-FF05-4586-B014-D1ACCC32A1DE}");
    virtual HRESULT get_Workspace(IUnknown** workspace) = 0;
};

// The replica the changes belong to.
struct QUORVEL_API IDataChangesReplica : IUnknown {
    static constexpr IID iid = MakeGuid("{E0951743-0D52-42FF-AB5E-32D07B5B8951}");
    // The replica's name; an empty text when the changes name none.
    virtual HRESULT get_ReplicaName(BSTR* name) = 0;
};
