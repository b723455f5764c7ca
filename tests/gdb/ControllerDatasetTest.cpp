// Controller datasets of feature datasets: parcel fabrics with their schema version and
// member classes of a kind, utility networks with their sources, as the catalog keeps them
// and as a class's fabric and network are found again through its feature dataset.
#include <string>
#include <vector>

#include "platform/gdb/ControllerDataset.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/GdbCatalogUtil.h"
#include "platform/zendar/GdbCoreUtil.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {
namespace {

// Exercises parcel fabrics and utility networks purely through their COM interfaces. A feature
// dataset hands out an extension for a dataset type, the extension's maker interface creates the
// fabric or network, and that new object then takes in classes of the same feature dataset. The
// checks afterwards go the other way, from a class back to the fabric or network that holds it.
// The fabric test opens its file a second time midway, so its later half checks what was stored;
// the network test stays on one workspace. The helpers take a plain IUnknown and query the
// interface they need, so one helper serves classes, fabrics and networks alike.
std::u16string NameOf(IUnknown* dataset) {
    BString n;
    ComPtr<IDataset>(dataset)->get_Name(&n);
    return std::u16string(n.view());
}

// Reads the type through IBatchWrite, so the class passed in must offer that interface. The start
// value of -1 keeps a result that was not written from passing for zero.
LONG ExtendedType(IUnknown* cls) {
    LONG type = -1;
    EXPECT_EQ(ComPtr<IBatchWrite>(cls)->get_ExtendedDatasetType(&type), S_OK);
    return type;
}

// The checks here are EXPECT because a gtest ASSERT cannot be used in a function that returns a
// value. A failure therefore comes back as a null pointer, and a caller has to test the result
// before using it.
ComPtr<IDatasetExtension> ExtensionOf(IUnknown* featureDataset, tavoDatasetType type) {
    ComPtr<IDatasetExtensionContainer> container(featureDataset);
    EXPECT_TRUE(container);
    ComPtr<IUnknown> found;
    if (container) {
        EXPECT_EQ(container->get_DatasetExtension(type, &found), S_OK);
    }
    return ComPtr<IDatasetExtension>(found.Get());
}

// Keeps the order of the enumerator, so comparing the result checks the order as well as the
// names. A null enumerator gives an empty list.
std::vector<std::u16string> DatasetNames(IEnumDataset* e) {
    std::vector<std::u16string> names;
    ComPtr<IDataset> d;
    while (e && e->Next(&d) == S_OK) names.push_back(NameOf(d.Get()));
    return names;
}

class ControllerDatasets : public GdbTest {
protected:
    ComPtr<IFeatureDataset> NewDataset(IWorkspace* ws, const char16_t* name, LONG code) {
        ComPtr<IFeatureDataset> d;
        EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureDataset(name, geomtest::SR(code), &d), S_OK);
        return d;
    }
    // Creates the class inside the feature dataset from the start, which is what lets AddClass and
    // AddSource accept it later.
    ComPtr<IFeatureClass> MakeIn(IFeatureDataset* d, const char16_t* name, tavoGeometryType type) {
        ComPtr<IFeatureClass> fc;
        EXPECT_EQ(d->CreateFeatureClass(name, FeatureFields({type, false, false, nullptr}), nullptr, nullptr, tavoFTSimple,
                                        u"SHAPE", u"", &fc),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        return fc;
    }
    // Gives the fabric's name and the class's kind. A class in no fabric is asked for with S_FALSE
    // as the expected result; with no membership object the pair has kind 0, so callers can
    // compare that half alone.
    static std::pair<std::u16string, LONG> Membership(IUnknown* cls, HRESULT expected = S_OK) {
        ComPtr<IGPParcelDatasetMembership> m;
        EXPECT_EQ(GdbCatalogUtil::ClassParcelDatasetMembership(cls, &m), expected);
        if (!m) return {u"", 0};
        BString name;
        LONG kind = 0;
        EXPECT_EQ(m->get_ParcelDatasetName(&name), S_OK);
        EXPECT_EQ(m->get_ClassType(&kind), S_OK);
        return {std::u16string(name.view()), kind};
    }
};

// The inner block builds everything and lets go of its pointers at its end; the rest works on a
// second connection to the same file. Kinds and versions set in the first half are compared in the
// second.
TEST_F(ControllerDatasets, AParcelFabricKeepsItsVersionAndClassKindsAndIsFoundFromAMemberAfterAReopen) {
    {
        ComPtr<IWorkspace> ws = NewWorkspace();
        ComPtr<IFeatureDataset> cadastre = NewDataset(ws, u"Cadastre", 2227);  // a US-foot system
        ComPtr<IDatasetExtensionContainer> container(cadastre.Get());
        ASSERT_TRUE(container);
        ComPtr<IUnknown> none;
        // An extension the feature dataset does not have is reported as S_FALSE with a null
        // pointer, not as an error.
        EXPECT_EQ(container->get_DatasetExtension(tavoDTTopology, &none), S_FALSE);
        EXPECT_FALSE(none);
        ComPtr<IDatasetExtension> extension = ExtensionOf(cadastre.Get(), tavoDTParcelFabric);
        ASSERT_TRUE(extension);
        // An extension answers only for its own type: the one for fabrics does not offer the
        // interface that creates networks.
        EXPECT_FALSE(ComPtr<IUtilityNetworkExtension>(extension.Get()));
        ComPtr<IParcelFabricExtension> maker(extension.Get());
        ASSERT_TRUE(maker);
        ComPtr<IDataset> fabric, other, clash;
        // Version 0 is refused, and the same name can still be used right after, so the refused
        // call has not taken it.
        EXPECT_EQ(maker->CreateParcelFabric(u"Fabric", 0, &fabric), E_INVALIDARG);
        ASSERT_EQ(maker->CreateParcelFabric(u"Fabric", 3, &fabric), S_OK) << Utf16ToUtf8(ErrorText());
        ASSERT_EQ(maker->CreateParcelFabric(u"Other", 2, &other), S_OK);
        // Names are compared without case, so FABRIC clashes with Fabric.
        EXPECT_EQ(maker->CreateParcelFabric(u"FABRIC", 3, &clash), GDB_E_TABLE_EXISTS);

        ComPtr<IFeatureClass> points = MakeIn(cadastre, u"Points", tavoGeometryPoint);
        ComPtr<IFeatureClass> lines = MakeIn(cadastre, u"Lines", tavoGeometryPolyline);
        ComPtr<IFeatureClass> parcels = MakeIn(cadastre, u"Parcels", tavoGeometryPolygon);
        // Two classes stay without a fabric for different reasons: Loose is in the feature dataset
        // but is not added, while Outside is not in the feature dataset at all.
        ComPtr<IFeatureClass> loose = MakeIn(cadastre, u"Loose", tavoGeometryPoint);
        ComPtr<IFeatureClass> outside = NewFeatureClass(ws, u"Outside", {tavoGeometryPoint});
        ComPtr<IParcelFabricClasses> classes(fabric.Get());
        ASSERT_TRUE(classes);
        ASSERT_EQ(classes->AddClass(ComPtr<IDataset>(points.Get()), 2), S_OK) << Utf16ToUtf8(ErrorText());
        ASSERT_EQ(classes->AddClass(ComPtr<IDataset>(lines.Get()), 3), S_OK);
        ASSERT_EQ(classes->AddClass(ComPtr<IDataset>(parcels.Get()), 4), S_OK);
        // Each case names the class, the fabric it is offered to, the kind, and the result. The
        // first one offers Points again with kind 4 after it went in with kind 2; that the kind is
        // still 2 is seen after the reopen.
        struct Refused {
            IFeatureClass* cls;
            IDataset* into;
            LONG kind;
            HRESULT expected;
        } refused[] = {
            {points, fabric, 4, S_FALSE},             // a member already; its kind stays
            {points, other, 2, GDB_E_CONSTRAINT},     // a member of another fabric
            {outside, fabric, 2, E_INVALIDARG},       // not in the fabric's feature dataset
            {loose, fabric, 0, E_INVALIDARG},
        };
        for (const Refused& r : refused) {
            SCOPED_TRACE(Utf16ToUtf8(NameOf(r.cls)));
            EXPECT_EQ(ComPtr<IParcelFabricClasses>(r.into)->AddClass(ComPtr<IDataset>(r.cls), r.kind), r.expected);
        }
        EXPECT_EQ(classes->AddClass(nullptr, 2), E_POINTER);
        // Member classes report the fabric's type as their extended type, and stay feature classes.
        EXPECT_EQ(ExtendedType(points.Get()), tavoDTParcelFabric);
        // Loose shares the feature dataset with the fabric and still reports the plain type, so it
        // is membership that changes the extended type, not the place of the class.
        EXPECT_EQ(ExtendedType(loose.Get()), tavoDTFeatureClass);
        tavoDatasetType type = tavoDTAny;
        ComPtr<IDataset>(points.Get())->get_Type(&type);
        EXPECT_EQ(type, tavoDTFeatureClass);
        // A network dataset has no fabric version.
        ComPtr<IDataset> network;
        // The network is made last in the same feature dataset. It has to be missing from the list
        // of fabrics below and stand at the end of the list of all members.
        ASSERT_EQ(ComPtr<IUtilityNetworkExtension>(ExtensionOf(cadastre.Get(), tavoDTUtilityNetwork).Get())
                      ->CreateUtilityNetwork(u"Network", &network),
                  S_OK);
        EXPECT_FALSE(ComPtr<IParcelFabricVersion>(network.Get()));
        EXPECT_FALSE(ComPtr<IUtilityNetworkSources>(fabric.Get()));
    }

    // A new connection reads it all back; the fabric is found the way a copy finds it.
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(Factory()->OpenFromFile(Path("test.geodatabase").c_str(), 0, &ws), S_OK);
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<IFeatureClass> parcels, lines, points, loose, outside;
    ASSERT_EQ(fws->OpenFeatureClass(u"Outside", &outside), S_OK);
    ASSERT_EQ(fws->OpenFeatureClass(u"Parcels", &parcels), S_OK);
    ASSERT_EQ(fws->OpenFeatureClass(u"Lines", &lines), S_OK);
    ASSERT_EQ(fws->OpenFeatureClass(u"Points", &points), S_OK);
    ASSERT_EQ(fws->OpenFeatureClass(u"Loose", &loose), S_OK);
    EXPECT_EQ(Membership(parcels.Get()), (std::pair<std::u16string, LONG>{u"Fabric", 4}));
    // The class is passed through another interface than Parcels was, and the lookup must work
    // from either. Kind 2 also shows that the refused call with kind 4 changed nothing.
    EXPECT_EQ(Membership(ComPtr<IObjectClass>(points.Get()).Get()), (std::pair<std::u16string, LONG>{u"Fabric", 2}));
    EXPECT_EQ(Membership(loose.Get(), S_FALSE).second, 0);
    EXPECT_EQ(Membership(outside.Get(), S_FALSE).second, 0);
    ComPtr<IGPParcelDatasetMembership> m;
    EXPECT_EQ(GdbCatalogUtil::ClassParcelDatasetMembership(nullptr, &m), E_POINTER);

    ComPtr<IFeatureDataset> cadastre;
    // Starts from a member class and reaches the extension through its feature dataset, without
    // knowing that dataset's name.
    ASSERT_EQ(parcels->get_FeatureDataset(&cadastre), S_OK);
    ComPtr<IDatasetExtension> extension = ExtensionOf(cadastre.Get(), tavoDTParcelFabric);
    ASSERT_TRUE(extension);
    ComPtr<IDataset> fabric, again, wrongType;
    ASSERT_EQ(extension->get_DatasetByName(tavoDTParcelFabric, u"fabric", &fabric), S_OK);
    ASSERT_EQ(extension->get_DatasetByName(tavoDTParcelFabric, u"Fabric", &again), S_OK);
    // Both spellings must give the very same object, so within a connection a fabric asked for
    // twice is not built twice.
    EXPECT_TRUE(IsSameObject(fabric.Get(), again.Get()));
    // The lookup goes by type and name together: Fabric exists, but not as a utility network.
    EXPECT_EQ(extension->get_DatasetByName(tavoDTUtilityNetwork, u"Fabric", &wrongType), GDB_E_TABLE_NOT_FOUND);
    LONG version = 0;
    ASSERT_EQ(ComPtr<IParcelFabricVersion>(fabric.Get())->get_SchemaVersion(&version), S_OK);
    EXPECT_EQ(version, 3);
    tavoDatasetType type = tavoDTAny;
    fabric->get_Type(&type);
    EXPECT_EQ(type, tavoDTParcelFabric);
    ComPtr<IEnumDataset> fabrics;
    ASSERT_EQ(extension->get_Datasets(&fabrics), S_OK);
    EXPECT_EQ(DatasetNames(fabrics), (std::vector<std::u16string>{u"Fabric", u"Other"}));
    ComPtr<IEnumDataset> members;
    ASSERT_EQ(cadastre->get_Datasets(&members), S_OK);
    // Members come in the order they were created, with controller datasets and classes mixed;
    // Points before Lines shows that they are not sorted by name.
    EXPECT_EQ(DatasetNames(members), (std::vector<std::u16string>{u"Fabric", u"Other", u"Points", u"Lines", u"Parcels",
                                                                  u"Loose", u"Network"}));

    // A deleted member class leaves the fabric; a deleted fabric leaves its classes as they were.
    ASSERT_EQ(ComPtr<IDataset>(lines.Get())->Delete(), S_OK) << Utf16ToUtf8(ErrorText());
    // Starts at -1 so that the 0 checked below must have been written by the call, even though it
    // returns S_FALSE.
    LONG kind = -1;
    EXPECT_EQ(ComPtr<IParcelFabricClasses>(fabric.Get())->get_ClassKind(u"Lines", &kind), S_FALSE);
    EXPECT_EQ(kind, 0);
    ASSERT_EQ(fabric->Delete(), S_OK);
    // This class object was opened while the fabric still existed, so its extended type has to
    // follow the deletion and not stay at what it was when opened.
    EXPECT_EQ(ExtendedType(points.Get()), tavoDTFeatureClass);
    EXPECT_EQ(Membership(points.Get(), S_FALSE).second, 0);
    // The extension was also obtained before the deletion, and other pointers to the fabric are
    // still held here; the name must be gone all the same.
    EXPECT_EQ(extension->get_DatasetByName(tavoDTParcelFabric, u"Fabric", &again), GDB_E_TABLE_NOT_FOUND);
}

// Runs on a file geodatabase workspace. Water exists beside Electric so that a class of another
// feature dataset can be offered as a source, and Poles is a class of the right dataset that is in
// no network.
TEST_F(ControllerDatasets, AUtilityNetworkNamesItsSourcesAndIsFoundFromOne) {
    ComPtr<IWorkspace> ws = NewWorkspace("network.gdb", CLSID_FileGDBWorkspaceFactory);
    ComPtr<IFeatureDataset> electric = NewDataset(ws, u"Electric", 4326);
    ComPtr<IFeatureDataset> water = NewDataset(ws, u"Water", 4326);
    ComPtr<IFeatureClass> devices = MakeIn(electric, u"Devices", tavoGeometryPoint);
    ComPtr<IFeatureClass> lines = MakeIn(electric, u"ElectricLines", tavoGeometryPolyline);
    ComPtr<IFeatureClass> poles = MakeIn(electric, u"Poles", tavoGeometryPoint);
    ComPtr<IFeatureClass> mains = MakeIn(water, u"Mains", tavoGeometryPolyline);
    // Before any controller dataset the workspace has none of their tables.
    ComPtr<IDataset> network;
    // With no tables to read, the lookup still answers that there is no network instead of
    // failing.
    EXPECT_EQ(GdbCoreUtil::GetUtilityNetworkForSource(devices.Get(), &network), S_FALSE);
    EXPECT_EQ(ExtendedType(devices.Get()), tavoDTFeatureClass);

    ComPtr<IUtilityNetworkExtension> maker(ExtensionOf(electric.Get(), tavoDTUtilityNetwork).Get());
    ASSERT_TRUE(maker);
    EXPECT_FALSE(ComPtr<IParcelFabricExtension>(maker.Get()));
    // Networks, feature classes and tables share one set of names. Here a class blocks a network,
    // and further down the network blocks a table whose name differs only in case.
    EXPECT_EQ(maker->CreateUtilityNetwork(u"Devices", &network), GDB_E_TABLE_EXISTS);
    EXPECT_EQ(maker->CreateUtilityNetwork(u"bad name;", &network), E_INVALIDARG);
    ASSERT_EQ(maker->CreateUtilityNetwork(u"ElectricNetwork", &network), S_OK) << Utf16ToUtf8(ErrorText());
    ComPtr<IDataset> second;
    ASSERT_EQ(maker->CreateUtilityNetwork(u"SecondNetwork", &second), S_OK);
    ComPtr<ITable> table;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->CreateTable(u"electricnetwork", MakeFields({{u"OBJECTID", tavoFieldTypeOID}}),
                                                                nullptr, nullptr, u"", &table),
              GDB_E_TABLE_EXISTS);

