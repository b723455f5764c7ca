#include "platform/gdb/StringArray.h"

#include <new>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

class StringArrayObject final : public com::Object<IStringArray> {
public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_texts.size());
        return S_OK;
    }

    HRESULT get_Element(LONG index, BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (!Valid(index)) return E_INVALIDARG;
        const std::u16string& t = m_texts[static_cast<size_t>(index)];
        *text = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT put_Element(LONG index, LPCOLESTR text) override {
        if (!Valid(index)) return E_INVALIDARG;
        return Guard([&] { m_texts[static_cast<size_t>(index)] = Text(text); });
    }

    HRESULT Add(LPCOLESTR text) override {
        return Guard([&] { m_texts.push_back(Text(text)); });
    }

    HRESULT Insert(LONG index, LPCOLESTR text) override {
        if (index < 0 || static_cast<size_t>(index) > m_texts.size()) return E_INVALIDARG;
        return Guard([&] { m_texts.insert(m_texts.begin() + index, Text(text)); });
    }

    HRESULT Remove(LONG index) override {
        if (!Valid(index)) return E_INVALIDARG;
        m_texts.erase(m_texts.begin() + index);
        return S_OK;
    }

    HRESULT RemoveAll() override {
        m_texts.clear();
        return S_OK;
    }

private:
    ~StringArrayObject() = default;

    bool Valid(LONG index) const { return index >= 0 && static_cast<size_t>(index) < m_texts.size(); }

    static std::u16string Text(LPCOLESTR text) { return text ? std::u16string(text) : std::u16string(); }

    // Runs a change that may run out of memory; the vector's own guarantees leave the array
    // as it was then.
    template <typename Change>
    static HRESULT Guard(Change change) {
        return com::Guard(IStringArray::iid, [&] {
            change();
            return S_OK;
        });
    }

    std::vector<std::u16string> m_texts;
};

}  // namespace

HRESULT CreateStringArray(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<StringArrayObject>()(outer, riid, ppv);
}
