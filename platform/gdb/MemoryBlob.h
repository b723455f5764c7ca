// Memory blobs: objects that carry a block of raw data. Blob field values are memory blobs;
// carriers of descriptions answer the same interface, their raw data being the address of
// the description they carry (platform/service/DescriptionCarrier.h).
#pragma once

#include "platform/com/Unknown.h"

QUORVEL_API inline constexpr CLSID CLSID_MemoryBlob = MakeGuid("{7B28894F-AB03-43E7-8D97-38659A1C2B7A}");

struct QUORVEL_API IMemoryBlob : IUnknown {
    static constexpr IID iid = MakeGuid("{BC92995F-E736-11D0-9A93-080009EC734B}");
    // The carried data and its size in bytes; the pointer stays valid while the object lives
    // and is not changed.
    virtual HRESULT GetRawData(void** data, ULONG* size) = 0;
    // Replaces the bytes of a blob by a copy of size bytes at data.
    virtual HRESULT ImportFromMemory(const void* data, ULONG size) = 0;
};
