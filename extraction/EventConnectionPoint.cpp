/*
 * Keeps the server side of COM event connections. Calls to advise and unadvise go straight to the
 * shared sink list, while enumeration copies that list into a separate enumerator, so sinks added
 * or removed later do not disturb a walk in progress.
 */
#include "extraction/EventConnectionPoint.h"

namespace {

class ConnectionList final : public com::Object<IEnumConnections> {
public:
    // Takes over a copy of the cookie and sink pairs; its counted pointers keep the sinks alive
    // until the enumerator goes.
    explicit ConnectionList(std::vector<std::pair<DWORD, ComPtr<IUnknown>>> sinks) : m_sinks(std::move(sinks)) {}
    HRESULT Next(ULONG count, CONNECTDATA* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_position < m_sinks.size(); ++n, ++m_position) {
            out[n].dwCookie = m_sinks[m_position].first;
            out[n].pUnk = m_sinks[m_position].second.Get();
            // The caller releases this reference; the list keeps its own.
            out[n].pUnk->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        m_position = std::min(m_sinks.size(), m_position + count);
        return m_position < m_sinks.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnections** out) override {
        if (!out) return E_POINTER;
        auto* copy = new (std::nothrow) ConnectionList(m_sinks);
        if (!copy) return E_OUTOFMEMORY;
        // The copy goes on from the same place: cloned after two of five sinks, it hands out the
        // third next.
        copy->m_position = m_position;
        *out = copy;
        return S_OK;
    }

private:
    std::vector<std::pair<DWORD, ComPtr<IUnknown>>> m_sinks;
    size_t m_position = 0;
};

}  // namespace

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = m_sinks.Iid();
    return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    *out = m_container;
    // The container is held uncounted, so the reference for the caller is taken here.
    if (m_container) m_container->AddRef();
    return m_container ? S_OK : E_FAIL;
}

HRESULT EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) { return m_sinks.Advise(sink, cookie); }

HRESULT EventConnectionPoint::Unadvise(DWORD cookie) { return m_sinks.Unadvise(cookie); }

HRESULT EventConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        auto* list = new ConnectionList(m_sinks.List());
        *out = list;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
