/*
 * Exercises geometric networks end to end against workspace files: creating them, joining feature
 * classes, defining weights and tying weights to class fields, deleting, and opening inside a
 * version. The fixture builds one feature dataset with an empty network, and each test then adds
 * the member classes it needs through the edit interface. Results are read through the helpers,
 * which turn COM containers and enumerators into plain vectors that compare in one step. Two tests
 * also drop the fixture's pointers, open the file again and check that the same state comes back
 * by name.
 */
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/BString.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {
namespace {

// Works on any object that answers IDataset, so the same helper names classes, networks and
// enumerated members. It returns a value, and gtest's ASSERT macros need a void function, hence
// the recorded failure and the empty string when the interface is absent.
std::u16string NameOf(IUnknown* object) {
    BString name;
    // Building a ComPtr from another interface's pointer asks the object for this interface and
    // leaves the pointer null when it has none. The tests rely on this both to switch interfaces
    // and to check that one is missing.
    ComPtr<IDataset> dataset(object);
    if (!dataset) {
        ADD_FAILURE() << "no dataset";
        return u"";
    }
    EXPECT_EQ(dataset->get_Name(&name), S_OK);
    return std::u16string(name.view());
}

// (weight id, table name, field name) of each association, in order.
using Associations = std::vector<std::tuple<LONG, std::u16string, std::u16string>>;

// Flattens the enumerator into tuples so that a test compares content and order together. A table
// without associations must still answer S_OK and gives an empty list, as the Hydrants and Pumps
// lookups expect.
Associations AssociationsOf(INetwork* network, const std::u16string& table) {
    ComPtr<IEnumNetWeightAssociation> e;
    EXPECT_EQ(ComPtr<INetSchema>(network)->get_WeightAssociationsByTableName(table.c_str(), &e), S_OK);
    Associations out;
    ComPtr<INetWeightAssociation> a;
    // The null check covers a lookup that hands back no enumerator. Any result of Next other than
    // S_OK ends the loop, S_FALSE at the end included.
    while (e && e->Next(&a) == S_OK) {
        LONG id = 0;
        BString t, f;
        a->get_WeightID(&id);
        a->get_TableName(&t);
        a->get_FieldName(&f);
        out.emplace_back(id, std::u16string(t.view()), std::u16string(f.view()));
    }
    return out;
}

// The names of the network's classes, by index.
std::vector<std::u16string> ClassesOf(IGeometricNetwork* network) {
    ComPtr<IFeatureClassContainer> container(network);
    EXPECT_TRUE(container);
    // Starting at -1 means a count call that fails without writing leaves the loop unentered and
    // the list empty.
    LONG count = -1;
    EXPECT_EQ(container->get_ClassCount(&count), S_OK);
    std::vector<std::u16string> names;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IFeatureClass> fc;
        EXPECT_EQ(container->get_Class(i, &fc), S_OK);
        names.push_back(NameOf(fc));
    }
    return names;
}

// A workspace with a feature dataset "Water" holding point classes "Valves" and "Hydrants"
// (junctions), a polyline class "Mains" (edges) and a simple point class "Notes"; "Loose"
// is a junction class outside the dataset. Every class has DIAMETER (double) and ENABLED
// (small integer) beside NAME.
class GeometricNetworks : public GdbTest {
protected:
    // Leaves the network without members, so each test decides which classes join and in what
    // order. The dataset has to exist before MakeClass runs, since that creates through m_dataset.
    // The default arguments give a SQLite file, and the version test passes another file name and
    // factory.
    void Build(const std::string& file = "net.geodatabase", REFCLSID kind = CLSID_SqliteWorkspaceFactory) {
        m_ws = NewWorkspace(file, kind);
        ComPtr<IFeatureWorkspace> fws(m_ws.Get());
        ASSERT_EQ(fws->CreateFeatureDataset(u"Water", nullptr, &m_dataset), S_OK) << Utf16ToUtf8(ErrorText());
        m_valves = MakeClass(u"Valves", tavoGeometryPoint, tavoFTSimpleJunction);
        m_hydrants = MakeClass(u"Hydrants", tavoGeometryPoint, tavoFTSimpleJunction);
        m_mains = MakeClass(u"Mains", tavoGeometryPolyline, tavoFTSimpleEdge);
        m_notes = MakeClass(u"Notes", tavoGeometryPoint, tavoFTSimple);
        // Created through the workspace instead of the dataset. It is a junction class like
        // Valves, so when AddClass refuses it, its feature type cannot be the reason.
        ASSERT_EQ(fws->CreateFeatureClass(u"Loose", Fields(tavoGeometryPoint), nullptr, nullptr, tavoFTSimpleJunction,
                                          u"SHAPE", u"", &m_loose),
                  S_OK);
        ASSERT_EQ(CreateGeometricNetwork(m_dataset, u"Water_Net", &m_network), S_OK) << Utf16ToUtf8(ErrorText());
    }

    // Each call makes a new field set, as the shape field depends on the geometry type. DIAMETER
    // and ENABLED give weights two numeric fields to use, while NAME is the text field that an
    // association must refuse.
    static ComPtr<IFields> Fields(tavoGeometryType type) {
        ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                             {u"NAME", tavoFieldTypeString, 20},
                                             {u"DIAMETER", tavoFieldTypeDouble},
                                             {u"ENABLED", tavoFieldTypeSmallInteger}});
        ShapeSpec spec;
        spec.type = type;
        ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField(spec));
        return fields;
    }

    ComPtr<IFeatureClass> MakeClass(const std::u16string& name, tavoGeometryType type, tavoFeatureType featureType) {
        ComPtr<IFeatureClass> fc;
        EXPECT_EQ(m_dataset->CreateFeatureClass(name.c_str(), Fields(type), nullptr, nullptr, featureType, u"SHAPE", u"", &fc),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        return fc;
    }

    // Asks the network afresh on each call instead of caching, which lets a test compare two
    // results for identity.
    ComPtr<INetwork> Logical() {
        ComPtr<INetwork> logical;
        EXPECT_EQ(m_network->get_Network(&logical), S_OK);
        return logical;
    }

    // Clears only the fixture's own references, from the classes up to the workspace. A COM object
    // lives until its last reference goes, so pointers a test keeps in locals have to be cleared
    // separately.
    void ReleaseAll() {
        m_valves = m_hydrants = m_mains = m_notes = m_loose = nullptr;
        m_network = nullptr;
        m_dataset = nullptr;
        m_ws = nullptr;
    }

    ComPtr<IWorkspace> m_ws;
    ComPtr<IFeatureDataset> m_dataset;
    ComPtr<IFeatureClass> m_valves, m_hydrants, m_mains, m_notes, m_loose;
    ComPtr<IGeometricNetwork> m_network;
};

