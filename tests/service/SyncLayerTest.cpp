/*
 * Checks who owns an opaque description once it is wrapped in a reference-counted carrier, and how
 * a sync layer keeps such a carrier. The descriptions live on the test's stack and their deleter
 * only counts, so the moment of freeing can be read from the counter after each reference is
 * dropped.
 */
#include <gtest/gtest.h>

#include "platform/service/DescriptionCarrier.h"
#include "platform/service/SyncLayer.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

// A description the platform does not know, counting how often it is freed.
struct Description {
    // A count and not a flag, so that freeing twice shows as 2.
    int freed = 0;
};
void Free(void* description) { ++static_cast<Description*>(description)->freed; }

ComPtr<IUnknown> Carry(Description& d, DescriptionDeleter deleter = Free) {
    ComPtr<IUnknown> carrier;
    EXPECT_EQ(CreateDescriptionCarrier(&d, deleter, &carrier), S_OK);
    return carrier;
}

TEST(DescriptionCarrier, HandsOutTheDescriptionAndFreesItWithTheLastReference) {
    Description d;
    ComPtr<IUnknown> carrier = Carry(d);
    ComPtr<IMemoryBlob> blob(carrier.Get());
    ASSERT_TRUE(blob);
    void* data = nullptr;
    // 7 is there to be overwritten: the carrier reports size 0, as it is only given a pointer.
    ULONG size = 7;
    EXPECT_EQ(blob->GetRawData(&data, &size), S_OK);
    EXPECT_EQ(data, &d);
    EXPECT_EQ(size, 0u);
    char bytes[4] = {};
    // Importing is refused, and the next read shows that the description was not replaced.
    EXPECT_EQ(blob->ImportFromMemory(bytes, sizeof bytes), E_NOTIMPL);
    blob->GetRawData(&data, &size);
    EXPECT_EQ(data, &d);

    carrier.Reset();
    EXPECT_EQ(d.freed, 0);  // the blob side still holds it
    blob.Reset();
    EXPECT_EQ(d.freed, 1);

    // Without a deleter the description stays its builder's.
    Description kept;
    // The returned carrier is dropped at the end of this statement, which would have called a
    // deleter if there were one.
    Carry(kept, nullptr);
    EXPECT_EQ(kept.freed, 0);
}

TEST(DescriptionCarrier, RefusesNullPointers) {
    Description d;
    ComPtr<IUnknown> carrier;
    EXPECT_EQ(CreateDescriptionCarrier(nullptr, Free, &carrier), E_POINTER);
    EXPECT_FALSE(carrier);
    EXPECT_EQ(CreateDescriptionCarrier(&d, Free, nullptr), E_POINTER);
    // A refused creation does not take the description over, so it is still the caller's to free.
    EXPECT_EQ(d.freed, 0);
}

TEST(SyncLayer, KeepsFlagKindAndTheCarrierOfItsDescription) {
    ComPtr<ISyncLayer> layer;
    ASSERT_EQ(AfCreateInstance(CLSID_SyncLayer, layer), S_OK);
    VARIANT_BOOL flag = 5;
    LONG kind = 5;
    ComPtr<IUnknown> carrier;
    EXPECT_EQ(layer->get_Flag(&flag), S_OK);
    EXPECT_EQ(layer->get_Kind(&kind), S_OK);
    EXPECT_EQ(layer->get_Description(&carrier), S_FALSE);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(kind, 0);
    EXPECT_FALSE(carrier);

    // The flag is kept as given: callers tell -1 from other non-zero values.
    layer->put_Flag(1);
    layer->put_Kind(1);
    layer->get_Flag(&flag);
    layer->get_Kind(&kind);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(kind, 1);

    Description first, second;
    // The temporary ComPtr ends with the statement, which leaves the layer's reference as the only
    // one.
    layer->putref_Description(Carry(first));
    EXPECT_EQ(first.freed, 0);  // the layer holds it
    ASSERT_EQ(layer->get_Description(&carrier), S_OK);
    void* data = nullptr;
    ULONG size = 0;
    ComPtr<IMemoryBlob>(carrier.Get())->GetRawData(&data, &size);
    EXPECT_EQ(data, &first);
    // Has to go before the replacement below, or this reference would keep the first carrier alive
    // and the count at 0.
    carrier.Reset();

    layer->putref_Description(Carry(second));
    EXPECT_EQ(first.freed, 1);  // replaced: its carrier went with the layer's reference
    // Released by hand, because second is declared after the layer and would be destroyed before
    // it.
    layer.Reset();
    EXPECT_EQ(second.freed, 1);
}

TEST(SyncLayer, HandsOutTheAccessControlItIsGiven) {
    ComPtr<ISyncLayer> layer;
    ASSERT_EQ(AfCreateInstance(CLSID_SyncLayer, layer), S_OK);
    ComPtr<IOwnershipBasedAccessControl> out;
    EXPECT_EQ(layer->get_OwnershipBasedAccessControl(&out), S_FALSE);
    EXPECT_FALSE(out);
    EXPECT_EQ(layer->get_OwnershipBasedAccessControl(nullptr), E_POINTER);

    ComPtr<IOwnershipBasedAccessControl> obac;
    ASSERT_EQ(AfCreateInstance(CLSID_OwnershipBasedAccessControl, obac), S_OK);
    EXPECT_EQ(layer->putref_OwnershipBasedAccessControl(obac.Get()), S_OK);
    ASSERT_EQ(layer->get_OwnershipBasedAccessControl(&out), S_OK);
    EXPECT_EQ(out.Get(), obac.Get());
    out.Reset();
    // Null takes the access control away again, and the layer then answers like a new one.
    layer->putref_OwnershipBasedAccessControl(nullptr);
    EXPECT_EQ(layer->get_OwnershipBasedAccessControl(&out), S_FALSE);
    EXPECT_FALSE(out);
}

}  // namespace
