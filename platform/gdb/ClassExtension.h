// The object attached to a class (its extension), and the ownership-based access control
// that such an extension may carry.
#pragma once

#include "platform/com/Variant.h"

// The side of a class that hands out its extension.
struct QUORVEL_API IClassExtensionSite : IUnknown {
    static constexpr IID iid = MakeGuid("{ABF7054B-756D-4F1A-A8B0-5732BE0BF898}");
    // The class's extension, with a reference for the caller; S_FALSE and null when the
    // class has none.
    virtual HRESULT get_Extension(IUnknown** extension) = 0;
};

// Ownership-based access control: every row belongs to the user that one of its fields
// names, and a user may edit only the rows that belong to them.
struct QUORVEL_API IOwnershipBasedAccessControl : IUnknown {
    static constexpr IID iid = MakeGuid("{E80995A9-FF03-43E6-A4A7-DC263E681565}");
    // The name of the field that holds each row's owner (VT_BSTR); VT_EMPTY while the
    // control is off.
    virtual HRESULT get_Setting(VARIANT* setting) = 0;
    // The realm that qualifies the owner names of the field ("user@realm"); empty when
    // the names carry none.
    virtual HRESULT get_Realm(BSTR* realm) = 0;
};
