/*
 * Builds small geodatabases for tests about related classes: tables, feature classes and
 * relationship classes go into one workspace, and replica descriptions are made from their names.
 * SetUp must have run first, because the creating helpers work in the workspace it opens. They
 * check results with EXPECT, so a failed creation marks the test as failed but does not stop it,
 * and the helper still returns.
 */
#include "tests/support/RelatedClasses.h"

#include "platform/gdb/NameMapping.h"
#include "platform/ulmix/BString.h"
#include "tests/support/FeatureFixture.h"

namespace testing_support {

void RelatedClassesTest::SetUp() {
    GdbTest::SetUp();
    m_ws = NewWorkspace("related.geodatabase");
}

ComPtr<IUnknown> RelatedClassesTest::Class(const std::u16string& name) { return ComPtr<IUnknown>(NewTable(m_ws, name)); }

std::vector<ComPtr<IUnknown>> RelatedClassesTest::Classes(const std::u16string& prefix, int count) {
    std::vector<ComPtr<IUnknown>> classes;
    // Numbering starts at 1, so prefix A with a count of 3 gives A1, A2 and A3; a count of zero
    // gives an empty list. The digits are plain ASCII, so widening them one by one is enough.
    for (int i = 1; i <= count; ++i) {
        std::string number = std::to_string(i);
        classes.push_back(Class(prefix + std::u16string(number.begin(), number.end())));
    }
    return classes;
}

// With ownTable the relationship is many-to-many and is keyed by ORIGIN_ID and DEST_ID. Without it
// the relationship is one-to-many and uses the VALUE field, which the related classes must then
// provide.
ComPtr<IUnknown> RelatedClassesTest::Relate(const std::u16string& name, IUnknown* origin, IUnknown* destination,
                                            bool ownTable) {
    ComPtr<IRelationshipClass> rel;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())
                  ->CreateRelationshipClass(name.c_str(), ComPtr<IObjectClass>(origin), ComPtr<IObjectClass>(destination),
                                            u"", u"", ownTable ? tavoRelCardinalityManyToMany : tavoRelCardinalityOneToMany,
                                            tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID",
                                            u"OBJECTID", ownTable ? u"ORIGIN_ID" : u"VALUE", u"DEST_ID", &rel),
              S_OK)
        << Utf16ToUtf8(gdbtest::ErrorText());
    return ComPtr<IUnknown>(rel.Get());
}

ComPtr<IFeatureDataset> RelatedClassesTest::FeatureDataset(const std::u16string& name) {
    ComPtr<IFeatureDataset> dataset;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())->CreateFeatureDataset(name.c_str(), nullptr, &dataset), S_OK)
        << Utf16ToUtf8(gdbtest::ErrorText());
    return dataset;
}

ComPtr<IUnknown> RelatedClassesTest::FeatureClassIn(IFeatureDataset* dataset, const std::u16string& name) {
    // The feature class needs the VALUE key field of the relationship classes made here.
    ComPtr<IFields> fields = gdbtest::FeatureFields({});
    // The field has to be added before the class is created from this collection.
    ComPtr<IFieldsEdit>(fields.Get())->AddField(gdbtest::MakeField({u"VALUE", tavoFieldTypeInteger}));
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(dataset->CreateFeatureClass(name.c_str(), fields, nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &fc), S_OK)
        << Utf16ToUtf8(gdbtest::ErrorText());
    return ComPtr<IUnknown>(fc.Get());
}

// The datasets are passed on by name: each full name goes into an enumerator, which Init takes
// together with the name of a new target workspace.
ComPtr<IReplicaDescription> RelatedClassesTest::Describe(const std::vector<IUnknown*>& datasets) {
    ComPtr<IEnumNameEdit> names;
    EXPECT_EQ(AfCreateInstance(CLSID_NamesEnumerator, names), S_OK);
    for (IUnknown* dataset : datasets) {
        ComPtr<IName> name;
        ComPtr<IDataset>(dataset)->get_FullName(&name);
        names->Add(name);
    }
    // The counter is static so that each call in a test run gets its own target file: target1,
    // then target2, also across tests.
    static int targets = 0;
    ComPtr<IWorkspace> target = NewWorkspace("target" + std::to_string(++targets) + ".geodatabase");
    ComPtr<IName> targetName;
    ComPtr<IDataset>(target.Get())->get_FullName(&targetName);
    ComPtr<IReplicaDescription> description;
    EXPECT_EQ(AfCreateInstance(CLSID_ReplicaDescription, description), S_OK);
    EXPECT_EQ(description->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(targetName.Get()),
                                tavoModelTypeFullGeodatabase),
              S_OK)
        << Utf16ToUtf8(gdbtest::ErrorText());
    return description;
}

// The entry is looked up by the full name of the class. The result code is dropped, so the pointer
// stays null unless FindEntry fills it.
ComPtr<IRelationshipClassEntry> RelatedClassesTest::Entry(IReplicaDescription* description, IUnknown* relationshipClass) {
    ComPtr<IName> name;
    ComPtr<IDataset>(relationshipClass)->get_FullName(&name);
    ComPtr<IRelationshipClassEntry> entry;
    ComPtr<IReplicaDescriptionEntries>(description)->FindEntry(ComPtr<IDatasetFullName>(name.Get()), &entry);
    return entry;
}

LONG RelatedClassesTest::ClassId(IUnknown* dataset) {
    // The value -1 remains when the catalog entry writes no id.
    LONG id = -1;
    ComPtr<IDatasetCatalogEntry>(dataset)->get_DatasetID(&id);
    return id;
}

std::u16string RelatedClassesTest::Name(IUnknown* dataset) {
    BString name;
    ComPtr<IDataset> ds(dataset);
    // An object that does not answer IDataset gives an empty name instead of failing.
    if (ds) ds->get_Name(&name);
    return std::u16string(name.view());
}

// Order and duplicates are kept, so the result can be compared with an expected list directly.
std::vector<std::u16string> RelatedClassesTest::Names(const BaseArray<IUnknown*>& datasets) {
    std::vector<std::u16string> names;
    for (IUnknown* dataset : datasets) names.push_back(Name(dataset));
    return names;
}

// No reference is added here, so the caller must keep the datasets alive while the list is in use.
BaseArray<IUnknown*> RelatedClassesTest::List(const std::vector<IUnknown*>& datasets) {
    BaseArray<IUnknown*> list;
    for (IUnknown* dataset : datasets) list.Add(dataset);
    return list;
}

}  // namespace testing_support
