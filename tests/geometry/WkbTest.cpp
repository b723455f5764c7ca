/*
 * Checks reading and writing of well-known binary, the byte format for geometries. Geometries
 * built through the model are written, read back and passed through GEOS as an independent judge,
 * while curves are compared with byte strings composed by hand. A byte builder makes input that
 * the model would not write: big-endian data, rings turned the wrong way and a table of malformed
 * cases. The last tests cut valid input short, drop empty members and require that writing settles
 * after one reading.
 */
#include <geos_c.h>

#include "tests/geometry/GeometryTestUtil.h"

using namespace geomtest;

namespace {

// GEOS reads the WKB and writes it again as ISO WKB of the same dimension.
std::vector<uint8_t> ThroughGeos(const std::vector<uint8_t>& wkb, int dimension) {
    // The reader, the writer and the geometry all belong to this context, so they are destroyed
    // before it is finished.
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSWKBReader* reader = GEOSWKBReader_create_r(h);
    GEOSGeometry* g = GEOSWKBReader_read_r(h, reader, wkb.data(), wkb.size());
    std::vector<uint8_t> out;
    // Input that GEOS cannot read leaves the result empty, and the comparison with the original
    // bytes then fails.
    if (g) {
        GEOSWKBWriter* writer = GEOSWKBWriter_create_r(h);
        GEOSWKBWriter_setOutputDimension_r(h, writer, dimension);
        // Byte order and flavour are fixed so that the bytes can be compared exactly. The ISO
        // flavour marks Z by adding 1000 to the type code, where the extended one sets a high bit.
        GEOSWKBWriter_setByteOrder_r(h, writer, GEOS_WKB_NDR);
        GEOSWKBWriter_setFlavor_r(h, writer, GEOS_WKB_ISO);
        size_t size = 0;
        unsigned char* bytes = GEOSWKBWriter_write_r(h, writer, g, &size);
        // The buffer belongs to GEOS, so its bytes are copied before it is given back.
        out.assign(bytes, bytes + size);
        GEOSFree_r(h, bytes);
        GEOSWKBWriter_destroy_r(h, writer);
        GEOSGeom_destroy_r(h, g);
    }
    GEOSWKBReader_destroy_r(h, reader);
    GEOS_finish_r(h);
    return out;
}

tavoGeometryType TypeOf(IGeometry* g) {
    tavoGeometryType t = tavoGeometryNull;
    g->get_GeometryType(&t);
    return t;
}

// make is a plain function pointer, so a geometry comes into being when its test runs, not when
// the table is set up. dimension is what the GEOS writer is told to write: 2, or 3 with Z.
struct LinearCase {
    const char* name;
    ComPtr<IGeometry> (*make)();
    int dimension;
};

const LinearCase kLinear[] = {
    {"point", [] { return ComPtr<IGeometry>(Point({1.5, -2.25})); }, 2},
    {"point with Z",
     [] {
         // Polyline and Polygon take the Z flag as an argument; for the point it is switched on
         // through IZAware.
         auto p = Point({1, 2, 3});
         ComPtr<IZAware>(p.Get())->put_ZAware(VARIANT_TRUE);
         return ComPtr<IGeometry>(p);
     },
     3},
    {"empty point", [] { return Create<IGeometry>(CLSID_Point); }, 2},
    {"multipoint", [] { return Multipoint({{0, 0}, {1e9, -1e-9}, {3, 4}}); }, 2},
    {"empty multipoint", [] { return Create<IGeometry>(CLSID_Multipoint); }, 2},
    {"line", [] { return Polyline({{{0, 0}, {1, 1}, {2, 0}}}); }, 2},
    {"line with Z", [] { return Polyline({{{0, 0, 5}, {1, 1, 6}}}, true); }, 3},
    {"two lines", [] { return Polyline({{{0, 0}, {1, 1}}, {{5, 5}, {6, 7}, {8, 9}}}); }, 2},
    {"empty polyline", [] { return Create<IGeometry>(CLSID_Polyline); }, 2},
    {"polygon with hole",
     [] {
         // The outer ring runs counter-clockwise and the hole clockwise. The reader turns rings to
         // these directions, so geometry and bytes can survive the round trip unchanged.
         return Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}});
     },
     2},
    {"two polygons, the first with a hole",
     [] {
         // The polygon is a flat list of three rings. The writer has to work out that the second
         // is a hole of the first and that the third begins another polygon.
         return Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
                         {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}},
                         {{20, 0}, {30, 0}, {30, 10}, {20, 0}}});
     },
     2},
    {"polygon with Z", [] { return Polygon({{{0, 0, 1}, {4, 0, 2}, {4, 4, 3}, {0, 0, 1}}}, true); }, 3},
    {"empty polygon", [] { return Create<IGeometry>(CLSID_Polygon); }, 2},
};

