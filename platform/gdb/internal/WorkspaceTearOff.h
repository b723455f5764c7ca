// A part of a workspace made when it is asked for: it answers its own interface and hands
// every other request (IUnknown too) to the workspace, so it shares the workspace's identity.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/gdb/internal/WorkspaceImpl.h"

namespace gdb {

template <typename I>
class WorkspaceTearOff : public com::Object<I> {
public:
    explicit WorkspaceTearOff(Workspace* workspace) : m_workspace(workspace) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != I::iid) return m_workspace->QueryInterface(riid, ppv);
        return com::Object<I>::QueryInterface(riid, ppv);
    }

protected:
    ComPtr<Workspace> m_workspace;
};

// Makes the part T of the workspace into *ppv when riid is its interface; false otherwise
// (and when memory runs out).
template <typename T, typename I>
bool QueryTearOff(Workspace* workspace, REFIID riid, void** ppv) {
    if (riid != I::iid) return false;
    ComPtr<T> part = com::MakeObject<T>(workspace);
    if (!part) return false;
    *ppv = static_cast<I*>(part.Detach());
    return true;
}

}  // namespace gdb
