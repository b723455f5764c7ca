/*
 * Exercises the map from field names to a pair of indexes, together with its separate geometry
 * index and the name list it hands out. Lookups ignore case, the first entry of a name wins, and
 * the list keeps the order of adding. The tests also hold the map to two promises that are easy to
 * break: a list already handed out does not change, and a failed add leaves no trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Heap.h"
#include "platform/service/FieldsIndexes.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "tests/support/StringArrayTexts.h"

namespace {

using Strings = std::vector<std::u16string>;

// Uses EXPECT because ASSERT cannot return from a function with a result. A null list becomes an
// empty one, so the caller sees a mismatch and not a crash.
Strings Names(IFSFieldsIndexes* map) {
    ComPtr<IStringArray> names;
    EXPECT_EQ(map->get_FieldNames(&names), S_OK);
    return names ? testing_support::StringArrayTexts(names) : Strings{};
}

class FieldsIndexes : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(AfCreateInstance(CLSID_FSFieldsIndexes, map), S_OK); }

    // The answer of a lookup and the two indexes it gives.
    struct Found {
        HRESULT hr;
        LONG field, property;
        bool operator==(const Found&) const = default;
    };
    Found Lookup(const char16_t* name) {
        // The start values are ones no test expects, so a miss compares equal only if the call
        // itself wrote -1 to both indexes.
        Found f{E_FAIL, 99, 99};
        f.hr = map->GetFieldIndex(name, &f.field, &f.property);
        return f;
    }

    ComPtr<IFSFieldsIndexes> map;
};

TEST_F(FieldsIndexes, EntriesKeepTheirOrderAndAreFoundWithoutCase) {
    EXPECT_EQ(map->AddFieldIndex(u"OBJECTID", 0, 0), S_OK);
    EXPECT_EQ(map->AddFieldIndex(u"Name", 3, 1), S_OK);
    EXPECT_EQ(map->AddFieldIndex(u"\"Owner Name\"", 2, 4), S_OK);
    // A field the row lacks keeps its negative index for the reader to test.
    EXPECT_EQ(map->AddFieldIndex(u"GONE", -1, 2), S_OK);
    // A second entry of a name, in any case, leaves the first.
    EXPECT_EQ(map->AddFieldIndex(u"NAME", 7, 7), S_FALSE);
    EXPECT_EQ(map->AddFieldIndex(u"", 1, 1), E_INVALIDARG);
    EXPECT_EQ(map->AddFieldIndex(nullptr, 1, 1), E_INVALIDARG);

    struct Case {
        const char16_t* name;
        Found found;
    };
    // NAME gives 3 and 1, not the 7 and 7 of the refused second entry. GONE and SHAPE both have
    // field index -1, so only the HRESULT tells an entry without a field from no entry.
    const Case cases[] = {
        {u"objectid", {S_OK, 0, 0}},
        {u"NAME", {S_OK, 3, 1}},
        {u"\"owner name\"", {S_OK, 2, 4}},
        {u"GONE", {S_OK, -1, 2}},
        {u"Owner Name", {S_FALSE, -1, -1}},  // the quoted entry is not the bare name
        {u"SHAPE", {S_FALSE, -1, -1}},
        {u"", {S_FALSE, -1, -1}},
        {nullptr, {S_FALSE, -1, -1}},
    };
    for (const Case& c : cases) {
        Found f = Lookup(c.name);
        EXPECT_TRUE(f == c.found) << Utf16ToUtf8(TextView(c.name)) << ": " << f.hr << " " << f.field << " " << f.property;
    }
    LONG field = 0;
    EXPECT_EQ(map->GetFieldIndex(u"NAME", &field, nullptr), E_POINTER);
    // The names keep the spelling of the entry that was added first, and the quotes belong to the
    // name.
    EXPECT_EQ(Names(map), (Strings{u"OBJECTID", u"Name", u"\"Owner Name\"", u"GONE"}));
    LONG count = 0;
    map->get_Count(&count);
    EXPECT_EQ(count, 4);
}

TEST_F(FieldsIndexes, GeometryIndexIsSetOnce) {
    LONG index = 0;
    EXPECT_EQ(map->get_GeometryFieldIndex(&index), S_OK);
    EXPECT_EQ(index, -1);
    // -1 stands for "not set" and therefore cannot be set.
    EXPECT_EQ(map->put_GeometryFieldIndex(-1), E_INVALIDARG);
    EXPECT_EQ(map->put_GeometryFieldIndex(5), S_OK);
    // The refused second value is reported as S_FALSE, which SUCCEEDED does not notice, and the 5
    // stays.
    EXPECT_EQ(map->put_GeometryFieldIndex(2), S_FALSE);
    map->get_GeometryFieldIndex(&index);
    EXPECT_EQ(index, 5);
    // The geometry field is no entry.
    EXPECT_EQ(Names(map), Strings{});
}

TEST_F(FieldsIndexes, NameListIsReadOnlyAndSharedUntilAnEntryIsAdded) {
    map->AddFieldIndex(u"A", 0, 0);
    ComPtr<IStringArray> first, again;
    ASSERT_EQ(map->get_FieldNames(&first), S_OK);
    ASSERT_EQ(map->get_FieldNames(&again), S_OK);
    EXPECT_EQ(first.Get(), again.Get());
    // Each changing call is tried, since the list is shared and a change by one caller would reach
    // the others.
    for (HRESULT hr : {first->Add(u"B"), first->put_Element(0, u"B"), first->Insert(0, u"B"), first->Remove(0),
                       first->RemoveAll()})
        EXPECT_EQ(hr, E_ACCESSDENIED);

    map->AddFieldIndex(u"B", 1, 1);
    ComPtr<IStringArray> later;
    ASSERT_EQ(map->get_FieldNames(&later), S_OK);
    EXPECT_NE(later.Get(), first.Get());
    LONG before = 0, after = 0;
    first->get_Count(&before);
    later->get_Count(&after);
    EXPECT_EQ(before, 1);  // a list taken earlier keeps the names it had
    EXPECT_EQ(after, 2);
}

TEST_F(FieldsIndexes, RunningOutOfMemoryChangesNothing) {
    map->AddFieldIndex(u"A", 0, 0);
    // Every allocation of an add in turn fails; the map stays as it was until one succeeds.
    HRESULT hr = E_OUTOFMEMORY;
    int failed = 0;
    // Starts by failing the first allocation and moves on by one each round. The limit of 50 ends
    // the loop if the add never succeeds.
    for (int nth = 1; hr == E_OUTOFMEMORY && nth < 50; ++nth) {
        {
            // Lives in a block of its own, because the checks below allocate too and must not be
            // made to fail.
            com::ScopedAllocationFailure fail(nth);
            hr = map->AddFieldIndex(u"A_LONGER_FIELD_NAME", 1, 1);
        }
        if (hr == E_OUTOFMEMORY) {
            ++failed;
            SetErrorInfo(0, nullptr);
            EXPECT_EQ(Lookup(u"A_LONGER_FIELD_NAME"), (Found{S_FALSE, -1, -1})) << nth;
            // Reading the names here also hands out a list before each further try, so the add
            // that succeeds has to replace it.
            EXPECT_EQ(Names(map), Strings{u"A"}) << nth;
        }
    }
    EXPECT_EQ(hr, S_OK);
    // More than one failure shows that the add was interrupted at different points, not just at
    // its start.
    EXPECT_GT(failed, 1);
    EXPECT_EQ(Lookup(u"a_longer_field_name"), (Found{S_OK, 1, 1}));
    EXPECT_EQ(Names(map), (Strings{u"A", u"A_LONGER_FIELD_NAME"}));
}

}  // namespace
