/*
 * Checks versions on the server kind of workspace, where DEFAULT is the workspace object itself
 * and every other version is a further workspace object over the same rows. The tests create
 * versions from a parent, find them by name, open tables through them and follow the state id that
 * committed edit operations give them. Versions do not isolate rows here, so row counts are
 * checked across versions while state ids are checked per version. Descriptions, access and
 * registration must outlive a close and reopen, and a VERSION connection property must lead back
 * to the same version object. The last test checks that the local kinds offer none of these
 * interfaces and refuse that property.
 */
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/BString.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

class Versions : public GdbTest {
protected:
    ComPtr<IWorkspace> Server() { return NewWorkspace("test.sde", CLSID_SdeWorkspaceFactory); }
    static std::u16string NameOf(IVersion* v) {
        BString n;
        v->get_VersionName(&n);
        return std::u16string(n.view());
    }
    // Gives -1 when the version info or its state cannot be read, so a failure cannot pass for 0,
    // the state a new version starts with.
    static LONGLONG StateOf(IVersion* v) {
        ComPtr<IVersionInfo> info;
        v->get_VersionInfo(&info);
        LONGLONG state = -1;
        if (info) info->get_StateID(&state);
        return state;
    }
    // Returns an empty string when the workspace has no VERSION property, which is what the local
    // kinds are expected to give.
    static std::u16string VersionProperty(IWorkspace* ws) {
        ComPtr<IPropertySet> props;
        ws->get_ConnectionProperties(&props);
        Var v;
        if (!props || FAILED(props->GetProperty(u"VERSION", &v))) {
            ErrorText();
            return u"";
        }
        return v.Text();
    }
};

// Builds a chain of three, DEFAULT, editor.Work and editor.Fix, then looks names up, tries bad
// ones and deletes from the leaf. The chain matters for the deletions: each of the two upper
// versions has a child at that point and has to be refused.
TEST_F(Versions, DefaultExistsAndVersionsAreFoundWithoutCase) {
    ComPtr<IWorkspace> ws = Server();
    ComPtr<IVersionedWorkspace> vws(ws.Get());
    ASSERT_TRUE(vws);
    ComPtr<IVersion> def;
    ASSERT_EQ(vws->get_DefaultVersion(&def), S_OK);
    EXPECT_EQ(NameOf(def), u"DEFAULT");
    EXPECT_TRUE(IsSameObject(def.Get(), ws.Get()));  // the workspace itself
    // Starts as true so that a call that writes nothing fails the check.
    VARIANT_BOOL hasParent = VARIANT_TRUE;
    def->get_HasParent(&hasParent);
    EXPECT_EQ(hasParent, VARIANT_FALSE);

    ComPtr<IVersion> child;
    ASSERT_EQ(def->CreateVersion(u"editor.Work", &child), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(NameOf(child), u"editor.Work");
    ComPtr<IVersion> grandchild;
    // A name without a dot takes its owner from the version it is created from, so "Fix" under
    // editor.Work becomes editor.Fix.
    ASSERT_EQ(child->CreateVersion(u"Fix", &grandchild), S_OK);
    EXPECT_EQ(NameOf(grandchild), u"editor.Fix");  // the parent's owner

    // Case and surrounding spaces do not count in a lookup, and it returns the object already held
    // in child, not a second one for the same version.
    for (const char16_t* name : {u"EDITOR.WORK", u"editor.work", u" Editor.Work "}) {
        ComPtr<IVersion> found;
        ASSERT_EQ(vws->FindVersion(name, &found), S_OK) << Utf16ToUtf8(name);
        EXPECT_TRUE(IsSameObject(found.Get(), child.Get()));
    }
    ComPtr<IVersion> found;
    EXPECT_EQ(vws->FindVersion(u"default", &found), S_OK);
    EXPECT_TRUE(IsSameObject(found.Get(), ws.Get()));
    // Cleared first, because the check after the failed lookup expects null and the pointer still
    // holds DEFAULT.
    found = nullptr;
    EXPECT_EQ(vws->FindVersion(u"editor.Nothing", &found), GDB_E_VERSION_NOT_FOUND);
    EXPECT_FALSE(found);
    EXPECT_FALSE(ErrorText().empty());

    // Bad names and names taken change nothing.
    ComPtr<IVersion> bad;
    // Three different reasons: an empty name, one with two dots where owner and name allow one,
    // and a name that differs from editor.Work only in case.
    EXPECT_EQ(def->CreateVersion(u"", &bad), E_INVALIDARG);
    EXPECT_EQ(def->CreateVersion(u"a.b.c", &bad), E_INVALIDARG);
    EXPECT_EQ(def->CreateVersion(u"EDITOR.work", &bad), GDB_E_VERSION_EXISTS);
    EXPECT_EQ(child->put_Access(static_cast<tavoVersionAccess>(3)), E_INVALIDARG);
    ErrorText();

    ComPtr<IVersionInfo> info, parent;
    grandchild->get_VersionInfo(&info);
    ASSERT_EQ(info->get_Parent(&parent), S_OK);
    BString parentName;
    parent->get_VersionName(&parentName);
    EXPECT_EQ(parentName.view(), u"editor.Work");

    // Deleting: not DEFAULT, not a version with children.
    EXPECT_EQ(def->Delete(), GDB_E_VERSION_IN_USE);
    EXPECT_EQ(child->Delete(), GDB_E_VERSION_IN_USE);
    // The leaf has no children, so it can go. Its object is still referenced, and the calls below
    // show that its name is no longer found and its tables no longer open.
    EXPECT_EQ(grandchild->Delete(), S_OK);
    ErrorText();
    EXPECT_EQ(vws->FindVersion(u"editor.Fix", &found), GDB_E_VERSION_NOT_FOUND);
    ComPtr<ITable> none;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(grandchild.Get())->OpenTable(u"Parcels", &none), GDB_E_DATASET_DELETED);
    ErrorText();
}

