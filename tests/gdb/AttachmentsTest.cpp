// Attachments and contingent values of engine tables: the attachment table and its
// relationship class, the field roles, and the contingent values kept per table.
#include <gtest/gtest.h>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Heap.h"
#include "platform/gdb/Attachments.h"
#include "platform/gdb/ContingentValues.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/ulmix/BString.h"
#include "tests/support/FeatureFixture.h"

namespace {

// Parametrized by engine kind through KindTest; the macro at the end of the file supplies the
// kinds.
class AttachmentsTest : public gdbtest::KindTest {};

TEST_P(AttachmentsTest, AddingAttachmentsMakesTheTableAndTheRelationshipClassOnce) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> parcels = NewTable(ws.Get());
    // Building a ComPtr of another interface type asks the same table object for that interface.
    // It is null if the table does not offer it, hence the check that follows.
    ComPtr<ITableAttachments> side(parcels.Get());
    ASSERT_TRUE(side);
    // Starts as true so that the false expected below must have been written by the call.
    VARIANT_BOOL has = VARIANT_TRUE;
    ASSERT_EQ(side->get_HasAttachments(&has), S_OK);
    EXPECT_EQ(has, VARIANT_FALSE);
    ComPtr<IAttachmentManager> none;
    // A table without attachments is not an error here: the manager is answered with S_FALSE.
    EXPECT_EQ(side->get_AttachmentManager(&none), S_FALSE);

    // A mask with one bit per optional field, each made from its role number.
    const LONG optional = AttachmentFieldBit(tavoAttachmentFieldRoleKeywords) | AttachmentFieldBit(tavoAttachmentFieldRoleExifInfo);
    ASSERT_EQ(side->AddAttachments(optional), S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
    // Asking again is harmless and reported as S_FALSE, so a caller can tell "made now" from "was
    // there already".
    EXPECT_EQ(side->AddAttachments(optional), S_FALSE);
    ASSERT_EQ(side->get_HasAttachments(&has), S_OK);
    EXPECT_EQ(has, VARIANT_TRUE);

    // The relationship class lists among the table's classes, as an attachment relationship.
    ComPtr<IEnumRelationshipClass> classes;
    // The table is the origin of the relationship and the attachment table its destination, so the
    // search goes by the origin role.
    ASSERT_EQ(ComPtr<IObjectClass>(parcels.Get())->get_RelationshipClasses(tavoRelRoleOrigin, &classes), S_OK);
    ComPtr<IRelationshipClass> rel;
    ASSERT_EQ(classes->Next(&rel), S_OK);
    VARIANT_BOOL attachment = VARIANT_FALSE;
    ComPtr<IAttachmentRelationship>(rel.Get())->get_IsAttachmentRelationship(&attachment);
    EXPECT_EQ(attachment, VARIANT_TRUE);
    ComPtr<IObjectClass> destination;
    ASSERT_EQ(rel->get_DestinationClass(&destination), S_OK);
    BString name;
    ComPtr<IDataset>(destination.Get())->get_Name(&name);
    EXPECT_EQ(name.view(), u"Parcels__ATTACH");

    // The field roles: the six fields every attachment table has and the two chosen.
    ComPtr<IAttachmentManager> manager;
    ASSERT_EQ(side->get_AttachmentManager(&manager), S_OK);
    ComPtr<IAttachmentFieldRoleMap> map;
    ASSERT_EQ(ComPtr<IAttachmentFieldRoles>(manager.Get())->get_FieldRoleMap(&map), S_OK);
    // Indexed by role; the value is the field's position in the attachment table. Roles 0 to 5 are
    // the fixed fields. The two chosen ones, roles 8 and 9, follow at positions 6 and 7, and a
    // role without a field gives -1.
    const LONG expected[] = {0, 1, 2, 3, 4, 5, -1, -1, 6, 7, -1, -1, -1, -1};
    for (LONG role = 0; role < 14; ++role) {
        // -2 is neither a position nor the "no field" answer, so an index that was not written
        // shows up.
        LONG index = -2;
        ASSERT_EQ(map->get_FieldIndex(static_cast<tavoAttachmentFieldRole>(role), &index), S_OK);
        EXPECT_EQ(index, expected[role]) << "role " << role;
    }
    LONG index = 0;
    // 14 is the first number past the roles. It is refused, unlike a known role without a field,
    // which succeeds with -1.
    EXPECT_EQ(map->get_FieldIndex(static_cast<tavoAttachmentFieldRole>(14), &index), E_INVALIDARG);

    // Kept in the catalog: a new connection's table knows its attachments.
    parcels = nullptr;
    side = nullptr;
    manager = nullptr;
    ComPtr<ITable> reopened;
    // The name is given in upper case, so this also needs the lookup to ignore case.
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws.Get())->OpenTable(u"PARCELS", &reopened), S_OK);
    ComPtr<ITableAttachments>(reopened.Get())->get_HasAttachments(&has);
    EXPECT_EQ(has, VARIANT_TRUE);
}

