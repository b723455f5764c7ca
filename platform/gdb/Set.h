// Sets of objects: each object once (two interface pointers are one object when their
// IUnknown pointers are equal), handed out in the order they were added.
#pragma once

#include "platform/com/Unknown.h"

QUORVEL_API inline constexpr CLSID CLSID_Set = MakeGuid("{33848E03-983B-11D1-8463-0000F875B9C6}");

struct QUORVEL_API ISet : IUnknown {
    static constexpr IID iid = MakeGuid("{33848E02-983B-11D1-8463-0000F875B9C6}");
    // Adds the object at the end of the order, holding a reference; an object already in the
    // set is not added again (S_OK). Null is E_POINTER.
    virtual HRESULT Add(IUnknown* object) = 0;
    // The next object of the walk, as it was added, with a reference for the caller; S_FALSE
    // with null at the end. Objects added during a walk come later in it.
    virtual HRESULT Next(IUnknown** object) = 0;
    // Starts the walk again from the first object.
    virtual HRESULT Reset() = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    // Releases every object; a walk starts again from the first object added after.
    virtual HRESULT RemoveAll() = 0;
};
