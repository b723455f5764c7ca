// The library's COM enumerators and its connection-point container. Each enumerator works
// on a private copy of the items it was given, so later changes of the source never show;
// it is created with one reference, which its creator hands out.
#pragma once

#include <algorithm>
#include <new>
#include <type_traits>

#include "frame/BaseArray.h"
#include "frame/Unknown.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/gdb/EnumBSTR.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RelationshipClass.h"

namespace tavo::detail {

// What the enumerators over interface pointers share: the owner kept alive while the
// enumerator lives, the position of the next item and the copy of the items.
template <typename T>
class EnumeratorItems {
protected:
    // std::bad_alloc when the copy of the items cannot be made.
    EnumeratorItems(IUnknown* owner, const BaseArray<T*>& items, bool holdsItemReferences)
        : m_owner(owner), m_items(items), m_holdsItemReferences(holdsItemReferences) {
        if (m_owner) m_owner->AddRef();
        if (m_holdsItemReferences)
            for (T* item : m_items)
                if (item) item->AddRef();
    }
    ~EnumeratorItems() {
        if (m_holdsItemReferences)
            for (T* item : m_items)
                if (item) item->Release();
        if (m_owner) m_owner->Release();
    }
    EnumeratorItems(const EnumeratorItems&) = delete;
    EnumeratorItems& operator=(const EnumeratorItems&) = delete;

    bool AtEnd() const { return m_position >= m_items.Count(); }
    // The item at the position, with a reference for the caller; the position advances.
    T* TakeNext() {
        T* item = m_items[m_position++];
        if (item) item->AddRef();
        return item;
    }

    IUnknown* m_owner;
    LONG m_position = 0;
    BaseArray<T*> m_items;
    bool m_holdsItemReferences;
};

}  // namespace tavo::detail

// Enumerator with the platform's one-item Next over interface pointers of type T. It
// answers its own interface IEnum, nothing else of the items.
template <typename IEnum, typename T>
    requires std::is_base_of_v<IUnknown, T>
class SimpleEnumerator : public tavo::Unknown, public IEnum, private tavo::detail::EnumeratorItems<T> {
    using Items = tavo::detail::EnumeratorItems<T>;

public:
    // owner may be null. holdsItemReferences: the enumerator takes one reference on every
    // item now and releases each when it goes. std::bad_alloc when the items cannot be copied.
    SimpleEnumerator(IUnknown* owner, const BaseArray<T*>& items, bool holdsItemReferences)
        : Items(owner, items, holdsItemReferences) {}

    // A new enumerator over a copy of items, without owner, holding a reference on each
    // item, handed out with its creation reference. E_OUTOFMEMORY when it cannot be made.
    static HRESULT Create(const BaseArray<T*>& items, IEnum** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            auto* enumerator = new SimpleEnumerator(nullptr, items, true);
            *out = enumerator;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    TAVO_DELEGATING_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IEnum::iid) return HandOut(static_cast<IEnum*>(this), ppv);
        return Unknown::InternalQueryInterface(riid, ppv);
    }
    const WCHAR* GetClassNameW() override { return u"ENUM_TYPE"; }

    // S_FALSE with a null item at the end.
    HRESULT Next(T** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (this->AtEnd()) return S_FALSE;
        *item = this->TakeNext();
        return S_OK;
    }
    HRESULT Reset() override {
        this->m_position = 0;
        return S_OK;
    }
};

// Enumerator with the standard OLE Next, Skip, Reset and Clone. Its owner keeps the items
// alive, so it takes no references on them.
template <typename IEnum, typename T>
    requires std::is_base_of_v<IUnknown, T>
class Enumerator : public tavo::Unknown, public IEnum, private tavo::detail::EnumeratorItems<T> {
    using Items = tavo::detail::EnumeratorItems<T>;

public:
    // std::bad_alloc when the items cannot be copied.
    Enumerator(IUnknown* owner, const BaseArray<T*>& items) : Items(owner, items, false) {}

    TAVO_DELEGATING_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IEnum::iid) return HandOut(static_cast<IEnum*>(this), ppv);
        return Unknown::InternalQueryInterface(riid, ppv);
    }
    const WCHAR* GetClassNameW() override { return u"ENUM_TYPE"; }

    // Fills up to count slots; the slots not filled are null. S_OK also when fewer than count
    // items were left; S_FALSE with *fetched 0 when none was.
    HRESULT Next(ULONG count, T** items, ULONG* fetched) override {
        if (!items || !fetched) return E_POINTER;
        std::fill(items, items + count, nullptr);
        *fetched = 0;
        if (this->AtEnd()) return S_FALSE;
        while (*fetched < count && !this->AtEnd()) items[(*fetched)++] = this->TakeNext();
        return S_OK;
    }
    // Moves on by count items, stopping at the end; S_FALSE when at the end afterwards.
    HRESULT Skip(ULONG count) override {
        const LONGLONG position = static_cast<LONGLONG>(this->m_position) + count;
        this->m_position = static_cast<LONG>(std::min<LONGLONG>(position, this->m_items.Count()));
        return this->AtEnd() ? S_FALSE : S_OK;
    }
    HRESULT Reset() override {
        this->m_position = 0;
        return S_OK;
    }
    // A new enumerator with the same owner and a copy of the items, at the same position.
    HRESULT Clone(IEnum** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        try {
            auto* clone = new Enumerator(this->m_owner, this->m_items);
            clone->m_position = this->m_position;
            *copy = clone;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
};

// The relationship classes of a class, as the library hands them out.
using EnumRelationshipClass = SimpleEnumerator<IEnumRelationshipClass, IRelationshipClass>;

// Enumerator of texts over the enumerator's own copies.
class QUORVEL_API EnumBSTR : public tavo::Unknown, public IEnumBSTR {
public:
    // Copies every text (a null one stays null). std::bad_alloc when memory runs out.
    template <typename S>
        requires std::is_convertible_v<S, const OLECHAR*>
    explicit EnumBSTR(const BaseArray<S>& names) {
        try {
            for (const OLECHAR* name : names) Append(name);
        } catch (...) {
            FreeStrings();
            throw;
        }
    }
    ~EnumBSTR() override;

    TAVO_DELEGATING_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
    const WCHAR* GetClassNameW() override;

    HRESULT Next(BSTR* text) override;
    HRESULT Reset() override;

private:
    void Append(const OLECHAR* name);
    // Frees the copies; the array's storage goes with the array.
    void FreeStrings();

    LONG m_position = 0;
    BaseArray<BSTR> m_strings;
};

// The connection points of an object; derived classes append their points, each holding
// one reference, to m_connectionPoints.
class QUORVEL_API ConnectionPointContainer : public tavo::Unknown, public IConnectionPointContainer {
public:
    explicit ConnectionPointContainer(IUnknown* outer = nullptr);
    ~ConnectionPointContainer() override;

    TAVO_DELEGATING_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
    const WCHAR* GetClassNameW() override;

    // OLE_E_NOCONNECTION (and a null enumerator) when the object has no connection point.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
    // The first point, in list order, whose connection interface is riid; E_NOINTERFACE
    // with a null point when there is none.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

protected:
    // Releases every connection point and empties the list.
    void ReleaseConnectionPoints();

    BaseArray<IConnectionPoint*> m_connectionPoints;
};
