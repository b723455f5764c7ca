/*
 * Tests the reference-counted object base: counting, interface lookup, identity, virtual table
 * layout, separately counted tear-offs and aggregation under an outer object. The Internal
 * operations of a small two-sided Widget act on its own count, while calls through its interfaces
 * go to the controlling object, which is the outer one when there is one. Most tests compare the
 * global count of live objects before and after, so that a leaked object or one destroyed too
 * early shows up. The expected counts depend on the exact order of the calls before them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/Unknown.h"
#include "platform/com/Heap.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

// IWidget and IGadget each derive from IUnknown on their own, so a Widget has several IUnknown
// sides and its identity has to be settled in one place.
struct IWidget : IUnknown {
    static constexpr IID iid = MakeGuid("{3B1E8C52-6F0A-4D8E-9B7C-2A51D0C4E901}");
    virtual LONG Size() = 0;
};

struct IGadget : IUnknown {
    static constexpr IID iid = MakeGuid("{3B1E8C52-6F0A-4D8E-9B7C-2A51D0C4E902}");
    virtual LONG Weight() = 0;
};

// Registered only while a ScopedClassOverride for it is in scope; elsewhere it is a marker that
// shows whether an id was overwritten.
constexpr CLSID kWidgetClass = MakeGuid("{3B1E8C52-6F0A-4D8E-9B7C-2A51D0C4E903}");

// A library-style object with two interface sides; it records its final release and its
// destruction.
class Widget : public tavo::Unknown, public IWidget, public IGadget {
public:
    // A null outer makes a free-standing widget. The trace string must outlive the widget, since
    // the destructor still appends to it.
    explicit Widget(IUnknown* outer = nullptr, std::string* trace = nullptr) : Unknown(outer), m_trace(trace) {}
    ~Widget() override {
        if (m_trace) *m_trace += "destroyed;";
    }
    // Gives the interface sides their IUnknown methods, which act on the controlling object; the
    // Internal operations stay with the widget itself.
    TAVO_DELEGATING_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override {
        // The cast selects the base that belongs to the requested id. The two sides lie at
        // different addresses with different tables, so handing out the wrong one would make
        // callers run the wrong functions.
        if (riid == IWidget::iid) return HandOut(static_cast<IWidget*>(this), ppv);
        if (riid == IGadget::iid) return HandOut(static_cast<IGadget*>(this), ppv);
        // The base answers IUnknown, IClassID and, where supported, ISupportErrorInfo. It refuses
        // other ids with E_NOINTERFACE and a null output.
        return Unknown::InternalQueryInterface(riid, ppv);
    }
    const WCHAR* GetClassNameW() override { return u"Widget"; }
    // Runs when the count reaches zero but before the destructor, while the derived object is
    // still whole.
    void InternalFinalRelease() override {
        if (m_trace) *m_trace += "final;";
    }
    LONG Size() override { return 7; }
    LONG Weight() override { return 9; }

private:
    // Not owned; null when a test does not watch the destruction.
    std::string* m_trace;
};

// Reports a class id, and offers error info.
class NamedWidget : public Widget {
public:
    // The tear-off needs this id to find the registered name; the base returns S_OK but writes
    // nothing.
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = kWidgetClass;
        return S_OK;
    }
    // Makes ISupportErrorInfo available on this class, where a plain Widget refuses it.
    BOOL SupportsErrorInfo(REFIID, void**) override { return 1; }
};

// Current reference count of an object without changing it.
ULONG Count(tavo::Unknown* o) {
    // The release returns the count after its decrement, so the added reference cancels out. The
    // caller must hold a reference of its own, or this pair would destroy the object.
    o->InternalAddRef();
    return o->InternalRelease();
}

TEST(TavoUnknown, CountsFromOneAndDestroysAtZero) {
    // A baseline is needed because the count is global and other objects may be alive.
    const LONG live = tavo::Unknown::LiveObjectCount();
    std::string trace;
    auto* w = new Widget(nullptr, &trace);
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live + 1);
    EXPECT_EQ(w->InternalAddRef(), 2u);
    EXPECT_EQ(w->InternalRelease(), 1u);
    EXPECT_EQ(trace, "");
    EXPECT_EQ(w->InternalRelease(), 0u);
    EXPECT_EQ(trace, "final;destroyed;");
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live);
}

TEST(TavoUnknown, BaseOperations) {
    tavo::Unknown* plain = new tavo::Unknown();
    EXPECT_EQ(std::u16string(plain->GetClassNameW()), u"Unknown");
    EXPECT_EQ(plain->InternalInitialize(), S_OK);
    CLSID id = kWidgetClass;
    EXPECT_EQ(plain->GetClassID(&id), S_OK);
    EXPECT_EQ(id, kWidgetClass) << "the base writes nothing";
    EXPECT_EQ(plain->SupportsErrorInfo(IWidget::iid, nullptr), 0);
    EXPECT_EQ(plain->SupportsExtendedErrorInfo(), 0);
    ITAVOInternalUnknown* primary = plain;
    EXPECT_EQ(primary->InternalRelease(), 0u);
}

// Derived classes of other modules depend on the slot of each operation in the primary table.
template <typename F>
ptrdiff_t Slot(F f) {
    // Relies on the Itanium C++ ABI as used on x86-64, where a pointer to a virtual member is two
    // words: one plus the byte offset of the slot, then the adjustment of this. With 8-byte
    // pointers a first word of 49 gives (49 - 1) / 8 = slot 6.
    static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t raw[2];
    std::memcpy(raw, &f, sizeof raw);
    // The low bit marks a virtual function; without it the word is a plain address and the
    // division below would mean nothing.
    EXPECT_EQ(raw[0] & 1, 1) << "not a virtual operation";
    return (raw[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

TEST(TavoUnknown, PrimaryTableOrder) {
    EXPECT_EQ(Slot(&ITAVOInternalUnknown::InternalQueryInterface), 0);
    EXPECT_EQ(Slot(&ITAVOInternalUnknown::InternalAddRef), 1);
    EXPECT_EQ(Slot(&ITAVOInternalUnknown::InternalRelease), 2);
    EXPECT_EQ(Slot(&ITAVOInternalUnknown::GetClassNameW), 3);
    // Slots 4 and 5: the destructor (complete and deleting forms).
    EXPECT_EQ(Slot(&tavo::Unknown::GetClassID), 6);
    EXPECT_EQ(Slot(&tavo::Unknown::InternalFinalRelease), 7);
    EXPECT_EQ(Slot(&tavo::Unknown::InternalInitialize), 8);
    // Slots are counted within the table of the base that declares the function, so this second
    // base starts again at 0.
    EXPECT_EQ(Slot(&UnknownErrorBase::SupportsErrorInfo), 0);
    EXPECT_EQ(Slot(&UnknownErrorBase::SupportsExtendedErrorInfo), 1);
}

TEST(TavoUnknown, QueryInterfaceResultsAndOutPointers) {
    auto* w = new Widget();
    IWidget* widget = nullptr;
    ASSERT_EQ(w->InternalQueryInterface(IWidget::iid, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(widget->Size(), 7);
    EXPECT_EQ(Count(w), 2u);

    // Every side answers every interface of the object, and IUnknown is one identity.
    IGadget* gadget = nullptr;
    ASSERT_EQ(widget->QueryInterface(IGadget::iid, reinterpret_cast<void**>(&gadget)), S_OK);
    EXPECT_EQ(gadget->Weight(), 9);
    IUnknown* u1 = nullptr;
    IUnknown* u2 = nullptr;
    ASSERT_EQ(widget->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&u1)), S_OK);
    ASSERT_EQ(gadget->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&u2)), S_OK);
    EXPECT_EQ(u1, u2);
    // The identity is the non-delegating side, and with no outer object that is also the
    // controlling one.
    EXPECT_EQ(u1, w->GetNonDelegatingUnknown());
    EXPECT_EQ(w->GetControllingUnknown(), w->GetNonDelegatingUnknown());
    // The creator, widget, gadget, u1 and u2 hold one reference each.
    EXPECT_EQ(Count(w), 5u);
    u1->Release();
    u2->Release();
    gadget->Release();

    for (const IID& iid : {ISupportErrorInfo::iid, MakeGuid("{00000000-0000-0000-0000-000000000001}")}) {
        // Starts non-null to prove that a refusal clears the output.
        void* out = widget;
        EXPECT_EQ(widget->QueryInterface(iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(widget->QueryInterface(IWidget::iid, nullptr), E_POINTER);
    EXPECT_EQ(w->InternalQueryInterface(IUnknown::iid, nullptr), E_POINTER);
    // Neither the refused requests nor the null outputs may leave a reference behind.
    EXPECT_EQ(Count(w), 2u);
    widget->Release();
    EXPECT_EQ(w->InternalRelease(), 0u);
}

TEST(TavoUnknown, ClassIdTearOffHoldsItsOwner) {
    const LONG live = tavo::Unknown::LiveObjectCount();
    auto* w = new Widget();
    IClassID* first = nullptr;
    IClassID* second = nullptr;
    ASSERT_EQ(w->InternalQueryInterface(IClassID::iid, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(first->QueryInterface(IClassID::iid, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_NE(first, second) << "a new tear-off for every request";
    // The creator's reference plus one held by each of the two tear-offs.
    EXPECT_EQ(Count(w), 3u);
    EXPECT_EQ(first->AddRef(), 2u);
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(Count(w), 3u) << "the tear-off counts on its own";

    CLSID id = kWidgetClass;
    // Succeeds without touching id, since Widget keeps the base's GetClassID.
    EXPECT_EQ(first->GetClassID(&id), S_OK);
    EXPECT_EQ(id, kWidgetClass);
    // A marker that is never followed; it shows that this failure leaves the output alone.
    BSTR progId = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(first->GetProgID(&progId), REGDB_E_CLASSNOTREG) << "no class id, no name";
    EXPECT_EQ(progId, reinterpret_cast<BSTR>(1));
    EXPECT_EQ(first->GetProgID(nullptr), E_POINTER);

    IUnknown* identity = nullptr;
    // Asking a tear-off for IUnknown leads back to its owner, so comparing identities still works
    // across tear-offs.
    ASSERT_EQ(first->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, w->GetNonDelegatingUnknown());
    identity->Release();

    EXPECT_EQ(w->InternalRelease(), 2u);  // the creator lets go; the tear-offs keep it alive
    // The tear-off's own count ends here and its hold on the widget goes with it, but the second
    // one still keeps the widget alive.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live + 1);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live);
}

TEST(TavoUnknown, ClassIdTearOffNamesARegisteredClass) {
    ScopedClassOverride registered(kWidgetClass, MakeFactory<NamedWidget>(), u"Test.Widget");
    ComPtr<IUnknown> object;
    ASSERT_EQ(AfCreateInstance(kWidgetClass, object), S_OK);
    ComPtr<IClassID> classId(object.Get());
    ASSERT_TRUE(classId);
    CLSID id = GUID_NULL;
    EXPECT_EQ(classId->GetClassID(&id), S_OK);
    EXPECT_EQ(id, kWidgetClass);
    BSTR progId = nullptr;
    ASSERT_EQ(classId->GetProgID(&progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Test.Widget");
    SysFreeString(progId);

    // Each allocation on the way (the registry's copy of the name, the task memory, the
    // BSTR) may fail: the call then fails cleanly and leaks nothing.
    const int64_t blocks = com::LiveBlocks();
    HRESULT hr = E_OUTOFMEMORY;
    int failures = 0;
    // Moves the injected failure one allocation further each round until a call gets through; the
    // bound of 20 stops a call that never succeeds.
    for (int n = 1; hr == E_OUTOFMEMORY && n < 20; ++n) {
        {
            // The inner scope ends the injection before the checks, which may allocate themselves.
            com::ScopedAllocationFailure fail(n);
            progId = nullptr;
            hr = classId->GetProgID(&progId);
        }
        // Drops error info the failed call may have left, which could otherwise hold memory when
        // the blocks are compared.
        SetErrorInfo(0, nullptr);
        if (hr == E_OUTOFMEMORY) {
            ++failures;
            EXPECT_EQ(progId, nullptr);
            EXPECT_EQ(com::LiveBlocks(), blocks) << n;
        }
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(std::u16string(progId), u"Test.Widget");
    SysFreeString(progId);
    // Each of the three allocations named above must have failed at least once.
    EXPECT_GE(failures, 3);

    // This class offers error info: the error-info tear-off answers for every interface.
    ComPtr<ISupportErrorInfo> support(object.Get());
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IWidget::iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(GUID_NULL), S_OK);
}

// An outer object that aggregates a Widget and answers IWidget through it.
class Outer final : public IUnknown {
public:
    Outer() {
        // The widget is created with one reference, which the outer object takes over. Keeping the
        // non-delegating side matters: a reference through a delegating side would count on the
        // outer object itself, whose count could then never reach zero.
        auto* inner = new Widget(this);
        m_inner = inner->GetNonDelegatingUnknown();
    }
    ~Outer() { m_inner->Release(); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // The outer object answers IUnknown itself to give the whole aggregate one identity; other
        // ids go to the widget.
        if (riid == IUnknown::iid) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    std::atomic<ULONG> refs{1};

private:
    IUnknown* m_inner;
};

TEST(TavoUnknown, AggregatedObjectDelegatesToItsOuter) {
    const LONG live = tavo::Unknown::LiveObjectCount();
    auto* outer = new Outer();
    // Only the inner widget is a tavo::Unknown, so the pair adds one live object.
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live + 1);

    IWidget* widget = nullptr;
    ASSERT_EQ(outer->QueryInterface(IWidget::iid, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(outer->refs, 2u) << "the inner side counts on the outer object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(widget->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    identity->Release();

    IClassID* classId = nullptr;
    ASSERT_EQ(widget->QueryInterface(IClassID::iid, reinterpret_cast<void**>(&classId)), S_OK);
    EXPECT_EQ(outer->refs, 3u) << "the tear-off keeps the outer object alive";
    ASSERT_EQ(classId->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer)) << "the tear-off keeps the outer identity";
    identity->Release();

    widget->Release();
    // The reference left is the one held by the class id tear-off.
    EXPECT_EQ(outer->Release(), 1u);
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live + 1);
    // Ends the tear-off, which releases the outer object, whose destructor in turn releases the
    // widget.
    EXPECT_EQ(classId->Release(), 0u);
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live);
}

// Four threads make 10000 balanced pairs each on one shared widget and create and destroy as many
// others. A lost update would leave its count off 1 or the live count off the baseline. The
// creator's reference keeps the shared widget from reaching zero midway.
TEST(TavoUnknownThreads, CountsChangeAtomically) {
    const LONG live = tavo::Unknown::LiveObjectCount();
    auto* w = new Widget();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([w] {
            for (int i = 0; i < 10000; ++i) {
                w->InternalAddRef();
                auto* other = new Widget();
                other->InternalRelease();
                w->InternalRelease();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Count(w), 1u);
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live + 1);
    w->InternalRelease();
    EXPECT_EQ(tavo::Unknown::LiveObjectCount(), live);
}

}  // namespace
