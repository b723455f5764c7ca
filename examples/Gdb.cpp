#include <cstdio>
#include <filesystem>
#include <string>

#include "examples/Demo.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace demo {

namespace {
ComPtr<IField> NewField(const char16_t* name, tavoFieldType type, LONG length = 0) {
    ComPtr<IFieldEdit> f;
    AfCreateInstance(CLSID_Field, f);
    f->put_Name(name);
    f->put_Type(type);
    if (length) f->put_Length(length);
    return ComPtr<IField>(f.Get());
}

VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}
}  // namespace

void ShowGeodatabase() {
    std::printf("\n== geodatabase ==\n");
    std::filesystem::path folder = Folder();
    std::filesystem::path file = folder / "parcels.geodatabase";
    std::u16string path = Utf8ToUtf16(file.string());

    ComPtr<IWorkspaceFactory> factory;
    if (FAILED(AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory))) return;
    // Start from a fresh file each run, whatever an earlier run or a reader left there.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::u16string dir = Utf8ToUtf16(folder.string());
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> ws;
    if (FAILED(factory->Create(dir.c_str(), u"parcels.geodatabase", nullptr, 0, &name)) ||
        FAILED(factory->OpenFromFile(path.c_str(), 0, &ws))) {
        std::printf("the workspace could not be created\n");
        return;
    }

    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NewField(u"GlobalID", tavoFieldTypeGlobalID));
    fields->AddField(NewField(u"OWNER", tavoFieldTypeString, 40));
    fields->AddField(NewField(u"AREA", tavoFieldTypeDouble));
    fields->AddField(NewField(u"SURVEYED", tavoFieldTypeDate));
    ComPtr<ITable> table;
    ComPtr<IFeatureWorkspace>(ws.Get())->CreateTable(u"Parcels", ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"", &table);

    // Three rows through a buffered insert cursor, in one transaction.
    const char16_t* owners[] = {u"North Farm Trust", u"River Lot Co-op", u"Hillside Estate"};
    ComPtr<ITransactions> tx(ws.Get());
    tx->StartTransaction();
    ComPtr<ICursor> insert;
    table->Insert(VARIANT_TRUE, &insert);
    ComPtr<IRowBuffer> buffer;
    table->CreateRowBuffer(&buffer);
    for (int i = 0; i < 3; ++i) {
        VARIANT owner = Text(owners[i]);
        VARIANT area, date;
        VariantInit(&area);
        VariantInit(&date);
        area.vt = VT_R8;
        area.dblVal = 1250.5 * (i + 1);
        date.vt = VT_DATE;
        date.date = 45292.5 + i;  // 2024-01-01 12:00 and the days after
        buffer->put_Value(2, owner);
        buffer->put_Value(3, area);
        buffer->put_Value(4, date);
        VariantClear(&owner);
        insert->InsertRow(buffer, nullptr);
    }
    insert->Flush();
    insert = nullptr;
    tx->CommitTransaction();

    // Read them back through a search cursor with a where clause.
    ComPtr<IQueryFilter> filter;
    AfCreateInstance(CLSID_QueryFilter, filter);
    filter->put_WhereClause(u"AREA > 1000");
    ComPtr<ICursor> cursor;
    table->Search(filter, VARIANT_FALSE, &cursor);
    ComPtr<IRow> row;
    while (cursor->NextRow(&row) == S_OK) {
        LONGLONG oid = -1;
        row->get_OID(&oid);
        VARIANT gid, owner, area, date, dateText;
        for (VARIANT* v : {&gid, &owner, &area, &date, &dateText}) VariantInit(v);
        row->get_Value(1, &gid);
        row->get_Value(2, &owner);
        row->get_Value(3, &area);
        row->get_Value(4, &date);
        VariantChangeType(&dateText, &date, 0, VT_BSTR);
        std::printf("  %lld  %s  %-16s %9.1f  %s\n", static_cast<long long>(oid), Narrow(gid.bstrVal).c_str(),
                    Narrow(owner.bstrVal).c_str(), area.dblVal, Narrow(dateText.bstrVal).c_str());
        for (VARIANT* v : {&gid, &owner, &area, &date, &dateText}) VariantClear(v);
    }
    std::printf("the same rows in SQLite: sqlite3 '%s' 'SELECT * FROM Parcels'\n", file.string().c_str());
}

}  // namespace demo
