// Layer and table descriptions bound to real engine tables: properties, geometry settings,
// attachments and their hidden fields, the queries of a description, copies, and the
// places where a description keeps what it is given.
#include <gtest/gtest.h>

#include <memory>

#include "featureservice/AttachmentsAndTime.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/com/Heap.h"
#include "platform/gdb/Attachments.h"
#include "platform/gdb/ContingentValues.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/StringArray.h"
#include "platform/service/AccessControl.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/AttachmentNames.h"
#include "platform/zendar/DataRegistrationHelper.h"
#include "tests/support/FeatureFixture.h"

namespace {

std::u16string Text(IStringArray* array) {
    std::u16string out;
    LONG count = 0;
    if (!array || FAILED(array->get_Count(&count))) return u"<none>";
    for (LONG i = 0; i < count; ++i) {
        BString s;
        array->get_Element(i, &s);
        if (i) out += u",";
        out += s.view();
    }
    return out;
}

class LayerDescriptionTest : public gdbtest::GdbTest {
protected:
    // The base SetUp runs first because the objects and the workspace made here are built on what
    // it prepares. Each test gets its own empty workspace, so table names can repeat from test to
    // test.
    void SetUp() override {
        GdbTest::SetUp();
        ASSERT_EQ(AfCreateInstance(CLSID_XssPrevention, m_xss), S_OK);
        ASSERT_EQ(AfCreateInstance(CLSID_OwnershipBasedAccessControl, m_obac), S_OK);
        m_ws = NewWorkspace();
    }
    // Binds a layer with the fixture's own access control and XSS objects and fixed flags. The id
    // 3 and the expression "VALUE > 0" are read back by the binding test, so changing them here
    // changes what that test must expect.
    HRESULT Init(FSGraphicFeatureClass& layer, ITable* table, LONG id = 3) {
        return layer.InitTableOrFClass(id, table, m_obac.Get(), nullptr, nullptr, u"VALUE > 0", VARIANT_TRUE,
                                       VARIANT_FALSE, VARIANT_TRUE, m_xss.Get(), nullptr, nullptr);
    }
    // Uses EXPECT and not ASSERT, since gtest's fatal assertions can only return from a void
    // function. After a failure the caller still compares the text it gets back.
    std::u16string FieldNames(const FSGraphicFeatureClass& layer, SHORT withGeometry) {
        BString names;
        EXPECT_EQ(layer.GetFieldNames(withGeometry, &names), S_OK);
        return std::u16string(names.view());
    }

