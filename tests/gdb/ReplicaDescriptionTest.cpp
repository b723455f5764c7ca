/*
 * Exercises replica descriptions, which turn a list of dataset names and a target workspace into
 * name mappings and relationship class entries. The fixture builds a small source schema, and
 * Describe passes chosen datasets to Init, after which a test reaches the other settings by asking
 * the same object for further interfaces. The order in which names are added matters throughout,
 * because it fixes the dataset indexes and the order of the mappings. Name qualification and
 * mappings assembled by hand, without a description, are tested as well.
 */
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/StringArray.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/GDBReplicationUtil.h"
#include "platform/zendar/GdbCoreUtil.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

// Gives each test a source workspace with four tables and three relationship classes, and an empty
// file target.
class ReplicaDescriptions : public GdbTest {
protected:
    // Parcels -> Buildings (one-to-many), Parcels <-> Owners (many-to-many), Owners ->
    // Notes (one-to-many); the description holds Parcels, Buildings and Owners.
    void SetUp() override {
        GdbTest::SetUp();
        source = NewWorkspace("source.sde", CLSID_SdeWorkspaceFactory);
        parcels = NewTable(source, u"Parcels");
        owners = NewTable(source, u"Owners");
        notes = NewTable(source, u"Notes");
        ComPtr<IFeatureWorkspace> fws(source.Get());
        // Buildings is made by hand because ParcelBuildings relates through a PARCEL_ID column,
        // which is listed here beside the object id.
        auto fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"PARCEL_ID", tavoFieldTypeInteger}});
        ASSERT_EQ(fws->CreateTable(u"Buildings", fields, nullptr, nullptr, u"", &buildings), S_OK);
        // The relationship classes come after the tables because each one takes its two end tables
        // as arguments.
        Relate(u"ParcelBuildings", parcels, buildings, tavoRelCardinalityOneToMany, u"PARCEL_ID");
        Relate(u"ParcelOwners", parcels, owners, tavoRelCardinalityManyToMany, u"PARCEL_ID");
        Relate(u"OwnerNotes", owners, notes, tavoRelCardinalityOneToMany, u"VALUE");
        target = NewWorkspace("target.geodatabase");
    }
    // Varies the ends, the cardinality and one key name; the other keys are the same for all three
    // classes. A failed ASSERT leaves only this helper, so SetUp goes on and later tests may fail
    // for want of the class.
    void Relate(const char16_t* name, ITable* from, ITable* to, tavoRelCardinality cardinality, const char16_t* key) {
        ComPtr<IRelationshipClass> r;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(source.Get())
                      ->CreateRelationshipClass(name, ComPtr<IObjectClass>(from), ComPtr<IObjectClass>(to), u"", u"",
                                                cardinality, tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr,
                                                u"OBJECTID", u"OBJECTID", key, u"OWNER_ID", &r),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
    }
    static ComPtr<IName> FullName(IUnknown* dataset) {
        ComPtr<IName> n;
        ComPtr<IDataset>(dataset)->get_FullName(&n);
        return n;
    }
    // Index i in the description is position i in datasets: {parcels, buildings, owners} makes
    // Owners dataset 2. EXPECT is used since a function that returns a value cannot contain
    // gtest's ASSERT macros.
    ComPtr<IReplicaDescription> Describe(std::vector<IUnknown*> datasets, IWorkspace* to, HRESULT expected = S_OK) {
        ComPtr<IEnumNameEdit> names;
        EXPECT_EQ(AfCreateInstance(CLSID_NamesEnumerator, names), S_OK);
        for (IUnknown* d : datasets) names->Add(FullName(d));
        ComPtr<IWorkspaceName> wn;
        ComPtr<IName> targetName = FullName(to);
        // The assignment asks the workspace's name object for IWorkspaceName, the form in which
        // Init takes its target.
        wn = targetName;
        ComPtr<IReplicaDescription> description;
        EXPECT_EQ(AfCreateInstance(CLSID_ReplicaDescription, description), S_OK);
        EXPECT_EQ(description->Init(ComPtr<IEnumName>(names.Get()), wn, tavoModelTypeFullGeodatabase), expected);
        return description;
    }
    // Reads the whole enumeration as (source name, target name) pairs. It rewinds first, so it can
    // be called repeatedly, but it leaves the cursor at the end: a caller that wants to use Next
    // afterwards has to call Reset.
    static std::vector<std::pair<std::u16string, std::u16string>> Mappings(IEnumNameMapping* mappings) {
        std::vector<std::pair<std::u16string, std::u16string>> out;
        mappings->Reset();
        ComPtr<INameMapping> m;
        while (mappings->Next(&m) == S_OK) {
            ComPtr<IName> source;
            m->get_SourceName(&source);
            // Declared inside the loop so that each mapping starts with empty strings.
            BString name, target;
            ComPtr<IDatasetName>(source.Get())->get_Name(&name);
            m->get_TargetName(&target);
            out.emplace_back(name.view(), target.view());
        }
        return out;
    }

    // Filled by SetUp. The source has the SDE factory and the target is a file geodatabase, so the
    // two follow different naming rules.
    ComPtr<IWorkspace> source, target;
    ComPtr<ITable> parcels, owners, notes, buildings;
};

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Walks one description through its mappings, entries, exclusion flags and lookups. The steps
// build on each other: the mapping removed midway changes the counts and positions checked after
// it.
TEST_F(ReplicaDescriptions, MakeMappingsAndAnEntryForEachRelationshipClassBetweenDescribedClasses) {
    ComPtr<IReplicaDescription> d = Describe({parcels, buildings, owners}, target);
    LONG count = 0;
    d->get_DatasetCount(&count);
    EXPECT_EQ(count, 3);
    tavoReplicaModelType model;
    d->get_ModelType(&model);
    EXPECT_EQ(model, tavoModelTypeFullGeodatabase);

    ComPtr<IEnumNameMapping> mappings;
    ASSERT_EQ(ComPtr<IReplicaDescriptionNameMappings>(d.Get())->get_NameMappings(&mappings), S_OK);
    // Described datasets first, then the relationship classes between them; OwnerNotes leads
    // to a class outside the description.
    EXPECT_EQ(Mappings(mappings), (Pairs{{u"Parcels", u"Parcels"},
                                         {u"Buildings", u"Buildings"},
                                         {u"Owners", u"Owners"},
                                         {u"ParcelBuildings", u"ParcelBuildings"},
                                         {u"ParcelOwners", u"ParcelOwners"}}));
    // Only ParcelBuildings and ParcelOwners get entries. OwnerNotes starts at a described class
    // but ends at Notes, and both ends must be described.
    ComPtr<IReplicaDescriptionEntries> entries(d.Get());
    LONG entryCount = 0;
    entries->get_EntryCount(&entryCount);
    EXPECT_EQ(entryCount, 2);
    ComPtr<IRelationshipClass> rel, notesRel;
    ComPtr<IFeatureWorkspace>(source.Get())->OpenRelationshipClass(u"ParcelOwners", &rel);
    ComPtr<IFeatureWorkspace>(source.Get())->OpenRelationshipClass(u"OwnerNotes", &notesRel);
    ComPtr<IRelationshipClassEntry> entry;
    ASSERT_EQ(entries->FindEntry(ComPtr<IDatasetFullName>(FullName(rel).Get()), &entry), S_OK);
    // Both outputs start at values other than the expected defaults, so the checks pass only if
    // the getters write them.
    VARIANT_BOOL excluded = VARIANT_TRUE;
    tavoReplicaExtractionDirection direction = tavoExtractionDirectionNone;
    entry->get_Excluded(&excluded);
    entry->get_Direction(&direction);
    EXPECT_EQ(excluded, VARIANT_FALSE);
    EXPECT_EQ(direction, tavoExtractionDirectionForward);
    EXPECT_EQ(entry->put_Direction(tavoExtractionDirectionBackward), S_OK);
    // A value outside the enumeration is refused rather than stored.
    EXPECT_EQ(entry->put_Direction(static_cast<tavoReplicaExtractionDirection>(3)), E_INVALIDARG);
    ErrorText();
    ComPtr<IRelationshipClassEntry> none;
    // An entry that is not there is reported as S_FALSE with a null output. S_FALSE passes
    // SUCCEEDED, so callers must compare with S_OK or test the pointer.
    EXPECT_EQ(entries->FindEntry(ComPtr<IDatasetFullName>(FullName(notesRel).Get()), &none), S_FALSE);
    EXPECT_FALSE(none);

    // Indexes by equal names: a name made again in other letters is found; others are not.
    ComPtr<IName> again = FullName(owners);
    ComPtr<IDatasetName>(again.Get())->put_Name(u"OWNERS");
    // -2 is neither a valid index nor the -1 that stands for not found, so each result must come
    // from the call.
    LONG index = -2;
    d->FindDatasetName(again, &index);
    EXPECT_EQ(index, 2);
    d->FindDatasetName(FullName(notes), &index);
    EXPECT_EQ(index, -1);
    VARIANT_BOOL flag = VARIANT_TRUE;
    // Index 1 is Buildings. With three datasets the valid range is 0 to 2, which is why 3 is
    // refused below.
    d->get_Excluded(1, &flag);
    EXPECT_EQ(flag, VARIANT_FALSE);
    d->put_Excluded(1, VARIANT_TRUE);
    d->get_Excluded(1, &flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(d->get_Excluded(3, &flag), E_INVALIDARG);
    ErrorText();

    // Mappings are found by name and type, and removed.
    ComPtr<INameMapping> found;
    // The lookup ignores case and accepts qualifiers: main.gis.buildings finds the mapping whose
    // source name is Buildings.
    ASSERT_EQ(mappings->FindMapping(u"main.gis.buildings", tavoDTTable, &found), S_OK);
    // No relationship class is called Buildings, so this search would end in S_FALSE with a valid
    // output. E_POINTER shows that the null output is reported instead.
    EXPECT_EQ(mappings->FindMapping(u"Buildings", tavoDTRelationshipClass, nullptr), E_POINTER);
    ComPtr<INameMapping> missing;
    // The name exists but as a table; name and type must both match.
    EXPECT_EQ(mappings->FindMapping(u"Buildings", tavoDTRelationshipClass, &missing), S_FALSE);
    EXPECT_EQ(ComPtr<IEnumNameMappingEdit>(mappings.Get())->Remove(found), S_OK);
    // Removing a mapping that is already gone is no error, just S_FALSE, and the enumeration drops
    // from five to four only once.
    EXPECT_EQ(ComPtr<IEnumNameMappingEdit>(mappings.Get())->Remove(found), S_FALSE);
    EXPECT_EQ(Mappings(mappings).size(), 4u);
    ComPtr<IUnknown> object;
    ComPtr<INameMapping> first;
    // Needed because Mappings has just run the cursor to the end; without it Next would have
    // nothing to return.
    mappings->Reset();
    mappings->Next(&first);
    ASSERT_EQ(first->get_SourceObject(&object), S_OK);
    EXPECT_TRUE(IsSameObject(object.Get(), parcels.Get()));

    // The input and output names of the mappings, in order.
    GDBReplicationUtil::InputOutputNames io;
    // The lists run in parallel, one element per mapping. With Buildings removed the order is
    // Parcels, Owners, ParcelBuildings, ParcelOwners, so positions 2 and 3 are the relationship
    // classes.
    ASSERT_EQ(GDBReplicationUtil::GetInputOutputNames(mappings, io), S_OK);
    ASSERT_EQ(io.inputNames.size(), 4u);
    EXPECT_EQ(io.outputNames[2], String(u"ParcelBuildings"));
    EXPECT_EQ(io.datasetTypes[3], tavoDTRelationshipClass);
    // ParcelOwners is many-to-many and counts as held in a table; the one-to-many ParcelBuildings
    // below does not. Null is answered with false.
    EXPECT_TRUE(GdbCoreUtil::IsRelationshipClassInTable(rel));
    ComPtr<IRelationshipClass> simple;
    ComPtr<IFeatureWorkspace>(source.Get())->OpenRelationshipClass(u"ParcelBuildings", &simple);
    EXPECT_FALSE(GdbCoreUtil::IsRelationshipClassInTable(simple));
    EXPECT_FALSE(GdbCoreUtil::IsRelationshipClassInTable(nullptr));
}

// The server keeps the owner and drops the database part, so prod.gis.Parcels becomes gis.Parcels.
// The file geodatabase keeps only the last part. A name without qualifiers passes unchanged, and
// none is added.
TEST_F(ReplicaDescriptions, TargetNamesAreQualifiedForTheTarget) {
    ComPtr<IWorkspace> server = NewWorkspace("server.sde", CLSID_SdeWorkspaceFactory);
    ComPtr<INameQualification> q;
    ASSERT_EQ(AfCreateInstance(CLSID_NameQualification, q), S_OK);
    struct Case {
        IWorkspace* ws;
        const char16_t *in, *out;
    } cases[] = {
        {server, u"prod.gis.Parcels", u"gis.Parcels"},
        {server, u"Parcels", u"Parcels"},
        {target, u"prod.gis.Parcels", u"Parcels"},
        {target, u"gis.Parcels", u"Parcels"},
    };
    for (const Case& c : cases) {
        BString out;
        ASSERT_EQ(q->Qualify(c.ws, c.in, &out), S_OK);
        EXPECT_EQ(out.view(), c.out) << Utf16ToUtf8(c.in);
    }
    BString out;
    // Three parts (database, owner, table) are the most a name may have.
    EXPECT_EQ(q->Qualify(target, u"a.b.c.d", &out), E_INVALIDARG);
    ErrorText();
    // A target that does not exist yet is qualified by its kind.
    ComPtr<IWorkspaceName> absent;
    ASSERT_EQ(AfCreateInstance(CLSID_WorkspaceName, absent), S_OK);
    // The kind of the target comes from this factory id alone, since nothing exists at the path to
    // be opened.
    absent->put_WorkspaceFactoryProgID(u"tavoDataSourcesGDB.FileGDBWorkspaceFactory");
    absent->put_PathName(Path("later.gdb").c_str());
    ComPtr<IEnumNameEdit> names;
    AfCreateInstance(CLSID_NamesEnumerator, names);
    names->Add(FullName(parcels));
    ComPtr<IReplicaDescription> d;
    AfCreateInstance(CLSID_ReplicaDescription, d);
    ASSERT_EQ(d->Init(ComPtr<IEnumName>(names.Get()), absent, tavoModelTypeSimple), S_OK);
    ComPtr<IEnumNameMapping> mappings;
    ComPtr<IReplicaDescriptionNameMappings>(d.Get())->get_NameMappings(&mappings);
    EXPECT_EQ(Mappings(mappings), (Pairs{{u"Parcels", u"Parcels"}}));
    // Init works once per description. The same arguments were accepted above, but a second call
    // returns E_INVALIDARG.
    EXPECT_EQ(d->Init(ComPtr<IEnumName>(names.Get()), absent, tavoModelTypeSimple), E_INVALIDARG);
    ErrorText();
}

// Each group of settings sits behind its own interface of one description object, and a refused
// value must leave what was stored before as it was.
TEST_F(ReplicaDescriptions, SidesKeepTheirSettingsAndRefuseBadInput) {
    ComPtr<IReplicaDescription> d = Describe({parcels, owners}, target);
    ComPtr<IReplicaDescriptionFilter> filter(d.Get());
    ASSERT_TRUE(filter);
    // The semicolon is accepted because it stands inside a quoted literal.
    EXPECT_EQ(filter->put_WhereClause(0, u"VALUE > 3 AND NAME = 'a;b'"), S_OK);
    // In turn: a second statement after a semicolon, a parenthesis closed before it is opened, a
    // comment that would cut off the rest, and a subquery. Each reaches beyond a plain condition
    // on the dataset's own rows.
    for (const char16_t* bad : {u"1=1; DROP TABLE Parcels", u"VALUE > 3) OR (1=1", u"VALUE = 1 -- rest",
                                u"OBJECTID IN (SELECT OBJECTID FROM Owners)"}) {
        EXPECT_EQ(filter->put_WhereClause(1, bad), E_INVALIDARG) << Utf16ToUtf8(bad);
        ErrorText();
    }
    BString clause;
    filter->get_WhereClause(0, &clause);
    EXPECT_EQ(clause.view(), u"VALUE > 3 AND NAME = 'a;b'");
    // Dataset 1 received only refused clauses, so its clause is still empty, while the clause of
    // dataset 0 is unchanged.
    filter->get_WhereClause(1, &clause);
    EXPECT_TRUE(clause.view().empty());
    EXPECT_EQ(filter->put_SpatialRelation(static_cast<tavoSpatialRelEnum>(10)), E_INVALIDARG);
    ErrorText();

    ComPtr<ISyncDataOptions> options(d.Get());
    // Bits 44 and 11 are set. Passing the word through 32 bits anywhere would leave only 0x800, so
    // this checks the full 64-bit width.
    options->put_SyncDataOptions(0x100000000800LL);
    LONGLONG word = 0;
    options->get_SyncDataOptions(&word);
    EXPECT_EQ(word, 0x100000000800LL);
    ComPtr<IReplicaDescriptionExtended> extended(d.Get());
    extended->put_ReplicaKind(7);
    extended->put_TopologicalSort(VARIANT_TRUE);
    LONG kind = 0;
    VARIANT_BOOL sort = VARIANT_FALSE;
    extended->get_ReplicaKind(&kind);
    extended->get_TopologicalSort(&sort);
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(sort, VARIANT_TRUE);
    ComPtr<IReplicaDescriptionOutputFile> file(d.Get());
    file->put_OutputFile(u"/tmp/out.xml");
    BString path;
    file->get_OutputFile(&path);
    EXPECT_EQ(path.view(), u"/tmp/out.xml");
    ComPtr<IName> second;
    ComPtr<IUnknown> object;
    // Position 1 is Owners here because this description holds only Parcels and Owners. Opening
    // its name leads back to the same table object that the fixture holds.
    ASSERT_EQ(d->get_DatasetName(1, &second), S_OK);
    ASSERT_EQ(second->Open(&object), S_OK);
    EXPECT_TRUE(IsSameObject(object.Get(), owners.Get()));

    // A name that is no dataset name is refused.
    ComPtr<IEnumNameEdit> names;
    AfCreateInstance(CLSID_NamesEnumerator, names);
    // The full name of a workspace is a name object, so it can be added to the enumerator, but it
    // names no dataset and Init rejects it.
    names->Add(FullName(source));
    ComPtr<IReplicaDescription> bad;
    AfCreateInstance(CLSID_ReplicaDescription, bad);
    ComPtr<IWorkspaceName> wn;
    wn = FullName(target);
    EXPECT_EQ(bad->Init(ComPtr<IEnumName>(names.Get()), wn, tavoModelTypeFullGeodatabase), E_INVALIDARG);
    EXPECT_EQ(bad->Init(ComPtr<IEnumName>(names.Get()), wn, static_cast<tavoReplicaModelType>(3)), E_INVALIDARG);
    ErrorText();
    // A failed Init leaves the description empty rather than partly filled.
    LONG count = -1;
    bad->get_DatasetCount(&count);
    EXPECT_EQ(count, 0);
}

// Covers lookup by text and dataset type, then the objects that can be attached to a dataset by
// index.
TEST_F(ReplicaDescriptions, FindDatasetsByNameAndTypeAndKeepTheObjectsAttachedToThem) {
    ComPtr<IReplicaDescription> d = Describe({parcels, buildings, owners}, target);
    ComPtr<IReplicaDescriptionExtended> lists(d.Get());
    ASSERT_TRUE(lists);
    BString qualified;
    // Read from the dataset so that the third case uses whatever form the workspace itself gives
    // the name.
    ComPtr<IDataset>(owners.Get())->get_Name(&qualified);
    struct Case {
        // Owns its text, since one of the names is known only at run time.
        std::u16string name;
        tavoDatasetType type;
        HRESULT hr;
        LONG index;
    };
    // Qualifiers are skipped, not compared: someone.Buildings matches on Buildings, while the last
    // part of someone.Owners.More is More, which no dataset is called. Parcels asked for as a
    // feature class fails on its type.
    const Case cases[] = {
        {u"Parcels", tavoDTTable, S_OK, 0},
        {u"BUILDINGS", tavoDTTable, S_OK, 1},
        {std::u16string(qualified.view()), tavoDTTable, S_OK, 2},
        {u"someone.Buildings", tavoDTTable, S_OK, 1},  // the last part of a qualified name
        {u"someone.Owners.More", tavoDTTable, S_FALSE, -1},
        {u"Parcels", tavoDTFeatureClass, S_FALSE, -1},
        {u"Notes", tavoDTTable, S_FALSE, -1},         // in the workspace, not described
        {u"", tavoDTTable, S_FALSE, -1},
    };
    for (const Case& c : cases) {
        // 99 shows that a failed search also writes the index, setting it to -1.
        LONG index = 99;
        EXPECT_EQ(lists->FindDataset(c.name.c_str(), c.type, &index), c.hr) << Utf16ToUtf8(c.name);
        EXPECT_EQ(index, c.index) << Utf16ToUtf8(c.name);
    }
    EXPECT_EQ(lists->FindDataset(u"Parcels", tavoDTTable, nullptr), E_POINTER);

    // Objects attached to datasets: none until attached, one per index, removed by null.
    ComPtr<IReplicaDescriptionSources> sources(d.Get());
    ComPtr<IUnknown> object;
    for (LONG i = 0; i < 3; ++i) {
        EXPECT_EQ(sources->get_SourceObject(i, &object), S_FALSE);
        EXPECT_FALSE(object);
    }
    ComPtr<IUnknown> layer;
    // Any COM object will do as an attachment; a string array is simply easy to create.
    ASSERT_EQ(AfCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, IUnknown::iid, reinterpret_cast<void**>(&layer)), S_OK);
    EXPECT_EQ(sources->putref_SourceObject(1, layer), S_OK);
    EXPECT_EQ(sources->get_SourceObject(1, &object), S_OK);
    EXPECT_TRUE(IsSameObject(object.Get(), layer.Get()));
    // Attaching to index 1 must not affect its neighbour.
    EXPECT_EQ(sources->get_SourceObject(0, &object), S_FALSE);
    EXPECT_EQ(sources->putref_SourceObject(1, nullptr), S_OK);
    EXPECT_EQ(sources->get_SourceObject(1, &object), S_FALSE);
    // One below and one above the valid indexes 0 to 2. Getter and setter both refuse them with
    // E_INVALIDARG, unlike a valid index with nothing attached, which gives S_FALSE.
    for (LONG bad : {-1, 3}) {
        EXPECT_EQ(sources->putref_SourceObject(bad, layer), E_INVALIDARG);
        EXPECT_EQ(sources->get_SourceObject(bad, &object), E_INVALIDARG);
        ErrorText();
    }
}

