/*
 * Pins down the hash values, bucket placement, walk order and failure behaviour of several hash
 * tables. Expected hashes are written as constants, so a change to a hash function shows up
 * directly and not only as a changed walk order. The tables of fixed size keep 17 buckets, while
 * DynamicHash moves through a list of sizes as it fills; in both, a walk goes bucket by bucket, by
 * ascending hash within a bucket, and by arrival among equal hashes. Allocation failures are
 * forced in a scope, and heap block counts taken before and after show that nothing is left
 * behind. The LongBoolKeyUnknownHash tests follow reference counts instead, since that table owns
 * a reference to each value.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "frame/DynamicHash.h"
#include "frame/Hash.h"
#include "frame/LongBoolKeyUnknownHash.h"
#include "frame/StringHash.h"
#include "frame/WStringNoCaseHash.h"
#include "tests/support/CountingUnknown.h"

namespace {

using testing_support::CountingUnknown;

// Collects the keys in the order the iterator gives them, which is what the order tests compare.
// The decay turns the type returned by Key() into a plain value type that a vector can store.
template <typename Table>
auto WalkKeys(const Table& table) {
    std::vector<std::decay_t<decltype(table.begin()->Key())>> keys;
    for (const auto& entry : table) keys.push_back(entry.Key());
    return keys;
}

// ---- Hash ----

TEST(HashProc, KeysOfFourAndEightBytes) {
    // A four-byte key is its own hash, taken as unsigned, so -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(HashProc<LONG>(0), 0u);
    EXPECT_EQ(HashProc<LONG>(7), 7u);
    EXPECT_EQ(HashProc<LONG>(-1), 0xFFFFFFFFu);
    struct Case {
        LONGLONG key;
        ULONG hash;
    };
    // djb2 over the eight bytes, lowest first, worked out apart from the code.
    const Case cases[] = {
        {0, 0x7BB34A05},
        {1, 0x67F51EE6},
        {-1, 0x63F2EE7D},
        {0x0102030405060708, 0x06F54729},
        {static_cast<LONGLONG>(0x8000000000000000ull), 0x7BB34A85},
    };
    // The last case shows the byte order and that bytes count as unsigned: 0x80 is the top byte,
    // comes last and is simply added, so 0x7BB34A05 becomes 0x7BB34A85.
    for (const Case& c : cases) EXPECT_EQ(HashProc<LONGLONG>(c.key), c.hash) << c.key;
    // An interface pointer used as key is an 8-byte key.
    EXPECT_EQ(HashProc(reinterpret_cast<IUnknown*>(uintptr_t{1})), 0x67F51EE6u);
}

TEST(Hash, SetAtLookupAndReplace) {
    Hash<LONG, LONG, LONG, LONG> h;
    EXPECT_EQ(h.BucketCount(), 17);
    EXPECT_EQ(h.SetAt(5, 50), 0);
    // 22 % 17 is 5, so this key shares a bucket with key 5 and must still be a separate entry.
    EXPECT_EQ(h.SetAt(22, 220), 0);
    // SetAt returns 1 when it replaced the value of an existing key and 0 when it added an entry;
    // the count stays at 2.
    EXPECT_EQ(h.SetAt(5, 51), 1);
    EXPECT_EQ(h.Count(), 2);
    // A value no entry holds, so the miss below can show that Lookup leaves its output alone.
    LONG out = -9;
    EXPECT_EQ(h.Lookup(6, out), 0);
    EXPECT_EQ(out, -9);
    EXPECT_EQ(h.Lookup(5, out), 1);
    EXPECT_EQ(out, 51);
    EXPECT_EQ(h.Lookup(22, out), 1);
    EXPECT_EQ(out, 220);
}

TEST(Hash, WalkIsBucketOrderThenAscendingHash) {
    // 0, 17, 34 and -1 (hash 0xFFFFFFFF = 17 * 252645135) all fall in bucket 0.
    Hash<LONG, LONG, bool, bool> h;
    // The keys go in out of order, so the expected walk cannot come from the order of insertion.
    // Key 1 comes last because it is alone in bucket 1.
    for (LONG key : {-1, 34, 1, 17, 0}) h.SetAt(key, true);
    EXPECT_EQ(WalkKeys(h), (std::vector<LONG>{0, 17, 34, -1, 1}));
}

TEST(Hash, EqualHashKeysKeepTheOrderTheyCameIn) {
    // Byte 6 one higher and byte 7 33 lower leave djb2 unchanged: both hash to 0x7BB34A26.
    const LONGLONG a = 0x2100000000000000, b = 0x0001000000000000;
    // Both keys add 33 (0x21) to the zero key's 0x7BB34A05: a through its last byte, b through a 1
    // in the byte before, which is multiplied by 33 once more.
    ASSERT_EQ(HashProc(a), 0x7BB34A26u);
    ASSERT_EQ(HashProc(b), 0x7BB34A26u);
    Hash<LONGLONG, LONGLONG, LONG, LONG> ab, ba;
    ab.SetAt(a, 1);
    ab.SetAt(b, 2);
    ba.SetAt(b, 2);
    ba.SetAt(a, 1);
    EXPECT_EQ(WalkKeys(ab), (std::vector<LONGLONG>{a, b}));
    EXPECT_EQ(WalkKeys(ba), (std::vector<LONGLONG>{b, a}));
    LONG out = 0;
    // The hash alone cannot settle this lookup: the entry for a has the same hash and stands
    // first, so the keys must be compared too.
    EXPECT_EQ(ab.Lookup(b, out), 1);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(ab.Lookup(a, out), 1);
    EXPECT_EQ(out, 1);
}

TEST(Hash, RemoveAllKeepsTheBucketsAndFreesTheEntries) {
    // Heap blocks are compared with this starting count, so blocks that were live before the test
    // do not matter.
    const int64_t live = com::LiveBlocks(com::AllocationKind::Heap);
    {
        Hash<LONG, LONG, LONG, LONG> h;
        // A hundred entries in 17 buckets make chains of several entries, and RemoveAll has to
        // free each chain to its end.
        for (LONG k = 0; k < 100; ++k) h.SetAt(k, k);
        h.RemoveAll();
        EXPECT_EQ(h.Count(), 0);
        EXPECT_EQ(h.BucketCount(), 17);
        EXPECT_EQ(h.begin(), h.end());
        EXPECT_EQ(com::LiveBlocks(com::AllocationKind::Heap), live + 1);  // the bucket array
        EXPECT_EQ(h.SetAt(3, 3), 0);
    }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::Heap), live);
}

TEST(Hash, HeapFailureThrows) {
    {
        com::ScopedAllocationFailure fail(1);
        // The extra parentheses keep the commas of the template arguments from splitting the
        // macro's arguments.
        EXPECT_THROW((Hash<LONG, LONG, LONG, LONG>()), std::bad_alloc);
    }
    Hash<LONG, LONG, LONG, LONG> h;
    h.SetAt(1, 1);
    {
        com::ScopedAllocationFailure fail(1);
        // The new entry cannot be allocated, so the insert throws and the count stays at 1.
        EXPECT_THROW(h.SetAt(2, 2), std::bad_alloc);
        EXPECT_EQ(h.SetAt(1, 10), 1);  // replacing allocates nothing
    }
    EXPECT_EQ(h.Count(), 1);
}

// ---- StringHash ----

TEST(StringHash, HashValuesAndBuckets) {
    struct Case {
        const OLECHAR* key;
        ULONG hash;
        ULONG bucket;
    };
    // h = h * 33 + unit, modulo 2^32, worked out apart from the code.
    const Case cases[] = {
        {u"", 0, 0},
        {nullptr, 0, 0},
        {u"a", 97, 12},
        {u"A", 65, 14},
        {u"abc", 108966, 13},
        {u"Parcels", 4173221962u, 14},  // wraps past 32 bits
        {u"OBJECTID", 1920524516, 6},
        {u"\u00C4", 196, 9},
    };
    // Trace for "abc": 97, then 97 * 33 + 98 = 3299, then 3299 * 33 + 99 = 108966, and 108966 % 17
    // = 13. A null key hashes like the empty one.
    for (const Case& c : cases) {
        EXPECT_EQ(StringHash<LONG>::HashKey(c.key), c.hash);
        EXPECT_EQ(c.hash % 17, c.bucket);
    }
}

TEST(StringHash, KeysCompareExactly) {
    StringHash<LONG> h;
    EXPECT_EQ(h.BucketCount(), 17);
    EXPECT_EQ(h.SetAt(u"a", 1), 0);
    // Case matters here: "a" and "A" are two entries, unlike with WStringNoCaseHash below.
    EXPECT_EQ(h.SetAt(u"A", 2), 0);
    EXPECT_EQ(h.SetAt(u"", 3), 0);
    EXPECT_EQ(h.SetAt(u"a", 4), 1);
    EXPECT_EQ(h.Count(), 3);
    LONG out = -1;
    EXPECT_EQ(h.Lookup(u"A", out), 1);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(h.Lookup(u"a", out), 1);
    EXPECT_EQ(out, 4);
    EXPECT_EQ(h.Lookup(nullptr, out), 1);  // a null key is the empty key
    EXPECT_EQ(out, 3);
    out = -1;
    EXPECT_EQ(h.Lookup(u"aa", out), 0);
    EXPECT_EQ(out, -1);
    // Bucket 0 (the empty key) comes first, then bucket 12 ("a"), then 14 ("A").
    EXPECT_EQ(WalkKeys(h), (std::vector<String>{u"", u"a", u"A"}));
}

TEST(StringHash, RemoveKey) {
    StringHash<LONG> h;
    h.SetAt(u"x", 1);
    EXPECT_EQ(h.RemoveKey(u"y"), 0);
    // Removal compares as exactly as lookup does, so the upper-case key finds nothing and "x"
    // stays.
    EXPECT_EQ(h.RemoveKey(u"X"), 0);
    EXPECT_EQ(h.RemoveKey(u"x"), 1);
    EXPECT_EQ(h.Count(), 0);
    LONG out = 0;
    EXPECT_EQ(h.Lookup(u"x", out), 0);
    EXPECT_EQ(h.RemoveKey(u"x"), 0);
}

TEST(StringHash, ChainOrderWithEqualHashes) {
    // "Aa" and "B@" both hash to 2242; "AP" (2225) and "BQ" (2259) share their bucket 15.
    StringHash<LONG> h;
    // "BQ" goes in first and is walked last, because the chain is sorted by hash; only "B@" and
    // "Aa", which tie, keep their order of arrival.
    for (const OLECHAR* key : {u"BQ", u"B@", u"AP", u"Aa"}) h.SetAt(key, 1);
    ASSERT_EQ(StringHash<LONG>::HashKey(u"Aa"), 2242u);
    ASSERT_EQ(StringHash<LONG>::HashKey(u"B@"), 2242u);
    EXPECT_EQ(WalkKeys(h), (std::vector<String>{u"AP", u"B@", u"Aa", u"BQ"}));
    LONG out = 0;
    EXPECT_EQ(h.Lookup(u"Aa", out), 1);
    EXPECT_EQ(h.Lookup(u"B@", out), 1);
    // Takes out the first of two entries with equal hashes; the second must stay linked and
    // reachable.
    EXPECT_EQ(h.RemoveKey(u"B@"), 1);
    EXPECT_EQ(h.Lookup(u"Aa", out), 1);
    h.SetAt(u"B@", 2);  // comes back after the key of equal hash
    EXPECT_EQ(WalkKeys(h), (std::vector<String>{u"AP", u"Aa", u"B@", u"BQ"}));
}

TEST(StringHash, TextValuesAndHeapFailure) {
    const int64_t live = com::LiveBlocks(com::AllocationKind::Heap);
    {
        StringHash<String> h;
        // The value is a String that owns its text, so replacing and removing entries must also
        // free the old text.
        EXPECT_EQ(h.SetAt(u"name", String(u"first")), 0);
        EXPECT_EQ(h.SetAt(u"name", String(u"second")), 1);
        String out;
        EXPECT_EQ(h.Lookup(u"name", out), 1);
        EXPECT_EQ(out.view(), u"second");
        {
            com::ScopedAllocationFailure fail(1);
            // The insert fails with an exception, and the count checked below shows that no
            // half-made entry stayed in the table.
            EXPECT_THROW(h.SetAt(u"other", String(u"x")), std::bad_alloc);
        }
        EXPECT_EQ(h.Count(), 1);
        h.RemoveAll();
        EXPECT_EQ(h.Count(), 0);
        EXPECT_EQ(h.Lookup(u"name", out), 0);
    }
    // The table and the output string are both destroyed by now, so a difference from the starting
    // count would be a leaked block.
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::Heap), live);
}

// ---- WStringNoCaseHash ----

TEST(WStringNoCaseHash, ValuesAndAsciiOnlyFolding) {
    struct Case {
        std::u16string key;
        ULONGLONG hash;
    };
    // FNV-1a over four bytes per folded unit, worked out apart from the code.
    const Case cases[] = {
        {u"", 0xCBF29CE484222325ull},
        {u"abc", 0x4444A5A82EB653F5ull},
        {u"ABC", 0x4444A5A82EB653F5ull},
        {u"Rel_Key", 0xF479F6189B6D8C26ull},
        {u"\u00C4", 0xC93BCC9EED448E71ull},  // letters outside A-Z keep their case
        {u"\u00E4", 0xC9E64B94268CFC51ull},
    };
    // Equal hashes for "abc" and "ABC" show the folding; the two different hashes for U+00C4 and
    // U+00E4 show that it stops at ASCII.
    for (const Case& c : cases) EXPECT_EQ(WStringNoCaseHash{}(c.key), c.hash);
    // An unordered_set needs its hash and its equality to agree: keys that StringEqualNoCase calls
    // equal must have equal hashes, or the lookup searches the wrong bucket.
    std::unordered_set<std::u16string, WStringNoCaseHash, StringEqualNoCase> keys{u"Parcel_Owner"};
    EXPECT_TRUE(keys.contains(u"PARCEL_owner"));
    EXPECT_FALSE(keys.contains(u"Parcel_Owners"));
}

// ---- tavoSystem::DynamicHash ----

using FieldSet = tavoSystem::DynamicHash<LONG, LONG, bool, bool>;

TEST(DynamicHash, BucketCountsAfterInserts) {
    struct Case {
        int inserts;
        LONG buckets;
    };
    // Grows on the insert that finds the count at floor(buckets * 0.667).
    const Case cases[] = {{0, 3},   {1, 3},   {2, 3},    {3, 7},    {4, 7},    {5, 11},  {7, 11},
                          {8, 23},  {15, 23}, {16, 47},  {31, 47},  {32, 97},  {64, 97}, {65, 193},
                          {128, 193}, {129, 383}, {255, 383}, {256, 769}, {513, 1531}};
    // With 3 buckets the limit is floor(2.001) = 2, so two inserts fit and the third moves to 7
    // buckets. There the limit is floor(4.669) = 4, so the fifth insert moves to 11.
    for (const Case& c : cases) {
        FieldSet h(0.667);
        for (int i = 0; i < c.inserts; ++i) ASSERT_EQ(h.SetAt(i * 1000, true), S_OK);
        EXPECT_EQ(h.BucketCount(), c.buckets) << c.inserts;
        EXPECT_EQ(h.Count(), c.inserts);
        // Each key is looked up again after the last growth, which would reveal an entry lost or
        // put in the wrong bucket when the chains were moved.
        for (int i = 0; i < c.inserts; ++i) {
            bool found = false;
            EXPECT_EQ(h.Lookup(i * 1000, found), 1) << i;
            EXPECT_TRUE(found);
        }
    }
}

TEST(DynamicHash, KeysOfOneHashAreToldApartByKey) {
    tavoSystem::DynamicHash<LONG, LONG, LONG, LONG> h(0.667);
    ASSERT_EQ(h.SetAt(3, 30), S_OK);  // 3 >> 4 and 12 >> 4 are both 0
    ASSERT_EQ(h.SetAt(12, 120), S_OK);
    // Replacing returns S_OK just as adding does, unlike Hash::SetAt with its 1 and 0, so only the
    // count tells the two apart.
    ASSERT_EQ(h.SetAt(3, 31), S_OK);
    EXPECT_EQ(h.Count(), 2);
    LONG out = 0;
    EXPECT_EQ(h.Lookup(12, out), 1);
    EXPECT_EQ(out, 120);
    EXPECT_EQ(h.Lookup(3, out), 1);
    EXPECT_EQ(out, 31);
    // 4 >> 4 is 0 as well, so this search walks the chain of 3 and 12 and must still miss.
    EXPECT_EQ(h.Lookup(4, out), 0);
    EXPECT_EQ(h.Lookup(-1, out), 0);  // hash 0xFFFFFFFF
    ASSERT_EQ(h.SetAt(-1, -10), S_OK);
    EXPECT_EQ(h.Lookup(-1, out), 1);
    EXPECT_EQ(out, -10);
}

TEST(DynamicHash, WalkOrderSurvivesGrowth) {
    // 112 >> 4 = 7 shares bucket 0 of 7 with hash 0 and sorts after it; 5 and 0 (hash 0)
    // stay in the order they came in, and the growth at the third insert keeps it.
    FieldSet h(0.667);
    // The third insert finds two entries and grows the table to 7 buckets. In the walk, bucket 0
    // gives 5 and 0 (hash 0), then 112 (hash 7), and bucket 1 gives 16.
    for (LONG key : {112, 5, 16, 0}) ASSERT_EQ(h.SetAt(key, true), S_OK);
    ASSERT_EQ(h.BucketCount(), 7);
    EXPECT_EQ(WalkKeys(h), (std::vector<LONG>{5, 0, 112, 16}));

    FieldSet big(0.667);
    for (LONG key : {15, 0, 7}) ASSERT_EQ(big.SetAt(key, true), S_OK);
    // This makes 1987 entries in all: more than 1531 buckets allow (1021) and fewer than the limit
    // of 3067 buckets (2045). The order has to survive every growth on the way.
    for (LONG key = 16; key < 2000; ++key) ASSERT_EQ(big.SetAt(key, true), S_OK);
    ASSERT_EQ(big.BucketCount(), 3067);
    // Keys below 2000 hash below 3067, so each hash has its own bucket.
    std::vector<LONG> expected{15, 0, 7};
    for (LONG key = 16; key < 2000; ++key) expected.push_back(key);
    EXPECT_EQ(WalkKeys(big), expected);
}

TEST(DynamicHash, FailedGrowthKeepsAConsistentTable) {
    const int64_t live = com::LiveBlocks(com::AllocationKind::Heap);
    {
        FieldSet h(0.667);
        ASSERT_EQ(h.SetAt(16, true), S_OK);
        ASSERT_EQ(h.SetAt(32, true), S_OK);
        {
            // The third insert allocates its entry, then the 7-bucket array, which fails.
            com::ScopedAllocationFailure fail(2);
            EXPECT_EQ(h.SetAt(48, true), E_OUTOFMEMORY);
        }
        // A failed growth must leave the old buckets, chains and count as they were and free the
        // entry already made for the new key; the block count below checks the last part.
        EXPECT_EQ(h.BucketCount(), 3);
        EXPECT_EQ(h.Count(), 2);
        EXPECT_EQ(WalkKeys(h), (std::vector<LONG>{16, 32}));
        bool found = false;
        EXPECT_EQ(h.Lookup(16, found), 1);
        EXPECT_EQ(h.Lookup(32, found), 1);
        EXPECT_EQ(h.Lookup(48, found), 0);
        EXPECT_EQ(com::LiveBlocks(com::AllocationKind::Heap), live + 3);  // buckets and two entries
        // The next insert grows as it should have.
        EXPECT_EQ(h.SetAt(48, true), S_OK);
        EXPECT_EQ(h.BucketCount(), 7);
        for (LONG key : {16, 32, 48}) EXPECT_EQ(h.Lookup(key, found), 1) << key;
    }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::Heap), live);
}

TEST(DynamicHash, EntryThatCannotBeAllocatedIsReported) {
    FieldSet h(0.667);
    {
        com::ScopedAllocationFailure fail(1);
        // Here the entry itself is the first allocation. The failure comes back as an HRESULT,
        // where Hash::SetAt throws std::bad_alloc.
        EXPECT_EQ(h.SetAt(1, true), E_OUTOFMEMORY);
    }
    EXPECT_EQ(h.Count(), 0);
    bool found = false;
    EXPECT_EQ(h.Lookup(1, found), 0);
}

// The table takes its list of sizes as a template argument, so a short list reaches the end of
// growth within a few inserts.
constexpr std::array<LONG, 2> c_twoSizes = {3, 7};

TEST(DynamicHash, StopsGrowingAtTheLastSize) {
    // The same growth over a table of two sizes: past 7 buckets there is nothing to read.
    tavoSystem::detail::GrowingHash<tavoSystem::detail::ShiftedKeyTraits<LONG, LONG>, LONG, LONG, c_twoSizes> h(
        0.667);
    // Multiplying by 16 undoes the shift by 4 in the hash, so the hashes are 0 to 499, all
    // different. From the fifth insert on the table is over its limit of 4 but has no larger size,
    // and inserts must still succeed.
    for (LONG key = 0; key < 500; ++key) ASSERT_EQ(h.SetAt(key * 16, key), S_OK);
    EXPECT_EQ(h.BucketCount(), 7);
    EXPECT_EQ(h.Count(), 500);
    for (LONG key = 0; key < 500; ++key) {
        LONG out = -1;
        ASSERT_EQ(h.Lookup(key * 16, out), 1);
        EXPECT_EQ(out, key);
    }
    EXPECT_EQ(tavoSystem::c_dynamicHashSizes.back(), 1610612741);
}

TEST(DynamicHash, RemoveAllKeepsTheSize) {
    FieldSet h(0.667);
    for (LONG key = 0; key < 10; ++key) h.SetAt(key, true);
    ASSERT_EQ(h.BucketCount(), 23);
    h.RemoveAll();
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(h.BucketCount(), 23);
    EXPECT_EQ(h.begin(), h.end());
    // The count starts from zero again while the 23 buckets stay, so 15 inserts fit, floor(15.341)
    // being 15, and the sixteenth grows the table.
    for (LONG key = 0; key < 15; ++key) h.SetAt(key, true);  // threshold of 23 buckets is 15
    EXPECT_EQ(h.BucketCount(), 23);
    h.SetAt(15, true);
    EXPECT_EQ(h.BucketCount(), 47);
}

// ---- LongBoolKeyUnknownHash ----

TEST(LongBoolKeyUnknownHash, KeysOrderByIdThenFlag) {
    CountingUnknown a, b, c, d;
    LongBoolKeyUnknownHash h;
    h.SetAt(5, true, &a);
    h.SetAt(6, false, &b);
    h.SetAt(5, false, &c);
    h.SetAt(-2, true, &d);
    std::vector<std::pair<LONG, bool>> keys;
    for (const auto& [key, value] : h) keys.push_back(key);
    // Ids compare as signed numbers, so -2 comes first, and for the same id false comes before
    // true.
    EXPECT_EQ(keys, (std::vector<std::pair<LONG, bool>>{{-2, true}, {5, false}, {5, true}, {6, false}}));
    IUnknown* out = &a;
    EXPECT_TRUE(h.Lookup(5, false, out));
    EXPECT_EQ(out, &c);
    EXPECT_TRUE(h.Lookup(5, true, out));
    EXPECT_EQ(out, &a);
    // A miss sets the output to null, unlike Hash::Lookup, which leaves it untouched.
    EXPECT_FALSE(h.Lookup(7, false, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(a.Refs(), 2);  // lookups hand out no reference
}

TEST(LongBoolKeyUnknownHash, ReferencesHeldAndReleased) {
    CountingUnknown first, second;
    {
        LongBoolKeyUnknownHash h;
        h.SetAt(1, false, &first);
        EXPECT_EQ(first.Refs(), 2);
        // A null value neither replaces nor removes the entry, as the lookup below shows.
        h.SetAt(1, false, nullptr);  // ignored
        IUnknown* out = nullptr;
        EXPECT_TRUE(h.Lookup(1, false, out));
        EXPECT_EQ(out, &first);
        h.SetAt(1, false, &second);  // the old value is released once
        EXPECT_EQ(first.Refs(), 1);
        EXPECT_EQ(second.Refs(), 2);
        h.SetAt(2, true, &first);
        EXPECT_EQ(h.Count(), 2);
    }
    // The destructor gave back the reference held under key 2 for first and the one under key 1
    // for second.
    EXPECT_EQ(first.Refs(), 1);
    EXPECT_EQ(second.Refs(), 1);
    EXPECT_FALSE(first.Misused() || second.Misused());
}

TEST(LongBoolKeyUnknownHash, SettingTheValueItAlreadyHoldsKeepsIt) {
    CountingUnknown object;
    LongBoolKeyUnknownHash h;
    h.SetAt(3, true, &object);
    object.Release();  // now only the hash holds it
    IUnknown* held = nullptr;
    ASSERT_TRUE(h.Lookup(3, true, held));
    // The hash holds the only reference at this point. Releasing the old value before taking a
    // reference to the new one would bring the count to zero and leave the hash with a dead
    // object.
    h.SetAt(3, true, held);
    EXPECT_EQ(object.Refs(), 1);
    EXPECT_FALSE(object.Misused());
    h.Release();
    EXPECT_EQ(object.Refs(), 0);
    EXPECT_FALSE(object.Misused());
}

TEST(LongBoolKeyUnknownHash, ReleaseEmptiesTheMap) {
    CountingUnknown a, b;
    LongBoolKeyUnknownHash h;
    h.SetAt(1, false, &a);
    h.SetAt(2, false, &b);
    h.Release();
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(a.Refs(), 1);
    EXPECT_EQ(b.Refs(), 1);
    IUnknown* out = nullptr;
    EXPECT_FALSE(h.Lookup(1, false, out));
    h.SetAt(1, false, &a);  // still usable
    EXPECT_EQ(a.Refs(), 2);
}

TEST(LongBoolKeyUnknownHash, CopiesHoldReferencesOfTheirOwn) {
    CountingUnknown a, b, c;
    LongBoolKeyUnknownHash source;
    source.SetAt(1, false, &a);
    source.SetAt(1, true, &b);
    {
        LongBoolKeyUnknownHash copy(source);
        EXPECT_EQ(a.Refs(), 3);
        EXPECT_EQ(b.Refs(), 3);
        LongBoolKeyUnknownHash target;
        target.SetAt(9, false, &c);
        // After this a has four references: the test's own and one each for source, copy and
        // target.
        target = source;  // releases what it held
        EXPECT_EQ(c.Refs(), 1);
        EXPECT_EQ(a.Refs(), 4);
        EXPECT_EQ(target.Count(), 2);
        IUnknown* out = nullptr;
        EXPECT_TRUE(target.Lookup(1, true, out));
        EXPECT_EQ(out, &b);
        LongBoolKeyUnknownHash& alias = target;
        // Self-assignment must not empty the map or release its values before copying them; the
        // count of 4 and both entries have to survive.
        target = alias;
        EXPECT_EQ(a.Refs(), 4);
        EXPECT_EQ(target.Count(), 2);
    }
    EXPECT_EQ(a.Refs(), 2);
    EXPECT_EQ(b.Refs(), 2);
}

}  // namespace
