/*
 * Tests the extraction helpers that collect network weight ids, find the output name of a mapping,
 * pick a selection set and open a workspace at a version. Two fixtures on GdbTest build the data:
 * a geometric network whose weights are tied to classes, and a server workspace with tables and
 * two versions. Each test then calls a helper and checks both the HRESULT and what the
 * out-parameter holds afterwards. Out-parameters are therefore often filled with a marker
 * beforehand, so that "left alone" and "cleared" can be told apart.
 */
#include <map>
#include <string>
#include <vector>

#include "extraction/NamesAndVersions.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/ClassRegistry.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {
namespace {

using DataExtractionUtil::FindSelection;
using DataExtractionUtil::GetNetworkWeightIDs;
using DataExtractionUtil::GetNetworkWeightsIDs;
using DataExtractionUtil::GetOutputName;
using DataExtractionUtil::GetVersionedWorkspace;

using WeightIds = StringHash<LONG, LONG>;

// Copies the hash into an ordered map, so a result can be compared with a literal whatever order
// the hash iterates in.
std::map<std::u16string, LONG> Entries(const WeightIds& hash) {
    std::map<std::u16string, LONG> out;
    for (const auto& entry : hash) out.emplace(entry.Key().str(), entry.Value());
    return out;
}

// A feature dataset "Water" with the junction class "Valves", the edge class "Mains" and a
// geometric network "Water_Net" of both. The weight "Diameter" is associated with both
// classes, "Enabled" with "Mains" only, "Unused" with neither.
class NetworkWeights : public GdbTest {
protected:
    // The steps depend on each other: the classes must exist before the network can take them, and
    // a weight must be added before it can be associated, because the association needs the id
    // that AddWeight hands out. A failed ASSERT leaves SetUp at once, and GoogleTest then skips
    // the test body.
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace("weights.geodatabase");
        ComPtr<IFeatureDataset> water;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())->CreateFeatureDataset(u"Water", nullptr, &water), S_OK);
        ComPtr<IFeatureClass> valves = MakeClass(water, u"Valves", tavoGeometryPoint, tavoFTSimpleJunction);
        ComPtr<IFeatureClass> mains = MakeClass(water, u"Mains", tavoGeometryPolyline, tavoFTSimpleEdge);
        ASSERT_EQ(CreateGeometricNetwork(water, u"Water_Net", &m_network), S_OK) << Utf16ToUtf8(ErrorText());
        ComPtr<IGeometricNetworkEdit> edit(m_network.Get());
        ASSERT_EQ(edit->AddClass(valves), S_OK);
        ASSERT_EQ(edit->AddClass(mains), S_OK);
        ComPtr<INetwork> logical;
        ASSERT_EQ(m_network->get_Network(&logical), S_OK);
        // The conversion asks the network for its schema interface and gives a null pointer if it
        // has none, which the next line checks.
        ComPtr<INetSchemaEdit> schema(logical.Get());
        ASSERT_TRUE(schema);
        LONG diameter = 0, enabled = 0, unused = 0;
        ASSERT_EQ(schema->AddWeight(u"Diameter", tavoWTDouble, 0, &diameter), S_OK);
        ASSERT_EQ(schema->AddWeight(u"Enabled", tavoWTBitGate, 1, &enabled), S_OK);
        ASSERT_EQ(schema->AddWeight(u"Unused", tavoWTInteger, 0, &unused), S_OK);
        // "Diameter" is reached through two classes, which is what puts the single-entry rule to
        // the test. "Unused" gets no association, so a helper that listed the weights of the
        // network instead of those of its classes would return one entry too many.
        ASSERT_EQ(schema->AddWeightAssociation(diameter, u"Valves", u"DIAMETER"), S_OK);
        ASSERT_EQ(schema->AddWeightAssociation(diameter, u"Mains", u"DIAMETER"), S_OK);
        ASSERT_EQ(schema->AddWeightAssociation(enabled, u"Mains", u"ENABLED"), S_OK);
        // The tests compare against the literal ids 1 and 2, so the numbering is pinned here; a
        // change in it then fails in the setup and not as a puzzling map difference.
        ASSERT_EQ(diameter, 1);
        ASSERT_EQ(enabled, 2);
    }

    // Both classes get the same fields, since the weight associations name DIAMETER and ENABLED.
    // EXPECT is used because ASSERT needs a function returning void; a failure is recorded and the
    // pointer is returned as it stands.
    static ComPtr<IFeatureClass> MakeClass(IFeatureDataset* dataset, const char16_t* name, tavoGeometryType type,
                                           tavoFeatureType featureType) {
        ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                             {u"DIAMETER", tavoFieldTypeDouble},
                                             {u"ENABLED", tavoFieldTypeSmallInteger}});
        ShapeSpec spec;
        spec.type = type;
        // Has to happen before the class is created, as CreateFeatureClass is told the shape field
        // by name.
        ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField(spec));
        ComPtr<IFeatureClass> fc;
        EXPECT_EQ(dataset->CreateFeatureClass(name, fields, nullptr, nullptr, featureType, u"SHAPE", u"", &fc), S_OK)
            << Utf16ToUtf8(ErrorText());
        return fc;
    }

    ComPtr<IWorkspace> m_ws;
    ComPtr<IGeometricNetwork> m_network;
};

