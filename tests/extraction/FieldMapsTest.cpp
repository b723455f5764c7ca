// Field maps between tables, and the small field writers of row copies, over real engine
// tables.
#include <vector>

#include "extraction/FieldMaps.h"
#include "extraction/RowCopy.h"
#include "platform/com/ComObject.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/geometry/Geometry.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/LayerFixture.h"
#include "tests/support/RowCopyDoubles.h"
#include "tests/support/TableStub.h"

namespace gdbtest {
namespace {

using DataExtractionUtil::CreateFieldIndexAndNameHash;
using DataExtractionUtil::FieldIndexNameHash;
using DataExtractionUtil::SetFieldsIndices;
using testing_support::WriterRow;

// Copying into a vector lets one EXPECT_EQ compare length, order and values, and print both sides
// when they differ.
std::vector<int> Entries(const BaseArray<int>& map) { return std::vector<int>(map.begin(), map.end()); }
std::vector<bool> Entries(const BaseArray<bool>& flags) { return std::vector<bool>(flags.begin(), flags.end()); }

// A table whose fields carry names qualified by database, owner and table, as a query over
// a server geodatabase reports them; it lives in that workspace, whose syntax reads them.
class QualifiedTable final : public com::Object<testing_support::TableStub, IDataset> {
public:
    // Both pointers are stored in ComPtr members, so the table keeps the fields and the workspace
    // alive after the caller lets go of them.
    QualifiedTable(IFields* fields, IWorkspace* ws) : m_fields(fields), m_ws(ws) {}
    HRESULT get_Fields(IFields** fields) override { return m_fields.CopyTo(fields); }
    // The workspace is how a reader of this table gets at the name syntax; without it the
    // qualifiers could not be told from the column name.
    HRESULT get_Workspace(IWorkspace** ws) override { return m_ws.CopyTo(ws); }
    HRESULT FindField(LPCOLESTR name, LONG* index) override { return m_fields->FindField(name, index); }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_FullName(IName**) override { return E_NOTIMPL; }
    HRESULT get_BrowseName(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_Type(tavoDatasetType*) override { return E_NOTIMPL; }
    HRESULT get_Category(BSTR*) override { return E_NOTIMPL; }
    HRESULT CanDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Delete() override { return E_NOTIMPL; }

private:
    ComPtr<IFields> m_fields;
    ComPtr<IWorkspace> m_ws;
};

// Gives each test two tables with different field orders, so that a map copying positions instead
// of matching names would show.
class FieldMaps : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        ComPtr<IFeatureWorkspace> fws(m_ws.Get());
        // Source indices used in the expectations below: OBJECTID 0, NAME 1, CODE 2, SHAPE_Length
        // 3.
        ASSERT_EQ(fws->CreateTable(u"Source",
                                   MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                               {u"NAME", tavoFieldTypeString, 20},
                                               {u"CODE", tavoFieldTypeInteger},
                                               {u"SHAPE_Length", tavoFieldTypeDouble}}),
                                   nullptr, nullptr, u"", &source),
                  S_OK);
        ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                             {u"CODE", tavoFieldTypeInteger},
                                             {u"EXTRA", tavoFieldTypeString, 10}});
        // The shape field is added after the three plain ones, which puts SHAPE at index 3 and the
        // length field the engine adds at index 4.
        ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField({tavoGeometryPolyline}));
        ComPtr<IFeatureClass> lines;
        ASSERT_EQ(fws->CreateFeatureClass(u"Lines", fields, nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &lines), S_OK);
        target = lines;
    }
    ComPtr<ITable> source, target;
};

// The target's fields: OBJECTID, CODE, EXTRA, SHAPE and the engine's SHAPE_Length, which
// maps to nothing although the source has a field of that name.
TEST_F(FieldMaps, MatchesByNameAndLeavesOutTheMeasureFields) {
    // The map starts with nine stale entries of 7. The expected result has five, one for each
    // target field, so the call has to discard old content and not just append to it or overwrite
    // its start.
    BaseArray<int> map;
    for (int i = 0; i < 9; ++i) map.Add(7);
    BaseArray<bool> editable;
    ASSERT_EQ(SetFieldsIndices(map, editable, source, target), S_OK);
    // The position is the target index and the value is the source index, with -1 for no match.
    // CODE is 1 in the target and 2 in the source, so entry 1 is 2. EXTRA and SHAPE have no
    // counterpart. SHAPE_Length would match source index 3 by name and still gets -1.
    EXPECT_EQ(Entries(map), (std::vector<int>{0, 2, -1, -1, -1}));
    // The object id and the length are not editable, mapped or not.
    EXPECT_EQ(Entries(editable), (std::vector<bool>{false, true, true, true, false}));

    // The overloads without flags, taking a source table or just its fields, must give the same
    // map as the full one.
    BaseArray<int> threeArgs;
    ASSERT_EQ(SetFieldsIndices(threeArgs, source, target), S_OK);
    EXPECT_EQ(Entries(threeArgs), Entries(map));

    ComPtr<IFields> sourceFields;
    source->get_Fields(&sourceFields);
    BaseArray<int> byFields;
    ASSERT_EQ(SetFieldsIndices(byFields, sourceFields, target), S_OK);
    EXPECT_EQ(Entries(byFields), Entries(map));
}

