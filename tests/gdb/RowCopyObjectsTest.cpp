// The small objects that copies of rows hand around (sets of objects, records, the console
// step progressor) and the write interfaces engine rows answer.
#include <string>
#include <vector>

#include "platform/gdb/Record.h"
#include "platform/gdb/RowWriters.h"
#include "platform/gdb/Set.h"
#include "platform/gdb/StepProgressor.h"
#include "platform/ulmix/Clock.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/CountingUnknown.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/SqliteFile.h"

namespace {

using namespace gdbtest;
using testing_support::CountingUnknown;

// The objects a walk of the set hands out, as their IUnknown, until its end.
std::vector<IUnknown*> Walk(ISet* set) {
    std::vector<IUnknown*> out;
    for (;;) {
        ComPtr<IUnknown> next;
        HRESULT hr = set->Next(&next);
        if (hr != S_OK) {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_FALSE(next);
            return out;
        }
        // COM identity rule: querying an object for IUnknown gives the same pointer whichever
        // interface is asked, so results can be compared with ==. Both smart pointers let go at
        // the end of each pass, so the returned pointers are borrowed and stay good only while the
        // set or the test holds the objects.
        ComPtr<IUnknown> identity;
        next->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity));
        out.push_back(identity.Get());
    }
}

class RowCopyObjectsTest : public GdbTest {};

TEST_F(RowCopyObjectsTest, ASetHoldsEachObjectOnceInTheOrderAdded) {
    ComPtr<ISet> set;
    ASSERT_EQ(AfCreateInstance(CLSID_Set, set), S_OK);
    CountingUnknown a, b, c;
    // One engine feature through two of its interfaces, whose pointers differ.
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeature> feature;
    ASSERT_EQ(NewFeatureClass(ws, u"Wells", {tavoGeometryPoint})->CreateFeature(&feature), S_OK);
    ComPtr<IRowBufferImpl> sameFeature(feature.Get());
    // Precondition for the duplicate check below: if both interfaces had the same address, a set
    // comparing raw pointers would pass too.
    ASSERT_NE(static_cast<void*>(sameFeature.Get()), static_cast<void*>(feature.Get()));
    ComPtr<IUnknown> featureIdentity;
    feature->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&featureIdentity));

    // Five adds of three distinct objects: a, the feature, b, then a and the feature again through
    // its other interface. A duplicate still returns S_OK; the count of 3 below shows it was not
    // stored.
    for (IUnknown* o : {static_cast<IUnknown*>(&a), static_cast<IUnknown*>(feature.Get()), static_cast<IUnknown*>(&b),
                        static_cast<IUnknown*>(&a), static_cast<IUnknown*>(sameFeature.Get())})
        ASSERT_EQ(set->Add(o), S_OK);
    EXPECT_EQ(set->Add(nullptr), E_POINTER);
    LONG count = 0;
    ASSERT_EQ(set->get_Count(&count), S_OK);
    EXPECT_EQ(count, 3);
    // One reference is the object's own, the other the set's.
    EXPECT_EQ(a.Refs(), 2);  // the set holds one reference, whatever it was given twice

    // An object added during a walk comes later in it; Reset walks from the start again.
    ComPtr<IUnknown> first;
    ASSERT_EQ(set->Next(&first), S_OK);
    EXPECT_EQ(first.Get(), static_cast<IUnknown*>(&a));
    ASSERT_EQ(set->Add(&c), S_OK);
    // The walk resumes after a, which Next already handed out, and reaches c although c was added
    // after the walk began.
    EXPECT_EQ(Walk(set), (std::vector<IUnknown*>{featureIdentity.Get(), &b, &c}));
    // A finished walk stays at its end until Reset.
    EXPECT_EQ(Walk(set), std::vector<IUnknown*>{});
    set->Reset();
    EXPECT_EQ(Walk(set), (std::vector<IUnknown*>{&a, featureIdentity.Get(), &b, &c}));

    // The test's own reference to a must go first, or the count below would be 2 even with the set
    // emptied.
    first = nullptr;
    ASSERT_EQ(set->RemoveAll(), S_OK);
    EXPECT_EQ(a.Refs(), 1);
    EXPECT_EQ(c.Refs(), 1);
    // The last walk ended after four objects and Reset is not called here, so finding b shows that
    // RemoveAll also puts the walk back to the start.
    ASSERT_EQ(set->Add(&b), S_OK);
    EXPECT_EQ(Walk(set), std::vector<IUnknown*>{&b});
    set = nullptr;
    EXPECT_EQ(b.Refs(), 1);
    EXPECT_FALSE(a.Misused() || b.Misused() || c.Misused());
}

