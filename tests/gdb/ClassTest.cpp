/*
 * Exercises tables of an engine workspace through their interfaces: catalog identity, batch and
 * id-keeping inserts, selections, domains and subtypes, name parsing, edit sessions and names. A
 * test makes a workspace and a table, then reaches other abilities of the same object by building
 * a ComPtr of another interface from it. Tests that should hold on every engine kind are
 * parametrized, while those whose expected results differ by kind create both workspaces
 * themselves. Where something must survive, the references are dropped and the object is opened
 * again before it is read back.
 */
#include "platform/gdb/Domain.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Selection.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/gdb/Subtypes.h"
#include "platform/zendar/AutoIDColumnsRegistration.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

// Base of both test classes below, with a table that has a GlobalID field and a reader for
// returned strings.
class ClassFixture : public GdbTest {
protected:
    // The tests address the fields by position: 0 OBJECTID, 1 GlobalID, 2 KIND, 3 LABEL, 4 SIZE.
    // LABEL does not allow null but has a default, so a new row can be stored without setting it;
    // clearing it is a way to make a store fail.
    ComPtr<ITable> GlobalIdTable(IWorkspace* ws, const char16_t* name = u"Assets") {
        ComPtr<IFeatureWorkspace> fws(ws);
        auto fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                  {u"GlobalID", tavoFieldTypeGlobalID},
                                  {u"KIND", tavoFieldTypeSmallInteger},
                                  {u"LABEL", tavoFieldTypeString, 10, false, Var(u"none").v},
                                  {u"SIZE", tavoFieldTypeDouble}});
        ComPtr<ITable> t;
        // The fatal ASSERT macros work only in functions returning void, so a failed create is
        // reported here and the caller receives the pointer as it is.
        EXPECT_EQ(fws->CreateTable(name, fields, nullptr, nullptr, u"", &t), S_OK);
        return t;
    }
    // Takes over the string and frees it, so it may be called once per returned BSTR and the
    // variable must not be used afterwards. Null is allowed: SysStringLen gives 0 for it and the
    // result is empty.
    static std::u16string Text(BSTR b) {
        std::u16string s(b ? b : u"", SysStringLen(b));
        SysFreeString(b);
        return s;
    }
};
// The tests of one kind's classes run on every engine kind; those that compare kinds name them.
class Classes : public OnEngineKinds<ClassFixture> {};
// Without a kind parameter, so its tests are written with TEST_F and run once.
class ClassesByKind : public ClassFixture {};

TEST_P(Classes, ObjectClassCatalogEntryAndGlobalIdField) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> plain = NewTable(ws);
    ComPtr<ITable> assets = GlobalIdTable(ws);
    ComPtr<IObjectClass> a(plain.Get()), b(assets.Get());
    LONG ida, idb;
    a->get_ObjectClassID(&ida);
    b->get_ObjectClassID(&idb);
    EXPECT_GT(ida, 0);
    EXPECT_NE(ida, idb);
    ComPtr<IEnumRelationshipClass> rels;
    ASSERT_EQ(b->get_RelationshipClasses(tavoRelRoleAny, &rels), S_OK);
    // An invalid, non-null address, never dereferenced. It makes sure that the null expected after
    // the end of the enumeration was written by Next.
    IRelationshipClass* rel = reinterpret_cast<IRelationshipClass*>(0x1);
    EXPECT_EQ(rels->Next(&rel), S_FALSE);
    EXPECT_EQ(rel, nullptr);
    ComPtr<IDatasetCatalogEntry> entry(assets.Get());
    BSTR g = nullptr;
    entry->get_DatasetGUID(&g);
    std::u16string guid = Text(g);
    // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(guid.size(), 38u);
    ComPtr<IClassGlobalID> gp(plain.Get()), ga(assets.Get());
    VARIANT_BOOL has;
    gp->get_HasGlobalID(&has);
    EXPECT_EQ(has, VARIANT_FALSE);
    ga->get_HasGlobalID(&has);
    EXPECT_EQ(has, VARIANT_TRUE);
    BSTR n = nullptr;
    ga->get_GlobalIDFieldName(&n);
    EXPECT_EQ(Text(n), u"GlobalID");
    // The GUID of a dataset stays with it across a reopen.
    assets = nullptr;
    entry = nullptr;
    ga = nullptr;
    b = nullptr;
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    // The references to the table were released above, so the GUID compared below is read from a
    // table opened anew by name.
    fws->OpenTable(u"Assets", &assets);
    entry = assets;
    entry->get_DatasetGUID(&g);
    EXPECT_EQ(Text(g), guid);
}

