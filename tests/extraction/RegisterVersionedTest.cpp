#include <string>
#include <vector>

#include "extraction/ReplicationBase.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/ulmix/ClassRegistry.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/RasterDoubles.h"

namespace gdbtest {
namespace {

using testing_support::RasterNameDouble;
using testing_support::RasterTargetDouble;

// The engines reach the registrations as members of their base.
struct Registrar : ReplicationBase {
    using ReplicationBase::RegisterDataAsVersioned;
    using ReplicationBase::RegisterDataAsVersionedInSource;
};

class RegisterVersioned : public GdbTest {
protected:
    // The datasets of a replica: the feature dataset Landbase with its class Lots, the tables
    // Parcels and Owners, and the relationship class ParcelOwners between them. withOwners
    // false leaves Owners and ParcelOwners out.
    void MakeData(IWorkspace* ws, bool withOwners = true) {
        NewFeatureClassInDataset(ws, u"Landbase", u"Lots", {});
        ComPtr<ITable> parcels = NewTable(ws, u"Parcels");
        if (!withOwners) return;
        ComPtr<ITable> owners = NewTable(ws, u"Owners");
        ComPtr<IRelationshipClass> rel;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateRelationshipClass(
                      u"ParcelOwners", ComPtr<IObjectClass>(parcels.Get()), ComPtr<IObjectClass>(owners.Get()), u"",
                      u"", tavoRelCardinalityOneToMany, tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr,
                      u"OBJECTID", u"OBJECTID", u"VALUE", u"DEST_ID", &rel),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
    }

    static ComPtr<IName> FullName(IUnknown* dataset) {
        ComPtr<IName> name;
        EXPECT_EQ(ComPtr<IDataset>(dataset)->get_FullName(&name), S_OK);
        return name;
    }
    static ComPtr<IName> NameOf(IWorkspace* ws, const std::u16string& name, tavoDatasetType type) {
        ComPtr<IFeatureWorkspace> fws(ws);
        if (type == tavoDTFeatureDataset) {
            ComPtr<IFeatureDataset> d;
            EXPECT_EQ(fws->OpenFeatureDataset(name.c_str(), &d), S_OK);
            return FullName(d);
        }
        if (type == tavoDTRelationshipClass) {
            ComPtr<IRelationshipClass> r;
            EXPECT_EQ(fws->OpenRelationshipClass(name.c_str(), &r), S_OK);
            return FullName(r);
        }
        ComPtr<ITable> t;
        EXPECT_EQ(fws->OpenTable(name.c_str(), &t), S_OK);
        return FullName(t);
    }

    static ComPtr<INameMapping> Mapping(IName* source, const std::u16string& target) {
        ComPtr<INameMapping> mapping;
        EXPECT_EQ(AfCreateInstance(CLSID_NameMapping, mapping), S_OK);
        ComPtr<INameMappingEdit>(mapping.Get())->putref_SourceName(source);
        mapping->put_TargetName(target.c_str());
        return mapping;
    }
    static ComPtr<IEnumNameMapping> Enumeration(const std::vector<ComPtr<INameMapping>>& mappings) {
        ComPtr<IEnumNameMapping> e;
        EXPECT_EQ(AfCreateInstance(CLSID_NameMappingEnumerator, e), S_OK);
        for (auto& m : mappings) ComPtr<IEnumNameMappingEdit>(e.Get())->Add(m);
        return e;
    }
    // The mappings of the source's datasets, as a description of them makes them: Landbase
    // with Lots as its member, then Parcels, ParcelOwners and Owners (or those named).
    ComPtr<IEnumNameMapping> SourceMappings(IWorkspace* source,
                                            std::vector<std::u16string> tables = {u"Parcels", u"ParcelOwners", u"Owners"}) {
        ComPtr<INameMapping> landbase = Mapping(NameOf(source, u"Landbase", tavoDTFeatureDataset), u"Landbase");
        ComPtr<INameMappingEdit>(landbase.Get())->AddChild(Mapping(NameOf(source, u"Lots", tavoDTFeatureClass), u"Lots"));
        std::vector<ComPtr<INameMapping>> all{landbase};
        for (auto& t : tables)
            all.push_back(Mapping(
                NameOf(source, t, t == u"ParcelOwners" ? tavoDTRelationshipClass : tavoDTTable), t));
        return Enumeration(all);
    }

