/*
 * Tests relationship classes from creation to deletion, together with the load, edit and naming
 * interfaces of tables. The fixture class makes three tables and a helper that creates
 * relationships between them with fixed labels and destination keys. Most tests then compare what
 * the interfaces answer with what is stored, either by dropping their pointers and opening the
 * file again or by reading it directly with SQL. That makes the release of pointers before a
 * reopen part of each such test.
 */
#include <sys/stat.h>

#include "platform/gdb/DatasetLoad.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/BString.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/SqliteFile.h"

namespace gdbtest {
namespace {

// The tables are members so that MakeClasses can fill them for a test. They keep objects of the
// first workspace alive, so a test that reopens its file sets them to null along with the
// workspace pointer.
class RelationshipClasses : public GdbTest {
protected:
    // Parcels, Owners and Buildings: OBJECTID, NAME, VALUE, AMOUNT, WHEN; Buildings also a
    // PARCEL_ID key field.
    void MakeClasses(IWorkspace* ws) {
        parcels = NewTable(ws, u"Parcels");
        owners = NewTable(ws, u"Owners");
        ComPtr<IFeatureWorkspace> fws(ws);
        auto fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"PARCEL_ID", tavoFieldTypeInteger}});
        ASSERT_EQ(fws->CreateTable(u"Buildings", fields, nullptr, nullptr, u"", &buildings), S_OK);
    }
    // Fixes what the tests do not vary: labels "has" and "belongs to", no notification, not
    // composite, and OBJECTID and DEST_ID as the destination keys. A failure is recorded with its
    // error text and an empty pointer is returned, so a caller that goes on to use the result must
    // check it. A null extra adds no fields of its own.
    ComPtr<IRelationshipClass> Create(IWorkspace* ws, const std::u16string& name, ITable* origin, ITable* destination,
                                      tavoRelCardinality cardinality, bool attributed, const std::u16string& originKey,
                                      const std::u16string& originForeignKey, IFields* extra = nullptr) {
        ComPtr<IFeatureWorkspace> fws(ws);
        ComPtr<IObjectClass> o(origin), d(destination);
        ComPtr<IRelationshipClass> r;
        HRESULT hr = fws->CreateRelationshipClass(name.c_str(), o, d, u"has", u"belongs to", cardinality,
                                                  tavoRelNotificationNone, VARIANT_FALSE,
                                                  attributed ? VARIANT_TRUE : VARIANT_FALSE, extra, originKey.c_str(),
                                                  u"OBJECTID", originForeignKey.c_str(), u"DEST_ID", &r);
        EXPECT_EQ(hr, S_OK) << Utf16ToUtf8(ErrorText());
        return r;
    }
    // Returns the names in the order of the enumeration, without sorting, because the order is
    // part of what is tested.
    static std::vector<std::u16string> Names(IObjectClass* cls, tavoRelRole role) {
        std::vector<std::u16string> names;
        ComPtr<IEnumRelationshipClass> e;
        EXPECT_EQ(cls->get_RelationshipClasses(role, &e), S_OK);
        ComPtr<IRelationshipClass> r;
        while (e && e->Next(&r) == S_OK) {
            BString n;
            ComPtr<IDataset>(r.Get())->get_Name(&n);
            names.emplace_back(n.view());
        }
        return names;
    }
    // Counts the stored items by reading the file and not by asking the open workspace. The file
    // name is fixed, so only a test that has created test.sde can use it.
    int Items() {
        return static_cast<int>(StoredRows("test.sde", CLSID_SdeWorkspaceFactory, "SELECT ID FROM GDB_Items").size());
    }

    ComPtr<ITable> parcels, owners, buildings;
};

using NameList = std::vector<std::u16string>;

