// The helpers that rows leaving a feature service pass through: descriptions carried by
// sync layers and by the datasets of replica descriptions, the hash of a synchronisation's
// layers by id, XSS encoding of untrusted text values, and the post-processing of shapes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "featureservice/FSExtractionHelpers.h"
#include "featureservice/FSGraphicFeature.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/com/Heap.h"
#include "platform/gdb/MemoryBlob.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/ReplicaDescription.h"
#include "platform/gdb/StringArray.h"
#include "platform/service/Array.h"
#include "platform/service/DescriptionCarrier.h"
#include "platform/service/SyncLayer.h"
#include "tests/support/LayerFixture.h"
#include "tests/support/RoadsFixture.h"
#include "tests/support/ServiceDoubles.h"

namespace {

using DataExtractionUtil::LayerIdToFSGraphicFeatureClassHash;
using testing_support::FailingSyncLayer;

// A carrier of the description that does not free it (the test keeps the descriptions).
ComPtr<IUnknown> Carry(FSGraphicFeatureClass& layer) {
    ComPtr<IUnknown> carrier;
    // The carrier holds a plain pointer to the layer, so the layer has to be alive whenever the
    // description is read back from the carrier.
    EXPECT_EQ(CreateDescriptionCarrier(&layer, nullptr, &carrier), S_OK);
    return carrier;
}

// Builds a sync layer with the properties that decide what GetGfcHash does with it: id, flag,
// kind, carried description and access control. A test that does not care about access control
// passes null for it.
ComPtr<ISyncLayer> SyncLayer(LONG id, VARIANT_BOOL flag, LONG kind, IUnknown* carrier,
                             IOwnershipBasedAccessControl* obac) {
    ComPtr<ISyncLayer> layer;
    EXPECT_EQ(AfCreateInstance(CLSID_SyncLayer, layer), S_OK);
    layer->put_ID(id);
    layer->put_Flag(flag);
    layer->put_Kind(kind);
    layer->putref_Description(carrier);
    layer->putref_OwnershipBasedAccessControl(obac);
    return layer;
}

// A new object on each call, so tests can tell by pointer which layer's access control was
// returned. It also serves as an example of an object that carries no description.
ComPtr<IOwnershipBasedAccessControl> NewObac() {
    ComPtr<IOwnershipBasedAccessControl> obac;
    EXPECT_EQ(AfCreateInstance(CLSID_OwnershipBasedAccessControl, obac), S_OK);
    return obac;
}

FSGraphicFeatureClass* Described(const LayerIdToFSGraphicFeatureClassHash& hash, LONG id) {
    // The hash lends its pointer without adding a reference, so nothing is released here. The
    // reference counts compared in the hash test would drift if a lookup added one.
    IUnknown* carrier = nullptr;
    if (!hash.Lookup(id, carrier)) return nullptr;
    FSGraphicFeatureClass* layer = nullptr;
    EXPECT_EQ(DataExtractionUtil::GetFSGraphicFeatureClass(carrier, &layer), S_OK);
    return layer;
}

// Counts the references an object holds: one added and taken away again.
ULONG References(IUnknown* object) {
    object->AddRef();
    // Release returns the count that remains. The number means little alone; tests compare it with
    // an earlier reading of the same object.
    return object->Release();
}

TEST(ExtractionHelpers, GfcHashKeepsTheLastLayerOfEachIdAndTheFirstKeptLayersAccessControl) {
    FSGraphicFeatureClass a, b, c, d, skipped;
    // These two carriers are kept in variables because their reference counts are read later: A's
    // is replaced in the hash, and C's is the one that replaces it.
    ComPtr<IUnknown> carrierA = Carry(a), carrierC = Carry(c);
    ComPtr<IOwnershipBasedAccessControl> obacSkipped = NewObac(), obacA = NewObac(), obacB = NewObac();
    ComPtr<ISyncLayer> layerB = SyncLayer(7, 0, 0, Carry(b), obacB);
    ComPtr<IUnknown> notALayer;
    // A COM object that is no sync layer, asked for as plain IUnknown so that it can go into the
    // array.
    ASSERT_EQ(AfCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, IUnknown::iid, reinterpret_cast<void**>(&notALayer)),
              S_OK);
    // An element is kept when it is a sync layer, its queries succeed, its flag is 0 and its kind
    // is not 1. That leaves A under 5, B under 7, C under 5 again and D under 9. C has kind 2, so
    // it is kept and takes A's place, which makes three entries out of four kept layers.
    std::vector<ComPtr<IUnknown>> elements = {
        nullptr,
        notALayer,
        SyncLayer(1, VARIANT_TRUE, 0, Carry(skipped), obacSkipped),  // flag set
        SyncLayer(2, 1, 0, Carry(skipped), obacSkipped),             // any non-zero flag
        SyncLayer(3, 0, 1, Carry(skipped), obacSkipped),             // kind 1
        FailingSyncLayer::Create(SyncLayer(4, 0, 0, Carry(skipped), obacSkipped), FailingSyncLayer::Fails::Kind, 0),
        SyncLayer(5, 0, 0, carrierA, obacA),
        layerB,
        // Their queries fail after writing 7: neither may take B's place.
        FailingSyncLayer::Create(SyncLayer(8, 0, 0, Carry(skipped), obacB), FailingSyncLayer::Fails::ID, 7),
        FailingSyncLayer::Create(SyncLayer(7, 0, 0, Carry(skipped), obacB), FailingSyncLayer::Fails::Flag, 0),
        SyncLayer(5, 0, 2, carrierC, obacB),
        SyncLayer(9, 0, 0, Carry(d), obacB),
    };
    ComPtr<IArray> layers;
    ASSERT_EQ(AfCreateInstance(CLSID_Array, layers), S_OK);
    for (const auto& e : elements) layers->Add(e.Get());