class LinearRoundTrip : public ::testing::TestWithParam<LinearCase> {};

TEST_P(LinearRoundTrip, ReadsBackEqualAndGeosWritesTheSameBytes) {
    ComPtr<IGeometry> g = GetParam().make();
    std::vector<uint8_t> wkb = Wkb(g);
    ComPtr<IGeometry> back = FromWkb(wkb);
    ASSERT_TRUE(back);
    EXPECT_TRUE(Equal(g, back));
    EXPECT_EQ(Hex(Wkb(back)), Hex(wkb));
    // A writer and a reader with the same mistake would still agree with each other; the bytes
    // from GEOS rule that out. Hex text makes a difference readable in the failure message.
    EXPECT_EQ(Hex(ThroughGeos(wkb, GetParam().dimension)), Hex(wkb));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinearRoundTrip, ::testing::ValuesIn(kLinear),
                         [](const auto& info) {
                             std::string n;
                             // Test names may not contain spaces or punctuation, so "point with Z"
                             // becomes "point_with_Z". Names in the table must stay distinct after
                             // this replacement.
                             for (const char* c = info.param.name; *c; ++c) n += std::isalnum(*c) ? *c : '_';
                             return n;
                         });

TEST(Wkb, MeasuresRoundTrip) {
    auto line = Polyline({{{0, 0, 1, 10}, {3, 4, 2, NaN}}}, true, true);
    std::vector<uint8_t> wkb = Wkb(line);
    // The type code follows the byte-order mark, lowest byte first. 3002 is 0x0BBA, so the bytes
    // are BA and 0B; 3000 stands for Z and M together, 2 for a line.
    EXPECT_EQ(wkb[1] | wkb[2] << 8, 3002);  // LineString ZM
    ComPtr<IGeometry> back = FromWkb(wkb);
    EXPECT_TRUE(Equal(line, back));
    // NaN is allowed as a measure and must come back as NaN, although NaN as X or Y of a line is
    // refused. Equal has to cope with it too, since NaN does not equal itself.
    EXPECT_TRUE(std::isnan(Vertex(back, 1).m));
    EXPECT_EQ(Vertex(back, 0).m, 10);
}

TEST(Wkb, EnvelopeIsWrittenAsItsRectangle) {
    auto env = Create<IEnvelope>(CLSID_Envelope);
    // The X values are given in the wrong order; the rectangle below still runs from 1 to 3, so
    // the envelope has sorted them.
    env->PutCoords(3, 1, 1, 2);
    ComPtr<IGeometry> back = FromWkb(Wkb(env));
    EXPECT_EQ(TypeOf(back), tavoGeometryPolygon);
    EXPECT_TRUE(Equal(back, Polygon({{{1, 1}, {3, 1}, {3, 2}, {1, 2}, {1, 1}}})));
}

// Curves against byte sequences written out by hand (little-endian doubles: 1.0 is
// 000000000000F03F, 2.0 0000000000000040, 4.0 0000000000001040, 10.0 0000000000002440,
// 11.0 0000000000002640).
const std::string kZero = "0000000000000000", kOne = "000000000000F03F", kTwo = "0000000000000040",
                  kFour = "0000000000001040", kTen = "0000000000002440", kEleven = "0000000000002640";
