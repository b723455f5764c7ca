// The parcel-fabric step of a copy on a row buffer: coordinates projected from feet into
// metres within the source's domains (the bounds themselves inside), lengths scaled, and an
// unprojectable row named in the outputs.
#include <string>
#include <vector>

#include "extraction/ParcelFabricCopy.h"
#include "platform/gdb/GdbTypes.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

using namespace DataExtractionUtil;

// Field positions in the Points table that SetUp creates. They follow the order of its MakeFields
// list, where OBJECTID takes 0, so adding or moving a field there means changing these too.
constexpr LONG kX = 1, kY = 2, kZ = 3, kAccuracy = 4, kCount = 5, kLocked = 6;

// Holds one table, one stored row and one set of field settings. Tests fill a row buffer, pass it
// to the copy step through Run, and read the result back with At. Changes to m_fields last until
// the end of the test.
class ParcelFabricCopy : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace();
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws)->CreateTable(
                      u"Points",
                      MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                  {u"X", tavoFieldTypeDouble},
                                  {u"Y", tavoFieldTypeDouble},
                                  {u"Z", tavoFieldTypeDouble},
                                  {u"XYAccuracy", tavoFieldTypeDouble},
                                  {u"COUNT", tavoFieldTypeInteger},
                                  {u"LOCKED", tavoFieldTypeDouble, 0, true, {}, false}}),
                      nullptr, nullptr, u"", &m_table),
                  S_OK);
        // The stored row gives the step an object ID to report; the values under test are in the
        // separate buffers.
        ASSERT_EQ(m_table->CreateRow(&m_source), S_OK);
        m_fields.sourceSR = geomtest::SR(2223);  // Arizona Central, international feet
        m_fields.targetSR = geomtest::SR(26949);  // the same in metres
        // The arguments are minimum and maximum X, then minimum and maximum Y, in the source's
        // feet: 0 to 1000 and 0 to 2000.
        ASSERT_EQ(m_fields.sourceSR->SetDomain(0, 1000, 0, 2000), S_OK);
        ASSERT_EQ(m_fields.sourceSR->SetZDomain(-10, 100), S_OK);
        m_fields.needsScaling = true;
        m_fields.coordinateIndices = {kX, kY, kZ};
        // The list deliberately mixes a double, an integer and a field that is written another
        // way, so one run covers all three.
        m_fields.lengthIndices = {kAccuracy, kCount, kLocked};
        m_fields.lengthFactor = 0.3048;
        ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, m_outputs), S_OK);
    }
    // Gives every length field the value 10, so a scaled double reads 3.048 and an untouched one
    // 10.
    ComPtr<IRowBuffer> Buffer(VARIANT x, VARIANT y, VARIANT z) {
        ComPtr<IRowBuffer> b;
        EXPECT_EQ(m_table->CreateRowBuffer(&b), S_OK);
        b->put_Value(kX, x);
        b->put_Value(kY, y);
        b->put_Value(kZ, z);
        b->put_Value(kAccuracy, R8(10));
        b->put_Value(kCount, I4(10));
        ComPtr<IRowBufferImpl>(b.Get())->SetValue(kLocked, R8(10));
        VariantClear(&x);
        VariantClear(&y);
        return b;
    }
    // Reads doubles and integers as a double. Anything else, null included, gives -999, which no
    // check here expects.
    static double At(IRowBuffer* b, LONG i) {
        Var v;
        b->get_Value(i, &v);
        return v.v.vt == VT_R8 ? v.v.dblVal : v.v.vt == VT_I4 ? v.v.lVal : -999;
    }
    // The step changes the buffer in place; m_source and m_table identify the row if it has to be
    // recorded.
    HRESULT Run(IRowBuffer* b, IPropertySet* outputs) {
        return ProjectAndScaleParcelFabricRow(m_fields, b, m_source, m_table, outputs);
    }
    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_table;
    ComPtr<IRow> m_source;
    ParcelFabricLengthFields m_fields;
    ComPtr<IPropertySet> m_outputs;
};