TEST_F(RelationshipClasses, EachCardinalityIsKeptAndEnumeratedPerRoleInCreationOrderAfterAReopen) {
    ComPtr<IWorkspace> ws = NewWorkspace("test.sde", CLSID_SdeWorkspaceFactory);
    MakeClasses(ws);
    Create(ws, u"ParcelHasBuilding", parcels, buildings, tavoRelCardinalityOneToOne, false, u"OBJECTID", u"PARCEL_ID");
    // The keys are given in small letters and are expected back as OBJECTID and PARCEL_ID, that
    // is, in the spelling of the fields themselves.
    Create(ws, u"ParcelBuildings", parcels, buildings, tavoRelCardinalityOneToMany, false, u"objectid", u"parcel_id");
    Create(ws, u"ParcelOwners", parcels, owners, tavoRelCardinalityManyToMany, false, u"OBJECTID", u"PARCEL_ID");
    Create(ws, u"OwnerParcels", owners, parcels, tavoRelCardinalityOneToMany, true, u"OBJECTID", u"OWNER_ID");
    // The same class stands at both ends, which is the case where one relationship answers to both
    // roles.
    Create(ws, u"ParcelSplits", parcels, parcels, tavoRelCardinalityOneToMany, true, u"OBJECTID", u"FROM_ID");
    parcels = owners = buildings = nullptr;
    ws = nullptr;

    // A new connection reads everything back from the file.
    ComPtr<IWorkspace> again;
    ASSERT_EQ(OpenWorkspace("test.sde", CLSID_SdeWorkspaceFactory, &again), S_OK);
    ComPtr<IFeatureWorkspace> fws(again.Get());
    ComPtr<ITable> p, o, b;
    ASSERT_EQ(fws->OpenTable(u"Parcels", &p), S_OK);
    ASSERT_EQ(fws->OpenTable(u"Owners", &o), S_OK);
    ASSERT_EQ(fws->OpenTable(u"Buildings", &b), S_OK);
    ComPtr<IObjectClass> pc(p.Get()), oc(o.Get()), bc(b.Get());
    // Parcels takes part in all five relationships, and under Any each is listed once,
    // ParcelSplits included. Asked by role, ParcelSplits appears in both lists, while OwnerParcels
    // is missing from the origin list because Owners is its origin.
    EXPECT_EQ(Names(pc, tavoRelRoleAny),
              (NameList{u"ParcelHasBuilding", u"ParcelBuildings", u"ParcelOwners", u"OwnerParcels", u"ParcelSplits"}));
    EXPECT_EQ(Names(pc, tavoRelRoleOrigin), (NameList{u"ParcelHasBuilding", u"ParcelBuildings", u"ParcelOwners", u"ParcelSplits"}));
    EXPECT_EQ(Names(pc, tavoRelRoleDestination), (NameList{u"OwnerParcels", u"ParcelSplits"}));
    EXPECT_EQ(Names(oc, tavoRelRoleAny), (NameList{u"ParcelOwners", u"OwnerParcels"}));
    EXPECT_EQ(Names(bc, tavoRelRoleOrigin), NameList{});
    EXPECT_EQ(Names(bc, tavoRelRoleDestination), (NameList{u"ParcelHasBuilding", u"ParcelBuildings"}));
    ComPtr<IEnumRelationshipClass> none;
    // A value that is no role is refused and does not give an empty enumeration.
    EXPECT_EQ(pc->get_RelationshipClasses(static_cast<tavoRelRole>(4), &none), E_INVALIDARG);

    // The table flag says whether the relationship has a table of its own, which it has when it is
    // many to many or attributed. ParcelBuildings is neither: it is kept by PARCEL_ID in
    // Buildings, and its destination keys read back empty although Create passed them.
    // OwnerParcels is one to many but attributed, so it has a table and all four keys.
    struct Expect {
        const char16_t* name;
        tavoRelCardinality cardinality;
        bool attributed, table;
        const char16_t *originKey, *originForeignKey, *destinationKey, *destinationForeignKey;
    } expects[] = {
        {u"ParcelHasBuilding", tavoRelCardinalityOneToOne, false, false, u"OBJECTID", u"PARCEL_ID", u"", u""},
        {u"ParcelBuildings", tavoRelCardinalityOneToMany, false, false, u"OBJECTID", u"PARCEL_ID", u"", u""},
        {u"ParcelOwners", tavoRelCardinalityManyToMany, false, true, u"OBJECTID", u"PARCEL_ID", u"OBJECTID", u"DEST_ID"},
        {u"OwnerParcels", tavoRelCardinalityOneToMany, true, true, u"OBJECTID", u"OWNER_ID", u"OBJECTID", u"DEST_ID"},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(Utf16ToUtf8(e.name));
        ComPtr<IRelationshipClass> r;
        ASSERT_EQ(fws->OpenRelationshipClass(e.name, &r), S_OK);
        tavoRelCardinality c;
        VARIANT_BOOL attributed, composite;
        r->get_Cardinality(&c);
        r->get_IsAttributed(&attributed);
        r->get_IsComposite(&composite);
        EXPECT_EQ(c, e.cardinality);
        EXPECT_EQ(attributed != 0, e.attributed);
        EXPECT_EQ(composite, VARIANT_FALSE);
        BString ok, ofk, dk, dfk, forward, backward;
        r->get_OriginPrimaryKey(&ok);
        r->get_OriginForeignKey(&ofk);
        r->get_DestinationPrimaryKey(&dk);
        r->get_DestinationForeignKey(&dfk);
        r->get_ForwardPathLabel(&forward);
        r->get_BackwardPathLabel(&backward);
        EXPECT_EQ(ok.view(), e.originKey);
        EXPECT_EQ(ofk.view(), e.originForeignKey);
        EXPECT_EQ(dk.view(), e.destinationKey);
        EXPECT_EQ(dfk.view(), e.destinationForeignKey);
        EXPECT_EQ(forward.view(), u"has");
        EXPECT_EQ(backward.view(), u"belongs to");
        ComPtr<IDataset> ds(r.Get());
        tavoDatasetType type;
        ds->get_Type(&type);
        EXPECT_EQ(type, tavoDTRelationshipClass);
        LONG rid = 0, did = 0;
        r->get_RelationshipClassID(&rid);
        ComPtr<IDatasetCatalogEntry>(r.Get())->get_DatasetID(&did);
        // There is one id, not two: the relationship class id is the dataset id in the catalog.
        EXPECT_EQ(rid, did);
        EXPECT_GT(rid, 0);
        // A class with a table of its own is that table: one object, an object class too.
        ComPtr<ITable> asTable(r.Get());
        EXPECT_EQ(static_cast<bool>(asTable), e.table);
        EXPECT_EQ(static_cast<bool>(ComPtr<IRelationshipClassKeys>(r.Get())), e.table);
        if (e.table) {
            ComPtr<ITable> opened;
            ASSERT_EQ(fws->OpenTable(e.name, &opened), S_OK);
            EXPECT_TRUE(IsSameObject(opened.Get(), r.Get()));
            // Starts at -2, which is neither a field index nor the usual -1 for none, so an index
            // that was not written cannot be mistaken for an answer.
            LONG originIndex = -2, destinationIndex = -2;
            ComPtr<IRelationshipClassKeys>(r.Get())->GetKeyFieldIndexes(0, 0, &originIndex, &destinationIndex);
            // OBJECTID is field 0 of the class's table, followed by the origin foreign key at 1
            // and the destination foreign key at 2.
            EXPECT_EQ(originIndex, 1);
            EXPECT_EQ(destinationIndex, 2);
        } else {
            // Without a table of its own the relationship is still a dataset, but its name must
            // not open as a table.
            ComPtr<ITable> opened;
            EXPECT_EQ(fws->OpenTable(e.name, &opened), GDB_E_TABLE_NOT_FOUND);
        }
        ComPtr<IObjectClass> origin;
        ASSERT_EQ(r->get_OriginClass(&origin), S_OK);
        // The name is wrapped in a u16string so that the text is compared and not two pointers.
        // The origin must also be the very object opened above, not a second one for the same
        // table.
        EXPECT_TRUE(IsSameObject(origin.Get(), e.name == std::u16string(u"OwnerParcels") ? oc.Get() : pc.Get()));
        // As long as r is held, opening the name again gives the same object.
        ComPtr<IRelationshipClass> twice;
        fws->OpenRelationshipClass(e.name, &twice);
        EXPECT_TRUE(IsSameObject(twice.Get(), r.Get()));
    }
}

