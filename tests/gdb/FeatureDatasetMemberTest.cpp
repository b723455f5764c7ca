// Feature classes as members of feature datasets: the dataset's one spatial reference, the
// class's feature dataset, feature classes through relationship classes, dataset members,
// versions and replica descriptions, and the versioned and load sides of feature classes.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdb/DatasetLoad.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/GdbCatalogUtil.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {
namespace {


// ComPtr asks the point for the interface named in its template argument, so a geometry pointer
// comes back. The same conversion is used throughout these tests to find out whether an object
// answers an interface.
ComPtr<IGeometry> PointAt(double x, double y) { return ComPtr<IGeometry>(geomtest::Point({x, y}).Get()); }

// The object must answer IDataset, because the converted pointer is used without a check. The
// call's result is not looked at here, so a failure can only show in the caller's comparison of
// names.
std::u16string NameOf(IUnknown* dataset) {
    BString n;
    ComPtr<IDataset>(dataset)->get_Name(&n);
    return std::u16string(n.view());
}

// Gives -1 when the call hands back no spatial reference, so that case can't pass for 32632 or
// 4326 in a comparison.
LONG CodeOf(IUnknown* geoDataset) {
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(ComPtr<IGeoDataset>(geoDataset)->get_SpatialReference(&sr), S_OK);
    LONG code = -1;
    if (sr) sr->get_FactoryCode(&code);
    return code;
}

// The members' names, each with whether it answers IFeatureClass.
std::vector<std::pair<std::u16string, bool>> Members(IFeatureDataset* d) {
    std::vector<std::pair<std::u16string, bool>> out;
    ComPtr<IEnumDataset> e;
    // A failed call is recorded but doesn't stop the helper, which is why the loop also tests e.
    // The order of the enumerator is kept, so comparisons with a MemberList check the order of the
    // members as well as their names.
    EXPECT_EQ(d->get_Datasets(&e), S_OK);
    ComPtr<IDataset> m;
    while (e && e->Next(&m) == S_OK) out.emplace_back(NameOf(m.Get()), static_cast<bool>(ComPtr<IFeatureClass>(m.Get())));
    return out;
}

using MemberList = std::vector<std::pair<std::u16string, bool>>;

// Helpers shared by the tests below. Their EXPECT checks record a failure but can't end the
// calling test, so a test that goes on to use a returned pointer has to assert on it itself.
class FeatureDatasetMembers : public GdbTest {
protected:
    // Makes a simple point class in d. A null sr puts no spatial reference in the geometry field,
    // which leaves the class to take the dataset's. For a refusal, pass the expected error code
    // and ignore the returned pointer. The error text is fetched only if the check fails, since
    // gtest evaluates streamed operands only then.
    ComPtr<IFeatureClass> MakeIn(IFeatureDataset* d, const std::u16string& name, ISpatialReference* sr,
                                 HRESULT expected = S_OK) {
        ComPtr<IFeatureClass> fc;
        EXPECT_EQ(d->CreateFeatureClass(name.c_str(), FeatureFields({tavoGeometryPoint, false, false, sr}), nullptr,
                                        nullptr, tavoFTSimple, u"SHAPE", u"", &fc),
                  expected)
            << Utf16ToUtf8(ErrorText());
        return fc;
    }
    // Both key fields are OBJECTID, so feature classes and plain tables can be related without
    // first adding a foreign key field. The relationship class is made in the workspace, outside
    // any feature dataset; tests that want it as a member call AddDataset afterwards.
    ComPtr<IRelationshipClass> Relate(IWorkspace* ws, const char16_t* name, IUnknown* from, IUnknown* to) {
        ComPtr<IRelationshipClass> r;
        EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateRelationshipClass(
                      name, ComPtr<IObjectClass>(from), ComPtr<IObjectClass>(to), u"", u"", tavoRelCardinalityOneToMany,
                      tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID", u"", u"OBJECTID", u"",
                      &r),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        return r;
    }
    // Asks the catalog by type and name, without opening the class. The expected code tells apart
    // three outcomes that a bare name would blur: S_OK with a parent, S_FALSE for an item that
    // stands alone, and an error for one that isn't there. The last two both give an empty string.
    static std::u16string Parent(IWorkspace* ws, tavoDatasetType type, const char16_t* name, HRESULT expected) {
        BString parent;
        EXPECT_EQ(GdbCatalogUtil::GetParentFeatureDataset(ws, type, name, &parent), expected) << Utf16ToUtf8(name);
        return std::u16string(parent.view());
    }
};

// One spatial reference per dataset: a class made in it takes it (its domains too), one
// of another is refused and leaves nothing behind; joining classes must be in it; the
// dataset's extent is its classes'; all of it is read again by a new connection.
TEST_F(FeatureDatasetMembers, OneSpatialReferencePerDatasetAfterAReopen) {
    {
        // The workspace and everything opened from it live in this block, so they are released
        // before the stored rows are queried and the workspace is opened again. What is read after
        // the block therefore comes from storage and not from these objects.
        ComPtr<IWorkspace> ws = NewWorkspace("landbase.sde", CLSID_SdeWorkspaceFactory);
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        ComPtr<ISpatialReference> utm = geomtest::SR(32632);
        // The domain has to be set before the dataset is created, as that is when the dataset
        // takes its copy. These limits are read back further down, from a class and again after
        // the reopen.
        ASSERT_EQ(utm->SetDomain(0, 1000000, 0, 10000000), S_OK);
        ComPtr<IFeatureDataset> d;
        ASSERT_EQ(fws->CreateFeatureDataset(u"Landbase", utm, &d), S_OK) << Utf16ToUtf8(ErrorText());
        // The dataset keeps a copy: the caller's object may change afterwards.
        utm->SetDomain(-1, 1, -1, 1);
        EXPECT_EQ(CodeOf(d.Get()), 32632);

        // Two accepted ways in: Wells brings no spatial reference, while Roads brings a separate
        // object with the dataset's code, on which no domain has been set here.
        ComPtr<IFeatureClass> wells = MakeIn(d, u"Wells", nullptr);
        ComPtr<IFeatureClass> roads = MakeIn(d, u"Roads", geomtest::SR(32632));
        ASSERT_TRUE(wells && roads);
        ComPtr<ISpatialReference> classSr, datasetSr;
        ComPtr<IGeoDataset>(wells.Get())->get_SpatialReference(&classSr);
        ComPtr<IGeoDataset>(d.Get())->get_SpatialReference(&datasetSr);
        // Class and dataset hand out different objects, so the domain read next is the class's own
        // and not the dataset's seen through a shared pointer.
        EXPECT_FALSE(IsSameObject(classSr.Get(), datasetSr.Get()));
        double xMax = 0, yMax = 0, ignored = 0;
        // Wells was made after the caller's object was cut down to -1..1, so upper limits of 1
        // here would mean that the dataset had kept the caller's object. The limits 1000000 and
        // 10000000 show that it kept the earlier values and passed them on.
        classSr->GetDomain(&ignored, &xMax, &ignored, &yMax);
        EXPECT_EQ(xMax, 1000000);
        EXPECT_EQ(yMax, 10000000);

        MakeIn(d, u"Sites", geomtest::SR(4326), GDB_E_SPATIAL_REFERENCE_MISMATCH);
        ComPtr<IFeatureClass> none;
        // The refusal must come without side effects: the name can't be opened in this session,
        // and the queries after the block look for leftovers in storage.
        EXPECT_EQ(fws->OpenFeatureClass(u"Sites", &none), GDB_E_TABLE_NOT_FOUND);
        // The returned text is dropped, because the failures just above were expected.
        ErrorText();

        // Classes made alone join when they are in the dataset's spatial reference.
        ComPtr<IFeatureClass> depots = NewFeatureClass(ws, u"Depots", {tavoGeometryPoint, false, false, geomtest::SR(32632)});
        // Three cases for joining: Depots matches the dataset's code, Towns has another one, and
        // Sketches has no spatial reference at all.
        ComPtr<IFeatureClass> towns = NewFeatureClass(ws, u"Towns", {tavoGeometryPoint, false, false, geomtest::SR(4326)});
        ComPtr<IFeatureClass> sketches = NewFeatureClass(ws, u"Sketches", {tavoGeometryPoint, false, false, nullptr});
        EXPECT_EQ(d->AddDataset(ComPtr<IDataset>(depots.Get())), S_OK);
        EXPECT_EQ(d->AddDataset(ComPtr<IDataset>(towns.Get())), GDB_E_SPATIAL_REFERENCE_MISMATCH);
        // A missing spatial reference is treated differently here than at creation. Wells was made
        // inside the dataset and took its reference, but Sketches already exists without one and
        // is refused like a mismatch.
        EXPECT_EQ(d->AddDataset(ComPtr<IDataset>(sketches.Get())), GDB_E_SPATIAL_REFERENCE_MISMATCH);
        EXPECT_FALSE(ErrorText().empty());

        StoreFeature(wells, PointAt(500, 7000));
        StoreFeature(roads, PointAt(900, 6000));
        StoreFeature(depots, PointAt(700, 8000));
        StoreFeature(towns, PointAt(10, 50));  // not a member: not in the extent
        ComPtr<IEnvelope> extent;
        ASSERT_EQ(ComPtr<IGeoDataset>(d.Get())->get_Extent(&extent), S_OK);
        double box[4] = {};
        ASSERT_EQ(extent->QueryCoords(&box[0], &box[1], &box[2], &box[3]), S_OK);
        // The order is x min, y min, x max, y max. Wells gives x 500, Roads gives y 6000 and x
        // 900, and Depots gives y 8000, so a joined class counts like one made inside. Had Towns
        // been counted, the minimums would be 10 and 50.
        EXPECT_EQ(std::vector<double>(box, box + 4), (std::vector<double>{500, 6000, 900, 8000}));

        // A dataset made without a spatial reference has an unknown one.
        ComPtr<IFeatureDataset> loose;
        ASSERT_EQ(fws->CreateFeatureDataset(u"Loose", nullptr, &loose), S_OK);
        // The lambda allows a call with an out parameter inside the expression. The pointer it
        // returns is a temporary that lives to the end of the full expression, so the raw pointer
        // from Get() is still valid while it is converted.
        EXPECT_TRUE(ComPtr<IUnknownCoordinateSystem>([&] {
            ComPtr<ISpatialReference> sr;
            ComPtr<IGeoDataset>(loose.Get())->get_SpatialReference(&sr);
            return sr;
        }().Get()));
        EXPECT_TRUE(MakeIn(loose, u"Drafts", nullptr));
        // Unknown is a spatial reference like any other and not a wildcard: a class that brings
        // 32632 is refused, while Drafts, which brings none, is accepted.
        MakeIn(loose, u"Surveys", geomtest::SR(32632), GDB_E_SPATIAL_REFERENCE_MISMATCH);
    }
    // Nothing of the refused classes is in the file, or on the server.
    EXPECT_TRUE(StoredRows("landbase.sde", CLSID_SdeWorkspaceFactory, "SELECT 1 FROM GDB_Items WHERE Name IN ('Sites', 'Surveys')").empty());
    // The query above covers the catalog rows, this one the tables themselves. On a server the
    // tables are looked up in lower case within the workspace's schema, in a local file under the
    // names as given.
    EXPECT_TRUE(StoredRows("landbase.sde", CLSID_SdeWorkspaceFactory,
                           OnServer(CLSID_SdeWorkspaceFactory)
                               ? "SELECT 1 FROM information_schema.tables WHERE table_schema = 'g_landbase_sde' AND table_name IN ('sites', 'surveys')"
                               : "SELECT 1 FROM sqlite_master WHERE name IN ('Sites', 'Surveys')")
                    .empty());

    ComPtr<IWorkspace> ws;
    ASSERT_EQ(OpenWorkspace("landbase.sde", CLSID_SdeWorkspaceFactory, &ws), S_OK);
    ComPtr<IFeatureDataset> d;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->OpenFeatureDataset(u"Landbase", &d), S_OK);
    EXPECT_EQ(CodeOf(d.Get()), 32632);
    ComPtr<ISpatialReference> sr;
    ComPtr<IGeoDataset>(d.Get())->get_SpatialReference(&sr);
    double xMax = 0, yMax = 0, ignored = 0;
    sr->GetDomain(&ignored, &xMax, &ignored, &yMax);
    EXPECT_EQ(xMax, 1000000);
    EXPECT_EQ(yMax, 10000000);
    // Members come back in the order they were made or joined. Towns and Sketches were refused, so
    // they must be absent even though both exist in the workspace.
    EXPECT_EQ(Members(d), (MemberList{{u"Wells", true}, {u"Roads", true}, {u"Depots", true}}));
    ComPtr<IFeatureClass> wells;
    // The lower-case name finds Wells, so lookup by name ignores case.
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->OpenFeatureClass(u"wells", &wells), S_OK);
    EXPECT_EQ(CodeOf(wells.Get()), 32632);
}

