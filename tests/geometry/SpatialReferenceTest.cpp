/*
 * Checks how coordinate systems, vertical systems and units are created from codes and from WKT,
 * and how the resulting objects describe and compare themselves. A factory object does the
 * creating; the tests then query the result for the interface of a particular kind, and a null
 * pointer means that it is not of that kind. Equality, domains and cloning follow, and a last test
 * creates systems on several threads at once.
 */
#include <cfloat>
#include <thread>

#include "tests/geometry/GeometryTestUtil.h"

using namespace geomtest;

namespace {

ComPtr<ISpatialReferenceFactory> Environment() {
    return Create<ISpatialReferenceFactory>(CLSID_SpatialReferenceEnvironment);
}

// The caller of get_Name owns the returned string, so it is copied to UTF-8 before being freed. A
// name left null becomes an empty string.
std::string Name(ISpatialReference* sr) {
    BSTR name = nullptr;
    sr->get_Name(&name);
    std::string s = Utf16ToUtf8(name ? name : u"");
    SysFreeString(name);
    return s;
}

LONG Code(ISpatialReference* sr) {
    // Starts at -1 because 0 is a real answer: an unknown coordinate system reports the code 0.
    LONG code = -1;
    sr->get_FactoryCode(&code);
    return code;
}

double MetersPerUnit(ILinearUnit* unit) {
    double m = 0;
    EXPECT_EQ(unit->get_MetersPerUnit(&m), S_OK);
    return m;
}

TEST(SpatialReference, GeographicAndProjectedSystemsByCode) {
    auto wgs84 = SR(4326);
    EXPECT_EQ(Name(wgs84), "WGS 84");
    EXPECT_EQ(Code(wgs84), 4326);
    // The kind of a system shows in the interfaces it answers to: the geographic one is present,
    // the projected and unknown ones are null.
    EXPECT_TRUE(ComPtr<IGeographicCoordinateSystem>(wgs84.Get()));
    EXPECT_FALSE(ComPtr<IProjectedCoordinateSystem>(wgs84.Get()));
    EXPECT_FALSE(ComPtr<IUnknownCoordinateSystem>(wgs84.Get()));
    double d[4];
    // The order is X minimum, X maximum, Y minimum, Y maximum. A geographic system starts with the
    // whole range of degrees.
    wgs84->GetDomain(&d[0], &d[1], &d[2], &d[3]);
    EXPECT_EQ(d[0], -180);
    EXPECT_EQ(d[1], 180);
    EXPECT_EQ(d[2], -90);
    EXPECT_EQ(d[3], 90);

    auto feet = SR(2263);  // NAD83 / New York Long Island (ftUS)
    ComPtr<IProjectedCoordinateSystem> projected(feet.Get());
    ASSERT_TRUE(projected);
    ComPtr<ILinearUnit> unit;
    ASSERT_EQ(projected->get_CoordinateUnit(&unit), S_OK);
    // The US survey foot is 1200/3937 m, about 0.3048006, and so differs from the international
    // foot of 0.3048 m. The comparison allows for rounding in the last places.
    EXPECT_DOUBLE_EQ(MetersPerUnit(unit), 1200.0 / 3937.0);
    LONG unitCode = 0;
    unit->get_FactoryCode(&unitCode);
    EXPECT_EQ(unitCode, 9003);
    feet->GetDomain(&d[0], &d[1], &d[2], &d[3]);
    // This projected system starts with a domain that is in effect unlimited, from -DBL_MAX to
    // DBL_MAX.
    EXPECT_EQ(d[0], -DBL_MAX);
    EXPECT_EQ(d[3], DBL_MAX);

    auto esri = SR(102100);  // an ESRI code above the EPSG range
    EXPECT_EQ(Code(esri), 102100);
    EXPECT_TRUE(ComPtr<IProjectedCoordinateSystem>(esri.Get()));
}

TEST(SpatialReference, CodesThatAreNoHorizontalSystemAreRefused) {
    auto env = Environment();
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(env->CreateSpatialReference(99999, &sr), GEOM_E_UNKNOWN_COORDINATE_SYSTEM);
    EXPECT_EQ(ErrorText(), "There is no coordinate system with the code 99999.");
    // A refused code leaves the out pointer null. The codes below do exist, except -1, but name no
    // horizontal system, and the vertical one must be told apart in the message.
    EXPECT_FALSE(sr);
    EXPECT_EQ(env->CreateSpatialReference(5703, &sr), GEOM_E_UNKNOWN_COORDINATE_SYSTEM);  // NAVD88 height
    EXPECT_NE(ErrorText().find("vertical"), std::string::npos);
    EXPECT_EQ(env->CreateSpatialReference(4978, &sr), GEOM_E_UNKNOWN_COORDINATE_SYSTEM);  // geocentric
    EXPECT_EQ(env->CreateSpatialReference(-1, &sr), GEOM_E_UNKNOWN_COORDINATE_SYSTEM);
}

TEST(SpatialReference, CompoundCodeGivesAVerticalSystem) {
    auto sr = SR(7405);  // British National Grid + ODN height
    // The compound code is split: the object reports the code of its horizontal part, 27700, and
    // holds the height system separately behind ISpatialReference3.
    EXPECT_EQ(Code(sr), 27700);
    ComPtr<IVerticalCoordinateSystem> vcs;
    ASSERT_EQ(ComPtr<ISpatialReference3>(sr.Get())->get_VerticalCoordinateSystem(&vcs), S_OK);
    ASSERT_TRUE(vcs);
    LONG code = 0;
    vcs->get_FactoryCode(&code);
    EXPECT_EQ(code, 5701);
    ComPtr<ILinearUnit> unit;
    vcs->get_CoordinateUnit(&unit);
    EXPECT_EQ(MetersPerUnit(unit), 1.0);
}

TEST(SpatialReference, UnitsByCode) {
    auto env = Environment();
    ComPtr<IUnit> unit;
    ASSERT_EQ(env->CreateUnit(9002, &unit), S_OK);
    // CreateUnit hands out the general unit interface; the length in metres has to be asked of
    // ILinearUnit.
    ComPtr<ILinearUnit> foot(unit.Get());
    ASSERT_TRUE(foot);
    EXPECT_EQ(MetersPerUnit(foot), 0.3048);
    ASSERT_EQ(env->CreateUnit(9001, &unit), S_OK);
    EXPECT_EQ(MetersPerUnit(ComPtr<ILinearUnit>(unit.Get())), 1.0);
    // The degree is a known unit but an angular one, so its message differs from that for a code
    // that does not exist.
    EXPECT_EQ(env->CreateUnit(9102, &unit), GEOM_E_UNKNOWN_COORDINATE_SYSTEM);  // degree
    EXPECT_EQ(ErrorText(), "The unit is not a unit of length.");
    EXPECT_EQ(env->CreateUnit(123456, &unit), GEOM_E_UNKNOWN_COORDINATE_SYSTEM);
}

bool SrEqual(ISpatialReference* a, ISpatialReference* b) { return Equal(a, b); }

TEST(SpatialReference, EqualityIsBySystemsNotByDomainOrObject) {
    auto a = SR(4326);
    auto b = SR(4326);
    EXPECT_TRUE(SrEqual(a, b));
    // Both systems are geographic and in degrees, but their datums differ, and that is enough to
    // make them unequal.
    EXPECT_FALSE(SrEqual(a, SR(4269)));
    EXPECT_FALSE(SrEqual(a, SR(3857)));
    b->SetDomain(-10, 10, -10, 10);
    EXPECT_TRUE(SrEqual(a, b));

    // The vertical coordinate system counts.
    ComPtr<IVerticalCoordinateSystem> navd, navd2, odn;
    auto env = Environment();
    ASSERT_EQ(env->CreateVerticalCoordinateSystem(5703, &navd), S_OK);
    // A second object for the same code shows that vertical systems are compared by what they are,
    // not by identity.
    ASSERT_EQ(env->CreateVerticalCoordinateSystem(5703, &navd2), S_OK);
    ASSERT_EQ(env->CreateVerticalCoordinateSystem(5701, &odn), S_OK);
    ComPtr<ISpatialReference3>(a.Get())->putref_VerticalCoordinateSystem(navd);
    // Only a has a vertical system at this point; having one against having none counts as a
    // difference.
    EXPECT_FALSE(SrEqual(a, b));
    ComPtr<ISpatialReference3>(b.Get())->putref_VerticalCoordinateSystem(navd2);
    EXPECT_TRUE(SrEqual(a, b));
    ComPtr<ISpatialReference3>(b.Get())->putref_VerticalCoordinateSystem(odn);
    EXPECT_FALSE(SrEqual(a, b));

    // A clone has the same systems and domains.
    ComPtr<IClone> copy;
    ASSERT_EQ(ComPtr<IClone>(b.Get())->Clone(&copy), S_OK);
    EXPECT_TRUE(Equal(b, copy));
    double d[4];
    ComPtr<ISpatialReference>(copy.Get())->GetDomain(&d[0], &d[1], &d[2], &d[3]);
    // The copy must bring along the domain set on b above, which equality alone would not show
    // because it ignores domains.
    EXPECT_EQ(d[1], 10);

    // Unknown systems are equal to each other only.
    auto u1 = Create<ISpatialReference>(CLSID_UnknownCoordinateSystem);
    auto u2 = Create<ISpatialReference>(CLSID_UnknownCoordinateSystem);
    EXPECT_TRUE(ComPtr<IUnknownCoordinateSystem>(u1.Get()));
    EXPECT_EQ(Code(u1), 0);
    EXPECT_TRUE(SrEqual(u1, u2));
    EXPECT_FALSE(SrEqual(u1, a));
}

TEST(SpatialReference, EsriAndEpsgWebMercatorAreTheSameSystem) {
    // The two objects keep different codes, as the tests by code show for 102100, so equality
    // cannot rest on comparing codes.
    EXPECT_TRUE(SrEqual(SR(3857), SR(102100)));
}

TEST(SpatialReference, DomainsAreChecked) {
    auto sr = SR(3857);
    // A minimum above the maximum is refused, and so is NaN, which would slip through a plain test
    // for minimum greater than maximum.
    EXPECT_EQ(sr->SetDomain(10, 0, 0, 1), E_INVALIDARG);
    EXPECT_EQ(sr->SetZDomain(NaN, 1), E_INVALIDARG);
    EXPECT_EQ(sr->SetZDomain(-100, 100), S_OK);
    double lo = 0, hi = 0;
    sr->GetZDomain(&lo, &hi);
    EXPECT_EQ(lo, -100);
    sr->GetMDomain(&lo, &hi);
    // Setting the Z domain leaves the M domain at its unlimited default.
    EXPECT_EQ(hi, DBL_MAX);
}

TEST(SpatialReference, WktRoundTrip) {
    auto sr = SR(27700);
    BSTR wkt = nullptr;
    ASSERT_EQ(sr->ExportToWKT(&wkt), S_OK);
    std::string text = Utf16ToUtf8(wkt);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(text.rfind("PROJCS[\"OSGB", 0), 0u) << text;
    ComPtr<ISpatialReference> back;
    ASSERT_EQ(Environment()->CreateSpatialReferenceFromWKT(wkt, &back), S_OK) << ErrorText();
    // The text is needed until the import has read it, so it is freed only here.
    SysFreeString(wkt);
    EXPECT_EQ(Code(back), 27700);
    EXPECT_TRUE(SrEqual(sr, back));
    ComPtr<ISpatialReference> bad;
    EXPECT_EQ(Environment()->CreateSpatialReferenceFromWKT(u"PROJCS[nonsense", &bad), GEOM_E_UNKNOWN_COORDINATE_SYSTEM);
    EXPECT_NE(ErrorText(), "");
}

TEST(SpatialReferenceThreads, EveryThreadHasItsOwnContext) {
    std::vector<std::thread> threads;
    std::vector<LONG> codes(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&codes, i] {
            for (int k = 0; k < 20; ++k) {
                auto sr = SR(k % 2 ? 3857 : 4326);
                // The last round has k = 19, which is odd, so the code kept is 3857. Switching
                // systems in each round makes a mix-up between threads more likely to show.
                if (k == 19) codes[i] = Code(sr);
            }
        });
    for (auto& t : threads) t.join();
    for (LONG c : codes) EXPECT_EQ(c, 3857);
}

}  // namespace