// Little-endian mark, type 8 for a circular string, then a count of three points: (0,0), (1,1) and
// (2,0), a half circle.
const std::string kArc = "010800000003000000" + kZero + kZero + kOne + kOne + kTwo + kZero;
// First and last point are the same, so the middle point (2,0) is the far end of a diameter and
// the arc is a full circle around (1,0).
const std::string kCircle = "010800000003000000" + kZero + kZero + kTwo + kZero + kZero + kZero;
// A plain polygon, type 3, with one ring of five points from (10,10) to (11,11),
// counter-clockwise.
const std::string kSquare = "01030000000100000005000000" + kTen + kTen + kEleven + kTen + kEleven + kEleven + kTen +
                            kEleven + kTen + kTen;

// parts is the number of parts expected in the model, which is not the number of pieces in the
// bytes: a compound curve has two pieces but is one part.
struct CurveCase {
    const char* name;
    std::string hex;
    tavoGeometryType type;
    LONG parts;
};

// The rows join the strings above, so they must stay below them: objects at namespace scope in one
// file are initialised from top to bottom. In the last row F0 03 is 1008, a circular string with
// Z.
const CurveCase kCurves[] = {
    {"circular string", kArc, tavoGeometryPolyline, 1},
    {"compound curve", "010900000002000000" + kArc + "010200000002000000" + kTwo + kZero + kFour + kZero,
     tavoGeometryPolyline, 1},
    {"multicurve", "010B00000002000000010200000002000000" + kTen + kTen + kEleven + kEleven + kArc,
     tavoGeometryPolyline, 2},
    {"curve polygon", "010A00000001000000" + kCircle, tavoGeometryPolygon, 1},
    {"multisurface", "010C00000002000000010A00000001000000" + kCircle + kSquare, tavoGeometryPolygon, 2},
    {"circular string Z",
     "01F003000003000000" + kZero + kZero + kOne + kOne + kOne + kTwo + kTwo + kZero + kFour,
     tavoGeometryPolyline, 1},
};

class CurveBytes : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveBytes, ReadAndWrittenExactly) {
    const CurveCase& c = GetParam();
    ComPtr<IGeometry> g = FromWkb(FromHex(c.hex));
    ASSERT_TRUE(g);
    EXPECT_EQ(TypeOf(g), c.type);
    ComPtr<ISegmentCollection> segments(g.Get());
    VARIANT_BOOL curved = VARIANT_FALSE;
    LONG parts = 0;
    segments->HasNonLinearSegments(&curved);
    segments->get_PartCount(&parts);
    EXPECT_EQ(curved, VARIANT_TRUE);
    EXPECT_EQ(parts, c.parts);
    // Exact bytes also show that the straight members stay simple: the square in the multisurface
    // remains type 3 and does not become a curve polygon.
    EXPECT_EQ(Hex(Wkb(g)), c.hex);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CurveBytes, ::testing::ValuesIn(kCurves), [](const auto& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c) n += std::isalnum(*c) ? *c : '_';
    return n;
});

TEST(Wkb, ArcsBuiltThroughTheModelWriteTheCompoundCurve) {
    auto line = Create<IGeometry>(CLSID_Polyline);
    ComPtr<ISegmentCollection> segments(line.Get());
    ASSERT_EQ(segments->StartPart(Point({0, 0})), S_OK);
    ASSERT_EQ(segments->AddArcTo(Point({1, 1}), Point({2, 0})), S_OK);
    // A point added after an arc continues the same part with a straight segment. The bytes then
    // hold two pieces, and the shared point (2,0) appears at the end of the arc and again at the
    // start of the line.
    ASSERT_EQ(ComPtr<IPointCollection>(line.Get())->AddPoint(Point({4, 0})), S_OK);
    EXPECT_EQ(Hex(Wkb(line)), "010900000002000000" + kArc + "010200000002000000" + kTwo + kZero + kFour + kZero);
}

