// XSS prevention of shared templates: trusted fields per table GUID, validation and encoding
// of BSTR and UTF-8 values; the record of a template's references.
#include <string>
#include <vector>

#include "featureservice/DistributedSharedTemplateUtils.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/ulmix/ClassRegistry.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

using namespace DistributedSharedTemplateUtils;

// No test passes this GUID's table to SetTrustedFields, so it stands for a table the prevention
// object knows nothing about.
constexpr GUID kNeverMapped = MakeGuid("{0BADF00D-0000-4000-8000-000000000001}");

// Parses the catalog's text form into the binary GUID by which the prevention object looks up
// tables. SetTrustedFields takes the table itself, so both routes must lead to the same GUID.
GUID TableGuid(ITable* table) {
    BString text;
    ComPtr<IDatasetCatalogEntry>(table)->get_DatasetGUID(&text);
    GUID guid{};
    EXPECT_EQ(CLSIDFromString(text, &guid), S_OK);
    return guid;
}

ComPtr<IStringArray> Names(std::initializer_list<const char16_t*> names) {
    ComPtr<IStringArray> array;
    EXPECT_EQ(AfCreateInstance(CLSID_StringArray, array), S_OK);
    for (const char16_t* n : names) array->Add(n);
    return array;
}

class SharedTemplateTest : public GdbTest {
protected:
    // Two tables let one be mapped as trusted while the other shows the untrusted behaviour under
    // the same settings.
    void SetUp() override {
        GdbTest::SetUp();
        ASSERT_EQ(AfCreateInstance(CLSID_XssPrevention, m_xss), S_OK);
        m_ws = NewWorkspace();
        m_parcels = NewTable(m_ws, u"Parcels");
        m_owners = NewTable(m_ws, u"Owners");
    }
    ComPtr<IXssPrevention> m_xss;
    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_parcels, m_owners;
};

// Until SetXssPrevention is called, the validating and encoding calls return S_FALSE and leave the
// value alone. S_FALSE passes SUCCEEDED(), so a caller who needs to know that nothing was checked
// must compare the exact code.
TEST_F(SharedTemplateTest, ANewObjectChecksNothingAndSaysSo) {
    SharedTemplateXSSPrevention prevention(m_xss);
    EXPECT_FALSE(prevention.IsXssPreventionEnabled());
    EXPECT_FALSE(prevention.IsXssPreventionInputOnly());
    EXPECT_FALSE(prevention.IsXssPreventionInputOutput());
    BString value(u"<script>x</script>");
    std::string utf8 = "<script>x</script>";
    GUID parcels = TableGuid(m_parcels);
    EXPECT_EQ(prevention.ValidateOrEncode(parcels, BString(u"NAME"), value), S_FALSE);
    EXPECT_EQ(prevention.ValidateOrEncode(value), S_FALSE);
    EXPECT_EQ(prevention.Encode(value), S_FALSE);
    EXPECT_EQ(prevention.Encode(parcels, BString(u"NAME"), utf8), S_FALSE);
    EXPECT_EQ(value, u"<script>x</script>");
    EXPECT_EQ(utf8, "<script>x</script>");
    // Validity is the object's answer, whatever the flags.
    EXPECT_FALSE(prevention.IsValid(value));
    EXPECT_TRUE(prevention.IsValid(BString(u"a < b")));

    // The first argument chooses between the two modes: true gives input only, false gives input
    // and output. The queries exclude each other afterwards, whereas on a new object both are
    // false.
    prevention.SetXssPrevention(true, false);
    EXPECT_TRUE(prevention.IsXssPreventionEnabled() && prevention.IsXssPreventionInputOnly());
    EXPECT_FALSE(prevention.IsXssPreventionInputOutput());
    prevention.SetXssPrevention(false, false);
    EXPECT_TRUE(prevention.IsXssPreventionInputOutput());
    EXPECT_FALSE(prevention.IsXssPreventionInputOnly());
}

