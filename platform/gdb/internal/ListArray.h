// The array objects of the platform (of texts, of 32-bit integers): an ordered list of
// values behind an array interface. Indexes count from 0; an index outside the list is
// E_INVALIDARG; a change that runs out of memory is E_OUTOFMEMORY and leaves the list as it
// was (the vector's own guarantees).
#pragma once

#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"

namespace gdb {

// I declares get_Count, Remove and RemoveAll as these do; the element operations, whose
// value types differ, are the derived class's, through Put, Append and InsertAt.
template <typename I, typename T>
class ListArray : public com::Object<I> {
public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_items.size());
        return S_OK;
    }

    HRESULT Remove(LONG index) override {
        if (!Valid(index)) return E_INVALIDARG;
        m_items.erase(m_items.begin() + index);
        return S_OK;
    }

    HRESULT RemoveAll() override {
        m_items.clear();
        return S_OK;
    }

protected:
    ~ListArray() override = default;

    bool Valid(LONG index) const { return index >= 0 && static_cast<size_t>(index) < m_items.size(); }

    // Replaces the value at index.
    template <typename Make>
    HRESULT Put(LONG index, Make&& make) {
        if (!Valid(index)) return E_INVALIDARG;
        return Change([&] { m_items[static_cast<size_t>(index)] = make(); });
    }
    template <typename Make>
    HRESULT Append(Make&& make) {
        return Change([&] { m_items.push_back(make()); });
    }
    // Inserts before index; index equal to the count appends.
    template <typename Make>
    HRESULT InsertAt(LONG index, Make&& make) {
        if (index < 0 || static_cast<size_t>(index) > m_items.size()) return E_INVALIDARG;
        return Change([&] { m_items.insert(m_items.begin() + index, make()); });
    }

    std::vector<T> m_items;

private:
    template <typename Body>
    static HRESULT Change(Body&& body) {
        return com::Guard(I::iid, [&] {
            body();
            return S_OK;
        });
    }
};

}  // namespace gdb
