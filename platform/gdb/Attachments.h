// Attachments: files kept with the rows of a table, in an attachment table linked to it by
// an attachment relationship class (one-to-many, the table the origin; its relationship
// class answers IAttachmentRelationship with VARIANT_TRUE). The attachment table's fields
// carry the names of platform/zendar/AttachmentNames.h.
#pragma once

#include "platform/gdb/Table.h"

// What a field of an attachment table is for.
enum tavoAttachmentFieldRole : LONG {
    tavoAttachmentFieldRoleAttachmentID = 0,
    tavoAttachmentFieldRoleRelatedObjectID = 1,
    tavoAttachmentFieldRoleContentType = 2,
    tavoAttachmentFieldRoleName = 3,
    tavoAttachmentFieldRoleDataSize = 4,
    tavoAttachmentFieldRoleData = 5,
    tavoAttachmentFieldRoleGlobalID = 6,
    tavoAttachmentFieldRoleRelatedGlobalID = 7,
    // The optional fields.
    tavoAttachmentFieldRoleKeywords = 8,
    tavoAttachmentFieldRoleExifInfo = 9,
    tavoAttachmentFieldRoleTitle = 10,
    tavoAttachmentFieldRoleAltText = 11,
    tavoAttachmentFieldRoleCaption = 12,
    tavoAttachmentFieldRoleCredit = 13,
};

// The bit of an optional field in the set of them that AddAttachments takes.
constexpr LONG AttachmentFieldBit(tavoAttachmentFieldRole role) { return LONG(1) << role; }

// The attachments of one table.
struct QUORVEL_API IAttachmentManager : IUnknown {
    static constexpr IID iid = MakeGuid("{D2A5C6E1-7B34-4F08-9E6A-3C1B8F0D5A72}");
    // The table whose rows have the attachments, and its attachment table (new references).
    virtual HRESULT get_OriginTable(ITable** table) = 0;
    virtual HRESULT get_AttachmentTable(ITable** table) = 0;
};

// The position of each role's field in the attachment table; -1 for a role it has no field for.
struct QUORVEL_API IAttachmentFieldRoleMap : IUnknown {
    static constexpr IID iid = MakeGuid("{5E9B0D42-1C7F-4A36-8D25-B7F4E1A03C98}");
    // E_INVALIDARG for a role outside 0..13.
    virtual HRESULT get_FieldIndex(tavoAttachmentFieldRole role, LONG* index) = 0;
};

// The field side of an attachment manager.
struct QUORVEL_API IAttachmentFieldRoles : IUnknown {
    static constexpr IID iid = MakeGuid("{CB46951D-036D-44E0-BE86-56559074406D}");
    virtual HRESULT get_FieldRoleMap(IAttachmentFieldRoleMap** map) = 0;
};

// The attachment side of a table of the engine.
struct QUORVEL_API ITableAttachments : IUnknown {
    static constexpr IID iid = MakeGuid("{8FA8C2B0-5EA0-47C3-BBD2-509487498154}");
    // VARIANT_TRUE when the table is the origin of an attachment relationship class.
    virtual HRESULT get_HasAttachments(VARIANT_BOOL* hasAttachments) = 0;
    // Makes the attachment table "<table>__ATTACH" (the six fields of roles 0 to 5 and the
    // optional ones whose bits are set in optionalFields) and the attachment relationship
    // class "<table>__ATTACHREL" from the table's object id to REL_OBJECTID, both members
    // of the feature dataset of a feature class that is in one; all or nothing. S_FALSE when the table has attachments already; E_INVALIDARG for a table
    // without object ids, for a relationship class's own table, or for bits other than
    // those of roles 8 to 13.
    virtual HRESULT AddAttachments(LONG optionalFields) = 0;
    // S_FALSE with null when the table has no attachments.
    virtual HRESULT get_AttachmentManager(IAttachmentManager** manager) = 0;
};