// A class's feature dataset, from the class, from a relationship class and from the
// catalog query, with what stands alone; a dataset's members and a relationship class's
// ends come back as feature classes when they are.
TEST_F(FeatureDatasetMembers, ClassesTellTheirFeatureDatasetAndComeBackAsFeatureClasses) {
    {
        ComPtr<IWorkspace> ws = NewWorkspace("parents.geodatabase");
        ComPtr<IFeatureDataset> d;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->CreateFeatureDataset(u"Network", geomtest::SR(4326), &d), S_OK);
        ComPtr<IFeatureClass> poles = MakeIn(d, u"Poles", nullptr);
        ComPtr<IFeatureClass> alone = NewFeatureClass(ws, u"Alone", {tavoGeometryPoint, false, false, geomtest::SR(4326)});
        ComPtr<ITable> owners = NewTable(ws, u"Owners");
        ComPtr<IRelationshipClass> inside = Relate(ws, u"PoleAlone", poles.Get(), alone.Get());
        ComPtr<IRelationshipClass> outside = Relate(ws, u"AloneOwners", alone.Get(), owners.Get());
        // Only one end of PoleAlone is in the dataset, as Alone stands by itself, and the
        // relationship class is still accepted as a member.
        EXPECT_EQ(d->AddDataset(ComPtr<IDataset>(inside.Get())), S_OK);

        ComPtr<IFeatureDataset> of;
        ASSERT_EQ(poles->get_FeatureDataset(&of), S_OK);
        EXPECT_TRUE(IsSameObject(of.Get(), d.Get()));
        // Cleared before each further call, so that a pointer left from the previous one can't
        // satisfy the next check. This matters most for the S_FALSE cases, where the pointer must
        // be null.
        of = nullptr;
        ASSERT_EQ(inside->get_FeatureDataset(&of), S_OK);
        EXPECT_TRUE(IsSameObject(of.Get(), d.Get()));
        of = nullptr;
        // Standing alone is not an error: the call answers S_FALSE, which SUCCEEDED() accepts,
        // with a null dataset. Callers have to test the pointer or compare with S_OK.
        EXPECT_EQ(alone->get_FeatureDataset(&of), S_FALSE);
        EXPECT_FALSE(of);
        EXPECT_EQ(outside->get_FeatureDataset(&of), S_FALSE);
        EXPECT_FALSE(of);
        EXPECT_EQ(poles->get_FeatureDataset(nullptr), E_POINTER);
    }
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(Factory()->OpenFromFile(Path("parents.geodatabase").c_str(), 0, &ws), S_OK);
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    EXPECT_EQ(Parent(ws, tavoDTFeatureClass, u"poles", S_OK), u"Network");
    EXPECT_EQ(Parent(ws, tavoDTTable, u"Poles", S_OK), u"Network");  // a feature class named as a table
    EXPECT_EQ(Parent(ws, tavoDTRelationshipClass, u"PoleAlone", S_OK), u"Network");
    EXPECT_EQ(Parent(ws, tavoDTFeatureClass, u"Alone", S_FALSE), u"");
    EXPECT_EQ(Parent(ws, tavoDTRelationshipClass, u"AloneOwners", S_FALSE), u"");
    EXPECT_EQ(Parent(ws, tavoDTTable, u"Owners", S_FALSE), u"");
    EXPECT_EQ(Parent(ws, tavoDTFeatureDataset, u"Network", S_FALSE), u"");
    // The leniency works one way only. Poles can be asked for as a table, but the plain table
    // Owners isn't found as a feature class and gives the same error as a name that doesn't exist.
    EXPECT_EQ(Parent(ws, tavoDTFeatureClass, u"Owners", GDB_E_TABLE_NOT_FOUND), u"");
    EXPECT_EQ(Parent(ws, tavoDTFeatureClass, u"Missing", GDB_E_TABLE_NOT_FOUND), u"");
    ErrorText();
    EXPECT_EQ(Parent(nullptr, tavoDTFeatureClass, u"Poles", E_POINTER), u"");

    ComPtr<IFeatureDataset> d;
    ASSERT_EQ(fws->OpenFeatureDataset(u"Network", &d), S_OK);
    EXPECT_EQ(Members(d), (MemberList{{u"Poles", true}, {u"PoleAlone", false}}));
    ComPtr<IRelationshipClass> inside, outside;
    ASSERT_EQ(fws->OpenRelationshipClass(u"PoleAlone", &inside), S_OK);
    ASSERT_EQ(fws->OpenRelationshipClass(u"AloneOwners", &outside), S_OK);
    ComPtr<IObjectClass> origin, destination;
    // Relate takes the origin first, so PoleAlone starts at Poles and AloneOwners ends at Owners.
    // That gives one end that must be a feature class and one that must not.
    ASSERT_EQ(inside->get_OriginClass(&origin), S_OK);
    ASSERT_EQ(outside->get_DestinationClass(&destination), S_OK);
    ComPtr<IFeatureClass> poles(origin.Get());
    ASSERT_TRUE(poles);
    EXPECT_FALSE(ComPtr<IFeatureClass>(destination.Get()));  // a plain table stays one
    ComPtr<IFeatureDataset> of;
    ASSERT_EQ(poles->get_FeatureDataset(&of), S_OK);
    // The dataset reached through the relationship class and its origin is the very object opened
    // by name above, so one connection keeps a single object for it.
    EXPECT_TRUE(IsSameObject(of.Get(), d.Get()));
}

