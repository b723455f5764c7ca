/*
 * Exercises the static helpers of DataExtractionUtil that open a workspace from dataset names,
 * choose a temporary folder, qualify source names, look for a mosaic dataset and answer two
 * precision questions. The fixture keeps a server workspace with two tables, and its small
 * builders wrap names and mappings into the enumerators the helpers take. Most tests walk a table
 * of cases that pairs an input with the expected result. Tests that need no workspace stand
 * outside the fixture.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extraction/ReplicaCreationUtil.h"
#include "platform/gdb/PropertySet.h"
#include "platform/ulmix/BString.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/ReplicaCreationDoubles.h"

namespace gdbtest {
namespace {

using testing_support::MosaicNameDouble;

class CreationHelpers : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        server = NewWorkspace("server.sde", CLSID_SdeWorkspaceFactory);
        parcels = NewTable(server, u"Parcels");
        owners = NewTable(server, u"Owners");
    }
    // Takes IUnknown so that a table and a workspace can both be passed; what is passed is asked
    // for IDataset, whose full name is the result.
    static ComPtr<IName> NameOf(IUnknown* dataset) {
        ComPtr<IName> n;
        ComPtr<IDataset>(dataset)->get_FullName(&n);
        return n;
    }
    // The list is filled through the edit interface and handed out as the IEnumName side of the
    // same object. An empty vector gives an empty enumerator, not null.
    static ComPtr<IEnumName> Names(std::vector<ComPtr<IName>> names) {
        ComPtr<IEnumNameEdit> edit;
        AfCreateInstance(CLSID_NamesEnumerator, edit);
        for (auto& n : names) edit->Add(n);
        return ComPtr<IEnumName>(edit.Get());
    }
    // A name of the server workspace with the "VERSION" property given.
    ComPtr<IName> ServerName(const char16_t* version) {
        // The path and the factory's ProgID are copied into a new workspace name, so two results
        // of this method lead to the same workspace and can differ in version alone.
        ComPtr<IWorkspaceName> own(NameOf(server).Get());
        BString path, progId;
        own->get_PathName(&path);
        own->get_WorkspaceFactoryProgID(&progId);
        ComPtr<IWorkspaceName> name;
        AfCreateInstance(CLSID_WorkspaceName, name);
        name->put_PathName(path);
        name->put_WorkspaceFactoryProgID(progId);
        ComPtr<IPropertySet> properties;
        if (OnServer(CLSID_SdeWorkspaceFactory)) properties = ServerProperties("server.sde");
        else name->get_ConnectionProperties(&properties);
        Var v(version);
        properties->SetProperty(u"VERSION", v.v);
        // The set goes back onto the name after VERSION is written, because on a server it was
        // built separately and the name does not hold it yet.
        name->putref_ConnectionProperties(properties);
        return ComPtr<IName>(name.Get());
    }
    static std::u16string PathOf(IWorkspace* ws) {
        BString path;
        // A null workspace gives an empty path, so a comparison with a real path fails as an
        // ordinary mismatch instead of crashing the test.
        if (ws) ws->get_PathName(&path);
        return std::u16string(path.view());
    }
    // A mapping of the source with the children.
    static ComPtr<INameMapping> Mapping(IName* source, std::vector<ComPtr<INameMapping>> children = {}) {
        ComPtr<INameMappingEdit> edit;
        AfCreateInstance(CLSID_NameMapping, edit);
        edit->putref_SourceName(source);
        // Children are mappings of the same kind, so nested calls build a tree; without the second
        // argument the result is a leaf.
        for (auto& c : children) edit->AddChild(c);
        return ComPtr<INameMapping>(edit.Get());
    }
    static ComPtr<IEnumNameMapping> Mappings(std::vector<ComPtr<INameMapping>> mappings) {
        ComPtr<IEnumNameMappingEdit> edit;
        AfCreateInstance(CLSID_NameMappingEnumerator, edit);
        for (auto& m : mappings) edit->Add(m);
        return ComPtr<IEnumNameMapping>(edit.Get());
    }
    static std::u16string SourceText(INameMapping* mapping) {
        BString text;
        ComPtr<INameMappingEdit>(mapping)->get_SourceText(&text);
        return std::u16string(text.view());
    }

    ComPtr<IWorkspace> server;
    ComPtr<ITable> parcels, owners;
};

TEST_F(CreationHelpers, TheNamesOfOneWorkspaceAndVersionOpenIt) {
    ComPtr<IWorkspace> local = NewWorkspace("local.geodatabase");
    ComPtr<ITable> elsewhere = NewTable(local, u"Elsewhere");
    // A name that is neither a dataset's nor a workspace's.
    ComPtr<IName> neither(ComPtr<IName>(com::MakeObject<MosaicNameDouble>().Get()));
    struct Case {
        const char* name;
        std::vector<ComPtr<IName>> names;
        HRESULT expected;
    };
    // The workspace name itself must be accepted beside dataset names. Versions are compared
    // without regard to case: "default" and "DEFAULT" are one version, while "DEFAULT" and
    // "crew.edits" are two and give E_FAIL.
    const Case cases[] = {
        {"two tables", {NameOf(parcels), NameOf(owners)}, S_OK},
        {"the workspace name itself", {NameOf(server)}, S_OK},
        {"versions differing in case only", {ServerName(u"default"), ServerName(u"DEFAULT")}, S_OK},
        {"two versions", {ServerName(u"DEFAULT"), ServerName(u"crew.edits")}, E_FAIL},
        // The last name's workspace would serve the first name's dataset wrongly.
        {"two workspaces", {NameOf(parcels), NameOf(elsewhere)}, E_FAIL},
        {"no names", {}, E_FAIL},
        {"neither kind of name", {NameOf(parcels), neither}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IWorkspace> ws;
        EXPECT_EQ(DataExtractionUtil::GetWorkspaceFromNameEnum(Names(c.names), &ws), c.expected);
        // Success is judged by path, since the workspace opened from names need not be the same
        // object as server. On failure the out pointer has to stay null.
        if (c.expected == S_OK) EXPECT_EQ(PathOf(ws), PathOf(server));
        else EXPECT_EQ(ws, nullptr);
    }
    ComPtr<IWorkspace> ws;
    EXPECT_EQ(DataExtractionUtil::GetWorkspaceFromNameEnum(nullptr, &ws), E_POINTER);
    // An empty enumerator alone gives E_FAIL in the table above, so E_POINTER here shows that the
    // missing out pointer takes precedence over the missing names.
    EXPECT_EQ(DataExtractionUtil::GetWorkspaceFromNameEnum(Names({}), nullptr), E_POINTER);
}

TEST(CreationTempLocation, ComesFromTempThenTmpThenTheSystemAndGetsASlash) {
    const char* keptTemp = std::getenv("TEMP");
    const char* keptTmp = std::getenv("TMP");
    // The values are copied because setenv and unsetenv may invalidate the pointers from getenv.
    // An empty optional records that the variable was not set, which is different from set but
    // empty.
    const std::optional<std::string> temp = keptTemp ? std::optional<std::string>(keptTemp) : std::nullopt;
    const std::optional<std::string> tmp = keptTmp ? std::optional<std::string>(keptTmp) : std::nullopt;
    const std::string system = std::filesystem::temp_directory_path().string();
    struct Case {
        const char* temp;  // null: unset
        const char* tmp;
        std::string expected;
    };
    // An empty variable counts like an unset one: with TEMP "" the search goes on to TMP. The
    // slash is added without looking at the end of the path, so "/srv/tmp/" becomes "/srv/tmp//".
    const Case cases[] = {
        {"/srv/temp", "/srv/tmp", "/srv/temp/"},
        {nullptr, "/srv/tmp", "/srv/tmp/"},
        {"", "/srv/tmp/", "/srv/tmp//"},
        {"", "", system + "/"},
        {nullptr, nullptr, system + "/"},
    };
    for (const Case& c : cases) {
        c.temp ? setenv("TEMP", c.temp, 1) : unsetenv("TEMP");
        c.tmp ? setenv("TMP", c.tmp, 1) : unsetenv("TMP");
        EXPECT_EQ(Utf16ToUtf8(DataExtractionUtil::GetTempLocation().GetString()), c.expected);
    }
    // The environment belongs to the whole process, so later tests would see the changed values.
    // The loop uses EXPECT, which does not leave the test early, so a mismatch still reaches this
    // restore.
    temp ? setenv("TEMP", temp->c_str(), 1) : unsetenv("TEMP");
    tmp ? setenv("TMP", tmp->c_str(), 1) : unsetenv("TMP");
}

TEST_F(CreationHelpers, SourceNamesAreQualifiedForTheWorkspaceChildrenIncluded) {
    ComPtr<IWorkspace> local = NewWorkspace("local.geodatabase");
    ComPtr<INameMapping> member = Mapping(NameOf(owners));
    ComPtr<INameMapping> top = Mapping(NameOf(parcels), {member});
    ComPtr<INameMapping> mosaic = Mapping(ComPtr<IName>(com::MakeObject<MosaicNameDouble>().Get()));
    // The mosaic's name is no dataset name, yet it stands in the list to show that such a mapping
    // does not fail the call for the others. Owners is reachable only as the child of Parcels.
    ComPtr<IEnumNameMapping> mappings = Mappings({top, mosaic});
    BString serverText;
    ComPtr<IDatasetName>(NameOf(parcels).Get())->get_Name(&serverText);
    EXPECT_EQ(DataExtractionUtil::RequalifySourceNames(mappings, local), S_OK);
    EXPECT_EQ(SourceText(top), u"Parcels");
    EXPECT_EQ(SourceText(member), u"Owners");
    // The same enumerator and mappings are used a second time, with no reset here. The helper has
    // to walk the list again and replace the text it wrote for the local workspace.
    EXPECT_EQ(DataExtractionUtil::RequalifySourceNames(mappings, server), S_OK);
    EXPECT_EQ(SourceText(top), serverText.view());
    EXPECT_EQ(DataExtractionUtil::RequalifySourceNames(mappings, nullptr), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::RequalifySourceNames(nullptr, local), E_POINTER);
}

TEST(CreationQualifiedNames, LeaveOutTheEmptyParts) {
    struct Case {
        const char16_t *name, *owner, *database, *expected;
    };
    // The parts are joined as database, owner, name, with a dot only between parts that have text:
    // without an owner, "prod" and "parcels" give "prod.parcels", not "prod..parcels". Null counts
    // as empty.
    const Case cases[] = {
        {u"parcels", u"gis", u"prod", u"prod.gis.parcels"},
        {u"parcels", u"gis", u"", u"gis.parcels"},
        {u"parcels", u"", u"prod", u"prod.parcels"},
        {u"parcels", nullptr, nullptr, u"parcels"},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        BString out;
        EXPECT_EQ(DataExtractionUtil::RequalifySourceName(c.name, c.owner, c.database, &out), S_OK);
        // Even when all parts are empty the caller gets an allocated empty string, not null.
        EXPECT_NE(out.Get(), nullptr);
        EXPECT_EQ(out.view(), c.expected);
    }
    EXPECT_EQ(DataExtractionUtil::RequalifySourceName(u"a", u"b", u"c", nullptr), E_POINTER);
}

TEST_F(CreationHelpers, AMosaicDatasetIsFoundAmongTheChildren) {
    ComPtr<IName> mosaic(ComPtr<IName>(com::MakeObject<MosaicNameDouble>().Get()));
    struct Case {
        const char* name;
        ComPtr<IEnumNameMapping> mappings;
        bool expected;
    };
    // In the "among the children" case the mosaic is the second child, after Owners, so the search
    // must not stop at the first child. A null enumerator answers false.
    const Case cases[] = {
        {"none", Mappings({Mapping(NameOf(parcels))}), false},
        {"at the top", Mappings({Mapping(NameOf(parcels)), Mapping(mosaic)}), true},
        {"among the children", Mappings({Mapping(NameOf(parcels), {Mapping(NameOf(owners)), Mapping(mosaic)})}), true},
        // A mapping with children is answered by its children alone.
        {"a parent only", Mappings({Mapping(mosaic, {Mapping(NameOf(owners))})}), false},
        {"null", nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(DataExtractionUtil::HasMosaicDataset(c.mappings), c.expected) << c.name;
}

TEST(CreationPrecision, TheEngineHasOnePrecision) {
    // Both flags start as VARIANT_TRUE, so finding VARIANT_FALSE proves that the helpers wrote
    // them. Null inputs are accepted; only a null out pointer is refused.
    VARIANT_BOOL reuse = VARIANT_TRUE, low = VARIANT_TRUE;
    EXPECT_EQ(DataExtractionUtil::IsHighToLowPrecisionReuse(nullptr, nullptr, nullptr, &reuse), S_OK);
    EXPECT_EQ(DataExtractionUtil::HasLowPrecisionData(nullptr, &low), S_OK);
    EXPECT_EQ(reuse, VARIANT_FALSE);
    EXPECT_EQ(low, VARIANT_FALSE);
    EXPECT_EQ(DataExtractionUtil::IsHighToLowPrecisionReuse(nullptr, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::HasLowPrecisionData(nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace gdbtest