    // Read before the hash exists, so it covers only the references of the test and of the sync
    // layer.
    const ULONG heldA = References(carrierA);
    {
        LayerIdToFSGraphicFeatureClassHash hash;
        ComPtr<IOwnershipBasedAccessControl> obac;
        ASSERT_EQ(DataExtractionUtil::GetGfcHash(layers.Get(), hash, &obac), S_OK);
        // A is the first layer that is kept. The skipped layers before it carry obacSkipped, and
        // later replacing A's entry under 5 does not change the access control already chosen.
        EXPECT_EQ(obac.Get(), obacA.Get());
        EXPECT_EQ(hash.GetCount(), 3);
        // The entries arrive as 5, 7, 5 again and 9. The second 5 only replaces a value, so 9 is
        // the third entry and the one that makes the table grow.
        EXPECT_EQ(hash.GetBucketCount(), 7) << "grown on the third entry";
        EXPECT_EQ(Described(hash, 5), &c);
        EXPECT_EQ(Described(hash, 7), &b);
        EXPECT_EQ(Described(hash, 9), &d);
        // Id 4 belongs to the layer whose kind query fails and id 8 to the one whose id query
        // fails, so neither may show up under its own number either.
        for (LONG id : {1, 2, 3, 4, 8}) EXPECT_EQ(Described(hash, id), nullptr) << id;
        EXPECT_EQ(References(carrierA), heldA) << "the replaced carrier is released";
        // This reading includes the reference the hash holds on C. The two later checks compare
        // against it.
        const ULONG heldC = References(carrierC);

        // A move hands the reference over without adding one, so C's count must still equal heldC
        // afterwards.
        LayerIdToFSGraphicFeatureClassHash moved(std::move(hash));
        EXPECT_EQ(Described(moved, 5), &c);
        EXPECT_EQ(hash.GetCount(), 0);  // NOLINT(bugprone-use-after-move): a move leaves it empty
        EXPECT_EQ(hash.SetAt(5, carrierA), S_OK) << "an emptied hash takes entries again";
        EXPECT_EQ(References(carrierC), heldC);
        // Assigning an empty hash must let go of the entries held so far, which takes C's count
        // down by exactly one.
        moved = LayerIdToFSGraphicFeatureClassHash();
        EXPECT_EQ(References(carrierC), heldC - 1);
    }
    // The block has ended and with it the hash that took carrierA again through SetAt, so that
    // reference must be gone as well.
    EXPECT_EQ(References(carrierA), heldA);

    // A null array changes nothing.
    LayerIdToFSGraphicFeatureClassHash hash;
    // A non-null start value shows that the call does not even clear the pointer. Callers that
    // pass a null array keep what they had.
    IOwnershipBasedAccessControl* obac = obacB.Get();
    EXPECT_EQ(DataExtractionUtil::GetGfcHash(nullptr, hash, &obac), S_OK);
    EXPECT_EQ(obac, obacB.Get());
    EXPECT_EQ(hash.GetCount(), 0);
}

