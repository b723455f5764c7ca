#include "platform/zendar/GDBReplicationUtil.h"

#include "platform/com/Guard.h"

namespace {

bool IsBare(std::u16string_view text) { return text.size() == 36 && text.front() != u'{'; }

// Braced or bare GUID text.
bool ParseGuid(std::u16string_view text, GUID& guid) {
    std::u16string braced = IsBare(text) ? u"{" + std::u16string(text) + u"}" : std::u16string(text);
    return SUCCEEDED(TAVO_CLSIDFromString(braced.c_str(), &guid));
}

}  // namespace

namespace GDBReplicationUtil {

GUID StringToGUID(const OLECHAR* text) {
    GUID guid;
    return ParseGuid(TextView(text), guid) ? guid : GUID_NULL;
}

HRESULT AddGUIDBraces(String& guid) {
    return com::Guard(IUnknown::iid, [&]() -> HRESULT {
        if (guid.IsEmpty()) return E_INVALIDARG;
        HRESULT hr = S_FALSE;
        if (guid.GetAt(0) != u'{') {
            guid = u"{" + guid;
            hr = S_OK;
        }
        if (guid.GetLength() == 1 || guid.GetAt(guid.GetLength() - 1) != u'}') {
            guid += u'}';
            hr = S_OK;
        }
        return hr;
    });
}

HRESULT RemoveGUIDBraces(String& guid) {
    return com::Guard(IUnknown::iid, [&]() -> HRESULT {
        HRESULT hr = S_FALSE;
        if (guid.GetAt(0) == u'{') {
            guid = guid.Mid(1);
            hr = S_OK;
        }
        if (!guid.IsEmpty() && guid.GetAt(guid.GetLength() - 1) == u'}') {
            guid = guid.Left(guid.GetLength() - 1);
            hr = S_OK;
        }
        return hr;
    });
}

String EnsureGuidBraces(const String& text) {
    GUID guid;
    if (IsBare(text.view()) && ParseGuid(text.view(), guid)) return u"{" + text + u"}";
    return text;
}

}  // namespace GDBReplicationUtil
