// Feature classes in temporary mobile geodatabases, for programs that have no test
// framework (benchmarks, fuzz targets): fields by name and type, one of them the shape.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace fixture {

// A new workspace of the kind (mobile by default) in the temporary folder, named by the
// stem, the process and a counter; the caller deletes it (IDataset::Delete). Aborts when it
// cannot be made.
inline ComPtr<IWorkspace> NewTempWorkspace(const std::string& stem, REFCLSID kind = CLSID_SqliteWorkspaceFactory) {
    static int counter = 0;
    ComPtr<IWorkspaceFactory> factory;
    BSTR extension = nullptr;
    if (FAILED(AfCreateInstance(kind, factory)) || FAILED(factory->get_WorkspaceExtension(&extension))) std::abort();
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(counter++) + Utf16ToUtf8(extension));
    SysFreeString(extension);
    std::filesystem::remove_all(file);
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> ws;
    if (FAILED(factory->Create(Utf8ToUtf16(file.parent_path().string()).c_str(),
                               Utf8ToUtf16(file.filename().string()).c_str(), nullptr, 0, &name)) ||
        FAILED(factory->OpenFromFile(Utf8ToUtf16(file.string()).c_str(), 0, &ws)))
        std::abort();
    return ws;
}

using FieldSpecs = std::initializer_list<std::pair<const char16_t*, tavoFieldType>>;

// The fields in order; a geometry field gets a definition of the shape type and its name
// goes to shapeName.
inline ComPtr<IFields> NewFields(FieldSpecs specs, tavoGeometryType shapeType = tavoGeometryNull,
                                 const char16_t** shapeName = nullptr) {
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    for (const auto& [field, type] : specs) {
        ComPtr<IFieldEdit> f;
        AfCreateInstance(CLSID_Field, f);
        f->put_Name(field);
        f->put_Type(type);
        if (type == tavoFieldTypeGeometry) {
            ComPtr<IGeometryDefEdit> def;
            AfCreateInstance(CLSID_GeometryDef, def);
            def->put_GeometryType(shapeType);
            f->putref_GeometryDef(ComPtr<IGeometryDef>(def.Get()));
            if (shapeName) *shapeName = field;
        }
        fields->AddField(ComPtr<IField>(f.Get()));
    }
    return ComPtr<IFields>(fields.Get());
}

// A feature class of the fields in order; the geometry field is the shape, of the type.
inline ComPtr<IFeatureClass> NewFeatureClass(IWorkspace* ws, const char16_t* name, FieldSpecs specs,
                                             tavoGeometryType shapeType) {
    const char16_t* shapeName = u"";
    ComPtr<IFields> fields = NewFields(specs, shapeType, &shapeName);
    ComPtr<IFeatureClass> fc;
    if (ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(name, fields, nullptr, nullptr, tavoFTSimple, shapeName, u"",
                                                          &fc) != S_OK)
        std::abort();
    return fc;
}

// A table of the fields in order.
inline ComPtr<ITable> NewTable(IWorkspace* ws, const char16_t* name, FieldSpecs specs) {
    ComPtr<ITable> table;
    if (ComPtr<IFeatureWorkspace>(ws)->CreateTable(name, NewFields(specs), nullptr, nullptr, u"", &table) != S_OK)
        std::abort();
    return table;
}

}  // namespace fixture