    ComPtr<IXssPrevention> m_xss;
    ComPtr<IOwnershipBasedAccessControl> m_obac;
    ComPtr<IWorkspace> m_ws;
};

TEST_F(LayerDescriptionTest, BindsFeatureClassesAndTablesToTheirFields) {
    // The two flags after the geometry type come back as hasZ and hasM in the table of cases:
    // true, false here is expected as -1, 0, and the streams' false, true as 0, -1.
    ComPtr<IFeatureClass> points = gdbtest::NewFeatureClass(m_ws.Get(), u"Wells", {tavoGeometryPoint, true, false});
    ComPtr<ITable> parcels = NewTable(m_ws.Get());
    ComPtr<IFeatureClass> streams =
        gdbtest::NewFeatureClassInDataset(m_ws.Get(), u"Hydro", u"Streams", {tavoGeometryPolyline, false, true});
    ASSERT_TRUE(streams);
    struct Case {
        ITable* table;
        tavoGFSTableState state;
        const char16_t* names;
        const char16_t* withGeometry;
        tavoGeometryType geometry;
        SHORT hasZ, hasM;
    } cases[] = {
        {ComPtr<ITable>(points.Get()).Get(), tavoGFSLayer, u"OBJECTID,NAME", u"OBJECTID,NAME,SHAPE", tavoGeometryPoint,
         -1, 0},
        // A polyline class has the length field the engine keeps.
        {ComPtr<ITable>(streams.Get()).Get(), tavoGFSLayer, u"OBJECTID,NAME,SHAPE_Length",
         u"OBJECTID,NAME,SHAPE_Length,SHAPE", tavoGeometryPolyline, 0, -1},
        {parcels.Get(), tavoGFSTable, u"OBJECTID,NAME,VALUE,AMOUNT,WHEN", u"OBJECTID,NAME,VALUE,AMOUNT,WHEN",
         tavoGeometryNull, 0, 0},
    };
    // Each case runs the same checks on a fresh description. The geometry column is appended last
    // and only on request, so the points give "OBJECTID,NAME" for 0 and "OBJECTID,NAME,SHAPE" for
    // 1, while the plain table gives the same list both times.
    for (const Case& c : cases) {
        FSGraphicFeatureClass layer(c.state);
        ASSERT_EQ(Init(layer, c.table), S_OK);
        EXPECT_EQ(FieldNames(layer, 0), c.names);
        EXPECT_EQ(FieldNames(layer, 1), c.withGeometry);
        tavoGeometryType type = tavoGeometryAny;
        layer.GetGeometryType(&type);
        EXPECT_EQ(type, c.geometry);
        // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that returns S_OK
        // without writing its result is noticed. Only layers are asked, because a table answers
        // these two queries with E_NOTIMPL.
        SHORT hasZ = 5, hasM = 5;
        if (c.state == tavoGFSLayer) {
            EXPECT_EQ(layer.GetHasZ(&hasZ), S_OK);
            EXPECT_EQ(hasZ, c.hasZ);
            EXPECT_EQ(layer.GetHasM(&hasM), S_OK);
            EXPECT_EQ(hasM, c.hasM);
        }
        LONG id = 0;
        layer.GetID(&id);
        EXPECT_EQ(id, 3);
        BString expression;
        layer.GetDefinitionExpression(&expression);
        EXPECT_EQ(expression.view(), u"VALUE > 0");
        // With no workspace set, the table's.
        ComPtr<IWorkspace> ws;
        ASSERT_EQ(layer.GetWorkspace(&ws), S_OK);
        // COM promises a stable pointer per object only for IUnknown. Both sides are therefore
        // converted before they are compared; two IWorkspace pointers to one object could differ.
        EXPECT_EQ(ComPtr<IUnknown>(ws.Get()).Get(), ComPtr<IUnknown>(m_ws.Get()).Get());
        // A second call binds anew, without a second set of properties.
        ASSERT_EQ(Init(layer, c.table), S_OK);
        // Properties appended to those of the first binding would show up here as doubled names,
        // such as "OBJECTID,NAME,OBJECTID,NAME".
        EXPECT_EQ(FieldNames(layer, 0), c.names);
    }
}

// A description owns an access control object from its construction on, and a successful binding
// replaces it with the caller's. A refused binding must leave no trace, which is why one layer
// goes through all the refusals and is then bound normally.
TEST_F(LayerDescriptionTest, NullArgumentsChangeNothingAndTheAccessControlGivenIsKept) {
    ComPtr<ITable> parcels = NewTable(m_ws.Get());
    FSGraphicFeatureClass layer;
    ComPtr<IOwnershipBasedAccessControl> made;
    ASSERT_EQ(layer.GetOwnershipBasedAccessControl(&made), S_OK);
    ASSERT_TRUE(made);
    struct Case {
        ITable* table;
        IOwnershipBasedAccessControl* obac;
        IXssPrevention* xss;
    } cases[] = {{nullptr, m_obac.Get(), m_xss.Get()}, {parcels.Get(), nullptr, m_xss.Get()},
                 {parcels.Get(), m_obac.Get(), nullptr}};
    // Each case has exactly one null among the three required arguments. The id 9 passed in must
    // not stick: the layer keeps id -1, no properties and no table, so the arguments have to be
    // checked before anything is stored.
    for (const Case& c : cases) {
        EXPECT_EQ(layer.InitTableOrFClass(9, c.table, c.obac, nullptr, nullptr, u"", -1, 0, -1, c.xss, nullptr, nullptr),
                  E_POINTER);
        // The starting values differ from the expected -1 and 0, so the getters must really write
        // their results.
        LONG id = 0, count = 1;
        layer.GetID(&id);
        EXPECT_EQ(id, -1);
        layer.GetPropertyCount(&count);
        EXPECT_EQ(count, 0);
        ComPtr<ITable> table;
        EXPECT_EQ(layer.GetTable(&table), E_POINTER);
    }
    ASSERT_EQ(Init(layer, parcels.Get()), S_OK);
    ComPtr<IOwnershipBasedAccessControl> kept;
    ASSERT_EQ(layer.GetOwnershipBasedAccessControl(&kept), S_OK);
    EXPECT_EQ(kept.Get(), m_obac.Get()) << "the caller's object, not the one the constructor made";
    ComPtr<IXssPrevention> xss;
    ASSERT_EQ(layer.GetXssPrevention(&xss), S_OK);
    EXPECT_EQ(xss.Get(), m_xss.Get());
}

TEST_F(LayerDescriptionTest, ObjectsThatCannotBeMadeAreAnsweredWithEPointer) {
    // The overrides stand before the layer because a description makes helper objects in its
    // constructor. Declared later, they would come too late for those objects.
    ScopedClassOverride noObac(CLSID_OwnershipBasedAccessControl, nullptr);
    ScopedClassOverride noTracking(CLSID_EditorTrackingInfo, nullptr);
    FSGraphicFeatureClass layer;
    ComPtr<IOwnershipBasedAccessControl> obac;
    ComPtr<IEditorTrackingInfo> tracking;
    // Construction itself does not report the failure. It surfaces at the getter, which answers
    // E_POINTER and leaves the output null.
    EXPECT_EQ(layer.GetOwnershipBasedAccessControl(&obac), E_POINTER);
    EXPECT_EQ(layer.GetEditorTrackingInfo(&tracking), E_POINTER);
    EXPECT_FALSE(obac || tracking);
}

// A lookup that finds nothing is not an error: GetPropertyIndex returns S_FALSE and writes -1,
// while HasProperty returns S_OK both ways and puts the answer in its flag. The cases take in the
// first and last of the five fields, indexes 0 and 4, and the empty name.
TEST_F(LayerDescriptionTest, PropertyQueriesMatchNamesWithoutCaseAtEveryPosition) {
    ComPtr<ITable> parcels = NewTable(m_ws.Get());
    FSGraphicFeatureClass layer;
    ASSERT_EQ(Init(layer, parcels.Get()), S_OK);
    struct Case {
        const char16_t* name;
        LONG index;
    } cases[] = {{u"objectid", 0}, {u"OBJECTID", 0}, {u"Name", 1}, {u"when", 4}, {u"SHAPE", -1}, {u"", -1}};
    for (const Case& c : cases) {
        // 99 and, below, 7 are values no correct answer can have, so a miss must also write its
        // output.
        LONG index = 99;
        EXPECT_EQ(layer.GetPropertyIndex(c.name, &index), c.index >= 0 ? S_OK : S_FALSE);
        EXPECT_EQ(index, c.index);
        SHORT has = 7;
        ASSERT_EQ(layer.HasProperty(c.name, &has), S_OK);
        EXPECT_EQ(has, c.index >= 0 ? VARIANT_TRUE : VARIANT_FALSE) << Utf16ToUtf8(c.name);
    }
    FSPropertyInfo* info = nullptr;
    // Index 5 is one past the last of the five properties. The two getters refuse it with
    // different codes, E_INVALIDARG here and E_POINTER for the name, and callers may tell them
    // apart.
    EXPECT_EQ(layer.GetPropertyInfo(5, info), E_INVALIDARG);
    EXPECT_EQ(info, nullptr);
    BString name;
    EXPECT_EQ(layer.GetPropertyName(5, &name), E_POINTER);
    // With a valid index a null output is accepted and S_OK returned, unlike GetID or GetName,
    // which answer E_POINTER for a null output.
    EXPECT_EQ(layer.GetPropertyName(1, nullptr), S_OK);
    ASSERT_EQ(layer.GetPropertyName(1, &name), S_OK);
    EXPECT_EQ(name.view(), u"NAME");
}

// The state given to the constructor decides whether the spatial getters work at all, even before
// a table is bound. Nothing here calls Init, so the values read from the layer are the
// constructor's defaults.
TEST_F(LayerDescriptionTest, TablesRefuseTheSpatialQueriesAndFreshLayersHaveTheirDefaults) {
    FSGraphicFeatureClass table(tavoGFSTable);
    SHORT flag = 0;
    double d = 0;
    ComPtr<IEnvelope> extent;
    ComPtr<ISpatialReference> sr;
    // Every call passes a usable output, so E_NOTIMPL can only come from the table state and not
    // from an argument check.
    const HRESULT results[] = {table.GetSpatialExtent(&extent), table.GetSpatialReference(&sr), table.GetHasM(&flag),
                               table.GetHasZ(&flag), table.GetVisible(&flag), table.GetHasZDefault(&flag),
                               table.GetAllowUpdateWithoutMValues(&flag), table.GetZDefault(&d),
                               table.GetAllowGeometryUpdates(&flag), table.GetAllowTrueCurveUpdates(&flag),
                               table.GetOnlyAllowTrueCurveUpdatesByTrueCurveClients(&flag)};
    for (HRESULT hr : results) EXPECT_EQ(hr, E_NOTIMPL);
    table.SetName(u"Owners");
    BString text;
    table.GetDataSourceTypeAndName(&text);
    EXPECT_EQ(text.view(), u"Table: Owners");

    FSGraphicFeatureClass layer;
    layer.SetName(u"Parcels");
    layer.GetDataSourceTypeAndName(&text);
    EXPECT_EQ(text.view(), u"Layer: Parcels");
    // Each variable starts at something other than its expected default: 0 where -1 is expected,
    // and 5 for the curve updates, whose default is 0.
    SHORT geometry = 0, curves = 5, curveClients = 0, validate = 0, reject = 0, editable = 0;
    layer.GetAllowGeometryUpdates(&geometry);
    layer.GetAllowTrueCurveUpdates(&curves);
    layer.GetOnlyAllowTrueCurveUpdatesByTrueCurveClients(&curveClients);
    layer.GetXSSValidateInputOnly(&validate);
    layer.GetXSSRejectInvalidInput(&reject);
    layer.GetIsEditable(&editable);
    EXPECT_EQ(std::vector<SHORT>({geometry, curves, curveClients, validate, reject, editable}),
              std::vector<SHORT>({-1, 0, -1, -1, -1, -1}));
    // A layer without an extent or spatial reference answers S_FALSE, which is a success code.
    // FAILED() does not catch it, so callers must look at the output or at the exact code.
    EXPECT_EQ(layer.GetSpatialExtent(&extent), S_FALSE);
    EXPECT_EQ(layer.GetSpatialReference(&sr), S_FALSE);
    // Null outputs are refused with E_INVALIDARG by the Z default getters but with E_POINTER by
    // the ID, name and geometry type getters below. Code that tests for one exact value depends on
    // this split.
    EXPECT_EQ(layer.GetHasZDefault(nullptr), E_INVALIDARG);
    EXPECT_EQ(layer.GetZDefault(nullptr), E_INVALIDARG);
    LONG id = 0;
    EXPECT_EQ(layer.GetID(nullptr), E_POINTER);
    EXPECT_EQ(layer.GetName(nullptr), E_POINTER);
    EXPECT_EQ(layer.GetGeometryType(nullptr), E_POINTER);
    EXPECT_EQ(layer.GetID(&id), S_OK);
}

TEST_F(LayerDescriptionTest, TablesWithAttachmentsListTheHiddenAttachmentFields) {
    ComPtr<ITable> parcels = NewTable(m_ws.Get());
    ComPtr<ITableAttachments> side(parcels.Get());
    const LONG optional = AttachmentFieldBit(tavoAttachmentFieldRoleKeywords) |
                          AttachmentFieldBit(tavoAttachmentFieldRoleExifInfo) |
                          AttachmentFieldBit(tavoAttachmentFieldRoleCaption);
    // The optional fields must exist before any layer is bound, since the hidden list below is
    // expected to hold precisely these three.
    ASSERT_EQ(side->AddAttachments(optional), S_OK);

    // Without an attachment manager there is nothing to list.
    FSGraphicFeatureClass bare;
    ASSERT_EQ(Init(bare, parcels.Get()), S_OK);
    SHORT has = 0;
    bare.HasAttachments(&has);
    EXPECT_EQ(has, VARIANT_TRUE);
    ComPtr<IStringArray> hidden;
    // The table does have attachments, as the flag above shows, yet the list depends on the
    // manager and not on that flag.
    EXPECT_EQ(bare.GetInvisibleAttachmentFields(0, &hidden), E_POINTER);

    FSGraphicFeatureClass layer;
    ComPtr<IAttachmentManager> manager;
    ASSERT_EQ(side->get_AttachmentManager(&manager), S_OK);
    // The manager is set before Init. The layer above, bound without one, has no list to give, so
    // this order is what makes the hidden list available.
    layer.SetAttachmentManager(manager.Get());
    ASSERT_EQ(Init(layer, parcels.Get()), S_OK);
    ASSERT_EQ(layer.GetInvisibleAttachmentFields(0x8000, &hidden), S_OK);
    EXPECT_EQ(Text(hidden.Get()), u"KEYWORDS,EXIF_INFO,CAPTION") << "EXIF info is not enabled";

    layer.SetExifInfoEnabled(VARIANT_TRUE);
    ComPtr<IStringArray> same, filtered;
    // With EXIF info enabled the argument matters: 0 returns the stored list, while 0x8000 returns
    // a list without KEYWORDS and EXIF_INFO. Of "KEYWORDS,EXIF_INFO,CAPTION" only "CAPTION" is
    // left. While EXIF info was off, 0x8000 gave the stored list as well.
    ASSERT_EQ(layer.GetInvisibleAttachmentFields(0, &same), S_OK);
    EXPECT_EQ(same.Get(), hidden.Get()) << "the stored list itself";
    ASSERT_EQ(layer.GetInvisibleAttachmentFields(0x8000, &filtered), S_OK);
    EXPECT_EQ(Text(filtered.Get()), u"CAPTION");

    // Names in other letter cases are left out too.
    ComPtr<IStringArray> mixed;
    ASSERT_EQ(AfCreateInstance(CLSID_StringArray, mixed), S_OK);
    for (const char16_t* n : {u"exif_info", u"Title", u"Keywords"}) mixed->Add(n);
    // Replaces the stored list. From "exif_info,Title,Keywords" the filter must drop the first and
    // the last element, so it may not skip the one that follows a removal, and "Title" keeps its
    // spelling.
    layer.SetInvisibleAttachmentFields(mixed.Get());
    ASSERT_EQ(layer.GetInvisibleAttachmentFields(0x8000, &filtered), S_OK);
    EXPECT_EQ(Text(filtered.Get()), u"Title");

    // The attachment table's registration object.
    ComPtr<ITable> registered, attachments;
    ASSERT_EQ(layer.GetAttachmentDataRegistrationHelper().GetTable(&registered), S_OK);
    ASSERT_EQ(manager->get_AttachmentTable(&attachments), S_OK);
    EXPECT_EQ(ComPtr<IUnknown>(registered.Get()).Get(), ComPtr<IUnknown>(attachments.Get()).Get());
    // Repeated calls return one and the same helper, so a reference taken earlier still names the
    // object that later calls use.
    EXPECT_EQ(&layer.GetAttachmentDataRegistrationHelper(), &layer.GetAttachmentDataRegistrationHelper());
}

// Having a relationship class is not enough to count as having attachments. The search must pass
// over the ordinary one to Owners, first when it is the only one and then when the attachment
// relationship stands beside it.
TEST_F(LayerDescriptionTest, TheAttachmentTableIsFoundAmongOtherRelationshipClasses) {
    ComPtr<ITable> parcels = NewTable(m_ws.Get());
    ComPtr<ITable> owners = NewTable(m_ws.Get(), u"Owners");
    ComPtr<IRelationshipClass> plain;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())
                  ->CreateRelationshipClass(u"ParcelOwners", ComPtr<IObjectClass>(parcels.Get()).Get(),
                                            ComPtr<IObjectClass>(owners.Get()).Get(), u"owners", u"parcel",
                                            tavoRelCardinalityOneToMany, tavoRelNotificationNone, VARIANT_FALSE,
                                            VARIANT_FALSE, nullptr, u"OBJECTID", u"", u"VALUE", u"", &plain),
              S_OK)
        << Utf16ToUtf8(gdbtest::ErrorText());
    ComPtr<ITable> attachmentTable;
    ComPtr<IRelationshipClass> rel;
    // S_FALSE with both outputs null means the table simply has no attachments. Since this is a
    // success code, a caller must check the outputs before using them.
    EXPECT_EQ(SynchronizeUtil::GetAttachmentTableAndRelationshipClass(parcels.Get(), &attachmentTable, &rel), S_FALSE);
    EXPECT_FALSE(attachmentTable || rel);

    // The argument 0 asks for none of the optional fields, which is why the hidden list further
    // down is empty.
    ASSERT_EQ(ComPtr<ITableAttachments>(parcels.Get())->AddAttachments(0), S_OK);
    ASSERT_EQ(SynchronizeUtil::GetAttachmentTableAndRelationshipClass(parcels.Get(), &attachmentTable, &rel), S_OK);
    BString name;
    ComPtr<IDataset>(attachmentTable.Get())->get_Name(&name);
    EXPECT_EQ(name.view(), u"Parcels__ATTACH");
    ComPtr<IDataset>(rel.Get())->get_Name(&name);
    EXPECT_EQ(name.view(), u"Parcels__ATTACHREL");

    // A missing input table is E_INVALIDARG and a missing output E_POINTER.
    // AddInvisibleAttachmentFields below answers its missing output with E_INVALIDARG instead.
    EXPECT_EQ(SynchronizeUtil::GetAttachmentTable(nullptr, &attachmentTable), E_INVALIDARG);
    EXPECT_EQ(SynchronizeUtil::GetAttachmentTable(parcels.Get(), nullptr), E_POINTER);
    // The manager's optional fields: none were made.
    ComPtr<IAttachmentManager> manager;
    ComPtr<ITableAttachments>(parcels.Get())->get_AttachmentManager(&manager);
    ComPtr<IStringArray> hidden;
    ASSERT_EQ(SynchronizeUtil::AddInvisibleAttachmentFields(manager.Get(), &hidden), S_OK);
    EXPECT_EQ(Text(hidden.Get()), u"");
    EXPECT_EQ(SynchronizeUtil::AddInvisibleAttachmentFields(manager.Get(), nullptr), E_INVALIDARG);
    ComPtr<IStringArray> untouched;
    EXPECT_EQ(SynchronizeUtil::AddInvisibleAttachmentFields(nullptr, &untouched), S_OK);
    EXPECT_FALSE(untouched);
}

