// The release of the geodatabase format a workspace was made at. It is kept in the
// workspace's catalog, written when the workspace is created: the release the connection
// property "RELEASE" names ("major.minor.bugfix", three integers from 0) or, without it,
// the platform's own release, kPlatformRelease. A workspace made before the catalog kept
// its release reports the platform's own.
#pragma once

#include "platform/com/Unknown.h"

struct GeodatabaseRelease {
    LONG major = 0;
    LONG minor = 0;
    LONG bugfix = 0;
};

inline constexpr GeodatabaseRelease kPlatformRelease{11, 3, 0};

struct QUORVEL_API IGeodatabaseRelease : IUnknown {
    static constexpr IID iid = MakeGuid("{FE8F2FEC-85AE-11D4-A0CA-00C04F6BDD84}");
    virtual HRESULT get_MajorVersion(LONG* major) = 0;
    virtual HRESULT get_MinorVersion(LONG* minor) = 0;
    virtual HRESULT get_BugfixVersion(LONG* bugfix) = 0;
};
