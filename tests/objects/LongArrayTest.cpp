/*
 * Exercises an array of LONG values through its interface: order under edits, index limits, and
 * changes that fail for want of memory. NewArray creates and fills an array, and Values reads it
 * back by count and index, so the tests can compare the whole content with a vector after a group
 * of calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/Heap.h"
#include "platform/gdb/LongArray.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

using Longs = std::vector<LONG>;

Longs Values(ILongArray* array) {
    // If get_Count failed without writing, -1 would keep the loop below from running.
    LONG n = -1;
    EXPECT_EQ(array->get_Count(&n), S_OK);
    Longs out;
    for (LONG i = 0; i < n; ++i) {
        LONG v = 0;
        EXPECT_EQ(array->get_Element(i, &v), S_OK);
        out.push_back(v);
    }
    return out;
}

ComPtr<ILongArray> NewArray(const Longs& values) {
    ComPtr<ILongArray> array;
    EXPECT_EQ(AfCreateInstance(CLSID_LongArray, array), S_OK);
    for (LONG v : values) EXPECT_EQ(array->Add(v), S_OK);
    return array;
}

TEST(LongArray, KeepsValuesInTheOrderGiven) {
    ComPtr<ILongArray> array = NewArray({});
    EXPECT_EQ(Values(array), Longs{});
    array->Add(7);
    array->Add(7);  // duplicates are kept
    // The smallest LONG is written as a subtraction because 2147483648 does not fit an int before
    // the minus sign is applied.
    array->Add(-2147483647 - 1);
    EXPECT_EQ(array->Insert(0, 1), S_OK);
    EXPECT_EQ(array->Insert(4, 99), S_OK);  // at the count: appends
    EXPECT_EQ(Values(array), (Longs{1, 7, 7, -2147483647 - 1, 99}));
    // Index 2 is the second 7. Remove(3) then takes out the smallest LONG, and 99 moves from index
    // 4 to 3.
    EXPECT_EQ(array->put_Element(2, 8), S_OK);
    EXPECT_EQ(array->Remove(3), S_OK);
    EXPECT_EQ(Values(array), (Longs{1, 7, 8, 99}));
    EXPECT_EQ(array->RemoveAll(), S_OK);
    EXPECT_EQ(Values(array), Longs{});
}

TEST(LongArray, RefusesIndexesOutsideAndChangesNothing) {
    ComPtr<ILongArray> array = NewArray({5});
    struct Case {
        const char* what;
        HRESULT got;
    };
    LONG value = 123;
    // The braces evaluate the calls from top to bottom, so all of them have run before the loop
    // checks the first result.
    const Case cases[] = {
        {"read past the end", array->get_Element(1, &value)},
        {"read before the start", array->get_Element(-1, &value)},
        {"replace past the end", array->put_Element(1, 6)},
        {"insert past the count", array->Insert(2, 6)},
        {"insert before the start", array->Insert(-1, 6)},
        {"remove past the end", array->Remove(1)},
        {"remove before the start", array->Remove(-1)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, E_INVALIDARG) << c.what;
    EXPECT_EQ(value, 0);  // a refused read hands out 0
    EXPECT_EQ(array->get_Element(0, nullptr), E_POINTER);
    EXPECT_EQ(array->get_Count(nullptr), E_POINTER);
    // Braces make this a vector holding the one value 5; parentheses would make five zeros.
    EXPECT_EQ(Values(array), Longs{5});
}

TEST(LongArray, AChangeWithoutMemoryLeavesTheArrayAsItWas) {
    ComPtr<ILongArray> array = NewArray({1, 2, 3, 4});  // full: the next add must grow it
    {
        // One guard covers both calls, so it has to go on failing after the first. The block ends
        // it before the values are read back.
        com::ScopedAllocationFailure fail(1, true);
        EXPECT_EQ(array->Add(5), E_OUTOFMEMORY);
        EXPECT_EQ(array->Insert(0, 0), E_OUTOFMEMORY);
    }
    EXPECT_EQ(Values(array), (Longs{1, 2, 3, 4}));
}

}  // namespace
