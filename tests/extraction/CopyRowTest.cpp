// Copying one row: which write path each value takes (on rows that answer the write
// interfaces the engine's rows do not), what is written at all, and the record form.
#include <string>
#include <vector>

#include "extraction/FieldMaps.h"
#include "extraction/RowCopy.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/geometry/Geometry.h"
#include "platform/geometry/SpatialReference.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/RowCopyDoubles.h"

namespace gdbtest {
namespace {

using DataExtractionUtil::CopyRow;
using testing_support::WriterRow;

ComPtr<ISpatialReference> Sr(LONG code) { return SpatialReferenceOf(code); }

LONG FactoryCode(IGeometry* geometry) {
    ComPtr<ISpatialReference> sr;
    if (geometry) geometry->get_SpatialReference(&sr);
    LONG code = 0;
    if (sr) sr->get_FactoryCode(&code);
    return code;
}

// Fields of both classes: OBJECTID 0, NAME 1, CODE 2, GlobalID 3, SHAPE 4 (points); the
// target has EXTRA 5 besides, which the source lacks.
class CopyOneRow : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        ws = NewWorkspace();
        source = NewClass(u"Source", Sr(4326), false);
        unknownSource = NewClass(u"Unknown", nullptr, false);
        target = NewClass(u"Target", Sr(3857), true);
        sourceRow = StorePoint(source, u"a", 5);
        StorePoint(unknownSource, u"a", 5);
        ComPtr<IRow> row;
        ASSERT_EQ(ComPtr<ITable>(unknownSource.Get())->GetRow(1, &row), S_OK);
        unknownRow = row;
        ASSERT_EQ(DataExtractionUtil::SetFieldsIndices(map, ComPtr<ITable>(source.Get()), ComPtr<ITable>(target.Get())),
                  S_OK);
    }
    ComPtr<IFeatureClass> NewClass(const std::u16string& name, ISpatialReference* sr, bool extra) {
        ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                             {u"NAME", tavoFieldTypeString, 20},
                                             {u"CODE", tavoFieldTypeInteger},
                                             {u"GlobalID", tavoFieldTypeGlobalID}});
        ComPtr<IFieldsEdit> edit(fields.Get());
        edit->AddField(MakeShapeField({tavoGeometryPoint, false, false, sr}));
        if (extra) edit->AddField(MakeField({u"EXTRA", tavoFieldTypeInteger, 0, true, I4(9)}));
        return NewFeatureClassOf(ws, name, fields);
    }
    ComPtr<IRow> StorePoint(IFeatureClass* fc, const std::u16string& name, LONG code) {
        ComPtr<IFeature> f;
        EXPECT_EQ(fc->CreateFeature(&f), S_OK);
        ComPtr<IPoint> p;
        AfCreateInstance(CLSID_Point, p);
        p->PutCoords(1, 2);
        f->putref_Shape(ComPtr<IGeometry>(p.Get()));
        Var n(name), c(I4(code));
        f->put_Value(1, n.v);
        f->put_Value(2, c.v);
        EXPECT_EQ(f->Store(), S_OK) << Utf16ToUtf8(ErrorText());
        return ComPtr<IRow>(f.Get());
    }
    ComPtr<IRow> TargetBuffer() {
        ComPtr<IRowBuffer> b;
        EXPECT_EQ(ComPtr<ITable>(target.Get())->CreateRowBuffer(&b), S_OK);
        return ComPtr<IRow>(b.Get());
    }
    std::u16string Text(IRow* row, LONG index) {
        Var v;
        row->get_Value(index, &v);
        return v.Text();
    }

    ComPtr<IWorkspace> ws;
    ComPtr<IFeatureClass> source, unknownSource, target;
    ComPtr<IRow> sourceRow, unknownRow;
    BaseArray<int> map;
};

TEST_F(CopyOneRow, AnUnchangedRowIsNotWrittenAndAChangedFieldOnce) {
    // The stored row copied onto itself, read twice: every value equals.
    ComPtr<IRow> again;
    ASSERT_EQ(ComPtr<ITable>(source.Get())->GetRow(1, &again), S_OK);
    auto row = WriterRow::Make(again, {});
    BaseArray<int> self;
    ASSERT_EQ(DataExtractionUtil::SetFieldsIndices(self, ComPtr<ITable>(source.Get()), ComPtr<ITable>(source.Get())),
              S_OK);
    ASSERT_EQ(CopyRow(row.Get(), sourceRow, false, u"OBJECTID", false, u"GlobalID", self, -1, -1, nullptr, -1, -1, -1),
              S_OK);
    EXPECT_TRUE(row->writes.empty()) << row->writes.front();

    Var other(u"b");
    again->put_Value(1, other.v);
    ASSERT_EQ(CopyRow(row.Get(), sourceRow, false, u"OBJECTID", false, u"GlobalID", self, -1, -1, nullptr, -1, -1, -1),
              S_OK);
    EXPECT_EQ(row->writes, std::vector<std::string>{"put 1"});
    EXPECT_EQ(Text(again, 1), u"a");
}