// The relationship is created with one extra field, filled through its ITable side and then read
// with plain SQL, so the check does not rest on the code that wrote the rows.
TEST_F(RelationshipClasses, ManyToManyRowsLiveInTheClassTable) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    MakeClasses(ws);
    auto extra = MakeFields({{u"SHARE", tavoFieldTypeDouble}});
    ComPtr<IRelationshipClass> r =
        Create(ws, u"ParcelOwners", parcels, owners, tavoRelCardinalityManyToMany, false, u"OBJECTID", u"PARCEL_ID", extra);
    ASSERT_TRUE(r);
    ComPtr<ITable> table(r.Get());
    ASSERT_TRUE(table);
    ComPtr<IFields> fields;
    table->get_Fields(&fields);
    LONG count = 0;
    fields->get_FieldCount(&count);
    // Four is the OBJECTID, the two foreign keys and then the extra field. This order also fixes
    // the indexes 1, 2 and 3 used with put_Value below.
    ASSERT_EQ(count, 4);
    std::vector<std::u16string> names;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> f;
        fields->get_Field(i, &f);
        BString n;
        f->get_Name(&n);
        names.emplace_back(n.view());
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"OBJECTID", u"PARCEL_ID", u"DEST_ID", u"SHARE"}));
    // Stores the pairs (1,1), (1,2), (2,1) and (2,2) in that order. Read by OBJECTID, rows[1] is
    // therefore parcel 1 with owner 2.
    for (LONG p = 1; p <= 2; ++p) {
        for (LONG o = 1; o <= 2; ++o) {
            ComPtr<IRow> row;
            ASSERT_EQ(table->CreateRow(&row), S_OK);
            row->put_Value(1, I4(p));
            row->put_Value(2, I4(o));
            row->put_Value(3, R8(0.5));
            ASSERT_EQ(row->Store(), S_OK);
        }
    }
    table = nullptr;
    r = nullptr;
    testing_support::SqliteFile file(Utf16ToUtf8(Path("test.geodatabase")));
    auto rows = file.Rows("SELECT PARCEL_ID, DEST_ID, SHARE FROM ParcelOwners ORDER BY OBJECTID");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(*rows[1][0], "1");
    EXPECT_EQ(*rows[1][1], "2");
    EXPECT_EQ(*rows[3][2], "0.5");
    // The join also proves that the relationship's record points at an existing item through
    // ItemID; a record without its item would give no row.
    auto catalog = file.Rows("SELECT i.Type, r.Cardinality FROM GDB_RelationshipClasses r JOIN GDB_Items i ON i.ID = r.ItemID");
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(*catalog[0][0], "11");
    EXPECT_EQ(*catalog[0][1], "3");
}

