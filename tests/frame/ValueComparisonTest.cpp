/*
 * Checks how VARIANT values are ordered as set keys, how two field values compare, how whole rows
 * compare and how arcs are found in a geometry. The ordering and the equality follow different
 * rules, for instance for NaN and byte arrays, so each has its own table of cases. Row tests build
 * rows, pass a map that gives for each field of the second row its index in the first, and check
 * both the HRESULT and the answer. Rows come from engine tables first, then from feature classes,
 * and last from memory, where odd values and failing reads can be arranged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "frame/CompareVariants.h"
#include "frame/ValueComparison.h"
#include "platform/gdb/MemoryBlob.h"
#include "tests/support/ComparisonDoubles.h"
#include "tests/support/CountingUnknown.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/VariantValues.h"

namespace {

using testing_support::GeometryDouble;
using testing_support::MemoryRow;

using namespace testing_support::values;

// A byte array of `rows` rows of no bytes.
Variant EmptyRows(ULONG rows) {
    // Each bound is an element count and a lower bound. The second dimension has no elements, so
    // the array holds 0 bytes although its first dimension has `rows` of them.
    const SAFEARRAYBOUND bounds[] = {{rows, 0}, {0, 0}};
    Variant v;
    v.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    EXPECT_NE(v.parray, nullptr);
    v.vt = VT_ARRAY | VT_UI1;
    return v;
}
// A geometry double with a fixed equality answer and flag word.
Variant Geo(VARIANT_BOOL equalAnswer, LONG flags) {
    // The answer is passed on as a raw number, so a case can use 1, which is neither VARIANT_TRUE
    // (-1) nor VARIANT_FALSE (0).
    auto g = com::MakeObject<GeometryDouble>(equalAnswer, flags);
    return Variant(static_cast<IClone*>(g.Get()));
}
// The type says byte array but there is no descriptor at all, unlike Bytes({}), which has an array
// of length 0.
Variant NoArray() {
    return Make(VT_ARRAY | VT_UI1, [](Variant& v) { v.parray = nullptr; });
}

// Makes a new object on each call, so two blobs of the same bytes have different pointers and can
// only match by content. An empty vector is allowed, with a size of 0.
ComPtr<IMemoryBlob> Blob(const std::vector<BYTE>& bytes) {
    ComPtr<IMemoryBlob> blob;
    EXPECT_EQ(AfCreateInstance(CLSID_MemoryBlob, blob), S_OK);
    EXPECT_EQ(blob->ImportFromMemory(bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
    return blob;
}

// Geometries of the platform.
ComPtr<IPoint> Point(double x, double y) {
    ComPtr<IPoint> p;
    EXPECT_EQ(AfCreateInstance(CLSID_Point, p), S_OK);
    p->PutCoords(x, y);
    return p;
}
// A polyline from (0, 0) to (2, 0) over (1, top): two lines, or one arc through the top.
ComPtr<IGeometry> Path(double top, bool arc = false) {
    ComPtr<IGeometry> g;
    EXPECT_EQ(AfCreateInstance(CLSID_Polyline, g), S_OK);
    // Two interfaces of the same polyline: the points added through one continue the part that the
    // other has started.
    ComPtr<ISegmentCollection> segments(g.Get());
    ComPtr<IPointCollection> points(g.Get());
    EXPECT_EQ(segments->StartPart(Point(0, 0)), S_OK);
    // Both branches use the same three coordinates, so only the kind of segment tells the results
    // apart.
    if (arc) {
        EXPECT_EQ(segments->AddArcTo(Point(1, top), Point(2, 0)), S_OK);
    } else {
        EXPECT_EQ(points->AddPoint(Point(1, top)), S_OK);
        EXPECT_EQ(points->AddPoint(Point(2, 0)), S_OK);
    }
    return g;
}

// ---------------------------------------------------------------------------------------
// The order of sets and maps of values.

struct OrderCase {
    const char* what;
    Variant a;
    Variant b;
    // At most one of the two flags is true. When both are false, a set treats the values as the
    // same key.
    bool aBefore;
    bool bBefore;
};

std::vector<OrderCase> OrderCases() {
    // Static, because the table holds pointers to these objects and is returned to callers that
    // use it after this function has ended.
    static testing_support::CountingObject<> first, second;
    // The built-in < on pointers to unrelated objects gives no guaranteed order, but std::less
    // does. Sorting the two here makes the pointer case independent of where the objects were
    // placed.
    IUnknown* low = std::less<IUnknown*>()(&first, &second) ? &first : &second;
    IUnknown* high = low == &first ? &second : &first;
    std::vector<OrderCase> cases;
    // VT_I2 is 2 and VT_I4 is 3. With different types the type numbers decide, and the values 7
    // and 1 are not looked at.
    cases.push_back({"types order by number: I2 7 before I4 1", I2(7), I4(1), true, false});
    cases.push_back({"EMPTY before NULL", Variant(), Null(), true, false});
    cases.push_back({"BSTR before UNKNOWN", Text(u"z"), Variant(low), true, false});
    cases.push_back({"I2 signed", I2(-1), I2(1), true, false});
    cases.push_back({"BOOL signed: true (-1) before false", Bool(VARIANT_TRUE), Bool(VARIANT_FALSE),
                     true, false});
    cases.push_back({"I4 signed", I4(-5), I4(3), true, false});
    // 0x80004005 has its top bit set, so as a signed SCODE it is negative and comes before 0.
    cases.push_back({"ERROR signed", Error(static_cast<SCODE>(0x80004005)), Error(0), true, false});
    cases.push_back({"I4 equal", I4(9), I4(9), false, false});
    cases.push_back({"R4", R4(-0.5f), R4(0.25f), true, false});
    // Every plain < with a NaN is false, which would make NaN the same key as each number. Putting
    // it after the numbers avoids that.
    cases.push_back({"R4 NaN after numbers", R4(std::numeric_limits<float>::quiet_NaN()), R4(1e30f),
                     false, true});
    cases.push_back({"R8", R8(1.0), R8(2.0), true, false});
    // The two zeros differ in their bits but compare equal as numbers, so a comparison of bytes
    // would wrongly split them.
    cases.push_back({"R8 zero and negative zero", R8(0.0), R8(-0.0), false, false});
    cases.push_back({"R8 NaN after the largest number", R8(NaN), R8(1e308), false, true});
    cases.push_back({"R8 -infinity before NaN", R8(-Inf), R8(NaN), true, false});
    cases.push_back({"R8 infinity before NaN", R8(Inf), R8(NaN), true, false});
    cases.push_back({"R8 NaNs of other bits are one key", R8(NaN), R8(OtherNaN()), false, false});
    cases.push_back({"DATE", Date(45000.0), Date(45000.5), true, false});
    cases.push_back({"DATE NaN after dates", Date(NaN), Date(0.0), false, true});
    // The bytes are compared in memory order, lowest first. 1 starts with 01 and -1 with FF, so 1
    // comes first.
    cases.push_back({"CY bytewise: 1 before -1", Cy(1), Cy(-1), true, false});
    // 256 is stored as 00 01 and so on, 1 as 01 00, so the first byte already puts 256 in front.
    // The order is stable but not numeric.
    cases.push_back({"CY bytewise: 256 before 1", Cy(256), Cy(1), true, false});
    cases.push_back({"BSTR prefix before the longer text", Text(u"ab"), Text(u"abc"), true, false});
    // In memory U+0100 is 00 01 and U+00FF is FF 00, so the larger character comes first.
    cases.push_back(
        {"BSTR by bytes: U+0100 before U+00FF", Text(u"\u0100"), Text(u"\u00FF"), true, false});
    cases.push_back({"BSTR by bytes", Text(u"b"), Text(u"a"), false, true});
    // The length comes from the BSTR, not from a terminating zero. Stopping at the zero would see
    // "a" in both and merge two different keys.
    cases.push_back({"BSTR with an embedded zero after its prefix", Text(u"a"),
                     Text(std::u16string_view(u"a\0b", 3)), true, false});
    cases.push_back({"BSTR null and empty are one key", NullText(), Text(u""), false, false});
    cases.push_back({"UNKNOWN by pointer", Variant(low), Variant(high), true, false});
    cases.push_back({"DECIMAL bytewise", Decimal(0, 1), Decimal(0, 2), true, false});
    // The sign byte lies before the low digits in a DECIMAL and is 0x80 for a negative number, so
    // -1 comes after 2.
    cases.push_back({"DECIMAL bytewise: the sign byte decides", Decimal(DECIMAL_NEG, 1),
                     Decimal(0, 2), false, true});
    cases.push_back({"I1 signed", I1(-1), I1(1), true, false});
    cases.push_back({"UI1 unsigned", UI1(255), UI1(1), false, true});
    cases.push_back({"UI2 unsigned", UI2(65535), UI2(1), false, true});
    cases.push_back({"UI4 unsigned", UI4(0xFFFFFFFFu), UI4(1), false, true});
    // Both numbers have only zeros in their low 32 bits, so a comparison cut to 32 bits would call
    // them equal.
    cases.push_back({"I8 signed", I8(-(1LL << 40)), I8(1LL << 40), true, false});
    cases.push_back({"EMPTY equal keys", Variant(), Variant(), false, false});
    cases.push_back({"NULL equal keys", Null(), Null(), false, false});
    // For this type and the two that follow, only the type counts. A set keeps the first such
    // value and drops later ones, whatever they hold.
    cases.push_back({"UI8 equal keys", UI8(5), UI8(9), false, false});
    cases.push_back({"INT equal keys", Int(1), Int(2), false, false});
    cases.push_back({"byte arrays equal keys", Bytes({1}), Bytes({2}), false, false});
    return cases;
}

TEST(CompareVariants, PairsOfEachType) {
    const GdbCoreUtil::CompareVariants less;
    for (const OrderCase& c : OrderCases()) {
        // Both directions are asked, because a single false cannot tell "after" from "the same
        // key".
        EXPECT_EQ(less(c.a, c.b), c.aBefore) << c.what;
        EXPECT_EQ(less(c.b, c.a), c.bBefore) << c.what;
    }
}

// std::set needs a strict weak ordering: irreflexive, transitive, and with incomparability
// transitive too. Checked over every value of the table, NaNs and equal keys included.
TEST(CompareVariants, IsAStrictWeakOrderingOverEveryKindOfValue) {
    // The 38 cases give 76 values, and with the six doubles added below there are 82, or 551,368
    // triples in the innermost loop. New cases make this grow with the cube.
    std::vector<Variant> values;
    for (OrderCase& c : OrderCases()) {
        values.push_back(c.a);
        values.push_back(c.b);
    }
    // Brings several numbers together with NaN and both infinities, so the triples mix them and
    // not just the pairs of the table.
    for (double d : {-Inf, -1.0, 0.0, 1.0, Inf, NaN}) values.push_back(R8(d));
    const GdbCoreUtil::CompareVariants less;
    // "Same key" as std::set sees it: neither value comes before the other. The values themselves
    // need not be equal.
    auto same = [&](const Variant& x, const Variant& y) { return !less(x, y) && !less(y, x); };
    // Violations are counted and checked once after the loops, so a broken order gives four
    // failures at most instead of one per triple.
    int reflexive = 0, asymmetric = 0, intransitive = 0, incomparableIntransitive = 0;
    for (const Variant& x : values) {
        reflexive += less(x, x);
        for (const Variant& y : values) {
            asymmetric += less(x, y) && less(y, x);
            for (const Variant& z : values) {
                intransitive += less(x, y) && less(y, z) && !less(x, z);
                // With a plain <, 1.0 would be the same key as NaN and NaN the same as 2.0, yet
                // 1.0 comes before 2.0. Such a triple is counted here, and a set with that order
                // could lose keys or hold duplicates.
                incomparableIntransitive += same(x, y) && same(y, z) && !same(x, z);
            }
        }
    }
    EXPECT_EQ(reflexive, 0);
    EXPECT_EQ(asymmetric, 0);
    EXPECT_EQ(intransitive, 0);
    EXPECT_EQ(incomparableIntransitive, 0);
}

TEST(CompareVariants, KeysOfASet) {
    // Fourteen values go in and eight keys remain: two NaNs, one I4, one NULL, one UI8 and one
    // text "a" are repeats.
    std::set<Variant, GdbCoreUtil::CompareVariants> keys;
    for (Variant v : {R8(NaN), R8(2.0), R8(OtherNaN()), R8(-1.0), R8(NaN), I4(2), I4(2), Null(),
                      Null(), UI8(1), UI8(2), Text(u"b"), Text(u"a"), Text(u"a")})
        keys.insert(v);
    // Types in order (NULL 1, I4 3, R8 5, BSTR 8, UI8 21), numbers before the one NaN.
    std::vector<Variant> order(keys.begin(), keys.end());
    const std::vector<Variant> expected = {Null(),  I4(2),      R8(-1.0),   R8(2.0),
                                           R8(NaN), Text(u"a"), Text(u"b"), UI8(1)};
    // Must stop the test on a mismatch, because the loop uses the same index for both vectors.
    ASSERT_EQ(order.size(), expected.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i].vt, expected[i].vt) << i;
        // NaN is not equal to itself, so it is recognised with isnan. UI8 is checked by type only,
        // since UI8 values share one key.
        if (order[i].vt == VT_R8 && std::isnan(expected[i].dblVal)) {
            EXPECT_TRUE(std::isnan(order[i].dblVal));
        } else if (order[i].vt != VT_UI8) {
            EXPECT_TRUE(order[i] == expected[i]) << i;
        }
    }
    // Looks up a NaN with other bits than the one stored and still finds it.
    EXPECT_EQ(keys.count(R8(OtherNaN())), 1u);
}

// ---------------------------------------------------------------------------------------
// Field values.

struct FieldCase {
    const char* what;
    Variant a;
    Variant b;
    // S_OK means equal and S_FALSE different. Both are success codes, so SUCCEEDED() would not
    // tell them apart.
    HRESULT expected;
};

TEST(IsFieldEqual, ValuesOfEachKind) {
    static testing_support::CountingObject<> plain, other;
    // Type and value must both match, so I4 5 differs from I2 5. Several answers differ from the
    // set order above: NaN equals nothing, not even itself, and byte arrays are compared by their
    // content. nextafter gives the closest double above 0.1, which shows that no tolerance is
    // applied.
    const std::vector<FieldCase> cases = {
        {"NULL and NULL", Null(), Null(), S_OK},
        {"EMPTY and EMPTY", Variant(), Variant(), S_OK},
        {"NULL and EMPTY", Null(), Variant(), S_FALSE},
        {"I4 5 and I4 5", I4(5), I4(5), S_OK},
        {"I4 5 and I2 5", I4(5), I2(5), S_FALSE},
        {"I4 and I8 of one value", I4(5), I8(5), S_FALSE},
        {"I8", I8(1LL << 40), I8((1LL << 40) + 1), S_FALSE},
        {"R8 exactly", R8(0.1), R8(std::nextafter(0.1, 1.0)), S_FALSE},
        {"R8 NaN equals nothing", R8(NaN), R8(NaN), S_FALSE},
        {"DATE", Date(45000.25), Date(45000.25), S_OK},
        {"texts exactly", Text(u"Main St"), Text(u"Main st"), S_FALSE},
        {"null text and empty text", NullText(), Text(u""), S_OK},
        {"byte arrays, both missing", NoArray(), NoArray(), S_OK},
        {"byte arrays of length 0", Bytes({}), Bytes({}), S_OK},
        {"a missing array holds no bytes", NoArray(), Bytes({}), S_OK},
        {"byte arrays, same bytes", Bytes({1, 2, 0, 255}), Bytes({1, 2, 0, 255}), S_OK},
        {"byte arrays, same bytes from other lower bounds", Bytes({7, 8, 9}, 5), Bytes({7, 8, 9}),
         S_OK},
        {"byte arrays, one byte differs", Bytes({1, 2, 3}), Bytes({1, 2, 4}), S_FALSE},
        {"byte arrays, a prefix", Bytes({1, 2}), Bytes({1, 2, 3}), S_FALSE},
        // Three rows of no bytes each: the length of the first dimension is never read past
        // the data the array holds.
        {"two-dimensional arrays without data", EmptyRows(3), EmptyRows(3), S_OK},
        {"the same object", Variant(&plain), Variant(&plain), S_OK},
        {"two plain objects", Variant(&plain), Variant(&other), S_FALSE},
        {"blobs with the same bytes", Variant(Blob({1, 2, 3})), Variant(Blob({1, 2, 3})), S_OK},
        {"blobs, one byte differs", Variant(Blob({1, 2, 3})), Variant(Blob({1, 2, 9})), S_FALSE},
        {"blobs, a prefix", Variant(Blob({1, 2})), Variant(Blob({1, 2, 3})), S_FALSE},
        {"empty blobs", Variant(Blob({})), Variant(Blob({})), S_OK},
        {"a blob and a plain object", Variant(Blob({})), Variant(&plain), S_FALSE},
        {"equal geometries", Variant(Path(1)), Variant(Path(1)), S_OK},
        {"geometries, one vertex differs", Variant(Path(1)), Variant(Path(1.5)), S_FALSE},
        {"a line and an arc over the same points", Variant(Path(1)), Variant(Path(1, true)),
         S_FALSE},
        {"equal arcs", Variant(Path(1, true)), Variant(Path(1, true)), S_OK},
        {"a geometry and a blob", Variant(Path(1)), Variant(Blob({1})), S_FALSE},
        // The flag word's has-arcs bit decides before the equality test is asked.
        {"equality claimed, has-arcs bit differs", Geo(VARIANT_TRUE, 0x10), Geo(VARIANT_TRUE, 0x00),
         S_FALSE},
        {"equality claimed, other bits differ", Geo(VARIANT_TRUE, 0x10 | 0x02),
         Geo(VARIANT_TRUE, 0x10), S_OK},
        {"an equality answer other than VARIANT_TRUE", Geo(1, 0), Geo(1, 0), S_FALSE},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(SynchronizeUtil::IsFieldEqual(c.a, c.b), c.expected) << c.what;
        // Asking again with the sides swapped catches a comparison that uses only one side's
        // length: {1, 2} against {1, 2, 3} would pass in one direction.
        EXPECT_EQ(SynchronizeUtil::IsFieldEqual(c.b, c.a), c.expected) << c.what << " (swapped)";
        // Every array access has ended.
        for (const Variant* v : {&c.a, &c.b}) {
            // A case may hold an array type with a null pointer, which has no lock count to read.
            if ((v->vt & VT_ARRAY) && v->parray) {
                EXPECT_EQ(v->parray->cLocks, 0u) << c.what;
            }
        }
    }
}

TEST(IsFieldEqual, AFailingArrayCallIsReturnedAndTheOtherArrayIsLeftUnlocked) {
    Variant good = Bytes({1, 2, 3});
    // All members are zero, so cDims is 0 and asking for the bounds of dimension 1 gives
    // DISP_E_BADINDEX.
    SAFEARRAY broken{};  // no dimension: its bounds cannot be read
    broken.cbElements = 1;
    Variant bad;
    bad.vt = VT_ARRAY | VT_UI1;
    bad.parray = &broken;
    // With the intact array on the left, it may already be in use when the right one fails. The
    // error path has to give back whatever it took, or the array could no longer be destroyed.
    EXPECT_EQ(SynchronizeUtil::IsFieldEqual(good, bad), DISP_E_BADINDEX);
    EXPECT_EQ(good.parray->cLocks, 0u);
    EXPECT_EQ(SynchronizeUtil::IsFieldEqual(bad, good), DISP_E_BADINDEX);
    EXPECT_EQ(good.parray->cLocks, 0u);
    bad.vt = VT_EMPTY;  // the descriptor lives on the stack
}

// ---------------------------------------------------------------------------------------
// Rows of the engine: two tables of one workspace. Uploads has 32-bit object ids, Results
// has 64-bit ones, its fields in another order and a field that Uploads does not have.

class RowComparison : public gdbtest::GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace();
        ComPtr<IFeatureWorkspace> fws(m_ws.Get());
        auto uploads = gdbtest::MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                            {u"SMALL", tavoFieldTypeSmallInteger},
                                            {u"COUNT", tavoFieldTypeInteger},
                                            {u"RATIO", tavoFieldTypeSingle},
                                            {u"AMOUNT", tavoFieldTypeDouble},
                                            {u"NAME", tavoFieldTypeString, 40},
                                            {u"WHEN", tavoFieldTypeDate},
                                            {u"KEY", tavoFieldTypeGUID},
                                            {u"DOC", tavoFieldTypeBlob},
                                            {u"XMLDOC", tavoFieldTypeXML}});
        // The common fields are in reverse order behind NOTE, so most have another index than in
        // Uploads: COUNT is 2 there and 8 here. The 8 after the object id type makes the ids 64
        // bits wide.
        auto results = gdbtest::MakeFields({{u"NOTE", tavoFieldTypeString, 40},
                                            {u"XMLDOC", tavoFieldTypeXML},
                                            {u"DOC", tavoFieldTypeBlob},
                                            {u"KEY", tavoFieldTypeGUID},
                                            {u"WHEN", tavoFieldTypeDate},
                                            {u"NAME", tavoFieldTypeString, 40},
                                            {u"AMOUNT", tavoFieldTypeDouble},
                                            {u"RATIO", tavoFieldTypeSingle},
                                            {u"COUNT", tavoFieldTypeInteger},
                                            {u"SMALL", tavoFieldTypeSmallInteger},
                                            {u"OBJECTID", tavoFieldTypeOID, 8}});
        ASSERT_EQ(fws->CreateTable(u"Uploads", uploads, nullptr, nullptr, u"", &m_uploads), S_OK);
        ASSERT_EQ(fws->CreateTable(u"Results", results, nullptr, nullptr, u"", &m_results), S_OK);
        // Gives -1, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0: NOTE has no partner in Uploads, XMLDOC is its
        // field 9, and so on down to OBJECTID at 0.
        m_map = FieldMap(m_uploads, m_results);
    }

    // For each field of `second`, the index of the field of the same name in `first`.
    static BaseArray<INT> FieldMap(ITable* first, ITable* second) {
        ComPtr<IFields> fields;
        second->get_Fields(&fields);
        LONG count = 0;
        fields->get_FieldCount(&count);
        BaseArray<INT> map;
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IField> field;
            fields->get_Field(i, &field);
            BString name;
            field->get_Name(&name);
            // Set anew for each field, so a name that is not found leaves -1 in the map. A missing
            // name is expected here, unlike in Index() below, so the result is not checked.
            LONG index = -1;
            first->FindField(name, &index);
            map.Add(index);
        }
        return map;
    }

    static LONG Index(ITable* table, const char16_t* name) {
        LONG index = -1;
        EXPECT_EQ(table->FindField(name, &index), S_OK);
        return index;
    }

    // Stores a row holding the common values, with `changes` (by field name) put over them,
    // and reads it back as the engine hands it out.
    ComPtr<IRow> Store(ITable* table,
                       const std::vector<std::pair<const char16_t*, Variant>>& changes = {}) {
        // NOTE is left out because only Results has it; Index() would fail for Uploads.
        const std::vector<std::pair<const char16_t*, Variant>> common = {
            {u"SMALL", I2(-7)},
            {u"COUNT", I4(123456)},
            {u"RATIO", R4(0.5f)},
            {u"AMOUNT", R8(1234.5678)},
            {u"NAME", Text(u"Main St")},
            {u"WHEN", Date(45000.25)},
            {u"KEY", Text(u"{0D5F7C1A-3B2E-4A6D-9C8B-1E2F3A4B5C6D}")},
            {u"DOC", Variant(Blob({1, 2, 3, 0, 255}))},
            {u"XMLDOC", Bytes({'<', 'a', '/', '>'})},
        };
        ComPtr<IRow> row;
        EXPECT_EQ(table->CreateRow(&row), S_OK);
        for (const auto& [name, value] : common)
            EXPECT_EQ(row->put_Value(Index(table, name), value), S_OK) << Utf16ToUtf8(name);
        // Runs after the common values, so a change replaces the value put before it.
        for (const auto& [name, value] : changes)
            EXPECT_EQ(row->put_Value(Index(table, name), value), S_OK) << Utf16ToUtf8(name);
        EXPECT_EQ(row->Store(), S_OK);
        LONGLONG oid = -1;
        row->get_OID(&oid);
        ComPtr<IRow> stored;
        // Reads the row again by its id, so the tests compare what the engine returns and not the
        // objects that were put in.
        EXPECT_EQ(table->GetRow(oid, &stored), S_OK);
        return stored;
    }

    // IsEqual(upload, result) as a bool, checking that it answers S_OK with -1 or 0.
    bool Equal(IRow* a, IRow* b, SHORT skipObjectIds,
               const tavoSystem::DynamicHash<LONG, LONG, bool, bool>& skipped,
               const BaseArray<INT>& map) {
        // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so an answer that was never written fails
        // the check below.
        VARIANT_BOOL equal = 7;
        EXPECT_EQ(SynchronizeUtil::IsEqual(a, b, map, skipObjectIds, skipped, &equal), S_OK);
        EXPECT_TRUE(equal == VARIANT_TRUE || equal == VARIANT_FALSE) << equal;
        return equal == VARIANT_TRUE;
    }
    // Skips object ids, because two stored rows have their own. The map used here belongs to a
    // first row from Uploads and a second one from Results.
    bool Equal(IRow* a, IRow* b, SHORT skipObjectIds = -1) {
        return Equal(a, b, skipObjectIds, m_none, m_map);
    }

    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_uploads, m_results;
    BaseArray<INT> m_map;
    // Stays empty, so no field is skipped by index.
    tavoSystem::DynamicHash<LONG, LONG, bool, bool> m_none{0.667};
};

TEST_F(RowComparison, RowsThatDifferInOneFieldOfEachType) {
    ComPtr<IRow> upload = Store(m_uploads);
    // Stops the test if unchanged rows already differ, since the differences below would then
    // prove nothing about the field that was changed.
    ASSERT_TRUE(Equal(upload, Store(m_results)));

    struct Change {
        const char* what;
        const char16_t* field;
        Variant value;
    };
    // The steps are the smallest that matter for the type. A date counts days, so 1.0 / 86400 is
    // one second, and nextafter moves the double by a single step.
    const std::vector<Change> changes = {
        {"small integer", u"SMALL", I2(-8)},
        {"integer", u"COUNT", I4(123457)},
        {"single", u"RATIO", R4(0.25f)},
        {"double, by one unit in the last place", u"AMOUNT", R8(std::nextafter(1234.5678, Inf))},
        {"text, by case", u"NAME", Text(u"Main st")},
        {"text against null", u"NAME", Null()},
        {"date, by one second", u"WHEN", Date(45000.25 + 1.0 / 86400)},
        {"GUID", u"KEY", Text(u"{0D5F7C1A-3B2E-4A6D-9C8B-1E2F3A4B5C6E}")},
        {"blob, one byte", u"DOC", Variant(Blob({1, 2, 3, 0, 254}))},
        {"blob, a prefix", u"DOC", Variant(Blob({1, 2, 3, 0}))},
        {"blob, empty", u"DOC", Variant(Blob({}))},
        {"byte array, one byte", u"XMLDOC", Bytes({'<', 'b', '/', '>'})},
        {"byte array, a prefix", u"XMLDOC", Bytes({'<', 'a', '/'})},
        {"byte array, empty", u"XMLDOC", Bytes({})},
    };
    for (const Change& c : changes) {
        // A new row for each change, so one field differs from the upload and earlier changes do
        // not add up.
        ComPtr<IRow> result = Store(m_results, {{c.field, c.value}});
        EXPECT_FALSE(Equal(upload, result)) << c.what;
        // The same change in a row of the same table as the upload.
        EXPECT_FALSE(Equal(upload, Store(m_uploads, {{c.field, c.value}}))) << c.what;
    }
}

TEST_F(RowComparison, RowsThatHoldTheSameData) {
    struct Same {
        const char* what;
        std::vector<std::pair<const char16_t*, Variant>> upload, result;
    };
    // An empty list on one side means that the row keeps the common values. The GUID case pairs
    // lower-case text with the common upper-case one and is equal, while a NAME that differs only
    // in case is not.
    const std::vector<Same> cases = {
        {"a field of the second table only", {}, {{u"NOTE", Text(u"only in results")}}},
        {"both texts null", {{u"NAME", Null()}}, {{u"NAME", Null()}}},
        {"GUIDs written in other cases",
         {{u"KEY", Text(u"{0d5f7c1a-3b2e-4a6d-9c8b-1e2f3a4b5c6d}")}},
         {}},
        {"empty blobs", {{u"DOC", Variant(Blob({}))}}, {{u"DOC", Variant(Blob({}))}}},
        {"empty byte arrays", {{u"XMLDOC", Bytes({})}}, {{u"XMLDOC", Bytes({})}}},
        {"null blobs and byte arrays",
         {{u"DOC", Null()}, {u"XMLDOC", Null()}},
         {{u"DOC", Null()}, {u"XMLDOC", Null()}}},
    };
    for (const Same& c : cases)
        EXPECT_TRUE(Equal(Store(m_uploads, c.upload), Store(m_results, c.result))) << c.what;
    // A null blob against an empty one: NULL and a value.
    EXPECT_FALSE(Equal(Store(m_uploads, {{u"DOC", Null()}}),
                       Store(m_results, {{u"DOC", Variant(Blob({}))}})));
}

TEST_F(RowComparison, ObjectIds) {
    ComPtr<IRow> first = Store(m_uploads), second = Store(m_uploads), result = Store(m_results);
    ComPtr<IRow> firstAgain;
    LONGLONG oid = -1;
    first->get_OID(&oid);
    ASSERT_EQ(m_uploads->GetRow(oid, &firstAgain), S_OK);
    // m_map pairs Results with Uploads. Two rows of Uploads need a map of the table onto itself, 0
    // to 0 up to 9 to 9.
    BaseArray<INT> identity = FieldMap(m_uploads, m_uploads);

    // Rows of one table that differ only in their object ids.
    EXPECT_FALSE(Equal(first, second, 0, m_none, identity));
    EXPECT_TRUE(Equal(first, second, -1, m_none, identity));
    EXPECT_TRUE(Equal(first, second, 1, m_none, identity));  // any nonzero flag skips
    EXPECT_TRUE(Equal(first, firstAgain, 0, m_none, identity));

    // 32-bit ids in one table, 64-bit ids in the other: VT_I4 against VT_I8.
    Variant id32, id64;
    // Reads the ids directly to make sure that their types really differ, since the two checks
    // that follow depend on it.
    first->get_Value(Index(m_uploads, u"OBJECTID"), &id32);
    result->get_Value(Index(m_results, u"OBJECTID"), &id64);
    ASSERT_EQ(id32.vt, VT_I4);
    ASSERT_EQ(id64.vt, VT_I8);
    EXPECT_TRUE(Equal(first, result, -1));  // skipped ids are not compared, whatever their types
    EXPECT_FALSE(Equal(first, result, 0));

    // The short form compares object ids.
    VARIANT_BOOL equal = 7;
    // The rows differ only in their ids, so VARIANT_FALSE shows that this overload does not skip
    // them.
    EXPECT_EQ(SynchronizeUtil::IsEqual(first, second, identity, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
    EXPECT_EQ(SynchronizeUtil::IsEqual(first, firstAgain, identity, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST_F(RowComparison, SkippedAndUnmatchedFields) {
    ComPtr<IRow> upload = Store(m_uploads);
    // Two values differ from the upload, but NOTE has no partner there, so COUNT alone decides.
    ComPtr<IRow> result = Store(m_results, {{u"COUNT", I4(1)}, {u"NOTE", Text(u"x")}});
    tavoSystem::DynamicHash<LONG, LONG, bool, bool> skipped(0.667);
    ASSERT_EQ(skipped.SetAt(Index(m_results, u"SMALL"), true), S_OK);
    EXPECT_FALSE(Equal(upload, result, -1, skipped, m_map));
    // The set holds indexes of the second row's fields.
    ASSERT_EQ(skipped.SetAt(Index(m_uploads, u"COUNT"), true), S_OK);
    EXPECT_FALSE(Equal(upload, result, -1, skipped, m_map));
    // Field 8 of the second row, the one that differs, so the rest of the row is equal.
    ASSERT_EQ(skipped.SetAt(Index(m_results, u"COUNT"), true), S_OK);
    EXPECT_TRUE(Equal(upload, result, -1, skipped, m_map));

    // A field that the map leaves unmatched is not compared.
    BaseArray<INT> withoutCount;
    // 11 is the number of fields in Results. The loop copies m_map and replaces entry 8, for
    // COUNT, with -1.
    for (LONG i = 0; i < 11; ++i) {
        INT mapped = -1;
        m_map.GetAt(i, &mapped);
        withoutCount.Add(i == Index(m_results, u"COUNT") ? -1 : mapped);
    }
    EXPECT_TRUE(Equal(upload, result, -1, m_none, withoutCount));
}

TEST_F(RowComparison, ArgumentsAndFieldValuesOfTheEngine) {
    ComPtr<IRow> upload = Store(m_uploads), result = Store(m_results);
    VARIANT_BOOL equal = 7;
    EXPECT_EQ(SynchronizeUtil::IsEqual(nullptr, result, m_map, -1, m_none, &equal), E_POINTER);
    EXPECT_EQ(SynchronizeUtil::IsEqual(upload, nullptr, m_map, -1, m_none, &equal), E_POINTER);
    EXPECT_EQ(SynchronizeUtil::IsEqual(upload, result, m_map, -1, m_none, nullptr), E_POINTER);
    EXPECT_EQ(SynchronizeUtil::IsEqual(upload, result, m_map, nullptr), E_POINTER);
    // The calls refused with E_POINTER leave the caller's variable as it was.
    EXPECT_EQ(equal, 7);

    // The field values of two engine rows, one by one: blobs are other objects with the same
    // bytes, byte arrays other arrays.
    for (const char16_t* name :
         {u"SMALL", u"COUNT", u"RATIO", u"AMOUNT", u"NAME", u"WHEN", u"KEY", u"DOC", u"XMLDOC"}) {
        Variant a, b;
        ASSERT_EQ(upload->get_Value(Index(m_uploads, name), &a), S_OK);
        ASSERT_EQ(result->get_Value(Index(m_results, name), &b), S_OK);
        EXPECT_EQ(SynchronizeUtil::IsFieldEqual(a, b), S_OK) << Utf16ToUtf8(name);
    }
    Variant docA, docB;
    upload->get_Value(Index(m_uploads, u"DOC"), &docA);
    result->get_Value(Index(m_results, u"DOC"), &docB);
    // The blobs are two objects, so the S_OK for DOC above came from their bytes and not from the
    // pointer.
    EXPECT_NE(docA.punkVal, docB.punkVal);
}

// ---------------------------------------------------------------------------------------
// Geometry fields of feature classes: rows of the engine whose shapes were stored and read
// back, compared by the shapes' value.

class FeatureRows : public gdbtest::GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace();
        ComPtr<ISpatialReferenceFactory> environment;
        ASSERT_EQ(AfCreateInstance(CLSID_SpatialReferenceEnvironment, environment), S_OK);
        ASSERT_EQ(environment->CreateSpatialReference(32632, &m_utm), S_OK);
        ASSERT_EQ(environment->CreateSpatialReference(32633, &m_otherUtm), S_OK);
        m_uploads = gdbtest::NewFeatureClass(m_ws, u"Uploads", {tavoGeometryPolyline, false, false, m_utm});
        m_results = gdbtest::NewFeatureClass(m_ws, u"Results", {tavoGeometryPolyline, false, false, m_utm});
        // Differs from the other two classes only in its coordinate system, so a shape stored here
        // has the same coordinates but another reference.
        m_elsewhere = gdbtest::NewFeatureClass(m_ws, u"Elsewhere", {tavoGeometryPolyline, false, false, m_otherUtm});
    }
    // The row stored with the shape, as a new read of the class hands it out.
    ComPtr<IRow> Stored(IFeatureClass* fc, IGeometry* shape) {
        // The text is the same for each feature, so two rows can differ only in their shape and in
        // the object id.
        LONGLONG oid = gdbtest::StoreFeature(fc, shape, u"a");
        ComPtr<IRow> row;
        EXPECT_EQ(ComPtr<ITable>(fc)->GetRow(oid, &row), S_OK);
        return row;
    }
    static bool Equal(IRow* a, IRow* b) {
        BaseArray<INT> map;
        // Pairs each of the three fields with the one at the same index, which fits because the
        // classes are set up alike.
        for (INT i = 0; i < 3; ++i) map.Add(i);
        tavoSystem::DynamicHash<LONG, LONG, bool, bool> none(0.667);
        VARIANT_BOOL equal = 7;
        EXPECT_EQ(SynchronizeUtil::IsEqual(a, b, map, -1, none, &equal), S_OK);
        return equal == VARIANT_TRUE;
    }
    ComPtr<IWorkspace> m_ws;
    ComPtr<ISpatialReference> m_utm, m_otherUtm;
    ComPtr<IFeatureClass> m_uploads, m_results, m_elsewhere;
};

TEST_F(FeatureRows, ShapesCompareByValue) {
    struct Case {
        const char* what;
        ComPtr<IGeometry> a, b;
        // A plain pointer is enough, because the fixture holds the classes longer than the table
        // of cases lives.
        IFeatureClass* classOfB;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"equal shapes", ::Path(1), ::Path(1), m_results, true},
        {"one vertex differs", ::Path(1), ::Path(1.5), m_results, false},
        {"a line and an arc over the same points", ::Path(1), ::Path(1, true), m_results, false},
        {"equal arcs", ::Path(1, true), ::Path(1, true), m_results, true},
        {"a shape and none", ::Path(1), nullptr, m_results, false},
        {"no shapes", nullptr, nullptr, m_results, true},
        {"the same coordinates in another coordinate system", ::Path(1), ::Path(1), m_elsewhere, false},
    };
    for (const Case& c : cases) {
        ComPtr<IRow> a = Stored(m_uploads, c.a), b = Stored(c.classOfB, c.b);
        EXPECT_EQ(Equal(a, b), c.equal) << c.what;
        // The geometry values compare the same way one by one.
        Variant va, vb;
        // Field 2 is the shape. Two missing shapes have to count as equal here as well, and a
        // missing one against a real one as different.
        ASSERT_EQ(a->get_Value(2, &va), S_OK);
        ASSERT_EQ(b->get_Value(2, &vb), S_OK);
        EXPECT_EQ(SynchronizeUtil::IsFieldEqual(va, vb) == S_OK, c.equal) << c.what;
    }
    // A row compared with itself is equal; the object ids are skipped.
    ComPtr<IRow> row = Stored(m_uploads, ::Path(2, true));
    // Uses an arc, so equality of a curve with itself is covered on stored data too.
    EXPECT_TRUE(Equal(row, row));
}

// ---------------------------------------------------------------------------------------
// Geometry fields holding what no feature class stores (objects that are no geometries of
// the platform, blobs, texts), and reads that fail: rows held in memory, with real field
// objects.

class GeometryRows : public ::testing::Test {
protected:
    static ComPtr<MemoryRow> Row(Variant shape, LONG oid = 1) {
        // The values below are added in this same order: id 0, shape 1, name 2. FailRead and Reads
        // use these indexes.
        auto fields = gdbtest::MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                           {u"SHAPE", tavoFieldTypeGeometry},
                                           {u"NAME", tavoFieldTypeString, 20}});
        std::vector<Variant> values;
        values.push_back(I4(oid));
        values.push_back(std::move(shape));
        values.push_back(Text(u"a"));
        return com::MakeObject<MemoryRow>(fields, std::move(values));
    }
    static BaseArray<INT> Identity(LONG count) {
        BaseArray<INT> map;
        for (LONG i = 0; i < count; ++i) map.Add(i);
        return map;
    }
    // The default map pairs the three fields one to one; a test passes its own map to leave some
    // out.
    static bool Equal(IRow* a, IRow* b, const BaseArray<INT>& map = Identity(3)) {
        tavoSystem::DynamicHash<LONG, LONG, bool, bool> none(0.667);
        VARIANT_BOOL equal = 7;
        EXPECT_EQ(SynchronizeUtil::IsEqual(a, b, map, -1, none, &equal), S_OK);
        return equal == VARIANT_TRUE;
    }
};

TEST_F(GeometryRows, ObjectsThatNoFeatureClassStores) {
    static testing_support::CountingObject<> plain, other;
    // Both rows of the first case hold this one object, so they match by pointer as well as by
    // value.
    ComPtr<IGeometry> shared = Path(1);
    struct Case {
        const char* what;
        Variant a, b;
        bool equal;
    };
    // A geometry field follows its own rule in the row comparison. Blobs of the same bytes are
    // equal for IsFieldEqual but not here, and equal texts do not match either. An equality answer
    // of 1 counts as equal here, while IsFieldEqual accepts VARIANT_TRUE alone.
    const std::vector<Case> cases = {
        {"the same geometry object", Variant(shared), Variant(shared), true},
        {"the same object without value equality", Variant(&plain), Variant(&plain), true},
        {"objects without value equality", Variant(&plain), Variant(&other), false},
        {"blobs with the same bytes in a geometry field", Variant(Blob({1})), Variant(Blob({1})),
         false},
        {"a text in a geometry field", Text(u"x"), Text(u"x"), false},
        // Rows compare with any nonzero answer of the second row's geometry and do not read
        // the flag word.
        {"an equality answer of 1", Geo(VARIANT_FALSE, 0), Geo(1, 0), true},
        {"the second row's answer decides", Geo(VARIANT_TRUE, 0), Geo(VARIANT_FALSE, 0), false},
        {"has-arcs bits differ", Geo(VARIANT_TRUE, 0x10), Geo(VARIANT_TRUE, 0), true},
    };
    for (const Case& c : cases) EXPECT_EQ(Equal(Row(c.a), Row(c.b)), c.equal) << c.what;
}

TEST_F(GeometryRows, ReadsFailuresAndEmptyRows) {
    // A field mapped to -1 is never read, on either row; nor is a skipped object id.
    ComPtr<MemoryRow> a = Row(Variant(Path(1))), b = Row(Variant(Path(2)));
    // Leaves the shapes unmatched, and they are what differs between the two rows, so the answer
    // is "equal".
    BaseArray<INT> map;
    for (INT mapped : {0, -1, 2}) map.Add(mapped);
    EXPECT_TRUE(Equal(a, b, map));
    // Only the name at index 2 is read. Index 0 is skipped as the object id and index 1 has no
    // partner.
    EXPECT_EQ(a->Reads(), (std::vector<LONG>{2}));
    EXPECT_EQ(b->Reads(), (std::vector<LONG>{2}));

    // A failing read is returned, and the answer stays "different".
    ComPtr<MemoryRow> c = Row(Variant(Path(1))), d = Row(Variant(Path(1)));
    d->FailRead(1, E_UNEXPECTED);
    tavoSystem::DynamicHash<LONG, LONG, bool, bool> none(0.667);
    VARIANT_BOOL equal = 7;
    EXPECT_EQ(SynchronizeUtil::IsEqual(c, d, Identity(3), -1, none, &equal), E_UNEXPECTED);
    // The variable held 7 before the call, so the failing call itself has written "different".
    EXPECT_EQ(equal, VARIANT_FALSE);
    // The shapes at index 1 are equal, so the comparison gets past them and meets the failure at
    // index 2, in the first row this time.
    c->FailRead(2, DISP_E_BADINDEX);
    // No field has the index -1, so the failure set earlier for the second row's shape no longer
    // applies.
    d->FailRead(-1, S_OK);
    EXPECT_EQ(SynchronizeUtil::IsEqual(c, d, Identity(3), -1, none, &equal), DISP_E_BADINDEX);
    EXPECT_EQ(equal, VARIANT_FALSE);

    // Rows without fields are equal.
    auto noFields = gdbtest::MakeFields({});
    ComPtr<MemoryRow> e = com::MakeObject<MemoryRow>(noFields, std::vector<Variant>{});
    ComPtr<MemoryRow> f = com::MakeObject<MemoryRow>(noFields, std::vector<Variant>{});
    EXPECT_TRUE(Equal(e, f, BaseArray<INT>()));
    // `equal` is still VARIANT_FALSE from the failing calls, so the VARIANT_TRUE checked next was
    // written by this call.
    EXPECT_EQ(SynchronizeUtil::IsEqual(e, f, BaseArray<INT>(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
}

TEST(IsTrueCurve, GeometriesWithAndWithoutArcs) {
    struct Case {
        const char* what;
        ComPtr<IGeometry> geometry;
        SHORT expected;
    };
    // A missing geometry is not an error: it gives S_OK and 0, the same as a shape without arcs or
    // a point. An arc gives VARIANT_TRUE, which is -1 and not 1.
    const std::vector<Case> cases = {
        {"lines", Path(1), 0},
        {"an arc", Path(1, true), VARIANT_TRUE},
        {"a point, which has no segments", ComPtr<IGeometry>(Point(1, 2).Get()), 0},
        {"no geometry", nullptr, 0},
    };
    for (const Case& c : cases) {
        // Starts from a value that is no valid answer, so a call that returns S_OK without writing
        // one is noticed.
        SHORT isCurve = 7;
        EXPECT_EQ(SynchronizeUtil::IsTrueCurve(c.geometry, &isCurve), S_OK) << c.what;
        EXPECT_EQ(isCurve, c.expected) << c.what;
    }
    // Only a missing place for the answer is refused, even though the geometry is a valid one.
    EXPECT_EQ(SynchronizeUtil::IsTrueCurve(Path(1), nullptr), E_POINTER);
}

}  // namespace
