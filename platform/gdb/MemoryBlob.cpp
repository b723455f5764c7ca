/*
 * Keeps a private heap copy of the imported bytes and lends out its address, which holds until the
 * next import or the destructor.
 */
#include "platform/gdb/internal/MemoryBlobImpl.h"

#include <cstring>

#include "platform/com/Heap.h"

namespace gdb {

MemoryBlob::~MemoryBlob() {
    if (m_data) com::PlatformFree(m_data);
}

HRESULT MemoryBlob::GetRawData(void** data, ULONG* size) {
    if (!data || !size) return E_POINTER;
    *data = m_data;
    *size = m_size;
    return S_OK;
}

HRESULT MemoryBlob::ImportFromMemory(const void* data, ULONG size) {
    if (!data && size) return E_POINTER;
    void* copy = nullptr;
    if (size) {
        copy = com::PlatformAlloc(size, com::AllocationKind::Heap);
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, data, size);
    }
    // The old block goes only after the copy exists, so running out of memory leaves the blob
    // unchanged, and data may point into the old block. Size 0 leaves a null pointer.
    if (m_data) com::PlatformFree(m_data);
    m_data = copy;
    m_size = size;
    return S_OK;
}

HRESULT CreateMemoryBlob(const void* data, ULONG size, IUnknown** blob) {
    if (!blob) return E_POINTER;
    *blob = nullptr;
    ComPtr<MemoryBlob> b = com::MakeObject<MemoryBlob>();
    if (!b) return E_OUTOFMEMORY;
    HRESULT hr = b->ImportFromMemory(data, size);
    if (FAILED(hr)) return hr;
    *blob = static_cast<IMemoryBlob*>(b.Detach());
    return S_OK;
}

}  // namespace gdb