// Opens the same table once through DEFAULT and once through editor.Work. The two are separate
// objects that share rows, and the rest of the test follows how names and version lookups lead
// from each back to its own version.
TEST_F(Versions, AVersionIsAWorkspaceOnTheSameConnectionWithTheSameRows) {
    ComPtr<IWorkspace> ws = Server();
    ComPtr<ITable> base = NewTable(ws);
    InsertRow(base, u"first", 1);
    ComPtr<IVersion> def(ws.Get()), work;
    ASSERT_EQ(def->CreateVersion(u"editor.Work", &work), S_OK);
    ComPtr<IWorkspace> vws(work.Get());
    ASSERT_TRUE(vws);
    EXPECT_EQ(VersionProperty(vws), u"editor.Work");
    ComPtr<ITable> inVersion;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(vws.Get())->OpenTable(u"parcels", &inVersion), S_OK);
    // The table object belongs to the workspace it was opened from, so the version must not hand
    // out DEFAULT's object although the table is the same.
    EXPECT_FALSE(IsSameObject(inVersion.Get(), base.Get()));
    ComPtr<IWorkspace> owner;
    ComPtr<IDataset>(inVersion.Get())->get_Workspace(&owner);
    EXPECT_TRUE(IsSameObject(owner.Get(), vws.Get()));
    // No isolation: a row written in the version is a row of DEFAULT at once.
    InsertRow(inVersion, u"second", 2);
    // "first" came in through DEFAULT and "second" through the version; both are seen through
    // DEFAULT without any reconcile or post.
    EXPECT_EQ(Ids(base).size(), 2u);

    // Its dataset names carry the version, DEFAULT's carry "DEFAULT", and a name opens the
    // dataset in its version again.
    ComPtr<IName> full, baseFull;
    ComPtr<IDataset>(inVersion.Get())->get_FullName(&full);
    ComPtr<IDataset>(base.Get())->get_FullName(&baseFull);
    ComPtr<IWorkspaceName> wn, baseWn;
    ComPtr<IDatasetName>(full.Get())->get_WorkspaceName(&wn);
    ComPtr<IDatasetName>(baseFull.Get())->get_WorkspaceName(&baseWn);
    ComPtr<IPropertySet> props, baseProps;
    wn->get_ConnectionProperties(&props);
    baseWn->get_ConnectionProperties(&baseProps);
    Var version, baseVersion;
    ASSERT_EQ(props->GetProperty(u"VERSION", &version), S_OK);
    ASSERT_EQ(baseProps->GetProperty(u"VERSION", &baseVersion), S_OK);
    EXPECT_EQ(version.Text(), u"editor.Work");
    EXPECT_EQ(baseVersion.Text(), u"DEFAULT");
    ComPtr<IUnknown> opened;
    // Opening the name has to return the table of editor.Work that is already open. DEFAULT's
    // table here would mean the name had lost its version.
    ASSERT_EQ(full->Open(&opened), S_OK);
    EXPECT_TRUE(IsSameObject(opened.Get(), inVersion.Get()));
    ComPtr<IUnknown> openedWs;
    ASSERT_EQ(ComPtr<IName>(wn.Get())->Open(&openedWs), S_OK);
    EXPECT_TRUE(IsSameObject(openedWs.Get(), vws.Get()));
    // Equal names: the same path and dataset name, whatever the version.
    VARIANT_BOOL equal = VARIANT_FALSE;
    ComPtr<IDatasetFullName>(full.Get())->IsEqual(baseFull, &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);

    // A versioned object reports the version it was opened in.
    ComPtr<IVersion> of;
    ASSERT_EQ(ComPtr<IVersionedObject>(inVersion.Get())->get_Version(&of), S_OK);
    EXPECT_TRUE(IsSameObject(of.Get(), work.Get()));
}

