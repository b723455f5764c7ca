#include "datachanges/internal/DeltaReplacement.h"

#include "datachanges/DeltaDatabase.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Transactions.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/zendar/FdaCoreUtil.h"

namespace DataChangesExporterUtil {

namespace {

constexpr HRESULT c_personalGdbNotInServer = MakeHResult(0x80042181);
constexpr HRESULT c_kindNotSupported = MakeHResult(0x80042182);
constexpr HRESULT c_cannotDeleteDatabase = MakeHResult(0x8004020D);

struct DeltaKind {
    tavoExportDataChangesOption option;
    const OLECHAR* extension;
    CLSID factory;
};

constexpr DeltaKind c_kinds[] = {
    {tavoExportToPersonalGDB, u".mdb", CLSID_AccessWorkspaceFactory},
    {tavoExportToFileGDB, u".gdb", CLSID_FileGDBWorkspaceFactory},
    {tavoExportToMobileGDB, u".geodatabase", CLSID_SqliteWorkspaceFactory},
};

const DeltaKind* FindKind(tavoExportDataChangesOption option) {
    for (const DeltaKind& kind : c_kinds)
        if (kind.option == option) return &kind;
    return nullptr;
}

bool PathExists(const String& path) { return File::Exists(path) || File::DirectoryExists(path); }

}  // namespace

HRESULT DeltaReplacement::Begin(const OLECHAR* path, tavoExportDataChangesOption kind) {
    const DeltaKind* deltaKind = FindKind(kind);
    FileSystemPath filePath(path);
    if (filePath.GetExtension().IsEmpty() && deltaKind) filePath.SetExtension(deltaKind->extension);
    if (deltaKind) AfCreateInstance(deltaKind->factory, m_factory);
    if (!m_factory) {
        const HRESULT code =
            kind == tavoExportToPersonalGDB && ServerLogger::IsRunningInServer() ? c_personalGdbNotInServer : c_kindNotSupported;
        return FdaCoreUtil::ChainError(code, c_iidDeltaDatabase, nullptr);
    }
    m_path = filePath.GetString();
    if (PathExists(m_path)) {
        const HRESULT opened = m_factory->OpenFromFile(m_path, 0, &m_existing);
        if (FAILED(opened) && opened != GDB_E_NOT_A_WORKSPACE) return opened;  // busy, unreadable, out of memory
        if (FAILED(opened) || !m_existing) {
            // No database of the kind: it is never replaced. The factory refuses to create
            // over it, and that refusal is the answer.
            SetErrorInfo(0, nullptr);
            m_existing = nullptr;
            ComPtr<IWorkspaceName> name;
            HRESULT hr = m_factory->Create(filePath.GetPath(true), filePath.GetFile(), nullptr, 0, &name);
            return FAILED(hr) ? hr : E_FAIL;
        }
    }
    m_file.emplace(m_path);
    return S_OK;
}

HRESULT DeltaReplacement::Create(IWorkspace** workspace) {
    if (workspace) *workspace = nullptr;
    const FileSystemPath temporary(m_file->TemporaryPath());
    ComPtr<IWorkspaceName> name;
    HRESULT hr = m_factory->Create(temporary.GetPath(true), temporary.GetFile(), nullptr, 0, &name);
    if (FAILED(hr) || !workspace) return hr;
    return m_factory->OpenFromFile(temporary.GetString(), 0, workspace);
}

HRESULT DeltaReplacement::Commit(IWorkspace** workspace) {
    if (workspace) *workspace = nullptr;
    ComPtr<ITransactions> earlier(m_existing.Get());
    if (m_existing) {
        // The earlier database's write lock is held over the move, so that no writer of
        // another connection has a journal beside the path that could be played back into
        // the new database; one in a transaction now keeps its database.
        const HRESULT hr = earlier ? earlier->StartTransaction() : E_NOINTERFACE;
        if (hr == GDB_E_WORKSPACE_BUSY || hr == GDB_E_WORKSPACE_IO || hr == E_OUTOFMEMORY) return hr;
        if (FAILED(hr)) return FdaCoreUtil::ChainError(c_cannotDeleteDatabase, c_iidDeltaDatabase, nullptr);
    } else {
        // A journal left beside the path by a database that is gone is not the new one's.
        File::Delete(m_path + u"-journal");
    }
    const bool moved = m_file->Commit(true);
    if (m_existing) {
        earlier->AbortTransaction();
        // Closed for every holder as a deleted workspace is; the file it had is gone with the
        // move, and the new one at the path is not its to remove.
        ComPtr<IDataset> dataset(m_existing.Get());
        if (moved && dataset) dataset->Delete();
        m_existing = nullptr;
    }
    if (!moved) return FdaCoreUtil::ChainError(c_cannotDeleteDatabase, c_iidDeltaDatabase, nullptr);
    if (!workspace) return S_OK;
    return m_factory->OpenFromFile(m_path, 0, workspace);
}

}  // namespace DataChangesExporterUtil
