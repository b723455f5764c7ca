// The base of the library's COM objects. Many of these classes are exported and completed by
// derived classes in other modules, so the order of the virtual operations is fixed.
#pragma once

#include <atomic>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"

// Reports the class id and the programmatic name of an object.
struct QUORVEL_API IClassID : IUnknown {
    static constexpr IID iid = MakeGuid("{9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC}");
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT GetProgID(BSTR* progId) = 0;
};

// The primary table of every library object: its non-delegating operations.
struct QUORVEL_API ITAVOInternalUnknown {
    virtual HRESULT InternalQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG InternalAddRef() = 0;
    virtual ULONG InternalRelease() = 0;
    virtual const WCHAR* GetClassNameW() = 0;
    virtual ~ITAVOInternalUnknown() = default;
};

// Whether an object offers error info. No class of the library does.
class QUORVEL_API UnknownErrorBase {
public:
    // Nonzero when the object supports error info for riid; 0 here.
    virtual BOOL SupportsErrorInfo(REFIID riid, void** ppv);
    // 0 here; kept for derived classes of other modules.
    virtual BOOL SupportsExtendedErrorInfo();

protected:
    ~UnknownErrorBase() = default;
};

namespace tavo {

class QUORVEL_API Unknown : public ITAVOInternalUnknown, public UnknownErrorBase {
public:
    // outer is the aggregating object; null makes the object its own controlling IUnknown.
    // The object starts with one reference, owned by its creator.
    explicit Unknown(IUnknown* outer = nullptr);
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
    ULONG InternalAddRef() override;
    ULONG InternalRelease() override;
    const WCHAR* GetClassNameW() override;
    ~Unknown() override;
    // The class id of the object; S_OK without writing anything here.
    virtual HRESULT GetClassID(CLSID* clsid);
    // Runs once when the count reaches zero, before the destructor; nothing here.
    virtual void InternalFinalRelease();
    // Second-stage initialisation for derived classes; S_OK here.
    virtual HRESULT InternalInitialize();

    // The outer object when aggregated, else the object's own non-delegating IUnknown.
    IUnknown* GetControllingUnknown() const { return m_outer; }
    // The object's own IUnknown: what an aggregating object keeps and asks for interfaces.
    IUnknown* GetNonDelegatingUnknown() { return &m_inner; }

    // Live objects of the module.
    static LONG LiveObjectCount();

protected:
    // Hands out an interface side of the object with a reference taken through it; E_POINTER
    // for a null out pointer, so an override need only compare the IID.
    template <typename I>
    static HRESULT HandOut(I* side, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = side;
        side->AddRef();
        return S_OK;
    }

private:
    // IUnknown over the non-delegating operations.
    class NonDelegating final : public IUnknown {
    public:
        explicit NonDelegating(Unknown* owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner->InternalQueryInterface(riid, ppv); }
        ULONG AddRef() override { return m_owner->InternalAddRef(); }
        ULONG Release() override { return m_owner->InternalRelease(); }

    private:
        Unknown* m_owner;
    };

    IUnknown* m_outer;  // not counted
    std::atomic<ULONG> m_refs{1};
    NonDelegating m_inner{this};
};

}  // namespace tavo

// The IUnknown entries of every interface side of a class derived from tavo::Unknown: they
// go to the controlling IUnknown.
#define TAVO_DELEGATING_IUNKNOWN()                                                                \
    HRESULT QueryInterface(REFIID riid, void** ppv) override {                                    \
        return GetControllingUnknown()->QueryInterface(riid, ppv);                                \
    }                                                                                             \
    ULONG AddRef() override { return GetControllingUnknown()->AddRef(); }                         \
    ULONG Release() override { return GetControllingUnknown()->Release(); }

namespace tavo {

// A tear-off: a small object made on request that answers one interface for its owner. It
// keeps its own count and holds one reference on the owner until it goes. Its IUnknown
// entries go to the owner's controlling IUnknown, so that an aggregated owner keeps the
// identity and the lifetime of its outer object.
template <typename I>
class TearOff : public I {
public:
    explicit TearOff(Unknown* owner) : m_owner(owner) { m_owner->GetControllingUnknown()->AddRef(); }
    TearOff(const TearOff&) = delete;
    TearOff& operator=(const TearOff&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) final {
        return m_owner->GetControllingUnknown()->QueryInterface(riid, ppv);
    }
    ULONG AddRef() final { return ++m_refs; }
    ULONG Release() final {
        ULONG n = --m_refs;
        if (n == 0) {
            IUnknown* owner = m_owner->GetControllingUnknown();
            delete this;
            owner->Release();
        }
        return n;
    }

protected:
    virtual ~TearOff() = default;
    Unknown* m_owner;

private:
    std::atomic<ULONG> m_refs{1};
};

}  // namespace tavo

// Tear-off that answers ISupportErrorInfo.
class QUORVEL_API ErrorInfoImpl final : public tavo::TearOff<ISupportErrorInfo> {
public:
    using TearOff::TearOff;
    // S_OK for every interface.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
};

// Tear-off that answers IClassID.
class QUORVEL_API ClassIDImpl final : public tavo::TearOff<IClassID> {
public:
    using TearOff::TearOff;
    // The owner's class id.
    HRESULT GetClassID(CLSID* clsid) override;
    // The programmatic name of the owner's class: a new BSTR the caller frees. E_FAIL when
    // the class id cannot be had; the registry's failure for a class without a name (an
    // owner that reports no class id asks for the null class id, which has none).
    HRESULT GetProgID(BSTR* progId) override;
};