// The rows depart from one pattern, a class Links from Parcels to Buildings with cardinality 2,
// notification 1 and the keys OBJECTID and PARCEL_ID, in the way their label says. Each must give
// its error code, no object, an error text and an unchanged number of items.
TEST_F(RelationshipClasses, BadInputIsRefusedAndLeavesTheCatalogAsItWas) {
    ComPtr<IWorkspace> ws = NewWorkspace("test.sde", CLSID_SdeWorkspaceFactory);
    MakeClasses(ws);
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<IObjectClass> p(parcels.Get()), b(buildings.Get());
    ComPtr<IWorkspace> other = NewWorkspace("other.geodatabase");
    ComPtr<IObjectClass> foreign(NewTable(other, u"Foreign").Get());
    // Taken after the tables exist and before the first refused call, so any difference later
    // comes from a refusal that wrote something.
    int before = Items();
    // Cardinality and notification are plain LONG so that the table can hold values such as 0, 4
    // and 5, which are cast only at the call. The row for equal foreign keys needs cardinality 3:
    // only then do both keys become fields of one table, and DEST_ID would stand there twice.
    struct Case {
        const char* what;
        const char16_t* name;
        IObjectClass* destination;
        LONG cardinality, notification;
        const char16_t *originKey, *foreignKey;
        HRESULT expected;
    } cases[] = {
        {"refused name", u"GDB_Links", b, 2, 1, u"OBJECTID", u"PARCEL_ID", E_INVALIDARG},
        {"empty name", u"", b, 2, 1, u"OBJECTID", u"PARCEL_ID", E_INVALIDARG},
        {"unknown cardinality", u"Links", b, 4, 1, u"OBJECTID", u"PARCEL_ID", E_INVALIDARG},
        {"cardinality 0", u"Links", b, 0, 1, u"OBJECTID", u"PARCEL_ID", E_INVALIDARG},
        {"unknown notification", u"Links", b, 2, 5, u"OBJECTID", u"PARCEL_ID", E_INVALIDARG},
        {"missing origin key", u"Links", b, 2, 1, u"NOPE", u"PARCEL_ID", E_INVALIDARG},
        {"missing foreign key", u"Links", b, 2, 1, u"OBJECTID", u"NOPE", E_INVALIDARG},
        {"class of another workspace", u"Links", foreign, 2, 1, u"OBJECTID", u"OBJECTID", E_INVALIDARG},
        {"no destination", u"Links", nullptr, 2, 1, u"OBJECTID", u"PARCEL_ID", E_INVALIDARG},
        {"same foreign keys", u"Links", b, 3, 1, u"OBJECTID", u"DEST_ID", E_INVALIDARG},
        {"name in use", u"parcels", b, 2, 1, u"OBJECTID", u"PARCEL_ID", GDB_E_TABLE_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IRelationshipClass> r;
        EXPECT_EQ(fws->CreateRelationshipClass(c.name, p, c.destination, u"", u"", static_cast<tavoRelCardinality>(c.cardinality),
                                               static_cast<tavoRelNotification>(c.notification), VARIANT_FALSE, VARIANT_FALSE,
                                               nullptr, c.originKey, u"OBJECTID", c.foreignKey, u"DEST_ID", &r),
                  c.expected);
        EXPECT_FALSE(r);
        EXPECT_FALSE(ErrorText().empty());
        EXPECT_EQ(Items(), before);
    }
    ComPtr<IRelationshipClass> none;
    // A name that exists as a table gets the same answer as a name that does not exist at all.
    EXPECT_EQ(fws->OpenRelationshipClass(u"Parcels", &none), GDB_E_TABLE_NOT_FOUND);
    EXPECT_EQ(fws->OpenRelationshipClass(u"Nothing", &none), GDB_E_TABLE_NOT_FOUND);
}

// Every relationship blocks the deletion of the classes at its ends until it is deleted itself.
// Parcels is in two, so it is refused again after ParcelBuildings has gone and can be deleted only
// once ParcelOwners has gone too. Buildings is in one and is free as soon as that one is deleted.
TEST_F(RelationshipClasses, AClassInARelationshipCannotBeDeletedUntilTheRelationshipGoes) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    MakeClasses(ws);
    ComPtr<IRelationshipClass> simple =
        Create(ws, u"ParcelBuildings", parcels, buildings, tavoRelCardinalityOneToMany, false, u"OBJECTID", u"PARCEL_ID");
    ComPtr<IRelationshipClass> table =
        Create(ws, u"ParcelOwners", parcels, owners, tavoRelCardinalityManyToMany, false, u"OBJECTID", u"PARCEL_ID");
    EXPECT_EQ(ComPtr<IDataset>(parcels.Get())->Delete(), GDB_E_CLASS_IN_RELATIONSHIP);
    EXPECT_EQ(ComPtr<IDataset>(buildings.Get())->Delete(), GDB_E_CLASS_IN_RELATIONSHIP);
    EXPECT_EQ(ComPtr<IDataset>(simple.Get())->Delete(), S_OK);
    EXPECT_EQ(ComPtr<IDataset>(buildings.Get())->Delete(), S_OK);
    EXPECT_EQ(ComPtr<IDataset>(parcels.Get())->Delete(), GDB_E_CLASS_IN_RELATIONSHIP);
    // This relationship has a table of its own, yet it is deleted through the same IDataset call
    // as the simple one.
    EXPECT_EQ(ComPtr<IDataset>(table.Get())->Delete(), S_OK);
    EXPECT_EQ(ComPtr<IDataset>(parcels.Get())->Delete(), S_OK);
    testing_support::SqliteFile file(Utf16ToUtf8(Path("test.geodatabase")));
    // Deleting the datasets must also take their records out of the relationship table, not only
    // out of the item list.
    EXPECT_TRUE(file.Rows("SELECT * FROM GDB_RelationshipClasses").empty());
    // Owners stays, beside the replica log every workspace has.
    EXPECT_EQ(file.Rows("SELECT Name FROM GDB_Items WHERE Name <> 'ReplicaLog'").size(), 1u);
}

