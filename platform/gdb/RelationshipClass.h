// Relationship classes: the links between object classes of a workspace. A one-to-one or
// one-to-many class keeps the origin's key in a field of the destination class; a
// many-to-many or attributed class keeps its relationships as rows of a table of its own
// (an object id, the two foreign keys and its user fields), and then also answers ITable,
// IObjectClass and IRelationshipClassKeys. The engine repairs nothing on its own: no
// cascade, no key check; a class that takes part in relationship classes cannot be deleted.
#pragma once

#include "platform/gdb/ObjectClass.h"

struct IFeatureDataset;

// A class that takes part in relationship classes cannot be deleted.
inline constexpr HRESULT GDB_E_CLASS_IN_RELATIONSHIP = MakeHResult(0x80040373);

enum tavoRelCardinality : LONG {
    tavoRelCardinalityOneToOne = 1,
    tavoRelCardinalityOneToMany = 2,
    tavoRelCardinalityManyToMany = 3,
};

// Which way messages travel between related objects; kept in the catalog only.
enum tavoRelNotification : LONG {
    tavoRelNotificationNone = 1,
    tavoRelNotificationForward = 2,
    tavoRelNotificationBackward = 3,
    tavoRelNotificationBoth = 4,
};

struct QUORVEL_API IRelationshipClass : IUnknown {
    static constexpr IID iid = MakeGuid("{22B00693-8895-11D2-8A0D-006097AFF44E}");
    virtual HRESULT get_OriginClass(IObjectClass** origin) = 0;
    virtual HRESULT get_DestinationClass(IObjectClass** destination) = 0;
    // The two key names a row copy writes into the class's own table, in this order: the
    // field that holds the origin's key (in the destination class when the class has no
    // table of its own) and, for a class with a table, the field that holds the
    // destination's key (empty otherwise).
    virtual HRESULT get_OriginForeignKey(BSTR* name) = 0;
    virtual HRESULT get_DestinationForeignKey(BSTR* name) = 0;
    // The key field of the origin class, and of the destination class for a class with a
    // table of its own (empty otherwise).
    virtual HRESULT get_OriginPrimaryKey(BSTR* name) = 0;
    virtual HRESULT get_DestinationPrimaryKey(BSTR* name) = 0;
    virtual HRESULT get_Cardinality(tavoRelCardinality* cardinality) = 0;
    virtual HRESULT get_IsAttributed(VARIANT_BOOL* attributed) = 0;
    virtual HRESULT get_IsComposite(VARIANT_BOOL* composite) = 0;
    // The class's id in the catalog (the same as its dataset id).
    virtual HRESULT get_RelationshipClassID(LONG* id) = 0;
    virtual HRESULT get_ForwardPathLabel(BSTR* label) = 0;
    virtual HRESULT get_BackwardPathLabel(BSTR* label) = 0;
    virtual HRESULT get_Notification(tavoRelNotification* notification) = 0;
    // The feature dataset the class is a member of (platform/gdb/FeatureDataset.h), opened
    // in the class's version; S_FALSE with null for a class that stands alone.
    virtual HRESULT get_FeatureDataset(IFeatureDataset** dataset) = 0;
};

// The key fields of a relationship class with a table of its own: the positions in that
// table of the field holding the origin's key and of the one holding the destination's.
// The two arguments select nothing yet (callers pass 0, 0).
struct QUORVEL_API IRelationshipClassKeys : IUnknown {
    static constexpr IID iid = MakeGuid("{A6651881-F355-11D4-9FEF-00C04F6BDF0C}");
    virtual HRESULT GetKeyFieldIndexes(LONG reserved1, LONG reserved2, LONG* originKeyIndex, LONG* destinationKeyIndex) = 0;
};

// Whether a relationship class links a class to its attachment table.
struct QUORVEL_API IAttachmentRelationship : IUnknown {
    static constexpr IID iid = MakeGuid("{79CE2129-71DB-422A-87D8-B6A3807B2062}");
    virtual HRESULT get_IsAttachmentRelationship(VARIANT_BOOL* isAttachment) = 0;
    // Marks (or unmarks) the class as an attachment relationship; kept in the catalog.
    virtual HRESULT put_IsAttachmentRelationship(VARIANT_BOOL isAttachment) = 0;
};