// State ids come from one counter shared by the versions, and a version keeps the id of its last
// saved operation. The test runs through 1 and 2 for editor.Work, 3 for DEFAULT, and then an
// unsaved session that leaves editor.Work at 2.
TEST_F(Versions, EachCommittedEditOperationGivesItsVersionANewState) {
    ComPtr<IWorkspace> ws = Server();
    ComPtr<ITable> base = NewTable(ws);
    ComPtr<IVersion> def(ws.Get()), work;
    ASSERT_EQ(def->CreateVersion(u"editor.Work", &work), S_OK);
    EXPECT_EQ(StateOf(def), 0);
    EXPECT_EQ(StateOf(work), 0);
    ComPtr<IWorkspaceEdit> edit(work.Get());
    ComPtr<ITable> t;
    ComPtr<IFeatureWorkspace>(work.Get())->OpenTable(u"Parcels", &t);
    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    // Two committed operations give states 1 and 2. The aborted one after the loop must not move
    // the version on, so it ends at 2.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(edit->StartEditOperation(), S_OK);
        InsertRow(t, u"x", i);
        ASSERT_EQ(edit->StopEditOperation(), S_OK);
    }
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    InsertRow(t, u"undone", 9);
    ASSERT_EQ(edit->AbortEditOperation(), S_OK);
    ASSERT_EQ(edit->StopEditing(VARIANT_TRUE), S_OK);
    EXPECT_EQ(StateOf(work), 2);
    EXPECT_EQ(StateOf(def), 0);
    // A session of the workspace itself edits DEFAULT; its state ids keep growing.
    ComPtr<IWorkspaceEdit> baseEdit(ws.Get());
    ASSERT_EQ(baseEdit->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(baseEdit->StartEditOperation(), S_OK);
    InsertRow(base, u"y", 3);
    ASSERT_EQ(baseEdit->StopEditOperation(), S_OK);
    ASSERT_EQ(baseEdit->StopEditing(VARIANT_TRUE), S_OK);
    // 3 and not 1: DEFAULT was at 0, but its first operation takes the next id after the 2 used by
    // editor.Work.
    EXPECT_EQ(StateOf(def), 3);
    // Not saved: the state goes with the edits.
    ASSERT_EQ(edit->StartEditing(VARIANT_FALSE), S_OK);
    ASSERT_EQ(edit->StartEditOperation(), S_OK);
    InsertRow(t, u"z", 4);
    ASSERT_EQ(edit->StopEditOperation(), S_OK);
    ASSERT_EQ(edit->StopEditing(VARIANT_FALSE), S_OK);
    EXPECT_EQ(StateOf(work), 2);
    // Two "x" rows and one "y" row remain. "undone" went with its aborted operation and "z" with
    // the session that was not saved.
    EXPECT_EQ(Ids(base).size(), 3u);
}

