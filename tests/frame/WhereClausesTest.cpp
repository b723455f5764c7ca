/*
 * Checks how two where clauses are combined, which ownership clause limits a dataset to one user's
 * rows, and which text each sampled enumeration value converts to. The combining tests hand
 * literal strings straight to the utility. The ownership tests go further: a setup describes a
 * dataset double, the utility builds a clause from it, and that clause is run against a real
 * table, so what counts is which rows come back. The enumeration tests walk tables of values that
 * include the gaps in the numbering.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "frame/EnumerationTexts.h"
#include "frame/WhereClauses.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/OwnershipDoubles.h"

namespace {

using testing_support::MakeOwnershipDatasetName;
using testing_support::OwnershipSetup;

// One pair of sides with the expected result of each operator. The sides may be null, but the
// expected texts may not, because they are compared with a std::u16string.
struct CombineCase {
    const char16_t* a;
    const char16_t* b;
    const char16_t* byAnd;
    const char16_t* byOr;
};

// Copies the characters, so the result stays valid when the BString is reused or destroyed, and
// comparisons go by content rather than by pointer.
std::u16string Text(const BString& s) { return std::u16string(s.view()); }

// An empty or null clause restricts nothing, which decides both results: "" AND "C = 1" leaves "C
// = 1", while "" OR "C = 1" must stay empty, since one side already lets every row through.
TEST(CombineWhereClauses, EmptySidesEqualSidesAndTwoClauses) {
    // The last row feeds an already combined clause back in. Each side gets its own parentheses
    // again, so a chain of calls keeps its grouping whatever operators the sides hold.
    const CombineCase cases[] = {
        {u"", u"C = 1", u"C = 1", u""},
        {u"C = 1", u"", u"C = 1", u""},
        {nullptr, u"C = 1", u"C = 1", u""},
        {u"C = 1", nullptr, u"C = 1", u""},
        {u"", u"", u"", u""},
        {u"name = 'a'", u"NAME = 'A'", u"name = 'a'", u"name = 'a'"},  // equal without case: the first
        {u"A = 1", u"B = 2", u"(A = 1) AND (B = 2)", u"(A = 1) OR (B = 2)"},
        {u"(A = 1) AND (B = 2)", u"C = 3", u"((A = 1) AND (B = 2)) AND (C = 3)", u"((A = 1) AND (B = 2)) OR (C = 3)"},
    };
    for (const auto& c : cases) {
        BString byAnd, byOr;
        EXPECT_EQ(DataExtractionUtil::CombineWhereClausesByANDCondition(c.a, c.b, &byAnd), S_OK);
        EXPECT_EQ(DataExtractionUtil::CombineWhereClausesByORCondition(c.a, c.b, &byOr), S_OK);
        EXPECT_EQ(Text(byAnd), c.byAnd);
        EXPECT_EQ(Text(byOr), c.byOr);
        // By convention a null BSTR reads as empty text, so the comparisons above could not tell a
        // missing result from an empty one.
        EXPECT_NE(byAnd.Get(), nullptr);  // a new BSTR, the empty clause too
    }
    // Both sides are acceptable here, so the error can only come from the null out pointer.
    EXPECT_EQ(DataExtractionUtil::CombineWhereClausesByANDCondition(u"A", u"B", nullptr), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::CombineWhereClausesByORCondition(u"A", u"B", nullptr), E_POINTER);
}

// Parentheses alone do not contain such a side. "1=1) OR (1=1" joined to NAME = 'bob' would read
// (1=1) OR (1=1) AND (NAME = 'bob'), and as AND binds tighter than OR, the first 1=1 would admit
// every row. A trailing "--" would comment out the closing parenthesis. Separators, block comments
// and subqueries are refused as well.
TEST(CombineWhereClauses, ASideThatCouldLeaveItsParenthesesIsRefused) {
    for (const char16_t* outside : {u"1=1) OR (1=1", u"1=1; DELETE FROM Parcels", u"1=1 --", u"1=1 /* */",
                                    u"OBJECTID IN (SELECT OBJECTID FROM Parcels)"}) {
        // Each text is tried on either side, so a check of only the first or only the second
        // argument would fail here.
        for (bool outsideFirst : {true, false}) {
            const char16_t* a = outsideFirst ? outside : u"NAME = 'bob'";
            const char16_t* b = outsideFirst ? u"NAME = 'bob'" : outside;
            BString out;
            EXPECT_EQ(DataExtractionUtil::CombineWhereClausesByANDCondition(a, b, &out), E_INVALIDARG);
            EXPECT_EQ(out.Get(), nullptr);
            EXPECT_EQ(DataExtractionUtil::CombineWhereClausesByORCondition(a, b, &out), E_INVALIDARG);
            EXPECT_EQ(out.Get(), nullptr);
            ComPtr<IErrorInfo> error;
            // GetErrorInfo hands over the thread's error object and clears it, so each pass of the
            // loop has to find one set by its own calls.
            ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
            BString description;
            error->GetDescription(&description);
            // The description names the rule, never the clause.
            EXPECT_EQ(Text(description).find(outside), std::u16string::npos);
        }
    }
    // Also when the other side is empty, so that the outside side alone would be the result.
    BString out;
    EXPECT_EQ(DataExtractionUtil::CombineWhereClausesByANDCondition(u"", u"1=1) OR (1=1", &out), E_INVALIDARG);
}