// Builds a two-level tree, Parcels with Owners below it, and shows that searching, listing and
// removing through the top enumeration all reach the nested mapping.
TEST_F(ReplicaDescriptions, MappingsBuiltByHandHaveChildrenAndSettings) {
    ComPtr<INameMappingEdit> parent, child;
    ASSERT_EQ(AfCreateInstance(CLSID_NameMapping, parent), S_OK);
    ASSERT_EQ(AfCreateInstance(CLSID_NameMapping, child), S_OK);
    child->putref_SourceName(FullName(owners));
    ComPtr<INameMapping>(child.Get())->put_TargetName(u"OwnersCopy");
    parent->putref_SourceName(FullName(parcels));
    parent->AddChild(ComPtr<INameMapping>(child.Get()));
    ComPtr<IEnumNameMappingEdit> all;
    ASSERT_EQ(AfCreateInstance(CLSID_NameMappingEnumerator, all), S_OK);
    // Only the parent is added; the child is reached through it.
    all->Add(ComPtr<INameMapping>(parent.Get()));
    ComPtr<IEnumNameMapping> e(all.Get());
    ComPtr<INameMapping> found;
    ASSERT_EQ(e->FindMapping(u"owners", tavoDTTable, &found), S_OK);
    EXPECT_TRUE(IsSameObject(found.Get(), child.Get()));
    VARIANT_BOOL counted = VARIANT_FALSE;
    child->get_Counted(&counted);
    // A new mapping is counted unless it is told otherwise.
    EXPECT_EQ(counted, VARIANT_TRUE);
    BString text;
    child->get_SourceText(&text);
    // Until a text is set, the source text is the name of the source dataset; a text set later
    // replaces it.
    EXPECT_EQ(text.view(), u"Owners");
    child->put_SourceText(u"gis.Owners");
    child->get_SourceText(&text);
    EXPECT_EQ(text.view(), u"gis.Owners");
    GDBReplicationUtil::InputOutputNames io;
    ASSERT_EQ(GDBReplicationUtil::GetInputOutputNames(e, io), S_OK);
    // The tree is flattened with the parent first: Parcels is at 0 and its child at 1, under the
    // target name given by hand.
    ASSERT_EQ(io.outputNames.size(), 2u);
    EXPECT_EQ(io.outputNames[1], String(u"OwnersCopy"));
    // Removing a child through the top enumeration.
    EXPECT_EQ(all->Remove(found), S_OK);
    found = nullptr;
    EXPECT_EQ(e->FindMapping(u"owners", tavoDTTable, &found), S_FALSE);
    EXPECT_EQ(GDBReplicationUtil::GetInputOutputNames(nullptr, io), E_POINTER);
}

}  // namespace
}  // namespace gdbtest