TEST(ExtractionHelpers, GfcHashThatCannotGrowFailsAndKeepsNoReference) {
    FSGraphicFeatureClass description;
    ComPtr<IUnknown> carrier = Carry(description);
    ComPtr<IArray> layers;
    ASSERT_EQ(AfCreateInstance(CLSID_Array, layers), S_OK);
    // Four entries make the table grow during the run, since growth comes with the third. All four
    // share one carrier, so a single count shows any reference left behind.
    for (LONG id = 1; id <= 4; ++id) layers->Add(SyncLayer(id, 0, 0, carrier, nullptr));
    const ULONG held = References(carrier);
    std::set<HRESULT> results;
    bool everyAllocationFailed = false;
    // Fails the first allocation, then the second, and so on, with a new hash each time. The limit
    // of 100 only keeps a faulty run from going on for ever.
    for (int nth = 1; nth < 100 && !everyAllocationFailed; ++nth) {
        const int64_t attempts = com::AllocationAttempts();
        HRESULT hr;
        {
            // Created before the failure is armed, so the numbering covers only the allocations
            // made from here on.
            LayerIdToFSGraphicFeatureClassHash hash;
            com::ScopedAllocationFailure fail(nth);
            // The access control is optional, so null is accepted for it.
            hr = DataExtractionUtil::GetGfcHash(layers.Get(), hash, nullptr);
            // True once the run made fewer attempts than nth, meaning the planned failure was
            // never reached. If a full run needs k allocations, this happens at nth = k + 1, and
            // that run succeeds.
            everyAllocationFailed = com::AllocationAttempts() - attempts < nth;
        }
        results.insert(hr);
        // The hash has been destroyed by now, so a half-filled one must have released what it
        // took, whichever allocation failed.
        EXPECT_EQ(References(carrier), held) << nth;
    }
    EXPECT_TRUE(everyAllocationFailed);
    // S_OK comes from the last run and E_OUTOFMEMORY from the ones before. Any other code would
    // mean a failed allocation was reported as something else.
    EXPECT_EQ(results, (std::set<HRESULT>{S_OK, E_OUTOFMEMORY}));
}

TEST(ExtractionHelpers, DescriptionsComeOnlyFromTheirCarriers) {
    FSGraphicFeatureClass layer;
    FSGraphicFeatureClass* out = &layer;
    EXPECT_EQ(DataExtractionUtil::GetFSGraphicFeatureClass(Carry(layer), &out), S_OK);
    EXPECT_EQ(out, &layer);

    ComPtr<IMemoryBlob> blob;
    ASSERT_EQ(AfCreateInstance(CLSID_MemoryBlob, blob), S_OK);
    const BYTE bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    blob->ImportFromMemory(bytes, sizeof bytes);
    ComPtr<IUnknown> notACarrier = NewObac();
    struct Case {
        IUnknown* object;
        FSGraphicFeatureClass** out;
        HRESULT result;
    } cases[] = {
        {nullptr, &out, E_POINTER},
        {Carry(layer), nullptr, E_POINTER},
        {notACarrier, &out, E_POINTER},
        {blob, &out, E_INVALIDARG},  // a blob's bytes are no description
    };
    for (const Case& c : cases) {
        // Set to a real address before each call, so a null afterwards proves that the call
        // cleared it on failure.
        out = &layer;
        EXPECT_EQ(DataExtractionUtil::GetFSGraphicFeatureClass(c.object, c.out), c.result);
        // With a null out pointer there is nothing to look at: out is then still the address set
        // above.
        if (c.out) {
            EXPECT_EQ(out, nullptr);
        }
    }
}

// Sets up three datasets but a replica description of only two. Notes exists in the workspace
// without being named, so it stands for a dataset the description does not know.
class ReplicaDatasetsTest : public gdbtest::LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        m_roads = gdbtest::NewRoads(m_ws.Get());
        m_owners = NewTable(m_ws.Get(), u"Owners");
        m_notes = NewTable(m_ws.Get(), u"Notes");
        ComPtr<IEnumNameEdit> names;
        ASSERT_EQ(AfCreateInstance(CLSID_NamesEnumerator, names), S_OK);
        // The order matters: roads becomes index 0 and owners index 1, and the tests use these
        // numbers.
        for (IUnknown* dataset : {static_cast<IUnknown*>(m_roads.Get()), static_cast<IUnknown*>(m_owners.Get())}) {
            ComPtr<IName> name;
            ComPtr<IDataset>(dataset)->get_FullName(&name);
            names->Add(name);
        }
        ComPtr<IName> target;
        ComPtr<IDataset>(NewWorkspace("target.geodatabase").Get())->get_FullName(&target);
        ASSERT_EQ(AfCreateInstance(CLSID_ReplicaDescription, m_description), S_OK);
        ASSERT_EQ(m_description->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(target.Get()),
                                      tavoModelTypeFullGeodatabase),
                  S_OK);
    }
    ComPtr<IFeatureClass> m_roads;
    ComPtr<ITable> m_owners, m_notes;
    ComPtr<IReplicaDescription> m_description;
};

