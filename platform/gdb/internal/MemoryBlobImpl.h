// The engine's memory blob (blob field values).
#pragma once

#include "platform/com/ComObject.h"
#include "platform/gdb/MemoryBlob.h"

namespace gdb {

class MemoryBlob final : public com::Object<IMemoryBlob> {
public:
    HRESULT GetRawData(void** data, ULONG* size) override;
    HRESULT ImportFromMemory(const void* data, ULONG size) override;

private:
    ~MemoryBlob() override;
    void* m_data = nullptr;
    ULONG m_size = 0;
};

// A new blob holding a copy of the bytes.
HRESULT CreateMemoryBlob(const void* data, ULONG size, IUnknown** blob);

}  // namespace gdb
