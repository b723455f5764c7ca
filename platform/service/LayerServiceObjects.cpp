/*
 * Implements three small classes and registers them: an access-control object without members, a
 * holder of four field names, and a text checker that can also escape text for HTML.
 * RegisterLayerServiceClasses puts their factories into the registry, through which other code
 * creates them, as the classes are local to this unit. The objects share no state; only the holder
 * of field names keeps any.
 */
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/service/AccessControl.h"
#include "platform/service/XssPrevention.h"
#include "platform/service/internal/Registrations.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

class OwnershipBasedAccessControl final : public com::Object<IOwnershipBasedAccessControl> {
private:
    ~OwnershipBasedAccessControl() override = default;
};

// An empty name comes out as an allocated BSTR of length 0, so a null result here means that
// memory ran out and never that the name is empty.
HRESULT OutText(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : com::OutOfMemory(IEditorTrackingInfo::iid);
}

class EditorTrackingInfo final : public com::Object<IEditorTrackingInfo> {
public:
    HRESULT get_CreationDateFieldName(BSTR* name) override { return OutText(m_creationDate, name); }
    HRESULT get_CreatorFieldName(BSTR* name) override { return OutText(m_creator, name); }
    HRESULT get_EditDateFieldName(BSTR* name) override { return OutText(m_editDate, name); }
    HRESULT get_EditorFieldName(BSTR* name) override { return OutText(m_editor, name); }
    HRESULT put_CreationDateFieldName(LPCOLESTR name) override { return Put(m_creationDate, name); }
    HRESULT put_CreatorFieldName(LPCOLESTR name) override { return Put(m_creator, name); }
    HRESULT put_EditDateFieldName(LPCOLESTR name) override { return Put(m_editDate, name); }
    HRESULT put_EditorFieldName(LPCOLESTR name) override { return Put(m_editor, name); }

private:
    ~EditorTrackingInfo() override = default;
    static HRESULT Put(std::u16string& member, LPCOLESTR name) {
        return com::Guard(IEditorTrackingInfo::iid, [&] {
            // A null name reads as empty text and so clears the field. The text is copied, so the
            // caller may free its own afterwards.
            member = TextView(name);
            return S_OK;
        });
    }

    std::u16string m_creationDate, m_creator, m_editDate, m_editor;
};

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

class XssPrevention final : public com::Object<IXssPrevention> {
public:
    // Looks for "<" directly followed by a letter, "/", "!" or "?". So "<b>" and "</p" are found
    // invalid, while "a < b", "3<4" and a "<" at the very end are valid.
    HRESULT Validate(BSTR text, VARIANT_BOOL* valid) override {
        if (!valid) return E_POINTER;
        // The length comes from the BSTR, so text behind an embedded null character is examined
        // too; a null BSTR has length 0.
        const std::u16string_view t(text ? text : u"", SysStringLen(text));
        bool markup = false;
        // Written as i + 1 < size because size - 1 would wrap around to a huge number for empty
        // text.
        for (size_t i = 0; i + 1 < t.size() && !markup; ++i) {
            if (t[i] != u'<') continue;
            char16_t next = t[i + 1];
            markup = IsAsciiLetter(next) || next == u'/' || next == u'!' || next == u'?';
        }
        *valid = markup ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }

    HRESULT Encode(BSTR text, LONG flags, BSTR* encoded) override {
        if (!encoded) return E_POINTER;
        *encoded = nullptr;
        // Flags are refused instead of ignored, so a caller learns that they have no effect.
        if (flags != 0) return E_INVALIDARG;
        return com::Guard(IXssPrevention::iid, [&]() -> HRESULT {
            std::u16string out;
            // The input is read once and the output never again, so the "&" of a written entity is
            // not escaped a second time: "<a" gives "&lt;a". Text that is already encoded does
            // change, "&lt;" into "&amp;lt;", so encode only once.
            for (char16_t c : std::u16string_view(text ? text : u"", SysStringLen(text))) {
                switch (c) {
                    case u'&': out += u"&amp;"; break;
                    case u'<': out += u"&lt;"; break;
                    case u'>': out += u"&gt;"; break;
                    case u'"': out += u"&quot;"; break;
                    case u'\'': out += u"&#39;"; break;
                    default: out += c;
                }
            }
            *encoded = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
            return *encoded ? S_OK : com::OutOfMemory(IXssPrevention::iid);
        });
    }

private:
    ~XssPrevention() override = default;
};

}  // namespace

void RegisterLayerServiceClasses(ClassRegistry& registry) {
    registry.Register(CLSID_OwnershipBasedAccessControl, u"tavoServer.OwnershipBasedAccessControl",
                      MakeFactory<OwnershipBasedAccessControl>());
    registry.Register(CLSID_EditorTrackingInfo, u"tavoServer.EditorTrackingInfo", MakeFactory<EditorTrackingInfo>());
    registry.Register(CLSID_XssPrevention, u"tavoServer.XssPrevention", MakeFactory<XssPrevention>());
}