// Copy construction and assignment share the properties, the registration helper and the extension
// by reference. The test drops the original first and uses the copies afterwards, then counts live
// blocks to show that the last holder releases everything exactly once.
TEST_F(LayerDescriptionTest, CopiesShareTheirPropertiesAndOutliveTheOriginal) {
    // A non-nullable GUID field: its property holds the zero GUID as a BSTR, counted among
    // the platform's live blocks.
    ComPtr<ITable> parcels;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())
                  ->CreateTable(u"Parcels",
                                gdbtest::MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"Owner", tavoFieldTypeGUID, 0, false}}),
                                nullptr, nullptr, u"", &parcels),
              S_OK);
    {
        // One layer is bound and dropped before the baseline is read, so that blocks which a first
        // binding leaves alive do not look like a leak at the end.
        FSGraphicFeatureClass warm;
        ASSERT_EQ(Init(warm, parcels.Get()), S_OK);
    }
    const int64_t before = com::LiveBlocks();
    {
        auto original = std::make_unique<FSGraphicFeatureClass>();
        ASSERT_EQ(Init(*original, parcels.Get()), S_OK);
        original->SetExtension(std::make_shared<FSLayerExtension>());
        DataRegistrationHelper* registration = &original->GetDataRegistrationHelper();
        FSGraphicFeatureClass copy(*original);
        // Starts in the table state with nothing bound, so the assignment has to replace existing
        // contents and not just fill a new object.
        FSGraphicFeatureClass assigned(tavoGFSTable);
        assigned = *original;
        FSPropertyInfo* owner = nullptr;
        original->GetPropertyInfo(1, owner);
        // A weak pointer watches the extension without holding it. A shared pointer here would
        // keep it alive by itself and the check after the loop would prove nothing.
        std::weak_ptr<FSLayerExtension> extension = original->GetExtension();
        // From here on the raw pointers taken from the original own nothing. They are only
        // compared as addresses, and the property that gets read is the one the copy returns.
        original.reset();
        EXPECT_GT(com::LiveBlocks(), before) << "the copies keep what they share";

        for (FSGraphicFeatureClass* layer : {&copy, &assigned}) {
            FSPropertyInfo* info = nullptr;
            ASSERT_EQ(layer->GetPropertyInfo(1, info), S_OK);
            EXPECT_EQ(info, owner) << "shared, not copied";
            gdbtest::Var zero;
            ASSERT_EQ(info->GetDefaultValue(&zero), S_OK);
            EXPECT_EQ(zero.Text(), u"{00000000-0000-0000-0000-000000000000}");
            EXPECT_EQ(&layer->GetDataRegistrationHelper(), registration);
            ComPtr<ITable> table;
            ASSERT_EQ(layer->GetTable(&table), S_OK);
        }
        EXPECT_FALSE(extension.expired());
    }
    EXPECT_EQ(com::LiveBlocks(), before) << "the last holder frees what the copies shared";
}

