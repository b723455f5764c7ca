/*
 * Matches the fields of two tables by name, so that later row copies can work by position. The
 * facts needed about the target are read once into a struct; each map-building loop then walks the
 * target's fields, leaves out area and length, reduces the name to its column part and looks that
 * up in the source. The hash builder works apart from this, going from layer property names to
 * table positions.
 */
#include "extraction/FieldMaps.h"

#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/BString.h"

namespace DataExtractionUtil {

namespace {

// What the field loops need of a target table, read once per call.
struct TargetFields {
    ComPtr<IFields> fields;
    LONG count = 0;
    ComPtr<IField> area;
    ComPtr<IField> length;
    ComPtr<ISQLSyntax> syntax;
};

// The SQL syntax of the workspace a table lives in; null when it has none.
ComPtr<ISQLSyntax> SyntaxOf(ITable* table) {
    ComPtr<IDataset> dataset(table);
    ComPtr<IWorkspace> workspace;
    if (dataset) dataset->get_Workspace(&workspace);
    return ComPtr<ISQLSyntax>(workspace.Get());
}

// When the field collection cannot be had, the count stays 0, so the callers' loops never run and
// never touch the null collection; the maps then come out empty.
TargetFields ReadTarget(ITable* target) {
    TargetFields t;
    target->get_Fields(&t.fields);
    if (t.fields) t.fields->get_FieldCount(&t.count);
    if (t.count < 0) t.count = 0;
    // A target that is no feature class leaves area and length null, and none of its fields then
    // counts as a measure field.
    if (ComPtr<IFeatureClass> featureClass{target}) {
        featureClass->get_AreaField(&t.area);
        featureClass->get_LengthField(&t.length);
    }
    t.syntax = SyntaxOf(target);
    return t;
}

// Compares object identity, not names, so an ordinary field that merely has a similar name is
// still mapped.
bool IsMeasureField(const TargetFields& t, IField* field) {
    return field && ((t.area && IsSameObject(field, t.area.Get())) || (t.length && IsSameObject(field, t.length.Get())));
}

// The column part of a target field's name under the target's syntax (the whole name when
// the syntax cannot parse it).
BString ColumnName(const TargetFields& t, IField* field) {
    BString name;
    field->get_Name(&name);
    if (!t.syntax) return name;
    BString column;
    if (FAILED(t.syntax->ParseColumnName(name, nullptr, nullptr, nullptr, &column)) || column.IsEmpty()) return name;
    return column;
}

// Replaces the array's content by `count` copies of `value`. The array gives up its old
// storage first, as a new array would hold none.
template <typename T>
void Refill(BaseArray<T>& array, LONG count, T value) {
    array = BaseArray<T>(nullptr, 0);
    for (LONG i = 0; i < count; ++i)
        if (!array.InsertAt(value, i)) throw std::bad_alloc();
}

}  // namespace

HRESULT SetFieldsIndices(BaseArray<int>& map, ITable* source, ITable* target) {
    // The flags are built and dropped; only the map reaches the caller.
    BaseArray<bool> editable;
    return SetFieldsIndices(map, editable, source, target);
}

HRESULT SetFieldsIndices(BaseArray<int>& map, BaseArray<bool>& editable, ITable* source, ITable* target) {
    if (!source || !target) return E_POINTER;
    const TargetFields t = ReadTarget(target);
    ComPtr<IFields> sourceFields;
    source->get_Fields(&sourceFields);
    // Filled only after the null checks, and with -1 first, so a field the loop skips needs no
    // write of its own.
    Refill(map, t.count, -1);
    Refill(editable, t.count, true);
    const ComPtr<ISQLSyntax> sourceSyntax = SyntaxOf(source);
    for (LONG i = 0; i < t.count; ++i) {
        ComPtr<IField> field;
        t.fields->get_Field(i, &field);
        if (!field) continue;
        if (!IsMeasureField(t, field)) {
            const BString column = ColumnName(t, field);
            LONG index = -1;
            if (sourceFields) {
                if (sourceSyntax)
                    sourceFields->FindFieldWithSyntax(sourceSyntax, column, &index);
                else
                    sourceFields->FindField(column, &index);
            }
            // If target field 2 has the column name NAME and the source holds it at position 4,
            // map[2] becomes 4. Any negative result is stored as -1, the one value that means
            // unmapped.
            map[i] = index < 0 ? -1 : index;
        }
        // Read for measure fields too. The preset value keeps a field flagged editable when the
        // call does not set it.
        VARIANT_BOOL isEditable = VARIANT_TRUE;
        field->get_Editable(&isEditable);
        if (isEditable == VARIANT_FALSE) editable[i] = false;
    }
    return S_OK;
}

HRESULT SetFieldsIndices(BaseArray<int>& map, IFields* sourceFields, ITable* target) {
    if (!target || !sourceFields) return E_POINTER;
    const TargetFields t = ReadTarget(target);
    Refill(map, t.count, -1);
    for (LONG i = 0; i < t.count; ++i) {
        ComPtr<IField> field;
        t.fields->get_Field(i, &field);
        if (!field || IsMeasureField(t, field)) continue;
        LONG index = -1;
        sourceFields->FindField(ColumnName(t, field), &index);
        map[i] = index < 0 ? -1 : index;
    }
    return S_OK;
}

HRESULT CreateFieldIndexAndNameHash(FieldIndexNameHash& hash, FSGraphicFeatureClass* description, ITable* table) {
    if (!description || !table) return E_POINTER;
    ComPtr<IFields> fields;
    HRESULT hr = table->get_Fields(&fields);
    if (FAILED(hr)) return hr;
    if (!fields) return E_POINTER;
    FSPropertyInfos* properties = nullptr;
    hr = description->GetPropertyInfos(&properties);
    if (FAILED(hr)) return hr;
    // A layer without a property list is no error: the hash stays as it was.
    if (!properties) return S_OK;
    for (FSPropertyInfo* property : *properties) {
        if (!property) continue;
        BString name;
        property->GetName(&name);
        LONG index = -1;
        // The property name is looked up whole, without the column parsing used for the maps.
        hr = fields->FindField(name, &index);
        if (FAILED(hr)) return hr;
        if (index < 0) return E_POINTER;
        hash.SetAt(index, String(name));
    }
    return S_OK;
}

}  // namespace DataExtractionUtil
