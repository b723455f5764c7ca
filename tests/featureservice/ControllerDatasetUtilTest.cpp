// Subnetwork sources and associations of a utility network as clients send them: the
// property-set readers, the row readers on engine tables, and the adds and updates read
// back from the engine's network.
#include <functional>
#include <string>
#include <vector>

#include "featureservice/ControllerDatasetUtil.h"
#include "frame/SyncErrorManager.h"
#include "tests/support/NetworkFixture.h"

namespace gdbtest {
namespace {

using namespace ControllerDatasetUtil;

// Both GUIDs are in braced form, 38 characters. kPole has digits only, so it compares equal
// whatever letter case an operation gives. kLine has upper-case letters, so comparing a lower-case
// input against it also shows whether the letters were raised.
constexpr const char16_t* kPole = u"{11111111-2222-3333-4444-555555555555}";
constexpr const char16_t* kLine = u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// Properties are set one by one, so a later pair with the same name would replace the earlier one.
// An empty list gives a property set that exists but holds nothing, which the tests treat as a
// different input from a null pointer. The checks are EXPECT because ASSERT can't be used in a
// function that returns a value.
ComPtr<IPropertySet> Properties(const std::vector<std::pair<const char16_t*, Variant>>& values) {
    ComPtr<IPropertySet> set;
    EXPECT_EQ(CreatePropertySet(nullptr, IPropertySet::iid, reinterpret_cast<void**>(&set)), S_OK);
    for (const auto& [name, value] : values) EXPECT_EQ(set->SetProperty(name, value), S_OK);
    return set;
}

// The value is widened to LONG with its sign and then tagged VT_I2, so Short(-5) stands for -5 and
// not 65531.
Variant Short(SHORT value) { return Variant(LONG{value}, VT_I2); }
// VT_NULL is a value that is there and says null. A default Variant would be VT_EMPTY, so the type
// has to be set by hand.
Variant Null() {
    Variant v;
    v.vt = VT_NULL;
    return v;
}

// Copies each entry into an owning string, so that two vectors can be compared by content, order
// and length in one EXPECT_EQ instead of by pointer.
template <typename List>
std::vector<std::u16string> Texts(const List& list) {
    std::vector<std::u16string> out;
    for (const auto& e : list) out.emplace_back(TextView(e));
    return out;
}

// The comparison is of whole lists, so a renamed, moved, added or dropped entry fails here. Change
// an expected list only together with the code that reads these arrays, since a position in the
// array may matter as much as the name.
TEST(ControllerDatasetNames, ListTheNetworkTablesAndAttributesInOrder) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ(Texts(c_associationFields),
              (V{u"ASSOCIATIONTYPE", u"FROMFEATURECLASS", u"FROMASSETGROUP", u"FROMASSETTYPE", u"FROMGLOBALID", u"FROMTERMINAL",
                 u"TOFEATURECLASS", u"TOASSETGROUP", u"TOASSETTYPE", u"TOGLOBALID", u"TOTERMINAL", u"ISCONTENTVISIBLE", u"PERCENTALONG"}));
    EXPECT_EQ(Texts(c_associationUnitFields), (V{u"FROMFIRSTUNIT", u"FROMLASTUNIT", u"TOFIRSTUNIT", u"TOLASTUNIT"}));
    EXPECT_EQ(Texts(c_networkAttributeNames),
              (V{u"AssociationStatus", u"IsConnected", u"IsContentVisible", u"IsDeleted", u"IsDirty", u"FeatureSourceID",
                 u"IsSubnetworkController", u"TerminalNames", u"TierName", u"TierTopologyType", u"UnknownAssetType", u"FlowDirection"}));
    EXPECT_EQ(Texts(c_circuitAttributeNames),
              (V{u"CircuitSectionRecordType", u"IsSectioned", u"RecordType", u"Role", u"Status", u"ColorScheme"}));
    EXPECT_EQ(Texts(c_flowDirectionAttributeNames), (V{u"FlowDirection"}));
    EXPECT_EQ(Texts(c_networkCategoryNames),
              (V{u"Attribute Substitution", u"Subnetwork Controller", u"Subnetwork Tap", u"Junction Unit Container",
                 u"Edge Unit Container", u"Unit Identifiable", u"Circuit Location", u"Splitter", u"Connector Junction",
                 u"Conflict Container", u"Mux/Demux", u"Propagator Resetter"}));
    EXPECT_EQ(Texts(c_circuitFields),
              (V{u"CIRCUITNAME", u"STARTLOCATIONSOURCENAME", u"STARTLOCATIONID", u"STARTLOCATIONFIRSTUNIT", u"STARTLOCATIONLASTUNIT",
                 u"STOPLOCATIONSOURCENAME", u"STOPLOCATIONID", u"STOPLOCATIONFIRSTUNIT", u"STOPLOCATIONLASTUNIT", u"ISSECTIONED",
                 u"CIRCUITTYPE", u"SECTIONORDER", u"GLOBALID"}));
    // Differs from the circuit list in its tail: ROLE and SECTIONTYPE take the place of
    // ISSECTIONED, CIRCUITTYPE and SECTIONORDER, while the name and the start and stop locations
    // match.
    EXPECT_EQ(Texts(c_circuitSectionFields),
              (V{u"CIRCUITNAME", u"STARTLOCATIONSOURCENAME", u"STARTLOCATIONID", u"STARTLOCATIONFIRSTUNIT", u"STARTLOCATIONLASTUNIT",
                 u"STOPLOCATIONSOURCENAME", u"STOPLOCATIONID", u"STOPLOCATIONFIRSTUNIT", u"STOPLOCATIONLASTUNIT", u"ROLE",
                 u"SECTIONTYPE", u"GLOBALID"}));
    EXPECT_EQ(Texts(c_subcircuitFields), (V{u"SUBCIRCUITNAME", u"PROVIDERNAME", u"GLOBALID"}));
}

// Every getter of both readers over the kinds of value a client can send: the value, its
// provided-test, and the defaults of a reader without a property set.
TEST(ControllerDatasetPropertyHelpers, ReadEachKindOfValueByTheRulesOfItsGetter) {
    // Each value has one expected result for each kind of getter. Getters do not convert: text
    // comes only from a string, so LONG 7 reads as empty text, and an integer only from VT_I4 or
    // VT_I2, so the text 5 and the double 5.0 both read as -1. A GUID getter adds braces to a bare
    // GUID, but does not validate: the text 5 comes back as it is.
    struct Case {
        const char* what;
        Variant value;
        std::u16string text;  // what a text getter gives
        LONG integer;         // what an integer getter gives
        std::u16string guid;  // what a GUID getter gives
    } cases[] = {
        {"a 32-bit integer", Variant(LONG{7}), u"", 7, u""},
        {"a 16-bit integer, sign-extended", Short(-5), u"", -5, u""},
        {"an integer as text", Variant(u"5"), u"5", -1, u"5"},
        {"a double", Variant(5.0), u"", -1, u""},
        {"null", Null(), u"", -1, u""},
        {"a bare GUID", Variant(u"11111111-2222-3333-4444-555555555555"), u"11111111-2222-3333-4444-555555555555", -1, kPole},
        {"a braced GUID", Variant(kPole), kPole, -1, kPole},
        {"the empty text", Variant(u""), u"", -1, u""},
    };
    using S = SubnetworksPropertyHelper;
    using A = AssociationsPropertyHelper;
    // A row sets either text or integer and leaves the other null; the loops below test text to
    // pick the branch. The guid flag selects which text column of a Case is expected.
    struct Getter {
        const char16_t* name;
        std::function<std::u16string(IPropertySet*)> text;  // null for integer getters
        std::function<LONG(IPropertySet*)> integer;
        std::function<bool(IPropertySet*)> provided;
        bool guid;
    };
    // These adapters turn a member function pointer into a function of the property set. Each call
    // builds a new helper, so no state passes from one case to the next, and the text is copied
    // into a u16string while the temporary BString that owns it is still alive.
    auto text = [](BString (S::*get)() const) { return [get](IPropertySet* p) { return std::u16string((S(p).*get)().view()); }; };
    auto atext = [](BString (A::*get)() const) { return [get](IPropertySet* p) { return std::u16string((A(p).*get)().view()); }; };
    auto sint = [](LONG (S::*get)() const) { return [get](IPropertySet* p) { return (S(p).*get)(); }; };
    auto aint = [](LONG (A::*get)() const) { return [get](IPropertySet* p) { return (A(p).*get)(); }; };
    auto stest = [](bool (S::*test)() const) { return [test](IPropertySet* p) { return (S(p).*test)(); }; };
    auto atest = [](bool (A::*test)() const) { return [test](IPropertySet* p) { return (A(p).*test)(); }; };
    // One row pairs a property name with its getter and its provided-test, so a getter that reads
    // a neighbour's name fails on its own row. The two global ID getters take the property name
    // from the caller, hence the made-up names SubnetGUID and AssocGUID. The association type is
    // read without a range check: 7 and -5 come through unchanged, and AddAssociations is what
    // refuses such a type.
    const Getter getters[] = {
        {u"FeatureSourceID", nullptr, sint(&S::GetSourceNetworkSourceID), stest(&S::SourceNetworkSourceIDValueProvided), false},
        {u"FEATUREASSETGROUP", text(&S::GetSourceAssetGroup), nullptr, stest(&S::SourceAssetGroupValueProvided), false},
        {u"FEATUREASSETTYPE", text(&S::GetSourceAssetType), nullptr, stest(&S::SourceAssetTypeValueProvided), false},
        {u"FEATUREGLOBALID", text(&S::GetSourceGlobalID), nullptr, stest(&S::SourceGlobalIDValueProvided), true},
        {u"SUBNETWORKCONTROLLERNAME", text(&S::GetSubNetworkSourceName), nullptr, stest(&S::SubNetworkSourceNameValueProvided), false},
        {u"TIERNAME", text(&S::GetTierName), nullptr, stest(&S::TierNameValueProvided), false},
        {u"DESCRIPTION", text(&S::GetDescription), nullptr, stest(&S::DescriptionValueProvided), false},
        {u"NOTES", text(&S::GetNotes), nullptr, stest(&S::NotesValueProvided), false},
        {u"FEATURETERMINALID", nullptr, sint(&S::GetTerminalID), stest(&S::TerminalIDValueProvided), false},
        {u"SubnetGUID", [](IPropertySet* p) { return std::u16string(S(p).GetSubnetworkGlobalID(u"SubnetGUID").view()); }, nullptr,
         [](IPropertySet* p) { return S(p).SubnetworkGlobalIDValueProvided(u"SubnetGUID"); }, true},
        {u"ASSOCIATIONTYPE", nullptr, [](IPropertySet* p) { return static_cast<LONG>(A(p).GetAssociationType()); },
         atest(&A::AssociationTypeValueProvided), false},
        {u"FROMNETWORKSOURCEID", nullptr, aint(&A::GetFromNetworkSourceId), atest(&A::FromNetworkSourceIdValueProvided), false},
        {u"FROMGLOBALID", atext(&A::GetFromGlobalId), nullptr, atest(&A::GetFromGlobalIdValueProvided), true},
        {u"TONETWORKSOURCEID", nullptr, aint(&A::GetToNetworkSourceId), atest(&A::ToNetworkSourceIdValueProvided), false},
        {u"TOGLOBALID", atext(&A::GetToGlobalId), nullptr, atest(&A::ToGlobalIdValueProvided), true},
        {u"FROMTERMINALID", nullptr, aint(&A::GetFromTerminalId), atest(&A::FromTerminalIdValueProvided), false},
        {u"TOTERMINALID", nullptr, aint(&A::GetToTerminalId), atest(&A::ToTerminalIdValueProvided), false},
        {u"FROMFIRSTUNIT", nullptr, aint(&A::GetFromFirstUnit), atest(&A::FromFirstUnitProvided), false},
        {u"FROMLASTUNIT", nullptr, aint(&A::GetFromLastUnit), atest(&A::FromLastUnitProvided), false},
        {u"TOFIRSTUNIT", nullptr, aint(&A::GetToFirstUnit), atest(&A::ToFirstUnitProvided), false},
        {u"TOLASTUNIT", nullptr, aint(&A::GetToLastUnit), atest(&A::ToLastUnitProvided), false},
        {u"AssocGUID", [](IPropertySet* p) { return std::u16string(A(p).GetAssociationGlobalId(u"AssocGUID").view()); }, nullptr,
         [](IPropertySet* p) { return A(p).AssociationGlobalIdValueProvided(u"AssocGUID"); }, true},
    };
    ComPtr<IPropertySet> empty = Properties({});
    for (const Getter& g : getters) {
        SCOPED_TRACE(Utf16ToUtf8(g.name));
        // A property set without the property and no property set at all must look the same to a
        // caller: not provided, and the default of empty text or -1.
        for (IPropertySet* absent : {empty.Get(), static_cast<IPropertySet*>(nullptr)}) {
            EXPECT_FALSE(g.provided(absent));
            if (g.text) {
                EXPECT_EQ(g.text(absent), u"");
            } else {
                EXPECT_EQ(g.integer(absent), -1);
            }
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ComPtr<IPropertySet> set = Properties({{g.name, c.value}});
            // Provided means that the property exists, not that its value is usable. It holds for
            // null, for empty text and for a value of the wrong type, so a caller can see provided
            // as true and still get -1 or empty text from the getter.
            EXPECT_TRUE(g.provided(set));
            if (g.text) {
                // With the bare GUID, for instance, FEATUREGLOBALID gives the braced form while
                // NOTES gives the 36 characters as sent.
                EXPECT_EQ(g.text(set), g.guid ? c.guid : c.text);
            } else {
                EXPECT_EQ(g.integer(set), c.integer);
            }
        }
    }
}

TEST(ControllerDatasetPropertyHelpers, ReadVisibilityAndPercentAlongAndShareThePropertySetWhenCopied) {
    struct Case {
        const char* what;
        Variant value;
        bool visible;
        double percent;
    } cases[] = {
        {"the integer 0", Variant(LONG{0}), false, 0.0},
        {"the 16-bit integer 0", Short(0), false, 0.0},
        {"the integer 1", Variant(LONG{1}), true, 0.0},
        {"the text 0", Variant(u"0"), true, 0.0},
        {"the text 0.5", Variant(u"0.5"), true, 0.0},
        {"a double", Variant(0.5), true, 0.5},
        {"a float", Variant(0.25f), true, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same value goes in under both names, so one case checks both rules. The property set
        // is a temporary that is released at the end of this statement; the getters below work
        // only because the helper holds its own reference.
        AssociationsPropertyHelper helper(Properties({{u"IsContentVisible", c.value}, {u"PERCENTALONG", c.value}}));
        EXPECT_EQ(helper.GetIsContentVisible(), c.visible);
        EXPECT_EQ(helper.GetPercentAlong(), c.percent);
        EXPECT_TRUE(helper.IsContentVisibleValueProvided() && helper.PercentAlongValueProvided());
    }
    // Without a property set the defaults are visible and 0.0, so a caller that must tell a
    // default from a sent value has to ask the provided-test.
    AssociationsPropertyHelper none(nullptr);
    EXPECT_TRUE(none.GetIsContentVisible());
    EXPECT_EQ(none.GetPercentAlong(), 0.0);

    ComPtr<IPropertySet> set = Properties({{u"TIERNAME", Variant(u"Low Voltage")}});
    SubnetworksPropertyHelper first(set);
    SubnetworksPropertyHelper copy(first);
    SubnetworksPropertyHelper assigned(nullptr);
    assigned = copy;
    // The set is changed after the copy and the assignment. Both helpers must show the new name,
    // which proves that they refer to the one property set and neither clone it nor cache its
    // values.
    set->SetProperty(u"TIERNAME", Variant(u"High Voltage"));
    EXPECT_EQ(copy.GetTierName(), u"High Voltage");
    EXPECT_EQ(assigned.GetTierName(), u"High Voltage");
}

// A row that an operation refuses: its result and the error it reports, with no global ID
// handed out.
struct RefusedRow {
    const char* what;
    ComPtr<IRow> row;
    HRESULT hr;
    tavoFSBaseClassErrors error;
};
using RowOperation = HRESULT (*)(IUtilityNetworkCore*, IRow*, BSTR*, tavoFSBaseClassErrors&);
// Runs one operation over rows that it must refuse. The caller's list is built before the call, so
// the rows are already stored when the first operation runs. The cases then run in order against
// the same network, and a row wrongly accepted would change what later ones see.
void ExpectRefused(RowOperation operation, IUtilityNetworkCore* network, const std::vector<RefusedRow>& rows) {
    for (const RefusedRow& r : rows) {
        SCOPED_TRACE(r.what);
        BSTR out = nullptr;
        // Starts as -1, a value the expected errors don't use, so a refusal that forgets to report
        // its error can't pass by luck.
        auto error = static_cast<tavoFSBaseClassErrors>(-1);
        EXPECT_EQ(operation(network, r.row, &out, error), r.hr);
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(out, nullptr);
    }
}

// Tables are created for each test, and results are read back through the network's own interfaces
// rather than from the rows. That shows what the network really took, including braces, letter
// case and values it dropped.
class ControllerDatasetUtilTest : public NetworkTest {
protected:
    // The subnetwork-source table, with or without its TIERNAME field and GlobalID field.
    ComPtr<ITable> SourceTable(const std::u16string& name, bool withTier = true, bool withGlobalId = true) {
        // FEATUREGLOBALID is 38 wide to fit a GUID with its braces, 36 + 2. The terminal is a
        // small integer here, so its value arrives as VT_I2 and exercises the 16-bit path of the
        // reader. There are no asset group or asset type fields, which the row reader must
        // tolerate.
        std::vector<FieldSpec> fields = {{u"FeatureSourceID", tavoFieldTypeInteger},
                                         {u"FEATUREGLOBALID", tavoFieldTypeString, 38},
                                         {u"FEATURETERMINALID", tavoFieldTypeSmallInteger},
                                         {u"SUBNETWORKCONTROLLERNAME", tavoFieldTypeString, 64},
                                         {u"SUBNETWORKNAME", tavoFieldTypeString, 64},
                                         {u"DESCRIPTION", tavoFieldTypeString, 64},
                                         {u"NOTES", tavoFieldTypeString, 64}};
        if (withTier) fields.push_back({u"TIERNAME", tavoFieldTypeString, 64});
        return RecordTable(name, fields, withGlobalId);
    }
    // Terminals are 32-bit integers here, unlike in the source table, and there are no unit
    // fields. Leaving out the visibility field lets a test tell a missing field from one that is
    // null.
    ComPtr<ITable> AssociationTable(const std::u16string& name, bool withVisibility = true) {
        std::vector<FieldSpec> fields = {{u"ASSOCIATIONTYPE", tavoFieldTypeInteger},     {u"FROMNETWORKSOURCEID", tavoFieldTypeInteger},
                                         {u"FROMGLOBALID", tavoFieldTypeString, 38},     {u"FROMTERMINALID", tavoFieldTypeInteger},
                                         {u"TONETWORKSOURCEID", tavoFieldTypeInteger},   {u"TOGLOBALID", tavoFieldTypeString, 38},
                                         {u"TOTERMINALID", tavoFieldTypeInteger},        {u"PERCENTALONG", tavoFieldTypeDouble}};
        if (withVisibility) fields.push_back({u"IsContentVisible", tavoFieldTypeSmallInteger});
        return RecordTable(name, fields);
    }
    // A row gives values by field index only, so the index has to come from its table. A value
    // that is not a string gives empty text.
    static std::u16string RowGlobalId(IRow* row) {
        ComPtr<ITable> table;
        row->get_Table(&table);
        LONG index = -1;
        table->FindField(u"GlobalID", &index);
        Variant v;
        row->get_Value(index, &v);
        return v.vt == VT_BSTR ? std::u16string(v.bstrVal) : std::u16string();
    }
    LONG SourceCount() {
        // Starts at -1 so that a failed call can't be taken for an empty network.
        LONG count = -1;
        ComPtr<IUtilityNetworkSubnetworkSources>(m_network.Get())->get_SubnetworkSourceCount(&count);
        return count;
    }
    LONG AssociationCount() {
        LONG count = -1;
        ComPtr<IUtilityNetworkAssociations>(m_network.Get())->get_AssociationCount(&count);
        return count;
    }
    // Fetches the association by its zero-based position, which in these tests is the order of
    // adding. Call it again after an update, as the tests do, instead of relying on a property set
    // fetched earlier.
    ComPtr<IPropertySet> Association(LONG index) {
        ComPtr<IPropertySet> a;
        EXPECT_EQ(ComPtr<IUtilityNetworkAssociations>(m_network.Get())->get_Association(index, &a), S_OK);
        return a;
    }
};

TEST_F(ControllerDatasetUtilTest, ReadSourceRowsLeavingWhatTheRowLacksWhileThePropertySetFormClearsIt) {
    ComPtr<ITable> table = SourceTable(u"Sources", false);
    ComPtr<IRow> row = StoreRow(table, {{u"FeatureSourceID", Variant(LONG{5})},
                                        {u"FEATUREGLOBALID", Variant(u"11111111-2222-3333-4444-555555555555")},
                                        {u"FEATURETERMINALID", Short(2)},
                                        {u"SUBNETWORKCONTROLLERNAME", Variant(u"Breaker")}});
    // The outputs seeded with kept show which ones the reader leaves alone. SUBNETWORKNAME is
    // never stored above, so it is null in the row, and this table has neither a tier field nor an
    // asset group field.
    BString globalId, assetGroup(u"kept"), assetType, feature, controller, subnetwork(u"kept"), tier(u"kept"), description, notes;
    LONG sourceId = -1, terminal = -1;
    ASSERT_EQ(GetSourceAttributes(row, globalId, sourceId, assetGroup, assetType, feature, controller, subnetwork, tier, description,
                                  notes, terminal),
              S_OK);
    EXPECT_EQ(std::u16string(globalId.view()), RowGlobalId(row));
    EXPECT_EQ(globalId.view().front(), u'{');
    EXPECT_EQ(sourceId, 5);
    EXPECT_EQ(terminal, 2);
    EXPECT_EQ(feature, kPole);
    EXPECT_EQ(controller, u"Breaker");
    EXPECT_EQ(subnetwork, u"kept");  // null in the row
    EXPECT_EQ(tier, u"kept");        // no such field
    EXPECT_EQ(assetGroup, u"kept");
    EXPECT_EQ(GetSourceAttributes(static_cast<IRow*>(nullptr), globalId, sourceId, assetGroup, assetType, feature, controller,
                                  subnetwork, tier, description, notes, terminal),
              E_POINTER);

    // The property-set form: the global ID from the named property, braced; the rest
    // replaced, absent ones by the defaults.
    ComPtr<IPropertySet> set = Properties({{u"GlobalID", Variant(u"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee")},
                                           {u"FeatureSourceID", Variant(LONG{6})},
                                           {u"FEATURETERMINALID", Variant(u"5")}});
    // This form has no subnetwork name output. It reuses the variables filled by the row form, so
    // the checks below can see old values go: the terminal was 2 and becomes -1, because the text
    // 5 is no integer, and the feature was kPole and becomes empty.
    ASSERT_EQ(GetSourceAttributes(set, BString(u"GlobalID"), globalId, sourceId, assetGroup, assetType, feature, controller, tier,
                                  description, notes, terminal),
              S_OK);
    // Only the braces are added; the letters stay lower case as sent. Compare such an ID with one
    // from the network without regard to case.
    EXPECT_EQ(globalId, u"{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}");
    EXPECT_EQ(sourceId, 6);
    EXPECT_EQ(terminal, -1);
    EXPECT_EQ(tier, u"");
    EXPECT_EQ(feature, u"");
    // Without a property name the global ID stays, braced.
    globalId = u"11111111-2222-3333-4444-555555555555";
    // The set still holds a GlobalID property, yet the result is the caller's GUID, so that
    // property is not looked up unless it is named. The parameter is therefore both input and
    // output.
    ASSERT_EQ(GetSourceAttributes(set, BString(), globalId, sourceId, assetGroup, assetType, feature, controller, tier, description,
                                  notes, terminal),
              S_OK);
    EXPECT_EQ(globalId, kPole);
}

TEST_F(ControllerDatasetUtilTest, AddSubnetSourcesChecksTheRowBeforeTheNetworkAndReportsItsRefusal) {
    ComPtr<ITable> table = SourceTable(u"Sources");
    ComPtr<ITable> noGlobalId = SourceTable(u"SourcesWithoutGlobalID", true, false);
    // Gives a complete row in which only the feature, the tier and the source id vary, so each
    // refusal below has a single cause.
    auto full = [](const char16_t* feature, const char16_t* tier, LONG sourceId) {
        return std::vector<std::pair<std::u16string, Variant>>{{u"FeatureSourceID", Variant(sourceId)},
                                                               {u"FEATUREGLOBALID", Variant(feature)},
                                                               {u"FEATURETERMINALID", Short(1)},
                                                               {u"SUBNETWORKCONTROLLERNAME", Variant(u"Breaker 7")},
                                                               {u"SUBNETWORKNAME", Variant(u"Feeder 7")},
                                                               {u"TIERNAME", Variant(tier)}};
    };
    ComPtr<IRow> good = StoreRow(table, full(u"11111111-2222-3333-4444-555555555555", u"Medium Voltage", 5));
    BSTR out = nullptr;
    auto error = static_cast<tavoFSBaseClassErrors>(-1);
    ASSERT_EQ(AddSubnetSources(m_network, good, &out, error), S_OK) << Utf16ToUtf8(ErrorText());
    BString handed;
    // On success the caller owns the returned string. Attach takes it over without copying and
    // frees it when the BString goes out of scope.
    handed.Attach(out);
    EXPECT_EQ(std::u16string(handed.view()), RowGlobalId(good));
    // Success leaves the error argument untouched, so a caller must go by the HRESULT and read the
    // error only after a failure.
    EXPECT_EQ(error, static_cast<tavoFSBaseClassErrors>(-1));
    ComPtr<IPropertySet> added;
    ASSERT_EQ(ComPtr<IUtilityNetworkSubnetworkSources>(m_network.Get())->get_SubnetworkSource(0, &added), S_OK);
    // The row held the GUID without braces and the network has it with them, so it is normalised
    // on the way in.
    EXPECT_EQ(Text(added, u"FEATUREGLOBALID"), kPole);
    EXPECT_EQ(Text(added, u"SUBNETWORKNAME"), u"Feeder 7");
    EXPECT_EQ(Integer(added, u"FEATURETERMINALID"), 1);

    // The HRESULT alone does not tell who refused: a missing tier and an unknown source id both
    // give E_INVALIDARG, and only the reported error separates a bad row from a refusal by the
    // network. The source id case uses kLine so that it does not also collide with the stored
    // source. The last case repeats kPole with terminal 1, the pair added above.
    ExpectRefused(AddSubnetSources, m_network, {
        {"no global ID", StoreRow(noGlobalId, full(kPole, u"T", 5)), FS_E_GLOBALID_MISSING, tavoFSErrorGlobalIdMissing},
        {"no tier", StoreRow(table, full(kPole, u"", 5)), E_INVALIDARG, tavoFSErrorInvalidAttributeValues},
        {"a feature global ID that is no GUID", StoreRow(table, full(u"pole 7", u"T", 5)), E_INVALIDARG,
         tavoFSErrorInvalidAttributeValues},
        {"a source id the network does not have", StoreRow(table, full(kLine, u"T", 9)), E_INVALIDARG,
         tavoFSErrorAddSubnetworkSourceFailed},
        {"a feature and terminal that control a subnetwork already", StoreRow(table, full(kPole, u"T", 5)), GDB_E_CONSTRAINT,
         tavoFSErrorAddSubnetworkSourceFailed},
    });
    // None of the five refused rows left a source behind; only the first add counts.
    EXPECT_EQ(SourceCount(), 1);
    EXPECT_EQ(AddSubnetSources(nullptr, good, &out, error), E_POINTER);
    EXPECT_EQ(AddSubnetSources(m_network, good, nullptr, error), E_POINTER);
    // The REST form of the errors.
    LONG code = 0;
    BString message;
    ASSERT_TRUE(SyncErrorManager::GetErrorCodeAndErrorDesc(tavoFSErrorAddSubnetworkSourceFailed, code, message));
    EXPECT_EQ(code, 1105);
}

TEST_F(ControllerDatasetUtilTest, AddAssociationsAddsEachTypeByItsKindAndRefusesBadRowsBeforeTheNetwork) {
    ComPtr<ITable> table = AssociationTable(u"Associations");
    // FROMTERMINALID is never set and stays null in the row, while the to terminal is always 2. A
    // null GUID pointer leaves that field null, which is how the missing global ID case is made.
    auto row = [&](LONG type, LONG fromSource, const char16_t* from, LONG toSource, const char16_t* to, double percent = 0.5) {
        std::vector<std::pair<std::u16string, Variant>> values{{u"ASSOCIATIONTYPE", Variant(type)},
                                                               {u"FROMNETWORKSOURCEID", Variant(fromSource)},
                                                               {u"TONETWORKSOURCEID", Variant(toSource)},
                                                               {u"TOTERMINALID", Variant(LONG{2})},
                                                               {u"PERCENTALONG", Variant(percent)}};
        if (from) values.emplace_back(u"FROMGLOBALID", Variant(from));
        if (to) values.emplace_back(u"TOGLOBALID", Variant(to));
        return StoreRow(table, values);
    };
    // Each type, read back from the network: connectivity keeps the terminals (the absent
    // from terminal as -1) and the percent along; the others keep the row's GUID.
    const char16_t* bare = u"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
    for (LONG type = 1; type <= 6; ++type) {
        SCOPED_TRACE(type);
        ComPtr<IRow> r = row(type, 5, kPole, 6, bare);
        BSTR out = nullptr;
        auto error = static_cast<tavoFSBaseClassErrors>(-1);
        ASSERT_EQ(AddAssociations(m_network, r, &out, error), S_OK) << Utf16ToUtf8(ErrorText());
        SysFreeString(out);
        EXPECT_EQ(error, static_cast<tavoFSBaseClassErrors>(-1));
        // Each pass adds one association, so type 1 is at index 0 and type 6 at index 5.
        ComPtr<IPropertySet> a = Association(type - 1);
        EXPECT_EQ(Integer(a, u"ASSOCIATIONTYPE"), type);
        // The row held the to GUID bare and in lower case. The network gives it braced and in
        // upper case.
        EXPECT_EQ(Text(a, u"TOGLOBALID"), kLine);
        // Type 2 is a containment and type 3 an attachment; types 1, 4, 5 and 6 are handled as
        // connectivity.
        bool connectivity = type != 2 && type != 3;
        // For a containment or an attachment the two IDs must be equal, for a connectivity they
        // must differ. A connectivity therefore can't be found again by the global ID of the row
        // that added it.
        EXPECT_EQ(Text(a, u"GLOBALID") == RowGlobalId(r), !connectivity);
        EXPECT_EQ(Integer(a, u"FROMTERMINALID"), -1);
        // The row says 2 for each type, but for a containment or an attachment the terminal is
        // dropped and reads as -1.
        EXPECT_EQ(Integer(a, u"TOTERMINALID"), connectivity ? 2 : -1);
        if (type == 2) {
            EXPECT_EQ(Integer(a, u"IsContentVisible"), 0);  // the field is null: the fresh value
        }
    }

    // Types 0 and 7 sit just outside the accepted range of 1 to 6. Source id -1 is refused by the
    // row check with the general attribute error, while 8 passes that check and fails in the
    // network, where the error depends on the type. The percent of 1.5 also gets as far as the
    // network and gives the connectivity error.
    ExpectRefused(AddAssociations, m_network, {
        {"type 0", row(0, 5, kPole, 6, kLine), E_INVALIDARG, tavoFSErrorInvalidAssociationType},
        {"type 7", row(7, 5, kPole, 6, kLine), E_INVALIDARG, tavoFSErrorInvalidAssociationType},
        {"a negative source id", row(1, -1, kPole, 6, kLine), E_INVALIDARG, tavoFSErrorInvalidAttributeValues},
        {"no from global ID", row(1, 5, nullptr, 6, kLine), E_INVALIDARG, tavoFSErrorInvalidAttributeValues},
        {"a to global ID that is no GUID", row(2, 5, kPole, 6, u"{not-a-guid}"), E_INVALIDARG, tavoFSErrorInvalidAttributeValues},
        {"a connectivity to a source the network lacks", row(1, 5, kPole, 8, kLine), E_INVALIDARG,
         tavoFSErrorAddConnectivityAssociationFailed},
        {"a containment from a source the network lacks", row(2, 8, kPole, 6, kLine), E_INVALIDARG,
         tavoFSErrorAddContainmentAssociationFailed},
        {"an attachment from a source the network lacks", row(3, 8, kPole, 6, kLine), E_INVALIDARG,
         tavoFSErrorAddStructuralAttachmentAssociationFailed},
        {"a connectivity whose percent along is outside 0 to 1", row(6, 5, kPole, 6, kLine, 1.5), E_INVALIDARG,
         tavoFSErrorAddConnectivityAssociationFailed},
    });
    EXPECT_EQ(AssociationCount(), 6);
}

TEST_F(ControllerDatasetUtilTest, UpdateAssociationsSetsVisibilityTerminalsAndPositionOfAnAssociationTheNetworkKnows) {
    ComPtr<ITable> table = AssociationTable(u"Associations");
    ComPtr<ITable> withoutVisibility = AssociationTable(u"Containments", false);
    // Adds an association with terminals and percent along left null, and returns its row so that
    // the same row can be passed to an update.
    auto add = [&](ITable* into, LONG type, const char16_t* globalId = nullptr) {
        ComPtr<IRow> r = StoreRow(into,
                                  {{u"ASSOCIATIONTYPE", Variant(type)}, {u"FROMNETWORKSOURCEID", Variant(LONG{5})},
                                   {u"FROMGLOBALID", Variant(kPole)}, {u"TONETWORKSOURCEID", Variant(LONG{6})},
                                   {u"TOGLOBALID", Variant(kLine)}},
                                  globalId);
        BSTR out = nullptr;
        tavoFSBaseClassErrors error{};
        EXPECT_EQ(AddAssociations(m_network, r, &out, error), S_OK) << Utf16ToUtf8(ErrorText());
        SysFreeString(out);
        return r;
    };
    auto update = [&](IRow* r, tavoFSBaseClassErrors& error) {
        BSTR out = nullptr;
        HRESULT hr = UpdateAssociations(m_network, r, &out, error);
        // The global ID is handed out exactly when the update succeeds. Freeing it afterwards is
        // fine in both cases, as SysFreeString accepts null.
        EXPECT_EQ(out != nullptr, SUCCEEDED(hr));
        SysFreeString(out);
        return hr;
    };
    auto error = static_cast<tavoFSBaseClassErrors>(-1);

    // A containment added without the visibility field is hidden; its update shows it.
    ComPtr<IRow> containment = add(withoutVisibility, 2);
    EXPECT_EQ(Integer(Association(0), u"IsContentVisible"), 0);
    ASSERT_EQ(update(containment, error), S_OK);
    // The same row gives opposite results: without the field an add leaves the containment hidden,
    // and an update makes it visible. An update from a table that lacks the field is therefore not
    // neutral.
    EXPECT_EQ(Integer(Association(0), u"IsContentVisible"), 1);
    // An attachment with null terminals and position: nothing to change.
    ComPtr<IRow> attachment = add(table, 3);
    EXPECT_EQ(update(attachment, error), S_OK);

    // A connectivity gets its GUID from the network; a row of that GUID updates it.
    add(table, 1);
    // The ID has to be read from the network, because the row that added the connectivity carries
    // a different one. Index 2 follows the containment at 0 and the attachment at 1.
    std::u16string minted = Text(Association(2), u"GLOBALID");
    // The row carries no sources or feature IDs: the association is found by the row's own global
    // ID, here the minted one. A 16-bit and a 32-bit terminal are both given.
    ComPtr<IRow> change = StoreRow(table,
                                   {{u"ASSOCIATIONTYPE", Variant(LONG{1})}, {u"FROMTERMINALID", Short(3)},
                                    {u"TOTERMINALID", Variant(LONG{4})}, {u"PERCENTALONG", Variant(0.4)}},
                                   minted.c_str());
    ASSERT_EQ(update(change, error), S_OK) << Utf16ToUtf8(ErrorText());
    ComPtr<IPropertySet> changed = Association(2);
    EXPECT_EQ(Integer(changed, u"FROMTERMINALID"), 3);
    EXPECT_EQ(Integer(changed, u"TOTERMINALID"), 4);
    Variant percent;
    changed->GetProperty(u"PERCENTALONG", &percent);
    EXPECT_DOUBLE_EQ(percent.dblVal, 0.4);
    // The same variable went through the three successful updates, so none of them wrote to it.
    EXPECT_EQ(error, static_cast<tavoFSBaseClassErrors>(-1));

    // The first two rows get global IDs of their own that match no association. The second has no
    // association type either, and still reaches the lookup because it brings a terminal. The
    // percent case needs the minted ID, which a row of the first table already uses, so it is
    // stored in a table of its own. The last table has no GlobalID field at all.
    ExpectRefused(UpdateAssociations, m_network, {
        {"a containment the network does not know", StoreRow(table, {{u"ASSOCIATIONTYPE", Variant(LONG{2})}}), GDB_E_ROW_NOT_FOUND,
         tavoFSErrorUpdateAssociationFailed},
        {"terminals of an association the network does not know", StoreRow(table, {{u"TOTERMINALID", Variant(LONG{1})}}),
         GDB_E_ROW_NOT_FOUND, tavoFSErrorUpdateAssociationFailed},
        {"a percent along outside 0 to 1", StoreRow(AssociationTable(u"Changes"), {{u"PERCENTALONG", Variant(2.0)}}, minted.c_str()),
         E_INVALIDARG,
         tavoFSErrorUpdateAssociationFailed},
        {"no global ID", StoreRow(RecordTable(u"Bare", {{u"TOTERMINALID", tavoFieldTypeInteger}}, false),
                                  {{u"TOTERMINALID", Variant(LONG{1})}}),
         FS_E_GLOBALID_MISSING, tavoFSErrorGlobalIdMissing},
    });
    // The refused update of a known association left it as it was.
    Association(2)->GetProperty(u"PERCENTALONG", &percent);
    // Still the 0.4 of the accepted update and not the refused 2.0.
    EXPECT_DOUBLE_EQ(percent.dblVal, 0.4);
}

}  // namespace
}  // namespace gdbtest