// Makes the first allocation fail, then the second, and so on, with a new layer each time, until a
// binding gets through. Each failure must surface as E_OUTOFMEMORY; a swallowed one would return
// S_OK and be caught by the property count.
TEST_F(LayerDescriptionTest, APropertyThatCannotBeKeptFailsTheInitialisation) {
    // More fields than the array's first room, so that the array grows too.
    std::vector<gdbtest::FieldSpec> specs = {{u"OBJECTID", tavoFieldTypeOID}};
    // Adds FA to FJ, which with OBJECTID makes the 11 properties that a complete binding must
    // report.
    for (int i = 0; i < 10; ++i) specs.push_back({u"F" + std::u16string(1, static_cast<char16_t>(u'A' + i)), tavoFieldTypeInteger});
    ComPtr<ITable> wide;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())
                  ->CreateTable(u"Wide", gdbtest::MakeFields(specs), nullptr, nullptr, u"", &wide),
              S_OK);
    int failures = 0;
    for (int nth = 1;; ++nth) {
        FSGraphicFeatureClass layer;
        HRESULT hr;
        {
            // The inner block ends the simulated failure right after Init, so the checks that
            // follow allocate normally.
            com::ScopedAllocationFailure fail(nth);
            hr = Init(layer, wide.Get());
        }
        LONG count = 0;
        layer.GetPropertyCount(&count);
        if (hr == S_OK) {
            // S_OK means that Init needed fewer than nth allocations, so every failure position
            // before this one has been tried and the loop can end.
            EXPECT_EQ(count, 11) << "nth " << nth;
            break;
        }
        ++failures;
        EXPECT_EQ(hr, E_OUTOFMEMORY) << "nth " << nth;
        // Bounds the loop in case a binding never succeeds.
        ASSERT_LT(nth, 2000);
    }
    // At least twelve failed runs are required, more than one for each of the 11 fields. It guards
    // against a run in which the failures hardly reach the code under test.
    EXPECT_GT(failures, 11);
}