TEST_P(Classes, TheClassSideGivesTheFieldsOidFieldAndGlobalIdPosition) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> plain = NewTable(ws);
    ComPtr<ITable> assets = GlobalIdTable(ws);
    ComPtr<IClass> cls(assets.Get());
    ASSERT_TRUE(cls);
    ComPtr<IFields> fromClass, fromTable;
    ASSERT_EQ(cls->get_Fields(&fromClass), S_OK);
    assets->get_Fields(&fromTable);
    // Pointer equality is intended: the class side and the table side hand out the same fields
    // object, not two equal ones.
    EXPECT_EQ(fromClass.Get(), fromTable.Get());
    LONG index = -2;
    // The lower-case name finds SIZE at position 4, so the lookup ignores case.
    EXPECT_EQ(cls->FindField(u"size", &index), S_OK);
    EXPECT_EQ(index, 4);
    BSTR n = nullptr;
    ASSERT_EQ(cls->get_OIDFieldName(&n), S_OK);
    EXPECT_EQ(Text(n), u"OBJECTID");
    // A table without a GlobalID field is not an error: the call succeeds and gives -1. Callers
    // must look at the index, not only at the return code.
    for (auto [table, expected] : {std::pair{assets.Get(), 1}, std::pair{plain.Get(), -1}}) {
        ComPtr<IClassFieldIndexes> indexes(table);
        ASSERT_TRUE(indexes);
        index = -2;
        EXPECT_EQ(indexes->get_GlobalIDFieldIndex(&index), S_OK);
        EXPECT_EQ(index, expected);
        EXPECT_EQ(indexes->get_GlobalIDFieldIndex(nullptr), E_POINTER);
    }
}

// A row that fails does not stop the batch. The call returns S_FALSE, the rows before and after it
// are stored, and the failures are then read one at a time.
TEST_P(Classes, BatchStoreRecordsEachRowItCouldNotStore) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> t = GlobalIdTable(ws);
    std::vector<ComPtr<IRow>> rows(3);
    for (auto& r : rows) ASSERT_EQ(t->CreateRow(&r), S_OK);
    rows[1]->put_Value(3, Null());  // LABEL is not nullable
    rows[0]->put_Value(4, R8(1.5));
    rows[2]->put_Value(4, R8(2.5));
    // Borrowed pointers; the ComPtrs in rows keep the objects alive during the call.
    IRow* raw[] = {rows[0], rows[1], rows[2]};
    ComPtr<IBatchWrite> batch(t.Get());
    EXPECT_EQ(batch->StoreRows(3, raw), S_FALSE);
    BSTR gid = nullptr, text = nullptr;
    LONGLONG oid = 0;
    ASSERT_EQ(batch->NextFailedEdit(&gid, &oid, &text), S_OK);
    EXPECT_EQ(oid, 2);
    // The failed row was never stored but already had its GlobalID from CreateRow, and that is how
    // the caller recognizes it.
    Var expected;
    rows[1]->get_Value(1, &expected);
    EXPECT_EQ(Text(gid), expected.Text());
    std::u16string message = Text(text);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(ErrorText(), message);
    // Reading a failure uses it up. With one recorded, the second call reports the end and sets
    // the id to -1.
    EXPECT_EQ(batch->NextFailedEdit(&gid, &oid, &text), S_FALSE);
    EXPECT_EQ(oid, -1);
    // Text already freed the strings of the first call, so what is freed here must come from the
    // second one.
    SysFreeString(gid);
    SysFreeString(text);
    // Row 3 holds 2.5 and comes after the failing row, so finding it shows that the batch went on.
    // Row 1, with 1.5, is outside the filter.
    EXPECT_EQ(Ids(t, u"SIZE > 2"), std::vector<LONGLONG>{3});
}

