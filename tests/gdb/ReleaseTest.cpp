/*
 * Checks the release stamp of a workspace and two static helper functions. The fixture creates
 * workspaces with or without a requested release and reads the stamp back as major, minor and
 * bugfix. The first test covers storage and malformed input, the second compares one stored
 * release with others, and the last needs no workspace, since topology error names are built from
 * a geometry type and an id.
 */
#include "platform/gdb/Release.h"

#include "platform/gdb/PropertySet.h"
#include "platform/zendar/GdbRelease.h"
#include "platform/zendar/TopologyErrorNames.h"
#include "tests/support/GdbFixture.h"

namespace {

using namespace gdbtest;

class Release : public GdbTest {
protected:
    // A workspace created with the connection property "RELEASE" (none for null).
    HRESULT Create(const std::string& name, const char16_t* release, ComPtr<IWorkspace>& ws) {
        // Null and empty differ here: null leaves RELEASE out of the set, while u"" sets it to an
        // empty string, which creation refuses.
        ComPtr<IPropertySet> props;
        EXPECT_EQ(AfCreateInstance(CLSID_PropertySet, props), S_OK);
        if (release) props->SetProperty(u"RELEASE", Var(std::u16string_view(release)).v);
        HRESULT hr = Factory()->Create(m_dir.u16string().c_str(), Utf8ToUtf16(name).c_str(), props, 0, nullptr);
        // After a refused creation ws stays null, so callers look at the returned HRESULT first.
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(Factory()->OpenFromFile(Path(name).c_str(), 0, &ws), S_OK);
        }
        return hr;
    }
    static GeodatabaseRelease Of(IWorkspace* ws) {
        ComPtr<IGeodatabaseRelease> r(ws);
        // No real release has negative parts, so a getter that fails to write its part shows up in
        // the comparison.
        GeodatabaseRelease out{-1, -1, -1};
        EXPECT_TRUE(r);
        if (!r) return out;
        EXPECT_EQ(r->get_MajorVersion(&out.major), S_OK);
        EXPECT_EQ(r->get_MinorVersion(&out.minor), S_OK);
        EXPECT_EQ(r->get_BugfixVersion(&out.bugfix), S_OK);
        return out;
    }
};

TEST_F(Release, KeptInTheCatalogFromCreation) {
    ComPtr<IWorkspace> plain, old;
    ASSERT_EQ(Create("plain.geodatabase", nullptr, plain), S_OK);
    ASSERT_EQ(Create("old.geodatabase", u"10.8.1", old), S_OK);
    GeodatabaseRelease p = Of(plain.Get()), o = Of(old.Get());
    EXPECT_EQ(std::tie(p.major, p.minor, p.bugfix), std::tie(kPlatformRelease.major, kPlatformRelease.minor, kPlatformRelease.bugfix));
    EXPECT_EQ(std::tie(o.major, o.minor, o.bugfix), std::make_tuple(10, 8, 1));
    // The release side is the workspace.
    ComPtr<IGeodatabaseRelease> side(old.Get());
    // COM identity rule: two interfaces belong to one object exactly when their IUnknown pointers
    // are equal.
    ComPtr<IUnknown> a(old.Get()), b(side.Get());
    EXPECT_EQ(a.Get(), b.Get());
    ComPtr<IWorkspace> back(side.Get());
    EXPECT_EQ(back.Get(), old.Get());
    // The record is in the file: a new process-level object reads it again.
    side = nullptr;
    back = nullptr;
    old = nullptr;
    ASSERT_EQ(Factory()->OpenFromFile(Path("old.geodatabase").c_str(), 0, &old), S_OK);
    EXPECT_EQ(Of(old.Get()).minor, 8);

    // Too few parts, too many, a word, an empty part, a negative number and an empty string. Each
    // must fail before a file is left on disk.
    for (const char16_t* bad : {u"10.8", u"10.8.1.2", u"ten.8.1", u"10..1", u"-1.0.0", u""}) {
        ComPtr<IWorkspace> ws;
        EXPECT_EQ(Create("bad.geodatabase", bad, ws), E_INVALIDARG) << Utf16ToUtf8(bad);
        EXPECT_FALSE(std::filesystem::exists(m_dir / "bad.geodatabase"));
    }
}

TEST_F(Release, ChecksAgainstTheReleaseKept) {
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(Create("r.geodatabase", u"10.8.1", ws), S_OK);
    struct Case {
        LONG major, minor, bugfix;
        VARIANT_BOOL atOrAbove, atOrBelow;
    } cases[] = {
        {10, 8, 1, VARIANT_TRUE, VARIANT_TRUE},  {10, 8, 0, VARIANT_TRUE, VARIANT_FALSE},
        {10, 8, 2, VARIANT_FALSE, VARIANT_TRUE}, {10, 9, 0, VARIANT_FALSE, VARIANT_TRUE},
        {9, 9, 9, VARIANT_TRUE, VARIANT_FALSE},  {11, 0, 0, VARIANT_FALSE, VARIANT_TRUE},
        {10, 7, 5, VARIANT_TRUE, VARIANT_FALSE},
    };
    // The flags describe the workspace, not the argument: 10.8.1 is at or above 10.8.0 but not at
    // or below it. Parts compare from the left, so 9.9.9 is lower although its minor and bugfix
    // are greater.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.bugfix));
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an output left unwritten fails
        // both comparisons.
        VARIANT_BOOL above = 7, below = 7;
        EXPECT_EQ(GdbCoreUtil::IsAtOrAboveRelease(ws.Get(), c.major, c.minor, c.bugfix, &above), S_OK);
        EXPECT_EQ(GdbCoreUtil::IsAtOrBelowRelease(ws.Get(), c.major, c.minor, c.bugfix, &below), S_OK);
        EXPECT_EQ(above, c.atOrAbove);
        EXPECT_EQ(below, c.atOrBelow);
    }
    // Starts as true to show that the null workspace call resets the output as well as failing.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(GdbCoreUtil::IsAtOrAboveRelease(nullptr, 1, 0, 0, &flag), E_POINTER);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(GdbCoreUtil::IsAtOrBelowRelease(ws.Get(), 1, 0, 0, nullptr), E_POINTER);
}

TEST(TopologyErrorName, OneTablePerGeometryType) {
    struct Case {
        tavoGeometryType type;
        LONG id;
        const char16_t* name;
    } cases[] = {
        {tavoGeometryPoint, 3, u"T_3_PointErrors"},
        {tavoGeometryPolyline, 3, u"T_3_LineErrors"},
        {tavoGeometryPolygon, 12, u"T_12_PolyErrors"},
        {tavoGeometryMultipoint, 3, nullptr},
        {tavoGeometryPoint, -1, nullptr},
    };
    for (const Case& c : cases) {
        // A non-null marker that must never be freed: the call has to replace it with a string or
        // with null, even when it refuses the input.
        BSTR name = reinterpret_cast<BSTR>(1);
        HRESULT hr = GDBReplicationUtil::GetTopologyErrorName(c.type, c.id, &name);
        if (c.name) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(std::u16string(name), c.name);
        } else {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_EQ(name, nullptr);
        }
        // SysFreeString accepts null, so the refused cases need no branch of their own.
        SysFreeString(name);
    }
    EXPECT_EQ(GDBReplicationUtil::GetTopologyErrorName(tavoGeometryPoint, 1, nullptr), E_POINTER);
}

}  // namespace
