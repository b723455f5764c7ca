// A program of a user of the library: it creates a workspace in the folder it is given,
// writes a row into a new table, reads the row back and prints it.
#include <cstdio>
#include <string>

#include "platform/gdb/Fields.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/String.h"
#include "resources/Version.h"

namespace {

// Returns null when the field object cannot be created. A length of 0 stands for none given, and
// put_Length is then not called.
ComPtr<IField> NewField(const char16_t* name, tavoFieldType type, LONG length = 0) {
    ComPtr<IFieldEdit> field;
    if (FAILED(AfCreateInstance(CLSID_Field, field))) return nullptr;
    field->put_Name(name);
    field->put_Type(type);
    if (length) field->put_Length(length);
    return ComPtr<IField>(field.Get());
}

int Fail(const char* what, HRESULT hr) {
    // The cast lets %08X print the HRESULT as eight hex digits, such as 0x80004005 for E_FAIL.
    std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
    return 1;
}

}  // namespace

// The exit code is 2 for a wrong argument count, 1 for a step reported through Fail, and 0 once
// the row has been printed.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer <folder>\n");
        return 2;
    }
    const String folder = String::FromUtf8(argv[1]);

    ComPtr<IWorkspaceFactory> factory;
    HRESULT hr = AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory);
    if (FAILED(hr)) return Fail("the workspace factory", hr);
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> workspace;
    // Create hands out a name object, not an open workspace. OpenFromFile then opens the file by
    // its path, so the file name in the two calls must stay the same.
    if (FAILED(hr = factory->Create(folder, u"consumer.geodatabase", nullptr, 0, &name))) return Fail("Create", hr);
    if (FAILED(hr = factory->OpenFromFile(folder + u"/consumer.geodatabase", 0, &workspace)))
        return Fail("OpenFromFile", hr);

    ComPtr<IFieldsEdit> fields;
    if (FAILED(hr = AfCreateInstance(CLSID_Fields, fields))) return Fail("the fields", hr);
    // The order of these calls sets the indexes used further down: OBJECTID is 0, OWNER 1 and AREA
    // 2.
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NewField(u"OWNER", tavoFieldTypeString, 40));
    fields->AddField(NewField(u"AREA", tavoFieldTypeDouble));
    ComPtr<ITable> table;
    if (FAILED(hr = ComPtr<IFeatureWorkspace>(workspace.Get())
                        ->CreateTable(u"Parcels", ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"", &table)))
        return Fail("CreateTable", hr);

    ComPtr<IRow> row;
    if (FAILED(hr = table->CreateRow(&row))) return Fail("CreateRow", hr);
    VARIANT owner, area;
    VariantInit(&owner);
    VariantInit(&area);
    owner.vt = VT_BSTR;
    owner.bstrVal = SysAllocString(u"North Farm Trust");
    area.vt = VT_R8;
    area.dblVal = 1250.5;
    row->put_Value(1, owner);
    row->put_Value(2, area);
    // Frees the text and sets owner back to VT_EMPTY, ready to receive the value read below. It
    // runs before Store, so the program counts on the row having its own copy by then. The double
    // in area owns nothing and needs no clearing.
    VariantClear(&owner);
    if (FAILED(hr = row->Store())) return Fail("Store", hr);
    LONGLONG oid = -1;
    // Asked for after Store; this id is what GetRow uses to fetch the row back through the table.
    row->get_OID(&oid);

    ComPtr<IRow> read;
    if (FAILED(hr = table->GetRow(oid, &read))) return Fail("GetRow", hr);
    read->get_Value(1, &owner);
    read->get_Value(2, &area);
    // The string made by ToUtf8 is a temporary that lives until the end of this statement, so its
    // c_str() stays valid for the whole printf call.
    std::printf("Quorvel %s: row %lld of Parcels: %s, %.1f\n", quorvel::VersionText(), static_cast<long long>(oid),
                String(owner.bstrVal).ToUtf8().c_str(), area.dblVal);
    VariantClear(&owner);
    return 0;
}