TEST(Wkb, BigEndianReadsLikeLittleEndian) {
    for (bool big : {false, true}) {
        Bytes b(big);
        // A multipolygon with one polygon of one ring. Each header carries its own byte-order
        // mark, so the nested polygon has to be read in its own order as well.
        b.Header(6).U32(1).Header(3).U32(1).Points({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
        ComPtr<IGeometry> g = FromWkb(b.Get());
        ASSERT_TRUE(g);
        EXPECT_TRUE(Equal(g, Polygon({{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}))) << big;
    }
}

TEST(Wkb, RingsAreTurnedOuterCounterClockwiseHolesClockwise) {
    Bytes b;
    b.Header(3).U32(2);
    b.Points({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}});  // clockwise outer ring
    b.Points({{2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}});      // counter-clockwise hole
    ComPtr<IGeometry> g = FromWkb(b.Get());
    // Reversing a closed ring leaves its first and last point in place, so the expected rings
    // begin at the same vertices as the input.
    EXPECT_TRUE(Equal(g, Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
                                  {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}}})));
}

TEST(Wkb, ClockwiseRingsBuiltThroughTheModelAreOuterRings) {
    // Two rings both clockwise: no hole can be meant, so both are written as outer rings.
    auto g = Polygon({{{0, 0}, {0, 1}, {1, 1}, {0, 0}}, {{5, 5}, {5, 6}, {6, 6}, {5, 5}}});
    ComPtr<IGeometry> back = FromWkb(Wkb(g));
    std::vector<uint8_t> wkb = Wkb(back);
    // The low byte of the type code is enough here, because 6 fits in one byte and there is no Z
    // or M. One polygon with a hole would give 3.
    EXPECT_EQ(wkb[1], 6);  // MultiPolygon
    EXPECT_TRUE(Equal(back, Polygon({{{0, 0}, {1, 1}, {0, 1}, {0, 0}}, {{5, 5}, {6, 6}, {5, 6}, {5, 5}}})));
}

TEST(Wkb, GeometriesThatBreakTheirRulesAreNotWritten) {
    std::vector<uint8_t> out;
    // The builder does not close the ring, so it is the writer that finds the fault, with the
    // message known from the relation tests. A line of one point is refused in the same way.
    EXPECT_EQ(geometry::ExportToWkb(Polygon({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}), out), GEOM_E_INVALID_GEOMETRY);
    EXPECT_EQ(ErrorText(), "A ring of the polygon is not closed.");
    EXPECT_EQ(geometry::ExportToWkb(Polyline({{{0, 0}}}), out), GEOM_E_INVALID_GEOMETRY);
    EXPECT_NE(ErrorText(), "");
    EXPECT_EQ(geometry::ExportToWkb(nullptr, out), E_POINTER);
}

// hr separates three outcomes: bytes that break the format, types that are valid but not
// supported, and rings that are well formed as bytes but break the rules for polygons.
struct BadCase {
    const char* name;
    std::vector<uint8_t> wkb;
    HRESULT hr;
};