TEST_F(SharedTemplateTest, TrustsFieldsByTableGuidWithoutRegardToCase) {
    SharedTemplateXSSPrevention prevention(m_xss);
    GUID parcels = TableGuid(m_parcels), owners = TableGuid(m_owners);
    // Trust is found in two steps, from table GUID to id and from id to fields. Id 7 is trusted as
    // a whole before Parcels is mapped to it, and the null name list does not undo that, so even
    // "whatever" is trusted there.
    prevention.SetAllFieldsTrusted(7);
    prevention.SetTrustedFields(7, m_parcels, nullptr);
    // "Name" and "NAME" are the same entry when case is ignored; the repetition must be harmless.
    prevention.SetTrustedFields(3, m_owners, Names({u"Name", u"NAME", u"Notes"}));
    prevention.SetTrustedFields(4, nullptr, Names({u"Anything"}));  // no table: nothing changes
    struct Case {
        GUID table;
        const char16_t* field;
        bool trusted;
    } cases[] = {
        {parcels, u"NAME", true},   {parcels, u"whatever", true}, {owners, u"name", true},
        {owners, u"NOTES", true},   {owners, u"VALUE", false},    {owners, u"Anything", false},
        {kNeverMapped, u"NAME", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.field));
        EXPECT_EQ(prevention.IsTrustedField(c.table, BString(c.field)), c.trusted);
    }
    // A GUID mapped again takes the new id and its trusted fields only.
    prevention.SetTrustedFields(9, m_owners, Names({u"VALUE"}));
    // Owners now leads to id 9, so only VALUE counts. The names stored under id 3 no longer apply
    // to it, which is why NAME has become untrusted.
    EXPECT_TRUE(prevention.IsTrustedField(owners, BString(u"value")));
    EXPECT_FALSE(prevention.IsTrustedField(owners, BString(u"NAME")));
}

TEST_F(SharedTemplateTest, ValidatesOrEncodesUntrustedValuesAndLeavesTrustedOnes) {
    GUID parcels = TableGuid(m_parcels), owners = TableGuid(m_owners);
    // The last column: the form without a field, which does not ask for trust.
    struct Case {
        const char* what;
        bool validateOnly;
        GUID table;
        const char16_t* value;
        HRESULT expected;
        const char16_t* after;
        HRESULT withoutField;
    } cases[] = {
        {"encoded", false, owners, u"<b>x</b> & 'y'", S_OK, u"&lt;b&gt;x&lt;/b&gt; &amp; &#39;y&#39;", S_OK},
        {"a trusted field", false, parcels, u"<b>x</b>", S_OK, u"<b>x</b>", S_OK},
        {"refused by validation", true, owners, u"<b>x</b>", E_FAIL, u"<b>x</b>", E_FAIL},
        {"valid", true, owners, u"a < b & c", S_OK, u"a < b & c", S_OK},
        {"trusted, validating", true, parcels, u"<b>x</b>", S_OK, u"<b>x</b>", E_FAIL},
    };
    // The same markup takes different paths. In NAME of Parcels it is left as it is with S_OK in
    // both modes. In Owners it is encoded, or refused with E_FAIL and kept when only validating.
    // The trusted validating case yields E_FAIL without a field, as no trust is looked up then.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedTemplateXSSPrevention prevention(m_xss);
        prevention.SetXssPrevention(false, c.validateOnly);
        prevention.SetTrustedFields(1, m_parcels, Names({u"NAME"}));
        BString value(c.value);
        EXPECT_EQ(prevention.ValidateOrEncode(c.table, BString(u"name"), value), c.expected);
        EXPECT_EQ(value, c.after);
        // A second copy of the input is needed, because the first call may already have encoded
        // its value and markup that is encoded would pass validation.
        BString unchecked(c.value);
        EXPECT_EQ(prevention.ValidateOrEncode(unchecked), c.withoutField);
    }
    // Encoding without an XSS-prevention object is refused, the value kept.
    SharedTemplateXSSPrevention none{ComPtr<IXssPrevention>()};
    // The mode must be set first. On a new object Encode returns S_FALSE before the missing XSS
    // object matters, and E_POINTER would not be reached.
    none.SetXssPrevention(false, false);
    BString value(u"<b>");
    EXPECT_EQ(none.Encode(value), E_POINTER);
    EXPECT_EQ(value, u"<b>");
}