TEST_F(ParcelFabricCopy, CoordinatesAreProjectedAndLengthsScaledWithinTheDomains) {
    struct Case {
        const char* what;
        double x, y;
        VARIANT z;
    } cases[] = {
        {"inside", 500, 1500, R8(50)},
        {"on the maxima", 1000, 2000, R8(100)},
        {"without Z", 0, 0, Null()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new buffer, because a second run over the same one would scale its
        // lengths again, from 3.048 to about 0.929.
        ComPtr<IRowBuffer> b = Buffer(R8(c.x), R8(c.y), c.z);
        ASSERT_EQ(Run(b, m_outputs), S_OK) << Utf16ToUtf8(ErrorText());
        // A plain product is enough because the two systems differ only in their unit: X at its
        // maximum goes from 1000 to 304.8.
        EXPECT_NEAR(At(b, kX), c.x * 0.3048, 1e-6);
        EXPECT_NEAR(At(b, kY), c.y * 0.3048, 1e-6);
        if (c.z.vt == VT_R8) {
            EXPECT_NEAR(At(b, kZ), c.z.dblVal, 1e-6);  // no vertical system: heights stay
        }
        EXPECT_NEAR(At(b, kAccuracy), 3.048, 1e-12);
        EXPECT_EQ(At(b, kCount), 10);  // an integer is not scaled
        EXPECT_NEAR(At(b, kLocked), 3.048, 1e-12);  // through the implementation side
    }
    // Starts at -1 so that a call that sets nothing cannot pass for an empty set. The three runs
    // shared m_outputs, so 0 means none of them recorded a row.
    LONG count = -1;
    m_outputs->get_Count(&count);
    EXPECT_EQ(count, 0);

    // A triple whose X is null is passed over; the lengths are still scaled.
    ComPtr<IRowBuffer> b = Buffer(Null(), R8(1), Null());
    EXPECT_EQ(Run(b, m_outputs), S_OK);
    // Y stays 1 instead of becoming 0.3048: without X the whole triple is skipped.
    EXPECT_EQ(At(b, kY), 1);
    EXPECT_NEAR(At(b, kAccuracy), 3.048, 1e-12);

    // Factors of -1.0 or 0.0 scale nothing.
    for (double factor : {-1.0, 0.0}) {
        m_fields.lengthFactor = factor;
        b = Buffer(R8(1), R8(1), Null());
        EXPECT_EQ(Run(b, m_outputs), S_OK);
        EXPECT_EQ(At(b, kAccuracy), 10);
    }
    // Nothing at all without the scaling flag.
    m_fields.needsScaling = false;
    b = Buffer(R8(1), R8(1), Null());
    EXPECT_EQ(Run(b, m_outputs), S_OK);
    // X is checked here because the length factor is still 0.0 from the loop, so an unchanged
    // length would prove nothing about the flag.
    EXPECT_EQ(At(b, kX), 1);
}

// The record is nested: the outputs hold a property set under the table's name, and that set holds
// the integer 1 under the row's object ID in decimal.
TEST_F(ParcelFabricCopy, AnUnprojectableRowIsNamedInTheOutputsUnderTheTablesName) {
    struct Case {
        const char* what;
        double x, y, z;
    } cases[] = {
        {"X just beyond the maximum", 1000.000001, 10, 0},
        {"Y below the minimum", 10, -0.5, 0},
        {"Z beyond the Z domain", 10, 10, 100.5},
    };
    LONGLONG oid = -1;
    m_source->get_OID(&oid);
    // Each case breaks one bound and keeps the other two coordinates inside, so each domain check
    // is tested alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New outputs for each case, so the record found below comes from this run.
        ComPtr<IPropertySet> outputs;
        AfCreateInstance(CLSID_PropertySet, outputs);
        ComPtr<IRowBuffer> b = Buffer(R8(c.x), R8(c.y), R8(c.z));
        EXPECT_EQ(Run(b, outputs), GDB_E_PARCEL_NOT_PROJECTABLE);
        EXPECT_EQ(At(b, kX), c.x);  // left as it was
        // The lengths stay unscaled too, so a rejected row is not left half converted.
        EXPECT_EQ(At(b, kAccuracy), 10);
        Var record;
        ASSERT_EQ(outputs->GetProperty(u"Points", &record), S_OK);
        ComPtr<IPropertySet> set(record.v.punkVal);
        // The pointer is null if the stored object is not a property set, so this stops the test
        // before it is used.
        ASSERT_TRUE(set);
        Var flag;
        ASSERT_EQ(set->GetProperty(Utf8ToUtf16(std::to_string(oid)).c_str(), &flag), S_OK);
        EXPECT_EQ(flag.v.vt, VT_I4);
        EXPECT_EQ(flag.v.lVal, 1);
        LONG count = 0;
        set->get_Count(&count);
        EXPECT_EQ(count, 1);
    }
    // Without outputs the copy stops all the same.
    EXPECT_EQ(Run(Buffer(R8(5000), R8(1), Null()), nullptr), GDB_E_PARCEL_NOT_PROJECTABLE);
    // A record for the same table replaces the earlier one.
    EXPECT_EQ(RecordUnprojectableRow(m_source, m_table, m_outputs), GDB_E_PARCEL_NOT_PROJECTABLE);
    // A second row of the same table has a different object ID, which shows whether records are
    // merged or replaced.
    ComPtr<IRow> other;
    m_table->CreateRow(&other);
    EXPECT_EQ(RecordUnprojectableRow(other, m_table, m_outputs), GDB_E_PARCEL_NOT_PROJECTABLE);
    Var record;
    m_outputs->GetProperty(u"Points", &record);
    LONGLONG otherId = -1;
    other->get_OID(&otherId);
    ComPtr<IPropertySet> latest(record.v.punkVal);
    LONG n = 0;
    latest->get_Count(&n);
    // One entry after two recorded rows: the outputs name only the latest unprojectable row of a
    // table.
    EXPECT_EQ(n, 1);
    Var flag;
    EXPECT_EQ(latest->GetProperty(Utf8ToUtf16(std::to_string(otherId)).c_str(), &flag), S_OK);
}

}  // namespace
}  // namespace gdbtest