    // What a connection of its own reads from the file: the names of the registered datasets.
    std::vector<std::string> Registered(const std::string& file) {
        std::vector<std::string> names;
        for (auto& row : StoredRows(file, CLSID_SdeWorkspaceFactory,
                                    "SELECT i.Name FROM GDB_Items i JOIN GDB_ItemFlags f ON f.ItemID = i.ID "
                                    "WHERE f.Versioned = 1 ORDER BY i.Name"))
            names.push_back(row[0].value_or(""));
        return names;
    }
};

TEST_F(RegisterVersioned, ServerTargetKeepsItsRegistrationsInItsFile) {
    ComPtr<IWorkspace> source = NewWorkspace("source.sde", CLSID_SdeWorkspaceFactory);
    ComPtr<IWorkspace> target = NewWorkspace("target.sde", CLSID_SdeWorkspaceFactory);
    MakeData(source);
    MakeData(target);
    ComPtr<IEnumNameMapping> mappings = SourceMappings(source);

    // The copies of feature datasets, their classes and tables; the relationship class is
    // left alone, and so is the source.
    ASSERT_EQ(Registrar::RegisterDataAsVersioned(mappings, target), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(Registered("target.sde"), (std::vector<std::string>{"Landbase", "Lots", "Owners", "Parcels"}));
    EXPECT_EQ(Registered("source.sde"), std::vector<std::string>{});

    // The sources themselves, on the enumeration the target walk left at its end: the
    // mappings from the first, without the members of the feature dataset, the
    // relationship class among them.
    ASSERT_EQ(Registrar::RegisterDataAsVersionedInSource(mappings), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(Registered("source.sde"), (std::vector<std::string>{"Landbase", "Owners", "ParcelOwners", "Parcels"}));
    // Again: nothing changes.
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(mappings, target), S_OK);
    EXPECT_EQ(Registrar::RegisterDataAsVersionedInSource(mappings), S_OK);
    EXPECT_EQ(Registered("target.sde"), (std::vector<std::string>{"Landbase", "Lots", "Owners", "Parcels"}));
}

TEST_F(RegisterVersioned, MissingTargetEndsTheWalkAfterTheDatasetsBeforeIt) {
    ComPtr<IWorkspace> source = NewWorkspace("source.sde", CLSID_SdeWorkspaceFactory);
    ComPtr<IWorkspace> target = NewWorkspace("target.sde", CLSID_SdeWorkspaceFactory);
    MakeData(source);
    MakeData(target, false);  // no Owners in the target
    ComPtr<ITable> none;
    const HRESULT notFound = ComPtr<IFeatureWorkspace>(target.Get())->OpenTable(u"Owners", &none);
    ASSERT_TRUE(FAILED(notFound));
    ErrorText();

    ComPtr<IEnumNameMapping> mappings = SourceMappings(source, {u"Parcels", u"Owners", u"ParcelOwners"});
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(mappings, target), notFound);
    EXPECT_FALSE(ErrorText().empty());  // the open's error
    EXPECT_EQ(Registered("target.sde"), (std::vector<std::string>{"Landbase", "Lots", "Parcels"}));
}

TEST_F(RegisterVersioned, TargetWithoutTheSideThatOpensTheDatasetGivesNoInterface) {
    ComPtr<IWorkspace> source = NewWorkspace("source.sde", CLSID_SdeWorkspaceFactory);
    MakeData(source);
    ComPtr<RasterTargetDouble> rasters;
    rasters.Attach(new RasterTargetDouble);
    // A table is due: the raster workspace cannot open it, so it is not skipped silently.
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(SourceMappings(source, {u"Parcels"}), rasters), E_NOINTERFACE);
    // A relationship class is never due in the target.
    ComPtr<IEnumNameMapping> relOnly =
        Enumeration({Mapping(NameOf(source, u"ParcelOwners", tavoDTRelationshipClass), u"ParcelOwners")});
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(relOnly, rasters), S_OK);
}

TEST_F(RegisterVersioned, NullTargetDoesWhatTheSourceOperationDoes) {
    ComPtr<IWorkspace> first = NewWorkspace("first.sde", CLSID_SdeWorkspaceFactory);
    ComPtr<IWorkspace> second = NewWorkspace("second.sde", CLSID_SdeWorkspaceFactory);
    MakeData(first);
    MakeData(second);
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(SourceMappings(first), nullptr), S_OK);
    EXPECT_EQ(Registrar::RegisterDataAsVersionedInSource(SourceMappings(second)), S_OK);
    EXPECT_EQ(Registered("first.sde"), (std::vector<std::string>{"Landbase", "Owners", "ParcelOwners", "Parcels"}));
    EXPECT_EQ(Registered("first.sde"), Registered("second.sde"));

    // A failing registration: the same failure from both, after the datasets before it.
    ComPtr<RasterNameDouble> raster;
    raster.Attach(new RasterNameDouble(u"Imagery", tavoDTRasterDataset, false));
    raster->versioned->failure = E_ACCESSDENIED;
    ComPtr<RasterNameDouble> after;
    after.Attach(new RasterNameDouble(u"Scans", tavoDTRasterCatalog, false));
    ComPtr<IEnumNameMapping> failing = Enumeration({Mapping(raster, u"Imagery"), Mapping(after, u"Scans")});
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(failing, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(Registrar::RegisterDataAsVersionedInSource(failing), E_ACCESSDENIED);
    EXPECT_EQ(after->versioned->registrations, 0);

    // No mappings, and an empty enumeration.
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(Registrar::RegisterDataAsVersionedInSource(nullptr), E_INVALIDARG);
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(nullptr, first), E_INVALIDARG);
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(Enumeration({}), nullptr), S_OK);
    EXPECT_EQ(Registrar::RegisterDataAsVersioned(Enumeration({}), first), S_OK);
}

