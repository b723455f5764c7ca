/*
 * Backs the long array with a shared list template that supplies the storage and the index check;
 * the class here turns a caller's LONG into an element and back.
 */
#include "platform/gdb/LongArray.h"

#include "platform/gdb/internal/ListArray.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

class LongArrayObject final : public gdb::ListArray<ILongArray, LONG> {
public:
    HRESULT get_Element(LONG index, LONG* value) override {
        if (!value) return E_POINTER;
        *value = 0;
        // The output is already 0 at this point, so with three elements index 3 gives 0 and
        // E_INVALIDARG.
        if (!Valid(index)) return E_INVALIDARG;
        *value = m_items[static_cast<size_t>(index)];
        return S_OK;
    }

    HRESULT put_Element(LONG index, LONG value) override {
        return Put(index, [&] { return value; });
    }
    HRESULT Add(LONG value) override {
        return Append([&] { return value; });
    }
    HRESULT Insert(LONG index, LONG value) override {
        return InsertAt(index, [&] { return value; });
    }

private:
    ~LongArrayObject() override = default;
};

}  // namespace

HRESULT CreateLongArray(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<LongArrayObject>()(outer, riid, ppv);
}