TEST_F(LayerDescriptionTest, NonNullableFieldsWithoutDefaultAreTheOnesANewFeatureMustSupply) {
    // A default of 0 is still a default. It keeps Reading out of the result and shows that the
    // check asks whether a value is present, not whether it is nonzero.
    gdbtest::Var zero(gdbtest::I4(0));
    ComPtr<ITable> table;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())
                  ->CreateTable(u"Meters",
                                gdbtest::MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                                     {u"Serial", tavoFieldTypeString, 20, false},
                                                     {u"Reading", tavoFieldTypeInteger, 0, false, zero.v},
                                                     {u"Note", tavoFieldTypeString, 20, true},
                                                     {u"Owner", tavoFieldTypeGUID, 0, false}}),
                                nullptr, nullptr, u"", &table),
              S_OK);
    FSGraphicFeatureClass layer(tavoGFSTable);
    ASSERT_EQ(Init(layer, table.Get()), S_OK);
    // Of the five fields, Note is nullable, Reading has its 0, and Owner, a non-nullable GUID,
    // counts as having the zero GUID. OBJECTID and Serial remain. The second call shows that the
    // set can be built again without harm.
    ASSERT_EQ(layer.InitNonNullableFieldsWithNoDefaultValues(), S_OK);
    ASSERT_EQ(layer.InitNonNullableFieldsWithNoDefaultValues(), S_OK);
    FSNameSet names = layer.GetNonNullableFieldsWithNoDefaultValues();
    names.erase(u"OBJECTID");  // not nullable either; the writer of features leaves it to the engine
    EXPECT_EQ(FSGraphicFeatureClass::GetDelimitedString(names), u"Serial");
}

