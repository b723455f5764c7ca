#include "platform/geometry/engine/Errors.h"

#include "platform/com/Unknown.h"
#include "platform/ulmix/Text.h"

namespace geometry {

HRESULT Fail(HRESULT hr, REFIID iid, std::u16string_view text) {
    SetErrorInfo(0, nullptr);
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create))) return hr;
    try {
        std::u16string description(text);
        create->SetGUID(iid);
        create->SetSource(u"Geometry");
        create->SetDescription(description.c_str());
        ComPtr<IErrorInfo> info(create.Get());
        SetErrorInfo(0, info);
    } catch (const std::bad_alloc&) {
        // The failure itself is still returned.
    }
    return hr;
}

HRESULT FailUtf8(HRESULT hr, REFIID iid, std::u16string_view text, const std::string& detail) {
    try {
        std::u16string full(text);
        if (!detail.empty()) {
            full += u": ";
            full += Utf8ToUtf16(detail);
            if (full.back() != u'.') full += u'.';
        }
        return Fail(hr, iid, full);
    } catch (const std::bad_alloc&) {
        return Fail(hr, iid, text);
    }
}

}  // namespace geometry