TEST_F(RowCopyObjectsTest, ARecordKeepsCopiesOfItsValuesInOrder) {
    ComPtr<IRecord> record;
    ASSERT_EQ(AfCreateInstance(CLSID_Record, record), S_OK);
    CountingUnknown shape;
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_UNKNOWN;
    // Assigned without AddRef, so this variant owns no reference and must not be cleared. The 2
    // references counted later are the object's own and the record's.
    object.punkVal = &shape;
    {
        Var name(u"North Farm");
        ASSERT_EQ(record->AddValue(I4(7)), S_OK);
        ASSERT_EQ(record->AddValue(name.v), S_OK);
        ASSERT_EQ(record->AddValue(object), S_OK);
        ASSERT_EQ(record->AddValue(Null()), S_OK);
    }  // the record's text is its own copy
    LONG x = 1;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &x;
    // A by-reference value is refused and not appended, so the count stays at 4.
    EXPECT_EQ(record->AddValue(byRef), E_INVALIDARG);
    LONG count = 0;
    record->get_Count(&count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(shape.Refs(), 2);

    Var v0, v1, v2, v3;
    ASSERT_EQ(record->get_Value(0, &v0), S_OK);
    ASSERT_EQ(record->get_Value(1, &v1), S_OK);
    ASSERT_EQ(record->get_Value(2, &v2), S_OK);
    ASSERT_EQ(record->get_Value(3, &v3), S_OK);
    EXPECT_EQ(v0.v.vt, VT_I4);
    EXPECT_EQ(v0.v.lVal, 7);
    EXPECT_EQ(v1.Text(), u"North Farm");
    EXPECT_EQ(v2.v.punkVal, static_cast<IUnknown*>(&shape));
    EXPECT_EQ(v3.v.vt, VT_NULL);
    // Valid indexes are 0 to 3; these are the nearest on either side. The output variant must stay
    // empty on failure.
    for (LONG outside : {-1, 4}) {
        Var none;
        EXPECT_EQ(record->get_Value(outside, &none), E_INVALIDARG);
        EXPECT_EQ(none.v.vt, VT_EMPTY);
    }
    // The variant that was read holds its own reference to shape; without this the final count
    // would be 2.
    VariantClear(&v2.v);
    record = nullptr;
    EXPECT_EQ(shape.Refs(), 1);
    EXPECT_FALSE(shape.Misused());
}

TEST_F(RowCopyObjectsTest, TheConsoleProgressorWritesAFewLinesASecond) {
    // Time moves only through Advance, so the intervals are exact and nothing sleeps.
    ScopedClockOverride clock(1000);
    // Capture has to outlast the inner scope, because releasing the progressor writes the last
    // line.
    testing::internal::CaptureStderr();
    {
        ComPtr<IStepProgressor> p;
        ASSERT_EQ(AfCreateInstance(CLSID_ConsoleStepProgressor, p), S_OK);
        p->put_Message(u"Parcels");
        p->put_MinRange(0);
        p->put_MaxRange(25);
        p->put_Position(0);
        p->put_StepValue(2);
        p->Step();  // the first step shows at once: 2
        for (int i = 0; i < 5; ++i) {
            clock.Advance(40);
            p->Step();  // within a quarter of a second: 4 ... 12 not shown
        }
        clock.Advance(50);
        p->Step();  // 250 ms after the first line: 14
        clock.Advance(10);
        for (int i = 0; i < 5; ++i) p->Step();  // up to 24, not shown
        // A step of 1 lands exactly on 25, where 2 would jump from 24 to 26. The line appears only
        // 10 ms after the previous one, so reaching the maximum overrides the interval.
        p->put_StepValue(1);
        p->Step();  // reaches the maximum: 25
        p->Step();  // past it: 26, left to the end
        // Starts as true so that the check proves the call wrote false.
        VARIANT_BOOL cancelled = VARIANT_TRUE;
        ASSERT_EQ(p->get_Cancelled(&cancelled), S_OK);
        EXPECT_EQ(cancelled, VARIANT_FALSE);
        LONG position = 0;
        p->get_Position(&position);
        EXPECT_EQ(position, 26);

        // A range without extent shows the position alone; a new message shows at once.
        p->put_Message(u"");
        p->put_MaxRange(0);
        // Moving back to 0 discards the pending 26, which is why it is missing from the expected
        // text.
        p->put_Position(0);
        p->Step();
        // No time has passed since 1 was shown, so 2 waits for the release.
        p->Step();
    }  // released: the last step not shown yet is shown
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Parcels: 2 of 25 (8%)\nParcels: 14 of 25 (56%)\nParcels: 25 of 25 (100%)\n1\n2\n");
}

TEST_F(RowCopyObjectsTest, EngineFeaturesAnswerTheNullShapeWriterAndNoOtherRowWriter) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureClass> lots = NewFeatureClass(ws, u"Lots", {tavoGeometryPolygon});
    ComPtr<ITable> plain = NewTable(ws);
    ComPtr<IRow> feature, row;
    ASSERT_EQ(ComPtr<ITable>(lots.Get())->CreateRow(&feature), S_OK);
    ASSERT_EQ(plain->CreateRow(&row), S_OK);
    struct Case {
        const char* what;
        IRow* row;
        bool nullShape;
    };
    for (const Case& c : {Case{"feature", feature, true}, Case{"table row", row, false}}) {
        // Building a ComPtr from another interface's pointer queries for the new one, and it is
        // null when the object does not answer.
        EXPECT_EQ(static_cast<bool>(ComPtr<INullShapeMarker>(c.row)), c.nullShape) << c.what;
        EXPECT_EQ(static_cast<bool>(ComPtr<INullShapeWriter>(c.row)), c.nullShape) << c.what;
        EXPECT_FALSE(ComPtr<IAlternativeRow>(c.row)) << c.what;
        EXPECT_FALSE(ComPtr<IKeyFieldRow>(c.row)) << c.what;
    }

    ComPtr<IFeature> lot(feature.Get());
    ComPtr<IGeometry> square = geomtest::Polygon({{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}});
    // A real shape is stored first, so the nulls found at the end can only come from SetNullShape.
    ASSERT_EQ(lot->putref_Shape(square), S_OK);
    ASSERT_EQ(lot->Store(), S_OK);
    ComPtr<INullShapeWriter> writer(feature.Get());
    // The writer takes nothing but null; a geometry is refused and the current shape stays.
    EXPECT_EQ(writer->SetNullShape(square), E_INVALIDARG);
    ComPtr<IGeometry> kept;
    lot->get_Shape(&kept);
    EXPECT_TRUE(kept);
    ASSERT_EQ(writer->SetNullShape(nullptr), S_OK);
    ASSERT_EQ(lot->Store(), S_OK);
    testing_support::SqliteFile db(Utf16ToUtf8(Path("test.geodatabase")));
    // Read from the file, not from the row object. The square had an area of 1, so a stale
    // SHAPE_Area would give 0 in the second column.
    EXPECT_EQ(db.Rows("SELECT SHAPE IS NULL, SHAPE_Area IS NULL FROM Lots"),
              (std::vector<testing_support::SqlRow>{{"1", "1"}}));
}

}  // namespace
