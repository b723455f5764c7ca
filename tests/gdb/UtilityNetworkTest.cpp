// The network side of a utility network: subnetwork sources and associations kept in the
// catalog, read back, changed, and the calls it refuses leaving it as it was.
#include <string>

#include "platform/gdb/UtilityNetwork.h"
#include "tests/support/NetworkFixture.h"

namespace gdbtest {
namespace {

constexpr GUID kPole = MakeGuid("{11111111-2222-3333-4444-555555555555}");
// kLine names a feature and is not accepted as an association GUID in any call here, so the second
// test also uses it as the GUID of an association the network does not hold.
constexpr GUID kLine = MakeGuid("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
constexpr GUID kContainment = MakeGuid("{0F0F0F0F-1E1E-2D2D-3C3C-4B4B4B4B4B4B}");
constexpr GUID kAttachment = MakeGuid("{12345678-9ABC-DEF0-1234-56789ABCDEF0}");

using UtilityNetworkTest = NetworkTest;

// One source goes in, five calls are refused, and a second source goes in on another terminal. The
// count of 2 at the end shows that no refused call left a record behind.
TEST_F(UtilityNetworkTest, KeepsSubnetworkSourcesAndRefusesWhatItCannotHold) {
    ComPtr<IUtilityNetworkSubnetworkSources> sources(m_network.Get());
    ASSERT_TRUE(sources);
    ComPtr<IDataset> dataset;
    ASSERT_EQ(m_network->get_Dataset(&dataset), S_OK);
    // The network is its own dataset: the pointer handed back must be the same object, not a
    // wrapper around it.
    EXPECT_TRUE(IsSameObject(dataset.Get(), m_network.Get()));
    LONG number = 0;
    // The subnetwork name, description and notes may be empty, as the later calls show, but the
    // controller and tier names may not. The number comes back through the last argument, which
    // may be null when the caller does not need it.
    ASSERT_EQ(sources->AddSubnetworkSource(5, kPole, 2, u"Breaker 7", u"Feeder 7", u"Medium Voltage", u"main", u"", &number), S_OK)
        << Utf16ToUtf8(ErrorText());
    EXPECT_GT(number, 0);
    // Each row spoils one argument of a call that is otherwise accepted: the last test adds source
    // 5, kPole, terminal 1, "B", "T" with success. The rows before the duplicate use terminal 1,
    // which is still free, so a clash cannot be what refuses them. The last row repeats terminal 2
    // of "Breaker 7" under another controller name, so the key is feature and terminal, not the
    // name.
    struct Refused {
        const char* what;
        LONG sourceId;
        GUID feature;
        LONG terminal;
        const char16_t* controller;
        const char16_t* tier;
        HRESULT expected;
    } refused[] = {
        {"a source id the network does not have", 7, kPole, 1, u"B", u"T", E_INVALIDARG},
        {"the all-zero feature", 5, GUID_NULL, 1, u"B", u"T", E_INVALIDARG},
        {"no tier", 5, kPole, 1, u"B", u"", E_INVALIDARG},
        {"no controller name", 5, kPole, 1, nullptr, u"T", E_INVALIDARG},
        {"the same feature and terminal", 5, kPole, 2, u"B", u"T", GDB_E_CONSTRAINT},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(sources->AddSubnetworkSource(r.sourceId, r.feature, r.terminal, r.controller, u"", r.tier, u"", u"", nullptr),
                  r.expected);
    }
    // Another terminal of the same feature is another controller.
    ASSERT_EQ(sources->AddSubnetworkSource(5, kPole, 3, u"Breaker 8", u"", u"Medium Voltage", u"", u"", nullptr), S_OK);
    LONG count = 0;
    ASSERT_EQ(sources->get_SubnetworkSourceCount(&count), S_OK);
    // "Breaker 7" and "Breaker 8" make 2. This is an ASSERT because the reads by index below rest
    // on it.
    ASSERT_EQ(count, 2);
    ComPtr<IPropertySet> first;
    ASSERT_EQ(sources->get_SubnetworkSource(0, &first), S_OK);
    // Property names are matched without regard to case: this one is asked for in mixed case, the
    // ones below in capitals.
    EXPECT_EQ(Integer(first, u"FeatureSourceID"), 5);
    EXPECT_EQ(Integer(first, u"FEATURETERMINALID"), 2);
    EXPECT_EQ(Text(first, u"FEATUREGLOBALID"), u"{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(Text(first, u"SUBNETWORKCONTROLLERNAME"), u"Breaker 7");
    EXPECT_EQ(Text(first, u"SUBNETWORKNAME"), u"Feeder 7");
    EXPECT_EQ(Text(first, u"TIERNAME"), u"Medium Voltage");
    EXPECT_EQ(Text(first, u"DESCRIPTION"), u"main");
    ComPtr<IPropertySet> none;
    // Indexes start at 0, so with two sources index 2 is the first one past the end. The out
    // pointer must stay null on that failure.
    EXPECT_EQ(sources->get_SubnetworkSource(2, &none), E_INVALIDARG);
    EXPECT_FALSE(none);
}

// Three associations go in, then a list of refused calls must leave the count at 3. After that a
// good update, a bad update and a visibility change are read back by GUID, so a change that was
// half applied would show in the values.
TEST_F(UtilityNetworkTest, AddsEachKindOfAssociationAndChangesOnlyOnesItKnows) {
    ComPtr<IUtilityNetworkAssociations> associations(m_network.Get());
    // Both interfaces come from the same network object, so what one adds the other can change:
    // attachments and visibility go through the first, connectivity, containment and updates
    // through the second.
    ComPtr<IUtilityNetworkAssociations2> more(m_network.Get());
    ASSERT_TRUE(associations && more);
    GUID connectivity = GUID_NULL, added = GUID_NULL;
    // No GUID is passed for a connectivity; the network makes one and returns it, and the later
    // reads and updates need it. The containment below brings its own GUID and must get the same
    // one back.
    ASSERT_EQ(more->AddConnectivity(tavoUNAssociationJunctionEdgeMidspanConnectivity, 5, kPole, 1, 6, kLine, -1, 0.25, &connectivity),
              S_OK)
        << Utf16ToUtf8(ErrorText());
    EXPECT_NE(connectivity, GUID_NULL);
    ASSERT_EQ(more->AddContainment(kContainment, 6, kLine, 5, kPole, VARIANT_FALSE, &added), S_OK);
    EXPECT_EQ(added, kContainment);
    ASSERT_EQ(associations->AddStructuralAttachment(kAttachment, 5, kPole, 5, kLine, nullptr), S_OK);

    // The calls sit in the initializer, so they all run, in list order, before the loop compares
    // anything. They have to come after the three adds: the duplicate GUID row needs the
    // containment, and the last row needs the attachment to exist. SCOPED_TRACE only labels a
    // mismatch.
    struct Refused {
        const char* what;
        HRESULT got;
        HRESULT expected;
    } refused[] = {
        {"a connectivity of the containment type",
         more->AddConnectivity(tavoUNAssociationContainment, 5, kPole, 1, 6, kLine, 1, 0.0, nullptr), E_INVALIDARG},
        {"a percent along above 1", more->AddConnectivity(tavoUNAssociationJunctionEdgeMidspanConnectivity, 5, kPole, 1, 6, kLine, 1, 1.5, nullptr),
         E_INVALIDARG},
        {"a from source id the network does not have", more->AddContainment(kLine, 9, kLine, 5, kPole, VARIANT_TRUE, nullptr),
         E_INVALIDARG},
        {"the all-zero to feature", associations->AddStructuralAttachment(kLine, 5, kPole, 6, GUID_NULL, nullptr), E_INVALIDARG},
        {"the all-zero association GUID", more->AddContainment(GUID_NULL, 6, kLine, 5, kPole, VARIANT_TRUE, nullptr), E_INVALIDARG},
        {"a GUID it holds already", associations->AddStructuralAttachment(kContainment, 5, kPole, 6, kLine, nullptr), GDB_E_CONSTRAINT},
        {"the visibility of an unknown GUID", associations->SetContentVisibility(kLine, VARIANT_TRUE), GDB_E_ROW_NOT_FOUND},
        {"the visibility of an attachment", associations->SetContentVisibility(kAttachment, VARIANT_TRUE), E_INVALIDARG},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.got, r.expected);
    }
    LONG count = 0;
    ASSERT_EQ(associations->get_AssociationCount(&count), S_OK);
    // The connectivity, the containment and the attachment make 3; the refused adds contribute
    // nothing.
    EXPECT_EQ(count, 3);

    ComPtr<IPropertySet> listed;
    // Index 0 is the connectivity, the first one added.
    ASSERT_EQ(associations->get_Association(0, &listed), S_OK);
    // A GUID in braces takes 38 characters, and the terminating null makes 39; StringFromGUID2
    // fails on a smaller buffer.
    char16_t text[39];
    StringFromGUID2(connectivity, text, 39);
    EXPECT_EQ(Text(listed, u"GLOBALID"), text);
    EXPECT_EQ(Integer(listed, u"ASSOCIATIONTYPE"), 6);
    EXPECT_EQ(Integer(listed, u"FROMTERMINALID"), 1);
    // The terminal -1 given for the line is kept as it is, not turned into 0 or an empty value.
    EXPECT_EQ(Integer(listed, u"TOTERMINALID"), -1);
    EXPECT_EQ(Integer(listed, u"TONETWORKSOURCEID"), 6);
    EXPECT_EQ(Text(listed, u"TOGLOBALID"), u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");

    // Visibility of the containment, terminals and position of the connectivity.
    ASSERT_EQ(associations->SetContentVisibility(kContainment, VARIANT_TRUE), S_OK);
    ComPtr<IPropertySet> update;
    ASSERT_EQ(CreatePropertySet(nullptr, IPropertySet::iid, reinterpret_cast<void**>(&update)), S_OK);
    // The update names two columns, and what it does not name must stay: the from terminal is
    // still 1 when read below.
    update->SetProperty(u"TOTERMINALID", Variant(LONG{4}));
    update->SetProperty(u"PERCENTALONG", Variant(0.75));
    ASSERT_EQ(more->UpdateAssociation(connectivity, update), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(more->UpdateAssociation(kLine, update), GDB_E_ROW_NOT_FOUND);
    EXPECT_EQ(more->UpdateAssociation(connectivity, nullptr), E_POINTER);
    // A value of the wrong kind refuses the whole update: the terminal set before it stays.
    ComPtr<IPropertySet> bad;
    CreatePropertySet(nullptr, IPropertySet::iid, reinterpret_cast<void**>(&bad));
    // This value alone would be acceptable. The text "0.5" in the next property is what fails the
    // update, so a terminal of 9 in the read below would mean the first property had been written
    // anyway.
    bad->SetProperty(u"FROMTERMINALID", Variant(LONG{9}));
    bad->SetProperty(u"PERCENTALONG", Variant(u"0.5"));
    EXPECT_EQ(more->UpdateAssociation(connectivity, bad), E_INVALIDARG);

    ComPtr<IPropertySet> read;
    ASSERT_EQ(associations->get_AssociationByGUID(connectivity, &read), S_OK);
    EXPECT_EQ(Integer(read, u"FROMTERMINALID"), 1);
    EXPECT_EQ(Integer(read, u"TOTERMINALID"), 4);
    // Read as a raw Variant to check the type as well as the value: the position must come back as
    // a double. It went in as 0.25, and the good update made it 0.75.
    Variant percent;
    read->GetProperty(u"PERCENTALONG", &percent);
    EXPECT_EQ(percent.vt, VT_R8);
    EXPECT_DOUBLE_EQ(percent.dblVal, 0.75);
    ASSERT_EQ(associations->get_AssociationByGUID(kContainment, &read), S_OK);
    // The containment was added with VARIANT_FALSE and switched on above. The stored flag reads as
    // 1, not as the -1 that VARIANT_TRUE stands for.
    EXPECT_EQ(Integer(read, u"IsContentVisible"), 1);
    EXPECT_EQ(associations->get_AssociationByGUID(kLine, &read), GDB_E_ROW_NOT_FOUND);
}

// One source and one association are added, and the network is then deleted through its IDataset
// side. The interface pointer taken before the deletion must report the deletion, and both catalog
// tables must be empty.
TEST_F(UtilityNetworkTest, DeletingTheNetworkTakesItsRecordsWithIt) {
    ComPtr<IUtilityNetworkSubnetworkSources> sources(m_network.Get());
    ASSERT_EQ(sources->AddSubnetworkSource(5, kPole, 1, u"B", u"", u"T", u"", u"", nullptr), S_OK);
    ASSERT_EQ(ComPtr<IUtilityNetworkAssociations2>(m_network.Get())->AddContainment(kContainment, 6, kLine, 5, kPole, VARIANT_TRUE, nullptr),
              S_OK);
    ASSERT_EQ(ComPtr<IDataset>(m_network.Get())->Delete(), S_OK);
    LONG count = -1;
    // The reference keeps the object alive after its dataset is gone, so the call is still valid
    // and has to answer with an error rather than a count.
    EXPECT_EQ(sources->get_SubnetworkSourceCount(&count), GDB_E_DATASET_DELETED);
    // Counted in the geodatabase file by table name, since the deleted network can no longer be
    // asked.
    EXPECT_EQ(RawCount((m_dir / "network.geodatabase").string(), "GDB_UNSubnetworkSources"), 0);
    EXPECT_EQ(RawCount((m_dir / "network.geodatabase").string(), "GDB_UNAssociations"), 0);
}

}  // namespace
}  // namespace gdbtest