struct PathCase {
    const char* name;
    WriterRow::Options options;
    bool setIds;
    const char16_t* globalIdName;
    LONG firstKey, secondKey;
    bool project;         // the target's spatial reference as output spatial reference
    bool unknownSource;   // a source whose geometry cannot be projected
    bool nullCode;        // the source's CODE is null
    std::string failPath; // a write that fails ...
    LONG failIndex;
    HRESULT failure;      // ... with this
    std::vector<std::string> writes;
    bool succeeds;
};

class CopyRowPaths : public CopyOneRow, public ::testing::WithParamInterface<PathCase> {};

TEST_P(CopyRowPaths, EachValueTakesTheFirstPathThatFits) {
    const PathCase& c = GetParam();
    ComPtr<IRow> from = c.unknownSource ? unknownRow : sourceRow;
    if (c.nullCode) {
        Var null(Null());
        from->put_Value(2, null.v);  // changed in memory only
    }
    ComPtr<IRow> buffer = TargetBuffer();
    if (c.nullCode) {
        Var seven(I4(7));
        buffer->put_Value(2, seven.v);  // so that the null differs
    }
    auto row = WriterRow::Make(buffer, c.options);
    if (!c.failPath.empty()) row->FailWrite(c.failPath, c.failIndex, c.failure);
    ComPtr<ISpatialReference> output = c.project ? Sr(3857) : nullptr;
    SetErrorInfo(0, nullptr);
    const HRESULT hr = CopyRow(row.Get(), from, c.setIds, u"OBJECTID", c.setIds, c.globalIdName, map, c.firstKey,
                               c.secondKey, output, -1, -1, -1);
    EXPECT_EQ(SUCCEEDED(hr), c.succeeds) << std::hex << hr;
    std::vector<std::string> writes = row->writes;
    for (auto& w : writes)
        if (w.rfind("globalid ", 0) == 0) {
            EXPECT_EQ(w, "globalid " + Utf16ToUtf8(Text(from, 3)));
            w = "globalid";
        }
    EXPECT_EQ(writes, c.writes);
    if (c.succeeds) {
        EXPECT_EQ(ErrorText(), u"");  // refused writes leave no error behind
        EXPECT_EQ(Text(buffer, 1), u"a");
        Var extra;
        buffer->get_Value(5, &extra);
        EXPECT_EQ(extra.v.lVal, 9);  // no source field: kept
    }
    // The source's own geometry keeps its spatial reference whatever the target got.
    Var shape;
    from->get_Value(4, &shape);
    EXPECT_EQ(FactoryCode(ComPtr<IGeometry>(shape.v.punkVal)), c.unknownSource ? 0 : 4326);
}

const WriterRow::Options kImpl{};
const WriterRow::Options kAlternative{true, true, false, false, nullptr};
const WriterRow::Options kKeys{true, false, true, false, nullptr};
const WriterRow::Options kKeysWithoutImpl{false, false, true, false, nullptr};