// Runs the same steps on both kinds, because registering the id columns has an effect on the
// server kind only. The expected ids depend on all inserts before them, so the order of steps
// matters.
TEST_F(ClassesByKind, DirectInsertAndIdColumnRegistrationKeepCarriedIds) {
    const char16_t* carried = u"{11111111-2222-3333-4444-555555555555}";
    for (REFCLSID kind : {CLSID_SqliteWorkspaceFactory, CLSID_SdeWorkspaceFactory}) {
        bool server = kind == CLSID_SdeWorkspaceFactory;
        ComPtr<IWorkspace> ws = NewWorkspace(server ? "ids.sde" : "ids.geodatabase", kind);
        ComPtr<ITable> t = GlobalIdTable(ws);
        ComPtr<IRowBuffer> buf;
        t->CreateRowBuffer(&buf);
        ComPtr<IRowBufferImpl> impl(buf.Get());
        // The buffer now carries its own ids. Which insert is used decides whether they count: the
        // ordinary one ignores them and gives 1, InsertRowKeepingIds stores 500.
        impl->SetOID(500);
        impl->SetGlobalID(u"{11111111-2222-3333-4444-555555555555}");
        ComPtr<ICursor> c;
        t->Insert(VARIANT_FALSE, &c);
        Var oid;
        ASSERT_EQ(c->InsertRow(buf, &oid), S_OK);
        EXPECT_EQ(oid.v.lVal, 1);  // the ordinary insert gives new ids
        ComPtr<ICursorDirectInsert> direct(c.Get());
        ASSERT_EQ(direct->InsertRowKeepingIds(buf, &oid), S_OK);
        EXPECT_EQ(oid.v.lVal, 500);
        ComPtr<IRow> row;
        t->GetRow(500, &row);
        Var g;
        row->get_Value(1, &g);
        EXPECT_EQ(g.Text(), carried);
        // The next new id follows the highest one.
        EXPECT_EQ(c->InsertRow(nullptr, &oid), E_POINTER);
        // A fresh buffer carries no ids, so the row gets a new one. It is 501, one past the kept
        // 500; the refused null insert just before used up no number.
        ComPtr<IRowBuffer> plainBuf;
        t->CreateRowBuffer(&plainBuf);
        c->InsertRow(plainBuf, &oid);
        EXPECT_EQ(oid.v.lVal, 501);

        // Registration changes what the ordinary insert does with carried ids. On the server kind
        // Init returns S_OK and the same InsertRow then keeps 900. On the other kind it returns
        // S_FALSE and numbering goes on with 502.
        GDBReplicationUtil::AutoIDColumnsRegistration reg;
        EXPECT_EQ(reg.Init(t), server ? S_OK : S_FALSE);
        impl->SetOID(900);
        impl->SetGlobalID(u"{AAAAAAAA-2222-3333-4444-555555555555}");
        ASSERT_EQ(c->InsertRow(buf, &oid), S_OK);
        EXPECT_EQ(oid.v.lVal, server ? 900 : 502);
    }
}