TEST_F(RelationshipClasses, AttachmentFlagAndTableTestSurviveAReopen) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    MakeClasses(ws);
    ComPtr<IRelationshipClass> r =
        Create(ws, u"ParcelAttach", parcels, owners, tavoRelCardinalityOneToMany, true, u"OBJECTID", u"REL_ID");
    // A second reference to the object held by r, so both have to be released before the reopen.
    ComPtr<IAttachmentRelationship> a(r.Get());
    ASSERT_TRUE(a);
    // The flag is put on the finished class and not passed at creation, so finding it after the
    // reopen shows that the put itself is stored.
    ASSERT_EQ(a->put_IsAttachmentRelationship(VARIANT_TRUE), S_OK);
    r = nullptr;
    a = nullptr;
    parcels = owners = buildings = nullptr;
    ws = nullptr;
    ComPtr<IWorkspace> again;
    ASSERT_EQ(Factory()->OpenFromFile(Path("test.geodatabase").c_str(), 0, &again), S_OK);
    ComPtr<IFeatureWorkspace>(again.Get())->OpenRelationshipClass(u"ParcelAttach", &r);
    ASSERT_TRUE(r);
    VARIANT_BOOL flag = VARIANT_FALSE;
    ComPtr<IAttachmentRelationship>(r.Get())->get_IsAttachmentRelationship(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
}

