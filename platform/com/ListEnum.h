// An enumerator over a list of items it holds references on: Next hands out the next item
// with a reference for the caller (S_FALSE and a null item after the last one) and Reset
// starts again. `IEnum` and the interfaces that follow it are what the object answers;
// `Item` is the interface of the items.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/ComObject.h"

namespace com {

template <typename Item, typename IEnum, typename... More>
class ListEnum : public Object<IEnum, More...> {
public:
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Next(Item** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (m_pos >= m_items.size()) return S_FALSE;
        return m_items[m_pos++].CopyTo(item);
    }

    std::vector<ComPtr<Item>> m_items;

protected:
    size_t m_pos = 0;
};

}  // namespace com