TEST_F(FieldMaps, QualifiedTargetNamesFindTheSourceColumn) {
    ComPtr<IWorkspace> server = NewWorkspace("names.sde", CLSID_SdeWorkspaceFactory);
    ComPtr<ITable> qualified;
    // Three-part and two-part qualifiers are mixed on purpose. Once they are stripped, CODE finds
    // source index 2 and NAME finds 1, while MISSING has no source column and gives -1.
    qualified.Attach(new QualifiedTable(MakeFields({{u"prod.gis.Parcels.CODE", tavoFieldTypeInteger},
                                                    {u"gis.Parcels.NAME", tavoFieldTypeString, 20},
                                                    {u"prod.gis.Parcels.MISSING", tavoFieldTypeInteger}}),
                                        server));
    BaseArray<int> map;
    ASSERT_EQ(SetFieldsIndices(map, source, qualified), S_OK);
    EXPECT_EQ(Entries(map), (std::vector<int>{2, 1, -1}));
}

TEST_F(FieldMaps, RefusesNullTablesAndLeavesTheMap) {
    ComPtr<IFields> sourceFields;
    source->get_Fields(&sourceFields);
    BaseArray<int> map;
    // The single entry 4 is a marker: it survives only if the null checks come before the map is
    // cleared.
    map.Add(4);
    EXPECT_EQ(SetFieldsIndices(map, sourceFields, nullptr), E_POINTER);
    // The cast picks the overload taking fields, since a bare nullptr would fit the one taking a
    // table as well.
    EXPECT_EQ(SetFieldsIndices(map, static_cast<IFields*>(nullptr), target), E_POINTER);
    EXPECT_EQ(SetFieldsIndices(map, source, nullptr), E_POINTER);
    EXPECT_EQ(Entries(map), std::vector<int>{4});
}

TEST_F(FieldMaps, IndexToPropertyNameHash) {
    FSGraphicFeatureClass layer;
    ASSERT_EQ(Describe(layer, target), S_OK);
    LONG properties = 0;
    layer.GetPropertyCount(&properties);
    FieldIndexNameHash hash;
    ASSERT_EQ(CreateFieldIndexAndNameHash(hash, &layer, target), S_OK);
    // There is one entry for each property of the layer, so no two properties share a field index.
    EXPECT_EQ(hash.Count(), properties);
    String name;
    // The key is the field's index in the table passed in: CODE is 1 in the target here, and 2 in
    // the source further down.
    ASSERT_TRUE(hash.Lookup(1, name));
    EXPECT_EQ(name, String(u"CODE"));
    EXPECT_FALSE(hash.Lookup(3, name));  // the shape is no property

    // The source lacks EXTRA: the entries before it stay, then E_POINTER.
    FieldIndexNameHash partial;
    // OBJECTID and CODE are found and stored before EXTRA fails. A caller that gets E_POINTER may
    // therefore hold a partly filled hash.
    EXPECT_EQ(CreateFieldIndexAndNameHash(partial, &layer, source), E_POINTER);
    EXPECT_TRUE(partial.Lookup(2, name));
    EXPECT_EQ(name, String(u"CODE"));
    EXPECT_EQ(CreateFieldIndexAndNameHash(partial, nullptr, source), E_POINTER);
    EXPECT_EQ(CreateFieldIndexAndNameHash(partial, &layer, nullptr), E_POINTER);
}

// A table with an editable and a read-only field, written through the two writers.
class FieldWriters : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        ComPtr<IWorkspace> ws = NewWorkspace();
        // LOCKED, at index 2, is made read-only by the last value of its row; OPEN, at index 1,
        // keeps the default and can be written.
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateTable(u"T",
                                                             MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                                                         {u"OPEN", tavoFieldTypeInteger},
                                                                         {u"LOCKED", tavoFieldTypeInteger, 0, true, {}, false}}),
                                                             nullptr, nullptr, u"", &table),
                  S_OK);
        ComPtr<IRowBuffer> b;
        ASSERT_EQ(table->CreateRowBuffer(&b), S_OK);
        buffer = b;
        // The row double wraps the same buffer, so its writes can be read back with Read as well
        // as from its own list of writes.
        row = WriterRow::Make(buffer, {});
    }
    // Returns -999 for a value that is not a 32-bit integer, so a field that is empty or of
    // another type cannot pass for the 5, 7 or 8 the tests write.
    LONG Read(LONG index) {
        Var v;
        buffer->get_Value(index, &v);
        return v.v.vt == VT_I4 ? v.v.lVal : -999;
    }
    ComPtr<ITable> table;
    ComPtr<IRow> buffer;
    ComPtr<WriterRow> row;
};

