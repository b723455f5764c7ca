// Layer base classes and field descriptions: the controller-type rule, the three dataset
// queries of controller layers over real engine datasets, and how a field description
// merges the dataset's field with the layer's.
#include <gtest/gtest.h>

#include "featureservice/FSPropertyInfo.h"
#include "featureservice/FeatureServerLayerBase.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/ulmix/BString.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/LayerDoubles.h"

namespace {

TEST(FeatureServerControllerLayer, ControllerTypeFollowsTheLayerTypeAndCopiesKeepTheirSources) {
    // Indexed by layer type: 2, 3 and 4 give controller types 1, 0 and 2, and the other values
    // tried give -1, meaning no controller.
    const LONG expected[] = {-1, -1, 1, 0, 2, -1};
    for (LONG type = 0; type < 6; ++type) {
        TestControllerLayer layer(static_cast<FeatureServerLayerType>(type), 7, u"Network");
        EXPECT_EQ(layer.GetControllerType(), expected[type]) << "layer type " << type;
        EXPECT_EQ(layer.GetId(), 7);
        EXPECT_FALSE(layer.IsSystemLayer());
        EXPECT_FALSE(layer.IsMapServerBased());
    }
    TestControllerLayer network(static_cast<FeatureServerLayerType>(2));
    TestControllerLayer topology(static_cast<FeatureServerLayerType>(3));
    // Before this, topology would answer 0 for layer type 3. Reading 1 afterwards shows that
    // assignment carries the layer type over and that the controller type follows it.
    topology = network;
    EXPECT_EQ(topology.GetControllerType(), 1);
    TestControllerLayer copy(network);
    EXPECT_EQ(copy.GetControllerType(), 1);
    // The source was made from a layer type alone, so its copy has no id (-1) and no name.
    EXPECT_EQ(copy.GetId(), -1);
    EXPECT_TRUE(copy.GetName().IsEmpty());
}

class ControllerDatasetTest : public gdbtest::GdbTest {};

TEST_F(ControllerDatasetTest, QueriesReadTheDatasetAndItsFeatureDataset) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    // Lines sits inside the feature dataset Utilities, while Valves below is made at the workspace
    // root and so has no feature dataset to report.
    ComPtr<IFeatureClass> inDataset =
        gdbtest::NewFeatureClassInDataset(ws.Get(), u"Utilities", u"Lines", {tavoGeometryPolyline});
    ASSERT_TRUE(inDataset);
    ComPtr<ITable> atRoot = NewTable(ws.Get(), u"Valves");

    TestControllerLayer layer(static_cast<FeatureServerLayerType>(2));
    // With no dataset behind the layer, the queries answer with an empty name or -1 and do not
    // fail.
    EXPECT_TRUE(layer.GetControllerDatasetName().IsEmpty());
    EXPECT_EQ(layer.GetControllerDatasetId(), -1);
    EXPECT_TRUE(layer.GetControllerFeatureDatasetName().IsEmpty());

    struct Case {
        IUnknown* dataset;
        const char16_t* name;
        const char16_t* featureDataset;
    } cases[] = {{inDataset.Get(), u"Lines", u"Utilities"}, {atRoot.Get(), u"Valves", u""}};
    for (const Case& c : cases) {
        // One layer serves both cases, so its answers must follow the dataset it holds now; a name
        // or id remembered from Lines would fail the Valves case.
        layer.m_dataset = ComPtr<IDataset>(c.dataset);
        LONG id = -1;
        // The expected id is read from the catalog entry, as the engine assigns it. The check that
        // it is above 0 keeps two -1 answers from agreeing by accident.
        ComPtr<IDatasetCatalogEntry>(c.dataset)->get_DatasetID(&id);
        EXPECT_EQ(layer.GetControllerDatasetName().view(), std::u16string_view(c.name));
        EXPECT_EQ(layer.GetControllerDatasetId(), id);
        EXPECT_GT(id, 0);
        EXPECT_EQ(layer.GetControllerFeatureDatasetName().view(), std::u16string_view(c.featureDataset));
    }
}

