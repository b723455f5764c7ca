// libFuzzer target of the GUID texts that a copy gathers out of rows (record fields,
// global ids): a text adds a GUID only when it is one, braced or bare, and then exactly
// the GUID it spells; any other text adds nothing.
#include <cstdlib>
#include <string>

#include "extraction/RowSets.h"
#include "fuzz/FuzzInput.h"
#include "platform/com/ComObject.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"

namespace {

// A row with one text value.
class TextRow final : public com::Object<IRow> {
public:
    BString text;
    HRESULT get_Value(LONG, VARIANT* value) override {
        VariantInit(value);
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocStringLen(text, SysStringLen(text));
        return value->bstrVal || !text.Length() ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_Value(LONG, const VARIANT&) override { return E_NOTIMPL; }
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT get_HasOID(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_OID(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT get_Table(ITable**) override { return E_NOTIMPL; }
    HRESULT Store() override { return E_NOTIMPL; }
    HRESULT Delete() override { return E_NOTIMPL; }
};

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// The braced upper-case form of a GUID text, or empty for a text that is none.
std::u16string Canonical(std::u16string text) {
    if (text.size() == 38 && text.front() == u'{' && text.back() == u'}') text = text.substr(1, 36);
    if (text.size() != 36) return u"";
    for (size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !IsHex(text[i])) return u"";
        if (text[i] >= u'a' && text[i] <= u'f') text[i] = static_cast<char16_t>(text[i] - u'a' + u'A');
    }
    return u"{" + text + u"}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string input = fuzzing::TextOf(data, size);
    auto row = com::MakeObject<TextRow>();
    row->text = BString(std::u16string_view(input));
    if (input.size() && !row->text.Get()) return 0;
    ComPtr<IGUIDSet> set;
    if (FAILED(AfCreateInstance(CLSID_GUIDSet, set))) return 0;
    const HRESULT hr = DataExtractionUtil::CopyGuidFromRowToGuidSet(set, row.Get(), 0);
    if (hr == E_OUTOFMEMORY) return 0;
    const std::u16string expected = Canonical(input);
    if (hr != (expected.empty() ? S_FALSE : S_OK)) std::abort();
    LONGLONG count = -1;
    set->Count(&count);
    if (count != (expected.empty() ? 0 : 1)) std::abort();
    if (count == 1) {
        GUID g;
        set->Reset();
        set->Next(&g);
        OLECHAR text[39];
        StringFromGUID2(g, text, 39);
        if (std::u16string(text) != expected) std::abort();
    }
    return 0;
}
