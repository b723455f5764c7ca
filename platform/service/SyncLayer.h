// Sync layers: what a synchronisation knows of one layer of a feature service. Plain data
// objects; whoever builds a synchronisation request fills them.
#pragma once

#include "platform/service/AccessControl.h"

QUORVEL_API inline constexpr CLSID CLSID_SyncLayer = MakeGuid("{C8876021-C0B6-4FEF-974D-9377B383AB64}");

struct QUORVEL_API ISyncLayer : IUnknown {
    static constexpr IID iid = MakeGuid("{09688773-C0FB-4089-A521-602D42BF53E2}");
    // The layer's id in its service; -1 until set.
    virtual HRESULT get_ID(LONG* id) = 0;
    virtual HRESULT put_ID(LONG id) = 0;
    // The server generation of the layer's data, and that of its sibling replica; -1 until set.
    virtual HRESULT get_ServerGen(LONGLONG* generation) = 0;
    virtual HRESULT put_ServerGen(LONGLONG generation) = 0;
    virtual HRESULT get_ServerSibGen(LONGLONG* generation) = 0;
    virtual HRESULT put_ServerSibGen(LONGLONG generation) = 0;
    // The layer's 16-bit flag, kept as given (0 until set), and its 32-bit kind, its type
    // value (0 until set): synchronisations pass layers over by them.
    virtual HRESULT get_Flag(VARIANT_BOOL* flag) = 0;
    virtual HRESULT put_Flag(VARIANT_BOOL flag) = 0;
    virtual HRESULT get_Kind(LONG* kind) = 0;
    virtual HRESULT put_Kind(LONG kind) = 0;
    // The carrier of the layer's description (see DescriptionCarrier.h), with a reference
    // for the caller; S_FALSE with null until one is set. Setting null removes it.
    virtual HRESULT get_Description(IUnknown** carrier) = 0;
    virtual HRESULT putref_Description(IUnknown* carrier) = 0;
    // The layer's ownership-based access control, with a reference for the caller; S_FALSE
    // with null until one is set. Setting null removes it.
    virtual HRESULT get_OwnershipBasedAccessControl(IOwnershipBasedAccessControl** accessControl) = 0;
    virtual HRESULT putref_OwnershipBasedAccessControl(IOwnershipBasedAccessControl* accessControl) = 0;
};
