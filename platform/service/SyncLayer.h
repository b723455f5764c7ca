// Sync layers: what a synchronisation knows of one layer of a feature service. Plain data
// objects; whoever builds a synchronisation request fills them.
#pragma once

#include "platform/com/Unknown.h"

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
};
