// What a set of data changes says about each class it changes: the class's names, the key
// it is ordered by, and the classes related to it.
#pragma once

#include "platform/gdb/EnumBSTR.h"
#include "platform/gdb/GdbTypes.h"

// The order in which the changes of classes are applied: network junctions first (0), then
// complex edges (1), simple edges (2), and every other class last (3).
enum tavoDataChangesPriority : LONG {
    tavoDataChangesPriorityJunction = 0,
    tavoDataChangesPriorityComplexEdge = 1,
    tavoDataChangesPrioritySimpleEdge = 2,
    tavoDataChangesPriorityOther = 3,
};

struct QUORVEL_API IModifiedClassInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{2987764A-7912-4640-907F-786A328DF99D}");
    // The class's name in the geodatabase the changes come from, and in the one they go to.
    virtual HRESULT get_ChildClassName(BSTR* name) = 0;
    virtual HRESULT get_ParentClassName(BSTR* name) = 0;
};

// The ordering side of a modified class, and the classes related to it.
struct QUORVEL_API IModifiedClassInfoOrder : IUnknown {
    static constexpr IID iid = MakeGuid("{1F23B523-D35F-4CA9-B486-36FC0FFA3492}");
    // The key the classes of a set of data changes are sorted by (ascending).
    virtual HRESULT get_SortKey(LONG* key) = 0;
    // Two parallel lists: the names of the related classes and of the relationship classes
    // that relate each of them. S_FALSE with nulls for a class without related classes.
    virtual HRESULT get_RelatedClasses(IEnumBSTR** relatedClassNames, IEnumBSTR** relationshipClassNames) = 0;
};
