/*
 * Tests the life of a replica from generation to removal. A replica is generated from a
 * description and its mappings, and becomes part of a workspace only when RegisterReplica stores
 * it and gives it an id. Several tests then read the geodatabase file directly through SQLite, so
 * they check what was written and not just what the objects report. Others cover name conflicts,
 * the filtering of connection strings, the child side of a replica, generation numbers, workspace
 * extensions and the replica log table.
 */
#include <string>

#include "platform/gdb/Replica.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/ConnectionInfo.h"
#include "platform/zendar/GDBReplicationUtil.h"
#include "platform/zendar/ReplicaLogNames.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/SqliteFile.h"

namespace gdbtest {
namespace {

using testing_support::SqliteFile;
using testing_support::SqlRow;

class Replicas : public GdbTest {
protected:
    // The tables exist before any replica is made, because Generate opens them by name.
    void SetUp() override {
        GdbTest::SetUp();
        parent = NewWorkspace("parent.geodatabase");
        parcels = NewTable(parent, u"Parcels");
        owners = NewTable(parent, u"Owners");
    }
    // The file as a plain path, for checks that bypass the workspace and query SQLite itself.
    std::string File(const char* name) const { return (m_dir / name).string(); }

    // A parent replica of Parcels and Owners made as replica creation makes it.
    ComPtr<IReplica> Generate(const char16_t* name, IWorkspace* ws = nullptr) {
        // Another workspace may be passed, but it must already hold tables named Parcels and
        // Owners.
        if (!ws) ws = parent;
        ComPtr<IEnumNameEdit> names;
        EXPECT_EQ(AfCreateInstance(CLSID_NamesEnumerator, names), S_OK);
        for (const char16_t* table : {u"Parcels", u"Owners"}) {
            ComPtr<ITable> t;
            ComPtr<IFeatureWorkspace>(ws)->OpenTable(table, &t);
            ComPtr<IName> n;
            if (t) ComPtr<IDataset>(t.Get())->get_FullName(&n);
            if (n) names->Add(n);
        }
        // The child workspace is created on the first call and shared by later ones, so a test can
        // generate several replicas without making the same file twice.
        ComPtr<IWorkspace> target = child ? child : (child = NewWorkspace("child.geodatabase"));
        ComPtr<IName> targetName;
        ComPtr<IDataset>(target.Get())->get_FullName(&targetName);
        ComPtr<IReplicaDescription> description;
        EXPECT_EQ(AfCreateInstance(CLSID_ReplicaDescription, description), S_OK);
        EXPECT_EQ(description->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(targetName.Get()),
                                    tavoModelTypeFullGeodatabase),
                  S_OK);
        ComPtr<IEnumNameMapping> mappings;
        ComPtr<IReplicaDescriptionNameMappings>(description.Get())->get_NameMappings(&mappings);
        ComPtr<IReplica> replica;
        // The result is not yet stored in ws; that takes a call to Register.
        EXPECT_EQ(GDBReplicationUtil::GenerateReplica(ws, description, mappings, name, 45000.5, nullptr, u"", 2,
                                                      tavoReplicaBothReadWrite, 1, tavoReplicaStateSendingData, &replica),
                  S_OK);
        return replica;
    }
    // Returns the id given by the workspace. If registration fails, the error text is added to the
    // test output and the test continues.
    LONG Register(IReplica* replica, IWorkspace* ws = nullptr) {
        LONG id = -1;
        EXPECT_EQ(ComPtr<IWorkspaceReplicasAdmin>(ws ? ws : parent.Get())->RegisterReplica(replica, &id), S_OK)
            << Utf16ToUtf8(ErrorText());
        return id;
    }
    static std::u16string Name(IReplica* r) {
        BString n;
        r->get_Name(&n);
        return std::u16string(n.view());
    }