TEST_F(ReplicaDatasetsTest, TheDescriptionAttachedToADescribedDataset) {
    FSGraphicFeatureClass roads;
    ComPtr<IReplicaDescriptionSources> sources(m_description.Get());
    // Attaches a description to index 0, the roads. Owners at index 1 stays without one until the
    // end of the test.
    ASSERT_EQ(sources->putref_SourceObject(0, Carry(roads)), S_OK);
    ComPtr<IDataset> roadsDataset(m_roads.Get()), owners(m_owners.Get()), notes(m_notes.Get());
    struct Case {
        IDataset* dataset;
        HRESULT indexResult;
        LONG index;
        HRESULT result;
        FSGraphicFeatureClass* layer;
    } cases[] = {
        {roadsDataset, S_OK, 0, S_OK, &roads},
        {owners, S_OK, 1, S_OK, nullptr},          // nothing attached
        {notes, S_FALSE, -1, S_FALSE, nullptr},    // not described
    };
    for (const Case& c : cases) {
        // Neither 99 nor the preset layer below is an answer any of these cases expects to keep by
        // accident, except that roads must return that same layer. For notes, the call has to
        // write -1 and null itself.
        LONG index = 99;
        EXPECT_EQ(DataExtractionUtil::GetDatasetIndex(c.dataset, m_description, &index), c.indexResult);
        EXPECT_EQ(index, c.index);
        FSGraphicFeatureClass* layer = &roads;
        EXPECT_EQ(DataExtractionUtil::GetFSGraphicFeatureClassForDataset(c.dataset, m_description, &layer), c.result);
        EXPECT_EQ(layer, c.layer);
    }

    // An attached object that carries no description.
    ASSERT_EQ(sources->putref_SourceObject(1, NewObac()), S_OK);
    FSGraphicFeatureClass* layer = &roads;
    EXPECT_EQ(DataExtractionUtil::GetFSGraphicFeatureClassForDataset(owners, m_description, &layer), E_POINTER);
    EXPECT_EQ(layer, nullptr);
    // 0 would be a valid index, so a failing call must overwrite it with -1.
    LONG index = 0;
    EXPECT_EQ(DataExtractionUtil::GetDatasetIndex(nullptr, m_description, &index), E_POINTER);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(DataExtractionUtil::GetDatasetIndex(owners, nullptr, &index), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::GetFSGraphicFeatureClassForDataset(owners, m_description, nullptr), E_POINTER);
}

TEST_F(ReplicaDatasetsTest, OnlyUntrustedTextIsEncoded) {
    FSGraphicFeatureClass layer, withoutXss, failing;
    ASSERT_EQ(Describe(layer, ComPtr<ITable>(m_roads.Get()).Get()), S_OK);
    // Describes the same table but with an XSS helper that reports failure, so the error can be
    // followed out to the caller.
    ASSERT_EQ(failing.InitTableOrFClass(3, ComPtr<ITable>(m_roads.Get()).Get(), m_obac.Get(), nullptr, nullptr, u"", -1, 0,
                                        -1, testing_support::FailingXssPrevention::Create(), nullptr, nullptr),
              S_OK);
    layer.SetTrustedFields({u"EDITOR"});
    FSPropertyInfo *name = nullptr, *lanes = nullptr, *editor = nullptr;
    layer.GetPropertyInfo(1, name);
    layer.GetPropertyInfo(2, lanes);
    layer.GetPropertyInfo(6, editor);
    const char16_t* markup = u"<script>x()</script>";
    const char16_t* encoded = u"&lt;script&gt;x()&lt;/script&gt;";
    // Encoding needs a layer, a property that is an untrusted text field and a value that is a
    // text; otherwise the value passes with S_OK. The editor case succeeds even with withoutXss,
    // which was never given trusted fields, so the trust is read from the property and not from
    // the layer passed.
    struct Case {
        FSGraphicFeatureClass* layer;
        FSPropertyInfo* property;
        Variant value;
        HRESULT result;
        Variant expected;
    } cases[] = {
        {&layer, name, Variant(markup), S_OK, Variant(encoded)},
        {&layer, editor, Variant(markup), S_OK, Variant(markup)},   // trusted
        {&layer, lanes, Variant(markup), S_OK, Variant(markup)},    // not a text field
        {&layer, name, Variant(LONG(4)), S_OK, Variant(LONG(4))},  // not a text
        {nullptr, name, Variant(markup), S_OK, Variant(markup)},
        {&layer, nullptr, Variant(markup), S_OK, Variant(markup)},
        {&withoutXss, name, Variant(markup), E_POINTER, Variant(markup)},
        {&withoutXss, editor, Variant(markup), S_OK, Variant(markup)},
        {&failing, name, Variant(markup), E_FAIL, Variant(markup)},
    };
    // The loop variable is not const because the value is encoded in place. In the two failing
    // cases it must still equal the original markup.
    for (Case& c : cases) {
        EXPECT_EQ(DataExtractionUtil::EncodeMaliciousContent(c.layer, c.property, c.value), c.result);
        EXPECT_TRUE(c.value == c.expected);
    }
}