TEST_F(FieldWriters, SetValueWithFallbackTakesARefusedFieldThroughTheImplementation) {
    ComPtr<IRowBufferImpl> impl(buffer.Get());
    Var seven(I4(7));
    // The error object belongs to the thread. It is cleared first so that the empty text checked
    // below speaks for this call and not for an earlier one.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(DataExtractionUtil::SetValueWithFallback({buffer, impl}, 2, seven.v), S_OK);
    EXPECT_EQ(Read(2), 7);
    EXPECT_EQ(ErrorText(), u"");  // the refusal's error is gone

    // Without a fallback the refusal still counts as done; nothing is written.
    Var eight(I4(8));
    // The result is S_OK although field 2 still holds 7. A caller without a fallback cannot tell
    // from the result that the value was dropped.
    EXPECT_EQ(DataExtractionUtil::SetValueWithFallback({buffer, nullptr}, 2, eight.v), S_OK);
    EXPECT_EQ(Read(2), 7);

    // Any other failure is the caller's.
    Var text(u"not a number");
    // Text that is no number cannot go into the integer field. The mismatch comes back even though
    // a fallback is given, and the same field then takes 8.
    EXPECT_EQ(DataExtractionUtil::SetValueWithFallback({buffer, impl}, 1, text.v), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(DataExtractionUtil::SetValueWithFallback({buffer, impl}, 1, eight.v), S_OK);
    EXPECT_EQ(Read(1), 8);
}

TEST_F(FieldWriters, SetFieldValueByEditabilityChoosesTheWriterByTheField) {
    ComPtr<IFields> fields;
    table->get_Fields(&fields);
    ComPtr<IRowBufferImpl> impl(row.Get());
    Var five(I4(5));
    EXPECT_EQ(DataExtractionUtil::SetFieldValueByEditability(fields, 1, &five.v, row.Get(), impl), S_OK);
    EXPECT_EQ(DataExtractionUtil::SetFieldValueByEditability(fields, 2, &five.v, row.Get(), impl), S_OK);
    // The list shows that each field went through exactly one writer: the editable field 1 by the
    // ordinary put, the read-only field 2 by the implementation.
    EXPECT_EQ(row->writes, (std::vector<std::string>{"put 1", "impl 2"}));
    EXPECT_EQ(Read(1), 5);
    EXPECT_EQ(Read(2), 5);

    // From here the double fails implementation writes to field 2, which shows that the writer's
    // own result is handed back unchanged.
    row->FailWrite("impl", 2, E_ACCESSDENIED);
    EXPECT_EQ(DataExtractionUtil::SetFieldValueByEditability(fields, 2, &five.v, row.Get(), impl), E_ACCESSDENIED);
    // The table has three fields, so index 9 is out of range and is refused.
    EXPECT_EQ(DataExtractionUtil::SetFieldValueByEditability(fields, 9, &five.v, row.Get(), impl), E_INVALIDARG);
    // Unlike SetValueWithFallback, this writer reports a missing implementation as E_POINTER when
    // the field needs one.
    EXPECT_EQ(DataExtractionUtil::SetFieldValueByEditability(fields, 2, &five.v, row.Get(), nullptr), E_POINTER);
}

TEST_F(FieldMaps, ReapplyBufferShapeSetsTheShapeAgain) {
    // A null buffer gives S_FALSE, which still counts as success for SUCCEEDED; a buffer without a
    // shape gives S_OK.
    EXPECT_EQ(DataExtractionUtil::ReapplyBufferShape(nullptr), S_FALSE);
    ComPtr<IFeatureBuffer> buffer;
    ASSERT_EQ(ComPtr<IFeatureClass>(target.Get())->CreateFeatureBuffer(&buffer), S_OK);
    EXPECT_EQ(DataExtractionUtil::ReapplyBufferShape(buffer), S_OK);  // no shape: nothing to do

    ComPtr<IGeometry> line;
    ASSERT_EQ(AfCreateInstance(CLSID_Polyline, line), S_OK);
    ComPtr<IPointCollection> points(line.Get());
    ComPtr<IPoint> p;
    AfCreateInstance(CLSID_Point, p);
    // The points (0,0) and (3,4) give the line a count of 2, which the last check looks for once
    // the shape has been set again.
    p->PutCoords(0, 0);
    points->AddPoint(p);
    p->PutCoords(3, 4);
    points->AddPoint(p);
    ASSERT_EQ(buffer->putref_Shape(line), S_OK);
    EXPECT_EQ(DataExtractionUtil::ReapplyBufferShape(buffer), S_OK);
    ComPtr<IGeometry> shape;
    buffer->get_Shape(&shape);
    LONG count = 0;
    ComPtr<IPointCollection>(shape.Get())->get_PointCount(&count);
    EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace gdbtest