// Joins Mains before Valves, the reverse of their creation order, so the expected list {Mains,
// Valves} can come only from the order of joining. Hydrants goes into a second network to provide
// a class that is already taken.
TEST_F(GeometricNetworks, MembersJoinInOrderAndOnlyTheyAnswerTheNetworkClassSide) {
    Build();
    ComPtr<IGeometricNetworkEdit> edit(m_network.Get());
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->AddClass(m_mains), S_OK) << Utf16ToUtf8(ErrorText());
    ASSERT_EQ(edit->AddClass(m_valves), S_OK);

    ComPtr<IGeometricNetwork> other;
    ASSERT_EQ(CreateGeometricNetwork(m_dataset, u"Other_Net", &other), S_OK);
    ASSERT_EQ(ComPtr<IGeometricNetworkEdit>(other.Get())->AddClass(m_hydrants), S_OK);
    struct Refusal {
        const char* what;
        IFeatureClass* fc;
        HRESULT want;
    };
    // The rows borrow raw pointers that the fixture keeps alive. Joining twice is S_FALSE, a
    // success code that changes nothing, whereas the other rows are errors. The class list checked
    // after the loop must still hold just the two members.
    const Refusal refusals[] = {
        {"a member again", m_valves, S_FALSE},
        {"a simple feature class", m_notes, E_INVALIDARG},
        {"a class outside the feature dataset", m_loose, E_INVALIDARG},
        {"a member of another network", m_hydrants, E_INVALIDARG},
        {"no class", nullptr, E_POINTER},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(edit->AddClass(r.fc), r.want) << r.what;
        ErrorText();
    }
    EXPECT_EQ(ClassesOf(m_network), (std::vector<std::u16string>{u"Mains", u"Valves"}));
    ComPtr<IFeatureClass> none;
    // With two members the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(ComPtr<IFeatureClassContainer>(m_network.Get())->get_Class(2, &none), E_INVALIDARG);
    EXPECT_FALSE(none);
    ErrorText();

    // A member class reaches its network, the same object; its identity stays the class's.
    ComPtr<INetworkClass> member(m_valves.Get());
    ASSERT_TRUE(member);
    EXPECT_TRUE(IsSameObject(member.Get(), m_valves.Get()));
    ComPtr<IGeometricNetwork> reached;
    ASSERT_EQ(member->get_GeometricNetwork(&reached), S_OK);
    EXPECT_TRUE(IsSameObject(reached.Get(), m_network.Get()));
    // Loose has the same feature type as Valves yet must not answer INetworkClass: the interface
    // follows membership in a network, not the junction type.
    for (IFeatureClass* plain : {m_notes.Get(), m_loose.Get()}) EXPECT_FALSE(ComPtr<INetworkClass>(plain)) << Utf16ToUtf8(NameOf(plain));

    // The network is a dataset of type 7 in its feature dataset, and a name that opens it.
    ComPtr<IDataset> dataset(m_network.Get());
    tavoDatasetType type = tavoDTAny;
    EXPECT_EQ(dataset->get_Type(&type), S_OK);
    EXPECT_EQ(type, tavoDTGeometricNetwork);
    ComPtr<IFeatureDataset> holder;
    ASSERT_EQ(m_network->get_FeatureDataset(&holder), S_OK);
    EXPECT_TRUE(IsSameObject(holder.Get(), m_dataset.Get()));
    std::vector<std::u16string> members;
    ComPtr<IEnumDataset> e;
    ASSERT_EQ(m_dataset->get_Datasets(&e), S_OK);
    ComPtr<IDataset> m;
    while (e->Next(&m) == S_OK) members.push_back(NameOf(m));
    // The dataset lists its classes in creation order, followed by both networks. Loose is absent
    // because it lies outside the dataset.
    EXPECT_EQ(members, (std::vector<std::u16string>{u"Valves", u"Hydrants", u"Mains", u"Notes", u"Water_Net", u"Other_Net"}));
    ComPtr<IName> fullName;
    ASSERT_EQ(dataset->get_FullName(&fullName), S_OK);
    ComPtr<IUnknown> opened;
    ASSERT_EQ(fullName->Open(&opened), S_OK) << Utf16ToUtf8(ErrorText());
    // Opening through the name must give the network object already held, not a second one for the
    // same dataset.
    EXPECT_TRUE(IsSameObject(opened.Get(), m_network.Get()));

    // Read back from the file by a connection of its own.
    other = nullptr;
    member = nullptr;
    reached = nullptr;
    holder = nullptr;
    dataset = nullptr;
    fullName = nullptr;
    opened = nullptr;
    e = nullptr;
    m = nullptr;
    ReleaseAll();
    ASSERT_EQ(Factory()->OpenFromFile(Path("net.geodatabase").c_str(), 0, &m_ws), S_OK);
    // The lookup ignores case, and the name read back next must have the stored spelling,
    // Water_Net.
    ASSERT_EQ(OpenGeometricNetwork(m_ws, u"water_net", &m_network), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(NameOf(m_network), u"Water_Net");
    EXPECT_EQ(ClassesOf(m_network), (std::vector<std::u16string>{u"Mains", u"Valves"}));
    // Nothing has opened Other_Net since the file was opened again, so the class must find its
    // network from the stored membership alone.
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())->OpenFeatureClass(u"Hydrants", &m_hydrants), S_OK);
    ComPtr<INetworkClass> hydrants(m_hydrants.Get());
    ASSERT_TRUE(hydrants);
    ASSERT_EQ(hydrants->get_GeometricNetwork(&reached), S_OK);
    EXPECT_EQ(NameOf(reached), u"Other_Net");
    // Mains exists but is a feature class, and it gets the same error as a name that does not
    // exist at all.
    EXPECT_EQ(OpenGeometricNetwork(m_ws, u"Mains", &other), GDB_E_TABLE_NOT_FOUND);
    EXPECT_EQ(OpenGeometricNetwork(m_ws, u"Nothing", &other), GDB_E_TABLE_NOT_FOUND);
    ErrorText();
}

