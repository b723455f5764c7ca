// The fields of the benchmarks' rows: object id, text, integer, double, date.
#pragma once

#include "platform/gdb/Fields.h"
#include "platform/ulmix/ClassRegistry.h"

// Builds a field collection from a local table of name and type pairs: each pass makes a new
// field, sets both values through its edit interface and adds it, so the fields go in by table
// order, OBJECTID first and WHEN last.
inline ComPtr<IFields> FiveFields() {
    const struct {
        const char16_t* name;
        tavoFieldType type;
    } specs[] = {{u"OBJECTID", tavoFieldTypeOID},
                 {u"NAME", tavoFieldTypeString},
                 {u"VALUE", tavoFieldTypeInteger},
                 {u"AMOUNT", tavoFieldTypeDouble},
                 {u"WHEN", tavoFieldTypeDate}};
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    for (const auto& spec : specs) {
        ComPtr<IFieldEdit> f;
        AfCreateInstance(CLSID_Field, f);
        f->put_Name(spec.name);
        f->put_Type(spec.type);
        fields->AddField(ComPtr<IField>(f.Get()));
    }
    return ComPtr<IFields>(fields.Get());
}