    // parent is ready after SetUp; child stays null until the first call to Generate.
    ComPtr<IWorkspace> parent, child;
    ComPtr<ITable> parcels, owners;
};

TEST_F(Replicas, AreStoredReadBackByAnotherConnectionFoundAndRemoved) {
    ComPtr<IReplica> replica = Generate(u"Field crew");
    EXPECT_EQ(Register(replica), 1);
    LONG id = 0;
    replica->get_ReplicaID(&id);
    EXPECT_EQ(id, 1);
    BString guid;
    replica->get_ReplicaGuid(&guid);

    // Opened after registration, so the rows below are what has reached the file. The GUID is
    // compared with the one the live object reports.
    SqliteFile file(File("parent.geodatabase"));
    EXPECT_EQ(file.Rows("SELECT ID, Name, GUID, Role, Type, AccessType, State, ReconcilePolicy FROM GDB_Replicas"),
              (std::vector<SqlRow>{{"1", "Field crew", Utf16ToUtf8(guid.view()), "1", "2", "3", "1", "1"}}));
    EXPECT_EQ(file.Rows("SELECT Name, Type, TargetName FROM GDB_ReplicaDatasets ORDER BY Position"),
              (std::vector<SqlRow>{{"Parcels", "10", "Parcels"}, {"Owners", "10", "Owners"}}));

    ComPtr<IWorkspaceReplicas> container(parent.Get());
    ComPtr<IReplica> byName, byId;
    // Stored as Field crew and found as FIELD CREW: the lookup by name ignores case.
    ASSERT_EQ(container->get_ReplicaByName(u"FIELD CREW", &byName), S_OK);
    ASSERT_EQ(container->get_ReplicaByID(1, &byId), S_OK);
    // Both ways of finding the replica must give the same stored content, including its two
    // datasets.
    for (IReplica* r : {byName.Get(), byId.Get()}) {
        BString g;
        r->get_ReplicaGuid(&g);
        EXPECT_EQ(g.view(), guid.view());
        tavoReplicaRole role;
        r->get_ReplicaRole(&role);
        EXPECT_EQ(role, tavoReplicaRoleParent);
        VARIANT created;
        r->get_CreationDate(&created);
        // The half is noon in an OLE date, so the time of day has to survive storage along with
        // the day.
        EXPECT_EQ(created.date, 45000.5);
        ComPtr<IEnumReplicaDataset> datasets;
        r->get_ReplicaDatasets(&datasets);
        ComPtr<IReplicaDataset> d;
        int n = 0;
        while (datasets->Next(&d) == S_OK) ++n;
        EXPECT_EQ(n, 2);
    }
    LONG kind = 0;
    EXPECT_EQ(container->get_ReplicaKind(u"field crew", &kind), S_OK);
    // The 2 that Generate passes to GenerateReplica comes back here as the kind.
    EXPECT_EQ(kind, 2);
    ComPtr<IReplica> none;
    EXPECT_EQ(container->get_ReplicaByName(u"Office", &none), S_FALSE);
    EXPECT_EQ(none, nullptr);

    // Removed after the commit that stored it; a second removal finds nothing.
    ComPtr<IWorkspaceReplicasAdmin> admin(parent.Get());
    EXPECT_EQ(admin->UnregisterReplica(replica, -1), S_OK);
    // S_FALSE rather than an error, so removal may be repeated. The dataset rows must go with the
    // replica row, which the two counts below check.
    EXPECT_EQ(admin->UnregisterReplica(replica, -1), S_FALSE);
    EXPECT_EQ(RawCount(File("parent.geodatabase"), "GDB_Replicas"), 0);
    EXPECT_EQ(RawCount(File("parent.geodatabase"), "GDB_ReplicaDatasets"), 0);
    // Ids are never reused.
    EXPECT_EQ(Register(Generate(u"Field crew")), 2);
}

// Registration joins a transaction that is already open: the replica is found by name while the
// transaction runs, and neither lookup nor file shows it after the abort.
TEST_F(Replicas, AddedInAnAbortedTransactionAreGone) {
    ComPtr<ITransactions> tx(parent.Get());
    ASSERT_EQ(tx->StartTransaction(), S_OK);
    EXPECT_EQ(Register(Generate(u"Draft")), 1);
    ComPtr<IReplica> inside;
    EXPECT_EQ(ComPtr<IWorkspaceReplicas>(parent.Get())->get_ReplicaByName(u"Draft", &inside), S_OK);
    ASSERT_EQ(tx->AbortTransaction(), S_OK);
    ComPtr<IReplica> after;
    EXPECT_EQ(ComPtr<IWorkspaceReplicas>(parent.Get())->get_ReplicaByName(u"Draft", &after), S_FALSE);
    EXPECT_EQ(RawCount(File("parent.geodatabase"), "GDB_Replicas"), 0);
}

TEST_F(Replicas, ANameTakenWithoutCaseIsRefusedUnlessOwnersDiffer) {
    Register(Generate(u"Crew"));
    // Starts at 7 to show that a refused registration overwrites the output with -1.
    LONG id = 7;
    EXPECT_EQ(ComPtr<IWorkspaceReplicasAdmin>(parent.Get())->RegisterReplica(Generate(u"CREW"), &id), GDB_E_REPLICA_EXISTS);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(RawCount(File("parent.geodatabase"), "GDB_Replicas"), 1);

    // With owner-qualified names, owners keep replicas of the same name apart.
    ComPtr<IWorkspace> server = NewWorkspace("parent.sde", CLSID_SdeWorkspaceFactory);
    NewTable(server, u"Parcels");
    NewTable(server, u"Owners");
    // Three replicas that differ in owner: alice and bob may each have a Crew, but BOB with crew
    // collides with bob because owner and name are both compared without case.
    ComPtr<IReplica> alices = Generate(u"Crew", server), bobs = Generate(u"Crew", server), again = Generate(u"crew", server);
    ComPtr<IReplicaEdit>(alices.Get())->put_Owner(u"alice");
    ComPtr<IReplicaEdit>(bobs.Get())->put_Owner(u"bob");
    ComPtr<IReplicaEdit>(again.Get())->put_Owner(u"BOB");
    EXPECT_EQ(Register(alices, server), 1);
    EXPECT_EQ(Register(bobs, server), 2);
    EXPECT_EQ(ComPtr<IWorkspaceReplicasAdmin>(server.Get())->RegisterReplica(again, &id), GDB_E_REPLICA_EXISTS);
    // The same replica twice is refused by its GUID.
    EXPECT_EQ(ComPtr<IWorkspaceReplicasAdmin>(server.Get())->RegisterReplica(alices, &id), GDB_E_REPLICA_EXISTS);
    ComPtr<IReplica> found;
    // The owner prefix chooses between the two replicas called Crew. Alice's was registered first,
    // so a lookup that ignored the prefix could return hers.
    ASSERT_EQ(ComPtr<IWorkspaceReplicas>(server.Get())->get_ReplicaByName(u"Bob.Crew", &found), S_OK);
    BString owner;
    found->get_Owner(&owner);
    EXPECT_EQ(owner.view(), u"bob");
}

TEST_F(Replicas, ConnectionStringsKeepNoSecrets) {
    ComPtr<IReplica> replica = Generate(u"Crew");
    // Pairs are judged by name, so api_token and ClientSecret go as well as PASSWORD, and the
    // remaining pairs keep their order.
    ComPtr<IReplicaChildConnection>(replica.Get())
        ->put_ChildConnectionString(u"SERVER=gis;USER=crew;PASSWORD=hunter2;api_token=abc;ClientSecret=xyz;VERSION=sde.DEFAULT");
    Register(replica);
    SqliteFile file(File("parent.geodatabase"));
    EXPECT_EQ(file.Rows("SELECT ChildConnection FROM GDB_Replicas"),
              (std::vector<SqlRow>{{"SERVER=gis;USER=crew;VERSION=sde.DEFAULT"}}));
    ComPtr<IGPReplica> childSide;
    ASSERT_EQ(GDBReplicationUtil::GetChildReplicaFromParentReplica(replica, &childSide), S_OK);
    // The parent connection string of the child side is filtered too, here before anything is
    // registered.
    childSide->put_ParentConnectionString(u"Password=p;SERVER=gis");
    BString text;
    childSide->get_ParentConnectionString(&text);
    EXPECT_EQ(text.view(), u"SERVER=gis");
}

TEST(ConnectionStrings, LoseThePairsWhoseNamesHoldSecrets) {
    // Secret names match in any case and also as part of a longer name, like SECRETKEY. Empty
    // pairs and stray semicolons disappear, so TOKEN=;SECRETKEY=s;c=3; is reduced to c=3.
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"", u""},
        {u"PASSWORD=x", u""},
        {u"a=1;PassWord=x;b=2", u"a=1;b=2"},
        {u"TOKEN=;SECRETKEY=s;c=3;", u"c=3"},
        {u"user=password", u"user=password"},  // a value that says PASSWORD is no secret
        {u";;d=4", u"d=4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GDBReplicationUtil::WithoutSecrets(String(c.in)).view(), std::u16string_view(c.out)) << Utf16ToUtf8(c.in);
}

// The shared GUID is what ties the two sides together. State and policy belong to each side, so
// changing them on the child must not reach the parent.
TEST_F(Replicas, TheChildSideSharesTheGuidAndNameAndTakesItsOwnSettings) {
    ComPtr<IReplica> replica = Generate(u"Crew");
    ComPtr<IGPReplica> side;
    ASSERT_EQ(GDBReplicationUtil::GetChildReplicaFromParentReplica(replica, &side), S_OK);
    BString a, b, n;
    replica->get_ReplicaGuid(&a);
    side->get_ReplicaGuid(&b);
    side->get_Name(&n);
    EXPECT_EQ(a.view(), b.view());
    EXPECT_EQ(n.view(), u"Crew");
    tavoReplicaRole role;
    side->get_ReplicaRole(&role);
    EXPECT_EQ(role, tavoReplicaRoleChild);
    side->put_ReplicaState(tavoReplicaStateWaitingForData);
    side->put_ReconcilePolicy(2);
    tavoReplicaState state;
    LONG policy;
    side->get_ReplicaState(&state);
    side->get_ReconcilePolicy(&policy);
    EXPECT_EQ(state, tavoReplicaStateWaitingForData);
    EXPECT_EQ(policy, 2);
    replica->get_ReplicaState(&state);
    EXPECT_EQ(state, tavoReplicaStateSendingData);  // the parent keeps its own
}

TEST_F(Replicas, GenerationsTakeIntegersAndSurviveTheCatalog) {
    ComPtr<IReplica> replica = Generate(u"Crew");
    EXPECT_EQ(replica->put_SourceGeneration(I4(5)), S_OK);
    // 1 << 40 does not fit in 32 bits, so a narrower variable or column would lose it.
    EXPECT_EQ(replica->put_TargetGeneration(I8(1LL << 40)), S_OK);
    // A string is refused even when it spells a number.
    Var text(u"7");
    EXPECT_EQ(replica->put_AcknowledgedGeneration(text.v), E_INVALIDARG);
    Register(replica);
    ComPtr<IReplica> back;
    ComPtr<IWorkspaceReplicas>(parent.Get())->get_ReplicaByID(1, &back);
    LONGLONG s = 0, t = 0, k = -1;
    back->get_SourceGeneration(&s);
    back->get_TargetGeneration(&t);
    back->get_AcknowledgedGeneration(&k);
    EXPECT_EQ(s, 5);
    EXPECT_EQ(t, 1LL << 40);
    // Still 0, since the refused value was never stored. k starts at -1 so that the zero must come
    // from the getter.
    EXPECT_EQ(k, 0);
}

TEST_F(Replicas, ExtensionsAddedToAWorkspaceAreListedInOrder) {
    ComPtr<IWorkspaceExtensionManager> list(parent.Get());
    LONG count = -1;
    ASSERT_EQ(list->get_ExtensionCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    ComPtr<IWorkspaceExtensionsEdit> edit(parent.Get());
    // Tables stand in for extensions here; the list takes plain IUnknown pointers.
    ComPtr<IUnknown> first(parcels.Get()), second(owners.Get());
    EXPECT_EQ(edit->AddExtension(first), S_OK);
    EXPECT_EQ(edit->AddExtension(second), S_OK);
    EXPECT_EQ(edit->AddExtension(nullptr), E_POINTER);
    list->get_ExtensionCount(&count);
    // The refused null was not counted, which leaves indexes 0 and 1 valid and makes 2 and -1
    // errors.
    EXPECT_EQ(count, 2);
    ComPtr<IUnknown> item;
    EXPECT_EQ(list->get_Extension(1, &item), S_OK);
    EXPECT_EQ(item, second);
    EXPECT_EQ(list->get_Extension(2, &item), E_INVALIDARG);
    EXPECT_EQ(list->get_Extension(-1, &item), E_INVALIDARG);
}

// The fixture never creates this table, so finding it shows that it comes with a new workspace.
TEST_F(Replicas, EveryWorkspaceHasTheReplicaLog) {
    ComPtr<ITable> log;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(parent.Get())->OpenTable(c_tnReplicaLog, &log), S_OK);
    ComPtr<IFields> fields;
    log->get_Fields(&fields);
    for (LPCOLESTR name : {c_fnReplicaLogReplicaID, c_fnReplicaLogEvent, c_fnReplicaLogErrorCode, c_fnReplicaLogDate,
                           c_fnReplicaLogSourceBeginGen, c_fnReplicaLogSourceEndGen, c_fnReplicaLogTargetGen}) {
        // FindField reports a missing field through the index, so a value of 0 or more means that
        // the field exists.
        LONG index = -1;
        fields->FindField(name, &index);
        EXPECT_GE(index, 0) << Utf16ToUtf8(name);
    }
    // A generation not written keeps -1.
    ComPtr<IRowBuffer> buffer;
    ASSERT_EQ(log->CreateRowBuffer(&buffer), S_OK);
    LONG index = -1;
    fields->FindField(c_fnReplicaLogTargetGen, &index);
    Var value;
    // Nothing has been set in this new buffer, so the value read is the field's default.
    buffer->get_Value(index, &value);
    EXPECT_EQ(value.v.lVal, -1);
}

}  // namespace
}  // namespace gdbtest