// A version opens and makes feature classes and feature-dataset members of its own, and
// feature classes answer the versioned-object side as tables do.
TEST_F(FeatureDatasetMembers, VersionsOpenAndMakeFeatureClasses) {
    {
        ComPtr<IWorkspace> ws = NewWorkspace("versions.sde", CLSID_SdeWorkspaceFactory);
        ComPtr<IFeatureDataset> base;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->CreateFeatureDataset(u"Landbase", geomtest::SR(4326), &base), S_OK);
        ComPtr<IFeatureClass> baseClass = MakeIn(base, u"Parcels", nullptr);
        NewTable(ws, u"Owners");
        // The workspace object answers IVersion itself, and the version it creates answers
        // IFeatureWorkspace in turn. From here on, ws and work are two workspaces over the same
        // data.
        ComPtr<IVersion> def(ws.Get()), work;
        ASSERT_EQ(def->CreateVersion(u"editor.Work", &work), S_OK);
        ComPtr<IFeatureWorkspace> vws(work.Get());
        ASSERT_TRUE(vws);

        ComPtr<IFeatureClass> parcels;
        ASSERT_EQ(vws->OpenFeatureClass(u"parcels", &parcels), S_OK);
        // Class objects belong to the version they were opened in: the same class opened through
        // work is a different object, and its workspace is work.
        EXPECT_FALSE(IsSameObject(parcels.Get(), baseClass.Get()));
        ComPtr<IWorkspace> owner;
        ComPtr<IDataset>(parcels.Get())->get_Workspace(&owner);
        EXPECT_TRUE(IsSameObject(owner.Get(), work.Get()));
        ComPtr<IFeatureClass> notOne;
        EXPECT_EQ(vws->OpenFeatureClass(u"Owners", &notOne), GDB_E_TABLE_NOT_FOUND);
        ErrorText();

        // The class's dataset is the version's, and so are the classes made through it.
        ComPtr<IFeatureDataset> d;
        ASSERT_EQ(parcels->get_FeatureDataset(&d), S_OK);
        EXPECT_FALSE(IsSameObject(d.Get(), base.Get()));
        ComPtr<IFeatureDataset> opened;
        ASSERT_EQ(vws->OpenFeatureDataset(u"Landbase", &opened), S_OK);
        // Within one version the dataset is shared: opening it by name gives the object already
        // reached through the class, though it differs from the one held by ws.
        EXPECT_TRUE(IsSameObject(opened.Get(), d.Get()));
        ComPtr<IFeatureClass> lots = MakeIn(d, u"Lots", nullptr);
        ASSERT_TRUE(lots);
        owner = nullptr;
        ComPtr<IDataset>(lots.Get())->get_Workspace(&owner);
        EXPECT_TRUE(IsSameObject(owner.Get(), work.Get()));
        ComPtr<IFeatureClass> alone;
        ASSERT_EQ(vws->CreateFeatureClass(u"Alone", FeatureFields({tavoGeometryPoint, false, false, nullptr}), nullptr,
                                          nullptr, tavoFTSimple, u"SHAPE", u"", &alone),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        owner = nullptr;
        ComPtr<IDataset>(alone.Get())->get_Workspace(&owner);
        EXPECT_TRUE(IsSameObject(owner.Get(), work.Get()));
        ComPtr<IEnumDataset> members;
        ASSERT_EQ(d->get_Datasets(&members), S_OK);
        ComPtr<IDataset> first;
        ASSERT_EQ(members->Next(&first), S_OK);
        // Parcels was made first, so it is enumerated first, and the enumerator returns the object
        // already open in this version instead of a second one.
        EXPECT_TRUE(IsSameObject(first.Get(), parcels.Get()));

        // The versioned-object side: the version the class was opened in, its registration.
        ComPtr<IVersionedObject> versioned(lots.Get());
        ASSERT_TRUE(versioned);
        ComPtr<IVersion> of;
        ASSERT_EQ(versioned->get_Version(&of), S_OK);
        EXPECT_TRUE(IsSameObject(of.Get(), work.Get()));
        // Registered through the version, but read back below through a new connection that names
        // no version.
        ASSERT_EQ(versioned->RegisterAsVersioned(VARIANT_TRUE), S_OK);
        // No isolation: a feature stored in the version is in DEFAULT at once.
        StoreFeature(lots, PointAt(1, 2));
    }
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(OpenWorkspace("versions.sde", CLSID_SdeWorkspaceFactory, &ws), S_OK);
    ComPtr<IFeatureClass> lots;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->OpenFeatureClass(u"Lots", &lots), S_OK);
    VARIANT_BOOL registered = VARIANT_FALSE;
    ComPtr<IVersionedObject>(lots.Get())->get_IsRegisteredAsVersioned(&registered);
    EXPECT_EQ(registered, VARIANT_TRUE);
    LONGLONG count = 0;
    // A null filter counts every row. The one found is the point stored through editor.Work.
    ComPtr<ITable>(lots.Get())->RowCount(nullptr, &count);
    EXPECT_EQ(count, 1);
    ComPtr<IFeatureDataset> d;
    ASSERT_EQ(lots->get_FeatureDataset(&d), S_OK);
    EXPECT_EQ(NameOf(d.Get()), u"Landbase");
    // Lots was made through the version and is still a member for everyone. The class Alone, made
    // through the same version without a dataset, is not listed.
    EXPECT_EQ(Members(d), (MemberList{{u"Parcels", true}, {u"Lots", true}}));
}

