/*
 * Checks the DataExtractionUtil helpers through their public calls, from dataset type texts and
 * release checks to compressed streams and selection sets. Many tests are tables of cases run by
 * one loop, where SCOPED_TRACE names the case that failed. Out parameters often start with a value
 * that no correct answer has (99, 5, or a pointer made from 1), so that a helper which leaves them
 * unwritten is noticed. Workspaces, folders and archives are made for real under a fixture's
 * folder, while doubles stand in where an answer must be dictated or a call recorded. Later steps
 * of a test often reuse what earlier ones made, so their order matters.
 */
#include "extraction/ExtractionHelpers.h"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gdb/Domain.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/RasterWorkspace.h"
#include "platform/gdb/Replica.h"
#include "platform/ulmix/Archives.h"
#include "platform/ulmix/BString.h"
#include "tests/support/ExtractionDoubles.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/SettingsScope.h"

namespace gdbtest {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Reads the length from the BSTR itself, so embedded zeros would survive, and gives a null pointer
// a text of its own: a null answer and an empty string thus compare as different.
std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : u"<null>"; }

// Both directions are checked from one table: value to text, then the text back to the same value.
TEST(ExtractionDatasetTypes, TheTwentyTextsRoundTrip) {
    // The values are not contiguous: 1 to 17 are followed by 20, 22 and 41, so neither helper can
    // be replaced by an index into an array of twenty texts.
    const std::vector<std::pair<LONG, const char16_t*>> texts = {
        {1, u"tavoDTAny"},           {2, u"tavoDTContainer"},          {3, u"tavoDTGeo"},
        {4, u"tavoDTFeatureDataset"}, {5, u"tavoDTFeatureClass"},      {6, u"tavoDTPlanarGraph"},
        {7, u"tavoDTGeometricNetwork"}, {8, u"tavoDTTopology"},        {9, u"tavoDTText"},
        {10, u"tavoDTTable"},        {11, u"tavoDTRelationshipClass"}, {12, u"tavoDTRasterDataset"},
        {13, u"tavoDTRasterBand"},   {14, u"tavoDTTin"},               {15, u"tavoDTCadDrawing"},
        {16, u"tavoDTRasterCatalog"}, {17, u"tavoDTToolbox"},          {20, u"tavoDTTerrain"},
        {22, u"tavoDTCadastralFabric"}, {41, u"tavoDTBIMFile"}};
    for (const auto& [value, text] : texts) {
        const auto type = static_cast<tavoDatasetType>(value);
        // Must stop the test on null, since the next line builds a string from the pointer.
        ASSERT_NE(DataExtractionUtil::DatasetTypeToString(type), nullptr) << value;
        EXPECT_EQ(std::u16string(DataExtractionUtil::DatasetTypeToString(type)), text);
        EXPECT_EQ(DataExtractionUtil::StringToDatasetType(BString(text)), type);
    }
    // Values below the first, in the gaps and past the last give a null pointer, not a placeholder
    // text, so callers have to test for null before using the answer.
    for (LONG value : {0, 18, 19, 21, 29, 33, 38, 42})
        EXPECT_EQ(DataExtractionUtil::DatasetTypeToString(static_cast<tavoDatasetType>(value)), nullptr) << value;
    // Reading a text ignores case, although writing one gives the exact spelling of the table.
    EXPECT_EQ(DataExtractionUtil::StringToDatasetType(BString(u"TAVODTTOPOLOGY")), tavoDTTopology);
    // The whole text has to match: "tavoDTTool" is a mere prefix of "tavoDTToolbox", and one
    // trailing blank is enough to miss. A miss answers tavoDTAny, the same as the text "tavoDTAny"
    // does, so a caller cannot tell the two apart from the result.
    for (const char16_t* other : {u"tavoDTTool", u"", u"tavoDTTopology ", u"Topology"})
        EXPECT_EQ(DataExtractionUtil::StringToDatasetType(BString(other)), tavoDTAny);
    EXPECT_EQ(DataExtractionUtil::StringToDatasetType(BString()), tavoDTAny);
}

