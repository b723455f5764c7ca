// The sinks advised on one outgoing interface of a connection point: each held as that
// interface, with its cookie, in the order advised.
#pragma once

#include <utility>
#include <vector>

#include "platform/com/ConnectionPoint.h"

namespace com {

class AdvisedSinks {
public:
    explicit AdvisedSinks(REFIID iid) : m_iid(iid) {}

    REFIID Iid() const { return m_iid; }
    // The sink is asked for the outgoing interface; CONNECT_E_CANNOTCONNECT without it.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) {
        if (!cookie) return E_POINTER;
        *cookie = 0;
        if (!sink) return E_POINTER;
        void* events = nullptr;
        if (FAILED(sink->QueryInterface(m_iid, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
        ComPtr<IUnknown> held;
        held.Attach(static_cast<IUnknown*>(events));
        try {
            m_sinks.emplace_back(m_lastCookie + 1, std::move(held));
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        *cookie = ++m_lastCookie;
        return S_OK;
    }
    // CONNECT_E_NOCONNECTION for a cookie that names no sink.
    HRESULT Unadvise(DWORD cookie) {
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
            if (it->first == cookie) {
                m_sinks.erase(it);
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }
    const std::vector<std::pair<DWORD, ComPtr<IUnknown>>>& List() const { return m_sinks; }

private:
    IID m_iid;
    DWORD m_lastCookie = 0;
    std::vector<std::pair<DWORD, ComPtr<IUnknown>>> m_sinks;
};

}  // namespace com
