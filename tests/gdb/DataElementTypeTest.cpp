/*
 * Builds a geodatabase XML document from a corpus sample, reads it through the XML importer and
 * walks the resulting definition two levels deep. The sample is edited in memory first, so that
 * one table sits inside a feature dataset, and is then saved under the test's own path. The walk
 * gathers name, type and id per element, and the whole list is compared at once, so order counts
 * as well as content.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/gdb/GdbXml.h"
#include "platform/ulmix/BString.h"
#include "tests/support/GdbFixture.h"

namespace {

using namespace gdbtest;

using DataElements = GdbTest;

// Each element of a definition reports its dataset type and its id: its position in the
// document from 1, a feature dataset's members numbered right after it.
TEST_F(DataElements, TypesAndIdsInDocumentOrder) {
    const char* root = std::getenv("QUORVEL_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::ifstream in(std::string(root) + "/fuzz/corpus/gdbxml/document.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string doc = text.str();
    // The first table goes into a feature dataset.
    const size_t start = doc.find("<Table name=\"Parcels\"");
    const size_t end = doc.find("</Table>", start) + 8;
    ASSERT_NE(start, std::string::npos);
    // The closing tag goes in first: inserting at the later offset leaves start valid for the
    // opening tag.
    doc.insert(end, "</FeatureDataset>");
    doc.insert(start, "<FeatureDataset name=\"Survey\">");
    const std::u16string path = Path("survey.xml");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // importer opens the path.
    std::ofstream(Utf16ToUtf8(path), std::ios::binary) << doc;

    ComPtr<IGdbXmlImport> importer;
    ASSERT_EQ(AfCreateInstance(CLSID_GdbXmlImporter, importer), S_OK);
    ComPtr<IWorkspaceDefinition> definition;
    ASSERT_EQ(importer->ReadDefinition(path.c_str(), &definition), S_OK);

    struct Seen {
        std::u16string name;
        tavoDatasetType type;
        LONG id;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    // A failed ASSERT here leaves only the lambda; that element is then missing from seen and the
    // final comparison fails too.
    auto visit = [&](IDataElement* e) {
        ComPtr<IDataElementType> typed(e);
        ASSERT_TRUE(typed);
        BString name;
        Seen s{};
        e->get_Name(&name);
        s.name = std::u16string(name.view());
        EXPECT_EQ(typed->get_DatasetType(&s.type), S_OK);
        EXPECT_EQ(typed->get_DatasetID(&s.id), S_OK);
        seen.push_back(s);
    };
    LONG count = 0;
    definition->get_DataElementCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDataElement> e;
        ASSERT_EQ(definition->get_DataElement(i, &e), S_OK);
        // The parent is recorded before its children, which matches the id order.
        visit(e.Get());
        LONG children = 0;
        e->get_ChildCount(&children);
        for (LONG j = 0; j < children; ++j) {
            ComPtr<IDataElement> child;
            ASSERT_EQ(e->get_Child(j, &child), S_OK);
            visit(child.Get());
        }
    }
    // Parcels takes id 2 inside Survey, so the next top-level element, Wells, gets 3 although its
    // top-level index is 1.
    const std::vector<Seen> expected = {{u"Survey", tavoDTFeatureDataset, 1},
                                        {u"Parcels", tavoDTTable, 2},
                                        {u"Wells", tavoDTFeatureClass, 3},
                                        {u"ParcelWells", tavoDTRelationshipClass, 4}};
    EXPECT_TRUE(seen == expected);
}

}  // namespace