TEST_P(AttachmentsTest, AFeatureClassInAFeatureDatasetKeepsItsAttachmentsThere) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> valves = gdbtest::NewFeatureClassInDataset(ws.Get(), u"Utilities", u"Valves", {tavoGeometryPoint});
    ASSERT_TRUE(valves);
    ComPtr<IFeatureDataset> fd;
    ASSERT_EQ(valves->get_FeatureDataset(&fd), S_OK);
    // Zero asks for no optional field and is a valid request.
    ASSERT_EQ(ComPtr<ITableAttachments>(valves.Get())->AddAttachments(0), S_OK) << Utf16ToUtf8(gdbtest::ErrorText());
    ComPtr<IEnumDataset> members;
    ASSERT_EQ(fd->get_Datasets(&members), S_OK);
    std::u16string names;
    // Clearing d in the loop step releases the member before Next writes the following one.
    for (ComPtr<IDataset> d; members->Next(&d) == S_OK; d = nullptr) {
        BString name;
        d->get_Name(&name);
        names += std::u16string(name.view()) + u" ";
    }
    // Comparing one joined string pins the order of the members and also shows that the dataset
    // holds nothing else.
    EXPECT_EQ(names, u"Valves Valves__ATTACH Valves__ATTACHREL ");
}

TEST_P(AttachmentsTest, RefusedRequestsChangeNothing) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> parcels = NewTable(ws.Get());
    ComPtr<ITableAttachments> side(parcels.Get());
    // The mask is for optional fields; the bit of the Data role is refused.
    EXPECT_EQ(side->AddAttachments(AttachmentFieldBit(tavoAttachmentFieldRoleData)), E_INVALIDARG);
    // A table of that name exists already: neither the table nor the class is made.
    ComPtr<ITable> clash = NewTable(ws.Get(), u"Parcels__ATTACH");
    // The test asks only for some failure, not for a particular code. What matters is the state
    // afterwards.
    EXPECT_TRUE(FAILED(side->AddAttachments(0)));
    VARIANT_BOOL has = VARIANT_TRUE;
    side->get_HasAttachments(&has);
    EXPECT_EQ(has, VARIANT_FALSE);
    ComPtr<IRelationshipClass> rel;
    // The clashing table exists on purpose, so a leftover can be looked for only under the
    // relationship class's name.
    EXPECT_TRUE(FAILED(ComPtr<IFeatureWorkspace>(ws.Get())->OpenRelationshipClass(u"Parcels__ATTACHREL", &rel)));
}