TEST_F(SharedTemplateTest, EncodesUtf8ValuesStrictlyAndRefusesIllFormedText) {
    GUID parcels = TableGuid(m_parcels), owners = TableGuid(m_owners);
    SharedTemplateXSSPrevention prevention(m_xss);
    prevention.SetXssPrevention(false, true);  // the UTF-8 form encodes also when validating only
    prevention.SetTrustedFields(1, m_parcels, Names({u"NAME"}));
    // Holds characters of two, three and four bytes, which must come back byte for byte while only
    // the tags change. The literal is split before the "e" because a hex escape takes in every hex
    // digit that follows, and "\x9Fe" would be read as a single escape.
    const std::string markup = "Z\xC3\xBCrich <b>Stra\xC3\x9F" "e</b> \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8C\x8A";
    std::string value = markup;
    ASSERT_EQ(prevention.Encode(owners, BString(u"NAME"), value), S_OK);
    EXPECT_EQ(value, "Z\xC3\xBCrich &lt;b&gt;Stra\xC3\x9F" "e&lt;/b&gt; \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8C\x8A");
    value = markup;
    EXPECT_EQ(prevention.Encode(parcels, BString(u"name"), value), S_OK);
    EXPECT_EQ(value, markup);

    const std::string illFormed[] = {
        std::string("\xC3\x28<b>x</b>"),        // a lead byte without its continuation
        std::string("<b>\xE6\x9D"),             // cut short
        std::string("\xC0\xBC" "script>"),      // an overlong "<"
        std::string("<i>\xED\xA0\x80</i>"),     // an encoded surrogate
        std::string("<b>\xF4\x90\x80\x80</b>"), // beyond U+10FFFF
    };
    // The whole value is refused, not just its bad part. Even markup standing before the faulty
    // bytes, as in the second sample, must remain unencoded, so the text is checked before
    // anything is written back.
    for (const std::string& bad : illFormed) {
        SCOPED_TRACE(bad);
        std::string held = bad;
        EXPECT_EQ(prevention.Encode(owners, BString(u"NAME"), held), E_INVALIDARG);
        EXPECT_EQ(held, bad);
    }
}

// The third term is made of two bytes of the GUID's last eight, 0x33 shifted to the top and 0x88
// at the bottom. 0x12345678 ^ 0x9ABCDEF0 is 0x88888888, and with 0x33000088 that gives 0xBB888800.
TEST(SharedTemplateGuids, HashAsWorkedOutByHand) {
    TableGuidHash hash;
    // 0x12345678 ^ 0x9ABCDEF0 ^ 0x33000088
    EXPECT_EQ(hash(MakeGuid("{12345678-9ABC-DEF0-1122-334455667788}")), size_t{0xBB888800});
    // The byte shifted into the top of 32 bits is not sign-extended.
    EXPECT_EQ(hash(MakeGuid("{00000000-0000-0000-0000-FF0000000001}")), size_t{0xFF000001});
}

// References are appended as given, so adding a twice yields two entries. The base part is a
// single value instead: the second AddBasePart replaces the first, and before any call it is
// GUID_NULL.
TEST(SharedTemplateDefinitions, KeepWhatTheyAreGivenInOrder) {
    constexpr GUID a = MakeGuid("{A0000000-0000-4000-8000-000000000001}");
    constexpr GUID b = MakeGuid("{B0000000-0000-4000-8000-000000000002}");
    TemplateDefinitionInfo info;
    EXPECT_EQ(info.GetBasePart(), GUID_NULL);
    info.AddReferencedTemplate(a);
    info.AddReferencedTemplate(a);
    info.AddReferencedDataset(b);
    info.AddReferencedTemplateAndRelationshipClassPair(a, b);
    // The relationship class of a pair can be a GUID or a LONG id. The explicit LONG type makes
    // the call take the id form, which std::get<LONG> then relies on.
    info.AddReferencedTemplateAndRelationshipClassPair(b, LONG{12});
    info.AddBasePart(a);
    info.AddBasePart(b);
    EXPECT_EQ(info.GetReferencedTemplateGuids(), (std::vector<GUID>{a, a}));
    EXPECT_EQ(info.GetReferencedDatasetGuids(), std::vector<GUID>{b});
    EXPECT_EQ(info.GetBasePart(), b);
    const auto& pairs = info.GetReferencedTemplateAndRelationshipClassPairs();
    // Fatal on purpose, since the lines below index both pairs and would read past the end if one
    // were absent.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(std::get<GUID>(pairs[0].second), b);
    EXPECT_EQ(pairs[1].first, b);
    EXPECT_EQ(std::get<LONG>(pairs[1].second), 12);
}

}  // namespace
}  // namespace gdbtest