    ComPtr<IUtilityNetworkSources> sources(network.Get());
    ASSERT_TRUE(sources);
    // The higher id goes in first, so the ascending list checked below cannot come from the order
    // of adding.
    ASSERT_EQ(sources->AddSource(ComPtr<IDataset>(lines.Get()), 6), S_OK) << Utf16ToUtf8(ErrorText());
    ASSERT_EQ(sources->AddSource(ComPtr<IDataset>(devices.Get()), 5), S_OK);
    // The last case offers Devices, already a source of the first network, to the second one: a
    // class can be a source of one network at a time.
    struct Refused {
        IFeatureClass* cls;
        IUtilityNetworkSources* into;
        LONG id;
        HRESULT expected;
    } refused[] = {
        {poles, sources, 5, E_INVALIDARG},    // the id is taken
        {poles, sources, 0, E_INVALIDARG},
        {mains, sources, 7, E_INVALIDARG},    // another feature dataset
        {devices, ComPtr<IUtilityNetworkSources>(second.Get()), 1, GDB_E_CONSTRAINT},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(Utf16ToUtf8(NameOf(r.cls)));
        EXPECT_EQ(r.into->AddSource(ComPtr<IDataset>(r.cls), r.id), r.expected);
    }

    ComPtr<IDataset> found;
    // The source is given as an ITable here, and the network found must be the same object that
    // was created above.
    ASSERT_EQ(GdbCoreUtil::GetUtilityNetworkForSource(ComPtr<ITable>(devices.Get()).Get(), &found), S_OK);
    EXPECT_TRUE(IsSameObject(found.Get(), network.Get()));
    tavoDatasetType type = tavoDTAny;
    found->get_Type(&type);
    EXPECT_EQ(type, tavoDTUtilityNetwork);
    EXPECT_EQ(GdbCoreUtil::GetUtilityNetworkForSource(poles.Get(), &found), S_FALSE);
    // The pointer held the network from the lookup before, so this shows that a lookup without a
    // result clears it.
    EXPECT_FALSE(found);
    EXPECT_EQ(GdbCoreUtil::GetUtilityNetworkForSource(mains.Get(), &found), S_FALSE);
    EXPECT_EQ(GdbCoreUtil::GetUtilityNetworkForSource(nullptr, &found), E_POINTER);

