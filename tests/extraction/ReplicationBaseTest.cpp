/*
 * Drives ReplicationBase through whole creations of a child replica and checks what is left in the
 * parent's catalog, in the exported document and with the listeners. A small engine derived from
 * the base supplies the overridable step and inserts a row there, so commit and rollback show up
 * as row counts. The fixture builds a parent and a child workspace, describes the tables to
 * replicate and reads results back through StoredRows or the importer. Listeners have to be
 * attached to the parent before a creation starts, and the output file must not exist yet.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extraction/EventConnectionPoint.h"
#include "extraction/ReplicationBase.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/GDBReplicationUtil.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/ReplicaCreationDoubles.h"

namespace gdbtest {
namespace {

using testing_support::ListenerDouble;
using testing_support::SqlRow;

// Counts the operations the engine reports to its own sinks.
class EngineSink final : public com::Object<IReplicaCreationEvents> {
public:
    HRESULT OnStatus(LONG) override { return S_OK; }
    // Operations are kept in order of arrival, so a test can compare the whole sequence, including
    // that nothing extra was reported.
    HRESULT OnOperation(LONG operation) override {
        operations.push_back(operation);
        return S_OK;
    }
    std::vector<LONG> operations;
};

// An engine as another module derives it: it answers the settings and the exporter's
// events, has a connection point for its own events, and its own part inserts a row into
// the parent's Parcels (work that commits with the replica) and can fail.
class Engine final : public ReplicationBase {
public:
    // The point is added at construction, so a client can find it and advise before the first
    // creation.
    Engine() { m_connectionPoints.Add(new EventConnectionPoint(this, IReplicaCreationEvents::iid)); }
    ~Engine() override = default;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override {
        // The cast selects the base subobject that belongs to the requested interface. With
        // several interface bases, handing out a bare this could give the caller the wrong method
        // table.
        if (riid == IReplicaCreateImpl::iid) return HandOut(static_cast<IReplicaCreateImpl*>(this), ppv);
        if (riid == IGdbXmlExportEvents::iid) return HandOut(static_cast<IGdbXmlExportEvents*>(this), ppv);
        return ReplicationBase::InternalQueryInterface(riid, ppv);
    }
    HRESULT BeforeStartElement(LPCOLESTR name, LPCOLESTR ns, IUnknown* object, IXMLWriter* writer) override {
        // The refusal comes before the base is called, so the chosen element gets none of the
        // base's settings. The default empty failElement matches no named element, and the export
        // runs through.
        if (failElement == name) return com::SetError(E_ABORT, IGdbXmlExportEvents::iid, u"Engine", u"export refused");
        return ReplicationBase::BeforeStartElement(name, ns, object, writer);
    }
    HRESULT Create(IReplicaDescription* d, const char16_t* name, VARIANT_BOOL zipped = VARIANT_FALSE,
                   VARIANT_BOOL childSendsFirst = VARIANT_TRUE, tavoReplicaAccessType access = tavoReplicaBothReadWrite) {
        // Of the fixed arguments, the 3 is the reconcile policy: the exported child is expected to
        // carry it whatever the access type.
        return CreateXMLChildReplica(d, 1, name, zipped, childSendsFirst, access, 3, 1);
    }
    HRESULT DoCreateXMLChildReplica(IWorkspace* workspace, IUnknown* reserved, LPCOLESTR name, LONG generation, LONG id,
                                    IEnumNameMapping* mappings, tavoReplicaAccessType access, LONG mode) override {
        std::ostringstream s;
        // Pointers are recorded only as present or null, because their addresses change from run
        // to run; the other arguments are written as values. One string per call lets a test
        // compare all arguments at once.
        s << (workspace ? "workspace" : "null") << " " << (reserved ? "object" : "null") << " "
          << Utf16ToUtf8(name) << " " << generation << " " << id << " " << (mappings ? "mappings" : "null") << " "
          << access << " " << mode;
        calls.push_back(s.str());
        ComPtr<ITable> parcels;
        ComPtr<IFeatureWorkspace>(workspace)->OpenTable(u"Parcels", &parcels);
        ComPtr<IRow> row;
        parcels->CreateRow(&row);
        // The row is stored before the result is chosen, so a refusal leaves work behind that the
        // base has to roll back. Checking doResult first would make the unchanged row count in the
        // failure test meaningless.
        row->Store();
        if (SUCCEEDED(doResult)) return S_OK;
        return com::SetError(doResult, IReplicaCreateImpl::iid, u"Engine", u"engine refused");
    }
    // Gives the tests direct access to the event step, without running a creation. The name is
    // fixed to "Crew" and the other details are null.
    static HRESULT Fire(bool before, IWorkspace* ws) { return FireCreateReplicaEvent(before, nullptr, u"Crew", nullptr, ws); }

    using ReplicationBase::m_childReconcilePolicy;
    using ReplicationBase::m_childSendsData;
    using ReplicationBase::m_replica;
    using ReplicationBase::m_replicaFileLog;
    using ReplicationBase::m_replicaVariant;
    using ReplicationBase::m_setReplicaVariant;
    std::vector<std::string> calls;
    HRESULT doResult = S_OK;
    std::u16string failElement;
};

// Owns an engine for the length of a scope and ends it by releasing the non-delegating unknown
// rather than by delete. It must not be copied, because each copy would release the same
// reference. The plain pointer gives the tests the concrete class with the members it makes
// public.
struct EngineRef {
    Engine* engine = new Engine;
    ~EngineRef() { engine->GetNonDelegatingUnknown()->Release(); }
    Engine* operator->() { return engine; }
};

class Creation : public GdbTest {
protected:
    // A server parent with Parcels (three rows) and Owners, and a child to name as target.
    void SetUp() override {
        GdbTest::SetUp();
        parent = NewWorkspace("parent.sde", CLSID_SdeWorkspaceFactory);
        parcels = NewTable(parent, u"Parcels");
        owners = NewTable(parent, u"Owners");
        // Rows are named P1, P2 and P3. Building the name from a single character works only while
        // i stays below 10.
        for (LONG i = 1; i <= 3; ++i) InsertRow(parcels, u"P" + std::u16string(1, u'0' + i), i);
        child = NewWorkspace("child.geodatabase");
    }
    std::string File(const std::string& name) const { return (m_dir / name).string(); }

    // A description of the tables (default Parcels and Owners) of kind, with the output file.
    ComPtr<IReplicaDescription> Describe(LONG kind, const std::string& output, std::vector<ITable*> tables = {}) {
        // An empty list stands for both tables, so a test names tables only when it wants other
        // ones.
        if (tables.empty()) tables = {parcels.Get(), owners.Get()};
        ComPtr<IEnumNameEdit> names;
        AfCreateInstance(CLSID_NamesEnumerator, names);
        for (ITable* t : tables) {
            ComPtr<IName> n;
            ComPtr<IDataset>(t)->get_FullName(&n);
            names->Add(n);
        }
        ComPtr<IName> target;
        ComPtr<IDataset>(child.Get())->get_FullName(&target);
        ComPtr<IReplicaDescription> d;
        AfCreateInstance(CLSID_ReplicaDescription, d);
        EXPECT_EQ(d->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(target.Get()), tavoModelTypeFullGeodatabase),
                  S_OK);
        // Kind and output file are set through further interfaces of the description already
        // initialized above; the output path is inside the test's own directory.
        ComPtr<IReplicaDescriptionExtended>(d.Get())->put_ReplicaKind(kind);
        ComPtr<IReplicaDescriptionOutputFile>(d.Get())->put_OutputFile(Utf8ToUtf16(File(output)).c_str());
        return d;
    }
    std::vector<SqlRow> Replicas(const std::string& columns = "Name") {
        return StoredRows("parent.sde", CLSID_SdeWorkspaceFactory, "SELECT " + columns + " FROM GDB_Replicas ORDER BY ID");
    }
    // The child replica of an exported document.
    ComPtr<IGPReplica> ChildOf(const std::string& document) {
        // Works for plain and zipped documents, as both kinds are read back through it. If the
        // definition cannot be read the result is null, so callers assert on it before use.
        ComPtr<IGdbXmlImport> importer;
        AfCreateInstance(CLSID_GdbXmlImporter, importer);
        ComPtr<IWorkspaceDefinition> definition;
        EXPECT_EQ(importer->ReadDefinition(Utf8ToUtf16(File(document)).c_str(), &definition), S_OK) << document;
        ComPtr<IGPReplica> replica;
        if (definition) definition->get_Replica(&replica);
        return replica;
    }
    bool Exists(const std::string& name) const {
        struct stat st{};
        // lstat looks at the entry itself, not at what it points to, so a link whose target is
        // missing still counts as existing.
        return lstat(File(name).c_str(), &st) == 0;
    }
    void Listen(ComPtr<ICreateReplicaListener> listener) {
        // Listeners are workspace extensions of the parent and stay attached for later creations
        // on the same parent.
        ComPtr<IWorkspaceExtensionsEdit>(parent.Get())->AddExtension(ComPtr<IUnknown>(listener.Get()));
    }

    ComPtr<IWorkspace> parent, child;
    ComPtr<ITable> parcels, owners;
};

TEST_F(Creation, KindAccessAndChildSendsFirstDecideBothStates) {
    struct Case {
        LONG kind;
        tavoReplicaAccessType access;
        VARIANT_BOOL childSendsFirst;
        const char* type;
        const char* parentState;
        tavoReplicaState childState;
    };
    // The flag decides only when both sides may write. With kind 10 a read-only child waits
    // despite VARIANT_TRUE, and a read-only parent makes the child send despite 0. Kinds 5 and 8
    // are stored as type 8, and there the child sends although the flag is 0, for kind 8 even with
    // child-read-only access.
    const Case cases[] = {
        {7, tavoReplicaBothReadWrite, VARIANT_TRUE, "2", "2", tavoReplicaStateSendingData},
        {7, tavoReplicaBothReadWrite, 0, "2", "1", tavoReplicaStateWaitingForData},
        // A flag of 1 is not VARIANT_TRUE: the parent waits, the child does not send.
        {7, tavoReplicaBothReadWrite, 1, "2", "2", tavoReplicaStateWaitingForData},
        {10, tavoReplicaChildReadOnly, VARIANT_TRUE, "2", "1", tavoReplicaStateWaitingForData},
        {10, tavoReplicaParentReadOnly, 0, "2", "2", tavoReplicaStateSendingData},
        {5, tavoReplicaBothReadWrite, 0, "8", "2", tavoReplicaStateSendingData},
        {8, tavoReplicaChildReadOnly, 0, "8", "2", tavoReplicaStateSendingData},
    };
    // One engine serves all the cases in turn, so a state left over from one creation would show
    // up in the next.
    EngineRef engine;
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs its own replica name, by which its row is selected, and its own output
        // file, since an existing file is refused.
        const std::string name = "R" + std::to_string(++n), output = name + ".xml";
        SCOPED_TRACE(name);
        ASSERT_EQ(engine->Create(Describe(c.kind, output), Utf8ToUtf16(name).c_str(), VARIANT_FALSE, c.childSendsFirst, c.access),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        EXPECT_EQ(StoredRows("parent.sde", CLSID_SdeWorkspaceFactory, "SELECT Type, State, AccessType FROM GDB_Replicas WHERE Name = '" + name + "'"),
                  (std::vector<SqlRow>{{c.type, c.parentState, std::to_string(c.access)}}));
        // The child's state exists only in the exported document, while the row read above holds
        // the parent's. Both have to be checked, as the flag of 1 moves them differently.
        ComPtr<IGPReplica> exported = ChildOf(output);
        ASSERT_TRUE(exported);
        tavoReplicaState state{};
        exported->get_ReplicaState(&state);
        EXPECT_EQ(state, c.childState);
        tavoReplicaReconcilePolicyType policy = 0;
        exported->get_ReconcilePolicy(&policy);
        EXPECT_EQ(policy, 3);
    }
}

TEST_F(Creation, RegistersTheReplicaExportsTheChildAndTellsEveryoneInOrder) {
    std::vector<std::string> log;
    Listen(com::MakeObject<ListenerDouble>("audit", log));
    EngineRef engine;
    ComPtr<EngineSink> sink = com::MakeObject<EngineSink>();
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(engine->FindConnectionPoint(IReplicaCreationEvents::iid, &point), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(ComPtr<IUnknown>(sink.Get()), &cookie), S_OK);
    // Both strings contain a part that must not travel on: PASSWORD here and TOKEN in the
    // parent's. The checks below expect SERVER and USER to survive and those two parts to be gone.
    engine->put_ChildConnectionString(u"SERVER=field;PASSWORD=hunter2");
    engine->put_ParentConnectionString(u"SERVER=office;USER=gis;TOKEN=abc");
    // The variant is used only together with this flag. Its value 4 is expected back as the
    // acknowledged generation of the stored replica.
    engine->m_setReplicaVariant = VARIANT_TRUE;
    engine->m_replicaVariant.vt = VT_I4;
    engine->m_replicaVariant.lVal = 4;

    ASSERT_EQ(engine->Create(Describe(10, "crew.zip"), u"Crew", VARIANT_TRUE), S_OK) << Utf16ToUtf8(ErrorText());

    // A second connection sees the committed replica, its datasets and the engine's row.
    const std::vector<SqlRow> rows = StoredRows("parent.sde", CLSID_SdeWorkspaceFactory, "SELECT ID, GUID, Name, Version FROM GDB_Replicas");
    // ASSERT is needed because rows[0] is indexed from here to the end of the test.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2].value_or(""), "Crew");
    EXPECT_EQ(rows[0][3].value_or(""), "DEFAULT");
    EXPECT_EQ(StoredRows("parent.sde", CLSID_SdeWorkspaceFactory, "SELECT Name FROM GDB_ReplicaDatasets ORDER BY Position"),
              (std::vector<SqlRow>{{"Parcels"}, {"Owners"}}));
    // Three rows come from SetUp and the fourth from the engine's own step, so 4 means that its
    // work was committed along with the replica.
    EXPECT_EQ(StoredCount("parent.sde", "Parcels", CLSID_SdeWorkspaceFactory), 4);

    // m_replica is the stored replica, its settings carried into the catalog.
    ComPtr<IReplica> stored;
    ASSERT_EQ(ComPtr<IWorkspaceReplicas>(parent.Get())->get_ReplicaByName(u"Crew", &stored), S_OK);
    BString guid, storedGuid, childConnection;
    engine->m_replica->get_ReplicaGuid(&guid);
    stored->get_ReplicaGuid(&storedGuid);
    // The GUID is compared across the engine's member, the object found by name and the text in
    // the stored row, which ties all three to one replica. Further down the exported child has to
    // carry the same one.
    EXPECT_EQ(guid.view(), storedGuid.view());
    EXPECT_EQ(Utf16ToUtf8(guid.view()), rows[0][1].value_or(""));
    LONGLONG generation = 0;
    stored->get_AcknowledgedGeneration(&generation);
    EXPECT_EQ(generation, 4);
    ComPtr<IReplicaChildConnection>(stored.Get())->get_ChildConnectionString(&childConnection);
    EXPECT_EQ(childConnection.view(), u"SERVER=field");

    // The zipped document carries the child with the parent's connection, without secrets.
    ComPtr<IGPReplica> exported = ChildOf("crew.zip");
    ASSERT_TRUE(exported);
    BString exportedGuid, parentConnection;
    exported->get_ReplicaGuid(&exportedGuid);
    exported->get_ParentConnectionString(&parentConnection);
    EXPECT_EQ(exportedGuid.view(), guid.view());
    EXPECT_EQ(parentConnection.view(), u"SERVER=office;USER=gis");

    // Exactly one call before and one after the creation are expected, in that order; comparing
    // the whole log also catches repeated calls.
    EXPECT_EQ(log, (std::vector<std::string>{"audit before Crew 8", "audit after Crew 8"}));
    EXPECT_EQ(sink->operations, (std::vector<LONG>{tavoReplicaOperationDataExported}));
    // The ID from the stored row appears in the engine's recorded call, so the replica already had
    // its catalog ID when the engine's step ran.
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"workspace null Crew -1 " + rows[0][0].value_or("") + " mappings 3 2"}));
    point->Unadvise(cookie);
}

TEST_F(Creation, AFailureAnywhereLeavesNoReplicaNoFileAndTheStepsError) {
    // The fields with defaults come last, so a row lists only what differs from a creation without
    // faults. The rows are filled by position, so a new field belongs at the end.
    struct Case {
        const char* name;
        LONG kind;
        HRESULT expected;
        const char16_t* error;
        HRESULT doResult = S_OK;
        const char16_t* failElement = u"";
        const char* listenerFails = "";
        int parcelsAfter = 3;
        const char16_t* replicaName = u"Crew";
    };
    // Each row makes a different step fail and expects that step's own code and text to reach the
    // caller. A count of 3 for Parcels shows that the engine's inserted row was rolled back. Kind
    // 9 is refused without an error text.
    const Case cases[] = {
        {"kind 9", 9, REPLICA_E_UNSUPPORTED_KIND, u""},
        {"engine", 10, E_NOTIMPL, u"engine refused", E_NOTIMPL},
        {"export", 10, E_ABORT, u"export refused", S_OK, u"Datasets"},
        {"listener before", 10, E_ACCESSDENIED, u"audit refused", S_OK, u"", "before"},
        // After the commit the replica and file go, the engine's committed row stays.
        {"listener after", 10, E_ACCESSDENIED, u"audit refused", S_OK, u"", "after", 4},
        // The parent's catalog refuses the name when it takes the replica.
        {"empty name", 10, E_INVALIDARG, u"The replica name is not valid.", S_OK, u"", "", 3, u" "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is torn down and built again by hand, so each case starts with new
        // workspaces, no listeners and no output file. The pair has to stay in this order, because
        // the framework calls TearDown once more after the test.
        TearDown();
        SetUp();
        std::vector<std::string> log;
        if (*c.listenerFails) Listen(com::MakeObject<ListenerDouble>("audit", log, c.listenerFails));
        EngineRef engine;
        engine->doResult = c.doResult;
        engine->failElement = c.failElement;
        EXPECT_EQ(engine->Create(Describe(c.kind, "crew.xml"), c.replicaName), c.expected);
        EXPECT_EQ(ErrorText(), c.error);
        EXPECT_EQ(StoredCount("parent.sde", "GDB_Replicas", CLSID_SdeWorkspaceFactory), 0);
        EXPECT_EQ(StoredCount("parent.sde", "GDB_ReplicaDatasets", CLSID_SdeWorkspaceFactory), 0);
        EXPECT_EQ(StoredCount("parent.sde", "Parcels", CLSID_SdeWorkspaceFactory), c.parcelsAfter);
        EXPECT_FALSE(Exists("crew.xml"));
        // The parent is whole again: the same name can be created.
        engine->doResult = S_OK;
        engine->failElement.clear();
        // Cases with a listener are left out, since it is still attached to the parent and would
        // refuse again. Kind 10 covers the rest, with the faults on the engine switched off above.
        if (c.kind == 10 && !*c.listenerFails) {
            EXPECT_EQ(engine->Create(Describe(10, "again.xml"), u"Crew"), S_OK);
        }
    }
}

TEST_F(Creation, AnOutputPathThatExistsIsRefusedBeforeAnythingStartsAndKept) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the engine looks at the path.
    std::ofstream(File("taken.xml")) << "keep me";
    // The link points to a file that does not exist. A check that follows links would find nothing
    // there and let the export write through the link.
    ASSERT_EQ(symlink(File("nowhere.xml").c_str(), File("link.xml").c_str()), 0);
    for (const char* output : {"taken.xml", "link.xml"}) {
        SCOPED_TRACE(output);
        std::vector<std::string> log;
        Listen(com::MakeObject<ListenerDouble>(output, log));
        EngineRef engine;
        EXPECT_EQ(engine->Create(Describe(10, output), u"Crew"), REPLICA_E_OUTPUT_EXISTS);
        // An empty log and no recorded engine call place the refusal ahead of the first event and
        // of the engine's step.
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(engine->calls.empty());
    }
    EXPECT_EQ(StoredCount("parent.sde", "GDB_Replicas", CLSID_SdeWorkspaceFactory), 0);
    std::ifstream in(File("taken.xml"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Besides the refusal itself, the cleanup after it must not delete what was there: the file
    // keeps its text, the link remains and its target was not created.
    EXPECT_EQ(text, "keep me");
    struct stat st{};
    EXPECT_EQ(lstat(File("link.xml").c_str(), &st), 0);
    EXPECT_FALSE(Exists("nowhere.xml"));
}

TEST_F(Creation, BadArgumentsAndAParentThatCannotBeFoundCreateNothing) {
    ComPtr<IWorkspace> other = NewWorkspace("other.sde", CLSID_SdeWorkspaceFactory);
    ComPtr<ITable> elsewhere = NewTable(other, u"Elsewhere");
    EngineRef engine;
    EXPECT_EQ(engine->Create(nullptr, u"Crew"), E_INVALIDARG);
    EXPECT_EQ(engine->Create(Describe(10, "a.xml"), nullptr), E_INVALIDARG);
    // The two tables belong to different workspaces, so there is no single parent to create the
    // replica in.
    EXPECT_EQ(engine->Create(Describe(10, "b.xml", {parcels.Get(), elsewhere.Get()}), u"Crew"), E_FAIL);
    EXPECT_EQ(StoredCount("parent.sde", "GDB_Replicas", CLSID_SdeWorkspaceFactory), 0);
    EXPECT_FALSE(Exists("a.xml"));
    EXPECT_FALSE(Exists("b.xml"));
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(Creation, TheBaseStartsEmptyAndKeepsWhatIsPut) {
    EngineRef engine;
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(engine->get_IsOutputTransportFile(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // Set back to VARIANT_TRUE so that the next getter has to write the value itself, not profit
    // from the previous one.
    flag = VARIANT_TRUE;
    EXPECT_EQ(engine->get_ResolveDatasetNameConflicts(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // Both getters have the same signature, so one loop over member pointers checks them alike. A
    // text that was never put comes back as an allocated empty string, not null.
    for (auto get : {&ReplicationBase::get_ParentConnectionString, &ReplicationBase::get_ChildConnectionString}) {
        BString text;
        // The engine is dereferenced first because EngineRef offers only the arrow operator, which
        // cannot be combined with a member pointer.
        EXPECT_EQ(((*engine.engine).*get)(&text), S_OK);
        EXPECT_NE(text.Get(), nullptr);
        EXPECT_EQ(text.view(), u"");
        EXPECT_EQ(((*engine.engine).*get)(nullptr), E_POINTER);
    }
    EXPECT_EQ(engine->get_IsOutputTransportFile(nullptr), E_POINTER);
    EXPECT_EQ(engine->get_ResolveDatasetNameConflicts(nullptr), E_POINTER);
    EXPECT_NE(engine->m_replicaFileLog, nullptr);
    EXPECT_EQ(engine->m_childSendsData, VARIANT_TRUE);
    EXPECT_EQ(engine->m_childReconcilePolicy, 1);
    EXPECT_EQ(std::u16string(engine->GetClassNameW()), u"ReplicationBase");

    // 7 is neither of the two VARIANT_BOOL values; getting it back shows that the flag is stored
    // as given and not normalized.
    engine->put_IsOutputTransportFile(7);
    engine->get_IsOutputTransportFile(&flag);
    EXPECT_EQ(flag, 7);
    engine->put_ChildConnectionString(u"SERVER=field");
    BString text;
    engine->get_ChildConnectionString(&text);
    EXPECT_EQ(text.view(), u"SERVER=field");

    // Reached through its own interfaces by the engine's query.
    ComPtr<IReplicaCreateImpl> settings;
    // The pointer receives a reference of its own. It is declared after the engine and so gives
    // that reference back first.
    EXPECT_EQ(engine->QueryInterface(IReplicaCreateImpl::iid, reinterpret_cast<void**>(&settings)), S_OK);
}

TEST_F(Creation, TheReplicaElementGetsTheChildsSettingsAndOtherElementsNothing) {
    EngineRef engine;
    // A real creation comes first because it fills m_replica, from which the child for the element
    // is derived.
    EXPECT_EQ(engine->Create(Describe(10, "crew.xml"), u"Crew"), S_OK) << Utf16ToUtf8(ErrorText());
    // An element without the replica side, or none, is left alone without asking for the child.
    ComPtr<IReplica> replica = engine->m_replica;
    // With m_replica empty, an attempt to derive the child would have nothing to work on, so S_OK
    // shows that these elements are passed over earlier. The replica is put back for the loop.
    engine->m_replica = nullptr;
    EXPECT_EQ(engine->BeforeStartElement(u"Table", u"", ComPtr<IUnknown>(parcels.Get()), nullptr), S_OK);
    EXPECT_EQ(engine->BeforeStartElement(u"Replica", u"", nullptr, nullptr), S_OK);
    engine->m_replica = replica;

    // Catches the child that the base puts on the element, so the test can inspect it without
    // writing a document.
    struct ReplicaElement final : com::Object<IReplicaElement> {
        HRESULT putref_Replica(IGPReplica* r) override {
            child = r;
            return S_OK;
        }
        HRESULT get_Replica(IGPReplica** r) override { return child.CopyTo(r); }
        ComPtr<IGPReplica> child;
    };
    // Never put: the child's parent connection stays as the child side has it; put empty:
    // the child gets the empty text.
    for (bool put : {false, true}) {
        ComPtr<ReplicaElement> element = com::MakeObject<ReplicaElement>();
        if (put) engine->put_ParentConnectionString(u"");
        // Only VARIANT_TRUE itself makes the child send; a value of 1 leaves it waiting, as in the
        // case table of the first test.
        engine->m_childSendsData = put ? VARIANT_TRUE : 1;
        ASSERT_EQ(engine->BeforeStartElement(u"Replica", u"", static_cast<IReplicaElement*>(element.Get()), nullptr), S_OK);
        ASSERT_TRUE(element->child);
        tavoReplicaState state{};
        element->child->get_ReplicaState(&state);
        EXPECT_EQ(state, put ? tavoReplicaStateSendingData : tavoReplicaStateWaitingForData);
        BString connection;
        element->child->get_ParentConnectionString(&connection);
        EXPECT_EQ(connection.view(), u"");
    }
}

TEST_F(Creation, ListenersAreToldInOrderUntilOneFails) {
    std::vector<std::string> log;
    Listen(com::MakeObject<ListenerDouble>("first", log));
    // A table is no listener. It sits between the first and the second one to show that such an
    // extension is skipped and does not end the round.
    ComPtr<IWorkspaceExtensionsEdit>(parent.Get())->AddExtension(ComPtr<IUnknown>(parcels.Get()));
    Listen(com::MakeObject<ListenerDouble>("second", log, "after"));
    // The second listener refuses only the "after" event. All three therefore hear "before", while
    // the third is missing from the "after" lines in the log.
    Listen(com::MakeObject<ListenerDouble>("third", log));
    EXPECT_EQ(Engine::Fire(true, parent), S_OK);
    EXPECT_EQ(Engine::Fire(false, parent), E_ACCESSDENIED);
    EXPECT_EQ(ErrorText(), u"second refused");
    EXPECT_EQ(log, (std::vector<std::string>{"first before Crew 8", "second before Crew 8", "third before Crew 8",
                                             "first after Crew 8", "second after Crew 8"}));
    EXPECT_EQ(Engine::Fire(true, nullptr), E_POINTER);
    // No extension was added to the child workspace, and a workspace without listeners is a
    // success, unlike a null workspace.
    EXPECT_EQ(Engine::Fire(true, child), S_OK);
}

}  // namespace
}  // namespace gdbtest
