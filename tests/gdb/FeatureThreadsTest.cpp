// One feature class used from several threads at once: the shapes each thread reads share
// the class's spatial reference, and each thread projects and tests its own shapes while
// others write. The suite's name ends in "Threads": the ThreadSanitizer pass runs it.
#include <thread>
#include <vector>

#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {
namespace {

class FeatureClassThreads : public GdbTest {};

TEST_F(FeatureClassThreads, ReadersProjectAndFilterWhileAWriterStores) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> fc = NewFeatureClass(ws, u"Wells", {tavoGeometryPoint, false, false, geomtest::SR(32632)});
    for (int i = 0; i < 50; ++i) StoreFeature(fc, geomtest::Point({500000.0 + i, 5800000.0}), u"w");
    ComPtr<ISpatialReference> wgs84 = geomtest::SR(4326);

    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                ComPtr<ISpatialFilter> filter;
                ASSERT_EQ(AfCreateInstance(CLSID_SpatialFilter, filter), S_OK);
                ComPtr<IGeometry> box = geomtest::Polygon(
                    {{{500000, 5799999}, {500010, 5799999}, {500010, 5800001}, {500000, 5800001}, {500000, 5799999}}});
                filter->putref_Geometry(box);
                ComPtr<ICursor> cursor;
                ASSERT_EQ(ComPtr<ITable>(fc.Get())->Search(ComPtr<IQueryFilter>(filter.Get()), VARIANT_FALSE, &cursor),
                          S_OK);
                ComPtr<IRow> row;
                int n = 0;
                while (cursor->NextRow(&row) == S_OK) {
                    ComPtr<IGeometry> shape;
                    ComPtr<IFeature>(row.Get())->get_Shape(&shape);
                    ASSERT_TRUE(shape);
                    EXPECT_EQ(shape->Project(wgs84), S_OK);
                    ++n;
                }
                EXPECT_EQ(n, 11);
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) StoreFeature(fc, geomtest::Point({600000.0 + i, 5800000.0}), u"new");
    });
    for (std::thread& t : threads) t.join();
    LONGLONG count = 0;
    ComPtr<ITable>(fc.Get())->RowCount(nullptr, &count);
    EXPECT_EQ(count, 70);
}

}  // namespace
}  // namespace gdbtest
