/*
 * Converts GUID texts between braced and bare form and flattens a tree of name mappings into
 * parallel lists. StringToGUID and EnsureGuidBraces check the text by really parsing it, while
 * AddGUIDBraces and RemoveGUIDBraces look only at the first and last character.
 * GetInputOutputNames empties the lists and starts CollectNames, which calls itself for the
 * children of each mapping.
 */
#include "platform/zendar/GDBReplicationUtil.h"

#include "platform/com/Guard.h"

namespace {

// 36 is 32 hex digits and 4 hyphens. Only the length and the first character are tested, so
// ParseGuid must still decide whether the text is a GUID. The length comes first because front()
// must not be called on an empty view.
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
    // When parsing fails, guid may never have been written, so its content is not returned.
    return ParseGuid(TextView(text), guid) ? guid : GUID_NULL;
}

HRESULT AddGUIDBraces(String& guid) {
    return com::Guard(IUnknown::iid, [&]() -> HRESULT {
        if (guid.IsEmpty()) return E_INVALIDARG;
        HRESULT hr = S_FALSE;
        // Each end is handled by itself: "{ABC" gains only the closing brace and gives S_OK, and
        // what stands between the braces is not checked.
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
        // A text of just "{" is empty after the first step, so the length must be tested again
        // before the last character is read.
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

namespace {
// Appends a mapping before its children: a dataset D with members A and B, followed by a table T,
// gives D, A, B, T. After a failure the lists keep what was collected up to then.
HRESULT CollectNames(IEnumNameMapping* mappings, InputOutputNames& names) {
    HRESULT hr = mappings->Reset();
    if (FAILED(hr)) return hr;
    ComPtr<INameMapping> mapping;
    while ((hr = mappings->Next(&mapping)) == S_OK && mapping) {
        ComPtr<IName> source;
        if (FAILED(hr = mapping->get_SourceName(&source))) return hr;
        BSTR target = nullptr;
        if (FAILED(hr = mapping->get_TargetName(&target))) return hr;
        // A null target name becomes an empty text, so the mapping still has an entry in each
        // list.
        String output(target ? target : u"");
        SysFreeString(target);
        tavoDatasetType type = tavoDTAny;
        ComPtr<IDatasetName> datasetName(source.Get());
        if (datasetName && FAILED(hr = datasetName->get_Type(&type))) return hr;
        // The three lists grow together, only after the source, target and type have been read; a
        // failure in between would otherwise leave them with different lengths.
        names.inputNames.push_back(source);
        names.outputNames.push_back(std::move(output));
        names.datasetTypes.push_back(type);
        ComPtr<IEnumNameMapping> children;
        if (FAILED(hr = mapping->get_Children(&children))) return hr;
        if (children && FAILED(hr = CollectNames(children, names))) return hr;
    }
    // The loop ends both at the end of the enumeration and on an error from Next; only the error
    // is passed on.
    return FAILED(hr) ? hr : S_OK;
}
}  // namespace

HRESULT GetInputOutputNames(IEnumNameMapping* mappings, InputOutputNames& names) {
    if (!mappings) return E_POINTER;
    return com::Guard(IEnumNameMapping::iid, [&] {
        names = InputOutputNames();
        return CollectNames(mappings, names);
    });
}

}  // namespace GDBReplicationUtil
