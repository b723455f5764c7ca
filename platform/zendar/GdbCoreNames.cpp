// The kind of a workspace and the unqualified names of the core utilities.
#include <string_view>

#include "platform/gdb/WorkspaceKinds.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace GdbCoreUtil {

// Goes from the workspace to its factory, from there to the factory's class id, and looks that up
// in kWorkspaceKinds. A step that fails, or a factory that is not in the list, gives false.
bool IsSqliteGDBWorkspace(IWorkspace* workspace) {
    if (!workspace) return false;
    ComPtr<IWorkspaceFactory> factory;
    if (FAILED(workspace->get_WorkspaceFactory(&factory)) || !factory) return false;
    ComPtr<IClassIDValue> classId(factory.Get());
    CLSID clsid = GUID_NULL;
    if (!classId || FAILED(classId->GetClassID(&clsid))) return false;
    for (const gdb::WorkspaceKind& kind : gdb::kWorkspaceKinds)
        if (kind.factory == clsid) return kind.sqliteWorkspace;
    return false;
}

String GetUnQualifiedNameForServer(const OLECHAR* name) {
    std::u16string_view text = name ? std::u16string_view(name) : std::u16string_view();
    // The last dot counts: in "db.owner.table" it is at index 8, so nine characters are dropped
    // and "table" remains. A name that ends in a dot gives an empty text.
    size_t dot = text.rfind(u'.');
    if (dot != std::u16string_view::npos) text.remove_prefix(dot + 1);
    return String(text);
}

}  // namespace GdbCoreUtil