std::vector<BadCase> BadCases() {
    std::vector<BadCase> c;
    c.push_back({"empty input", {}, GEOM_E_MALFORMED_WKB});
    // The byte-order mark may be 0 or 1. The rest is a complete point, so that the 7 is the sole
    // reason for the refusal.
    c.push_back({"unknown byte order", Bytes().Raw({7, 1, 0, 0, 0}).D(0).D(0).Get(), GEOM_E_MALFORMED_WKB});
    c.push_back({"unknown type", Bytes().Header(99).Get(), GEOM_E_MALFORMED_WKB});
    // The thousands of a type code give the dimensions and run from 0 to 3, so 4001 has none,
    // although its remainder 1 would be a point.
    c.push_back({"unknown dimension", Bytes().Header(4001).D(0).D(0).Get(), GEOM_E_MALFORMED_WKB});
    c.push_back({"collection", Bytes().Header(7).U32(0).Get(), GEOM_E_UNSUPPORTED_TYPE});
    c.push_back({"triangle", Bytes().Header(17).U32(0).Get(), GEOM_E_UNSUPPORTED_TYPE});
    c.push_back({"unclosed ring", Bytes().Header(3).U32(1).Points({{0, 0}, {1, 0}, {1, 1}, {0, 1}}).Get(),
                 GEOM_E_INVALID_GEOMETRY});
    // The ring is closed, but three points with the last equal to the first enclose no area; at
    // least four are needed.
    c.push_back({"ring of three points", Bytes().Header(3).U32(1).Points({{0, 0}, {1, 0}, {0, 0}}).Get(),
                 GEOM_E_INVALID_GEOMETRY});
    c.push_back({"NaN in a line", Bytes().Header(2).Points({{0, 0}, {NaN, 1}}).Get(), GEOM_E_MALFORMED_WKB});
    c.push_back({"infinite X", Bytes().Header(1).D(INFINITY).D(0).Get(), GEOM_E_MALFORMED_WKB});
    // NaN in both X and Y is how an empty point is written. One NaN alone is neither an empty
    // point nor a position.
    c.push_back({"half-empty point", Bytes().Header(1).D(NaN).D(0).Get(), GEOM_E_MALFORMED_WKB});
    c.push_back({"infinite Z", Bytes().Header(1001).D(0).D(0).D(-INFINITY).Get(), GEOM_E_MALFORMED_WKB});
    c.push_back({"line of one point", Bytes().Header(2).Points({{0, 0}}).Get(), GEOM_E_MALFORMED_WKB});
    c.push_back({"multipoint holding a line", Bytes().Header(4).U32(1).Header(2).Points({{0, 0}, {1, 1}}).Get(),
                 GEOM_E_MALFORMED_WKB});
    c.push_back({"multipolygon holding a curve polygon",
                 Bytes().Header(6).U32(1).Header(10).U32(0).Get(), GEOM_E_MALFORMED_WKB});
    // The multipoint is declared with Z, type 1004, but its member is a plain point, type 1. A
    // member must have the dimensions of its container.
    c.push_back({"member of other dimensions", Bytes().Header(1004).U32(1).Header(1).D(0).D(0).Get(),
                 GEOM_E_MALFORMED_WKB});
    // The count claims 268435456 points of 16 bytes with 16 bytes left. In 32 bits that product
    // wraps to 0, so the count has to be checked against the remaining input without overflowing
    // and before any allocation of that size.
    c.push_back({"count past the end", Bytes().Header(2).U32(0x10000000).D(0).D(0).Get(), GEOM_E_MALFORMED_WKB});
    c.push_back({"bytes after the end", Bytes().Header(1).D(0).D(0).Raw({0}).Get(), GEOM_E_MALFORMED_WKB});
    c.push_back({"circular string of two points", Bytes().Header(8).Points({{0, 0}, {1, 1}}).Get(),
                 GEOM_E_MALFORMED_WKB});
    // Arcs share their end points, so a circular string has three points, five, seven and so on;
    // four leave an arc without its end.
    c.push_back({"circular string of four points", Bytes().Header(8).Points({{0, 0}, {1, 1}, {2, 0}, {3, 1}}).Get(),
                 GEOM_E_MALFORMED_WKB});
    // The first piece ends at (1,1) and the second starts at (5,5), but each piece must begin
    // where the one before it ended.
    c.push_back({"compound curve pieces that do not join",
                 Bytes().Header(9).U32(2).Header(2).Points({{0, 0}, {1, 1}}).Header(2).Points({{5, 5}, {6, 6}}).Get(),
                 GEOM_E_MALFORMED_WKB});
    c.push_back({"compound curve holding a compound curve", Bytes().Header(9).U32(1).Header(9).U32(0).Get(),
                 GEOM_E_MALFORMED_WKB});
    c.push_back({"empty ring", Bytes().Header(3).U32(1).U32(0).Get(), GEOM_E_MALFORMED_WKB});
    return c;
}

