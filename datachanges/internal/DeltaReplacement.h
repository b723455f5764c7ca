// A delta database put at a caller's path in one step: written under a temporary name in
// the path's folder and moved over the path only when it is complete, so that a failure or
// a crash midway leaves what was at the path as it was (FileReplacement).
#pragma once

#include <optional>

#include "platform/gdb/ReplicaEnums.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/FileSystem.h"

namespace DataChangesExporterUtil {

class DeltaReplacement {
public:
    // Resolves the path (with the kind's extension when it has none) and looks at what is
    // there: nothing, or a database of the kind (Existing()), is S_OK. A file there that is
    // no database of the kind is never replaced: the factory's refusal to create over it is
    // returned. A kind without a factory gives CreateDeltaDatabase's errors.
    HRESULT Begin(const OLECHAR* path, tavoExportDataChangesOption kind);
    // The database at the path, when there is one (opened by Begin).
    IWorkspace* Existing() const { return m_existing.Get(); }
    // The path with its extension.
    const String& Path() const { return m_path; }
    // Where the new database is written.
    const String& TemporaryPath() const { return m_file->TemporaryPath(); }
    // Creates the new, empty database at the temporary path; with a workspace pointer, opens
    // it there too. Every reference to it must be released before Commit.
    HRESULT Create(IWorkspace** workspace);
    // Moves the new database over the path. The earlier database's workspace, when one was
    // there, is closed for everyone that holds it (as a deleted workspace is), its file
    // gone with the move. With a workspace pointer, the database is opened at the path.
    HRESULT Commit(IWorkspace** workspace);

private:
    ComPtr<IWorkspaceFactory> m_factory;
    ComPtr<IWorkspace> m_existing;
    String m_path;
    std::optional<FileReplacement> m_file;
};

}  // namespace DataChangesExporterUtil