// The table name has to be "T_", the topology's id and one of three endings, compared without
// regard to case. "T_6_PointErrors" has a valid ending but belongs to id 6, so it is no match for
// id 5.
TEST(ExtractionTopologies, ErrorTablesAndDirtyAreas) {
    struct Case {
        const char16_t* name;
        LONG id;
        bool found;
        // The expected value after the call; 99 on a miss means that the out parameter must stay
        // as the caller left it.
        tavoTopoErrorType type;
    } cases[] = {{u"T_5_PointErrors", 5, true, tavoTopoErrorTypePoint},
                 {u"t_5_lineerrors", 5, true, tavoTopoErrorTypeLine},
                 {u"T_5_POLYERRORS", 5, true, tavoTopoErrorTypeArea},
                 {u"T_6_PointErrors", 5, false, tavoTopoErrorType(99)},
                 {u"T_5_Errors", 5, false, tavoTopoErrorType(99)},
                 // No table is named for a negative id, so not even the empty name matches.
                 {u"", -1, false, tavoTopoErrorType(99)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        auto type = tavoTopoErrorType(99);
        EXPECT_EQ(DataExtractionUtil::GetTopoErrorType(c.name, c.id, &type), c.found);
        EXPECT_EQ(type, c.type);
    }

    // The topology's own answer comes back (the switch is not reported as done when it failed).
    ComPtr<TopologyDouble> willing = com::MakeObject<TopologyDouble>(), refusing = com::MakeObject<TopologyDouble>(E_ACCESSDENIED);
    // The flag chooses between two calls on the topology, which the double logs as "off " and "on
    // "; the log shows that each request made one call, in order.
    EXPECT_EQ(DataExtractionUtil::SetCreatingDirtyAreas(willing.Get(), false), S_OK);
    EXPECT_EQ(DataExtractionUtil::SetCreatingDirtyAreas(willing.Get(), true), S_OK);
    EXPECT_EQ(willing->calls, "off on ");
    EXPECT_EQ(DataExtractionUtil::SetCreatingDirtyAreas(refusing.Get(), true), E_ACCESSDENIED);
    // The refused call did reach the topology, so E_ACCESSDENIED is the topology's answer and not
    // an early exit of the helper.
    EXPECT_EQ(refusing->calls, "on ");
    // This double is built with false as its second argument and stands for a topology that cannot
    // be switched: the answer is E_NOINTERFACE, distinct from the E_POINTER of a null topology.
    ComPtr<TopologyDouble> plain = com::MakeObject<TopologyDouble>(S_OK, false);
    EXPECT_EQ(DataExtractionUtil::SetCreatingDirtyAreas(plain.Get(), true), E_NOINTERFACE);
    EXPECT_EQ(DataExtractionUtil::SetCreatingDirtyAreas(nullptr, true), E_POINTER);
}

using ExtractionHelpers = GdbTest;

// The four classes share two geometry types, which shows that the shape does not decide: Valves
// and Hydrants are both points, yet one gets the junction priority and the other the general one.
TEST_F(ExtractionHelpers, PriorityFollowsTheFeatureType) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    struct Case {
        const char16_t* name;
        LONG featureType;
        tavoGeometryType shape;
        tavoDataChangesPriority priority;
    } cases[] = {{u"Valves", tavoFTSimpleJunction, tavoGeometryPoint, tavoDataChangesPriorityJunction},
                 {u"Mains", tavoFTComplexEdge, tavoGeometryPolyline, tavoDataChangesPriorityComplexEdge},
                 {u"Laterals", tavoFTSimpleEdge, tavoGeometryPolyline, tavoDataChangesPrioritySimpleEdge},
                 {u"Hydrants", tavoFTSimple, tavoGeometryPoint, tavoDataChangesPriorityOther}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        ShapeSpec spec;
        spec.type = c.shape;
        ComPtr<IFeatureClass> fc = NewFeatureClass(ws, c.name, spec, c.featureType);
        ASSERT_TRUE(fc);
        EXPECT_EQ(DataExtractionUtil::GetDataChangesPriority(ComPtr<ITable>(fc.Get())), c.priority);
    }
    // The helper returns the priority itself and has no way to report an error, so a table that is
    // no feature class and a null table both fall back to Other.
    EXPECT_EQ(DataExtractionUtil::GetDataChangesPriority(NewTable(ws)), tavoDataChangesPriorityOther);
    EXPECT_EQ(DataExtractionUtil::GetDataChangesPriority(nullptr), tavoDataChangesPriorityOther);
}

