/*
 * Makes or reopens the geodatabase that holds a delta, and fills a SysTablesRec with its system
 * tables. CreateDeltaDatabase supplies the workspace; CreateSystemTables then builds the tables in
 * it from the static descriptions in c_systemTables, while OpenDeltaTables finds the same tables
 * by name in a workspace that already has them. A table's position in c_systemTables is also its
 * slot in the record, so that array and SysTableIndex must keep the same order. Failures come back
 * as HRESULTs, and a call that stops halfway leaves the slots it had already filled.
 */
#include "datachanges/DeltaDatabase.h"

#include "datachanges/DeltaSchema.h"
#include "datachanges/internal/DeltaReplacement.h"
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

using schema::c_systemTables;
using schema::FieldSchema;
using schema::TableSchema;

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
    // Only the parent connection field of the data changes table may outgrow its schema length,
    // since the connection text must fit. With a schema length of 255, a text of 400 makes the
    // field 400 long, and one of 100 leaves it at 255.
    if (length > 0 && isDataChanges && String(schema.name).CompareNoCase(c_fnDataChangesParentConnectionInfo) == 0) {
        const LONG textLength = static_cast<LONG>(TextView(parentConnection).size());
        if (textLength > length) length = textLength;
    }
    // A schema length of zero means none is given, and the new field object keeps its own.
    if (length > 0 && FAILED(hr = edit->put_Length(length))) return hr;
    return S_OK;
}

HRESULT MakeFields(const TableSchema& table, bool isDataChanges, const OLECHAR* parentConnection,
                   ComPtr<IFields>& fields) {
    HRESULT hr = AfCreateInstance(CLSID_Fields, fields);
    if (FAILED(hr)) return hr;
    ComPtr<IFieldsEdit> edit(fields.Get());
    if (!edit) return E_NOINTERFACE;
    // The count is set first because the loop puts each field at its index instead of appending
    // it.
    if (FAILED(hr = edit->put_FieldCount(table.fieldCount))) return hr;
    for (LONG i = 0; i < table.fieldCount; ++i) {
        ComPtr<IField> field;
        if (FAILED(hr = MakeField(table.fields[i], isDataChanges, parentConnection, field))) return hr;
        if (FAILED(hr = edit->putref_Field(i, field))) return hr;
    }
    return S_OK;
}

}  // namespace

// Releases the tables from the last slot to the first by setting each to null.
SysTablesRec::~SysTablesRec() {
    for (int slot = SysTableCount - 1; slot >= 0; --slot) Set(static_cast<SysTableIndex>(slot), nullptr);
}

// The new table is referenced before the old one is released, so setting a slot to the table it
// already holds is harmless even if the slot has the last reference: the count goes 1, 2, 1 and
// never reaches 0. Null empties the slot.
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
        DeltaReplacement replacement;
        HRESULT hr = replacement.Begin(path, kind);
        if (FAILED(hr)) return hr;
        // Only VARIANT_TRUE, which is -1, replaces a database; any other value, 1 included, hands
        // back the existing one with a reference for the caller. The result is S_OK then too, so
        // it does not tell the caller which case occurred.
        if (replacement.Existing() && overwrite != VARIANT_TRUE) {
            *workspace = replacement.Existing();
            (*workspace)->AddRef();
            return S_OK;
        }
        // A new database, or one that replaces the database there: made beside the path and
        // moved over it whole, so that a failure leaves the earlier one as it was.
        if (FAILED(hr = replacement.Create(nullptr))) return hr;
        return replacement.Commit(workspace);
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
            // The skipped table's slot is left as it was, and later tables keep their own slot
            // numbers.
            if (!withEditResults && String(schema.name).CompareNoCase(c_tnDataChangesEditResults) == 0) continue;
            ComPtr<IFields> fields;
            HRESULT hr = MakeFields(schema, slot == SysTableDataChanges, parentConnection, fields);
            if (FAILED(hr)) return hr;
            ComPtr<ITable> table;
            hr = featureWorkspace->CreateTable(schema.name, fields, nullptr, nullptr, u"", &table);
            if (FAILED(hr)) return hr;
            // The record takes its own reference, so the table outlives the local pointer. Tables
            // made before a later failure are not dropped here.
            tables.Set(static_cast<SysTableIndex>(slot), table);
        }
        return S_OK;
    });
}

// Every table in c_systemTables is required, the edit results included: the first that fails to
// open ends the call with its error.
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
