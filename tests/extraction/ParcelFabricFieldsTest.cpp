// The length fields of parcel-fabric classes: the target fields by class kind and schema
// version, and the factors between the units of two spatial references (feet into metres,
// a geographic source as metres, heights through the horizontal units).
#include <string>
#include <vector>

#include "extraction/ParcelFabricFields.h"
#include "tests/extraction/ParcelFixture.h"

namespace gdbtest {
namespace {

using namespace DataExtractionUtil;

constexpr LONG kArizonaFeet = 2223;     // NAD83 / Arizona Central (ft), the international foot
constexpr LONG kArizonaMetres = 26949;  // NAD83 / Arizona Central
constexpr LONG kNad83 = 4269;           // geographic

// The same list serves as source and as target fields. It leaves out AdjustedZ, EllipseMinor and
// RetiredByRecord, so that the tests also meet places with no field behind them.
const std::vector<std::u16string> kPointFields = {u"X",          u"Y",           u"Z",         u"AdjustedX",
                                                  u"AdjustedY",  u"XYAccuracy",  u"ZAccuracy", u"XYUncertainty",
                                                  u"EllipseMajor", u"CreatedByRecord"};
const std::vector<std::u16string> kLineFields = {u"Distance", u"Radius", u"Radius2", u"ArcLength", u"DistanceAccuracy"};
const std::vector<std::u16string> kParcelFields = {u"MiscloseDistance", u"CalculatedArea", u"RetiredByRecord"};

// Copy makes both classes and leaves them in m_source and m_target, where Indices and the direct
// FieldIndex calls look names up. Call Copy first, because each call replaces the pair and
// positions taken earlier belong to the older classes.
class ParcelFabricFields : public GdbTest {
protected:
    // A source class of the kind in feet and a target of the kind, in a fabric of the
    // version, in the spatial reference given.
    ParcelFabricLengthFields Copy(LONG kind, LONG version, const std::vector<std::u16string>& sourceFields,
                                  const std::vector<std::u16string>& targetFields, LONG sourceSR = kArizonaFeet,
                                  LONG targetSR = kArizonaMetres, HRESULT expected = S_OK) {
        // The running number gives every call its own pair of workspace names, so one test can
        // call Copy several times.
        std::string n = std::to_string(++m_count);
        ComPtr<IWorkspace> source = NewWorkspace("source" + n + ".geodatabase"),
                           target = NewWorkspace("target" + n + ".geodatabase");
        FabricPlace from = NewFabric(source, u"Cadastre", sourceSR, version);
        FabricPlace to = NewFabric(target, u"Cadastre", targetSR, version);
        // Point geometry is used for line and parcel kinds too, as these cases vary the kind
        // registered with the fabric and not the shape.
        m_source = NewMember(from, u"Class", tavoGeometryPoint, kind, sourceFields);
        m_target = NewMember(to, u"Class", tavoGeometryPoint, kind, targetFields);
        ParcelFabricLengthFields fields;
        // This is EXPECT and not ASSERT because the helper returns a value, and a fatal gtest
        // assertion only compiles in a function returning void.
        EXPECT_EQ(GetParcelFabricLengthFieldIndices(ComPtr<ITable>(m_source), ComPtr<ITable>(m_target), fields), expected);
        return fields;
    }
    std::vector<LONG> Indices(std::initializer_list<const char16_t*> names) {
        std::vector<LONG> out;
        // A null name marks the place of a field the target lacks and becomes -1, so a coordinate
        // triple keeps its length.
        for (const char16_t* name : names) out.push_back(name ? FieldIndex(m_target, name) : -1);
        return out;
    }
    int m_count = 0;
    ComPtr<IFeatureClass> m_source, m_target;
};

TEST_F(ParcelFabricFields, APointClassFromFeetIntoMetresAtVersionThree) {
    // The target lacks AdjustedZ and EllipseMinor.
    ParcelFabricLengthFields f = Copy(2, 3, kPointFields, kPointFields);
    EXPECT_TRUE(f.needsScaling);
    // Coordinates are one flat list in steps of three: x, y and z, then the adjusted x, y and z.
    // The last entry is -1 because only the z of the second triple is absent.
    EXPECT_EQ(f.coordinateIndices, Indices({u"X", u"Y", u"Z", u"AdjustedX", u"AdjustedY", nullptr}));
    EXPECT_EQ(f.lengthIndices, Indices({u"XYAccuracy", u"XYUncertainty", u"EllipseMajor"}));
    // ZAccuracy is kept apart from the other accuracies because heights have a factor of their
    // own, which may come from a vertical unit.
    EXPECT_EQ(f.heightIndices, Indices({u"ZAccuracy"}));
    EXPECT_TRUE(f.areaIndices.empty());
    EXPECT_DOUBLE_EQ(f.lengthFactor, 0.3048);
    EXPECT_DOUBLE_EQ(f.heightFactor, 0.3048);  // no vertical system: the horizontal units
    // A point class has no area field here, so the factor keeps -1.0, the mark for a factor that
    // was not worked out.
    EXPECT_DOUBLE_EQ(f.areaFactor, -1.0);
    // The record position is looked up in the source class, while the length, height and
    // coordinate positions belong to the target.
    EXPECT_EQ(f.createdByRecord, FieldIndex(m_source, u"CreatedByRecord"));
    EXPECT_EQ(f.retiredByRecord, -1);
    LONG code = 0;
    ASSERT_TRUE(f.sourceSR && f.targetSR);
    f.sourceSR->get_FactoryCode(&code);
    EXPECT_EQ(code, kArizonaFeet);
    f.targetSR->get_FactoryCode(&code);
    EXPECT_EQ(code, kArizonaMetres);

    // At version 2 only the first triple and XYAccuracy; without Z the triple is (x, y, -1);
    // without Y there is no triple.
    f = Copy(2, 2, kPointFields, {u"X", u"Y", u"XYAccuracy", u"AdjustedX", u"AdjustedY"});
    EXPECT_EQ(f.coordinateIndices, Indices({u"X", u"Y", nullptr}));
    EXPECT_EQ(f.lengthIndices, Indices({u"XYAccuracy"}));
    EXPECT_TRUE(f.heightIndices.empty());
    EXPECT_DOUBLE_EQ(f.heightFactor, -1.0);
    // The references still differ in unit, but with no field left to scale the flag is false and
    // the length factor is not set.
    f = Copy(2, 2, kPointFields, {u"X", u"Z"});
    EXPECT_TRUE(f.coordinateIndices.empty());
    EXPECT_FALSE(f.needsScaling);
    EXPECT_DOUBLE_EQ(f.lengthFactor, -1.0);
}

TEST_F(ParcelFabricFields, LineAndParcelClassesByKindAndVersion) {
    struct Case {
        LONG kind, version;
        std::vector<std::u16string> expected;
    } cases[] = {
        {3, 2, {u"Distance", u"Radius", u"Radius2", u"ArcLength"}},
        {3, 3, {u"Distance", u"Radius", u"Radius2", u"ArcLength", u"DistanceAccuracy"}},
        {5, 2, {u"Distance", u"Radius", u"Radius2", u"ArcLength"}},
        {5, 3, {u"Distance", u"Radius", u"Radius2", u"ArcLength", u"DistanceAccuracy"}},
        {7, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", version " << c.version);
        ParcelFabricLengthFields f = Copy(c.kind, c.version, kLineFields, kLineFields);
        std::vector<LONG> expected;
        for (const std::u16string& n : c.expected) expected.push_back(FieldIndex(m_target, n.c_str()));
        EXPECT_EQ(f.lengthIndices, expected);
        EXPECT_EQ(f.needsScaling, !expected.empty());
        EXPECT_DOUBLE_EQ(f.lengthFactor, expected.empty() ? -1.0 : 0.3048);
    }
    ParcelFabricLengthFields f = Copy(4, 2, kParcelFields, kParcelFields);
    EXPECT_EQ(f.lengthIndices, Indices({u"MiscloseDistance"}));
    EXPECT_EQ(f.areaIndices, Indices({u"CalculatedArea"}));
    EXPECT_DOUBLE_EQ(f.lengthFactor, 0.3048);
    // The area factor is the square of the length factor: 0.3048 * 0.3048 = 0.09290304.
    EXPECT_DOUBLE_EQ(f.areaFactor, 0.09290304);
    EXPECT_DOUBLE_EQ(f.heightFactor, -1.0);
    EXPECT_EQ(f.retiredByRecord, FieldIndex(m_source, u"RetiredByRecord"));

    // A geographic source counts as metres.
    f = Copy(4, 2, kParcelFields, kParcelFields, kNad83, kArizonaMetres);
    // A factor of 1.0 was worked out, metres to metres, and must not be confused with the -1.0 of
    // a factor never set.
    EXPECT_DOUBLE_EQ(f.lengthFactor, 1.0);
    EXPECT_DOUBLE_EQ(f.areaFactor, 1.0);
}

TEST_F(ParcelFabricFields, NothingToScaleForEqualReferencesOrAClassOfNoFabric) {
    // Both classes have MiscloseDistance and CalculatedArea, so the empty lists below are due to
    // the equal references alone.
    ParcelFabricLengthFields f = Copy(4, 2, kParcelFields, kParcelFields, kArizonaFeet, kArizonaFeet);
    EXPECT_FALSE(f.needsScaling);
    EXPECT_TRUE(f.lengthIndices.empty() && f.areaIndices.empty() && f.coordinateIndices.empty());
    EXPECT_DOUBLE_EQ(f.lengthFactor, -1.0);
    EXPECT_DOUBLE_EQ(f.areaFactor, -1.0);
    EXPECT_TRUE(f.sourceSR && f.targetSR);  // handed out all the same
    EXPECT_EQ(f.retiredByRecord, FieldIndex(m_source, u"RetiredByRecord"));

    // A source of no fabric: nothing is read, the record positions stay as they were.
    ComPtr<IWorkspace> ws = NewWorkspace("plain.geodatabase");
    FabricPlace place = NewFabric(ws, u"Plain", kArizonaFeet, 2);
    // Kind 0 makes NewMember skip AddClass. The class lies in the same dataset as a fabric without
    // being a member, which is not enough to count as a parcel class.
    ComPtr<IFeatureClass> plain = NewMember(place, u"Loose", tavoGeometryPoint, 0, kParcelFields);
    f = ParcelFabricLengthFields{};
    // Seven is neither the -1 of a missing field nor a position in this class, whose fields end at
    // 5, so any write to these members would show.
    f.createdByRecord = f.retiredByRecord = 7;
    EXPECT_EQ(GetParcelFabricLengthFieldIndices(ComPtr<ITable>(plain), ComPtr<ITable>(m_target), f), S_OK);
    EXPECT_EQ(f.createdByRecord, 7);
    EXPECT_EQ(f.retiredByRecord, 7);
    EXPECT_FALSE(f.sourceSR);

    // A target of no fabric.
    f = ParcelFabricLengthFields{};
    // m_source is still the fabric member made by Copy above, so only the target is outside a
    // fabric here.
    EXPECT_EQ(GetParcelFabricLengthFieldIndices(ComPtr<ITable>(m_source), ComPtr<ITable>(plain), f), S_OK);
    EXPECT_FALSE(f.needsScaling);
    // A null table is an error, whereas a class outside a fabric is an ordinary case that returns
    // S_OK with nothing to scale.
    EXPECT_EQ(GetParcelFabricLengthFieldIndices(nullptr, ComPtr<ITable>(plain), f), E_INVALIDARG);
}

TEST_F(ParcelFabricFields, FieldIndicesAndLinearUnits) {
    ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"X", tavoFieldTypeDouble}});
    // The 9 is there beforehand to show that positions are appended and the list is not cleared.
    std::vector<LONG> found{9};
    FindFieldIndices(fields, {BString(u"x"), BString(u"Nope"), BString(u"OBJECTID")}, found, false);
    // Lower-case x finds X at 1, Nope is skipped because the last argument is false, and OBJECTID
    // gives 0.
    EXPECT_EQ(found, (std::vector<LONG>{9, 1, 0}));
    FindFieldIndices(fields, {BString(u"Nope"), BString(u"X")}, found, true);
    // With the last argument true a missing name adds -1, which keeps the new entries in step with
    // the names asked for.
    EXPECT_EQ(found, (std::vector<LONG>{9, 1, 0, -1, 1}));

    struct Case {
        LONG code;
        // The geographic reference expects the same unit as the metre system, in line with a
        // geographic source counting as metres.
        LONG unit;  // 0: none
    } cases[] = {{kArizonaFeet, 9002}, {kArizonaMetres, 9001}, {kNad83, 9001}};
    for (const Case& c : cases) {
        ComPtr<ILinearUnit> unit;
        GetLinearUnit(unit, geomtest::SR(c.code));
        ASSERT_TRUE(unit);
        LONG code = 0;
        unit->get_FactoryCode(&code);
        EXPECT_EQ(code, c.unit);
    }
    ComPtr<ILinearUnit> unit;
    GetLinearUnit(unit, nullptr);
    EXPECT_FALSE(unit);
    ComPtr<ISpatialReference> unknown;
    AfCreateInstance(CLSID_UnknownCoordinateSystem, unknown);
    // An unknown coordinate system is a real object without a usable unit, and it must end like
    // the null reference, with an empty pointer.
    GetLinearUnit(unit, unknown);
    EXPECT_FALSE(unit);
}

}  // namespace
}  // namespace gdbtest
