// A feature class of roads for tests that read rows out as features: OBJECTID, NAME (text
// 50), LANES (integer), LENGTH (double), BUILT (date), CREATOR and EDITOR (text 30),
// SHAPE (polyline), and the polylines stored in it.
#pragma once

#include <initializer_list>
#include <utility>

#include "platform/geometry/Geometry.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {

inline ComPtr<IFeatureClass> NewRoads(IWorkspace* ws, const std::u16string& name = u"Roads") {
    ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                         {u"NAME", tavoFieldTypeString, 50},
                                         {u"LANES", tavoFieldTypeInteger},
                                         {u"LENGTH", tavoFieldTypeDouble},
                                         {u"BUILT", tavoFieldTypeDate},
                                         {u"CREATOR", tavoFieldTypeString, 30},
                                         {u"EDITOR", tavoFieldTypeString, 30}});
    ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField({tavoGeometryPolyline}));
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(name.c_str(), fields, nullptr, nullptr, tavoFTSimple,
                                                                u"SHAPE", u"", &fc),
              S_OK)
        << Utf16ToUtf8(ErrorText());
    return fc;
}

inline ComPtr<IPoint> NewPoint(double x, double y) {
    ComPtr<IPoint> p;
    EXPECT_EQ(AfCreateInstance(CLSID_Point, p), S_OK);
    p->PutCoords(x, y);
    return p;
}

// A polyline through the vertices; with `arcThrough`, a circular arc from the last vertex
// through that point to `arcTo` follows.
inline ComPtr<IGeometry> NewPolyline(std::initializer_list<std::pair<double, double>> vertices,
                                     const std::pair<double, double>* arcThrough = nullptr,
                                     const std::pair<double, double>* arcTo = nullptr) {
    ComPtr<IGeometry> g;
    EXPECT_EQ(AfCreateInstance(CLSID_Polyline, g), S_OK);
    ComPtr<IPointCollection> points(g.Get());
    bool first = true;
    for (const auto& [x, y] : vertices) {
        if (first) {
            EXPECT_EQ(ComPtr<ISegmentCollection>(g.Get())->StartPart(NewPoint(x, y)), S_OK);
            first = false;
        } else {
            EXPECT_EQ(points->AddPoint(NewPoint(x, y)), S_OK);
        }
    }
    if (arcThrough && arcTo) {
        EXPECT_EQ(ComPtr<ISegmentCollection>(g.Get())->AddArcTo(NewPoint(arcThrough->first, arcThrough->second),
                                                                NewPoint(arcTo->first, arcTo->second)),
                  S_OK);
    }
    return g;
}

}  // namespace gdbtest
