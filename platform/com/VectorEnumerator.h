// An enumerator over held interface pointers, for enumeration interfaces of the form
// Reset() and Next(Item**) (S_FALSE and null at the end).
#pragma once

#include <vector>

#include "platform/com/ComObject.h"

namespace com {

template <typename IEnum, typename Item>
class VectorEnumerator final : public Object<IEnum> {
public:
    explicit VectorEnumerator(std::vector<ComPtr<Item>> items) : m_items(std::move(items)) {}
    HRESULT Reset() override {
        m_next = 0;
        return S_OK;
    }
    HRESULT Next(Item** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (m_next >= m_items.size()) return S_FALSE;
        return HandOut(m_items[m_next++].Get(), item);
    }

private:
    std::vector<ComPtr<Item>> m_items;
    size_t m_next = 0;
};

}  // namespace com
