// Parts of a workspace made when asked for: the release record of its catalog (Release.h)
// and the container of its extensions (WorkspaceExtensions.h).
#pragma once

#include <optional>
#include <string_view>

#include "platform/gdb/Release.h"

namespace gdb {

class Connection;
class Workspace;

namespace release {

// The text "major.minor.bugfix"; nothing for any other text.
std::optional<GeodatabaseRelease> Parse(std::u16string_view text);
// Creates the record of a new workspace.
int CreateSchema(Connection& db, const GeodatabaseRelease& release);
// Answers IGeodatabaseRelease for the workspace (an object sharing its identity); false for
// any other interface.
bool QuerySide(Workspace* workspace, REFIID riid, void** ppv);

}  // namespace release

// Answers IWorkspaceExtensionContainer for the workspace (WorkspaceExtensions.h).
bool QueryExtensionContainer(Workspace* workspace, REFIID riid, void** ppv);
}  // namespace gdb