// Fills the hash beforehand to show that results are merged into it: 99 under "Diameter" becomes
// 1, 98 under "diameter" stays, and "Enabled" is added with 2, which makes three entries.
TEST_F(NetworkWeights, AWeightSharedByClassesIsOneEntryAndTheLastIdReadWins) {
    WeightIds hash;
    hash.SetAt(u"Diameter", 99);  // an entry of that name takes the id read
    hash.SetAt(u"diameter", 98);  // names compare exactly: another entry, left alone
    ASSERT_EQ(GetNetworkWeightsIDs(m_network, hash), S_OK);
    EXPECT_EQ(Entries(hash), (std::map<std::u16string, LONG>{{u"Diameter", 1}, {u"diameter", 98}, {u"Enabled", 2}}));

    // One class at a time, by its dataset name.
    ComPtr<INetwork> logical;
    m_network->get_Network(&logical);
    WeightIds valves, none;
    // "Valves" is tied to "Diameter" only, so "Enabled" must not leak in from "Mains".
    ASSERT_EQ(GetNetworkWeightIDs(logical, BString(u"Valves"), valves), S_OK);
    EXPECT_EQ(Entries(valves), (std::map<std::u16string, LONG>{{u"Diameter", 1}}));
    // A class name without associations is no error: the call succeeds and the hash stays empty.
    ASSERT_EQ(GetNetworkWeightIDs(logical, BString(u"Hydrants"), none), S_OK);
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(NetworkWeights, ANetworkWithoutClassesGivesNothingAndMissingObjectsAreRefused) {
    ComPtr<IFeatureDataset> dataset;
    // The second network is created in the feature dataset of the first, and no class is added to
    // it.
    ASSERT_EQ(m_network->get_FeatureDataset(&dataset), S_OK);
    ComPtr<IGeometricNetwork> empty;
    ASSERT_EQ(CreateGeometricNetwork(dataset, u"Empty_Net", &empty), S_OK);
    WeightIds hash;
    EXPECT_EQ(GetNetworkWeightsIDs(empty, hash), S_OK);
    EXPECT_EQ(hash.Count(), 0);

    // The hash is still empty at this point, so the count check below covers both refused calls.
    EXPECT_EQ(GetNetworkWeightsIDs(nullptr, hash), E_POINTER);
    EXPECT_EQ(GetNetworkWeightIDs(nullptr, BString(u"Mains"), hash), E_POINTER);
    EXPECT_EQ(hash.Count(), 0);
}

// A server workspace with the table "Parcels" and the versions "ownera.v1", "ownerb.v1".
class Lookups : public GdbTest {
protected:
    // The server factory is used because the tests need versions; a plain geodatabase is refused
    // by GetVersionedWorkspace, as the last test shows.
    void SetUp() override {
        GdbTest::SetUp();
        m_server = NewWorkspace("lookups.sde", CLSID_SdeWorkspaceFactory);
        m_parcels = NewTable(m_server, u"Parcels");
        m_owners = NewTable(m_server, u"Owners");
        ComPtr<IVersion> def;
        ASSERT_EQ(ComPtr<IVersionedWorkspace>(m_server.Get())->get_DefaultVersion(&def), S_OK);
        // Both versions are called "v1" and differ only in the owner, so a lookup that ignored the
        // owner could not pass.
        ASSERT_EQ(def->CreateVersion(u"ownera.v1", &m_va), S_OK) << Utf16ToUtf8(ErrorText());
        ASSERT_EQ(def->CreateVersion(u"ownerb.v1", &m_vb), S_OK) << Utf16ToUtf8(ErrorText());
    }

    // Selects without a filter. The tests use only the identity of the set and the table it
    // belongs to, so its rows do not matter.
    static ComPtr<ISelectionSet> Select(ITable* table) {
        ComPtr<ISelectionSet> selection;
        EXPECT_EQ(ComPtr<ITableSelect>(table)->Select(nullptr, tavoSelectionTypeIDSet, tavoSelectionOptionNormal, nullptr,
                                                      &selection),
                  S_OK);
        return selection;
    }
    // Returns a marker text for an object that is no version, so a failed comparison shows the
    // cause. The name is copied out before the BString goes away.
    static std::u16string VersionNameOf(IUnknown* workspace) {
        ComPtr<IVersion> version(workspace);
        if (!version) return u"<no version>";
        BString name;
        version->get_VersionName(&name);
        return std::u16string(name.view());
    }

    ComPtr<IWorkspace> m_server;
    ComPtr<ITable> m_parcels, m_owners;
    ComPtr<IVersion> m_va, m_vb;
};

TEST_F(Lookups, TheOutputNameIsTheMappingsTargetAndAMissLeavesItUntouched) {
    ComPtr<IName> source;
    ASSERT_EQ(ComPtr<IDataset>(m_parcels.Get())->get_FullName(&source), S_OK);
    ComPtr<INameMappingEdit> mapping;
    ASSERT_EQ(AfCreateInstance(CLSID_NameMapping, mapping), S_OK);
    mapping->putref_SourceName(source);
    ComPtr<INameMapping>(mapping.Get())->put_TargetName(u"Parcels_1");
    ComPtr<IEnumNameMappingEdit> edit;
    ASSERT_EQ(AfCreateInstance(CLSID_NameMappingEnumerator, edit), S_OK);
    edit->Add(ComPtr<INameMapping>(mapping.Get()));
    ComPtr<IEnumNameMapping> mappings(edit.Get());

    // The mapping's source is "Parcels", so asking for "PARCELS" shows that names match without
    // regard to case.
    std::u16string out = u"before";
    EXPECT_EQ(GetOutputName(u"PARCELS", tavoDTTable, mappings, out), S_OK);
    EXPECT_EQ(out, u"Parcels_1");

    out = u"before";
    // Two kinds of miss: a name that has no mapping, and a mapped name asked for with another
    // dataset type.
    EXPECT_EQ(GetOutputName(u"Owners", tavoDTTable, mappings, out), S_FALSE);
    EXPECT_EQ(GetOutputName(u"Parcels", tavoDTFeatureClass, mappings, out), S_FALSE);
    EXPECT_EQ(out, u"before");
    EXPECT_EQ(GetOutputName(u"Parcels", tavoDTTable, nullptr, out), E_POINTER);
    EXPECT_EQ(out, u"before");
}

TEST_F(Lookups, FindSelectionMatchesWithoutCaseAndHandsOutTheFirstMatch) {
    // Two separate selections of the same table, so the result shows which of two equal matches is
    // taken.
    ComPtr<ISelectionSet> owners = Select(m_owners), first = Select(m_parcels), second = Select(m_parcels);
    ComPtr<ISet> set;
    ASSERT_EQ(AfCreateInstance(CLSID_Set, set), S_OK);
    set->Add(m_parcels);  // no selection set: passed over
    set->Add(owners);
    set->Add(first);
    set->Add(second);

    ComPtr<ISelectionSet> found;
    ASSERT_EQ(FindSelection(set, u"PARCELS", &found), S_OK);
    EXPECT_TRUE(IsSameObject(found, first));

    // No match: S_OK and the out-parameter as the caller set it.
    ISelectionSet* untouched = owners.Get();
    // The raw pointer borrows the object and holds no reference of its own; owners keeps it alive.
    EXPECT_EQ(FindSelection(set, u"Nothing", &untouched), S_OK);
    EXPECT_EQ(untouched, owners.Get());

    EXPECT_EQ(FindSelection(set, u"Parcels", nullptr), E_POINTER);
    EXPECT_EQ(FindSelection(nullptr, u"Parcels", &untouched), E_POINTER);
    EXPECT_EQ(untouched, owners.Get());
}

TEST_F(Lookups, GetVersionedWorkspaceLooksTheVersionUpUnderTheOwnerGiven) {
    struct Case {
        const char16_t* name;
        const char16_t* owner;
        const char16_t* expected;
    };
    // An owner given replaces the one in the name: "ownera.v1" with "ownerb" opens "ownerb.v1",
    // and "db.ownerb.v1" with "ownera" opens "ownera.v1". A null or empty owner keeps the name's
    // own. "OWNERB" finds "ownerb.v1", so owners match without case.
    for (const Case& c : {Case{u"ownera.v1", u"ownerb", u"ownerb.v1"}, Case{u"ownera.v1", nullptr, u"ownera.v1"},
                          Case{u"ownera.v1", u"", u"ownera.v1"}, Case{u"v1", u"OWNERB", u"ownerb.v1"},
                          Case{u"db.ownerb.v1", u"ownera", u"ownera.v1"}, Case{u"DEFAULT", nullptr, u"DEFAULT"}}) {
        SCOPED_TRACE(Utf16ToUtf8(c.name) + " / " + (c.owner ? Utf16ToUtf8(c.owner) : "null"));
        ComPtr<IWorkspace> version;
        ASSERT_EQ(GetVersionedWorkspace(m_server, c.name, c.owner, &version), S_OK) << Utf16ToUtf8(ErrorText());
        EXPECT_EQ(VersionNameOf(version), c.expected);
    }

    // The same through the workspace's name.
    ComPtr<IName> name;
    ASSERT_EQ(ComPtr<IDataset>(m_server.Get())->get_FullName(&name), S_OK);
    ComPtr<IWorkspaceName> workspaceName(name.Get());
    ASSERT_TRUE(workspaceName);
    ComPtr<IWorkspace> version;
    ASSERT_EQ(GetVersionedWorkspace(workspaceName, u"ownera.v1", u"ownerb", &version), S_OK) << Utf16ToUtf8(ErrorText());
    // Compares object identity, not just names: the lookup yields the very version that SetUp
    // created.
    EXPECT_TRUE(IsSameObject(version, m_vb));
}

TEST_F(Lookups, GetVersionedWorkspaceRefusesWhatItCannotServe) {
    // A non-null marker that is only compared and not dereferenced. It separates "set to null"
    // from "not written".
    auto* const garbage = reinterpret_cast<IWorkspace*>(0x1);
    IWorkspace* out = garbage;
    // A workspace without versions.
    ComPtr<IWorkspace> mobile = NewWorkspace("plain.geodatabase");
    EXPECT_EQ(GetVersionedWorkspace(mobile, u"ownera.v1", nullptr, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);

    out = garbage;
    EXPECT_EQ(GetVersionedWorkspace(m_server, u"ownerc.v1", nullptr, &out), GDB_E_VERSION_NOT_FOUND);
    EXPECT_EQ(out, nullptr);
    ErrorText();
    out = garbage;
    // Four parts are too many, while the three of "db.ownerb.v1" are accepted above.
    EXPECT_EQ(GetVersionedWorkspace(m_server, u"a.b.c.v1", u"ownerb", &out), E_INVALIDARG);  // cannot be split
    EXPECT_EQ(out, nullptr);
    ErrorText();

    out = garbage;
    // The casts choose the overload; a bare nullptr would fit both the workspace and the workspace
    // name.
    EXPECT_EQ(GetVersionedWorkspace(static_cast<IWorkspace*>(nullptr), u"ownera.v1", nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(GetVersionedWorkspace(m_server, nullptr, nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(out, garbage);  // refused before anything is written
    EXPECT_EQ(GetVersionedWorkspace(m_server, u"ownera.v1", nullptr, nullptr), E_POINTER);
    // Both pointers are null and the answer is E_POINTER, so the out-parameter is checked before
    // the name.
    EXPECT_EQ(GetVersionedWorkspace(static_cast<IWorkspaceName*>(nullptr), u"ownera.v1", nullptr, nullptr), E_POINTER);
    // Unlike the workspace overload, this one clears the out-parameter before it refuses a null
    // name, so the marker is gone afterwards.
    EXPECT_EQ(GetVersionedWorkspace(static_cast<IWorkspaceName*>(nullptr), u"ownera.v1", nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace gdbtest
