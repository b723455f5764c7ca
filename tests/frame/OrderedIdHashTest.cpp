#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/OrderedIdHash.h"

namespace {

using tavo::OrderedIdHash;
using Ids = std::vector<LONG>;

TEST(OrderedIdHash, HashesTheFourBytesOfAnIdWithFnv1a) {
    // FNV-1a 64 of the bytes 01 00 00 00, and of FF FF FF FF.
    EXPECT_EQ(tavo::HashId(1), 0xad2aca7747985764ULL);
    EXPECT_EQ(tavo::HashId(-1), 0x994f76653e2a3951ULL);
    EXPECT_EQ(tavo::HashId(0x01020304), 0xb345225e3644edb5ULL);
}

// In 8 buckets ids 1, 9, 17 and 65 share one (as do 7 and 15, and -1 with none of
// these); in 64 buckets only 1 and 65 still do.
struct OrderCase {
    const char* name;
    Ids inserted;
    Ids order;
    size_t buckets;
};

class OrderedIdHashOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderedIdHashOrder, WalksInTheOrderItsBucketsGive) {
    const OrderCase& c = GetParam();
    OrderedIdHash<LONG> hash;
    for (LONG id : c.inserted) hash.Insert(id, id * 10);
    EXPECT_EQ(hash.Ids(), c.order);
    EXPECT_EQ(hash.BucketCount(), c.buckets);
    hash.ForEach([&](LONG id, const LONG& value) { EXPECT_EQ(value, id * 10); });
    for (LONG id : c.inserted) {
        ASSERT_NE(hash.Find(id), nullptr) << id;
        EXPECT_EQ(*hash.Find(id), id * 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedIdHashOrder,
    ::testing::Values(
        OrderCase{"EightIdsInEightBucketsKeepTheirOrder", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, 8},
        OrderCase{"ASharedBucketPutsTheNewIdFirst", {1, 9}, {9, 1}, 8},
        OrderCase{"ABucketStaysTogether", {1, 2, 9, 3, 17}, {17, 9, 1, 2, 3}, 8},
        OrderCase{"NegativeIds", {-1, 7, 15, 2}, {-1, 15, 7, 2}, 8},
        OrderCase{"TheFirstIdAgainChangesNothing", {1, 9, 1}, {9, 1}, 8},
        // The ninth id grows the table to 64 buckets; the walk from the front leaves 65
        // where it was, keeps 9 (now alone), and puts 1 in front of 65, its bucket again.
        OrderCase{"GrowthRegroupsIdsThatStillCollide", {1, 9, 65, 2, 3, 4, 5, 6, 7}, {1, 65, 9, 2, 3, 4, 5, 6, 7}, 64},
        OrderCase{"GrowthKeepsTheOrderOfIdsThatNoLongerCollide", {1, 9, 2, 3, 4, 5, 6, 7, 8}, {9, 1, 2, 3, 4, 5, 6, 7, 8},
                  64}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(OrderedIdHash, GrowsEightTimesBelow512BucketsThenToThePowerOfTwoThatHoldsTheCount) {
    OrderedIdHash<int> hash;
    struct Step {
        LONG count;
        size_t buckets;
    } steps[] = {{8, 8}, {9, 64}, {64, 64}, {65, 512}, {512, 512}, {513, 1024}, {1024, 1024}, {1025, 2048}};
    LONG inserted = 0;
    for (const Step& step : steps) {
        while (inserted < step.count) hash.Insert(++inserted, 0);
        EXPECT_EQ(hash.Count(), step.count);
        EXPECT_EQ(hash.BucketCount(), step.buckets) << "at " << step.count << " entries";
    }
    // Every id is still found after the regroupings, and the walk holds each once.
    Ids ids = hash.Ids();
    EXPECT_EQ(ids.size(), 1025u);
    for (LONG id = 1; id <= 1025; ++id) EXPECT_NE(hash.Find(id), nullptr) << id;
}

TEST(OrderedIdHash, InsertKeepsTheFirstValueAndRemoveLeavesTheOthersInOrder) {
    OrderedIdHash<std::string> hash;
    EXPECT_TRUE(hash.Insert(1, "one").second);
    EXPECT_TRUE(hash.Insert(9, "nine").second);
    EXPECT_TRUE(hash.Insert(17, "seventeen").second);
    auto again = hash.Insert(9, "other");
    EXPECT_FALSE(again.second);
    EXPECT_EQ(*again.first, "nine");
    EXPECT_EQ(hash.Ids(), (Ids{17, 9, 1}));

    // The first of a bucket, then one from its middle; a removed id is gone and comes back
    // as any new id does.
    EXPECT_TRUE(hash.Remove(17));
    EXPECT_EQ(hash.Ids(), (Ids{9, 1}));
    EXPECT_FALSE(hash.Remove(17));
    EXPECT_EQ(hash.Find(17), nullptr);
    hash.Insert(2, "two");
    EXPECT_TRUE(hash.Remove(1));
    EXPECT_EQ(hash.Ids(), (Ids{9, 2}));
    hash.Insert(1, "one again");
    EXPECT_EQ(hash.Ids(), (Ids{1, 9, 2}));
    EXPECT_EQ(*hash.Find(1), "one again");
    EXPECT_EQ(hash.Count(), 3);
}

}  // namespace