// Everything is set up in an inner block, whose end releases the workspace, table and version.
// What is read afterwards therefore comes from storage and not from objects still in memory.
TEST_F(Versions, RegistrationAndVersionsSurviveAReopen) {
    {
        ComPtr<IWorkspace> ws = Server();
        ComPtr<ITable> t = NewTable(ws);
        ComPtr<IVersionedObject> v(t.Get());
        ASSERT_TRUE(v);
        VARIANT_BOOL registered = VARIANT_TRUE;
        v->get_IsRegisteredAsVersioned(&registered);
        EXPECT_EQ(registered, VARIANT_FALSE);
        ASSERT_EQ(v->RegisterAsVersioned(VARIANT_TRUE), S_OK);
        ASSERT_EQ(v->RegisterAsVersioned(VARIANT_TRUE), S_OK);  // again: no change
        ComPtr<IVersion> def(ws.Get()), work;
        ASSERT_EQ(def->CreateVersion(u"editor.Work", &work), S_OK);
        ASSERT_EQ(work->put_Description(u"field work"), S_OK);
        ASSERT_EQ(work->put_Access(tavoVersionAccessProtected), S_OK);
    }
    // Registering twice must leave one flagged item, not two.
    EXPECT_EQ(StoredRows("test.sde", CLSID_SdeWorkspaceFactory, "SELECT ItemID FROM GDB_ItemFlags WHERE Versioned = 1").size(), 1u);
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(OpenWorkspace("test.sde", CLSID_SdeWorkspaceFactory, &ws), S_OK);
    ComPtr<ITable> t;
    ComPtr<IFeatureWorkspace>(ws.Get())->OpenTable(u"Parcels", &t);
    // Starts as false here and as true in the block above, so in both places the call has to write
    // the value for the check to pass.
    VARIANT_BOOL registered = VARIANT_FALSE;
    ComPtr<IVersionedObject>(t.Get())->get_IsRegisteredAsVersioned(&registered);
    EXPECT_EQ(registered, VARIANT_TRUE);
    ComPtr<IVersion> work;
    ASSERT_EQ(ComPtr<IVersionedWorkspace>(ws.Get())->FindVersion(u"EDITOR.WORK", &work), S_OK);
    BString description;
    tavoVersionAccess access;
    work->get_Description(&description);
    work->get_Access(&access);
    EXPECT_EQ(description.view(), u"field work");
    EXPECT_EQ(access, tavoVersionAccessProtected);
    // A connection property "VERSION" opens the version.
    ComPtr<IPropertySet> props;
    Var path(Path("test.sde")), name(std::u16string_view(u"editor.work"));
    if (OnServer(CLSID_SdeWorkspaceFactory)) {
        props = ServerProperties("test.sde");
    } else {
        ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, props), S_OK);
        props->SetProperty(u"DATABASE", path.v);
    }
    props->SetProperty(u"VERSION", name.v);
    ComPtr<IWorkspace> opened;
    ASSERT_EQ(Factory(CLSID_SdeWorkspaceFactory)->Open(props, 0, &opened), S_OK);
    // The version name was given in lower case, and the result is still the object FindVersion
    // returned for it.
    EXPECT_TRUE(IsSameObject(opened.Get(), work.Get()));
}

TEST_F(Versions, LocalKindsHaveNoVersionSides) {
    for (REFCLSID kind : {CLSID_SqliteWorkspaceFactory, CLSID_AccessWorkspaceFactory, CLSID_FileGDBWorkspaceFactory}) {
        std::string name = kind == CLSID_FileGDBWorkspaceFactory ? "local.gdb"
                           : kind == CLSID_AccessWorkspaceFactory ? "local.mdb"
                                                                  : "local.geodatabase";
        ComPtr<IWorkspace> ws = NewWorkspace(name, kind);
        ComPtr<ITable> t = NewTable(ws);
        // Querying for a missing interface leaves the ComPtr null, and that is the check: these
        // kinds must not claim the version interfaces even for the workspace itself.
        EXPECT_FALSE(ComPtr<IVersionedWorkspace>(ws.Get())) << name;
        EXPECT_FALSE(ComPtr<IVersion>(ws.Get())) << name;
        EXPECT_FALSE(ComPtr<IVersionedObject>(t.Get())) << name;
        EXPECT_EQ(VersionProperty(ws), u"");
        // A name asking for a version of a kind without versions does not open.
        ComPtr<IPropertySet> props;
        ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, props), S_OK);
        Var path(Path(name)), version(std::u16string_view(u"DEFAULT"));
        props->SetProperty(u"DATABASE", path.v);
        // DEFAULT is the one version name a caller might expect to work anywhere, so its refusal
        // shows that the property itself is not accepted here, whatever its value.
        props->SetProperty(u"VERSION", version.v);
        ComPtr<IWorkspace> opened;
        EXPECT_EQ(Factory(kind)->Open(props, 0, &opened), E_INVALIDARG);
        ErrorText();
    }
}

}  // namespace
}  // namespace gdbtest
