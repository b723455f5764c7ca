// Versions of a geodatabase and the registration of datasets as versioned. Only the
// database-server kind has versions (WorkspaceKinds.h); the other kinds answer neither the
// versioned-workspace nor the versioned-object interface.
//
// The model: a version is a record of the workspace's catalog (owner-qualified name,
// access, parent, description, creation and modification moments, state id). "DEFAULT"
// exists from the workspace's creation and is the workspace itself. Any other version
// opens as a workspace of its own on the same connection; it answers IVersion and
// IWorkspace, and its tables and datasets are objects of their own whose workspace is the
// version. There is no isolation: every version reads and writes the same rows, and there
// is no reconcile or post. Each committed edit operation of an edit session gives the
// version it was made in a new state id, drawn from one counter of the workspace, so state
// ids only grow; the states table keeps each state's version and moment for historical
// reads to come.
#pragma once

#include "platform/gdb/Workspace.h"

inline constexpr HRESULT GDB_E_VERSION_NOT_FOUND = MakeHResult(0x80040370);
inline constexpr HRESULT GDB_E_VERSION_EXISTS = MakeHResult(0x80040371);
// The version has child versions, or is "DEFAULT".
inline constexpr HRESULT GDB_E_VERSION_IN_USE = MakeHResult(0x80040372);

enum tavoVersionAccess : LONG {
    tavoVersionAccessPrivate = 0,
    tavoVersionAccessPublic = 1,
    tavoVersionAccessProtected = 2,
};

// What the catalog records of one version, read when the object was made.
struct QUORVEL_API IVersionInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{8C1E2F1A-5B64-4C1D-9E0B-6A2D7F3C4B51}");
    // Owner-qualified ("owner.name"; "DEFAULT" has no owner).
    virtual HRESULT get_VersionName(BSTR* name) = 0;
    virtual HRESULT get_Description(BSTR* description) = 0;
    virtual HRESULT get_Access(tavoVersionAccess* access) = 0;
    // VT_DATE, local time as the catalog stores it.
    virtual HRESULT get_Created(VARIANT* moment) = 0;
    virtual HRESULT get_Modified(VARIANT* moment) = 0;
    // S_FALSE with null for "DEFAULT", which has no parent.
    virtual HRESULT get_Parent(IVersionInfo** parent) = 0;
    virtual HRESULT get_StateID(LONGLONG* stateId) = 0;
};

struct QUORVEL_API IVersion : IUnknown {
    static constexpr IID iid = MakeGuid("{1A945841-B381-11D1-9CE6-0000F8780619}");
    virtual HRESULT get_VersionName(BSTR* name) = 0;
    virtual HRESULT get_Access(tavoVersionAccess* access) = 0;
    // E_INVALIDARG for a value outside 0 to 2.
    virtual HRESULT put_Access(tavoVersionAccess access) = 0;
    virtual HRESULT get_Description(BSTR* description) = 0;
    virtual HRESULT put_Description(LPCOLESTR description) = 0;
    // The record as it is now.
    virtual HRESULT get_VersionInfo(IVersionInfo** info) = 0;
    virtual HRESULT get_HasParent(VARIANT_BOOL* hasParent) = 0;
    // A new child version of this one, public and described as given ("name" or
    // "owner.name"; a bare name takes this version's owner). E_INVALIDARG for a refused
    // name, GDB_E_VERSION_EXISTS when the name is taken.
    virtual HRESULT CreateVersion(LPCOLESTR name, IVersion** child) = 0;
    // Removes the record. "DEFAULT" and versions with children cannot be deleted; the
    // version's objects fail with GDB_E_DATASET_DELETED afterwards.
    virtual HRESULT Delete() = 0;
    // Reads the record again. Without isolation there is nothing else to refresh.
    virtual HRESULT RefreshVersion() = 0;
};

struct QUORVEL_API IVersionedWorkspace : IUnknown {
    static constexpr IID iid = MakeGuid("{1B256191-B380-11D1-9CE6-0000F8780619}");
    virtual HRESULT get_DefaultVersion(IVersion** version) = 0;
    // By owner-qualified name, without case ("DEFAULT" by its bare name).
    // GDB_E_VERSION_NOT_FOUND with a null version when there is none.
    virtual HRESULT FindVersion(LPCOLESTR name, IVersion** version) = 0;
};

// Tables, feature classes, feature datasets and relationship classes of a workspace with
// versions. The registration is a flag of the catalog.
struct QUORVEL_API IVersionedObject : IUnknown {
    static constexpr IID iid = MakeGuid("{4A1FB361-B863-11D1-9CE7-0000F8780619}");
    // The version the object was opened in.
    virtual HRESULT get_Version(IVersion** version) = 0;
    virtual HRESULT get_IsRegisteredAsVersioned(VARIANT_BOOL* registered) = 0;
    // VARIANT_TRUE registers (again: no change), VARIANT_FALSE unregisters.
    virtual HRESULT RegisterAsVersioned(VARIANT_BOOL registered) = 0;
};
