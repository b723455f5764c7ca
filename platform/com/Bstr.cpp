/*
 * Builds, replaces and frees length-prefixed 16-bit texts. New texts come from AllocBytes, which
 * returns a pointer 4 bytes into its block, so SysFreeString and OverwriteBstr step back 4 bytes
 * to find the block again. The prefix counts bytes, not characters, and leaves out the terminator.
 */
#include "platform/com/Bstr.h"

#include <cstring>

#include "platform/com/Heap.h"

namespace {

// Allocates room for `bytes` of text after the 4-byte prefix, with a 16-bit terminator
// (and one more byte so that an odd byte length still ends on a whole zero unit).
BSTR AllocBytes(const void* src, size_t bytes) {
    // Keeps the length within the 32-bit prefix: 0xFFFFFFFF characters would be 0x1FFFFFFFE bytes
    // and are refused here.
    if (bytes > 0x7FFFFFF0u) return nullptr;
    auto* block = static_cast<char*>(com::PlatformAlloc(4 + bytes + 3, com::AllocationKind::String));
    if (!block) return nullptr;
    uint32_t len = static_cast<uint32_t>(bytes);
    std::memcpy(block, &len, 4);
    if (src)
        std::memcpy(block + 4, src, bytes);
    else
        std::memset(block + 4, 0, bytes);
    std::memset(block + 4 + bytes, 0, 3);
    return reinterpret_cast<BSTR>(block + 4);
}

}  // namespace

size_t WideLength(const OLECHAR* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    return AllocBytes(text, WideLength(text) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return AllocBytes(text, size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* text, UINT bytes) { return AllocBytes(text, bytes); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target) return FALSE;
    // The copy is made before the old value is freed, so text may point into *target, and a
    // failure leaves *target intact.
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* target, LPCOLESTR text) {
    if (!target) return FALSE;
    if (!text) {
        SysFreeString(*target);
        *target = nullptr;
        return TRUE;
    }
    return SysReAllocStringLen(target, text, static_cast<UINT>(WideLength(text)));
}

void SysFreeString(BSTR text) {
    if (text) com::PlatformFree(reinterpret_cast<char*>(text) - 4);
}



namespace com {

bool OverwriteBstr(BSTR target, const OLECHAR* text, UINT length) noexcept {
    if (!target) return false;
    const size_t bytes = size_t{length} * sizeof(OLECHAR);
    char* block = reinterpret_cast<char*>(target) - 4;
    // Five characters need 4 + 10 + 3 = 17 bytes. The test uses the block's size, not the current
    // text length, so a shortened text can grow again in place.
    if (PlatformBlockSize(block) < 4 + bytes + 3) return false;
    uint32_t len = static_cast<uint32_t>(bytes);
    std::memcpy(block, &len, 4);
    if (bytes) std::memcpy(block + 4, text, bytes);
    std::memset(block + 4 + bytes, 0, 3);
    return true;
}

}  // namespace com