    // The sources by dataset name (no case) and in ascending id.
    ComPtr<IUtilityNetworkSource> source;
    ASSERT_EQ(sources->get_SourceByName(u"DEVICES", &source), S_OK);
    LONG id = 0;
    source->get_ID(&id);
    EXPECT_EQ(id, 5);
    // Poles is in the feature dataset but was refused as a source, so its name is not found and
    // the earlier source is cleared from the pointer.
    EXPECT_EQ(sources->get_SourceByName(u"Poles", &source), S_FALSE);
    EXPECT_FALSE(source);
    LONG count = 0;
    sources->get_SourceCount(&count);
    ASSERT_EQ(count, 2);
    std::vector<std::pair<LONG, std::u16string>> listed;
    for (LONG i = 0; i < count; ++i) {
        ASSERT_EQ(sources->get_Source(i, &source), S_OK);
        BString name;
        source->get_ID(&id);
        source->get_Name(&name);
        listed.emplace_back(id, std::u16string(name.view()));
    }
    // Index 0 gives id 5 and index 1 gives id 6: the index is a position in id order and not the
    // id.
    EXPECT_EQ(listed, (std::vector<std::pair<LONG, std::u16string>>{{5, u"Devices"}, {6, u"ElectricLines"}}));
    // With two sources the valid indexes are 0 and 1, so an index equal to the count is refused.
    EXPECT_EQ(sources->get_Source(2, &source), E_INVALIDARG);
}

}  // namespace
}  // namespace gdbtest
