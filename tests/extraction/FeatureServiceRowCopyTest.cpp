// Copying one row for a feature service: the XSS conditions, writes by editability and the
// one refusal passed over, identity, geometries densified and projected, object values by
// property type, annotation projected before the time transformers.
#include <algorithm>
#include <string>
#include <vector>

#include "extraction/FeatureServiceCopy.h"
#include "featureservice/FSFieldsIndexes.h"
#include "platform/com/ComObject.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/FeatureProject.h"
#include "platform/gdb/MemoryBlob.h"
#include "platform/ulmix/Variant.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/LayerFixture.h"
#include "tests/support/RowCopyDoubles.h"

namespace gdbtest {
namespace {

using namespace DataExtractionUtil;
using testing_support::WriterRow;

// The source class is created in kFeet and the target in kMetres, so a shape's factory code tells
// which side's reference it carries when a step runs.
constexpr LONG kFeet = 2223, kMetres = 26949;

// Records, at each conversion, the row handed in and the factory code of its shape's
// spatial reference at that moment.
class RecordingTransformer final : public com::Object<ITimeValueTransformer> {
public:
    // Not owned, and dereferenced unchecked in TransformRow, so a test must set it first. Pointing
    // several doubles at one vector is what records their order relative to each other.
    std::vector<std::string>* calls = nullptr;
    std::string name;
    // Returned only after the call has been recorded, so a failing transformer still leaves its
    // entry.
    HRESULT failure = S_OK;
    HRESULT PrepareForTimeAwareFields(LPCOLESTR, LPCOLESTR, ITimeReference*, ITimeReference*, LPCOLESTR) override {
        return E_NOTIMPL;
    }
    HRESULT PrepareForDateFields(IStringArray*, ITimeReference*, ITimeReference*) override { return E_NOTIMPL; }
    HRESULT TransformRow(IRow* row) override {
        // Stays 0 when the row is not a feature, has no shape, or the shape has no reference, so
        // such a row shows up as "name 0" instead of being lost.
        LONG code = 0;
        ComPtr<IGeometry> shape;
        if (ComPtr<IFeature> f{row}; f && SUCCEEDED(f->get_Shape(&shape)) && shape) {
            ComPtr<ISpatialReference> sr;
            shape->get_SpatialReference(&sr);
            if (sr) sr->get_FactoryCode(&code);
        }
        calls->push_back(name + " " + std::to_string(code));
        return failure;
    }
    HRESULT get_TimeValueFormat(BSTR*) override { return E_NOTIMPL; }
};

// A feature over an engine buffer that records, beside the transformers' calls, when it is
// projected whole and into which spatial reference.
class ProjectProbe final : public com::Object<IFeature, IRowBufferImpl, IFeatureProject> {
public:
    // Must be set before the probe is handed to a copy: the forwarding methods use it without a
    // check.
    ComPtr<IFeature> inner;
    std::vector<std::string>* calls = nullptr;
    HRESULT get_Value(LONG i, VARIANT* v) override { return inner->get_Value(i, v); }
    HRESULT put_Value(LONG i, const VARIANT& v) override { return inner->put_Value(i, v); }
    HRESULT get_Fields(IFields** f) override { return inner->get_Fields(f); }
    HRESULT get_HasOID(VARIANT_BOOL* h) override { return inner->get_HasOID(h); }
    HRESULT get_OID(LONGLONG* oid) override { return inner->get_OID(oid); }
    HRESULT get_Table(ITable** t) override { return inner->get_Table(t); }
    HRESULT Store() override { return inner->Store(); }
    HRESULT Delete() override { return inner->Delete(); }
    HRESULT get_Shape(IGeometry** g) override { return inner->get_Shape(g); }
    HRESULT putref_Shape(IGeometry* g) override { return inner->putref_Shape(g); }
    HRESULT get_ShapeCopy(IGeometry** g) override { return inner->get_ShapeCopy(g); }
    HRESULT get_Extent(IEnvelope** e) override { return inner->get_Extent(e); }
    HRESULT get_FeatureType(tavoFeatureType* t) override { return inner->get_FeatureType(t); }
    // The implementation interface is asked of the inner buffer at each call and used unchecked,
    // so the inner object has to support it.
    HRESULT SetValue(LONG i, const VARIANT& v) override { return ComPtr<IRowBufferImpl>(inner.Get())->SetValue(i, v); }
    HRESULT SetOID(LONGLONG oid) override { return ComPtr<IRowBufferImpl>(inner.Get())->SetOID(oid); }
    HRESULT SetGlobalID(LPCOLESTR g) override { return ComPtr<IRowBufferImpl>(inner.Get())->SetGlobalID(g); }
    // The entry is written before the call is forwarded, so the order is recorded whatever the
    // projection returns. A null reference is recorded as 0.
    HRESULT Project(ISpatialReference* sr) override {
        LONG code = 0;
        if (sr) sr->get_FactoryCode(&code);
        calls->push_back("project " + std::to_string(code));
        ComPtr<IFeatureProject> project(inner.Get());
        return project ? project->Project(sr) : E_NOINTERFACE;
    }
};

// The three points lie on a circle of radius 50 around (1050, 1000), so the line has one true
// curve to densify. Its start at (1000, 1000) is the vertex whose projected position is checked
// later. No spatial reference is set here.
ComPtr<IGeometry> ArcLine() {
    auto g = geomtest::Create<IGeometry>(CLSID_Polyline);
    ComPtr<ISegmentCollection> segments(g.Get());
    segments->StartPart(geomtest::Point({1000, 1000}));
    segments->AddArcTo(geomtest::Point({1050, 1050}), geomtest::Point({1100, 1000}));
    return g;
}

// The geometry must be non-null and offer ISegmentCollection. The flag starts as false, so a call
// that fails without writing it reads as "no arcs".
bool HasArcs(IUnknown* g) {
    VARIANT_BOOL arcs = VARIANT_FALSE;
    ComPtr<ISegmentCollection>(g)->HasNonLinearSegments(&arcs);
    return arcs == VARIANT_TRUE;
}

// Holds one stored source row and the lookups a copy needs. The layer, the field indexes and the
// hash describe the source class, while the map leads from source fields to target fields. Tests
// change these members directly to set up a case.
class FeatureServiceRowCopy : public LayerTest {
protected:
    // The order matters: the layer has to be described from the source class before the field
    // indexes and the name hash are built from it.
    void SetUp() override {
        LayerTest::SetUp();
        m_source = NewClass(u"Roads", kFeet, tavoFTSimple);
        m_target = NewClass(u"Copy", kMetres, tavoFTSimple);
        ComPtr<IFeature> f;
        ASSERT_EQ(m_source->CreateFeature(&f), S_OK);
        f->putref_Shape(ArcLine());
        Var name(u"<b>M</b>"), note(u"<i>note</i>");
        f->put_Value(Index(m_source, u"NAME"), name.v);
        f->put_Value(Index(m_source, u"NOTE"), note.v);
        // LOCKED is created as not editable, so its value goes in through the implementation side
        // and not through put_Value.
        ComPtr<IRowBufferImpl>(f.Get())->SetValue(Index(m_source, u"LOCKED"), note.v);
        ComPtr<IMemoryBlob> blob;
        ASSERT_EQ(AfCreateInstance(CLSID_MemoryBlob, blob), S_OK);
        // The tests look only at whether an object value arrives, not at these bytes.
        const BYTE bytes[] = {1, 2, 3};
        blob->ImportFromMemory(bytes, 3);
        ASSERT_EQ(f->put_Value(Index(m_source, u"DOC"), Variant(static_cast<IUnknown*>(blob.Get()))), S_OK);
        ASSERT_EQ(f->Store(), S_OK) << Utf16ToUtf8(ErrorText());
        m_row = f;
        ASSERT_EQ(Describe(m_layer, ComPtr<ITable>(m_source)), S_OK) << Utf16ToUtf8(ErrorText());
        ASSERT_EQ(SetFieldsIndices(m_map, ComPtr<ITable>(m_source), ComPtr<ITable>(m_target)), S_OK);
        ASSERT_EQ(SynchronizeUtil::GetFieldsIndexes(m_row.Get(), nullptr, &m_layer, nullptr, &m_indexes), S_OK)
            << Utf16ToUtf8(ErrorText());
        ASSERT_EQ(CreateFieldIndexAndNameHash(m_hash, &m_layer, ComPtr<ITable>(m_source)), S_OK);
    }
    // OBJECTID, NAME, SHAPE, GlobalID, NOTE, LOCKED (not editable), DOC (blob).
    ComPtr<IFeatureClass> NewClass(const char16_t* name, LONG sr, tavoFeatureType type) {
        // FeatureFields supplies the first three fields and the rest are appended in a fixed
        // order. Source, target and annotation classes therefore share one layout, which lets
        // positions taken from m_target also serve a row of the annotation class.
        ComPtr<IFields> fields = FeatureFields({tavoGeometryPolyline, false, false, geomtest::SR(sr)});
        ComPtr<IFieldsEdit> edit(fields.Get());
        edit->AddField(MakeField({u"GlobalID", tavoFieldTypeGlobalID}));
        edit->AddField(MakeField({u"NOTE", tavoFieldTypeString, 60}));
        edit->AddField(MakeField({u"LOCKED", tavoFieldTypeString, 60, true, {}, false}));
        edit->AddField(MakeField({u"DOC", tavoFieldTypeBlob}));
        ComPtr<IFeatureClass> fc;
        // EXPECT is used because an ASSERT macro returns without a value and cannot stand in a
        // function that returns one. After a failure the caller gets whatever fc holds.
        EXPECT_EQ(ComPtr<IFeatureWorkspace>(m_ws)->CreateFeatureClass(name, fields, nullptr, nullptr, type, u"SHAPE", u"",
                                                                      &fc),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        return fc;
    }
    // Starts from -1, so a lookup that fails without writing the position yields -1 and not field
    // 0.
    static LONG Index(IUnknown* table, const char16_t* name) {
        LONG i = -1;
        ComPtr<ITable>(table)->FindField(name, &i);
        return i;
    }
    // Wraps a fresh buffer of the target class, so each target starts with its own empty record of
    // writes.
    ComPtr<WriterRow> NewTarget(WriterRow::Options options = {}) {
        ComPtr<IFeatureBuffer> buffer;
        EXPECT_EQ(m_target->CreateFeatureBuffer(&buffer), S_OK);
        return WriterRow::Make(ComPtr<IRow>(buffer.Get()), options);
    }
    // One flag drives both identity arguments, so the object id and the GlobalID are set as
    // identity together or not at all. The field count comes from the target row itself, but the
    // two identity positions come from m_target.
    HRESULT Copy(IRow* target, bool setIds = false, ISpatialReference* outputSR = nullptr, bool keepCurves = false,
                 ITimeValueTransformer* timeAware = nullptr, ITimeValueTransformer* dates = nullptr) {
        LONG count = 0;
        ComPtr<IFields> fields;
        target->get_Fields(&fields);
        fields->get_FieldCount(&count);
        return CopyRowForFeatureService(target, m_row, setIds, setIds, &m_layer, true, m_hash, m_indexes, nullptr,
                                        timeAware, dates, m_map, outputSR, Index(m_target, u"OBJECTID"),
                                        Index(m_target, u"GlobalID"), count, keepCurves);
    }
    // The hash of every property of the layer but the one at the source position.
    void HashWithout(LONG skipped) {
        // Clearing first matters, since SetAt alone would leave the skipped position's earlier
        // entry in place. Passing -1 skips no real field and so restores the full hash after a
        // case has altered it.
        m_hash.RemoveAll();
        LONG count = 0;
        m_layer.GetPropertyCount(&count);
        for (LONG p = 0; p < count; ++p) {
            BSTR name = nullptr;
            m_layer.GetPropertyName(p, &name);
            // The String is built from the name before SysFreeString releases it in the next
            // statement.
            if (LONG i = Index(m_source, name); i != skipped) m_hash.SetAt(i, String(name));
            SysFreeString(name);
        }
    }
    std::u16string TextAt(IRow* row, const char16_t* field) {
        Var v;
        row->get_Value(Index(m_target, field), &v);
        return v.Text();
    }

    ComPtr<IFeatureClass> m_source, m_target;
    // Shared by the copies within a test. A copy that densifies changes this row's geometry, so
    // checks that need the curve must come before it.
    ComPtr<IRow> m_row;
    FSGraphicFeatureClass m_layer;
    BaseArray<int> m_map;
    ComPtr<IFSFieldsIndexes> m_indexes;
    // Maps a source field position to a layer property name. Taking an entry out makes that
    // position count as having no property.
    FieldIndexNameHash m_hash;
};

// Each case but the second breaks or varies one setting of the all-hold case. Validate-only blocks
// encoding only when it equals VARIANT_TRUE, which is -1: with 1 the text is still encoded.
TEST_F(FeatureServiceRowCopy, TextIsEncodedOnlyWhenAllFourConditionsHold) {
    const std::u16string plain = u"<b>M</b>", encoded = u"&lt;b&gt;M&lt;/b&gt;";
    struct Case {
        const char* what;
        // SHORT rather than bool, so that a case can pass 1, which is non-zero yet differs from
        // VARIANT_TRUE.
        SHORT allTrusted, validateOnly;
        bool nameTrusted, nameHasProperty;
        bool encodedExpected;
    } cases[] = {
        {"the layer defaults (validate input only)", 0, VARIANT_TRUE, false, true, false},
        {"all four hold", 0, 0, false, true, true},
        {"validate-only set to another non-zero value", 0, 1, false, true, true},
        {"all fields trusted", VARIANT_TRUE, 0, false, true, false},
        {"the property is trusted", 0, 0, true, true, false},
        {"the position has no property", 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_layer.SetAllFieldsTrusted(c.allTrusted);
        m_layer.SetXSSSettings(c.validateOnly, 0);
        // The layer is shared by the cases, so an empty set is passed to drop the trust given by
        // an earlier case.
        m_layer.SetTrustedFields(c.nameTrusted ? std::set<std::u16string>{u"NAME"} : std::set<std::u16string>{});
        if (!c.nameHasProperty) {
            HashWithout(Index(m_source, u"NAME"));
        }
        ComPtr<WriterRow> target = NewTarget();
        EXPECT_EQ(Copy(target), S_OK) << Utf16ToUtf8(ErrorText());
        EXPECT_EQ(TextAt(target, u"NAME"), c.encodedExpected ? encoded : plain);
        // Puts the NAME entry back, so that a case added after this one starts from the full hash.
        if (!c.nameHasProperty) HashWithout(-1);
    }
}

TEST_F(FeatureServiceRowCopy, EveryValueIsWrittenByEditabilityAndOnlyAttributeRefusalsArePassedOver) {
    ComPtr<WriterRow> target = NewTarget();
    ASSERT_EQ(Copy(target), S_OK) << Utf16ToUtf8(ErrorText());
    const LONG name = Index(m_target, u"NAME"), shape = Index(m_target, u"SHAPE"), note = Index(m_target, u"NOTE"),
               locked = Index(m_target, u"LOCKED"), doc = Index(m_target, u"DOC"), oid = Index(m_target, u"OBJECTID"),
               gid = Index(m_target, u"GlobalID");
    // Captures target by reference, so after target is reassigned it searches the new row's
    // writes.
    auto has = [&](const std::string& w) {
        return std::find(target->writes.begin(), target->writes.end(), w) != target->writes.end();
    };
    // Without identity the object id and the GlobalID (neither editable) go through the
    // implementation side like the locked text; the others through the ordinary setter.
    for (LONG i : {name, note, doc, shape}) EXPECT_TRUE(has("put " + std::to_string(i))) << i;
    for (LONG i : {locked, oid, gid}) EXPECT_TRUE(has("impl " + std::to_string(i))) << i;
    EXPECT_EQ(TextAt(target, u"LOCKED"), u"<i>note</i>");

    // A second copy into the same buffer writes every value again, equal or not.
    size_t before = target->writes.size();
    ASSERT_EQ(Copy(target), S_OK);
    // The record accumulates over both copies, so skipping even one unchanged value would leave it
    // short of double.
    EXPECT_EQ(target->writes.size(), 2 * before);

    // With identity: the object id and GlobalID as the row's identity.
    target = NewTarget();
    ASSERT_EQ(Copy(target, true), S_OK);
    LONGLONG sourceId = -1;
    m_row->get_OID(&sourceId);
    Var sourceGid;
    m_row->get_Value(Index(m_source, u"GlobalID"), &sourceGid);
    EXPECT_TRUE(has("oid " + std::to_string(sourceId)));
    EXPECT_TRUE(has("globalid " + Utf16ToUtf8(sourceGid.Text())));
    // With identity on, the object id must not also be written as an ordinary value.
    EXPECT_FALSE(has("impl " + std::to_string(oid)));

    // A refusal of an attribute is passed over; of the geometry it ends the copy.
    target = NewTarget();
    // This and the next two cases show that both the field and the code count: "not editable" is
    // tolerated on NOTE, the same code on SHAPE ends the copy, and so does another code on the
    // attribute NAME.
    target->FailWrite("put", note, GDB_E_FIELD_NOT_EDITABLE);
    EXPECT_EQ(Copy(target), S_OK);
    EXPECT_EQ(TextAt(target, u"NAME"), u"<b>M</b>");
    target = NewTarget();
    target->FailWrite("put", shape, GDB_E_FIELD_NOT_EDITABLE);
    EXPECT_EQ(Copy(target), GDB_E_FIELD_NOT_EDITABLE);
    target = NewTarget();
    target->FailWrite("put", name, E_ACCESSDENIED);
    EXPECT_EQ(Copy(target), E_ACCESSDENIED);

    // Missing arguments and interfaces.
    target = NewTarget({.impl = false, .alternative = false, .keyField = false, .nullShape = false, .alternativeTable = nullptr});
    EXPECT_EQ(Copy(target, true), E_NOINTERFACE);
    target = NewTarget({.impl = false, .alternative = false, .keyField = false, .nullShape = false, .alternativeTable = nullptr});
    EXPECT_EQ(Copy(target), E_NOINTERFACE);  // LOCKED is not editable
    // One target serves both calls with a null argument, so the empty record at the end proves
    // that each was refused before anything was written.
    target = NewTarget();
    EXPECT_EQ(CopyRowForFeatureService(target, m_row, false, false, &m_layer, true, m_hash, nullptr, nullptr, nullptr,
                                       nullptr, m_map, nullptr, -1, -1, 3, false),
              E_POINTER);
    EXPECT_EQ(CopyRowForFeatureService(target, nullptr, false, false, &m_layer, true, m_hash, m_indexes, nullptr,
                                       nullptr, nullptr, m_map, nullptr, -1, -1, 3, false),
              E_POINTER);
    EXPECT_TRUE(target->writes.empty());
}

TEST_F(FeatureServiceRowCopy, GeometriesAreDensifiedUnlessKeptAndProjectedAsCopies) {
    ComPtr<WriterRow> target = NewTarget();
    // The copy that keeps curves runs first, because the later one densifies the shared source
    // shape and would leave no arcs to find.
    ASSERT_EQ(Copy(target, false, nullptr, true), S_OK);
    ComPtr<IGeometry> shape;
    ComPtr<IFeature>(target.Get())->get_Shape(&shape);
    EXPECT_TRUE(HasArcs(shape));
    ComPtr<IGeometry> sourceShape;
    // This pointer is not fetched again after the second copy. It still shows the densification
    // because get_Shape hands out the row's own geometry.
    ComPtr<IFeature>(m_row.Get())->get_Shape(&sourceShape);
    EXPECT_TRUE(HasArcs(sourceShape));

    // Densified, into the target's reference: the copy is projected, the source's geometry
    // keeps its reference but is densified in place.
    ComPtr<ISpatialReference> metres;
    ComPtr<IGeoDataset>(m_target.Get())->get_SpatialReference(&metres);
    target = NewTarget();
    ASSERT_EQ(Copy(target, false, metres), S_OK) << Utf16ToUtf8(ErrorText());
    ComPtr<IFeature>(target.Get())->get_Shape(&shape);
    ASSERT_TRUE(shape);
    EXPECT_FALSE(HasArcs(shape));
    geomtest::XY first = geomtest::Vertex(shape, 0);
    // The start vertex is at 1000 feet on both axes, and 1000 x 0.3048 = 304.8. Densifying adds
    // points along the arc but leaves its start where it was.
    EXPECT_NEAR(first.x, 304.8, 0.01);  // the same projection, in metres
    EXPECT_NEAR(first.y, 304.8, 0.01);
    EXPECT_FALSE(HasArcs(sourceShape));
    ComPtr<ISpatialReference> kept;
    sourceShape->get_SpatialReference(&kept);
    LONG code = 0;
    kept->get_FactoryCode(&code);
    EXPECT_EQ(code, kFeet);
}

// The property is found from the source position through the hash, so changing the DOC entry alone
// changes how the same blob is treated.
TEST_F(FeatureServiceRowCopy, ObjectValuesByPropertyType) {
    const LONG doc = Index(m_source, u"DOC");
    ComPtr<WriterRow> target = NewTarget();
    ASSERT_EQ(Copy(target), S_OK);
    Var blob;
    target->get_Value(Index(m_target, u"DOC"), &blob);
    EXPECT_EQ(blob.v.vt, VT_UNKNOWN);  // a blob property: written

    // The blob's position named after a text property: passed over.
    m_hash.SetAt(doc, String(u"NAME"));
    target = NewTarget();
    ASSERT_EQ(Copy(target), S_OK);
    Var none;
    target->get_Value(Index(m_target, u"DOC"), &none);
    EXPECT_EQ(none.v.vt, VT_NULL);
    // A null value alone could also come from writing null, so the record is checked to show that
    // the field was never put.
    EXPECT_EQ(std::count(target->writes.begin(), target->writes.end(), "put " + std::to_string(Index(m_target, u"DOC"))),
              0);

    // Without a property: E_POINTER.
    HashWithout(doc);
    EXPECT_EQ(Copy(NewTarget()), E_POINTER);
    // A property name the layer's field indexes do not know: E_FAIL.
    m_hash.SetAt(doc, String(u"NOSUCH"));
    EXPECT_EQ(Copy(NewTarget()), E_FAIL);
}

TEST_F(FeatureServiceRowCopy, AnnotationIsProjectedWholeBeforeTheTimeTransformers) {
    ComPtr<IFeatureClass> annotation = NewClass(u"Labels", kMetres, tavoFTAnnotation);
    // Replaces the map built in SetUp. It also serves the simple pass below, since both classes
    // have the same field layout.
    ASSERT_EQ(SetFieldsIndices(m_map, ComPtr<ITable>(m_source), ComPtr<ITable>(annotation)), S_OK);
    std::vector<std::string> calls;
    auto timeAware = com::MakeObject<RecordingTransformer>();
    auto dates = com::MakeObject<RecordingTransformer>();
    // All recorders, including the probe below, append to this one vector, so comparing it whole
    // checks order as well as content.
    timeAware->calls = dates->calls = &calls;
    timeAware->name = "time-aware";
    dates->name = "dates";
    const std::string metres = std::to_string(kMetres);
    for (bool isAnnotation : {true, false}) {
        SCOPED_TRACE(isAnnotation ? "annotation" : "simple");
        calls.clear();
        ComPtr<IFeatureBuffer> buffer;
        (isAnnotation ? annotation : m_target)->CreateFeatureBuffer(&buffer);
        auto probe = com::MakeObject<ProjectProbe>();
        probe->inner = ComPtr<IFeature>(buffer.Get());
        probe->calls = &calls;
        // No output reference is passed, so the reference in the "project" entry cannot come from
        // that argument.
        ASSERT_EQ(Copy(probe.Get(), false, nullptr, false, timeAware.Get(), dates.Get()), S_OK)
            << Utf16ToUtf8(ErrorText());
        // Both transformers must see the shape in the target's reference in either pass. Only the
        // annotation pass has the extra entry, and it must come first.
        std::vector<std::string> expected{"time-aware " + metres, "dates " + metres};
        if (isAnnotation) expected.insert(expected.begin(), "project " + metres);
        EXPECT_EQ(calls, expected);
    }
    // A failure in the last transformer must reach the caller unchanged, although the time-aware
    // one before it succeeds.
    dates->failure = E_UNEXPECTED;
    ComPtr<IFeatureBuffer> buffer;
    m_target->CreateFeatureBuffer(&buffer);
    EXPECT_EQ(Copy(ComPtr<IRow>(buffer.Get()), false, nullptr, false, timeAware.Get(), dates.Get()), E_UNEXPECTED);
}

}  // namespace
}  // namespace gdbtest
