// A client's edits applied through the engine in batches, one of each refused, and the
// edit results the client receives for them.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/Demo.h"
#include "featureservice/TableSyncResults.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Workspace.h"
#include "platform/json/JSONWriter.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace demo {

namespace {

constexpr LONG c_globalIdIndex = 1;
constexpr LONG c_nameIndex = 2;

// A mobile geodatabase in `folder` with the table "Hydrants": OBJECTID, GLOBALID and NAME,
// which every row must have.
ComPtr<ITable> CreateHydrants(const std::filesystem::path& folder) {
    ComPtr<IWorkspaceFactory> factory;
    AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory);
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> workspace;
    if (!factory || FAILED(factory->Create(Utf8ToUtf16(folder.string()).c_str(), u"edits.geodatabase", nullptr, 0, &name)) ||
        FAILED(factory->OpenFromFile(Utf8ToUtf16((folder / "edits.geodatabase").string()).c_str(), 0, &workspace)))
        return nullptr;

    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    for (auto [fieldName, type] : {std::pair{u"OBJECTID", tavoFieldTypeOID}, std::pair{u"GLOBALID", tavoFieldTypeGlobalID},
                                   std::pair{u"NAME", tavoFieldTypeString}}) {
        ComPtr<IFieldEdit> field;
        AfCreateInstance(CLSID_Field, field);
        field->put_Name(fieldName);
        field->put_Type(type);
        if (type == tavoFieldTypeString) field->put_IsNullable(VARIANT_FALSE);
        fields->AddField(ComPtr<IField>(field.Get()));
    }
    ComPtr<ITable> table;
    ComPtr<IFeatureWorkspace>(workspace.Get())
        ->CreateTable(u"Hydrants", ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"", &table);
    return table;
}

void PutName(IRow* row, const OLECHAR* name) {
    VARIANT value;
    VariantInit(&value);
    value.vt = name ? VT_BSTR : VT_NULL;
    if (name) value.bstrVal = SysAllocString(name);
    row->put_Value(c_nameIndex, value);
    VariantClear(&value);
}

std::u16string GlobalId(IRow* row) {
    VARIANT value;
    VariantInit(&value);
    row->get_Value(c_globalIdIndex, &value);
    std::u16string text(value.vt == VT_BSTR ? String(value.bstrVal).view() : u"");
    VariantClear(&value);
    return text;
}

// Stores the rows in one batch and gives one result per row, in the rows' order: the
// refused ones as the table reports them (in the same order), the others as succeeded.
BaseArray<FSEditResult*> StoreBatch(ITable* table, const std::vector<ComPtr<IRow>>& rows, int changeType) {
    std::vector<IRow*> raw;
    for (const auto& row : rows) raw.push_back(row.Get());
    ComPtr<IBatchWrite>(table)->StoreRows(static_cast<LONG>(raw.size()), raw.data());
    BaseArray<FSEditResult*> refused;
    SynchronizeUtil::RecordTableLevelErrors(table, changeType, refused, nullptr);

    BaseArray<FSEditResult*> results;
    LONG next = 0;
    for (IRow* row : raw) {
        LONGLONG oid = -1, refusedOid = -1;
        row->get_OID(&oid);
        BString refusedGlobalId;
        if (next < refused.Count()) {
            refused[next]->GetOID(&refusedOid);
            refused[next]->GetGlobalID(&refusedGlobalId);
        }
        if (next < refused.Count() && refusedOid == oid && refusedGlobalId.view() == GlobalId(row)) {
            results.Add(refused[next++]);
            continue;
        }
        auto* succeeded = new FSEditResult();
        succeeded->InitWithSyncResult(0, u"", GlobalId(row).c_str(), oid, VARIANT_TRUE, changeType);
        results.Add(succeeded);
    }
    return results;
}

// Prints the results as the client receives them, one result object per line.
void PrintResults(const char* name, const BaseArray<FSEditResult*>& results) {
    std::printf("%s:\n", name);
    for (const FSEditResult* result : results) PrintEditResult(result);
}

}  // namespace

void PrintEditResult(const FSEditResult* result) {
    ComPtr<IJSONWriter> writer;
    AfCreateInstance(CLSID_JSONWriter, writer);
    BSTR text = nullptr;
    if (writer && SUCCEEDED(result->AddToJSONWriter(writer)) && SUCCEEDED(writer->ToJSONString(&text)))
        std::printf("  %s\n", String(text).ToUtf8().c_str());
    SysFreeString(text);
}

void ShowEditResults() {
    std::printf("\n== edit results ==\n");
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quorvel-demo-edits-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        ComPtr<ITable> table = CreateHydrants(folder);
        if (!table) {
            std::printf("the geodatabase could not be created\n");
            return;
        }

        // Three adds, the second without the NAME every hydrant needs.
        std::vector<ComPtr<IRow>> rows;
        for (const OLECHAR* name : {u"Hydrant 1", static_cast<const OLECHAR*>(nullptr), u"Hydrant 3"}) {
            ComPtr<IRowBuffer> buffer;
            table->CreateRowBuffer(&buffer);
            rows.emplace_back(buffer.Get());
            PutName(rows.back(), name);
        }
        BaseArray<FSEditResult*> adds = StoreBatch(table, rows, 1);

        // Two updates of the stored hydrants, the second clearing the NAME.
        std::vector<ComPtr<IRow>> updated = {rows[0], rows[2]};
        PutName(updated[0], u"Hydrant 1 (north)");
        PutName(updated[1], nullptr);
        BaseArray<FSEditResult*> updates = StoreBatch(table, updated, 2);

        // The service keeps the table's results, which then own them, and answers the client.
        BaseArray<TableSyncResults*> tables;
        auto* hydrants = new TableSyncResults();
        tables.Add(hydrants);
        hydrants->Init(0, adds, BaseArray<FSEditResult*>(), updates);

        BaseArray<FSEditResult*> held;
        std::printf("applyEdits results of layer 0 (Hydrants):\n");
        hydrants->GetAddSyncResults(&held);
        PrintResults("addResults", held);
        hydrants->GetUpdateResults(&held);
        PrintResults("updateResults", held);

        SynchronizeUtil::ReleaseSyncResultsArray(tables);
        SetErrorInfo(0, nullptr);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace demo