// The keys in order of insertion are 3, 1, none, 2, 1 and -4. The keyless double also carries a 0,
// which would place it between e (-4) and b (1) if it were taken as a key; ending up last shows
// that a lacking key is told apart from zero.
TEST(ExtractionSort, AscendingByKeyAndStable) {
    std::vector<ComPtr<ModifiedClassDouble>> classes = {
        com::MakeObject<ModifiedClassDouble>(u"a", 3), com::MakeObject<ModifiedClassDouble>(u"b", 1),
        com::MakeObject<ModifiedClassDouble>(u"keyless", 0, false), com::MakeObject<ModifiedClassDouble>(u"c", 2),
        com::MakeObject<ModifiedClassDouble>(u"d", 1), com::MakeObject<ModifiedClassDouble>(u"e", -4)};
    // Holds bare pointers without owning them; `classes` keeps the doubles alive and has to
    // outlive the array.
    BaseArray<IModifiedClassInfo*> infos;
    for (auto& c : classes) ASSERT_TRUE(infos.Add(c.Get()));
    DataExtractionUtil::Sort(infos);
    std::u16string order;
    // The downcast is valid because nothing but ModifiedClassDouble objects was added to the
    // array.
    for (IModifiedClassInfo* info : infos) order += static_cast<ModifiedClassDouble*>(info)->Name() + u" ";
    // Equal keys keep their order; a class without a key goes last.
    EXPECT_EQ(order, u"e b d c a keyless ");
    // No reference was taken or given: each double still has the one of `classes`.
    for (auto& c : classes) {
        // Release returns the count that remains, so a temporary AddRef makes the count readable:
        // 1 before, 2 after AddRef, 1 after Release. A reference leaked by the sort would give 2.
        c->AddRef();
        EXPECT_EQ(c->Release(), 1u);
    }
    // A single element is the smallest input with something to keep in place.
    BaseArray<IModifiedClassInfo*> one;
    one.Add(classes[0].Get());
    DataExtractionUtil::Sort(one);
    EXPECT_EQ(one[0], classes[0].Get());
}

