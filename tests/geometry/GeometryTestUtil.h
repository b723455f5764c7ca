// Builders and readers shared by the geometry tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/geometry/Geometry.h"
#include "platform/geometry/GeometryErrors.h"
#include "platform/geometry/Wkb.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace geomtest {

// Stands for "no value" in Z and M.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One vertex as plain numbers, used both to build points and to read them back. Writing {x, y}
// leaves z and m at NaN, that is, not given.
struct XY {
    double x, y, z = NaN, m = NaN;
};

// The thread's error description as UTF-8, taken off the thread ("" when there is none).
inline std::string ErrorText() {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo clears the thread's error as it hands it over, so a second call in a row gives
    // "".
    if (GetErrorInfo(0, &info) != S_OK || !info) return "";
    BSTR d = nullptr;
    info->GetDescription(&d);
    std::string s = Utf16ToUtf8(d ? d : u"");
    // The caller owns the BSTR; it is freed only after its text has been copied into s.
    // SysFreeString accepts null.
    SysFreeString(d);
    return s;
}

// Uses EXPECT because the ASSERT macros return without a value and so do not fit a function that
// returns one. After a failure the test goes on with whatever `out` holds.
template <typename T>
ComPtr<T> Create(REFCLSID clsid) {
    ComPtr<T> out;
    EXPECT_EQ(AfCreateInstance(clsid, out), S_OK);
    return out;
}

inline ComPtr<IPoint> Point(XY c) {
    auto p = Create<IPoint>(CLSID_Point);
    p->PutCoords(c.x, c.y);
    p->put_Z(c.z);
    p->put_M(c.m);
    return p;
}

// A polyline or polygon of linear parts.
inline ComPtr<IGeometry> Parts(REFCLSID clsid, std::initializer_list<std::vector<XY>> parts, bool z = false,
                               bool m = false) {
    auto g = Create<IGeometry>(clsid);
    ComPtr<ISegmentCollection> segments(g.Get());
    ComPtr<IPointCollection> points(g.Get());
    for (const auto& part : parts) {
        // A part needs at least one vertex, since part[0] is read without a check. StartPart and
        // AddPoint go through two interfaces of the same object, and AddPoint extends the part
        // begun last.
        EXPECT_EQ(segments->StartPart(Point(part[0])), S_OK);
        for (size_t i = 1; i < part.size(); ++i) EXPECT_EQ(points->AddPoint(Point(part[i])), S_OK);
    }
    // Z and M values are stored with the points whatever the flags say; with z or m false they are
    // there but do not count in comparisons.
    ComPtr<IZAware>(g.Get())->put_ZAware(z ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IMAware>(g.Get())->put_MAware(m ? VARIANT_TRUE : VARIANT_FALSE);
    return g;
}
inline ComPtr<IGeometry> Polyline(std::initializer_list<std::vector<XY>> parts, bool z = false, bool m = false) {
    return Parts(CLSID_Polyline, parts, z, m);
}
inline ComPtr<IGeometry> Polygon(std::initializer_list<std::vector<XY>> rings, bool z = false, bool m = false) {
    return Parts(CLSID_Polygon, rings, z, m);
}

inline ComPtr<IGeometry> Multipoint(std::initializer_list<XY> points) {
    auto g = Create<IGeometry>(CLSID_Multipoint);
    ComPtr<IPointCollection> pc(g.Get());
    for (const XY& p : points) EXPECT_EQ(pc->AddPoint(Point(p)), S_OK);
    return g;
}

// Takes an EPSG code, such as 4326 for WGS 84 in degrees.
inline ComPtr<ISpatialReference> SR(LONG code) {
    auto env = Create<ISpatialReferenceFactory>(CLSID_SpatialReferenceEnvironment);
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(env->CreateSpatialReference(code, &sr), S_OK) << ErrorText();
    return sr;
}

inline LONG PointCount(IUnknown* g) {
    // Starts at -1, which no count can be, so an output left unset is noticed.
    LONG n = -1;
    EXPECT_EQ(ComPtr<IPointCollection>(g)->get_PointCount(&n), S_OK);
    return n;
}

// Returns a snapshot: later changes to the geometry do not reach it, so call again after each
// change. The index runs over all parts.
inline XY Vertex(IUnknown* g, LONG i) {
    ComPtr<IPoint> p;
    EXPECT_EQ(ComPtr<IPointCollection>(g)->get_Point(i, &p), S_OK);
    XY c{};
    p->QueryCoords(&c.x, &c.y);
    p->get_Z(&c.z);
    p->get_M(&c.m);
    return c;
}

// Compares by value through IClone; IUnknown parameters let callers pass any interface of the two
// objects.
inline bool Equal(IUnknown* a, IUnknown* b) {
    VARIANT_BOOL eq = VARIANT_FALSE;
    EXPECT_EQ(ComPtr<IClone>(a)->IsEqual(ComPtr<IClone>(b), &eq), S_OK);
    return eq == VARIANT_TRUE;
}

inline std::vector<uint8_t> Wkb(IGeometry* g) {
    std::vector<uint8_t> out;
    EXPECT_EQ(geometry::ExportToWkb(g, out), S_OK) << ErrorText();
    return out;
}

inline ComPtr<IGeometry> FromWkb(const std::vector<uint8_t>& wkb, ISpatialReference* sr = nullptr) {
    ComPtr<IGeometry> g;
    EXPECT_EQ(geometry::ImportFromWkb(wkb.data(), wkb.size(), sr, &g), S_OK) << ErrorText();
    return g;
}

// Builds WKB by hand, in either byte order.
class Bytes {
public:
    explicit Bytes(bool bigEndian = false) : m_big(bigEndian) {}
    // Writes the byte order mark, 0 for big-endian and 1 for little-endian, then the type in that
    // order. A nested geometry needs a header of its own.
    Bytes& Header(uint32_t type) {
        m_b.push_back(m_big ? 0 : 1);
        return U32(type);
    }
    Bytes& U32(uint32_t v) {
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        Put(raw, 4);
        return *this;
    }
    Bytes& D(double v) {
        uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        Put(raw, 8);
        return *this;
    }
    // Writes the number of points and then their values one after another. The inner lists may
    // have any length, so points with Z or M fit as well.
    Bytes& Points(std::initializer_list<std::initializer_list<double>> pts) {
        U32(static_cast<uint32_t>(pts.size()));
        for (auto p : pts)
            for (double v : p) D(v);
        return *this;
    }
    // Appends the bytes as given, without regard to the byte order.
    Bytes& Raw(std::initializer_list<uint8_t> raw) {
        m_b.insert(m_b.end(), raw);
        return *this;
    }
    // The reference lives only as long as the builder, so copy the bytes when the builder is a
    // temporary.
    const std::vector<uint8_t>& Get() const { return m_b; }

private:
    // Expects raw in little-endian order, as memcpy yields it on a little-endian host, and
    // reverses it for big-endian output: the number 1 arrives as 01 00 00 00 and leaves as 00 00
    // 00 01.
    void Put(const uint8_t* raw, size_t n) {
        for (size_t i = 0; i < n; ++i) m_b.push_back(raw[m_big ? n - 1 - i : i]);
    }
    bool m_big;
    std::vector<uint8_t> m_b;
};

inline std::string Hex(const std::vector<uint8_t>& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t c : b) {
        // High half first: 0x1F gives "1", then "F".
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

inline std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Reads two digits a byte; an odd digit at the end is dropped, so "ABC" gives the single byte
    // AB.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace geomtest
