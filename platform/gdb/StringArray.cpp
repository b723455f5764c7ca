/*
 * Holds an ordered list of UTF-16 texts behind a COM interface and makes new lists through a
 * factory. The list and its index test come from the inherited ListArray; the methods here turn
 * pointers into stored strings and stored strings into BSTRs. The writers pass that conversion on
 * as a callable.
 */
#include "platform/gdb/StringArray.h"

#include <string>

#include "platform/gdb/internal/ListArray.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

class StringArrayObject final : public gdb::ListArray<IStringArray, std::u16string> {
public:
    HRESULT get_Element(LONG index, BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (!Valid(index)) return E_INVALIDARG;
        const std::u16string& t = m_items[static_cast<size_t>(index)];
        *text = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT put_Element(LONG index, LPCOLESTR text) override {
        return Put(index, [&] { return Text(text); });
    }
    HRESULT Add(LPCOLESTR text) override {
        return Append([&] { return Text(text); });
    }
    HRESULT Insert(LONG index, LPCOLESTR text) override {
        return InsertAt(index, [&] { return Text(text); });
    }

private:
    ~StringArrayObject() override = default;

    // The test is needed because building a std::u16string from a null pointer is undefined.
    static std::u16string Text(LPCOLESTR text) { return text ? std::u16string(text) : std::u16string(); }
};

}  // namespace

HRESULT CreateStringArray(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<StringArrayObject>()(outer, riid, ppv);
}