TEST_P(Classes, SelectionsAndFidSetFilters) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> t = GlobalIdTable(ws);
    std::vector<std::u16string> gids;
    // Row i gets object id i + 1 and SIZE i. All counts below follow from this: id 2 has SIZE 1,
    // id 6 has SIZE 5.
    for (int i = 0; i < 6; ++i) {
        ComPtr<IRow> r;
        t->CreateRow(&r);
        r->put_Value(4, R8(i));
        r->Store();
        Var g;
        r->get_Value(1, &g);
        gids.push_back(g.Text());
    }
    ComPtr<ITableSelect> sel(t.Get());
    ComPtr<IQueryFilter> f;
    AfCreateInstance(CLSID_QueryFilter, f);
    f->put_WhereClause(u"SIZE >= 2");
    // SIZE >= 2 holds for 2, 3, 4 and 5, which gives four rows.
    ComPtr<ISelectionSet> set;
    ASSERT_EQ(sel->Select(f, tavoSelectionTypeIDSet, tavoSelectionOptionNormal, nullptr, &set), S_OK);
    LONGLONG count;
    set->get_Count(&count);
    EXPECT_EQ(count, 4);
    ComPtr<ISelectionSet> empty;
    // The Empty option gives a set that belongs to the table but has no rows, to be filled by
    // hand.
    ASSERT_EQ(sel->Select(nullptr, tavoSelectionTypeIDSet, tavoSelectionOptionEmpty, nullptr, &empty), S_OK);
    empty->get_Count(&count);
    EXPECT_EQ(count, 0);
    // The repeated 1 is there to show that a set counts an id once.
    LONGLONG more[] = {1, 2, 1};
    empty->AddList(3, more);
    ComPtr<ISelectionSetGlobalIDs> byGid(empty.Get());
    std::u16string lower = gids[5];
    for (auto& ch : lower) ch = FoldCase(ch);
    // Only the first text names a row: id 6, in lower case, which still matches. The unknown GUID
    // and the text that is no GUID are passed over without an error, so the set becomes {1, 2, 6}.
    LPCOLESTR texts[] = {lower.c_str(), u"{00000000-0000-0000-0000-000000000000}", u"junk"};
    ASSERT_EQ(byGid->AddGlobalIDs(3, texts), S_OK);
    empty->get_Count(&count);
    EXPECT_EQ(count, 3);
    ComPtr<ICursor> c;
    f->put_WhereClause(u"SIZE > 0.5");
    // The search stays within the set. Of 1, 2 and 6 the filter drops id 1, whose SIZE is 0; rows
    // 3 to 5 would match the clause but were not selected.
    ASSERT_EQ(empty->Search(f, VARIANT_FALSE, &c), S_OK);
    std::vector<LONGLONG> seen;
    ComPtr<IRow> row;
    while (c->NextRow(&row) == S_OK) {
        LONGLONG oid;
        row->get_OID(&oid);
        seen.push_back(oid);
    }
    EXPECT_EQ(seen, (std::vector<LONGLONG>{2, 6}));

    // The FID-set side of a filter: an empty set selects no rows.
    ComPtr<IFIDSet> ids;
    ASSERT_EQ(AfCreateInstance(CLSID_FIDSet, ids), S_OK);
    ComPtr<IQueryFilterFIDSet> side(f.Get());
    ASSERT_TRUE(side);
    // The filter keeps a reference to this set and no copy, so ids added later change what the
    // filter selects.
    side->putref_FIDSet(ids);
    f->put_WhereClause(u"");
    EXPECT_TRUE(Ids(t).size() == 6);
    ComPtr<ICursor> none;
    t->Search(f, VARIANT_FALSE, &none);
    EXPECT_EQ(none->NextRow(&row), S_FALSE);
    LONGLONG n = -1;
    // RowCount has to follow the same rule as Search: an empty set means no rows, unlike a filter
    // without a set.
    t->RowCount(f, &n);
    EXPECT_EQ(n, 0);
    ids->Add(5);
    ids->Add(2);
    ids->Add(77);
    f->put_WhereClause(u"SIZE < 4");
    t->RowCount(f, &n);
    // The set is {5, 2, 77}. Id 5 has SIZE 4 and fails SIZE < 4, and 77 does not exist, so only id
    // 2 is counted.
    EXPECT_EQ(n, 1);
    ComPtr<IClone> clone(f.Get()), copy;
    ASSERT_EQ(clone->Clone(&copy), S_OK);
    ids->Add(3);  // the copy has its own set
    ComPtr<IQueryFilter> copied(copy.Get());
    t->RowCount(copied, &n);
    EXPECT_EQ(n, 1);
    t->RowCount(f, &n);
    // Id 3 has SIZE 2 and passes, so the original filter now finds ids 2 and 3, while the clone
    // made before still finds one.
    EXPECT_EQ(n, 2);
}

