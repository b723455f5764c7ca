// The process heap, task memory and the one allocation hook every platform allocator
// goes through. A test can make the Nth allocation from now fail, and read how many
// blocks of each kind are alive, so that out-of-memory paths run for real.
#pragma once

#include "platform/com/Types.h"

using HANDLE = void*;

inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
inline constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;

QUORVEL_API HANDLE GetProcessHeap();
QUORVEL_API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Null when the block cannot be had; the old block is then left as it was.
QUORVEL_API LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
QUORVEL_API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The requested size of a live block, (SIZE_T)-1 for a null block.
QUORVEL_API SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

QUORVEL_API LPVOID CoTaskMemAlloc(SIZE_T bytes);
QUORVEL_API LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
QUORVEL_API void CoTaskMemFree(LPVOID block);

namespace com {

enum class AllocationKind : int { Heap = 0, TaskMemory, String, SafeArray, Other, Count };

// Raw platform allocation through the hook; `kind` only feeds the live counts.
QUORVEL_API void* PlatformAlloc(size_t bytes, AllocationKind kind, bool zero = false);
QUORVEL_API void* PlatformRealloc(void* block, size_t bytes, AllocationKind kind);
QUORVEL_API void PlatformFree(void* block);
QUORVEL_API size_t PlatformBlockSize(const void* block);

// One attempt of an allocation made outside the platform's allocators, counted like theirs:
// false when the hook makes it fail. The test builds' global operator new asks it, so that
// the failure sweeps of the tests reach the standard library's allocations too.
QUORVEL_API bool AllocationPermitted() noexcept;

// Makes the nth allocation from now fail (1 = the next one); 0 turns failures off.
QUORVEL_API void FailNthAllocation(int n);
// Makes every allocation from the nth on fail until turned off.
QUORVEL_API void FailAllocationsFrom(int n);
// Number of allocations attempted through the hook since the process started.
QUORVEL_API int64_t AllocationAttempts();
// Live blocks of one kind, or of all kinds.
QUORVEL_API int64_t LiveBlocks(AllocationKind kind);
QUORVEL_API int64_t LiveBlocks();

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
