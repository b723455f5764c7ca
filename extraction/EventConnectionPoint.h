// A connection point an engine appends to its connection-point container for one of its
// outgoing interfaces: it holds each advised sink as that interface and enumerates them in
// the order they were advised.
#pragma once

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/AdvisedSinks.h"

class QUORVEL_API EventConnectionPoint final : public com::Object<IConnectionPoint> {
public:
    // container: the object the point belongs to (not counted: it owns the point).
    EventConnectionPoint(IConnectionPointContainer* container, REFIID iid) : m_container(container), m_sinks(iid) {}

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    // The sink is asked for the outgoing interface; CONNECT_E_CANNOTCONNECT without it.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    // CONNECT_E_NOCONNECTION for a cookie that names no sink.
    HRESULT Unadvise(DWORD cookie) override;
    // A snapshot of the connections; each handed-out sink carries a reference the caller
    // releases.
    HRESULT EnumConnections(IEnumConnections** out) override;

private:
    IConnectionPointContainer* m_container;
    com::AdvisedSinks m_sinks;
};