// Builds two domains and a table with subtypes, opens everything again and checks that field,
// subtype and default settings come back from the catalog.
TEST_P(Classes, DomainsAndSubtypesWithDefaultsPerField) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IWorkspaceDomains> domains(ws.Get());
    ComPtr<ICodedValueDomain> coded;
    ASSERT_EQ(AfCreateInstance(CLSID_CodedValueDomain, coded), S_OK);
    ComPtr<IDomain> cd(coded.Get());
    cd->put_Name(u"Kinds");
    cd->put_FieldType(tavoFieldTypeSmallInteger);
    coded->AddCode(I4(1), u"Pipe");
    coded->AddCode(I4(2), u"Valve");
    ASSERT_EQ(domains->AddDomain(cd), S_OK);
    // A name can be registered once; even adding the very same domain object again is refused.
    EXPECT_EQ(domains->AddDomain(cd), GDB_E_DOMAIN_EXISTS);
    ComPtr<IRangeDomain> range;
    ASSERT_EQ(AfCreateInstance(CLSID_RangeDomain, range), S_OK);
    ComPtr<IDomain> rd(range.Get());
    rd->put_Name(u"Sizes");
    rd->put_FieldType(tavoFieldTypeDouble);
    range->put_MinValue(R8(0));
    range->put_MaxValue(R8(10));
    ASSERT_EQ(domains->AddDomain(rd), S_OK);

    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<IField> kind = MakeField({u"KIND", tavoFieldTypeSmallInteger});
    ComPtr<IFieldEdit>(kind.Get())->putref_Domain(cd);
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    fields->AddField(MakeField({u"OBJECTID", tavoFieldTypeOID}));
    fields->AddField(kind);
    fields->AddField(MakeField({u"SIZE", tavoFieldTypeDouble, 0, true, R8(1)}));
    ComPtr<ITable> t;
    ASSERT_EQ(fws->CreateTable(u"Network", ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"", &t), S_OK);
    // The field KIND uses the domain, so it cannot be deleted. The lower-case name was still
    // found, or the error would be a different one.
    EXPECT_EQ(domains->DeleteDomain(u"kinds"), GDB_E_CONSTRAINT);

    ComPtr<ISubtypes> st(t.Get());
    // SIZE is a double and cannot hold the subtype code; the small integer KIND can. The subtype
    // field has to be chosen before subtypes are added.
    ASSERT_EQ(st->put_SubtypeFieldName(u"SIZE"), GDB_E_INVALID_FIELD);
    ASSERT_EQ(st->put_SubtypeFieldName(u"KIND"), S_OK);
    ASSERT_EQ(st->AddSubtype(1, u"Pipe"), S_OK);
    ASSERT_EQ(st->AddSubtype(2, u"Valve"), S_OK);
    ASSERT_EQ(st->put_DefaultSubtypeCode(2), S_OK);
    EXPECT_EQ(st->put_DefaultSubtypeCode(9), GDB_E_SUBTYPE_NOT_FOUND);
    ASSERT_EQ(st->put_DefaultValue(2, u"SIZE", R8(7.5)), S_OK);
    // The range is set for subtype 1 only; the table was created with no domain on SIZE.
    ASSERT_EQ(st->putref_Domain(1, u"SIZE", rd), S_OK);
    t = nullptr;
    st = nullptr;
    ws = nullptr;
    fws = nullptr;
    domains = nullptr;
    // Table and workspace were released above, so the reads below come from a newly opened
    // workspace.
    ASSERT_EQ(OpenWorkspace("test.geodatabase", m_kind, &ws), S_OK);
    fws = ws;
    ASSERT_EQ(fws->OpenTable(u"Network", &t), S_OK);
    st = t;
    VARIANT_BOOL has;
    st->get_HasSubtype(&has);
    EXPECT_EQ(has, VARIANT_TRUE);
    Var d1, d2;
    // Subtype 1 has no default of its own for SIZE and falls back to the field's 1.0. Subtype 2
    // has 7.5.
    st->get_DefaultValue(1, u"SIZE", &d1);
    st->get_DefaultValue(2, u"size", &d2);
    EXPECT_EQ(d1.v.dblVal, 1.0);
    EXPECT_EQ(d2.v.dblVal, 7.5);
    ComPtr<IDomain> sizeDomain;
    ASSERT_EQ(st->get_Domain(1, u"SIZE", &sizeDomain), S_OK);
    ASSERT_TRUE(sizeDomain);
    VARIANT_BOOL member;
    sizeDomain->MemberOf(R8(11), &member);
    EXPECT_EQ(member, VARIANT_FALSE);
    // The maximum belongs to the range: 10 is a member, 11 is not.
    sizeDomain->MemberOf(R8(10), &member);
    EXPECT_EQ(member, VARIANT_TRUE);
    ComPtr<IFields> back;
    t->get_Fields(&back);
    ComPtr<IField> kf;
    // This is the domain put on the field itself, not on a subtype. It knows the codes 1 and 2, so
    // 3 is refused.
    back->get_Field(1, &kf);
    ComPtr<IDomain> kd;
    kf->get_Domain(&kd);
    ASSERT_TRUE(kd);
    kd->MemberOf(I4(2), &member);
    EXPECT_EQ(member, VARIANT_TRUE);
    kd->MemberOf(I4(3), &member);
    EXPECT_EQ(member, VARIANT_FALSE);

    // A new buffer starts in the default subtype with its defaults.
    ComPtr<IRowBuffer> buf;
    t->CreateRowBuffer(&buf);
    Var k, s;
    buf->get_Value(1, &k);
    buf->get_Value(2, &s);
    EXPECT_EQ(k.v.iVal, 2);
    EXPECT_EQ(s.v.dblVal, 7.5);
    ComPtr<IRowSubtypes> rs(buf.Get());
    // Setting the code and applying the defaults are separate steps. InitDefaultValues then uses
    // subtype 1, so SIZE goes from 7.5 to 1.0, and the code stays 1 and is not reset to the
    // default subtype 2.
    ASSERT_EQ(rs->put_SubtypeCode(1), S_OK);
    ASSERT_EQ(rs->InitDefaultValues(), S_OK);
    Var s1;
    buf->get_Value(2, &s1);
    EXPECT_EQ(s1.v.dblVal, 1.0);
    LONG code;
    rs->get_SubtypeCode(&code);
    EXPECT_EQ(code, 1);
}

