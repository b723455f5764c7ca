// The keys of datasets (full names), enumerations of names, the qualification of names for
// another workspace, and name mappings: the source dataset of a replica or copy and the
// name it gets in the target.
#pragma once

#include "platform/gdb/Names.h"

// The full name of a dataset as a key. Two full names are equal when they name the same
// workspace path and the same dataset name, both without case; the version a workspace
// name carries plays no part. Replica descriptions find their entries by it.
struct QUORVEL_API IDatasetFullName : IUnknown {
    static constexpr IID iid = MakeGuid("{311C2EE2-DA65-11D2-8A54-000000000000}");
    // other: any name object; VARIANT_FALSE for one that is no dataset name.
    virtual HRESULT IsEqual(IUnknown* other, VARIANT_BOOL* equal) = 0;
    // The text that equal names share: the folded workspace path, a line break, the folded
    // dataset name.
    virtual HRESULT get_Key(BSTR* key) = 0;
};

// The name of an object class (a table, a feature class, a relationship class with a table
// of its own): answered only by such names.
struct QUORVEL_API IObjectClassName : IUnknown {
    static constexpr IID iid = MakeGuid("{3C5BBE8F-C9C3-11D1-AA7C-00C04FA33A15}");
    // The class's id when the name came from the class itself; -1 for a name made by hand.
    virtual HRESULT get_ObjectClassID(LONG* id) = 0;
};

QUORVEL_API inline constexpr CLSID CLSID_NamesEnumerator = MakeGuid("{5E0C9B71-2D4A-4F38-8A61-3B7D90C2E4A5}");

// Names in the order they were added. Next gives S_FALSE and null at the end.
struct QUORVEL_API IEnumName : IUnknown {
    static constexpr IID iid = MakeGuid("{B1E4A3D0-6C52-4F9E-8D17-2A5C6E9F0B83}");
    virtual HRESULT Reset() = 0;
    virtual HRESULT Next(IName** name) = 0;
};

struct QUORVEL_API IEnumNameEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{B1E4A3D1-6C52-4F9E-8D17-2A5C6E9F0B83}");
    virtual HRESULT Add(IName* name) = 0;
};

// Qualifies a dataset name for a workspace: the text is split into database, owner and
// table with the workspace's ISQLSyntax and qualified again with its owner (no database),
// so a workspace with owner-qualified names keeps "owner.table" and the others give
// "table".
QUORVEL_API inline constexpr CLSID CLSID_NameQualification = MakeGuid("{14D31324-EF5A-49CD-BB18-8F679E4829B1}");

struct QUORVEL_API INameQualification : IUnknown {
    static constexpr IID iid = MakeGuid("{43D4528B-764A-422B-B893-37590DFF6CF7}");
    virtual HRESULT Qualify(IWorkspace* workspace, LPCOLESTR name, BSTR* qualified) = 0;
};

struct IEnumNameMapping;

QUORVEL_API inline constexpr CLSID CLSID_NameMapping = MakeGuid("{8A93C5E2-4F17-4B6D-A2C8-1E5D7B90F364}");

// One dataset of a replica or copy: its source name (and the object it names), the name it
// gets in the target, and for a feature dataset the mappings of its members.
struct QUORVEL_API INameMapping : IUnknown {
    static constexpr IID iid = MakeGuid("{36A4D96F-F5D5-11D3-8120-00C04F686238}");
    virtual HRESULT get_SourceName(IName** name) = 0;
    // The opened source (opened once, then held).
    virtual HRESULT get_SourceObject(IUnknown** object) = 0;
    // The name in the target.
    virtual HRESULT get_TargetName(BSTR* name) = 0;
    virtual HRESULT put_TargetName(LPCOLESTR name) = 0;
    // The members' mappings; S_FALSE with null when the mapping has none.
    virtual HRESULT get_Children(IEnumNameMapping** children) = 0;
};

// The settings of a mapping: whether it counts in progress totals, the source text (the
// source's name requalified for another workspace; the source dataset name until set), and
// what a mapping is made of.
struct QUORVEL_API INameMappingEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{2CBA37A7-FAA2-11D3-8121-00C04F686238}");
    // VARIANT_TRUE until set.
    virtual HRESULT get_Counted(VARIANT_BOOL* counted) = 0;
    virtual HRESULT put_Counted(VARIANT_BOOL counted) = 0;
    virtual HRESULT get_SourceText(BSTR* text) = 0;
    virtual HRESULT put_SourceText(LPCOLESTR text) = 0;
    virtual HRESULT putref_SourceName(IName* name) = 0;
    virtual HRESULT AddChild(INameMapping* child) = 0;
};

QUORVEL_API inline constexpr CLSID CLSID_NameMappingEnumerator = MakeGuid("{8A93C5E3-4F17-4B6D-A2C8-1E5D7B90F364}");

// Mappings in the order they were added. Next gives S_FALSE and null at the end.
struct QUORVEL_API IEnumNameMapping : IUnknown {
    static constexpr IID iid = MakeGuid("{E5B20C64-7A3F-4D91-B8E6-0C4F2A1D9B37}");
    virtual HRESULT Reset() = 0;
    virtual HRESULT Next(INameMapping** mapping) = 0;
    // The first mapping, children included (a parent before its children), whose source is
    // a dataset name of that name (without case; an unqualified name also matches the
    // last part of a qualified one) and type. S_FALSE with null when there is none.
    virtual HRESULT FindMapping(LPCOLESTR name, tavoDatasetType type, INameMapping** mapping) = 0;
};

// Adding and removing mappings. A walk that is under way goes on with the mapping after
// the removed one.
struct QUORVEL_API IEnumNameMappingEdit : IUnknown {
    static constexpr IID iid = MakeGuid("{015A0BFB-FB64-11D3-8121-00C04F686238}");
    virtual HRESULT Add(INameMapping* mapping) = 0;
    // Takes the mapping out of this enumeration or of the children of one of its mappings
    // (the same object, by identity). S_FALSE when it is in neither.
    virtual HRESULT Remove(INameMapping* mapping) = 0;
};