// The load sides of a feature class, and a read-only workspace's feature classes.
TEST_F(FeatureDatasetMembers, FeatureClassesHaveTheLoadSides) {
    {
        ComPtr<IWorkspace> ws = NewWorkspace("load.geodatabase");
        ComPtr<IFeatureClass> fc = NewFeatureClass(ws, u"Points", {tavoGeometryPoint, false, false, nullptr});
        ComPtr<ILoadSession> session(fc.Get());
        ComPtr<IRowConversionRequest> conversion(fc.Get());
        ASSERT_TRUE(session && conversion && ComPtr<ILoadOnlyMode>(fc.Get()));
        // The feature is stored while the load session is open and must outlast it: the read-only
        // part below fetches it by its id.
        EXPECT_EQ(session->BeginLoad(), S_OK);
        StoreFeature(fc, PointAt(1, 1));
        EXPECT_EQ(session->EndLoad(), S_OK);
        // The flag is saved with the class, which the second half checks by reading it after a
        // reopen.
        EXPECT_EQ(conversion->put_RequiresRowConversion(VARIANT_TRUE), S_OK);
        EXPECT_FALSE(ComPtr<IVersionedObject>(fc.Get()));  // a local kind
    }
    std::string file = Utf16ToUtf8(Path("load.geodatabase"));
    // Done after the block above has released the workspace, so the next opening is the one that
    // finds the file read-only.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    {
        ComPtr<IWorkspace> ws;
        ASSERT_EQ(Factory()->OpenFromFile(Path("load.geodatabase").c_str(), 0, &ws), S_OK);
        ComPtr<IFeatureClass> fc;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->OpenFeatureClass(u"Points", &fc), S_OK);
        // Each variable starts at the opposite of its expected value, so a call that fails without
        // writing its result can't pass.
        VARIANT_BOOL canEdit = VARIANT_TRUE, canLoad = VARIANT_TRUE, conversion = VARIANT_FALSE;
        ComPtr<IDatasetEditInfo>(fc.Get())->get_CanEdit(&canEdit);
        ComPtr<IDatasetLoadInfo>(fc.Get())->get_CanLoad(&canLoad);
        ComPtr<IRowConversionRequest>(fc.Get())->get_RequiresRowConversion(&conversion);
        EXPECT_EQ(canEdit, VARIANT_FALSE);
        EXPECT_EQ(canLoad, VARIANT_FALSE);
        EXPECT_EQ(conversion, VARIANT_TRUE);
        ComPtr<IFeature> feature;
        ASSERT_EQ(fc->GetFeature(1, &feature), S_OK);
        Var name(u"changed");
        ASSERT_EQ(feature->put_Value(1, name.v), S_OK);
        // Setting the value is allowed, since it changes only the feature in memory. Writing it is
        // what must fail, and any failure code will do.
        EXPECT_TRUE(FAILED(feature->Store()));
        ErrorText();
    }
    ::chmod(file.c_str(), 0644);
}