class MalformedWkb : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedWkb, IsRefusedWithAReason) {
    const BadCase& c = GetParam();
    ComPtr<IGeometry> g;
    // The reader must leave the out pointer null on failure, and the message must say at which
    // byte it stopped.
    EXPECT_EQ(geometry::ImportFromWkb(c.wkb.data(), c.wkb.size(), nullptr, &g), c.hr);
    EXPECT_FALSE(g);
    EXPECT_NE(ErrorText().find("(at byte "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedWkb, ::testing::ValuesIn(BadCases()), [](const auto& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c) n += std::isalnum(*c) ? *c : '_';
    return n;
});

TEST(Wkb, EveryTruncationOfValidWkbIsRefused) {
    std::vector<std::vector<uint8_t>> samples = {
        Wkb(Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{1, 1}, {2, 1}, {2, 2}, {1, 1}}}, true)),
        FromHex("010C00000002000000010A00000001000000" + kCircle + kSquare),
        Wkb(Multipoint({{1, 2}, {3, 4}})),
    };
    for (const auto& wkb : samples) {
        // n stops short of the full size, so each length tried is a true prefix, including none at
        // all. The buffer behind it stays whole, so reading past n would find plausible bytes and
        // show up as an import that succeeds.
        for (size_t n = 0; n < wkb.size(); ++n) {
            ComPtr<IGeometry> g;
            HRESULT hr = geometry::ImportFromWkb(wkb.data(), n, nullptr, &g);
            EXPECT_TRUE(hr == GEOM_E_MALFORMED_WKB || hr == GEOM_E_INVALID_GEOMETRY) << n;
            EXPECT_FALSE(g);
        }
    }
}

TEST(Wkb, ReadGeometryTakesTheSpatialReference) {
    ComPtr<ISpatialReference> sr = SR(4326);
    ComPtr<IGeometry> g = FromWkb(Wkb(Point({1, 2})), sr);
    ComPtr<ISpatialReference> got;
    g->get_SpatialReference(&got);
    // The geometry refers to the very object passed in and not to an equal copy.
    EXPECT_TRUE(IsSameObject(got.Get(), sr.Get()));
}

TEST(Wkb, EmptyMembersAreDropped) {
    Bytes b;
    // The first of the two lines has no points. It vanishes, and the result equals a polyline made
    // of the second line alone.
    b.Header(5).U32(2).Header(2).U32(0).Header(2).Points({{0, 0}, {1, 1}});
    ComPtr<IGeometry> g = FromWkb(b.Get());
    EXPECT_TRUE(Equal(g, Polyline({{{0, 0}, {1, 1}}})));
    Bytes mp;
    mp.Header(4).U32(2).Header(1).D(NaN).D(NaN).Header(1).D(3).D(4);
    EXPECT_TRUE(Equal(FromWkb(mp.Get()), Multipoint({{3, 4}})));
}

}  // namespace

namespace {

// What was read once writes a form that reads back to itself, byte for byte, also for
// rings whose orientation rounding could flip or whose area overflows.
TEST(Wkb, WritingWhatWasReadIsAFixedPoint) {
    // The first ring makes products beyond the range of a double, the second is a sliver only
    // 2e-300 high, and the third has arcs with subnormal coordinates. In the last input the second
    // triangle lies inside the first and runs the same way, which invites mistaking it for a hole.
    std::vector<std::vector<uint8_t>> inputs = {
        Bytes().Header(3).U32(1).Points({{0, 0}, {1e300, 1e300}, {1e300, 2e300}, {0, 0}}).Get(),
        Bytes().Header(3).U32(1).Points({{0, 0}, {1, 1e-300}, {2, 0}, {1, -1e-300}, {0, 0}}).Get(),
        Bytes().Header(10).U32(1).Header(8).Points({{0, 0}, {3e-310, 0}, {5e-310, 3e-310}, {0, 1e-309}, {0, 0}}).Get(),
        Bytes().Header(6).U32(2).Header(3).U32(1).Points({{0, 0}, {1, 0}, {1, 1}, {0, 0}})
            .Header(3).U32(1).Points({{0.2, 0.1}, {0.9, 0.1}, {0.9, 0.8}, {0.2, 0.1}}).Get(),
    };
    for (const auto& in : inputs) {
        ComPtr<IGeometry> first = FromWkb(in);
        ASSERT_TRUE(first);
        std::vector<uint8_t> once = Wkb(first);
        // The comparison starts from the first writing, not from the input, because reading may
        // turn rings round and so change the bytes once.
        EXPECT_EQ(Hex(Wkb(FromWkb(once))), Hex(once));
    }
}

}  // namespace
