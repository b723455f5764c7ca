/*
 * Checks a feature dataset's membership, deletion, naming and versioning flag, first in a live
 * workspace and then after the same workspace is opened again. The inner block creates two
 * datasets, two tables and a relationship class, and its closing brace releases the pointers, so
 * the second half works from what was stored. A helper turns the dataset's enumeration into a list
 * of names to compare.
 */
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/BString.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

class FeatureDatasets : public GdbTest {
protected:
    // A null enumerator gives an empty list, so a failed get_Datasets shows up as a failed
    // comparison too.
    static std::vector<std::u16string> Members(IFeatureDataset* d) {
        std::vector<std::u16string> names;
        ComPtr<IEnumDataset> e;
        EXPECT_EQ(d->get_Datasets(&e), S_OK);
        ComPtr<IDataset> m;
        while (e && e->Next(&m) == S_OK) {
            BString n;
            m->get_Name(&n);
            names.emplace_back(n.view());
        }
        return names;
    }
};

TEST_F(FeatureDatasets, MembersInCreationOrderAfterAReopen) {
    {
        ComPtr<IWorkspace> ws = NewWorkspace("test.sde", CLSID_SdeWorkspaceFactory);
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        ComPtr<IFeatureDataset> d, other;
        ASSERT_EQ(fws->CreateFeatureDataset(u"Landbase", nullptr, &d), S_OK) << Utf16ToUtf8(ErrorText());
        ASSERT_EQ(fws->CreateFeatureDataset(u"Other", nullptr, &other), S_OK);
        ComPtr<ITable> parcels = NewTable(ws, u"Parcels");
        ComPtr<ITable> owners = NewTable(ws, u"Owners");
        ComPtr<IRelationshipClass> r;
        ASSERT_EQ(fws->CreateRelationshipClass(u"ParcelOwners", ComPtr<IObjectClass>(parcels.Get()),
                                               ComPtr<IObjectClass>(owners.Get()), u"", u"", tavoRelCardinalityOneToMany,
                                               tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID",
                                               u"", u"VALUE", u"", &r),
                  S_OK);
        // Joined out of creation order: listed in creation order.
        EXPECT_EQ(d->AddDataset(ComPtr<IDataset>(r.Get())), S_OK);
        EXPECT_EQ(d->AddDataset(ComPtr<IDataset>(owners.Get())), S_OK);
        // A repeated add is answered with S_FALSE, not an error. A member of one feature dataset
        // cannot join another, and a feature dataset cannot be a member itself.
        EXPECT_EQ(d->AddDataset(ComPtr<IDataset>(owners.Get())), S_FALSE);
        EXPECT_EQ(other->AddDataset(ComPtr<IDataset>(owners.Get())), E_INVALIDARG);
        EXPECT_EQ(other->AddDataset(ComPtr<IDataset>(d.Get())), E_INVALIDARG);
        ErrorText();
        ComPtr<IFeatureDataset> again;
        // The lookup ignores case and hands back the object already open.
        ASSERT_EQ(fws->OpenFeatureDataset(u"LANDBASE", &again), S_OK);
        EXPECT_TRUE(IsSameObject(again.Get(), d.Get()));
        // Landbase holds ParcelOwners and Owners here; Other is empty, as both adds to it were
        // refused.
        EXPECT_EQ(ComPtr<IDataset>(d.Get())->Delete(), GDB_E_CONSTRAINT);
        EXPECT_EQ(ComPtr<IDataset>(other.Get())->Delete(), S_OK);
        ErrorText();
        // It is no table, and a registered dataset.
        ComPtr<ITable> none;
        EXPECT_EQ(fws->OpenTable(u"Landbase", &none), GDB_E_TABLE_NOT_FOUND);
        ErrorText();
        ASSERT_EQ(ComPtr<IVersionedObject>(d.Get())->RegisterAsVersioned(VARIANT_TRUE), S_OK);
    }
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(OpenWorkspace("test.sde", CLSID_SdeWorkspaceFactory, &ws), S_OK);
    ComPtr<IFeatureDataset> d;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->OpenFeatureDataset(u"Landbase", &d), S_OK);
    // Owners was added second but created first, so it leads the list.
    EXPECT_EQ(Members(d), (std::vector<std::u16string>{u"Owners", u"ParcelOwners"}));
    VARIANT_BOOL registered = VARIANT_FALSE;
    ComPtr<IVersionedObject>(d.Get())->get_IsRegisteredAsVersioned(&registered);
    EXPECT_EQ(registered, VARIANT_TRUE);
    tavoDatasetType type;
    ComPtr<IDataset>(d.Get())->get_Type(&type);
    EXPECT_EQ(type, tavoDTFeatureDataset);
    // Its full name opens it again.
    ComPtr<IName> name;
    ComPtr<IDataset>(d.Get())->get_FullName(&name);
    ComPtr<IUnknown> opened;
    ASSERT_EQ(name->Open(&opened), S_OK);
    EXPECT_TRUE(IsSameObject(opened.Get(), d.Get()));
    ComPtr<IFeatureDataset> missing;
    // Parcels is a plain table, so it is not found as a feature dataset, yet its name is taken
    // whatever the case. SQLite keeps names that begin with sqlite_ for itself.
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->OpenFeatureDataset(u"Parcels", &missing), GDB_E_TABLE_NOT_FOUND);
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->CreateFeatureDataset(u"sqlite_x", nullptr, &missing), E_INVALIDARG);
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->CreateFeatureDataset(u"parcels", nullptr, &missing), GDB_E_TABLE_EXISTS);
    ErrorText();
}

}  // namespace
}  // namespace gdbtest