// A field as the tests need it: type, nullability, editability, required flag, alias,
// default.
ComPtr<IField> Field(tavoFieldType type, bool nullable, bool editable, bool required, const char16_t* alias,
                     const VARIANT& defaultValue = VARIANT{}) {
    // Each field is named F, which is what the case without an alias expects to read back. An
    // omitted default is an empty VARIANT, so the field then has no default value.
    ComPtr<IField> field = gdbtest::MakeField({u"F", type, 0, nullable, defaultValue, editable});
    // This is a second interface on the same object, so the required flag and alias set through it
    // show in the field returned.
    ComPtr<IFieldEdit> edit(field.Get());
    edit->put_Required(required ? VARIANT_TRUE : VARIANT_FALSE);
    edit->put_AliasName(alias);
    return field;
}

struct Merged {
    tavoFieldType type;
    SHORT editable, required, nullable;
    std::u16string alias;
    VARIANT defaultValue;
};

// Copies the alias into a plain string, but the default value may own a BSTR that Merged does not
// free, so the caller has to clear it.
Merged Read(FSPropertyInfo& info) {
    Merged m{};
    BString alias;
    info.GetType(&m.type);
    info.GetEditable(&m.editable);
    info.GetRequired(&m.required);
    info.GetIsNullable(&m.nullable);
    info.GetAliasName(&alias);
    m.alias = alias.view();
    VariantInit(&m.defaultValue);
    info.GetDefaultValue(&m.defaultValue);
    return m;
}

TEST(FSPropertyInfo, MergesTheDatasetFieldWithTheLayerField) {
    gdbtest::Var guidDefault(u"{11111111-2222-3333-4444-555555555555}");
    struct Case {
        const char* what;
        // A field is editable only if both sides allow it, and required if either side says so.
        // The alias comes from the layer's field, then from the dataset's, then from the field
        // name. A null layer leaves the dataset's field to decide alone.
        ComPtr<IField> dataset, layer;
        // 0 goes through Init, which keeps the dataset's type, and 1 through Init2, which takes
        // the layer's: Integer against Double gives Integer in the first case and Double in the
        // second.
        SHORT useLayerType;
        tavoFieldType type;
        SHORT editable, required;
        const char16_t* alias;
        // A non-nullable GUID gets the zero GUID even where the field carries another default; a
        // nullable one keeps its own. The merged type decides: a String field turned into a GUID
        // by the layer follows the same rule.
        const char16_t* defaultText;  // null: no text default
    } cases[] = {
        {"editable in the dataset, read-only in the layer", Field(tavoFieldTypeString, true, true, false, u"Name"),
         Field(tavoFieldTypeString, true, false, false, u"Layer name"), 0, tavoFieldTypeString, 0, 0, u"Layer name", nullptr},
        {"required only by the layer, the layer's alias", Field(tavoFieldTypeInteger, true, true, false, u"Count"),
         Field(tavoFieldTypeInteger, true, true, true, u"How many"), 0, tavoFieldTypeInteger, -1, -1, u"How many", nullptr},
        {"no layer field, the field's alias", Field(tavoFieldTypeDouble, true, true, false, u"Amount"), nullptr, 0,
         tavoFieldTypeDouble, -1, 0, u"Amount", nullptr},
        {"no layer field, no alias: the name", Field(tavoFieldTypeDouble, true, true, false, u""), nullptr, 0,
         tavoFieldTypeDouble, -1, 0, u"F", nullptr},
        {"Init keeps the dataset's type", Field(tavoFieldTypeInteger, true, true, false, u"A"),
         Field(tavoFieldTypeDouble, true, true, false, u"A"), 0, tavoFieldTypeInteger, -1, 0, u"A", nullptr},
        {"the layer's type wins when asked", Field(tavoFieldTypeInteger, true, true, false, u"A"),
         Field(tavoFieldTypeDouble, true, true, false, u"A"), 1, tavoFieldTypeDouble, -1, 0, u"A", nullptr},
        {"a non-nullable GUID defaults to the zero GUID", Field(tavoFieldTypeGUID, false, true, false, u"G", guidDefault.v),
         nullptr, 0, tavoFieldTypeGUID, -1, 0, u"G", u"{00000000-0000-0000-0000-000000000000}"},
        {"a nullable GUID keeps its default", Field(tavoFieldTypeGUID, true, true, false, u"G", guidDefault.v), nullptr,
         0, tavoFieldTypeGUID, -1, 0, u"G", u"{11111111-2222-3333-4444-555555555555}"},
        {"a GUID by the layer's type, not nullable", Field(tavoFieldTypeString, false, true, false, u"G"),
         Field(tavoFieldTypeGUID, false, true, false, u"G"), 1, tavoFieldTypeGUID, -1, 0, u"G",
         u"{00000000-0000-0000-0000-000000000000}"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new description for each case, so nothing merged earlier can leak into the next.
        FSPropertyInfo info;
        ASSERT_EQ(c.useLayerType ? info.Init2(c.dataset.Get(), c.layer.Get(), c.useLayerType)
                                 : info.Init(c.dataset.Get(), c.layer.Get()),
                  S_OK);
        Merged m = Read(info);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.editable, c.editable);
        EXPECT_EQ(m.required, c.required);
        EXPECT_EQ(m.alias, c.alias);
        if (c.defaultText) {
            // The type is asserted before the text is read, because bstrVal is valid only when the
            // VARIANT holds a BSTR.
            ASSERT_EQ(m.defaultValue.vt, VT_BSTR);
            EXPECT_EQ(std::u16string_view(m.defaultValue.bstrVal), std::u16string_view(c.defaultText));
        }
        VariantClear(&m.defaultValue);
    }
    FSPropertyInfo info;
    // The layer's field may be missing, but the dataset's may not.
    EXPECT_EQ(info.Init2(nullptr, nullptr, 0), E_POINTER);
}