TEST_F(ClassesByKind, SqlSyntaxParsesAndQualifiesByKind) {
    // The temporary workspace pointer is gone after this statement. The ISQLSyntax pointer holds
    // its own reference and keeps the workspace alive.
    ComPtr<ISQLSyntax> local(NewWorkspace().Get());
    ComPtr<ISQLSyntax> server(NewWorkspace("x.sde", CLSID_SdeWorkspaceFactory).Get());
    // Parts are assigned from the right: the last one is the column, the one before it the table,
    // and missing leading parts come back as empty text.
    struct Case {
        const char16_t* text;
        const char16_t *db, *owner, *table, *column;
    } columns[] = {
        {u"db.owner.table.column", u"db", u"owner", u"table", u"column"},
        {u"owner.table.column", u"", u"owner", u"table", u"column"},
        {u"table.column", u"", u"", u"table", u"column"},
        {u"column", u"", u"", u"", u"column"},
    };
    for (const auto& c : columns) {
        BSTR d, o, t, col;
        ASSERT_EQ(local->ParseColumnName(c.text, &d, &o, &t, &col), S_OK);
        EXPECT_EQ(Text(d), c.db);
        EXPECT_EQ(Text(o), c.owner);
        EXPECT_EQ(Text(t), c.table);
        EXPECT_EQ(Text(col), c.column);
    }
    BSTR d, o, t, col;
    // Five parts are one too many, and an empty part or an empty name is refused as well, not read
    // as a missing qualifier.
    EXPECT_EQ(local->ParseColumnName(u"a.b.c.d.e", &d, &o, &t, &col), E_INVALIDARG);
    EXPECT_EQ(local->ParseColumnName(u"a..b", &d, &o, &t, &col), E_INVALIDARG);
    EXPECT_EQ(local->ParseTableName(u"", &d, &o, &t), E_INVALIDARG);
    ASSERT_EQ(local->ParseTableName(u"owner.table", &d, &o, &t), S_OK);
    EXPECT_EQ(Text(d), u"");
    EXPECT_EQ(Text(o), u"owner");
    EXPECT_EQ(Text(t), u"table");
    BSTR q;
    // The local kind has no owners in its table names and drops the one given. The server kind
    // puts the owner in front, and the database too when there is one.
    local->QualifyTableName(u"", u"gis", u"Parcels", &q);
    EXPECT_EQ(Text(q), u"Parcels");
    server->QualifyTableName(u"", u"gis", u"Parcels", &q);
    EXPECT_EQ(Text(q), u"gis.Parcels");
    server->QualifyTableName(u"db", u"gis", u"Parcels", &q);
    EXPECT_EQ(Text(q), u"db.gis.Parcels");
    local->QualifyColumnName(u"Parcels", u"NAME", &q);
    EXPECT_EQ(Text(q), u"Parcels.NAME");
    ComPtr<IWorkspace> ws(local.Get());
    ComPtr<IFields> fields;
    NewTable(ws)->get_Fields(&fields);
    LONG index = -1;
    // The qualifiers are stripped by the syntax object before the lookup, which ignores case:
    // "amount" finds the field at position 3.
    ASSERT_EQ(fields->FindFieldWithSyntax(local, u"main.dbo.Parcels.amount", &index), S_OK);
    EXPECT_EQ(index, 3);
    // The index still holds 3 here, so the -1 below shows that an unknown field overwrites it.
    fields->FindFieldWithSyntax(local, u"Parcels.NOPE", &index);
    EXPECT_EQ(index, -1);
}