// One raster dataset ("Imagery", type 12) or raster catalog ("Scans", type 16) through both
// operations: the target operation into a raster workspace holding its copy, then the
// source operation.
struct RasterCase {
    const char* label;
    tavoDatasetType type;
    bool sourceRegistered;
    HRESULT expected;
    bool targetRegistered;
    std::vector<std::u16string> opens;  // asked of the target
    HRESULT sourceExpected = S_OK;
    int sourceRegistrations = 1;  // by the source operation
    // What differs from a plain raster and its target.
    bool rasterSide = true;
    bool datasetSide = true;
    HRESULT sourceOpen = S_OK;
    bool targetCopy = true;
    HRESULT targetRegistration = S_OK;
    HRESULT sourceRegistration = S_OK;
    bool rasterTarget = true;  // false: a workspace of the engine, which keeps no rasters
};

TEST_F(RegisterVersioned, RastersAndCatalogsFollowTheirSource) {
    constexpr auto R = tavoDTRasterDataset;
    constexpr auto C = tavoDTRasterCatalog;
    const std::vector<RasterCase> cases = {
        {"registered raster", R, true, S_OK, true, {u"dataset Imagery"}},
        {"unregistered raster", R, false, S_OK, false, {}},
        {"registered catalog", C, true, S_OK, true, {u"catalog Scans"}},
        {"unregistered catalog", C, false, S_OK, false, {}},
        {"raster without raster name", R, true, S_OK, false, {}, S_OK, 0, false},
        {"raster without dataset side", R, true, S_OK, false, {}, S_OK, 0, true, false},
        {"raster that does not open", R, true, E_ACCESSDENIED, false, {}, S_OK, 0, true, true, E_ACCESSDENIED},
        {"catalog that does not open", C, true, S_OK, false, {}, S_OK, 0, true, true, E_ACCESSDENIED},
        {"raster without a copy", R, true, E_FAIL, false, {u"dataset Imagery"}, S_OK, 1, true, true, S_OK, false},
        {"catalog without a copy", C, true, E_FAIL, false, {u"catalog Scans"}, S_OK, 1, true, true, S_OK, false},
        {"copy refusing registration", R, true, E_ACCESSDENIED, false, {u"dataset Imagery"}, S_OK, 1, true, true, S_OK,
         true, E_ACCESSDENIED},
        {"source refusing registration", C, false, S_OK, false, {}, E_ACCESSDENIED, 0, true, true, S_OK, true, S_OK,
         E_ACCESSDENIED},
        {"registered raster, no raster side", R, true, E_NOINTERFACE, false, {}, S_OK, 1, true, true, S_OK, true, S_OK,
         S_OK, false},
        {"registered catalog, no raster side", C, true, E_NOINTERFACE, false, {}, S_OK, 1, true, true, S_OK, true, S_OK,
         S_OK, false},
        {"unregistered raster, no raster side", R, false, S_OK, false, {}, S_OK, 1, true, true, S_OK, true, S_OK, S_OK,
         false},
    };
    ComPtr<IWorkspace> engine = NewWorkspace("plain.geodatabase");
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::u16string name = c.type == R ? u"Imagery" : u"Scans";
        ComPtr<RasterNameDouble> source;
        source.Attach(new RasterNameDouble(name, c.type, c.sourceRegistered));
        source->rasterSide = c.rasterSide;
        source->datasetSide = c.datasetSide;
        source->openFailure = c.sourceOpen;
        source->versioned->failure = c.sourceRegistration;
        ComPtr<RasterTargetDouble> rasters;
        rasters.Attach(new RasterTargetDouble);
        ComPtr<RasterNameDouble> copy;
        if (c.targetCopy) {
            copy = rasters->Add(name, c.type);
            copy->versioned->failure = c.targetRegistration;
        }
        ComPtr<IWorkspace> target = c.rasterTarget ? ComPtr<IWorkspace>(rasters.Get()) : engine;
        ComPtr<IEnumNameMapping> mappings = Enumeration({Mapping(source, name)});

        EXPECT_EQ(Registrar::RegisterDataAsVersioned(mappings, target), c.expected);
        EXPECT_EQ(rasters->opens, c.opens);
        if (copy) {
            EXPECT_EQ(copy->versioned->registered, c.targetRegistered);
        }
        EXPECT_EQ(source->versioned->registrations, 0);  // the target operation only reads the source
        EXPECT_EQ(source->versioned->registered, c.sourceRegistered);

        EXPECT_EQ(Registrar::RegisterDataAsVersionedInSource(mappings), c.sourceExpected);
        EXPECT_EQ(source->versioned->registrations, c.sourceRegistrations);
        SetErrorInfo(0, nullptr);
    }
}

}  // namespace
}  // namespace gdbtest