// The load sides: the flags, the begin/end pair that may end twice, and a workspace whose
// file grants no write permission, whose tables can be neither edited nor loaded.
TEST_F(RelationshipClasses, LoadSidesAndAReadOnlyWorkspace) {
    {
        // The block ends the first workspace before the mode of the file is changed. A file handle
        // already open for writing keeps that right whatever chmod does later.
        ComPtr<IWorkspace> ws = NewWorkspace();
        ComPtr<ITable> t = NewTable(ws);
        ComPtr<ILoadSession> session(t.Get());
        ComPtr<ILoadOnlyMode> mode(t.Get());
        ComPtr<IRowConversionRequest> conversion(t.Get());
        ComPtr<IDatasetEditInfo> edit(t.Get());
        ComPtr<IDatasetLoadInfo> load(t.Get());
        ASSERT_TRUE(session && mode && conversion && edit && load);
        EXPECT_EQ(session->BeginLoad(), S_OK);
        // Loads do not nest. The second begin changes nothing and says so with S_FALSE, so a
        // single end closes the load and the next end answers S_FALSE in turn.
        EXPECT_EQ(session->BeginLoad(), S_FALSE);
        EXPECT_EQ(session->EndLoad(), S_OK);
        EXPECT_EQ(session->EndLoad(), S_FALSE);
        VARIANT_BOOL on = VARIANT_TRUE;
        // Load-only mode is a switch of its own: it reads as off after the begin and end pair and
        // changes only through its own put.
        mode->get_LoadOnlyMode(&on);
        EXPECT_EQ(on, VARIANT_FALSE);
        mode->put_LoadOnlyMode(VARIANT_TRUE);
        mode->get_LoadOnlyMode(&on);
        EXPECT_EQ(on, VARIANT_TRUE);
        // Written here and read back from the reopened workspace at the end, so the request has to
        // be kept in the file.
        EXPECT_EQ(conversion->put_RequiresRowConversion(VARIANT_TRUE), S_OK);
        VARIANT_BOOL canEdit = VARIANT_FALSE, canLoad = VARIANT_FALSE;
        edit->get_CanEdit(&canEdit);
        load->get_CanLoad(&canLoad);
        EXPECT_EQ(canEdit, VARIANT_TRUE);
        EXPECT_EQ(canLoad, VARIANT_TRUE);
        // A local kind answers no versioned-object side.
        EXPECT_FALSE(ComPtr<IVersionedObject>(t.Get()));
    }
    std::string file = Utf16ToUtf8(Path("test.geodatabase"));
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(Factory()->OpenFromFile(Path("test.geodatabase").c_str(), 0, &ws), S_OK);
    ComPtr<ITable> t;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->OpenTable(u"Parcels", &t), S_OK);
    // The values start as the opposite of what is expected, so a getter that writes nothing is
    // noticed.
    VARIANT_BOOL canEdit = VARIANT_TRUE, canLoad = VARIANT_TRUE, conversion = VARIANT_FALSE;
    ComPtr<IDatasetEditInfo>(t.Get())->get_CanEdit(&canEdit);
    ComPtr<IDatasetLoadInfo>(t.Get())->get_CanLoad(&canLoad);
    ComPtr<IRowConversionRequest>(t.Get())->get_RequiresRowConversion(&conversion);
    EXPECT_EQ(canEdit, VARIANT_FALSE);
    EXPECT_EQ(canLoad, VARIANT_FALSE);
    EXPECT_EQ(conversion, VARIANT_TRUE);
    // The refusal is real: the file takes no write.
    ComPtr<IRow> row;
    EXPECT_TRUE(FAILED(t->CreateRow(&row)));
    ErrorText();
    // The table and workspace are released while the file is still read-only, before its mode is
    // restored.
    t = nullptr;
    ws = nullptr;
    ::chmod(file.c_str(), 0644);
}

