/*
 * Tests the functions that count the objects and domains an extraction will involve, from three
 * kinds of input: a workspace definition, name mappings over datasets, and name mappings over data
 * elements. Definitions and elements are mostly test doubles, while the fixture creates real
 * workspaces for mappings whose datasets have to be opened. Results are gathered with outputs
 * preset to values that a working call must overwrite, then compared with totals worked out by
 * hand. The last test feeds the importer's own definition through the same counters, so that the
 * doubles are not the only evidence.
 */
#include "extraction/ObjectCounts.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Replica.h"
#include "platform/ulmix/BString.h"
#include "tests/support/ExtractionDoubles.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {
namespace {

using namespace testing_support;

// The ComPtr returned takes its own reference before the temporary from MakeObject goes away. The
// domains come last and default to none, as most tests care only about the elements.
ComPtr<IWorkspaceDefinition> Definition(std::vector<ComPtr<IDataElement>> elements, std::vector<std::u16string> domains = {}) {
    return ComPtr<IWorkspaceDefinition>(com::MakeObject<DefinitionDouble>(std::move(domains), std::move(elements)).Get());
}

// Bundles the result and all outputs of one counting call, so a single EXPECT_EQ compares them and
// a failure prints them together.
struct Counted {
    HRESULT result;
    LONG count;
    bool network, topology;
    bool operator==(const Counted&) const = default;
};

// GoogleTest finds this operator through the namespace of Counted, so the two must stay together.
// The stream goes back to decimal after the HRESULT; otherwise the count would print in
// hexadecimal.
std::ostream& operator<<(std::ostream& os, const Counted& c) {
    return os << "{0x" << std::hex << static_cast<unsigned>(c.result) << std::dec << ", " << c.count << ", "
              << c.network << ", " << c.topology << "}";
}

// Starts from a failure code, -5 and two set flags. A function that forgets to write an output
// then shows up, since no expected value in these tests equals that start.
Counted Export(IWorkspaceDefinition* definition) {
    Counted c{E_FAIL, -5, true, true};
    c.result = DataExtractionUtil::NumberObjectsToExport(definition, &c.count, &c.network, &c.topology);
    return c;
}

TEST(ObjectCounts, ADefinitionCountsEachObjectAndWhatAnyFeatureDatasetHolds) {
    auto fd = [](std::u16string name, std::vector<ComPtr<IDataElement>> members) {
        return Element(std::move(name), tavoDTFeatureDataset, std::move(members));
    };
    // Only cardinality and the attributed flag vary, as these two decide whether a relationship
    // class adds one.
    auto relationship = [](tavoRelCardinality cardinality, VARIANT_BOOL attributed) {
        return Element(u"Rel", tavoDTRelationshipClass, {}, cardinality, attributed);
    };
    // The same elements are put into several definitions. Each place counts on its own: fc in both
    // "Land" and "Water" adds two.
    const ComPtr<IDataElement> fc = Element(u"Wells", tavoDTFeatureClass), table = Element(u"Owners", tavoDTTable);
    // Expected counts include the feature dataset itself. The first filled case gives 4: "Water",
    // two classes and the attributed relationship class; the network only sets its flag. The
    // topology case gives 4 as well: two datasets plus fc in each. At top level 6 of the 10
    // elements count, and the topology and network there do not even set the flags. The last case
    // is 7: the dataset and six members, without the mosaic dataset.
    struct Case {
        const char* name;
        ComPtr<IWorkspaceDefinition> definition;
        Counted expected;
    } cases[] = {
        {"empty", Definition({}), {S_OK, 0, false, false}},
        {"two classes, a network and an attributed relationship class",
         Definition({fd(u"Water", {fc, Element(u"Mains", tavoDTFeatureClass), Element(u"Net", tavoDTGeometricNetwork),
                                   relationship(tavoRelCardinalityOneToMany, VARIANT_TRUE)})}),
         {S_OK, 4, true, false}},
        {"a simple relationship class adds nothing, a many-to-many one adds one",
         Definition({fd(u"Water", {relationship(tavoRelCardinalityOneToMany, VARIANT_FALSE),
                                   relationship(tavoRelCardinalityManyToMany, VARIANT_FALSE)})}),
         {S_OK, 2, false, false}},
        // What any feature dataset holds counts, not only what the last one holds.
        {"a topology in the first of two feature datasets",
         Definition({fd(u"Land", {fc, Element(u"Rules", tavoDTTopology)}), fd(u"Water", {fc})}), {S_OK, 4, false, true}},
        {"a network in the first, a topology in the second",
         Definition({fd(u"Water", {Element(u"Net", tavoDTGeometricNetwork)}), fd(u"Land", {Element(u"Rules", tavoDTTopology)})}),
         {S_OK, 2, true, true}},
        // Top level: single objects, rasters, toolboxes, terrains and fabrics count; mosaic
        // datasets, topologies and networks do not.
        {"top-level kinds",
         Definition({table, fc, Element(u"Dem", tavoDTRasterDataset), Element(u"Tools", tavoDTToolbox),
                     Element(u"Surface", tavoDTTerrain), Element(u"Fabric", tavoDTCadastralFabric),
                     Element(u"Imagery", tavoDTMosaicDataset), Element(u"Rules", tavoDTTopology),
                     Element(u"Net", tavoDTGeometricNetwork), Element(u"Catalog", tavoDTRasterCatalog)}),
         {S_OK, 6, false, false}},
        {"members of every counted kind",
         Definition({fd(u"All", {fc, table, Element(u"Dem", tavoDTRasterDataset), Element(u"Tools", tavoDTToolbox),
                                 Element(u"Surface", tavoDTTerrain), Element(u"Fabric", tavoDTCadastralFabric),
                                 Element(u"Imagery", tavoDTMosaicDataset)})}),
         {S_OK, 7, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Export(c.definition), c.expected);
        // The flags are optional.
        LONG count = -1;
        // Leaving out both flag pointers must not change the count.
        EXPECT_EQ(DataExtractionUtil::NumberObjectsToExport(c.definition, &count), S_OK);
        EXPECT_EQ(count, c.expected.count);
    }
    LONG count = -1;
    EXPECT_EQ(DataExtractionUtil::NumberObjectsToExport(nullptr, &count), E_POINTER);
    // The count is set to 0 even though the definition is null, so a caller that ignores the
    // HRESULT does not read an old value.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DataExtractionUtil::NumberObjectsToExport(Definition({}), nullptr), E_POINTER);

    // GetObjectInfo answers for its one feature dataset: it clears the flags itself.
    ComPtr<IDataElement> land = fd(u"Land", {fc, Element(u"Rules", tavoDTTopology)}), water = fd(u"Water", {fc});
    // The flags start the wrong way round for "Land", so both have to be written by the call.
    bool network = true, topology = false;
    // The 2 is the dataset itself plus fc; the topology shows only in its flag.
    EXPECT_EQ(DataExtractionUtil::GetObjectInfo(ComPtr<IDEFeatureDataset>(land.Get()), &network, &topology), 2);
    EXPECT_TRUE(topology);
    EXPECT_FALSE(network);
    // The topology flag is still true from the call before and has to be cleared, since "Water"
    // holds none.
    EXPECT_EQ(DataExtractionUtil::GetObjectInfo(ComPtr<IDEFeatureDataset>(water.Get()), &network, &topology), 2);
    EXPECT_FALSE(topology);
    EXPECT_EQ(DataExtractionUtil::GetObjectInfo(nullptr, &network, &topology), 0);
}

TEST(ObjectCounts, DomainsOfADefinition) {
    LONG count = -1;
    EXPECT_EQ(DataExtractionUtil::NumberDomainsToExport(Definition({}, {u"Zoning", u"Material"}), &count), S_OK);
    EXPECT_EQ(count, 2);
    // A null definition is E_INVALIDARG here, whereas NumberObjectsToExport answers E_POINTER; a
    // null count is E_POINTER in both.
    EXPECT_EQ(DataExtractionUtil::NumberDomainsToExport(nullptr, &count), E_INVALIDARG);
    EXPECT_EQ(DataExtractionUtil::NumberDomainsToExport(Definition({}), nullptr), E_POINTER);
}

// Builds real workspaces and wraps the names of their datasets in mappings, the input of the
// counting functions. Fill creates the data, Open turns a dataset into its name, Named invents a
// name without a dataset behind it, and Mapping and Mappings assemble the enumerator.
class ObjectCountsOfWorkspaces : public GdbTest {
protected:
    // The source can be a dataset name or a data element that also acts as a name. Children stand
    // for the members of a feature dataset. With counted set to false the mapping is still there
    // but adds nothing to the count.
    static ComPtr<INameMapping> Mapping(IName* source, std::vector<ComPtr<INameMapping>> children = {},
                                        bool counted = true) {
        ComPtr<INameMappingEdit> edit;
        EXPECT_EQ(AfCreateInstance(CLSID_NameMapping, edit), S_OK);
        edit->putref_SourceName(source);
        edit->put_Counted(counted ? VARIANT_TRUE : VARIANT_FALSE);
        for (auto& c : children) edit->AddChild(c);
        return ComPtr<INameMapping>(edit.Get());
    }
    // An empty vector gives a valid enumerator with nothing in it, which counts as 0 with S_OK; a
    // null enumerator is E_POINTER instead.
    static ComPtr<IEnumNameMapping> Mappings(std::vector<ComPtr<INameMapping>> mappings) {
        ComPtr<IEnumNameMappingEdit> edit;
        EXPECT_EQ(AfCreateInstance(CLSID_NameMappingEnumerator, edit), S_OK);
        for (auto& m : mappings) edit->Add(m);
        return ComPtr<IEnumNameMapping>(edit.Get());
    }
    // Works for whatever offers IDataset, so workspaces can be passed as well as tables and
    // classes.
    static ComPtr<IName> NameOf(IUnknown* dataset) {
        ComPtr<IName> name;
        EXPECT_EQ(ComPtr<IDataset>(dataset)->get_FullName(&name), S_OK);
        return name;
    }
    // A name of a type the engine has no datasets of, in the workspace of ws.
    ComPtr<IName> Named(const char16_t* name, tavoDatasetType type, IWorkspace* ws) {
        // The workspace name is taken from ws, so code that opens it arrives at the workspace
        // where a test has registered its extension.
        ComPtr<IWorkspaceName> workspaceName(NameOf(ws).Get());
        return ComPtr<IName>(com::MakeObject<DatasetNameDouble>(name, type, workspaceName).Get());
    }
    // A workspace of the schema kind with tables Parcels, Owners, Wells (in the feature
    // dataset Water) and relationship classes: Ownership (attributed, one-to-many),
    // Deeds (many-to-many), Located (simple, one-to-many).
    ComPtr<IWorkspace> Fill(const std::string& name, const char16_t* catalog) {
        ComPtr<IPropertySet> props;
        EXPECT_EQ(AfCreateInstance(CLSID_PropertySet, props), S_OK);
        // The schema kind is a property handed over at creation, so it has to be set before Create
        // runs.
        props->SetProperty(u"CATALOGSCHEMA", Var(std::u16string_view(catalog)).v);
        // Create is given no out-parameter for the workspace, which is why the file is opened
        // separately below.
        EXPECT_EQ(Factory()->Create(m_dir.u16string().c_str(), Utf8ToUtf16(name).c_str(), props, 0, nullptr), S_OK);
        ComPtr<IWorkspace> ws;
        EXPECT_EQ(Factory()->OpenFromFile(Path(name).c_str(), 0, &ws), S_OK);
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        ComPtr<ITable> parcels = NewTable(ws, u"Parcels"), owners = NewTable(ws, u"Owners");
        ComPtr<IObjectClass> p(parcels.Get()), o(owners.Get());
        ComPtr<IRelationshipClass> rel;
        // Attributed, so it needs a table of its own although it is only one-to-many. The rel
        // pointer merely receives the result; the tests reopen the classes by name.
        EXPECT_EQ(fws->CreateRelationshipClass(u"Ownership", p, o, u"owned by", u"owns", tavoRelCardinalityOneToMany,
                                               tavoRelNotificationNone, VARIANT_FALSE, VARIANT_TRUE, nullptr, u"OBJECTID",
                                               u"OBJECTID", u"PARCEL_ID", u"OWNER_ID", &rel),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        // Not attributed, but many-to-many, which is the other reason for a table of its own.
        EXPECT_EQ(fws->CreateRelationshipClass(u"Deeds", p, o, u"deeds", u"deeds", tavoRelCardinalityManyToMany,
                                               tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID",
                                               u"OBJECTID", u"PARCEL_ID", u"OWNER_ID", &rel),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        // Neither attributed nor many-to-many: the one relationship class here that must count as
        // 0.
        EXPECT_EQ(fws->CreateRelationshipClass(u"Located", p, o, u"has", u"in", tavoRelCardinalityOneToMany,
                                               tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID",
                                               u"", u"VALUE", u"", &rel),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        NewFeatureClassInDataset(ws, u"Water", u"Wells", ShapeSpec{});
        return ws;
    }
    // Opens a dataset by name and returns its full name. The caller has to say when it is a
    // feature dataset. Relationship classes are recognised by a fixed list of names, so one added
    // to Fill must be added here too, or it would be opened as a table.
    ComPtr<IName> Open(IWorkspace* ws, const char16_t* name, bool featureDataset = false) {
        ComPtr<IFeatureWorkspace> fws(ws);
        ComPtr<IUnknown> dataset;
        if (featureDataset) {
            ComPtr<IFeatureDataset> fd;
            EXPECT_EQ(fws->OpenFeatureDataset(name, &fd), S_OK);
            dataset = ComPtr<IUnknown>(fd.Get());
        } else if (std::u16string_view(name) == u"Ownership" || std::u16string_view(name) == u"Deeds" ||
                   std::u16string_view(name) == u"Located") {
            ComPtr<IRelationshipClass> rel;
            EXPECT_EQ(fws->OpenRelationshipClass(name, &rel), S_OK);
            dataset = ComPtr<IUnknown>(rel.Get());
        } else {
            ComPtr<ITable> table;
            EXPECT_EQ(fws->OpenTable(name, &table), S_OK);
            dataset = ComPtr<IUnknown>(table.Get());
        }
        return NameOf(dataset);
    }
};

TEST_F(ObjectCountsOfWorkspaces, RelationshipClassesWithATableCountOnBothSchemas) {
    // Runs the same checks on both schema kinds, each in a file of its own, because relationship
    // classes have to be read correctly from either.
    for (auto [file, catalog] : {std::pair{"cat.geodatabase", u"TRUE"}, std::pair{"sys.geodatabase", u"FALSE"}}) {
        SCOPED_TRACE(file);
        ComPtr<IWorkspace> ws = Fill(file, catalog);
        struct Case {
            const char16_t* name;
            LONG count;
        } cases[] = {{u"Ownership", 1}, {u"Deeds", 1}, {u"Located", 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(Utf16ToUtf8(c.name));
            EXPECT_EQ(DataExtractionUtil::GetNumObjectsInRelationshipClass(Mapping(Open(ws, c.name))), c.count);
        }
        // Nothing to read gives 0.
        EXPECT_EQ(DataExtractionUtil::GetNumObjectsInRelationshipClass(Mapping(Named(u"Gone", tavoDTRelationshipClass, ws))), 0);
        // "Parcels" exists, but as a table, so its claim to be a relationship class leads to
        // nothing.
        EXPECT_EQ(DataExtractionUtil::GetNumObjectsInRelationshipClass(Mapping(Named(u"Parcels", tavoDTRelationshipClass, ws))), 0);
        ComPtr<IDataElement> element = Element(u"Ownership", tavoDTRelationshipClass);
        // The source is a data element, not the name of a dataset in a workspace, so there is
        // nothing to open.
        EXPECT_EQ(DataExtractionUtil::GetNumObjectsInRelationshipClass(Mapping(ComPtr<IName>(element.Get()))), 0);
        EXPECT_EQ(DataExtractionUtil::GetNumObjectsInRelationshipClass(nullptr), 0);
    }
}

TEST_F(ObjectCountsOfWorkspaces, MappingsCountWhatIsExtracted) {
    ComPtr<IWorkspace> ws = Fill("sys.geodatabase", u"FALSE");
    // The double claims two dataset types and reports 5 objects, a number that plain counting by
    // one would not produce by accident.
    ComPtr<OwnerExtensionDouble> extension = com::MakeObject<OwnerExtensionDouble>(std::set<LONG>{22, 29}, 5);
    // Registered before the counting calls, as they reach the extension through the workspace
    // named in the mapping.
    ASSERT_EQ(ComPtr<IWorkspaceExtensionsEdit>(ws.Get())->AddExtension(static_cast<IWorkspaceExtensionDatasetTypes*>(extension.Get())),
              S_OK);
    // These names come from real datasets that Fill created, unlike the invented ones below.
    ComPtr<IName> parcels = Open(ws, u"Parcels"), owners = Open(ws, u"Owners"), water = Open(ws, u"Water", true),
                  wells = Open(ws, u"Wells"), ownership = Open(ws, u"Ownership"), located = Open(ws, u"Located");
    ComPtr<IName> fabric = Named(u"Fabric", tavoDTCadastralFabric, ws), imagery = Named(u"Imagery", tavoDTMosaicDataset, ws);
    ComPtr<IName> dem = Named(u"Dem", tavoDTRasterDataset, ws), rules = Named(u"Rules", tavoDTTopology, ws);
    // The 11 is 5 for the fabric, 5 for the mosaic dataset, 1 for the raster and 0 for the
    // topology. The feature dataset gives 7: "Wells" and "Ownership" with 1 each and the fabric
    // with 5. Inside a feature dataset neither the mosaic dataset nor the raster adds anything,
    // though both count at top level.
    struct Case {
        const char* name;
        std::vector<ComPtr<INameMapping>> mappings;
        LONG count;
    } cases[] = {
        {"empty", {}, 0},
        {"tables counted and not", {Mapping(parcels), Mapping(owners, {}, false)}, 1},
        {"relationship classes", {Mapping(ownership), Mapping(located)}, 1},
        {"what the extension counts, rasters, and nothing for a topology",
         {Mapping(fabric), Mapping(imagery), Mapping(dem), Mapping(rules)}, 11},
        // A feature dataset adds its members (a fabric by the extension; no mosaic dataset), not itself.
        {"a feature dataset",
         {Mapping(water, {Mapping(wells), Mapping(ownership), Mapping(fabric), Mapping(imagery), Mapping(dem)})}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LONG count = -1;
        EXPECT_EQ(DataExtractionUtil::NumberObjectsToExtract(Mappings(c.mappings), &count), S_OK);
        EXPECT_EQ(count, c.count);
    }
    LONG count = -1;
    EXPECT_EQ(DataExtractionUtil::NumberObjectsToExtract(nullptr, &count), E_POINTER);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DataExtractionUtil::NumberObjectsToExtract(Mappings({}), nullptr), E_POINTER);

    // The extension's failure, and a workspace that does not open, are reported (count 0).
    ComPtr<OwnerExtensionDouble> failing = com::MakeObject<OwnerExtensionDouble>(std::set<LONG>{22}, 3, E_ACCESSDENIED);
    ComPtr<IWorkspace> other = NewWorkspace("other.geodatabase");
    ASSERT_EQ(ComPtr<IWorkspaceExtensionsEdit>(other.Get())->AddExtension(static_cast<IWorkspaceExtensionDatasetTypes*>(failing.Get())),
              S_OK);
    count = -1;
    // "Parcels" comes first and would already have added 1, so the 0 below shows that a partial
    // sum is not handed out on failure.
    EXPECT_EQ(DataExtractionUtil::NumberObjectsToExtract(
                  Mappings({Mapping(parcels), Mapping(Named(u"Fabric", tavoDTCadastralFabric, other))}), &count),
              E_ACCESSDENIED);
    EXPECT_EQ(count, 0);
    ComPtr<IWorkspaceName> nowhere;
    ASSERT_EQ(AfCreateInstance(CLSID_WorkspaceName, nowhere), S_OK);
    // Names a file that was not created. The factory id is copied from ws, so the failure comes
    // from opening the workspace and not from an unknown factory.
    nowhere->put_PathName(Path("nowhere.geodatabase").c_str());
    ComPtr<IWorkspaceName> kind(NameOf(ws).Get());
    BString progId;
    kind->get_WorkspaceFactoryProgID(&progId);
    nowhere->put_WorkspaceFactoryProgID(progId);
    ComPtr<IName> lost(com::MakeObject<DatasetNameDouble>(u"Fabric", tavoDTCadastralFabric, nowhere).Get());
    count = -1;
    // Checks only that the call fails, without tying the test to one particular error code.
    EXPECT_TRUE(FAILED(DataExtractionUtil::NumberObjectsToExtract(Mappings({Mapping(parcels), Mapping(lost)}), &count)));
    EXPECT_EQ(count, 0);
}

TEST_F(ObjectCountsOfWorkspaces, MappingsOfDataElementsCountTheirFeatureDatasets) {
    // The element doubles can also be asked for IName, which lets a mapping carry a data element
    // as its source.
    auto asName = [](ComPtr<IDataElement> element) { return ComPtr<IName>(element.Get()); };
    ComPtr<IDataElement> fc = Element(u"Wells", tavoDTFeatureClass);
    // In "top level" only the feature class counts, hence 1. The two feature datasets give 4: each
    // adds itself and fc, while the topology in the first sets the flag, which the second must not
    // clear.
    struct Case {
        const char* name;
        std::vector<ComPtr<INameMapping>> mappings;
        Counted expected;
    } cases[] = {
        {"empty", {}, {S_OK, 0, false, false}},
        // Unlike a definition's count, top-level rasters, toolboxes, terrains and fabrics do not count.
        {"top level", {Mapping(asName(fc)), Mapping(asName(Element(u"Dem", tavoDTRasterDataset))),
                       Mapping(asName(Element(u"Tools", tavoDTToolbox)))}, {S_OK, 1, false, false}},
        {"a topology in the first of two feature datasets",
         {Mapping(asName(Element(u"Land", tavoDTFeatureDataset, {fc, Element(u"Rules", tavoDTTopology)}))),
          Mapping(asName(Element(u"Water", tavoDTFeatureDataset, {fc})))},
         {S_OK, 4, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same preset start as in Export, so an output that is not written shows in the
        // comparison.
        Counted got{E_FAIL, -5, true, true};
        got.result = DataExtractionUtil::NumberObjects(Mappings(c.mappings), &got.count, &got.network, &got.topology);
        EXPECT_EQ(got, c.expected);
    }
    // Dataset names are not opened to look for data elements: a table counts nothing here.
    ComPtr<IWorkspace> ws = NewWorkspace();
    LONG count = -1;
    // The table's real dataset name is passed, and the call still succeeds with 0.
    EXPECT_EQ(DataExtractionUtil::NumberObjects(Mappings({Mapping(NameOf(NewTable(ws)))}), &count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DataExtractionUtil::NumberObjects(nullptr, &count), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::NumberObjects(Mappings({}), nullptr), E_POINTER);
}

// The importer's own definition of a document: a feature dataset holding a table, a
// feature class and an attributed relationship class between them counts 1 + 2 + 1.
TEST_F(ObjectCountsOfWorkspaces, TheImportersDefinitionsCountToo) {
    // The variable must point to the root of the source tree. Without it the test fails and is not
    // skipped.
    const char* root = std::getenv("QUORVEL_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::ifstream in(std::string(root) + "/fuzz/corpus/gdbxml/document.xml", std::ios::binary);
    std::stringstream text;
    // If the document cannot be read the text stays empty, and the search for the table below then
    // stops the test.
    text << in.rdbuf();
    const std::string plain = text.str();
    for (bool attributed : {true, false}) {
        SCOPED_TRACE(attributed);
        // Each pass edits a fresh copy; otherwise the second pass would find the feature dataset
        // and the changed flag of the first.
        std::string doc = plain;
        // Marks the stretch to be wrapped: from the table "Parcels" to the last closing Datasets
        // tag before the first Replica element.
        const size_t start = doc.find("<Table name=\"Parcels\""), end = doc.find("<Replica ");
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        const size_t datasetsEnd = doc.rfind("</Datasets>", end);
        // The closing tag goes in first, since it lies behind start and leaves that position
        // valid. The other way round, datasetsEnd would be too small by the length of the opening
        // tag.
        doc.insert(datasetsEnd, "</FeatureDataset>");
        doc.insert(start, "<FeatureDataset name=\"Survey\">");
        if (attributed) {
            const size_t flag = doc.find("attributed=\"0\"");
            ASSERT_NE(flag, std::string::npos);
            // The 14 is the length of the text searched for; old and new text are equally long.
            // Only the first flag found is changed.
            doc.replace(flag, 14, "attributed=\"1\"");
        }
        const std::u16string path = Path(attributed ? "attributed.xml" : "simple.xml");
        // The temporary stream is destroyed at the end of this statement, which writes and closes
        // the file before the importer reads it.
        std::ofstream(Utf16ToUtf8(path), std::ios::binary) << doc;
        ComPtr<IGdbXmlImport> importer;
        ASSERT_EQ(AfCreateInstance(CLSID_GdbXmlImporter, importer), S_OK);
        ComPtr<IWorkspaceDefinition> definition;
        ASSERT_EQ(importer->ReadDefinition(path.c_str(), &definition), S_OK) << Utf16ToUtf8(ErrorText());
        // Without the attributed flag the relationship class adds nothing, leaving 3: the feature
        // dataset, the table and the feature class.
        EXPECT_EQ(Export(definition), (Counted{S_OK, attributed ? 4 : 3, false, false}));
        LONG domains = 0;
        EXPECT_EQ(DataExtractionUtil::NumberDomainsToExport(definition, &domains), S_OK);
        // The edits touch only the datasets, so the domain count is the same in both passes.
        EXPECT_EQ(domains, 1);
    }
}

}  // namespace
}  // namespace gdbtest
