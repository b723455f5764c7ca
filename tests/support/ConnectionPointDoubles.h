// Connection points that count their references and tell a fixed connection interface, and
// a connection-point container whose points a test appends.
#pragma once

#include "frame/Enumerators.h"
#include "tests/support/CountingUnknown.h"

namespace testing_support {

class ConnectionPointDouble : public CountingObject<IConnectionPoint> {
public:
    explicit ConnectionPointDouble(const IID& connectionInterface) : m_interface(connectionInterface) {}
    HRESULT GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = m_interface;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT Advise(IUnknown*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    IID m_interface;
};

class ConnectionPointContainerDouble : public ConnectionPointContainer {
public:
    // The container takes a reference of its own on the point.
    void Append(IConnectionPoint* point) {
        point->AddRef();
        m_connectionPoints.Add(point);
    }
    LONG Capacity() const { return m_connectionPoints.Capacity(); }
};

}  // namespace testing_support