// Gives each test a table with one row per owner name. The names mix upper and lower case, one
// contains a quote, and two differ only by a realm suffix, so a clause that matches too loosely or
// too strictly selects a different row.
class OwnershipClause : public gdbtest::GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace();
        m_table = NewTable(m_ws);
        // The position in this list is the index into m_ids used by the tests: 1 is BOB, 2 is
        // carol, 3 is o'brien and 4 is bob@CITY. Reordering the list changes what they expect.
        for (const char16_t* owner : {u"alice", u"BOB", u"carol", u"o'brien", u"bob@CITY"})
            m_ids.push_back(InsertRow(m_table, owner, 1));
    }
    // Builds a dataset name double from the setup and asks for its clause. The double is released
    // on return, so only the clause text outlives the call.
    HRESULT Clause(const OwnershipSetup& setup, const char16_t* user, BString& clause, bool qualify = true) {
        ComPtr<IDatasetName> name = MakeOwnershipDatasetName(m_ws, setup);
        return DataExtractionUtil::GetDatasetOwnershipClause(name, user, qualify, &clause);
    }
    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_table;
    // Object ids in insertion order.
    std::vector<LONGLONG> m_ids;
};

// The names differ in case from the stored ones, and the whole value is compared: "bob" selects
// BOB but not bob@CITY.
TEST_F(OwnershipClause, LimitsTheDatasetToTheGivenUsersRowsWithoutCase) {
    BString clause;
    ASSERT_EQ(Clause({}, u"bob", clause), S_OK);
    // The exact text is pinned only here; the other ownership tests compare the selected rows, so
    // they do not depend on how the clause is spelled.
    EXPECT_EQ(Text(clause), u"\"NAME\" = 'bob' COLLATE NOCASE");
    EXPECT_EQ(Ids(m_table, Text(clause)), (std::vector<LONGLONG>{m_ids[1]}));

    // Built for the user it is given, not for whoever else is logged in.
    ASSERT_EQ(Clause({}, u"Carol", clause), S_OK);
    EXPECT_EQ(Ids(m_table, Text(clause)), (std::vector<LONGLONG>{m_ids[2]}));

    // A name with a quote is one value, and one that tries to widen the clause matches nothing.
    ASSERT_EQ(Clause({}, u"O'Brien", clause), S_OK);
    EXPECT_EQ(Ids(m_table, Text(clause)), (std::vector<LONGLONG>{m_ids[3]}));
    ASSERT_EQ(Clause({}, u"x' OR '1'='1", clause), S_OK);
    // If the quotes went into the literal unchanged, it would end after x and '1'='1' would hold
    // for all five rows. The empty result shows that the whole text was compared as one name.
    EXPECT_TRUE(Ids(m_table, Text(clause)).empty());
}

// With the realm "city", "bob" is looked up as bob@city and finds row 4, not BOB in row 1. A name
// that already carries a realm is not qualified a second time.
TEST_F(OwnershipClause, TheRealmQualifiesNamesThatCarryNone) {
    OwnershipSetup setup;
    setup.realm = u"city";
    BString clause;
    ASSERT_EQ(Clause(setup, u"bob", clause), S_OK);
    EXPECT_EQ(Ids(m_table, Text(clause)), (std::vector<LONGLONG>{m_ids[4]}));
    ASSERT_EQ(Clause(setup, u"bob@city", clause), S_OK);
    EXPECT_EQ(Ids(m_table, Text(clause)), (std::vector<LONGLONG>{m_ids[4]}));
    // Passing false for qualify switches this off although a realm is set, so the plain name finds
    // BOB again.
    ASSERT_EQ(Clause(setup, u"bob", clause, false), S_OK);
    EXPECT_EQ(Ids(m_table, Text(clause)), (std::vector<LONGLONG>{m_ids[1]}));
}

