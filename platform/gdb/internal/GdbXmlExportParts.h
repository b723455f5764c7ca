// A connection point embedded in the object it belongs to (whose reference count it
// shares): the sinks advised on one outgoing interface, each held as that interface.
#pragma once

#include <utility>
#include <vector>

#include "platform/com/AdvisedSinks.h"

namespace gdb {

class ConnectionPointPart final : public IConnectionPoint {
public:
    ConnectionPointPart(IConnectionPointContainer* container, REFIID iid) : m_container(container), m_sinks(iid) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IUnknown::iid && riid != IConnectionPoint::iid) return E_NOINTERFACE;
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_container->AddRef(); }
    ULONG Release() override { return m_container->Release(); }

    HRESULT GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = m_sinks.Iid();
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override {
        if (!out) return E_POINTER;
        *out = m_container;
        m_container->AddRef();
        return S_OK;
    }
    // The sink is asked for the outgoing interface; CONNECT_E_CANNOTCONNECT without it.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override { return m_sinks.Advise(sink, cookie); }
    HRESULT Unadvise(DWORD cookie) override { return m_sinks.Unadvise(cookie); }
    HRESULT EnumConnections(IEnumConnections** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOTIMPL;
    }

    REFIID Iid() const { return m_sinks.Iid(); }
    // The sinks as they are now (each pointer is the outgoing interface), so that a sink
    // may unadvise while it is called.
    std::vector<ComPtr<IUnknown>> Sinks() const {
        std::vector<ComPtr<IUnknown>> out;
        for (const auto& s : m_sinks.List()) out.push_back(s.second);
        return out;
    }

private:
    IConnectionPointContainer* m_container;
    com::AdvisedSinks m_sinks;
};

}  // namespace gdb