// With create set, the last folder of the path may be made, but its parent has to exist already
// and the path may hold neither a ".." part nor a link. A refused path must leave nothing behind
// on disk.
TEST_F(ExtractionHelpers, RasterFoldersAreMadeOneLevelAndNeverThroughALink) {
    const fs::path made = m_dir / "rasters";
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(DataExtractionUtil::OpenRasterWorkspace(made.u16string().c_str(), &ws, true), S_OK)
        << Utf16ToUtf8(ErrorText());
    ASSERT_TRUE(ws);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner may write, others
    // may read and enter.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // Starts as a different type, so that a get_Type which writes nothing cannot pass the check.
    tavoWorkspaceType type = tavoRemoteDatabaseWorkspace;
    ws->get_Type(&type);
    EXPECT_EQ(type, tavoFileSystemWorkspace);
    // An existing folder opens with or without create.
    for (bool create : {true, false}) {
        // Cleared on each pass, so that the pointer checked below comes from this call and not
        // from the one before.
        ws = nullptr;
        EXPECT_EQ(DataExtractionUtil::OpenRasterWorkspace(made.u16string().c_str(), &ws, create), S_OK);
        EXPECT_TRUE(ws);
    }

    fs::create_directory(m_dir / "real");
    fs::create_symlink(m_dir / "real", m_dir / "link");
    struct Case {
        const char* name;
        fs::path path;
        // The place where a folder would appear if the path were followed after all: the absent
        // parent itself, "real/../escaped" resolved to "escaped" beside it, and the link resolved
        // into "real".
        fs::path mustNotExist;
    } refused[] = {
        {"two levels", m_dir / "missing" / "rasters", m_dir / "missing"},
        {"a parent part", m_dir / "real" / ".." / "escaped", m_dir / "escaped"},
        {"through a link", m_dir / "link" / "rasters", m_dir / "real" / "rasters"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ComPtr<IWorkspace> none;
        EXPECT_EQ(DataExtractionUtil::OpenRasterWorkspace(c.path.u16string().c_str(), &none, true), E_FAIL);
        EXPECT_FALSE(none);
        EXPECT_FALSE(fs::exists(c.mustNotExist));
    }
    // Without create a missing folder is not made; it does not open.
    ComPtr<IWorkspace> none;
    // Just a failure is asked for, since the code depends on how opening the folder fails; what
    // matters is that no folder appears.
    EXPECT_TRUE(FAILED(DataExtractionUtil::OpenRasterWorkspace((m_dir / "absent").u16string().c_str(), &none, false)));
    EXPECT_FALSE(fs::exists(m_dir / "absent"));
    EXPECT_EQ(DataExtractionUtil::OpenRasterWorkspace(nullptr, &none, true), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::OpenRasterWorkspace(made.u16string().c_str(), nullptr, true), E_POINTER);
}

// The name is built by replacing the last extension with ".images". "img.tar.gz" gives
// "img.tar.images", a name without an extension gets the ending added, and the leading dot of
// ".hidden" does not start an extension. Dots in folder names, as in "/data.v2", are left alone.
TEST_F(ExtractionHelpers, OutputPathsBesideTheRasterOrInAPrivateTemporaryFolder) {
    // The temporary folder is taken from TEMP, so pointing it at the test's own folder makes the
    // parent of the result predictable.
    ScopedEnvironment temp("TEMP", m_dir.string() + "/");
    struct Case {
        const char16_t* path;
        // The full path expected when the output goes next to the raster; `file` is the bare name
        // expected in the temporary folder, whose own name differs from call to call.
        const char16_t* beside;
        const char16_t* file;
    } cases[] = {
        {u"/data/img.tif", u"/data/img.images", u"img.images"},
        {u"/data/img", u"/data/img.images", u"img.images"},
        {u"/data.v2/img.tar.gz", u"/data.v2/img.tar.images", u"img.tar.images"},
        {u"/data/.hidden", u"/data/.hidden.images", u".hidden.images"},
        // Only "/" separates: a backslash is part of a Linux file name.
        {u"C:\\data\\img.tif", u"C:\\data\\img.images", u"C:\\data\\img.images"},
    };
    std::vector<std::u16string> folders;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        BSTR out = nullptr;
        DataExtractionUtil::GetOutputPaths(c.path, false, &out);
        EXPECT_EQ(Text(out), c.beside);
        // The string belongs to the caller, who has to free it after each call.
        SysFreeString(out);
        out = nullptr;
        DataExtractionUtil::GetOutputPaths(c.path, true, &out);
        ASSERT_NE(out, nullptr);
        const fs::path got(Text(out));
        SysFreeString(out);
        EXPECT_EQ(got.filename().u16string(), c.file);
        // Two levels up from the file: the private folder lies directly in TEMP.
        EXPECT_EQ(got.parent_path().parent_path(), m_dir);
        // Searching backwards from position 0 can match nowhere else, so a result of 0 means that
        // the folder name starts with this prefix.
        EXPECT_EQ(got.parent_path().filename().string().rfind("quorvel-images-", 0), 0u);
        struct stat st {};
        // lstat does not follow links, so S_ISDIR holds for a real folder and not for a link to
        // one.
        ASSERT_EQ(::lstat(got.parent_path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Nobody but the owner may list, enter or write the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_FALSE(fs::exists(got));  // the folder is made, the file is the caller's to make
        folders.push_back(got.parent_path().u16string());
    }
    // Each call has a folder of its own.
    std::sort(folders.begin(), folders.end());
    // Sorting puts equal names side by side, so unique returns the end exactly when there were no
    // duplicates.
    EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end());
    // With a null path the out parameter has to be reset to null; otherwise the caller would go on
    // to free a meaningless pointer.
    BSTR out = reinterpret_cast<BSTR>(1);
    DataExtractionUtil::GetOutputPaths(nullptr, true, &out);
    EXPECT_EQ(out, nullptr);
    // There is no result to look at: the call just has to return when it has nowhere to put the
    // path.
    DataExtractionUtil::GetOutputPaths(u"/data/img.tif", true, nullptr);
}

// Having no owner is an ordinary answer, S_FALSE with a null pointer, and not a failure. It is
// tried with no extension added and again with three added, none of which owns topologies.
TEST_F(ExtractionHelpers, TheFirstOwningExtensionIsFound) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    IUnknown* raw = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(DataExtractionUtil::FindOwnerWorkspaceExtension(ws, tavoDTCadastralFabric, &raw), S_FALSE);
    EXPECT_EQ(raw, nullptr);
    ComPtr<IWorkspaceExtensionsEdit> edit(ws.Get());
    // The sets hold dataset type values, 22 being tavoDTCadastralFabric. In the order added,
    // `mosaics` is passed over, `fabrics` matches, and `both`, which would match too, comes too
    // late.
    ComPtr<OwnerExtensionDouble> mosaics = com::MakeObject<OwnerExtensionDouble>(std::set<LONG>{29}, 1),
                                 fabrics = com::MakeObject<OwnerExtensionDouble>(std::set<LONG>{22}, 2),
                                 both = com::MakeObject<OwnerExtensionDouble>(std::set<LONG>{22, 29}, 3);
    for (auto* e : {mosaics.Get(), fabrics.Get(), both.Get()})
        ASSERT_EQ(edit->AddExtension(static_cast<IWorkspaceExtensionDatasetTypes*>(e)), S_OK);
    ComPtr<IUnknown> owner;
    EXPECT_EQ(DataExtractionUtil::FindOwnerWorkspaceExtension(ws, tavoDTCadastralFabric, &owner), S_OK);
    // Compared as objects, because pointers to two interfaces of one COM object may differ.
    EXPECT_TRUE(IsSameObject(owner.Get(), static_cast<IWorkspaceExtensionDatasetTypes*>(fabrics.Get())));
    owner = nullptr;
    EXPECT_EQ(DataExtractionUtil::FindOwnerWorkspaceExtension(ws, tavoDTTopology, &owner), S_FALSE);
    EXPECT_FALSE(owner);
    EXPECT_EQ(DataExtractionUtil::FindOwnerWorkspaceExtension(nullptr, tavoDTTopology, &owner), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::FindOwnerWorkspaceExtension(ws, tavoDTTopology, nullptr), E_POINTER);
}

