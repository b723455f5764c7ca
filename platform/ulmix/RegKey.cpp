/*
 * Answers registry queries from the settings file. Open turns a root and subkey into a section
 * name and checks that it exists; the object keeps just that name and an open flag. The Query
 * methods go through Read, which asks Settings anew on each call, so an edit of the file shows
 * through a key that is already open.
 */
#include "platform/ulmix/RegKey.h"

#include <algorithm>

#include "platform/ulmix/Settings.h"
#include "platform/ulmix/Text.h"

namespace {

const char16_t* RootName(HKEY root) {
    if (root == HKEY_CLASSES_ROOT) return u"HKEY_CLASSES_ROOT";
    if (root == HKEY_CURRENT_USER) return u"HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE) return u"HKEY_LOCAL_MACHINE";
    if (root == HKEY_USERS) return u"HKEY_USERS";
    return nullptr;
}

}  // namespace

LONG CRegKey::Open(HKEY root, const OLECHAR* subkey, REGSAM) {
    // Closing first leaves the key closed when this Open fails.
    Close();
    const char16_t* rootName = RootName(root);
    if (!rootName) return ERROR_INVALID_HANDLE;
    if (!subkey) return ERROR_INVALID_PARAMETER;
    std::u16string path(subkey);
    // Leading, trailing and doubled separators name the same key.
    std::u16string section = rootName;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find(u'\\', pos);
        if (end == std::u16string::npos) end = path.size();
        if (end > pos) {
            section += u'\\';
            section.append(path, pos, end - pos);
        }
        pos = end + 1;
    }
    bool exists = Settings::HasSection(section);
    if (!exists) {
        // The trailing separator keeps a sibling such as Software\TAVO2 from passing as a child of
        // Software\TAVO. A key found only this way opens but has no values.
        std::u16string below = section + u'\\';
        for (const auto& s : Settings::Sections())
            if (s.size() > below.size() && EqualsNoCase(std::u16string_view(s).substr(0, below.size()), below)) {
                exists = true;
                break;
            }
    }
    if (!exists) return ERROR_FILE_NOT_FOUND;
    m_section = std::move(section);
    m_open = true;
    return ERROR_SUCCESS;
}

LONG CRegKey::Close() {
    m_open = false;
    m_section.clear();
    return ERROR_SUCCESS;
}

LONG CRegKey::Read(const OLECHAR* name, std::u16string& text) const {
    if (!m_open) return ERROR_INVALID_HANDLE;
    auto v = Settings::Get(m_section, TextView(name));
    if (!v) return ERROR_FILE_NOT_FOUND;
    text = std::move(*v);
    return ERROR_SUCCESS;
}

LONG CRegKey::QueryDWORDValue(const OLECHAR* name, DWORD& value) const {
    std::u16string text;
    if (LONG r = Read(name, text); r != ERROR_SUCCESS) return r;
    auto n = Settings::ParseInteger(text);
    // Accepts -2147483648 to 4294967295: -1 yields 0xFFFFFFFF, while 4294967296 is refused.
    if (!n || *n < INT32_MIN || *n > static_cast<LONGLONG>(UINT32_MAX)) return ERROR_INVALID_DATA;
    value = static_cast<DWORD>(*n);
    return ERROR_SUCCESS;
}

LONG CRegKey::QueryQWORDValue(const OLECHAR* name, ULONGLONG& value) const {
    std::u16string text;
    if (LONG r = Read(name, text); r != ERROR_SUCCESS) return r;
    auto n = Settings::ParseInteger(text);
    if (!n) return ERROR_INVALID_DATA;
    // A hex value above INT64_MAX arrives as a negative number; the cast restores its bits, so
    // 0xFFFFFFFFFFFFFFFF comes back whole.
    value = static_cast<ULONGLONG>(*n);
    return ERROR_SUCCESS;
}

LONG CRegKey::QueryStringValue(const OLECHAR* name, OLECHAR* buffer, ULONG* chars) const {
    if (!chars) return ERROR_INVALID_PARAMETER;
    std::u16string text;
    if (LONG r = Read(name, text); r != ERROR_SUCCESS) return r;
    // Counts the terminating zero: "abc" needs 4, so room for 3 gives ERROR_MORE_DATA with chars
    // set to 4.
    ULONG need = static_cast<ULONG>(text.size() + 1);
    if (!buffer) {
        *chars = need;
        return ERROR_SUCCESS;
    }
    if (*chars < need) {
        *chars = need;
        return ERROR_MORE_DATA;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    *chars = need;
    return ERROR_SUCCESS;
}
