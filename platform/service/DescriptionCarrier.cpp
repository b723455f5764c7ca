/*
 * Wraps an opaque pointer in a reference-counted object whose destructor passes the pointer to the
 * given deleter, so the last Release decides when the description ends.
 */
#include "platform/service/DescriptionCarrier.h"

#include "platform/com/ComObject.h"

namespace {

class DescriptionCarrier final : public com::Object<IMemoryBlob> {
public:
    DescriptionCarrier(void* description, DescriptionDeleter deleter) : m_description(description), m_deleter(deleter) {}

    HRESULT GetRawData(void** data, ULONG* size) override {
        if (!data || !size) return E_POINTER;
        *data = m_description;
        *size = 0;
        return S_OK;
    }
    HRESULT ImportFromMemory(const void*, ULONG) override { return E_NOTIMPL; }

private:
    ~DescriptionCarrier() override {
        // GetRawData hands out the bare address without a reference of its own, so with a deleter
        // that address is dead from here on.
        if (m_deleter) m_deleter(m_description);
    }

    void* const m_description;
    const DescriptionDeleter m_deleter;
};

}  // namespace

HRESULT CreateDescriptionCarrier(void* description, DescriptionDeleter deleter, IUnknown** carrier) {
    if (!carrier) return E_POINTER;
    *carrier = nullptr;
    if (!description) return E_POINTER;
    auto made = com::MakeObject<DescriptionCarrier>(description, deleter);
    if (!made) return E_OUTOFMEMORY;
    *carrier = static_cast<IMemoryBlob*>(made.Detach());
    return S_OK;
}