TEST_F(OwnershipClause, AClientClauseCannotReadTheRowsTheOwnershipClauseHides) {
    BString ownership;
    ASSERT_EQ(Clause({}, u"bob", ownership), S_OK);
    BString combined;
    EXPECT_EQ(DataExtractionUtil::CombineWhereClausesByANDCondition(u"1=1) OR (1=1", ownership, &combined),
              E_INVALIDARG);
    // A client clause that is one expression only narrows the user's rows.
    ASSERT_EQ(DataExtractionUtil::CombineWhereClausesByANDCondition(u"VALUE = 1 OR 1=1", ownership, &combined), S_OK);
    // The client's OR stays inside its own parentheses: (VALUE = 1 OR 1=1) AND (ownership clause).
    // The left side holds for all rows, yet only BOB's remains.
    EXPECT_EQ(Ids(m_table, Text(combined)), (std::vector<LONGLONG>{m_ids[1]}));
}

// S_FALSE is a success code, so a caller that tests only for failure would go on with a clause
// that was not set. It has to compare with S_OK.
TEST_F(OwnershipClause, NoClauseWithoutAnOwnershipControlThatIsOn) {
    using Extension = OwnershipSetup::Extension;
    for (Extension extension : {Extension::None, Extension::WithoutControl, Extension::ControlOff}) {
        OwnershipSetup setup;
        setup.extension = extension;
        BString untouched(u"untouched");
        // A plain BSTR that borrows the buffer of untouched without owning it. Comparing the two
        // pointers afterwards shows that the out parameter was not written at all, which comparing
        // texts would not prove.
        BSTR clause = untouched.Get();
        ComPtr<IDatasetName> name = MakeOwnershipDatasetName(m_ws, setup);
        EXPECT_EQ(DataExtractionUtil::GetDatasetOwnershipClause(name, u"bob", true, &clause), S_FALSE);
        EXPECT_EQ(clause, untouched.Get());
    }
}

// The return code depends on what is wrong: a null name and an empty owner field give
// E_INVALIDARG, a dataset that is not a class gives E_POINTER, and one that does not answer as a
// name gives E_NOINTERFACE.
TEST_F(OwnershipClause, RefusesWhatIsNoDatasetOfAClass) {
    BString clause;
    EXPECT_EQ(DataExtractionUtil::GetDatasetOwnershipClause(nullptr, u"bob", true, &clause), E_INVALIDARG);
    OwnershipSetup notAClass;
    notAClass.isClass = false;
    EXPECT_EQ(Clause(notAClass, u"bob", clause), E_POINTER);
    OwnershipSetup noName;
    noName.answersName = false;
    EXPECT_EQ(Clause(noName, u"bob", clause), E_NOINTERFACE);
    OwnershipSetup noField;
    noField.ownerField = u"";
    EXPECT_EQ(Clause(noField, u"bob", clause), E_INVALIDARG);
    EXPECT_EQ(clause.Get(), nullptr);
}

TEST(EnumerationTexts, DatasetTypes) {
    // The function returns a plain pointer; wrapping it in a view compares characters instead of
    // addresses. A view must not be built from null, so the unnamed values below are checked
    // without one.
    EXPECT_EQ(std::u16string_view(GeoDataServerUtil::DatasetTypeToString(tavoDTAny)), u"tavoDTAny");
    EXPECT_EQ(std::u16string_view(GeoDataServerUtil::DatasetTypeToString(tavoDTFeatureClass)), u"tavoDTFeatureClass");
    EXPECT_EQ(std::u16string_view(GeoDataServerUtil::DatasetTypeToString(tavoDTCadastralFabric)),
              u"tavoDTCadastralFabric");
    EXPECT_EQ(std::u16string_view(GeoDataServerUtil::DatasetTypeToString(tavoDTBIMFile)), u"tavoDTBIMFile");
    // These values have no name and give a null pointer, not a placeholder text as the XML
    // converters do. Callers must check before they use the result.
    for (LONG unnamed : {0, 18, 19, 20, 21, 23, 38, 42})
        EXPECT_EQ(GeoDataServerUtil::DatasetTypeToString(static_cast<tavoDatasetType>(unnamed)), nullptr) << unnamed;
}