class ExtractionReleases : public GdbTest {
protected:
    // A workspace made at the release ("major.minor.bugfix"), holding a replica "Crew" of kind 8
    // and one "Field" of kind 2.
    ComPtr<IWorkspace> At(const std::string& name, const char16_t* release) {
        // The release is passed as a creation property, so each test can have workspaces of
        // several releases side by side.
        ComPtr<IPropertySet> props;
        EXPECT_EQ(AfCreateInstance(CLSID_PropertySet, props), S_OK);
        props->SetProperty(u"RELEASE", Var(std::u16string_view(release)).v);
        EXPECT_EQ(Factory()->Create(m_dir.u16string().c_str(), Utf8ToUtf16(name).c_str(), props, 0, nullptr), S_OK);
        ComPtr<IWorkspace> ws;
        // Create is given no place for a result, so the workspace is opened by its path in a
        // second step.
        EXPECT_EQ(Factory()->OpenFromFile(Path(name).c_str(), 0, &ws), S_OK);
        ComPtr<IWorkspaceReplicasAdmin> admin(ws.Get());
        EXPECT_TRUE(admin);
        // The two replicas differ in the kind that the check-in test turns on: "Crew" is subject
        // to the release check, "Field" is not.
        for (auto [replicaName, kind, guid] : {std::tuple{u"Crew", 8, u"{6AEF3317-8A45-43C6-BB5D-F69306F5A474}"},
                                               std::tuple{u"Field", 2, u"{0C1D53E2-4B8A-4F6B-9D3E-2A7C5B1E8F40}"}}) {
            ComPtr<IReplicaEdit> replica;
            EXPECT_EQ(AfCreateInstance(CLSID_Replica, replica), S_OK);
            replica->put_ReplicaGuid(guid);
            replica->put_CreationDate(45000.5);
            replica->put_Name(replicaName);
            replica->put_ReplicaType(kind);
            LONG id = 0;
            EXPECT_EQ(admin->RegisterReplica(ComPtr<IReplica>(replica.Get()), &id), S_OK) << Utf16ToUtf8(ErrorText());
        }
        return ws;
    }
};

