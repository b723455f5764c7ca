// The library's growable array: a contiguous block of elements on the process heap, grown
// by half again (at least one 64-byte block), that may also work in storage lent by its
// creator. Its failures come in three styles that callers rely on: std::out_of_range for
// a bad position, a thrown character string for an array that may not take the element,
// and false for an add whose heap allocation failed.
#pragma once

#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "platform/com/Heap.h"
#include "platform/com/Unknown.h"

namespace tavo::detail {

inline constexpr int64_t c_maxArrayBytes = 0x7FFFFFFF;

// The first block: the fewest whole elements that cover 64 bytes.
constexpr LONG MinimumBlockElements(size_t elementSize) {
    return static_cast<LONG>((64 + elementSize - 1) / elementSize);
}

// Capacity after growing a full array of `capacity` elements; 0 when the array cannot
// grow because even two more elements would pass 0x7FFFFFFF bytes.
constexpr LONG GrownCapacity(LONG capacity, size_t elementSize) {
    const auto size = static_cast<int64_t>(elementSize);
    const int64_t floorBytes = (static_cast<int64_t>(capacity) + 2) * size;
    if (floorBytes - 1 > c_maxArrayBytes - 1) return 0;
    int64_t bytes = ((static_cast<int64_t>(capacity) + 1) * 3 / 2) * size;
    const int64_t minimumBytes = MinimumBlockElements(elementSize) * size;
    if (bytes < minimumBytes) bytes = minimumBytes;
    if (bytes < floorBytes || bytes > c_maxArrayBytes) bytes = floorBytes;
    return static_cast<LONG>(bytes / size);
}

// Bytes of the smaller block an owned array moves into once a removal leaves `count` of
// its `capacity` slots in use; 0 while the array keeps its storage. Small arrays round to
// 64 bytes, larger ones to 1024, so that a run of removals reallocates seldom.
constexpr int64_t ShrunkBytes(LONG count, LONG capacity, size_t elementSize) {
    const int64_t used = count;
    if (capacity <= used + 128 || capacity <= used * 3 / 2) return 0;
    const int64_t bytes = (used + 1) * static_cast<int64_t>(elementSize);
    const int64_t unit = count > 128 ? 1024 : 64;
    const int64_t rounded = (bytes + unit - 1) / unit * unit;
    return rounded > c_maxArrayBytes ? bytes : rounded;
}

}  // namespace tavo::detail

template <typename T>
concept InterfacePointer =
    std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_cv_t<std::remove_pointer_t<T>>>;

template <typename T>
class BaseArray {
    // Elements move with memcpy and are never constructed or destroyed.
    static_assert(std::is_trivially_copyable_v<T>, "BaseArray copies its elements bytewise");
    static_assert(sizeof(T) <= 0x7FFFFFFF, "an element must fit the array's byte limit");

public:
    // Empty, with one minimum block; std::bad_alloc when that cannot be had.
    BaseArray() : m_heap(GetProcessHeap()), m_data(Allocate(c_minimum)) {
        if (!m_data) throw std::bad_alloc();
        m_capacity = c_minimum;
    }

    // Works in `capacity` slots of the caller's storage, the first `count` of them in use.
    // The storage is never freed or replaced, so the array cannot grow past it.
    BaseArray(T* storage, LONG capacity, LONG count = 0)
        : m_heap(GetProcessHeap()), m_data(storage), m_count(count), m_capacity(capacity), m_ownsStorage(false) {
        if (capacity < 0 || count < 0 || count > capacity || (capacity > 0 && !storage))
            throw std::out_of_range(c_outOfBounds);
        if (capacity == 0) m_data = nullptr;
    }

    // The copy owns its storage, whoever owns the source's.
    BaseArray(const BaseArray& source) : m_heap(GetProcessHeap()) {
        if (source.m_capacity == 0) return;
        if (!source.m_data) throw std::bad_alloc();
        m_data = Allocate(source.m_capacity);
        if (!m_data) throw std::bad_alloc();
        std::memcpy(static_cast<void*>(m_data), source.m_data, Bytes(source.m_count));
        m_count = source.m_count;
        m_capacity = source.m_capacity;
    }

    // The array gives up its own storage before it copies, so a failed copy leaves it empty.
    BaseArray& operator=(const BaseArray& source) {
        if (this == &source) return *this;
        FreeStorage();
        if (source.m_capacity == 0 || !source.m_data) return *this;
        T* data = Allocate(source.m_capacity);
        if (!data) throw std::bad_alloc();
        std::memcpy(static_cast<void*>(data), source.m_data, Bytes(source.m_count));
        m_data = data;
        m_count = source.m_count;
        m_capacity = source.m_capacity;
        return *this;
    }

    ~BaseArray() {
        if (m_ownsStorage && m_data) HeapFree(m_heap, 0, m_data);
    }

    bool Add(const T& value) { return Insert(value, m_count); }