TEST(ExtractionHelpers, ProcessGeometryDensifiesTrueCurvesAndGeneralises) {
    // The path runs straight from (-5, 0) to (0, 0) and then along an arc through (5, 5) to (10,
    // 0). That is a half circle of radius 5 around (5, 0), stored with 3 vertices in all.
    const std::pair<double, double> through{5, 5}, to{10, 0};
    // Both shapes come from lambdas because ProcessGeometry changes its geometry in place, so each
    // case needs one of its own.
    const auto arc = [&] { return gdbtest::NewPolyline({{-5, 0}, {0, 0}}, &through, &to); };
    // The middle vertex lies 0.1 off the straight line between the ends. An offset of 0.5 removes
    // it and leaves 2 vertices; an offset of 0.05 keeps all 3.
    const auto bent = [] { return gdbtest::NewPolyline({{0, 0}, {5, 0.1}, {10, 0}}); };
    struct Case {
        const char* what;
        ComPtr<IGeometry> geometry;
        SHORT densify;
        double offset;
        VARIANT_BOOL curvesAfter;
        LONG verticesAfter;  // -1: more than before
    } cases[] = {
        {"densified", arc(), VARIANT_TRUE, 0.0, VARIANT_FALSE, -1},
        {"only -1 densifies", arc(), 1, 0.0, VARIANT_TRUE, 3},
        {"nothing asked", arc(), 0, 0.0, VARIANT_TRUE, 3},
        {"a negative offset is not applied", arc(), 0, -1.0, VARIANT_TRUE, 3},
        {"no curves to densify", bent(), VARIANT_TRUE, 0.0, VARIANT_FALSE, 3},
        {"generalised", bent(), 0, 0.5, VARIANT_FALSE, 2},
        {"kept within the offset", bent(), VARIANT_TRUE, 0.05, VARIANT_FALSE, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataExtractionUtil::ProcessGeometry(c.geometry, c.densify, c.offset), S_OK) << c.what;
        // 5 is neither VARIANT_TRUE nor VARIANT_FALSE, so the comparison fails if the call leaves
        // it untouched.
        VARIANT_BOOL curves = 5;
        ComPtr<ISegmentCollection>(c.geometry.Get())->HasNonLinearSegments(&curves);
        EXPECT_EQ(curves, c.curvesAfter) << c.what;
        LONG vertices = 0;
        ComPtr<IPointCollection>(c.geometry.Get())->get_PointCount(&vertices);
        if (c.verticesAfter < 0) {
            // The exact count depends on how finely the arc is divided, so only a clear increase
            // over the 3 vertices is required.
            EXPECT_GT(vertices, 10) << c.what;
        } else {
            EXPECT_EQ(vertices, c.verticesAfter) << c.what;
        }
    }
    // Neither a missing geometry nor a point can be densified or generalised. Both count as
    // success, so callers need not sort them out first.
    EXPECT_EQ(DataExtractionUtil::ProcessGeometry(nullptr, VARIANT_TRUE, 1.0), S_OK);
    EXPECT_EQ(DataExtractionUtil::ProcessGeometry(gdbtest::NewPoint(1, 2), VARIANT_TRUE, 1.0), S_OK);

    // The feature's own geometry, through the feature.
    FSGraphicFeature feature(tavoGFSObjectStateFeature);
    // The feature has no geometry yet, and that is no error either.
    EXPECT_EQ(feature.ProcessGeometry(VARIANT_TRUE, 0.0), S_OK);
    ComPtr<IGeometry> shape = arc();
    feature.SetGeometry(shape);
    EXPECT_EQ(feature.ProcessGeometry(VARIANT_TRUE, 0.0), S_OK);
    VARIANT_BOOL curves = VARIANT_TRUE;
    // Asks the test's own pointer: the feature keeps the geometry it was given and not a copy, so
    // the densified result is visible here.
    ComPtr<ISegmentCollection>(shape.Get())->HasNonLinearSegments(&curves);
    EXPECT_EQ(curves, VARIANT_FALSE);
}

}  // namespace