// Weights are defined first, because an association refers to a weight by the id AddWeight
// returned. Refused rows are mixed in with accepted ones, and the later read back shows that only
// the accepted ones were stored.
TEST_F(GeometricNetworks, WeightsAndTheirAssociationsByClassName) {
    Build();
    ComPtr<IGeometricNetworkEdit> edit(m_network.Get());
    ASSERT_EQ(edit->AddClass(m_valves), S_OK);
    ASSERT_EQ(edit->AddClass(m_mains), S_OK);
    ComPtr<INetwork> logical = Logical();
    ComPtr<INetSchemaEdit> schema(logical.Get());
    ASSERT_TRUE(schema);

    struct WeightCase {
        const char16_t* name;
        tavoWeightType type;
        LONG bits;
        HRESULT want;
        LONG id;
    };
    // Ids count up from 1 in the order of adding. DIAMETER is refused because names differing only
    // in case clash with each other. A bit gate of 4 bits is accepted, while 0 and 32 are out of
    // range.
    const WeightCase weights[] = {
        {u"Diameter", tavoWTDouble, 0, S_OK, 1},
        {u"Gate", tavoWTBitGate, 4, S_OK, 2},
        {u"Enabled", tavoWTInteger, 7, S_OK, 3},  // bits count only for bit gates
        {u"DIAMETER", tavoWTDouble, 0, E_INVALIDARG, 0},
        {u"  ", tavoWTDouble, 0, E_INVALIDARG, 0},
        {u"Wide", tavoWTBitGate, 32, E_INVALIDARG, 0},
        {u"Narrow", tavoWTBitGate, 0, E_INVALIDARG, 0},
        {u"Odd", static_cast<tavoWeightType>(5), 0, E_INVALIDARG, 0},
    };
    for (const auto& w : weights) {
        // The start value -1 is neither a valid id nor the expected 0, so the check proves that a
        // refused call also writes the output, setting it to 0.
        LONG id = -1;
        EXPECT_EQ(schema->AddWeight(w.name, w.type, w.bits, &id), w.want) << Utf16ToUtf8(w.name);
        EXPECT_EQ(id, w.id) << Utf16ToUtf8(w.name);
        ErrorText();
    }

    struct AssociationCase {
        const char* what;
        LONG weight;
        const char16_t* table;
        const char16_t* field;
        HRESULT want;
    };
    // A weight may take a field from several classes but only one from each: weight 1 gets
    // DIAMETER of Valves and of Mains, then is refused ENABLED of Valves. The later refusals use
    // weight 2, which has no associations, so the fault named in the row is the only one present.
    const AssociationCase associations[] = {
        {"a weight of two classes", 1, u"Valves", u"DIAMETER", S_OK},
        {"the second class", 1, u"mains", u"diameter", S_OK},
        {"a second weight", 3, u"Valves", u"ENABLED", S_OK},
        {"the weight again", 1, u"Valves", u"ENABLED", E_INVALIDARG},
        {"no such weight", 9, u"Valves", u"DIAMETER", E_INVALIDARG},
        {"a class outside the network", 2, u"Hydrants", u"ENABLED", E_INVALIDARG},
        {"no such class", 2, u"Pumps", u"ENABLED", E_INVALIDARG},
        {"no such field", 2, u"Valves", u"PRESSURE", GDB_E_FIELD_NOT_FOUND},
        {"a text field", 2, u"Valves", u"NAME", E_INVALIDARG},
    };
    for (const auto& a : associations) {
        EXPECT_EQ(schema->AddWeightAssociation(a.weight, a.table, a.field), a.want) << a.what;
        ErrorText();
    }

    // Read back from the file by a connection of its own.
    schema = nullptr;
    logical = nullptr;
    edit = nullptr;
    ReleaseAll();
    ASSERT_EQ(Factory()->OpenFromFile(Path("net.geodatabase").c_str(), 0, &m_ws), S_OK);
    ASSERT_EQ(OpenGeometricNetwork(m_ws, u"Water_Net", &m_network), S_OK);
    logical = Logical();
    // The rows were added with names such as "mains" and "diameter", yet the results carry the
    // spelling of the class and field themselves. Lookup by table ignores case and also accepts a
    // qualified name such as main.gis.Mains.
    EXPECT_EQ(AssociationsOf(logical, u"VALVES"),
              (Associations{{1, u"Valves", u"DIAMETER"}, {3, u"Valves", u"ENABLED"}}));
    EXPECT_EQ(AssociationsOf(logical, u"main.gis.Mains"), (Associations{{1, u"Mains", u"DIAMETER"}}));
    EXPECT_EQ(AssociationsOf(logical, u"Hydrants"), Associations{});
    EXPECT_EQ(AssociationsOf(logical, u"Pumps"), Associations{});

    ComPtr<INetSchema> read(logical.Get());
    LONG count = 0;
    EXPECT_EQ(read->get_WeightCount(&count), S_OK);
    EXPECT_EQ(count, 3);
    ComPtr<INetWeight> weight;
    ASSERT_EQ(read->get_WeightByID(2, &weight), S_OK);
    BString name;
    tavoWeightType type = tavoWTNull;
    LONG bits = 0;
    weight->get_WeightName(&name);
    weight->get_WeightType(&type);
    weight->get_BitGateSize(&bits);
    EXPECT_EQ(name.view(), u"Gate");
    EXPECT_EQ(type, tavoWTBitGate);
    EXPECT_EQ(bits, 4);
    ASSERT_EQ(read->get_WeightByName(u"enabled", &weight), S_OK);
    LONG id = 0;
    weight->get_WeightID(&id);
    weight->get_BitGateSize(&bits);
    EXPECT_EQ(id, 3);
    // The variable still held 4 from Gate, so 0 shows that it was written. It also shows that the
    // 7 passed when adding this integer weight was not kept.
    EXPECT_EQ(bits, 0);
    // An unknown id or name is S_FALSE, not an error, so callers have to test the pointer or
    // compare with S_OK. The pointer held Enabled until now, so the next check also rules out a
    // stale result.
    EXPECT_EQ(read->get_WeightByID(4, &weight), S_FALSE);
    EXPECT_FALSE(weight);
    EXPECT_EQ(read->get_WeightByName(u"Pressure", &weight), S_FALSE);

    // The logical network is one object while held, and leads back to its network.
    ComPtr<INetwork> again = Logical();
    EXPECT_EQ(again.Get(), logical.Get());
    ComPtr<IGeometricNetwork> back;
    ASSERT_EQ(logical->get_GeometricNetwork(&back), S_OK);
    EXPECT_TRUE(IsSameObject(back.Get(), m_network.Get()));
}