TEST_F(LayerDescriptionTest, SetsDateFieldsTrustedFieldsAndContingentValues) {
    ComPtr<ITable> parcels = NewTable(m_ws.Get());
    FSGraphicFeatureClass layer;
    ASSERT_EQ(Init(layer, parcels.Get()), S_OK);

    // The names are ordered without regard to case. By character code "B" (0x42) would come before
    // "a" (0x61) and the text would be "B, a".
    EXPECT_EQ(FSGraphicFeatureClass::GetDelimitedString({u"B", u"a"}), u"a, B");
    EXPECT_EQ(FSGraphicFeatureClass::GetDelimitedString({}), u"");
    EXPECT_EQ(FSGraphicFeatureClass::GetSupportedSpatialRelations(),
              (std::vector<tavoSpatialRelEnum>{tavoSpatialRelIntersects, tavoSpatialRelContains, tavoSpatialRelCrosses,
                                               tavoSpatialRelEnvelopeIntersects, tavoSpatialRelIndexIntersects,
                                               tavoSpatialRelOverlaps, tavoSpatialRelTouches, tavoSpatialRelWithin,
                                               tavoSpatialRelRelation}));

    SHORT flag = 5;
    layer.GetRequiresDateFieldsTimeTransformation(&flag);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // Added twice but kept once, as the list read back below shows. Unlike property lookup,
    // IsDateField distinguishes letter case, so names must be passed as they were added.
    layer.AddDateField(u"EditDate");
    layer.AddDateField(u"EditDate");
    layer.IsDateField(u"editdate", &flag);
    EXPECT_EQ(flag, VARIANT_FALSE) << "date fields compare exactly";
    layer.IsDateField(u"EditDate", &flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ComPtr<IStringArray> dates;
    layer.GetDateFields(&dates);
    EXPECT_EQ(Text(dates.Get()), u"EditDate");
    layer.GetRequiresDateFieldsTimeTransformation(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    // An unknown time reference overrides the date fields: EditDate is still registered, but no
    // transformation is asked for.
    layer.SetTimeReferenceUnknown(VARIANT_TRUE);
    layer.GetRequiresDateFieldsTimeTransformation(&flag);
    EXPECT_EQ(flag, VARIANT_FALSE);

    // The trusted set and the properties' flags agree.
    layer.SetTrustedFields({u"NAME", u"Missing"});
    ComPtr<IStringArray> trusted;
    layer.GetTrustedFields(&trusted);
    EXPECT_EQ(Text(trusted.Get()), u"Missing,NAME");
    for (LONG i = 0; i < 2; ++i) {
        FSPropertyInfo* info = nullptr;
        layer.GetPropertyInfo(i, info);
        info->GetIsTrusted(&flag);
        EXPECT_EQ(flag, i == 1 ? VARIANT_TRUE : VARIANT_FALSE);
    }

    EXPECT_EQ(layer.HasContingentValues(), VARIANT_FALSE);
    // Added to the table after the layer was bound. The layer still sees it, so the answer comes
    // from the table at the time of the call and not from a value stored by Init.
    ASSERT_EQ(ComPtr<IContingentValues>(parcels.Get())->AddContingentValue(u"Zoning", -1), S_OK);
    EXPECT_EQ(layer.HasContingentValues(), VARIANT_TRUE);
    EXPECT_EQ(FSGraphicFeatureClass().HasContingentValues(), VARIANT_FALSE);
}

}  // namespace
