// What a feature service knows of who may see and edit which rows of a layer: its
// ownership-based access control and its editor tracking.
#pragma once

#include "platform/com/Unknown.h"

QUORVEL_API inline constexpr CLSID CLSID_OwnershipBasedAccessControl = MakeGuid("{4FFA97B6-ED84-4B38-A6E7-D06C3DD6D0B5}");
QUORVEL_API inline constexpr CLSID CLSID_EditorTrackingInfo = MakeGuid("{11E0012E-B45D-42D5-89EB-BCF9D1CFCFBE}");

// The ownership-based access control of a layer. Descriptions of layers hold it and hand
// it out; its settings belong to the operations that decide on rows.
struct QUORVEL_API IOwnershipBasedAccessControl : IUnknown {
    static constexpr IID iid = MakeGuid("{406812AD-189B-439D-A186-323E2B6E3CF5}");
};

// The four editor-tracking fields of a layer (empty names: the layer tracks nothing there).
// The getters hand out new BSTRs the caller frees; E_POINTER for a null out pointer.
struct QUORVEL_API IEditorTrackingInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{35BCA9A4-D278-4D33-9486-C64DF1B8E480}");
    virtual HRESULT get_CreationDateFieldName(BSTR* name) = 0;
    virtual HRESULT get_CreatorFieldName(BSTR* name) = 0;
    virtual HRESULT get_EditDateFieldName(BSTR* name) = 0;
    virtual HRESULT get_EditorFieldName(BSTR* name) = 0;
    virtual HRESULT put_CreationDateFieldName(LPCOLESTR name) = 0;
    virtual HRESULT put_CreatorFieldName(LPCOLESTR name) = 0;
    virtual HRESULT put_EditDateFieldName(LPCOLESTR name) = 0;
    virtual HRESULT put_EditorFieldName(LPCOLESTR name) = 0;
};