// Gives the network a member, a weight and an association before deleting it, so the checks can
// show that all of them go with it. The class itself survives and becomes an ordinary one again.
TEST_F(GeometricNetworks, DeletingTheNetworkFreesItsClasses) {
    Build();
    ComPtr<IGeometricNetworkEdit> edit(m_network.Get());
    ASSERT_EQ(edit->AddClass(m_valves), S_OK);
    ComPtr<INetwork> logical = Logical();
    LONG id = 0;
    ASSERT_EQ(ComPtr<INetSchemaEdit>(logical.Get())->AddWeight(u"Diameter", tavoWTDouble, 0, &id), S_OK);
    ASSERT_EQ(ComPtr<INetSchemaEdit>(logical.Get())->AddWeightAssociation(id, u"Valves", u"DIAMETER"), S_OK);

    // Neither a member class nor the feature dataset holding the network can go.
    EXPECT_EQ(ComPtr<IDataset>(m_valves.Get())->Delete(), GDB_E_CONSTRAINT);
    EXPECT_EQ(ComPtr<IDataset>(m_dataset.Get())->Delete(), GDB_E_CONSTRAINT);
    ErrorText();

    ASSERT_EQ(ComPtr<IDataset>(m_network.Get())->Delete(), S_OK) << Utf16ToUtf8(ErrorText());
    // This is the same class object as before, so its answer to the interface query has to change
    // at the moment the network is deleted.
    EXPECT_FALSE(ComPtr<INetworkClass>(m_valves.Get()));
    LONG count = 0;
    // Pointers to the deleted network and to its logical network stay callable, but their calls
    // report the deletion instead of returning old counts.
    EXPECT_EQ(ComPtr<IFeatureClassContainer>(m_network.Get())->get_ClassCount(&count), GDB_E_DATASET_DELETED);
    EXPECT_EQ(ComPtr<INetSchema>(logical.Get())->get_WeightCount(&count), GDB_E_DATASET_DELETED);
    ErrorText();
    ComPtr<IGeometricNetwork> gone;
    EXPECT_EQ(OpenGeometricNetwork(m_ws, u"Water_Net", &gone), GDB_E_TABLE_NOT_FOUND);
    ErrorText();

    // The name is free again, and a new network of it starts without classes or weights.
    ComPtr<IGeometricNetwork> fresh;
    ASSERT_EQ(CreateGeometricNetwork(m_dataset, u"Water_Net", &fresh), S_OK);
    EXPECT_EQ(ClassesOf(fresh), std::vector<std::u16string>{});
    ComPtr<INetwork> freshLogical;
    ASSERT_EQ(fresh->get_Network(&freshLogical), S_OK);
    EXPECT_EQ(ComPtr<INetSchema>(freshLogical.Get())->get_WeightCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    // The same call was refused with GDB_E_CONSTRAINT while the class was a member. It succeeds
    // now, although a new network of the old name exists, because the class never joined that one.
    EXPECT_EQ(ComPtr<IDataset>(m_valves.Get())->Delete(), S_OK) << Utf16ToUtf8(ErrorText());

    struct Refusal {
        const char* what;
        IFeatureDataset* dataset;
        const char16_t* name;
        HRESULT want;
    };
    // Feature classes and networks share one set of names, so Mains is taken. The last row uses a
    // valid, unused name, which leaves the null dataset as the only reason to refuse. No refusal
    // may hand back a network.
    const Refusal refusals[] = {
        {"a name in use", m_dataset, u"Mains", GDB_E_TABLE_EXISTS},
        {"a name that is no name", m_dataset, u"1 bad", E_INVALIDARG},
        {"no feature dataset", nullptr, u"Net", E_POINTER},
    };
    for (const auto& r : refusals) {
        ComPtr<IGeometricNetwork> n;
        EXPECT_EQ(CreateGeometricNetwork(r.dataset, r.name, &n), r.want) << r.what;
        EXPECT_FALSE(n) << r.what;
        ErrorText();
    }
}

// Valves joins before the version is created, so the child version is expected to show it as the
// network's class at index 0. The checks then go round the loop from network to class and back,
// and each step must stay in the child's workspace instead of falling back to the default one.
TEST_F(GeometricNetworks, OpenedInAVersionTheNetworkAndItsClassesAreTheVersions) {
    Build("net.sde", CLSID_SdeWorkspaceFactory);
    ASSERT_EQ(ComPtr<IGeometricNetworkEdit>(m_network.Get())->AddClass(m_valves), S_OK);
    ComPtr<IVersion> defaultVersion(m_ws.Get()), child;
    ASSERT_EQ(defaultVersion->CreateVersion(u"gis.edits", &child), S_OK) << Utf16ToUtf8(ErrorText());
    ComPtr<IWorkspace> version(child.Get());
    ASSERT_TRUE(version);
    ComPtr<IGeometricNetwork> there;
    ASSERT_EQ(OpenGeometricNetwork(version, u"gis.Water_Net", &there), S_OK) << Utf16ToUtf8(ErrorText());
    // The same stored network opened through two versions gives two objects, because each belongs
    // to its own workspace.
    EXPECT_FALSE(IsSameObject(there.Get(), m_network.Get()));
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(ComPtr<IDataset>(there.Get())->get_Workspace(&ws), S_OK);
    EXPECT_TRUE(IsSameObject(ws.Get(), version.Get()));
    ComPtr<IFeatureClass> valves;
    ASSERT_EQ(ComPtr<IFeatureClassContainer>(there.Get())->get_Class(0, &valves), S_OK);
    ASSERT_EQ(ComPtr<IDataset>(valves.Get())->get_Workspace(&ws), S_OK);
    EXPECT_TRUE(IsSameObject(ws.Get(), version.Get()));
    ComPtr<IGeometricNetwork> reached;
    ASSERT_EQ(ComPtr<INetworkClass>(valves.Get())->get_GeometricNetwork(&reached), S_OK);
    EXPECT_TRUE(IsSameObject(reached.Get(), there.Get()));
}

}  // namespace
}  // namespace gdbtest