// The first workspace must be at least as new as the second, compared by major, then minor, then
// bugfix number. 10.8.1 is older than 11.3.0 despite its larger minor and bugfix numbers, and
// 11.3.0 is refused against 11.3.2 on the bugfix number alone.
TEST_F(ExtractionReleases, CheckOutNeedsTheSameReleaseOrANewerOne) {
    ComPtr<IWorkspace> current = At("current.geodatabase", u"11.3.0"), older = At("older.geodatabase", u"10.8.1"),
                       newer = At("newer.geodatabase", u"11.3.2");
    struct Case {
        const char* name;
        IWorkspace* workspace;
        IWorkspace* other;
        VARIANT_BOOL valid;
    } cases[] = {{"into a newer one", current, older, VARIANT_TRUE},
                 {"into the same release", current, current, VARIANT_TRUE},
                 {"into an older one", current, newer, VARIANT_FALSE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an answer that was not written
        // fails the comparison.
        VARIANT_BOOL valid = 5;
        EXPECT_EQ(DataExtractionUtil::IsValidCheckOutRelease(c.workspace, c.other, &valid), S_OK);
        EXPECT_EQ(valid, c.valid);
    }
    VARIANT_BOOL valid = 5;
    EXPECT_EQ(DataExtractionUtil::IsValidCheckOutRelease(current, older, nullptr), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::IsValidCheckOutRelease(current, nullptr, &valid), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::IsValidCheckOutRelease(nullptr, older, &valid), E_POINTER);
}

// The changes must be at least as new as the target, which is at 11.3.0: 12.0.0 and 11.3.0 pass,
// 10.8.1 does not. The answer VARIANT_TRUE therefore means either that the release fits or that it
// could not be checked.
TEST_F(ExtractionReleases, CheckInIsCheckedOnlyWithAKnownReleaseAndAReplicaOfKindEight) {
    ComPtr<IWorkspace> target = At("target.geodatabase", u"11.3.0"), older = At("older.geodatabase", u"10.8.1"),
                       newer = At("newer.geodatabase", u"12.0.0");
    // Changes that state their release as three numbers. The returned pointer holds its own
    // reference, so the double outlives the local variable.
    auto released = [](LONG major, LONG minor, LONG bugfix, const char16_t* replica) {
        auto changes = com::MakeObject<ReleasedChangesDouble>(major, minor, bugfix, replica);
        return ComPtr<IUnknown>(static_cast<IDataChangesRelease*>(changes.Get()));
    };
    // Changes that state no numbers but point to a workspace, whose release is compared instead.
    // The case with the replica name "crew" is refused like "Crew", so the replica is found
    // without regard to case; a failed lookup would have let it pass.
    auto delta = [](IWorkspace* ws, const char16_t* replica) {
        auto changes = com::MakeObject<DeltaChangesDouble>(ws, replica);
        return ComPtr<IUnknown>(static_cast<IDeltaDatabaseWorkspace*>(changes.Get()));
    };
    struct Case {
        const char* name;
        ComPtr<IUnknown> source;
        VARIANT_BOOL valid;
    } cases[] = {
        {"changes of a newer release", released(12, 0, 0, u"Crew"), VARIANT_TRUE},
        {"changes of the same release", released(11, 3, 0, u"Crew"), VARIANT_TRUE},
        {"changes of an older release", released(10, 8, 1, u"Crew"), VARIANT_FALSE},
        {"a delta database of an older release", delta(older, u"crew"), VARIANT_FALSE},
        {"a delta database of a newer release", delta(newer, u"Crew"), VARIANT_TRUE},
        // Left as the system has always done it: what cannot be checked passes.
        {"a replica of kind 2", released(10, 8, 1, u"Field"), VARIANT_TRUE},
        {"no replica of that name", released(10, 8, 1, u"Gone"), VARIANT_TRUE},
        {"no replica name", released(10, 8, 1, u""), VARIANT_TRUE},
        {"no release", released(-1, 8, 1, u"Crew"), VARIANT_TRUE},
        {"a source that says nothing", ComPtr<IUnknown>(static_cast<IWorkspace*>(older.Get())), VARIANT_TRUE},
        {"no source", nullptr, VARIANT_TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT_BOOL valid = 5;
        EXPECT_EQ(DataExtractionUtil::IsValidCheckInRelease(c.source, target, &valid), S_OK);
        EXPECT_EQ(valid, c.valid);
    }
    // The out parameter is required, whereas a null source is accepted and passes as one that
    // cannot be checked.
    EXPECT_EQ(DataExtractionUtil::IsValidCheckInRelease(released(12, 0, 0, u"Crew"), target, nullptr), E_POINTER);
}

// Kinds 17 and 18 have fixed names and win over an object that is given, as "fields" shows with
// the element Wells. For the other kinds tried here the name comes from the first object, or from
// the second when the first is null. A first object without a name ends the search with
// E_NOINTERFACE, even though the second one has a name.
TEST_F(ExtractionHelpers, SchemaChangesAreNamedByKindOrByTheirObject) {
    ComPtr<IField> field = MakeField({u"PARCEL_NO", tavoFieldTypeString, 12});
    ComPtr<ICodedValueDomain> coded;
    ASSERT_EQ(AfCreateInstance(CLSID_CodedValueDomain, coded), S_OK);
    ComPtr<IDomain>(coded.Get())->put_Name(u"Zoning");
    ComPtr<IDataElement> element = Element(u"Wells", tavoDTFeatureClass);
    ComPtr<IUnknown> none;
    auto change = [](LONG kind, IUnknown* first, IUnknown* second) {
        return ComPtr<ISchemaChangeInfo>(com::MakeObject<SchemaChangeDouble>(kind, first, second).Get());
    };
    ComPtr<IUnknown> asField(field.Get()), asDomain(coded.Get()), asElement(element.Get());
    struct Case {
        const char* name;
        ComPtr<ISchemaChangeInfo> change;
        HRESULT result;
        const char16_t* text;
    } cases[] = {
        {"fields", change(17, asElement, nullptr), S_OK, u"Fields"},
        {"domains", change(18, nullptr, nullptr), S_OK, u"Domains"},
        {"a field", change(3, asField, asElement), S_OK, u"PARCEL_NO"},
        {"only a second object", change(3, nullptr, asDomain), S_OK, u"Zoning"},
        {"a data element", change(5, asElement, nullptr), S_OK, u"Wells"},
        {"no object", change(5, nullptr, nullptr), E_NOINTERFACE, u"<null>"},
        {"an object without a name", change(5, ComPtr<IUnknown>(com::MakeObject<TopologyDouble>().Get()), asField),
         E_NOINTERFACE, u"<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper has to overwrite this on failure too, since the loop frees the string in each
        // case; SysFreeString does nothing with null.
        BSTR name = reinterpret_cast<BSTR>(1);
        EXPECT_EQ(DataExtractionUtil::GetSchemaChangeName(c.change, &name), c.result);
        EXPECT_EQ(Text(name), c.text);
        SysFreeString(name);
    }
    BSTR name = nullptr;
    EXPECT_EQ(DataExtractionUtil::GetSchemaChangeName(nullptr, &name), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::GetSchemaChangeName(change(17, nullptr, nullptr), nullptr), E_POINTER);
}

// Zip archives and gzip files made with libzip and zlib themselves.
class ExtractionStreams : public ::testing::Test {
protected:
    // The same path in two encodings: In gives UTF-8 for the libraries and file streams, At gives
    // UTF-16 for the helpers under test.
    std::string In(const std::string& name) const { return settings.Folder() + "/" + name; }
    std::u16string At(const std::string& name) const { return Utf8ToUtf16(In(name)); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const std::string& path, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the helper opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The ASSERT macros need a function that returns void, and a failure leaves just this helper,
    // not the test that called it.
    static void Zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        // The names and contents stay references into `entries`: with a last argument of 0,
        // zip_source_buffer neither copies nor frees the data, and libzip reads it as late as
        // zip_close, so it must live until then.
        for (const auto& [name, content] : entries)
            ASSERT_GE(zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0),
                                   ZIP_FL_ENC_UTF_8),
                      0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    static void Gzip(const std::string& path, const std::string& content) {
        gzFile f = gzopen(path.c_str(), "wb9");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(gzwrite(f, content.data(), static_cast<unsigned>(content.size())), static_cast<int>(content.size()));
        // Closing writes out what zlib still holds back, so the file is not whole before this
        // succeeds.
        ASSERT_EQ(gzclose(f), Z_OK);
    }
    // Reads the stream to its end: the result of the last read (S_FALSE at a whole end).
    static HRESULT Drain(IStream* stream, std::string& out) {
        out.clear();
        char buffer[8192];
        for (;;) {
            ULONG got = 0;
            HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
            // Appended before the result is looked at, because the read that reports the end or a
            // failure may still deliver bytes.
            out.append(buffer, got);
            if (hr != S_OK) return hr;
        }
    }
    ScopedSettings settings;
};

// The entry wanted is named after the archive: "crew.zip" is searched for "crew.xml". It is stored
// second there, so it has to be found by name and not by position. The refusals tested here come
// from opening the stream, before a read.
TEST_F(ExtractionStreams, TheZipEntryOfTheBaseNameIsReadAndWhatIsUnsafeIsRefused) {
    const std::string document = "<GeodatabaseDocument>" + std::string(200000, 'x') + "</GeodatabaseDocument>";
    const std::string zeros(8u << 20, '\0');  // about a thousand to one, past the ratio cap
    Zip(In("crew.zip"), {{"other.xml", "<Other/>"}, {"crew.xml", document}});
    Zip(In("elsewhere.zip"), {{"Crew.xml", "<x/>"}, {"data/elsewhere.xml", "<x/>"}});
    Zip(In("bomb.zip"), {{"bomb.xml", zeros}});
    std::string whole = Read(In("crew.zip"));
    // The record that ends a zip file takes 22 bytes when it has no comment, so cutting 30 removes
    // it whole, along with the tail of the directory before it.
    Write(In("truncated.zip"), whole.substr(0, whole.size() - 30));
    // The entry marked encrypted in its local and central headers (general-purpose bit 0).
    Zip(In("locked.zip"), {{"locked.xml", document}});
    std::string locked = Read(In("locked.zip"));
    // The flags follow the 4-byte signature and a 2-byte version in the local header, hence offset
    // 6. The central header has two version fields before them, hence offset 8. The data itself
    // stays unencrypted, so the refusal goes by the flag.
    locked[6] |= 1;
    locked[locked.find("PK\x01\x02") + 8] |= 1;
    Write(In("locked.zip"), locked);

    ComPtr<IStream> stream;
    ASSERT_EQ(DataExtractionUtil::GetUnzipStream(At("crew.zip").c_str(), &stream), S_OK);
    std::string got;
    // The document is about 200,000 bytes long and the buffer holds 8192, so this takes at least
    // 25 reads and covers the joins between them.
    EXPECT_EQ(Drain(stream, got), S_FALSE);
    EXPECT_EQ(got, document);

    struct Case {
        const char* file;
        HRESULT open;
    } refused[] = {{"elsewhere.zip", STG_E_FILENOTFOUND},  // names match exactly, folders count
                   {"locked.zip", STG_E_ACCESSDENIED},
                   {"truncated.zip", STG_E_INVALIDHEADER},
                   // Its sizes put it past the ratio cap before a byte is inflated.
                   {"bomb.zip", STG_E_DOCFILETOOLARGE},
                   {"missing.zip", STG_E_FILENOTFOUND}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.file);
        IStream* none = reinterpret_cast<IStream*>(1);
        EXPECT_EQ(DataExtractionUtil::GetUnzipStream(At(c.file).c_str(), &none), c.open);
        // A failed open has to clear the pointer, or the caller would release the made-up one.
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(DataExtractionUtil::GetUnzipStream(nullptr, &stream), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::GetUnzipStream(At("crew.zip").c_str(), nullptr), E_POINTER);
}

// Unlike the zip helper, this one opens files whose content turns out to be too large or damaged;
// the failure comes from Read. Callers have to check the reads and must not take an open stream as
// proof of a good file.
TEST_F(ExtractionStreams, AGzipFileIsReadWholeOrFailsItsRead) {
    std::string bytes;
    // Varied numbers (0, 7919, 5831, ...) that compress far less than the run of zeros below. The
    // largest product, 49999 * 7919, still fits an int.
    for (int i = 0; i < 50000; ++i) bytes += std::to_string(i * 7919 % 10007) + ",";
    Gzip(In("changes.gz"), bytes);
    Gzip(In("bomb.gz"), std::string(8u << 20, '\0'));
    std::string damaged = Read(In("changes.gz"));
    // Inverts 16 bytes in the middle, away from the header at the front, so that the file still
    // opens and the damage is met while inflating.
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i) damaged[i] = static_cast<char>(~damaged[i]);
    Write(In("damaged.gz"), damaged);

    ComPtr<IStream> stream;
    ASSERT_EQ(DataExtractionUtil::GetGzStream(At("changes.gz").c_str(), &stream), S_OK);
    std::string got;
    EXPECT_EQ(Drain(stream, got), S_FALSE);
    EXPECT_EQ(got, bytes);
    for (auto [file, failure] : {std::pair{"bomb.gz", STG_E_DOCFILETOOLARGE}, std::pair{"damaged.gz", STG_E_READFAULT}}) {
        SCOPED_TRACE(file);
        stream = nullptr;
        ASSERT_EQ(DataExtractionUtil::GetGzStream(At(file).c_str(), &stream), S_OK);
        EXPECT_EQ(Drain(stream, got), failure);
    }
    IStream* none = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(DataExtractionUtil::GetGzStream(At("missing.gz").c_str(), &none), STG_E_FILENOTFOUND);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(DataExtractionUtil::GetGzStream(nullptr, &stream), E_POINTER);
}

// The helper opens the table through its name and selects the ids of the set in it. The six rows
// are expected to have the ids 1 to 6, which the cases rely on.
TEST_F(ExtractionHelpers, ASelectionSetHoldsTheIdsOfTheSetAndNoMore) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> table = NewTable(ws);
    for (LONG i = 1; i <= 6; ++i) InsertRow(table, u"row", i);
    ComPtr<IName> fullName;
    ComPtr<IDataset>(table.Get())->get_FullName(&fullName);
    ComPtr<IDatasetName> name(fullName.Get());
    ASSERT_TRUE(name);
    auto fids = [](std::vector<LONGLONG> ids) {
        ComPtr<IFIDSet> set;
        EXPECT_EQ(AfCreateInstance(CLSID_FIDSet, set), S_OK);
        for (LONGLONG id : ids) set->Add(id);
        return set;
    };
    struct Case {
        const char* name;
        ComPtr<IFIDSet> set;
        std::vector<LONGLONG> selected;
    } cases[] = {
        {"two ids", fids({5, 2}), {2, 5}},
        {"no ids", fids({}), {}},
        // A set that yields more ids than it counted: only the counted ones are read.
        {"a miscounting set", ComPtr<IFIDSet>(com::MakeObject<MiscountingFidSetDouble>(3, 6).Get()), {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ISelectionSet> selection;
        ASSERT_EQ(DataExtractionUtil::GetSelectionSetFromFIDSet(c.set, name, &selection), S_OK);
        ComPtr<ITable> target;
        selection->get_Target(&target);
        // Opening by name leads back to the table object that is already open, not to a second
        // one.
        EXPECT_TRUE(IsSameObject(target.Get(), table.Get()));
        ComPtr<ICursor> cursor;
        ASSERT_EQ(selection->Search(nullptr, VARIANT_FALSE, &cursor), S_OK);
        std::vector<LONGLONG> ids;
        ComPtr<IRow> row;
        while (cursor->NextRow(&row) == S_OK && row) {
            LONGLONG oid = 0;
            row->get_OID(&oid);
            ids.push_back(oid);
        }
        EXPECT_EQ(ids, c.selected);
    }
    ComPtr<ISelectionSet> selection;
    EXPECT_EQ(DataExtractionUtil::GetSelectionSetFromFIDSet(nullptr, name, &selection), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::GetSelectionSetFromFIDSet(fids({1}), nullptr, &selection), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::GetSelectionSetFromFIDSet(fids({1}), name, nullptr), E_POINTER);
    // A name whose table is gone gives the failure of opening it.
    ASSERT_EQ(ComPtr<IDataset>(table.Get())->Delete(), S_OK);
    // The name object outlives the deleted table, so it is still a valid argument and the failure
    // arises from opening what it names.
    EXPECT_TRUE(FAILED(DataExtractionUtil::GetSelectionSetFromFIDSet(fids({1}), name, &selection)));
    EXPECT_FALSE(selection);
}

}  // namespace
}  // namespace gdbtest
