/*
 * Checks that emptying a hash of COM pointers gives back exactly the references the hash held. Put
 * takes one reference for each non-null entry, a release function then runs over the filled table,
 * and the counts are expected back at the 1 each object started with. Most tests also expect the
 * table to end with no entries. The last one releases the values alone and finds the entries still
 * there.
 */
#include <gtest/gtest.h>

#include "frame/HashRelease.h"
#include "tests/support/CountingUnknown.h"
#include "tests/support/TableStub.h"

namespace {

using testing_support::CountingObject;
using testing_support::CountingUnknown;

// The methods are stubs; the tests read nothing from this object but the reference count that
// CountingObject keeps.
class CountingFidSet : public CountingObject<IFIDSet> {
public:
    HRESULT Add(LONGLONG) override { return E_NOTIMPL; }
    HRESULT Delete(LONGLONG) override { return E_NOTIMPL; }
    HRESULT Find(LONGLONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Count(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Next(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT RemoveAll() override { return E_NOTIMPL; }
};

class CountingArray : public CountingObject<IArray> {
public:
    HRESULT get_Count(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Element(LONG, IUnknown**) override { return E_NOTIMPL; }
    HRESULT Add(IUnknown*) override { return E_NOTIMPL; }
    HRESULT Insert(LONG, IUnknown*) override { return E_NOTIMPL; }
    HRESULT Remove(LONG) override { return E_NOTIMPL; }
    HRESULT RemoveAll() override { return E_NOTIMPL; }
};

class CountingTable : public CountingObject<testing_support::TableStub> {
public:
};

// The table holds one reference to each entry's object, as its filler took them.
template <typename Table, typename Key, typename V>
void Put(Table& table, Key key, V* object) {
    // A null value is stored without a reference, so a release pass has to skip it.
    if (object) object->AddRef();
    table.SetAt(key, object);
}

TEST(HashRelease, StringHashReleasesEveryValueAndEmpties) {
    CountingUnknown a, b;
    StringHash<IUnknown*> h;
    Put(h, u"a", &a);
    Put(h, u"b", &b);
    Put(h, u"again", &a);  // the same object under two keys holds two references
    // The cast is needed because V cannot be deduced from a bare nullptr.
    Put(h, u"none", static_cast<IUnknown*>(nullptr));
    EXPECT_EQ(a.Refs(), 3);
    EXPECT_EQ(SynchronizeUtil::ReleaseStringHash(h), S_OK);
    // The starting reference plus two entries made 3; the release goes by entry, not by distinct
    // object, so both extra references are gone.
    EXPECT_EQ(a.Refs(), 1);
    EXPECT_EQ(b.Refs(), 1);
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(h.BucketCount(), 17);
    Put(h, u"a", &a);  // still usable
    EXPECT_EQ(SynchronizeUtil::ReleaseStringHash(h), S_OK);
    EXPECT_EQ(a.Refs(), 1);
    EXPECT_FALSE(a.Misused() || b.Misused());
}

TEST(HashRelease, StringTableAndFidSetHashes) {
    CountingTable parcels, owners;
    StringHash<ITable*> tables;
    Put(tables, u"Parcels", &parcels);
    Put(tables, u"Owners", &owners);
    EXPECT_EQ(SynchronizeUtil::ReleaseStringTableHash(tables), S_OK);
    EXPECT_EQ(parcels.Refs(), 1);
    EXPECT_EQ(owners.Refs(), 1);
    EXPECT_EQ(tables.Count(), 0);
    CountingFidSet set;
    StringHash<IFIDSet*> sets;
    Put(sets, u"Parcels", &set);
    EXPECT_EQ(SynchronizeUtil::ReleaseStringFidSetHash(sets), S_OK);
    EXPECT_EQ(set.Refs(), 1);
    EXPECT_EQ(sets.Count(), 0);
    CountingArray layers, rows;
    StringHash<IArray*> arrays;
    Put(arrays, u"Parcels", &layers);
    Put(arrays, u"Owners", &rows);
    arrays.SetAt(u"Empty", nullptr);
    EXPECT_EQ(SynchronizeUtil::ReleaseStringHashOfIArrays(arrays), S_OK);
    EXPECT_EQ(layers.Refs(), 1);
    EXPECT_EQ(rows.Refs(), 1);
    EXPECT_EQ(arrays.Count(), 0);
}

TEST(HashRelease, LongAndLongLongHashes) {
    CountingUnknown a, b;
    Hash<LONG, LONG, IUnknown*, IUnknown*> byId;
    Put(byId, 1, &a);
    // 18 % 17 is 1, so the release has to follow a chain of two entries and not stop at the head
    // of the bucket.
    Put(byId, 18, &b);  // same bucket as 1
    Put(byId, -4, static_cast<IUnknown*>(nullptr));
    EXPECT_EQ(SynchronizeUtil::ReleaseLongHash(byId), S_OK);
    EXPECT_EQ(byId.Count(), 0);
    Hash<LONGLONG, LONGLONG, IUnknown*, IUnknown*> byOid;
    Put(byOid, 0x100000000ll, &a);
    Put(byOid, -1, &b);
    EXPECT_EQ(SynchronizeUtil::ReleaseLongLongHash(byOid), S_OK);
    EXPECT_EQ(byOid.Count(), 0);
    EXPECT_EQ(a.Refs(), 1);
    EXPECT_EQ(b.Refs(), 1);
}

TEST(HashRelease, ReleasingValuesAloneKeepsTheEntries) {
    CountingUnknown a;
    StringHash<IUnknown*> h;
    Put(h, u"a", &a);
    Put(h, u"b", &a);
    // Afterwards both entries still hold the pointer but no longer own a reference. Releasing this
    // table a second time would take away references it does not have, so the entries are simply
    // dropped.
    tavo::ReleaseValues(h);
    EXPECT_EQ(a.Refs(), 1);
    EXPECT_EQ(h.Count(), 2);
    h.RemoveAll();
}

}  // namespace