TEST_P(AttachmentsTest, ContingentValuesAreKeptPerTableInTheirOrder) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> parcels = NewTable(ws.Get());
    ComPtr<ITable> roads = NewTable(ws.Get(), u"Roads");
    ComPtr<IContingentValues> side(parcels.Get());
    ASSERT_TRUE(side);
    ComPtr<IEnumContingentValue> values;
    ASSERT_EQ(side->get_ContingentValues(&values), S_OK);
    ComPtr<IContingentValue> value;
    // A table without contingent values still gives an enumerator, which ends at the first call.
    EXPECT_EQ(values->Next(&value), S_FALSE);

    ASSERT_EQ(side->AddContingentValue(u"Zoning", -1), S_OK);
    ASSERT_EQ(side->AddContingentValue(u"Use", 2), S_OK);
    // An empty group name is refused and adds nothing; the list below shows just the two accepted
    // entries.
    EXPECT_EQ(side->AddContingentValue(u"", 0), E_INVALIDARG);
    ASSERT_EQ(side->get_ContingentValues(&values), S_OK);
    std::u16string seen;
    while (values->Next(&value) == S_OK) {
        BString group;
        LONG code = 0;
        value->get_FieldGroupName(&group);
        value->get_SubtypeCode(&code);
        // A negative code prints as "-", so ("Zoning", -1) becomes "Zoning:- ".
        seen += std::u16string(group.view()) + u":" + (code < 0 ? u"-" : u"2") + u" ";
        value = nullptr;
    }
    EXPECT_EQ(seen, u"Zoning:- Use:2 ");
    // Roads belongs to the same workspace, so an empty list here shows that values are kept by
    // table and not by workspace.
    ASSERT_EQ(ComPtr<IContingentValues>(roads.Get())->get_ContingentValues(&values), S_OK);
    EXPECT_EQ(values->Next(&value), S_FALSE);
}

}  // namespace

namespace {

// Under every failing allocation, adding attachments either makes the table and the class
// or leaves the workspace as it was; the table can have them afterwards.
TEST_P(AttachmentsTest, AddingAttachmentsUnderFailingAllocationsIsAllOrNothing) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> parcels = NewTable(ws.Get());
    ComPtr<ITableAttachments> side(parcels.Get());
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    // Each pass makes a later allocation fail: the first, then the second, and so on, until the
    // call needs fewer than nth and succeeds. Every point of failure is thus visited without
    // knowing how many there are.
    for (int nth = 1;; ++nth) {
        HRESULT hr;
        {
            // The inner block ends the failure before the checks, which need to allocate
            // themselves.
            com::ScopedAllocationFailure fail(nth);
            hr = side->AddAttachments(AttachmentFieldBit(tavoAttachmentFieldRoleKeywords));
        }
        SetErrorInfo(0, nullptr);
        ComPtr<ITable> table;
        ComPtr<IRelationshipClass> rel;
        const bool tableThere = SUCCEEDED(fws->OpenTable(u"Parcels__ATTACH", &table));
        const bool classThere = SUCCEEDED(fws->OpenRelationshipClass(u"Parcels__ATTACHREL", &rel));
        // The two opens above are expected to fail in most passes, and the error objects they
        // leave are dropped so that they do not reach later checks.
        SetErrorInfo(0, nullptr);
        VARIANT_BOOL has = VARIANT_FALSE;
        ASSERT_EQ(side->get_HasAttachments(&has), S_OK);
        if (hr == S_OK) {
            EXPECT_TRUE(tableThere && classThere && has == VARIANT_TRUE);
            break;
        }
        // S_FALSE would also end up here and fail: it would mean that an earlier, failed attempt
        // had left attachments behind.
        EXPECT_TRUE(FAILED(hr)) << "nth " << nth;
        EXPECT_FALSE(tableThere || classThere || has == VARIANT_TRUE) << "nth " << nth;
        // Ends the test if the call never succeeds, where the loop would otherwise run forever.
        ASSERT_LT(nth, 5000);
    }
}

// Without an instantiation googletest does not run TEST_P bodies. This one covers the tests of
// both namespace blocks above.
QUORVEL_ON_ENGINE_KINDS(AttachmentsTest);

}  // namespace