// A session holds back everything until it is stopped with saving; operations inside it can be
// undone one by one. An operation therefore needs an open session, as the first check shows.
TEST_P(Classes, EditSessionsAreTransactionsAndOperationsSavepoints) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> t = NewTable(ws);
    ComPtr<IWorkspaceEdit> edit(ws.Get());
    EXPECT_EQ(edit->StartEditOperation(), GDB_E_NOT_EDITING);
    ASSERT_EQ(edit->StartEditing(VARIANT_TRUE), S_OK);
    VARIANT_BOOL editing;
    edit->IsBeingEdited(&editing);
    EXPECT_EQ(editing, VARIANT_TRUE);
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    InsertRow(t, u"kept", 1);
    ASSERT_EQ(edit->StopEditOperation(), S_OK);
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    InsertRow(t, u"undone", 2);
    ASSERT_EQ(edit->AbortEditOperation(), S_OK);
    // The abort took back only the second operation. The table object sees the first row although
    // it is not committed yet.
    EXPECT_EQ(Ids(t), std::vector<LONGLONG>{1});
    // Read from the storage itself, where the open session must not show any row. The comparison
    // also admits a negative count.
    EXPECT_LE(StoredCount("Parcels"), 0);
    ASSERT_EQ(edit->StopEditing(VARIANT_TRUE), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 1);

    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    InsertRow(t, u"dropped", 3);
    ASSERT_EQ(edit->StopEditOperation(), S_OK);
    ComPtr<ITransactions> tx(ws.Get());
    // Committing directly while a session is open is refused, since it would make edits permanent
    // that the session may still discard.
    EXPECT_EQ(tx->CommitTransaction(), GDB_E_IN_TRANSACTION);
    // Ending without saving also discards operations that were stopped normally, so the stored
    // count stays at 1.
    ASSERT_EQ(edit->StopEditing(VARIANT_FALSE), S_OK);
    EXPECT_EQ(StoredCount("Parcels"), 1);
    edit->IsBeingEdited(&editing);
    EXPECT_EQ(editing, VARIANT_FALSE);
}

TEST_P(Classes, NamesOpenTheSameObjects) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> t = NewTable(ws);
    ComPtr<IDataset> ds(t.Get());
    ComPtr<IName> name;
    ASSERT_EQ(ds->get_FullName(&name), S_OK);
    ComPtr<IUnknown> opened;
    ASSERT_EQ(name->Open(&opened), S_OK);
    // In COM two interface pointers to one object may differ, so identity is tested with a helper
    // and not with ==. While the table is alive, its name opens that same object and not a second
    // one.
    EXPECT_TRUE(IsSameObject(opened.Get(), static_cast<IUnknown*>(t.Get())));
    ComPtr<IDatasetName> dn(name.Get());
    ComPtr<IWorkspaceName> wn;
    dn->get_WorkspaceName(&wn);
    BSTR progId;
    wn->get_WorkspaceFactoryProgID(&progId);
    EXPECT_FALSE(Text(progId).empty());
    ComPtr<IName> wsName(wn.Get());
    ASSERT_EQ(wsName->Open(&opened), S_OK);
    EXPECT_TRUE(IsSameObject(opened.Get(), static_cast<IUnknown*>(ws.Get())));
}

// Supplies the engine kinds to the parametrized tests; ClassesByKind needs none.
QUORVEL_ON_ENGINE_KINDS(Classes);

}  // namespace
}  // namespace gdbtest