// A description over a feature dataset maps the dataset with its members as children, and
// has an entry for the relationship class between them without a mapping of its own.
TEST_F(FeatureDatasetMembers, ReplicaDescriptionsMapAFeatureDatasetWithItsMembers) {
    ComPtr<IWorkspace> source = NewWorkspace("source.sde", CLSID_SdeWorkspaceFactory);
    ComPtr<IFeatureDataset> d;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(source.Get())->CreateFeatureDataset(u"Landbase", nullptr, &d), S_OK);
    ComPtr<IFeatureClass> parcels = MakeIn(d, u"Parcels", nullptr);
    ComPtr<IFeatureClass> buildings = MakeIn(d, u"Buildings", nullptr);
    ComPtr<IRelationshipClass> r = Relate(source, u"ParcelBuildings", parcels.Get(), buildings.Get());
    // The relationship class is made in the workspace and then joined, which makes it the
    // dataset's third member after the two classes.
    ASSERT_EQ(d->AddDataset(ComPtr<IDataset>(r.Get())), S_OK);
    ComPtr<ITable> notes = NewTable(source, u"Notes");
    ComPtr<IWorkspace> target = NewWorkspace("target.geodatabase");

    ComPtr<IEnumNameEdit> names;
    ASSERT_EQ(AfCreateInstance(CLSID_NamesEnumerator, names), S_OK);
    // The casts give both pointers one type, without which the braced list has no element type to
    // deduce. The order counts too: Landbase and then Notes is the order expected of the mappings.
    for (IUnknown* dataset : {static_cast<IUnknown*>(d.Get()), static_cast<IUnknown*>(notes.Get())}) {
        ComPtr<IName> full;
        ComPtr<IDataset>(dataset)->get_FullName(&full);
        names->Add(full);
    }
    ComPtr<IName> targetName;
    ComPtr<IDataset>(target.Get())->get_FullName(&targetName);
    ComPtr<IReplicaDescription> description;
    ASSERT_EQ(AfCreateInstance(CLSID_ReplicaDescription, description), S_OK);
    ASSERT_EQ(description->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(targetName.Get()),
                                tavoModelTypeFullGeodatabase),
              S_OK)
        << Utf16ToUtf8(ErrorText());

    // (source name, type, target name) of each mapping, and of its children.
    struct Mapped {
        std::u16string name;
        tavoDatasetType type;
        std::u16string target;
        std::vector<Mapped> children;
        // Compares the children as well, level by level, so one comparison checks the whole tree,
        // including its order.
        bool operator==(const Mapped&) const = default;
    };
    // A lambda can't call itself by name through auto, so it is held in a std::function and
    // captures that by reference. Each level walks its enumerator to the end.
    std::function<std::vector<Mapped>(IEnumNameMapping*)> read = [&](IEnumNameMapping* e) {
        std::vector<Mapped> out;
        ComPtr<INameMapping> m;
        while (e->Next(&m) == S_OK) {
            ComPtr<IName> source;
            m->get_SourceName(&source);
            BString name, targetText;
            tavoDatasetType type = tavoDTAny;
            ComPtr<IDatasetName>(source.Get())->get_Name(&name);
            ComPtr<IDatasetName>(source.Get())->get_Type(&type);
            m->get_TargetName(&targetText);
            Mapped one{std::u16string(name.view()), type, std::u16string(targetText.view()), {}};
            ComPtr<IEnumNameMapping> children;
            // Anything but S_OK means no children and ends the recursion. Notes and the three
            // members each come out with an empty list this way.
            if (m->get_Children(&children) == S_OK) one.children = read(children);
            out.push_back(std::move(one));
        }
        return out;
    };
    ComPtr<IEnumNameMapping> mappings;
    ASSERT_EQ(ComPtr<IReplicaDescriptionNameMappings>(description.Get())->get_NameMappings(&mappings), S_OK);
    std::vector<Mapped> expected{
        {u"Landbase",
         tavoDTFeatureDataset,
         u"Landbase",
         {{u"Parcels", tavoDTFeatureClass, u"Parcels", {}},
          {u"Buildings", tavoDTFeatureClass, u"Buildings", {}},
          {u"ParcelBuildings", tavoDTRelationshipClass, u"ParcelBuildings", {}}}},
        {u"Notes", tavoDTTable, u"Notes", {}}};
    EXPECT_TRUE(read(mappings) == expected);

    // The members' relationship class has its entry; children are found by name and type.
    LONG entries = 0;
    ComPtr<IReplicaDescriptionEntries>(description.Get())->get_EntryCount(&entries);
    // The one entry is for ParcelBuildings. Although it also appears as a child mapping, it isn't
    // repeated at the top level of the expected list.
    EXPECT_EQ(entries, 1);
    ComPtr<INameMapping> found;
    // The search starts at the top-level enumerator, yet finds a child of Landbase, and ignores
    // case. The source object it leads to is the class already open in the source workspace, not a
    // newly opened one.
    ASSERT_EQ(mappings->FindMapping(u"buildings", tavoDTFeatureClass, &found), S_OK);
    ComPtr<IUnknown> object;
    ASSERT_EQ(found->get_SourceObject(&object), S_OK);
    EXPECT_TRUE(IsSameObject(object.Get(), buildings.Get()));
}

}  // namespace
}  // namespace gdbtest