    // Inserts before `position`; a negative position appends.
    bool InsertAt(const T& value, LONG position) {
        if (position < 0) position = m_count;
        if (position > m_count) throw std::out_of_range(c_outOfBounds);
        return Insert(value, position);
    }

    // E_INVALIDARG outside [0, count), and `out` is left as it was.
    HRESULT GetAt(LONG index, T* out) const {
        if (index < 0 || index >= m_count) return E_INVALIDARG;
        if (!out) return E_POINTER;
        *out = m_data[index];
        return S_OK;
    }

    // Removes one element; a negative position removes the last.
    void RemoveAt(LONG position) {
        if (position < 0) position = m_count - 1;
        if (m_count == 0 || !m_data) throw "Cannot call Remove on empty BaseArray";
        if (position > m_count - 1) throw std::out_of_range(c_outOfBounds);
        std::memmove(static_cast<void*>(m_data + position), m_data + position + 1, Bytes(m_count - position - 1));
        --m_count;
        if (m_ownsStorage) Shrink();
    }

    // Releases every interface the array holds and gives up its storage.
    void ReleaseAll()
        requires InterfacePointer<T>
    {
        for (LONG i = 0; i < m_count; ++i)
            if (m_data[i]) m_data[i]->Release();
        FreeStorage();
    }

    LONG Count() const { return m_count; }
    LONG Capacity() const { return m_capacity; }
    bool OwnsStorage() const { return m_ownsStorage; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    // Unchecked, as element i is data[i].
    T& operator[](LONG index) { return m_data[index]; }
    const T& operator[](LONG index) const { return m_data[index]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

private:
    static constexpr LONG c_minimum = tavo::detail::MinimumBlockElements(sizeof(T));
    static constexpr const char* c_outOfBounds = "value outside of BaseArray bounds";

    static size_t Bytes(LONG elements) { return static_cast<size_t>(elements) * sizeof(T); }
    T* Allocate(LONG elements) const { return static_cast<T*>(HeapAlloc(m_heap, 0, Bytes(elements))); }

    // Frees owned storage; afterwards the array is empty and owns whatever it gets next.
    void FreeStorage() {
        if (m_ownsStorage && m_data) HeapFree(m_heap, 0, m_data);
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
        m_ownsStorage = true;
    }

    // `position` is in [0, count].
    bool Insert(const T& value, LONG position) {
        const T copy = value;  // `value` may be one of the elements that move
        if (m_count == 0) {
            if (m_capacity < 1) {
                if (!m_ownsStorage) throw "Reserved is less than elements";
                if (m_data) HeapFree(m_heap, 0, m_data);
                m_data = Allocate(c_minimum);
                if (!m_data) {
                    m_capacity = 0;
                    return false;
                }
                m_capacity = c_minimum;
            }
            if (m_data) m_data[0] = copy;
            m_count = 1;
            return true;
        }
        if (m_count < m_capacity) {
            if (!m_data) return false;
            std::memmove(static_cast<void*>(m_data + position + 1), m_data + position, Bytes(m_count - position));
            m_data[position] = copy;
            ++m_count;
            return true;
        }
        if (!m_ownsStorage) return false;
        const LONG capacity = tavo::detail::GrownCapacity(m_capacity, sizeof(T));
        if (capacity == 0) return false;
        T* data = Allocate(capacity);
        if (!data) return false;
        std::memcpy(static_cast<void*>(data), m_data, Bytes(position));
        data[position] = copy;
        std::memcpy(static_cast<void*>(data + position + 1), m_data + position, Bytes(m_count - position));
        HeapFree(m_heap, 0, m_data);
        m_data = data;
        m_capacity = capacity;
        ++m_count;
        return true;
    }

    void Shrink() {
        const int64_t bytes = tavo::detail::ShrunkBytes(m_count, m_capacity, sizeof(T));
        if (bytes == 0) return;
        auto* data = static_cast<T*>(HeapAlloc(m_heap, 0, static_cast<size_t>(bytes)));
        if (!data) return;  // keeping the larger block is harmless
        std::memcpy(static_cast<void*>(data), m_data, Bytes(m_count));
        HeapFree(m_heap, 0, m_data);
        m_data = data;
        m_capacity = static_cast<LONG>(bytes / static_cast<int64_t>(sizeof(T)));
    }

    HANDLE m_heap;
    T* m_data = nullptr;
    LONG m_count = 0;
    LONG m_capacity = 0;
    bool m_ownsStorage = true;
};

// An array of interface pointers that holds one reference on each element and releases
// them when it goes. Copying would share those references, so it is not allowed.
template <typename I>
    requires std::is_base_of_v<IUnknown, I>
class InterfaceArray : public BaseArray<I*> {
public:
    InterfaceArray() = default;
    InterfaceArray(const InterfaceArray&) = delete;
    InterfaceArray& operator=(const InterfaceArray&) = delete;
    ~InterfaceArray() { this->ReleaseAll(); }
};
