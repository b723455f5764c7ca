/*
 * Exercises heap and task memory calls, the hook that makes a chosen allocation fail, the counts
 * of live blocks, and module records. ScopedAllocationFailure arms the hook for its own scope:
 * given a number, that one allocation fails, and with true added the later ones fail as well.
 * Counts are compared with a baseline read at the start of a test, since other blocks may be alive
 * in the process.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/Heap.h"
#include "platform/com/Module.h"
#include "platform/com/SafeArray.h"

namespace {

TEST(Heap, ZeroFillReallocAndSize) {
    HANDLE heap = GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap, GetProcessHeap());
    auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(HeapSize(heap, 0, p), 64u);
    std::memset(p, 0xAB, 64);

    // Growing keeps the contents and zero-fills the new part when asked.
    p = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 128));
    ASSERT_NE(p, nullptr);
    // Byte 63 is the last of the old block and must keep its 0xAB; bytes 64 to 127 are new and
    // must be zero.
    EXPECT_EQ(p[63], 0xAB);
    EXPECT_EQ(p[64], 0);
    EXPECT_EQ(p[127], 0);
    EXPECT_EQ(HeapSize(heap, 0, p), 128u);

    // In place: shrinking works and shows in the size, growing is refused.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 32), p);
    EXPECT_EQ(HeapSize(heap, 0, p), 32u);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 256), nullptr);

    // A failed reallocation leaves the block as it was.
    {
        com::ScopedAllocationFailure fail(1);
        // The result is not assigned to p: on failure the old block still belongs to the caller,
        // who has to free it through the old pointer.
        EXPECT_EQ(HeapReAlloc(heap, 0, p, 4096), nullptr);
    }
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_TRUE(HeapFree(heap, 0, p));
    // A null block is refused; HeapReAlloc does not fall back to allocating a new one.
    EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, 8), nullptr);
    EXPECT_EQ(HeapSize(heap, 0, nullptr), static_cast<SIZE_T>(-1));
}

TEST(Heap, TheHookFailsTheNthAllocationOfEveryKind) {
    int64_t live = com::LiveBlocks();
    HANDLE heap = GetProcessHeap();
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(HeapAlloc(heap, 0, 16), nullptr);
        void* ok = HeapAlloc(heap, 0, 16);  // only the first fails
        EXPECT_NE(ok, nullptr);
        HeapFree(heap, 0, ok);
    }
    {
        com::ScopedAllocationFailure fail(1);
        // A new scope starts counting afresh, so 1 again means the next allocation, whichever
        // function makes it.
        EXPECT_EQ(CoTaskMemAlloc(16), nullptr);
    }
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(SysAllocString(u"x"), nullptr);
    }
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 4), nullptr);
    }
    {
        // From the 2nd on, everything fails until the scope ends.
        com::ScopedAllocationFailure fail(2, true);
        void* first = CoTaskMemAlloc(8);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
        EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
        // Freeing still works while allocations are being refused, so cleanup code can run inside
        // such a scope.
        CoTaskMemFree(first);
    }
    void* after = CoTaskMemAlloc(8);
    EXPECT_NE(after, nullptr);
    CoTaskMemFree(after);
    CoTaskMemFree(nullptr);
    EXPECT_EQ(com::LiveBlocks(), live);
}

TEST(Heap, LiveCountsFollowEachKind) {
    int64_t heapBlocks = com::LiveBlocks(com::AllocationKind::Heap);
    int64_t taskBlocks = com::LiveBlocks(com::AllocationKind::TaskMemory);
    void* h = HeapAlloc(GetProcessHeap(), 0, 10);
    void* t = CoTaskMemAlloc(10);
    t = CoTaskMemRealloc(t, 100);  // a reallocation is still one block
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::Heap), heapBlocks + 1);
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::TaskMemory), taskBlocks + 1);
    HeapFree(GetProcessHeap(), 0, h);
    CoTaskMemFree(t);
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::Heap), heapBlocks);
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::TaskMemory), taskBlocks);
}

TEST(Module, RecordsAreFreedOnce) {
    int64_t live = LiveModuleRecords();
    HMODULE m = CreateModuleRecord("resources", "/tmp/resources.so");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(LiveModuleRecords(), live + 1);
    EXPECT_TRUE(DisableThreadLibraryCalls(m));
    EXPECT_TRUE(m->threadCallsDisabled);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(LiveModuleRecords(), live);
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_FALSE(DisableThreadLibraryCalls(nullptr));

    // A record that stands for the library itself is never freed.
    ModuleRecord self;
    // The record lives on the stack, so freeing it would be an error. FreeLibrary has to look at
    // this flag and return false.
    self.freeable = false;
    EXPECT_FALSE(FreeLibrary(&self));
}

}  // namespace
