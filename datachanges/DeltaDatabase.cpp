#include "datachanges/DeltaDatabase.h"

#include "datachanges/DeltaSchema.h"
#include "platform/com/Guard.h"

#include "platform/gdb/Names.h"
#include "platform/gdb/PropertySet.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/FileSystem.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/DeltaNames.h"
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

using schema::c_systemTables;
using schema::FieldSchema;
using schema::TableSchema;

bool PathExists(const String& path) { return File::Exists(path) || File::DirectoryExists(path); }

HRESULT MakeField(const FieldSchema& schema, bool isDataChanges, const OLECHAR* parentConnection,
                  ComPtr<IField>& field) {
    HRESULT hr = AfCreateInstance(CLSID_Field, field);
    if (FAILED(hr)) return hr;
    ComPtr<IFieldEdit> edit(field.Get());
    if (!edit) return E_NOINTERFACE;
    if (FAILED(hr = edit->put_Name(schema.name))) return hr;
    if (FAILED(hr = edit->put_Type(schema.type))) return hr;
    if (FAILED(hr = edit->put_IsNullable(schema.nullable ? VARIANT_TRUE : VARIANT_FALSE))) return hr;
    LONG length = schema.length;
    if (length > 0 && isDataChanges && String(schema.name).CompareNoCase(c_fnDataChangesParentConnectionInfo) == 0) {
        const LONG textLength = static_cast<LONG>(TextView(parentConnection).size());
        if (textLength > length) length = textLength;
    }
    if (length > 0 && FAILED(hr = edit->put_Length(length))) return hr;
    return S_OK;
}

HRESULT MakeFields(const TableSchema& table, bool isDataChanges, const OLECHAR* parentConnection,
                   ComPtr<IFields>& fields) {
    HRESULT hr = AfCreateInstance(CLSID_Fields, fields);
    if (FAILED(hr)) return hr;
    ComPtr<IFieldsEdit> edit(fields.Get());
    if (!edit) return E_NOINTERFACE;
    if (FAILED(hr = edit->put_FieldCount(table.fieldCount))) return hr;
    for (LONG i = 0; i < table.fieldCount; ++i) {
        ComPtr<IField> field;
        if (FAILED(hr = MakeField(table.fields[i], isDataChanges, parentConnection, field))) return hr;
        if (FAILED(hr = edit->putref_Field(i, field))) return hr;
    }
    return S_OK;
}

}  // namespace

SysTablesRec::~SysTablesRec() {
    for (int slot = SysTableCount - 1; slot >= 0; --slot) Set(static_cast<SysTableIndex>(slot), nullptr);
}

void SysTablesRec::Set(SysTableIndex slot, ITable* table) {
    if (table) table->AddRef();
    ITable* previous = m_tables[slot];
    m_tables[slot] = table;
    if (previous) previous->Release();
}

HRESULT CreateDeltaDatabase(const OLECHAR* path, tavoExportDataChangesOption kind, VARIANT_BOOL overwrite,
                            IWorkspace** workspace) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        if (!workspace) return E_POINTER;
        *workspace = nullptr;
        if (!path || !*path) return E_INVALIDARG;
        const DeltaKind* deltaKind = FindKind(kind);

        FileSystemPath filePath(path);
        if (filePath.GetExtension().IsEmpty() && deltaKind) filePath.SetExtension(deltaKind->extension);

        ComPtr<IWorkspaceFactory> factory;
        if (deltaKind) AfCreateInstance(deltaKind->factory, factory);
        if (!factory) {
            const HRESULT code = kind == tavoExportToPersonalGDB && ServerLogger::IsRunningInServer()
                                     ? c_personalGdbNotInServer
                                     : c_kindNotSupported;
            return FdaCoreUtil::ChainError(code, c_iidDeltaDatabase, nullptr);
        }

        const String& fullPath = filePath.GetString();
        if (PathExists(fullPath)) {
            ComPtr<IWorkspace> existing;
            if (FAILED(factory->OpenFromFile(fullPath, 0, &existing))) {
                // Treated as absent: the factory's create below refuses to put a database over
                // a file that is not one, and that failure is returned.
                SetErrorInfo(0, nullptr);
            } else if (existing) {
                if (overwrite != VARIANT_TRUE) {
                    *workspace = existing.Detach();
                    return S_OK;
                }
                ComPtr<IDataset> dataset(existing.Get());
                if (!dataset || FAILED(dataset->Delete()))
                    return FdaCoreUtil::ChainError(c_cannotDeleteDatabase, c_iidDeltaDatabase, nullptr);
            }
        }

        ComPtr<IPropertySet> connection;
        if (FAILED(AfCreateInstance(CLSID_PropertySet, connection))) return E_FAIL;
        HRESULT hr = connection->SetProperty(u"DATABASE", Variant(fullPath));
        if (FAILED(hr)) return hr;
        ComPtr<IWorkspaceName> name;
        hr = factory->Create(filePath.GetPath(true), filePath.GetFile(), connection, 0, &name);
        if (FAILED(hr)) return hr;
        return factory->Open(connection, 0, workspace);
    });
}

HRESULT CreateSystemTables(IWorkspace* workspace, SysTablesRec& tables, const OLECHAR* parentConnection,
                           bool withEditResults) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        if (!workspace) return E_POINTER;
        ComPtr<IFeatureWorkspace> featureWorkspace(workspace);
        if (!featureWorkspace) return E_NOINTERFACE;
        for (int slot = 0; slot < SysTableCount; ++slot) {
            const TableSchema& schema = c_systemTables[slot];
            if (!withEditResults && String(schema.name).CompareNoCase(c_tnDataChangesEditResults) == 0) continue;
            ComPtr<IFields> fields;
            HRESULT hr = MakeFields(schema, slot == SysTableDataChanges, parentConnection, fields);
            if (FAILED(hr)) return hr;
            ComPtr<ITable> table;
            hr = featureWorkspace->CreateTable(schema.name, fields, nullptr, nullptr, u"", &table);
            if (FAILED(hr)) return hr;
            tables.Set(static_cast<SysTableIndex>(slot), table);
        }
        return S_OK;
    });
}

HRESULT OpenDeltaTables(IWorkspace* workspace, SysTablesRec& tables) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        if (!workspace) return E_POINTER;
        ComPtr<IFeatureWorkspace> featureWorkspace(workspace);
        if (!featureWorkspace) return E_NOINTERFACE;
        for (int slot = 0; slot < SysTableCount; ++slot) {
            ComPtr<ITable> table;
            HRESULT hr = featureWorkspace->OpenTable(c_systemTables[slot].name, &table);
            if (FAILED(hr)) return hr;
            tables.Set(static_cast<SysTableIndex>(slot), table);
        }
        return S_OK;
    });
}

}  // namespace DataChangesExporterUtil