// A full name is compared by what it denotes and not by object or spelling: names from two
// separate opens and one put together by hand must all be equal to the first.
TEST_F(RelationshipClasses, FullNamesAreEqualAcrossCaseAndTwoOpens) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> t = NewTable(ws);
    ComPtr<IName> first;
    ComPtr<IDataset>(t.Get())->get_FullName(&first);
    // The name outlives its table and workspace, so it has to carry what a comparison needs by
    // itself.
    t = nullptr;
    ws = nullptr;
    ComPtr<IWorkspace> again;
    ASSERT_EQ(Factory()->OpenFromFile(Path("test.geodatabase").c_str(), 0, &again), S_OK);
    ComPtr<ITable> t2;
    // Opened in capitals, although the default table is Parcels, so the second name comes from a
    // lookup that ignores case.
    ComPtr<IFeatureWorkspace>(again.Get())->OpenTable(u"PARCELS", &t2);
    ComPtr<IName> second;
    ComPtr<IDataset>(t2.Get())->get_FullName(&second);
    ComPtr<IDatasetFullName> a(first.Get());
    ASSERT_TRUE(a);
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(a->IsEqual(second, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // A name made by hand, in other letters.
    ComPtr<IDatasetName> hand;
    ASSERT_EQ(AfCreateInstance(CLSID_TableName, hand), S_OK);
    hand->put_Name(u"pArCeLs");
    ComPtr<IWorkspaceName> wn;
    ASSERT_EQ(AfCreateInstance(CLSID_WorkspaceName, wn), S_OK);
    std::u16string upper = Path("test.geodatabase");
    // Subtracting 32 turns an ASCII small letter into its capital, as 97 for a becomes 65 for A,
    // and other characters stay as they are. On a case-sensitive file system the result need not
    // name a file, so equality cannot depend on opening the path.
    for (auto& c : upper) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    wn->put_PathName(upper.c_str());
    hand->putref_WorkspaceName(wn);
    EXPECT_EQ(a->IsEqual(hand, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // Only the table name changes and the workspace stays the same, so the comparison has to look
    // at both parts.
    hand->put_Name(u"Owners");
    a->IsEqual(hand, &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
    a->IsEqual(nullptr, &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
    // A class's name answers the class-name side with its id.
    LONG id = -1;
    // The id comes from the name alone, after the table it was taken from has been released.
    ComPtr<IObjectClassName> cn(first.Get());
    ASSERT_TRUE(cn);
    cn->get_ObjectClassID(&id);
    EXPECT_GT(id, 0);
    // Its name opens the same table.
    ComPtr<IUnknown> opened;
    ASSERT_EQ(second->Open(&opened), S_OK);
    // The name was taken from a table that is still open, so opening it must lead back to that
    // object and not make another.
    EXPECT_TRUE(IsSameObject(opened.Get(), t2.Get()));
}

}  // namespace
}  // namespace gdbtest
