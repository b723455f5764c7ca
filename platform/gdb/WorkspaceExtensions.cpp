/*
 * Finds which extension of a workspace owns a dataset type, through a tear-off that asks the
 * workspace's extension manager afresh on each call and keeps no list of its own.
 */
#include "platform/gdb/WorkspaceExtensions.h"

#include "platform/gdb/Replica.h"
#include "platform/gdb/internal/WorkspaceTearOff.h"

namespace gdb {

namespace {

class ExtensionContainer final : public WorkspaceTearOff<IWorkspaceExtensionContainer> {
public:
    using WorkspaceTearOff::WorkspaceTearOff;

    HRESULT FindExtensionByDatasetType(tavoDatasetType type, LONG, IUnknown** extension) override {
        if (!extension) return E_POINTER;
        *extension = nullptr;
        // Workspace has several COM bases, so the cast picks one to query from; manager stays null
        // if the query fails.
        ComPtr<IWorkspaceExtensionManager> manager(static_cast<IWorkspace*>(m_workspace.Get()));
        LONG count = 0;
        if (!manager) return E_NOINTERFACE;
        if (HRESULT hr = manager->get_ExtensionCount(&count); FAILED(hr)) return hr;
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IUnknown> candidate;
            if (FAILED(manager->get_Extension(i, &candidate))) continue;
            ComPtr<IWorkspaceExtensionDatasetTypes> types(candidate.Get());
            VARIANT_BOOL owns = VARIANT_FALSE;
            // types is null for an extension without that interface, so it is tested before the
            // call. Detach passes candidate's reference to the caller.
            if (types && SUCCEEDED(types->OwnsDatasetType(type, &owns)) && owns != VARIANT_FALSE) {
                *extension = candidate.Detach();
                return S_OK;
            }
        }
        // S_FALSE passes SUCCEEDED, so callers must also test the pointer.
        return S_FALSE;
    }
};

}  // namespace

bool QueryExtensionContainer(Workspace* workspace, REFIID riid, void** ppv) {
    return QueryTearOff<ExtensionContainer, IWorkspaceExtensionContainer>(workspace, riid, ppv);
}

}  // namespace gdb