// The buffer's id and GlobalID are empty and differ from the source's, so every mapped
// value is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRowPaths,
    ::testing::Values(
        // The id through the implementation, never the ordinary setter; the GlobalID (not
        // editable) refused by the setter and written through the implementation.
        PathCase{"ordinary", kImpl, false, u"GlobalID", -1, -1, false, false, false, "", 0, S_OK,
                 {"impl 0", "put 1", "put 2", "put 3", "impl 3", "put 4"}, true},
        PathCase{"idsCarried", kImpl, true, u"GlobalID", -1, -1, false, false, false, "", 0, S_OK,
                 {"oid 1", "put 1", "put 2", "globalid", "put 4"}, true},
        // No GlobalID name: the GlobalID is a field like any other.
        PathCase{"noGlobalIdName", kImpl, true, u"", -1, -1, false, false, false, "", 0, S_OK,
                 {"oid 1", "put 1", "put 2", "put 3", "impl 3", "put 4"}, true},
        // Every value through the alternative writer, the shape unprojected.
        PathCase{"alternativeRow", kAlternative, false, u"GlobalID", 1, 2, true, false, false, "", 0, S_OK,
                 {"alternative 0", "alternative 1", "alternative 2", "alternative 3", "alternative 4"}, true},
        PathCase{"keyFields", kKeys, false, u"GlobalID", 1, 2, false, false, false, "", 0, S_OK,
                 {"impl 0", "key 1", "key 2", "put 3", "impl 3", "put 4"}, true},
        PathCase{"nullKeyThroughImpl", kKeys, false, u"GlobalID", 1, 2, false, false, true, "", 0, S_OK,
                 {"impl 0", "key 1", "impl 2", "put 3", "impl 3", "put 4"}, true},
        PathCase{"nullKeyWithoutImpl", kKeysWithoutImpl, false, u"GlobalID", 1, 2, false, false, true, "", 0, S_OK,
                 {"put 0", "key 1", "key 2", "put 3", "put 4"}, true},
        PathCase{"projectedClone", kImpl, false, u"GlobalID", -1, -1, true, false, false, "", 0, S_OK,
                 {"impl 0", "put 1", "put 2", "put 3", "impl 3", "shape 4"}, true},
        PathCase{"failedProjection", kImpl, false, u"GlobalID", -1, -1, true, true, false, "", 0, S_OK,
                 {"impl 0", "put 1", "put 2", "put 3", "impl 3"}, false},
        PathCase{"refusedWritePassedOver", kImpl, false, u"GlobalID", -1, -1, false, false, false, "put", 2,
                 GDB_E_FIELD_NOT_EDITABLE, {"impl 0", "put 1", "put 2", "impl 2", "put 3", "impl 3", "put 4"}, true},
        PathCase{"otherFailureStops", kImpl, false, u"GlobalID", -1, -1, false, false, false, "put", 2, E_ACCESSDENIED,
                 {"impl 0", "put 1", "put 2"}, false}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(CopyOneRow, ProjectedShapeReachesTheTarget) {
    ComPtr<IRow> buffer = TargetBuffer();
    ASSERT_EQ(CopyRow(buffer, sourceRow, false, u"OBJECTID", false, u"GlobalID", map, -1, -1, Sr(3857), -1, -1, -1), S_OK);
    ComPtr<IGeometry> shape;
    ComPtr<IFeatureBuffer>(buffer.Get())->get_Shape(&shape);
    DOUBLE x = 0, y = 0;
    ComPtr<IPoint>(shape.Get())->QueryCoords(&x, &y);
    EXPECT_NEAR(x, 111319.49, 0.01);
    EXPECT_EQ(FactoryCode(shape), 3857);
}

TEST_F(CopyOneRow, ConvenienceFormsBuildTheirMap) {
    ComPtr<IRow> buffer = TargetBuffer();
    ASSERT_EQ(CopyRow(buffer, sourceRow, true, u"OBJECTID", u"GlobalID"), S_OK);
    EXPECT_EQ(Text(buffer, 1), u"a");
    EXPECT_EQ(Text(buffer, 3), Text(sourceRow, 3));  // the GlobalID carried
    Var oid;
    buffer->get_Value(0, &oid);
    EXPECT_EQ(oid.v.vt == VT_I4 ? oid.v.lVal : -1, 1);

    // The two-flag form: neither id carried. An alternative row names its own table: a
    // table without NAME leaves the buffer's NAME alone.
    ComPtr<ITable> plain = NewTable(ws, u"Plain");
    ComPtr<IRow> fresh = TargetBuffer();
    auto row = WriterRow::Make(fresh, {true, true, false, false, plain});
    ASSERT_EQ(CopyRow(row.Get(), sourceRow, false, u"OBJECTID", false, u"GlobalID"), S_OK);
    EXPECT_EQ(row->writes, (std::vector<std::string>{"alternative 0", "alternative 1"}));
}

TEST_F(CopyOneRow, RecordFormAppendsTheValuesAndDropsTheShapesReference) {
    ComPtr<IRecord> record;
    ASSERT_EQ(AfCreateInstance(CLSID_Record, record), S_OK);
    ASSERT_EQ(CopyRow(record, sourceRow, 5, 4), S_OK);
    LONG count = 0;
    record->get_Count(&count);
    EXPECT_EQ(count, 5);
    Var name, shape;
    record->get_Value(1, &name);
    EXPECT_EQ(name.Text(), u"a");
    record->get_Value(4, &shape);
    ASSERT_EQ(shape.v.vt, VT_UNKNOWN);
    EXPECT_EQ(FactoryCode(ComPtr<IGeometry>(shape.v.punkVal)), 0);
    EXPECT_EQ(CopyRow(record, sourceRow, 9, 4), E_INVALIDARG);  // reads past the fields
    EXPECT_EQ(CopyRow(static_cast<IRecord*>(nullptr), sourceRow, 5, 4), E_POINTER);
    EXPECT_EQ(CopyRow(record, nullptr, 5, 4), E_POINTER);
}

}  // namespace
}  // namespace gdbtest
