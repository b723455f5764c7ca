// The small objects that copies of rows hand around: sets of objects and records.
#include <unordered_set>
#include <vector>

#include "platform/com/Guard.h"
#include "platform/com/ListEnum.h"
#include "platform/gdb/Record.h"
#include "platform/gdb/Set.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {

void RegisterConsoleStepProgressor(ClassRegistry& registry);

namespace {

// A list of objects without duplicates. The base class supplies m_items and m_pos for the
// enumeration, and m_members next to them answers quickly whether an object is in.
class Set final : public com::ListEnum<IUnknown, ISet> {
public:
    HRESULT Add(IUnknown* object) override {
        if (!object) return Fail(E_POINTER, ISet::iid, u"No object was given.");
        ComPtr<IUnknown> identity;
        // COM promises the same IUnknown pointer for an object whichever interface it is asked
        // through. Comparing that pointer makes an object added through two interfaces count once.
        if (FAILED(object->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity))) || !identity)
            return Fail(E_NOINTERFACE, ISet::iid, u"The object has no identity.");
        return com::Guard(ISet::iid, [&] {
            // Adding a member again succeeds and changes nothing.
            if (!m_members.insert(identity.Get()).second) return S_OK;
            try {
                m_items.emplace_back(object);
            } catch (...) {
                // If the list cannot grow, the entry is taken out again. Otherwise the set would
                // name a member that it holds no reference to, and the pointer could later dangle.
                m_members.erase(identity.Get());
                throw;
            }
            return S_OK;
        });
    }
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_items.size());
        return S_OK;
    }
    HRESULT RemoveAll() override {
        // Both containers are emptied together, since the pointers here are valid only through the
        // references in m_items. The position returns to the start.
        m_members.clear();
        m_items.clear();
        m_pos = 0;
        return S_OK;
    }

private:
    // The IUnknown of every member; each member's reference in m_items keeps it valid.
    std::unordered_set<IUnknown*> m_members;
};

// An ordered row of values that can be added to but not changed. It owns a copy of each value, and
// so does whoever reads one.
class Record final : public com::Object<IRecord> {
public:
    ~Record() override {
        // A VARIANT has no destructor, so the vector alone would leak texts and references.
        for (VARIANT& v : m_values) VariantClear(&v);
    }
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_values.size());
        return S_OK;
    }
    HRESULT get_Value(LONG index, VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        if (index < 0 || static_cast<size_t>(index) >= m_values.size())
            return Fail(E_INVALIDARG, IRecord::iid, u"The index is outside the record.");
        HRESULT hr = VariantCopy(value, &m_values[static_cast<size_t>(index)]);
        return hr == E_OUTOFMEMORY ? com::OutOfMemory(IRecord::iid) : hr;
    }
    HRESULT AddValue(const VARIANT& value) override {
        // A VT_BYREF value points into the caller's memory, which may be gone by the time the
        // record is read.
        if (value.vt & VT_BYREF) return Fail(E_INVALIDARG, IRecord::iid, u"A record holds no references to values.");
        return com::Guard(IRecord::iid, [&] {
            m_values.reserve(m_values.size() + 1);  // so that the copy below cannot be lost
            VARIANT copy;
            VariantInit(&copy);
            HRESULT hr = VariantCopy(&copy, &value);
            if (FAILED(hr)) return hr == E_OUTOFMEMORY ? com::OutOfMemory(IRecord::iid) : Fail(hr, IRecord::iid, u"The value cannot be copied.");
            m_values.push_back(copy);
            return S_OK;
        });
    }

private:
    std::vector<VARIANT> m_values;
};

}  // namespace

void RegisterRowCopyClasses(ClassRegistry& registry) {
    registry.Register(CLSID_Set, u"tavoSystem.Set", MakeFactory<Set>());
    registry.Register(CLSID_Record, u"tavoGeodatabase.Record", MakeFactory<Record>());
    // Registered along with the two classes above, so the caller needs just this one function for
    // all of them.
    RegisterConsoleStepProgressor(registry);
}

}  // namespace gdb
