/*
 * Puts a header in front of each block and hands out the address just after it; the heap and task
 * memory calls are thin layers over this one allocator. Each allocation or reallocation that
 * reaches it first takes a number from a shared attempt counter, which decides whether it is made
 * to fail. The header's kind picks the live counter that goes up on allocation and down on free,
 * and its magic is checked before a block is resized or freed.
 */
#include "platform/com/Heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace com {
namespace {

// Every block carries a header with its size and kind, 16 bytes so the payload keeps the
// alignment malloc gives.
struct alignas(16) Header {
    size_t size;
    int kind;
    uint32_t magic;
};
constexpr uint32_t kMagic = 0x51564C48;  // live block
constexpr uint32_t kFreed = 0x46524545;

std::atomic<int64_t> g_attempts{0};
std::atomic<int64_t> g_failAt{0};  // attempt number that fails; 0 none
std::atomic<bool> g_failAfter{false};
std::atomic<int64_t> g_live[static_cast<int>(AllocationKind::Count)];

// Attempts are counted even while failures are off. After 10 attempts, FailNthAllocation(1) stores
// 11, and the next call here gets 10 + 1 = 11 and fails.
bool ShouldFail() {
    int64_t attempt = g_attempts.fetch_add(1) + 1;
    int64_t at = g_failAt.load();
    if (at == 0) return false;
    return g_failAfter.load() ? attempt >= at : attempt == at;
}

Header* HeaderOf(const void* block) {
    return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(Header));
}

}  // namespace

void* PlatformAlloc(size_t bytes, AllocationKind kind, bool zero) {
    if (ShouldFail()) return nullptr;
    // Capping the size at half the range keeps the header addition from wrapping to a tiny block.
    if (bytes > (SIZE_MAX >> 1)) return nullptr;
    auto* h = static_cast<Header*>(zero ? std::calloc(1, sizeof(Header) + bytes) : std::malloc(sizeof(Header) + bytes));
    if (!h) return nullptr;
    h->size = bytes;
    h->kind = static_cast<int>(kind);
    h->magic = kMagic;
    g_live[h->kind].fetch_add(1);
    return h + 1;
}

// A null block is a plain allocation. Otherwise `kind` is ignored: the header moves with the data,
// so the block keeps its first kind and the live counts stay as they are. On failure the old block
// remains valid.
void* PlatformRealloc(void* block, size_t bytes, AllocationKind kind) {
    if (!block) return PlatformAlloc(bytes, kind);
    if (ShouldFail()) return nullptr;
    if (bytes > (SIZE_MAX >> 1)) return nullptr;
    Header* old = HeaderOf(block);
    if (old->magic != kMagic) std::abort();
    auto* h = static_cast<Header*>(std::realloc(old, sizeof(Header) + bytes));
    if (!h) return nullptr;
    h->size = bytes;
    return h + 1;
}

void PlatformFree(void* block) {
    if (!block) return;
    Header* h = HeaderOf(block);
    if (h->magic != kMagic) std::abort();  // a double free or a foreign block
    // The header must be used up before free, since h is gone afterwards.
    h->magic = kFreed;
    g_live[h->kind].fetch_sub(1);
    std::free(h);
}

bool AllocationPermitted() noexcept { return !ShouldFail(); }

size_t PlatformBlockSize(const void* block) { return block ? HeaderOf(block)->size : static_cast<size_t>(-1); }

void FailNthAllocation(int n) {
    g_failAfter = false;
    g_failAt = n > 0 ? g_attempts.load() + n : 0;
}

void FailAllocationsFrom(int n) {
    g_failAfter = true;
    g_failAt = n > 0 ? g_attempts.load() + n : 0;
}

int64_t AllocationAttempts() { return g_attempts.load(); }

int64_t LiveBlocks(AllocationKind kind) { return g_live[static_cast<int>(kind)].load(); }

int64_t LiveBlocks() {
    int64_t n = 0;
    for (auto& c : g_live) n += c.load();
    return n;
}

}  // namespace com

namespace {
// Just an address to serve as a non-null handle; the heap calls ignore the handle they get.
int g_processHeap;
}

HANDLE GetProcessHeap() { return &g_processHeap; }

LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
    return com::PlatformAlloc(bytes, com::AllocationKind::Heap, (flags & HEAP_ZERO_MEMORY) != 0);
}

LPVOID HeapReAlloc(HANDLE, DWORD flags, LPVOID block, SIZE_T bytes) {
    if (!block) return nullptr;
    // Read before the reallocation, which overwrites the size in the header; the zeroing below
    // needs the old one to find the added tail.
    size_t oldSize = com::PlatformBlockSize(block);
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
        // Only shrinking can stay in place; the block then reports its new size.
        if (bytes > oldSize) return nullptr;
        // No allocation is attempted on this path, so the failure hook neither counts it nor can
        // make it fail.
        com::HeaderOf(block)->size = bytes;
        return block;
    }
    void* p = com::PlatformRealloc(block, bytes, com::AllocationKind::Heap);
    if (p && (flags & HEAP_ZERO_MEMORY) && bytes > oldSize)
        std::memset(static_cast<char*>(p) + oldSize, 0, bytes - oldSize);
    return p;
}

BOOL HeapFree(HANDLE, DWORD, LPVOID block) {
    com::PlatformFree(block);
    return TRUE;
}

SIZE_T HeapSize(HANDLE, DWORD, LPCVOID block) { return com::PlatformBlockSize(block); }

LPVOID CoTaskMemAlloc(SIZE_T bytes) { return com::PlatformAlloc(bytes, com::AllocationKind::TaskMemory); }
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
    return com::PlatformRealloc(block, bytes, com::AllocationKind::TaskMemory);
}
void CoTaskMemFree(LPVOID block) { com::PlatformFree(block); }
