/*
 * Turns engine failures into error objects with the source "Geometry"; library messages in UTF-8
 * are joined to the reason first.
 */
#include "platform/geometry/engine/Errors.h"

#include "platform/ulmix/Text.h"

namespace geometry {

HRESULT Fail(HRESULT hr, REFIID iid, std::u16string_view text) {
    return com::SetError(hr, iid, u"Geometry", text);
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
        // Out of memory while joining costs only the detail; hr still reaches the caller.
        return Fail(hr, iid, text);
    }
}

}  // namespace geometry