// The converter is held as a plain function pointer taking a LONG, so converters of different
// enumerations fit in one table.
struct TextCase {
    HRESULT (*convert)(LONG, BString&);
    LONG value;
    const char16_t* text;
    HRESULT hr;
};

// The real converter is a template argument, so every instantiation is an ordinary function with
// the same signature. The cast lets the table pass numbers that no enumerator has.
template <typename E, HRESULT (*F)(E, BString&)>
HRESULT Convert(LONG value, BString& text) {
    return F(static_cast<E>(value), text);
}

TEST(EnumerationTexts, XmlTextsAndTheirUnrecognizedValues) {
    using namespace GeoDataServerUtil;
    const auto spatial = Convert<tavoSpatialRelEnum, SpatialRelToXMLString>;
    const auto role = Convert<tavoReplicaRole, ReplicaRoleToXMLString>;
    const auto access = Convert<tavoReplicaAccessType, ReplicaAccessTypeToXMLString>;
    const auto state = Convert<tavoReplicaState, ReplicaStateToXMLString>;
    const auto geometry = Convert<tavoGeometryType, GeometryTypeToXMLString>;
    const auto model = Convert<tavoReplicaModelType, ReplicaModelTypeToXMLString>;
    // The rows probe both sides of each gap. State has 2 and 4 but not 3, geometry has 7 and 9 but
    // not 8, and the model types start at 1, so 0 is refused there although it is valid for the
    // role.
    const TextCase cases[] = {
        {spatial, 0, u"tavoSpatialRelUndefined", S_OK},
        {spatial, 9, u"tavoSpatialRelRelation", S_OK},
        {spatial, 10, u"UNRECOGNIZED_SPATIALREL_TYPE", E_INVALIDARG},
        {spatial, -1, u"UNRECOGNIZED_SPATIALREL_TYPE", E_INVALIDARG},
        {role, 0, u"tavoReplicaRoleChild", S_OK},
        {role, 1, u"tavoReplicaRoleParent", S_OK},
        {role, 2, u"UNRECOGNIZED_REPLICAROLE_TYPE", E_INVALIDARG},
        {access, 3, u"tavoReplicaBothReadWrite", S_OK},
        {access, 4, u"tavoReplicaParentOrChildReadOnly", S_OK},
        {access, 5, u"UNRECOGNIZED_REPLICAACCESS_TYPE", E_INVALIDARG},
        {state, 1, u"tavoReplicaStateSendingData", S_OK},
        {state, 2, u"tavoReplicaStateWaitingForData", S_OK},
        {state, 3, u"UNRECOGNIZED_REPLICASTATE_TYPE", E_INVALIDARG},
        {state, 4, u"tavoReplicaStateSendingAcknowledgment", S_OK},
        {geometry, 0, u"tavoGeometryNull", S_OK},
        {geometry, 7, u"tavoGeometryAny", S_OK},
        {geometry, 8, u"UNRECOGNIZED_GEOMETRY_TYPE", E_INVALIDARG},
        {geometry, 9, u"tavoGeometryMultiPatch", S_OK},
        {geometry, 10, u"UNRECOGNIZED_GEOMETRY_TYPE", E_INVALIDARG},
        {geometry, 12, u"UNRECOGNIZED_GEOMETRY_TYPE", E_INVALIDARG},
        {geometry, 14, u"tavoGeometryCircularArc", S_OK},
        {geometry, 15, u"tavoGeometryBezier3Curve", S_OK},
        {geometry, 16, u"tavoGeometryEllipticArc", S_OK},
        {geometry, 22, u"tavoGeometryTriangles", S_OK},
        {geometry, 23, u"UNRECOGNIZED_GEOMETRY_TYPE", E_INVALIDARG},
        {model, 1, u"tavoModelTypeSimple", S_OK},
        {model, 2, u"tavoModelTypeFullGeodatabase", S_OK},
        {model, 0, u"UNRECOGNIZED_REPLICAMODEL_TYPE", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        // Starts with other text to show that a refused value still overwrites it: the call
        // returns E_INVALIDARG and also leaves the UNRECOGNIZED text behind.
        BString text(u"before");
        EXPECT_EQ(c.convert(c.value, text), c.hr) << Utf16ToUtf8(c.text);
        EXPECT_EQ(Text(text), c.text);
    }
}

}  // namespace
