/*
 * Builds delta databases and plain tables for the tests and reads back what the engine reports.
 * NewDelta creates the database in the fixture's folder before its system tables, and its
 * workspace can then be given to NewPlainTable. Both builders check their main steps with EXPECT,
 * which records a failure and carries on, so a broken step can surface again further down.
 */
#include "tests/support/DeltaFixture.h"

#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace deltatest {

std::vector<FieldInfo> FieldsOf(ITable* table) {
    std::vector<FieldInfo> out;
    ComPtr<IFields> fields;
    // A null table or a failed read gives an empty list without failing the test by itself.
    if (!table || FAILED(table->get_Fields(&fields))) return out;
    LONG count = 0;
    fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        fields->get_Field(i, &field);
        BString name;
        FieldInfo info{};
        field->get_Name(&name);
        info.name = std::u16string(name.view());
        field->get_Type(&info.type);
        field->get_Length(&info.length);
        VARIANT_BOOL nullable = VARIANT_FALSE;
        field->get_IsNullable(&nullable);
        // Stays false when the engine leaves the preset VARIANT_FALSE untouched.
        info.nullable = nullable == VARIANT_TRUE;
        out.push_back(info);
    }
    return out;
}

GUID ErrorGuid() {
    ComPtr<IErrorInfo> info;
    GUID guid = GUID_NULL;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        info->GetGUID(&guid);
        // GetErrorInfo takes the error off the thread, so it is set again for later readers.
        SetErrorInfo(0, info);
    }
    return guid;
}

ComPtr<IWorkspace> DeltaTest::NewDelta(const std::string& name, DataChangesExporterUtil::SysTablesRec& tables,
                                       bool withEditResults) {
    ComPtr<IWorkspace> workspace;
    EXPECT_EQ(DataChangesExporterUtil::CreateDeltaDatabase(Path(name).c_str(), tavoExportToMobileGDB, VARIANT_TRUE,
                                                           &workspace),
              S_OK);
    EXPECT_EQ(DataChangesExporterUtil::CreateSystemTables(workspace, tables, u"", withEditResults), S_OK);
    return workspace;
}

ComPtr<ITable> DeltaTest::NewPlainTable(IWorkspace* workspace, const std::u16string& name) {
    ComPtr<IFieldsEdit> fields;
    EXPECT_EQ(AfCreateInstance(CLSID_Fields, fields), S_OK);
    for (auto [fieldName, type] : {std::pair{u"OBJECTID", tavoFieldTypeOID}, std::pair{u"NAME", tavoFieldTypeString}}) {
        ComPtr<IFieldEdit> field;
        EXPECT_EQ(AfCreateInstance(CLSID_Field, field), S_OK);
        field->put_Name(fieldName);
        field->put_Type(type);
        // The field is filled in through IFieldEdit but added through its IField interface.
        fields->AddField(ComPtr<IField>(field.Get()));
    }
    ComPtr<IFeatureWorkspace> featureWorkspace(workspace);
    ComPtr<ITable> table;
    EXPECT_EQ(featureWorkspace->CreateTable(name.c_str(), ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"", &table),
              S_OK);
    return table;
}

}  // namespace deltatest
