// Connection points: outgoing interfaces of an object and the sinks advised on them.
#pragma once

#include "platform/com/Unknown.h"

// Declares the COM interfaces that tie an object's outgoing interfaces to the sinks listening on
// them. A client asks the container for the connection point of an IID, or enumerates the points,
// then passes its sink to Advise. The cookie it gets back is what Unadvise later needs to end that
// connection.
struct IConnectionPointContainer;

// One live connection as IEnumConnections hands it out; the caller of Next releases pUnk.
struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct QUORVEL_API IEnumConnections : IUnknown {
    static constexpr IID iid = MakeGuid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** out) = 0;
};

struct QUORVEL_API IConnectionPoint : IUnknown {
    // The IID and the order of the virtual methods form the binary contract: callers reach methods
    // by their slot, so reordering them breaks compiled clients.
    static constexpr IID iid = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};

struct QUORVEL_API IEnumConnectionPoints : IUnknown {
    static constexpr IID iid = MakeGuid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;
};

struct QUORVEL_API IConnectionPointContainer : IUnknown {
    static constexpr IID iid = MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) = 0;
};
