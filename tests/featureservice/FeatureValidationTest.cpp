// Checking a client's feature against its layer on real feature classes: missing M
// values, the true-curve rules against stored shapes with arcs, nulls, and the XSS rule
// (reject, sanitise, trusted fields, validators that fail).
#include <gtest/gtest.h>

#include "platform/com/ComObject.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "tests/support/EditsFixture.h"
#include "tests/support/ServiceDoubles.h"

namespace {

using gdbtest::ClientFeature;
using gdbtest::ClientValue;
using gdbtest::TextOf;

// A validator whose call fails after saying "valid", and an encoder that loses the text.
class BrokenXssPrevention final : public com::Object<IXssPrevention> {
public:
    // The flag says valid while the HRESULT says failure, so a caller that looks at the flag alone
    // would accept the text. The rejecting case of the last test in this file expects E_FAIL and
    // code 1006 instead.
    HRESULT Validate(BSTR, VARIANT_BOOL* valid) override {
        *valid = VARIANT_TRUE;
        return E_FAIL;
    }
    // The opposite trap: success with a null string. A caller that checks the HRESULT alone would
    // replace the client's text with nothing; the sanitising case expects E_UNEXPECTED and the
    // text unchanged.
    HRESULT Encode(BSTR, LONG, BSTR* encoded) override {
        *encoded = nullptr;
        return S_OK;
    }
};

// What one ValidateContent call answered. hr has no initial value because Validate sets it from
// the call; code starts at 0, so a passing call has to leave it untouched or set it to 0.
struct Outcome {
    HRESULT hr;
    LONG code = 0;
    std::u16string description;
};

class FeatureValidationTest : public gdbtest::EditsTest {
protected:
    // A null stored row stands for an insert and a given one for an update; the M and true-curve
    // rules depend on that difference. The description is copied into a u16string, so the outcome
    // outlives the local BString and compares directly with a literal.
    Outcome Validate(FSGraphicFeature& feature, FSGraphicFeatureClass& layer, IRow* stored = nullptr,
                     SHORT trueCurveClient = 0) {
        Outcome out;
        BString description;
        out.hr = feature.ValidateContent(&layer, stored, &out.code, &description, trueCurveClient, nullptr);
        out.description = std::u16string(description.view());
        return out;
    }
    // Stores the shape and fetches the feature again by its object ID, so the rules are judged on
    // what the geodatabase gives back. The function returns a value, so it can't use ASSERT_EQ: a
    // failed read is reported but the test goes on.
    ComPtr<IRow> StoredRow(IFeatureClass* fc, IGeometry* shape) {
        LONGLONG oid = gdbtest::StoreFeature(fc, shape);
        ComPtr<IFeature> f;
        EXPECT_EQ(fc->GetFeature(oid, &f), S_OK);
        return ComPtr<IRow>(f.Get());
    }
};

TEST_F(FeatureValidationTest, MissingMValuesRejectOnlyUpdatesOfMAwareLayers) {
    // The two flags after the geometry type are Z and M, so this class has M values and no Z.
    ComPtr<IFeatureClass> measured = gdbtest::NewEditsClass(m_ws.Get(), {tavoGeometryPolyline, false, true}, u"Measured");
    ComPtr<IGeometry> withM = gdbtest::NewPolyline({{0, 0}, {5, 0}});
    ComPtr<IMAware>(withM.Get())->put_MAware(VARIANT_TRUE);
    ComPtr<IRow> stored = StoredRow(measured.Get(), withM.Get());
    // The second row is the one that fails: an update, on a layer, without M, not allowed. The
    // other rows each change one of those conditions and must pass, which shows that all of them
    // are needed for code 1002.
    struct Case {
        const char* what;
        tavoGFSTableState state;
        bool update;
        bool allowWithoutM;
        bool mAware;
        LONG code;  // 0: passes
    } cases[] = {
        {"insert", tavoGFSLayer, false, false, false, 0},
        {"update without M", tavoGFSLayer, true, false, false, 1002},
        {"update with M", tavoGFSLayer, true, false, true, 0},
        {"update allowed without M", tavoGFSLayer, true, true, false, 0},
        {"table", tavoGFSTable, true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSGraphicFeatureClass layer(c.state);
        ASSERT_EQ(DescribeEdits(layer, measured.Get()), S_OK);
        layer.SetAllowUpdateWithoutMValues(c.allowWithoutM);
        ComPtr<IGeometry> sent = gdbtest::NewPolyline({{1, 1}, {2, 2}});
        // No M value is set on the vertices. The case still expects to pass, so being M-aware is
        // what the rule asks of the sent shape.
        if (c.mAware) ComPtr<IMAware>(sent.Get())->put_MAware(VARIANT_TRUE);
        FSGraphicFeature feature = ClientFeature({}, sent.Get());
        Outcome out = Validate(feature, layer, c.update ? stored.Get() : nullptr);
        EXPECT_EQ(out.hr, c.code ? E_FAIL : S_OK);
        EXPECT_EQ(out.code, c.code);
        if (c.code) {
            EXPECT_EQ(out.description, u"Geometry does not have m-values.");
        }
    }
}

TEST_F(FeatureValidationTest, TrueCurveRulesAreDecidedOnTheStoredShape) {
    ComPtr<IFeatureClass> fc = gdbtest::NewEditsClass(m_ws.Get(), {tavoGeometryPolyline});
    // The arc runs from (0, 0) through (5, 5) to (10, 0), a half circle of radius 5 around (5, 0).
    // The straight line has the same ends, so the curve is what tells the two stored shapes apart.
    const std::pair<double, double> through{5, 5}, to{10, 0};
    ComPtr<IRow> arc = StoredRow(fc.Get(), gdbtest::NewPolyline({{0, 0}}, &through, &to).Get());
    ComPtr<IRow> straight = StoredRow(fc.Get(), gdbtest::NewPolyline({{0, 0}, {10, 0}}).Get());
    // The SHORT columns are flags, -1 for yes and 0 for no. A refusal needs a stored arc, geometry
    // updates allowed, and either true curves forbidden or a client without true-curve support
    // where the layer demands one. In "arc, other client" the flags are -1, -1, -1 and the client
    // 0, hence 1005. In the last row curves are forbidden too, but with geometry updates off the
    // check raises no error.
    struct Case {
        const char* what;
        bool storedArc;
        SHORT allowGeometryUpdates, allowTrueCurves, onlyTrueCurveClients, client;
        bool passes;
    } cases[] = {
        {"arc, true curves forbidden", true, -1, 0, -1, -1, false},
        {"straight, true curves forbidden", false, -1, 0, -1, 0, true},
        {"arc, true-curve client", true, -1, -1, -1, -1, true},
        {"arc, other client", true, -1, -1, -1, 0, false},
        {"straight, other client", false, -1, -1, -1, 0, true},
        {"arc, any client", true, -1, -1, 0, 0, true},
        {"arc, geometry updates not allowed", true, 0, 0, -1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSGraphicFeatureClass layer;
        ASSERT_EQ(DescribeEdits(layer, fc.Get(), c.allowGeometryUpdates, c.allowTrueCurves, c.onlyTrueCurveClients), S_OK);
        // Whatever the client sends: a straight line.
        FSGraphicFeature feature = ClientFeature({}, gdbtest::NewPolyline({{1, 1}, {2, 2}}).Get());
        Outcome out = Validate(feature, layer, (c.storedArc ? arc : straight).Get(), c.client);
        EXPECT_EQ(out.hr, c.passes ? S_OK : E_FAIL);
        if (!c.passes) {
            EXPECT_EQ(out.code, 1005);
            EXPECT_EQ(out.description, u"True curve update not allowed.");
        }
    }
    FSGraphicFeatureClass layer;
    ASSERT_EQ(DescribeEdits(layer, fc.Get()), S_OK);
    FSGraphicFeature feature(tavoGFSObjectStateFeature);
    // The variable starts at the opposite of the expected answer, so the 0 below must have been
    // written by the call. The second call then starts from that 0 and has to turn it back to -1.
    SHORT updateable = -1;
    EXPECT_EQ(feature.IsGeometryUpdateable(&layer, nullptr, 0, updateable), S_OK);
    EXPECT_EQ(updateable, 0) << "no stored row";
    // This row has had no shape set, so there is no curve that an update could destroy and the
    // geometry counts as updateable.
    ComPtr<IFeature> blank;
    ASSERT_EQ(fc->CreateFeature(&blank), S_OK);
    EXPECT_EQ(feature.IsGeometryUpdateable(&layer, ComPtr<IRow>(blank.Get()).Get(), 0, updateable), S_OK);
    EXPECT_EQ(updateable, -1) << "a stored feature without a shape";
}

TEST_F(FeatureValidationTest, NullsAreRejectedOnlyForEditableFieldsThatMayNotHoldThem) {
    ComPtr<IFeatureClass> fc = gdbtest::NewEditsClass(m_ws.Get(), {tavoGeometryPolyline});
    FSGraphicFeatureClass layer;
    ASSERT_EQ(DescribeEdits(layer, fc.Get()), S_OK);
    // NOTE travels along with a valid text, so the message also shows that the field at fault is
    // named and not just the last one sent.
    FSGraphicFeature nullName = ClientFeature({{u"NAME", Variant(gdbtest::Null())}, {u"NOTE", Variant(u"x")}});
    Outcome out = Validate(nullName, layer);
    EXPECT_EQ(out.hr, E_FAIL);
    EXPECT_EQ(out.code, 1001);
    EXPECT_EQ(out.description, u"Field: NAME is not nullable, cannot set null value.");

    FSGraphicFeature nullNote = ClientFeature({{u"NOTE", Variant(gdbtest::Null())}});
    EXPECT_EQ(Validate(nullNote, layer).hr, S_OK) << "a nullable field";
    FSPropertyInfo* name = nullptr;
    LONG index = -1;
    layer.GetPropertyIndex(u"NAME", &index);
    ASSERT_EQ(layer.GetPropertyInfo(index, name), S_OK);
    // The change goes through the pointer into the layer's own property. The same feature that
    // failed above must now pass against the same layer, since a value that won't be written can't
    // break the null rule.
    name->SetEditable(0);
    EXPECT_EQ(Validate(nullName, layer).hr, S_OK) << "a field the client may not edit";
}

TEST_F(FeatureValidationTest, UntrustedMarkupIsRejectedOrSanitisedAsTheLayerSays) {
    ComPtr<IFeatureClass> fc = gdbtest::NewEditsClass(m_ws.Get(), {tavoGeometryPolyline});
    const std::u16string markup = u"<script>alert(1)</script>";
    // The expected text is that of the client's feature after validation; no row is involved here.
    // Sanitising replaces the angle brackets by entities and leaves the parentheses and the slash
    // alone. With a trusted field, or all fields trusted, the markup passes unchanged even though
    // the layer rejects.
    struct Case {
        const char* what;
        SHORT reject;
        bool allTrusted;
        bool noteTrusted;
        HRESULT hr;
        std::u16string stored;  // NOTE afterwards
    } cases[] = {
        {"reject", -1, false, false, E_FAIL, markup},
        {"sanitise", 0, false, false, S_OK, u"&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"all fields trusted", -1, true, false, S_OK, markup},
        {"trusted field", -1, false, true, S_OK, markup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSGraphicFeatureClass layer;
        ASSERT_EQ(DescribeEdits(layer, fc.Get()), S_OK);
        layer.SetXSSSettings(0, c.reject);
        layer.SetAllFieldsTrusted(c.allTrusted ? -1 : 0);
        if (c.noteTrusted) layer.SetTrustedFields({u"NOTE"});
        // Validation may rewrite the value inside the feature, so a new one is built for each
        // case. LANES carries a number, which the text rule must let through.
        FSGraphicFeature feature = ClientFeature({{u"NOTE", Variant(markup.c_str())}, {u"LANES", Variant(3L)}});
        Outcome out = Validate(feature, layer);
        EXPECT_EQ(out.hr, c.hr);
        if (FAILED(c.hr)) {
            EXPECT_EQ(out.code, 1006);
            EXPECT_EQ(out.description, u"Invalid untrusted Html content detected in field: NOTE.");
        }
        EXPECT_EQ(TextOf(ClientValue(feature, u"NOTE")), c.stored);
    }
}

TEST_F(FeatureValidationTest, ValidatorsThatFailNeverLetTheClientsTextThrough) {
    ComPtr<IFeatureClass> fc = gdbtest::NewEditsClass(m_ws.Get(), {tavoGeometryPolyline});
    ComPtr<IXssPrevention> broken;
    // Attach takes over the new object without adding a reference. Both smart pointers have to
    // outlive the table below, which holds plain pointers.
    broken.Attach(new BrokenXssPrevention);
    ComPtr<IXssPrevention> refusing = testing_support::FailingXssPrevention::Create();
    // With reject at -1 the validator's answer counts, with 0 the encoder's. The failures differ:
    // a refusal is E_FAIL with code 1006, a lost encoding is E_UNEXPECTED, and for that one the
    // code is not checked.
    struct Case {
        const char* what;
        IXssPrevention* xss;
        SHORT reject;
        HRESULT hr;
    } cases[] = {
        {"validation call fails", broken.Get(), -1, E_FAIL},
        {"validator says invalid", refusing.Get(), -1, E_FAIL},
        {"encoder loses the text", broken.Get(), 0, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FSGraphicFeatureClass layer;
        // The layer is initialised directly, not through DescribeEdits, so that the case's own
        // validator can be handed in.
        ASSERT_EQ(layer.InitTableOrFClass(3, ComPtr<ITable>(fc.Get()).Get(), m_obac.Get(), nullptr, nullptr, u"", -1, 0,
                                          -1, c.xss, nullptr, nullptr),
                  S_OK);
        layer.SetXSSSettings(0, c.reject);
        // The text is harmless on purpose: the refusal must come from the validator's behaviour
        // and not from the content.
        FSGraphicFeature feature = ClientFeature({{u"NOTE", Variant(u"plain text")}});
        Outcome out = Validate(feature, layer);
        EXPECT_EQ(out.hr, c.hr);
        if (c.hr == E_FAIL) {
            EXPECT_EQ(out.code, 1006);
        }
        EXPECT_EQ(TextOf(ClientValue(feature, u"NOTE")), u"plain text");
    }
}

}  // namespace