TEST(FSPropertyInfo, DefaultsAndTheRulesOfItsSetters) {
    FSPropertyInfo info;
    // Starts as Blob so that reading Integer proves the default was really written.
    tavoFieldType type = tavoFieldTypeBlob;
    EXPECT_EQ(info.GetType(&type), S_OK);
    EXPECT_EQ(type, tavoFieldTypeInteger);
    // S_FALSE means that no database type has been set; the output keeps the Integer from the call
    // before.
    EXPECT_EQ(info.GetDatabaseFieldType(&type), S_FALSE);
    EXPECT_EQ(type, tavoFieldTypeInteger) << "left as it was";
    // Null outputs are not refused alike: the length getter answers E_POINTER, the next three
    // E_INVALIDARG.
    EXPECT_EQ(info.GetLength(nullptr), E_POINTER);
    EXPECT_EQ(info.GetPrecision(nullptr), E_INVALIDARG);
    EXPECT_EQ(info.IsDatabaseFieldTypeSet(nullptr), E_INVALIDARG);
    EXPECT_EQ(info.GetDatabaseFieldType(nullptr), E_INVALIDARG);

    SHORT flag = 0;
    // The required flag is normalized, so 1 reads back as VARIANT_TRUE, which is -1. The editable
    // and trusted setters below take 1 as false instead, so callers have to pass VARIANT_TRUE
    // itself.
    info.SetRequired(1);
    info.GetRequired(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    info.SetEditable(1);
    info.GetEditable(&flag);
    EXPECT_EQ(flag, VARIANT_FALSE) << "only -1 sets it";
    info.SetIsTrusted(1);
    info.GetIsTrusted(&flag);
    EXPECT_EQ(flag, VARIANT_FALSE);
    info.SetIsTrusted(VARIANT_TRUE);
    info.GetIsTrusted(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    // This flag is stored as given, with no conversion to a VARIANT_BOOL value, so 5 comes back as
    // 5.
    info.SetNameQualified(5);
    info.GetNameQualified(&flag);
    EXPECT_EQ(flag, 5);
    // Once set, the same getter that answered S_FALSE returns S_OK and the stored type.
    info.SetDatabaseFieldType(tavoFieldTypeDate);
    EXPECT_EQ(info.GetDatabaseFieldType(&type), S_OK);
    EXPECT_EQ(type, tavoFieldTypeDate);
}

}  // namespace
