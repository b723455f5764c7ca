// The process heap, task memory and the one allocation hook every platform allocator
// goes through. A test can make the Nth allocation from now fail, and read how many
// blocks of each kind are alive, so that out-of-memory paths run for real.
#pragma once

#include "platform/com/Types.h"

using HANDLE = void*;

inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
inline constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Null when the block cannot be had; the old block is then left as it was.
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The requested size of a live block, (SIZE_T)-1 for a null block.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

LPVOID CoTaskMemAlloc(SIZE_T bytes);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

namespace com {

enum class AllocationKind : int { Heap = 0, TaskMemory, String, SafeArray, Other, Count };

// Raw platform allocation through the hook; `kind` only feeds the live counts.
void* PlatformAlloc(size_t bytes, AllocationKind kind, bool zero = false);
void* PlatformRealloc(void* block, size_t bytes, AllocationKind kind);
void PlatformFree(void* block);
size_t PlatformBlockSize(const void* block);

// One attempt of an allocation made outside the platform's allocators, counted like theirs:
// false when the hook makes it fail. The test builds' global operator new asks it, so that
// the failure sweeps of the tests reach the standard library's allocations too.
bool AllocationPermitted() noexcept;

// Makes the nth allocation from now fail (1 = the next one); 0 turns failures off.
void FailNthAllocation(int n);
// Makes every allocation from the nth on fail until turned off.
void FailAllocationsFrom(int n);
// Number of allocations attempted through the hook since the process started.
int64_t AllocationAttempts();
// Live blocks of one kind, or of all kinds.
int64_t LiveBlocks(AllocationKind kind);
int64_t LiveBlocks();

// Turns an allocation failure on for its lifetime.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(int nth, bool andAfter = false) {
        andAfter ? FailAllocationsFrom(nth) : FailNthAllocation(nth);
    }
    ~ScopedAllocationFailure() { FailNthAllocation(0); }
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace com
