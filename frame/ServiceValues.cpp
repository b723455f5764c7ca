/*
 * Implements small service value types: a counted reference to a server object name, cleanup
 * objects that delete a folder or file when destroyed, a connection description for display, and a
 * locked view of a SAFEARRAY. The cleanup destructors first reduce their path with PlainPath,
 * compare it with the resolved temporary folder and check what is on disk, and only then delete; a
 * failed check ends them silently. SafeArray holds its lock from constructor to destructor, with
 * AccessData adding a second one on demand.
 */
#include "frame/ServiceValues.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/ulmix/FileSystem.h"

namespace fs = std::filesystem;

namespace {

// The path without a trailing separator; nothing when a part of it is "..".
std::optional<fs::path> PlainPath(const String& text) {
    if (text.IsEmpty()) return std::nullopt;
    fs::path path(text.ToUtf8());
    // Looked for before normalising, which would fold the part away: "/tmp/a/../b" would become
    // "/tmp/b" and pass unnoticed.
    for (const fs::path& part : path)
        if (part == "..") return std::nullopt;
    std::error_code ec;
    // Normalising works on the text alone and follows no links, so the later lstat still sees a
    // link as a link.
    path = fs::absolute(path, ec).lexically_normal();
    if (ec) return std::nullopt;
    while (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    return path;
}

std::optional<fs::path> TemporaryRoot() {
    std::error_code ec;
    // Links are resolved here because IsBelow compares names; both sides must be in resolved form
    // to match.
    fs::path root = fs::canonical(fs::path(GetTempDirectory().ToUtf8()), ec);
    if (ec) return std::nullopt;
    return root;
}

// True when `inner` lies strictly below `outer`, part by part.
bool IsBelow(const fs::path& inner, const fs::path& outer) {
    // With outer "/tmp", inner "/tmp/job" is below; "/tmp" itself is not, as no part is left over,
    // nor is "/tmpx", whose part differs.
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end() && i != inner.end();
}

}  // namespace

namespace ServiceUtilities {

sServerObjectNameItem::sServerObjectNameItem(const sServerObjectNameItem& other)
    : pServerObjectName(other.pServerObjectName), name(other.name), type(other.type), index(other.index) {
    if (pServerObjectName) pServerObjectName->AddRef();
}

// Takes over the reference without AddRef; the source is left null, so its destructor releases
// nothing.
sServerObjectNameItem::sServerObjectNameItem(sServerObjectNameItem&& other) noexcept
    : pServerObjectName(std::exchange(other.pServerObjectName, nullptr)),
      name(std::move(other.name)),
      type(std::move(other.type)),
      index(other.index) {}

sServerObjectNameItem& sServerObjectNameItem::operator=(const sServerObjectNameItem& other) {
    // The new reference first: the object may be the one held now.
    if (other.pServerObjectName) other.pServerObjectName->AddRef();
    if (pServerObjectName) pServerObjectName->Release();
    pServerObjectName = other.pServerObjectName;
    name = other.name;
    type = other.type;
    index = other.index;
    return *this;
}

sServerObjectNameItem& sServerObjectNameItem::operator=(sServerObjectNameItem&& other) noexcept {
    // Without this test, moving an item onto itself would release its object and then keep the
    // pointer.
    if (this == &other) return *this;
    if (pServerObjectName) pServerObjectName->Release();
    pServerObjectName = std::exchange(other.pServerObjectName, nullptr);
    name = std::move(other.name);
    type = std::move(other.type);
    index = other.index;
    return *this;
}

sServerObjectNameItem::~sServerObjectNameItem() {
    if (pServerObjectName) pServerObjectName->Release();
}

AutoDeleteFolder::~AutoDeleteFolder() {
    const std::optional<fs::path> folder = PlainPath(m_folder);
    const std::optional<fs::path> root = TemporaryRoot();
    if (!folder || !root) return;
    // The folder itself must be a real folder, not a link to one; the folders above it are
    // resolved, so that a link among them cannot lead outside the temporary folder.
    struct stat st{};
    if (::lstat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::error_code ec;
    // Only the parent is resolved, and the last name is put back as it was, having just been
    // checked to be a real folder.
    const fs::path real = fs::canonical(folder->parent_path(), ec) / folder->filename();
    if (ec || !IsBelow(real, *root)) return;
    File::DeleteDirectory(String::FromUtf8(real.string()));
}

AutoDeleteFile::~AutoDeleteFile() {
    const std::optional<fs::path> file = PlainPath(m_file);
    if (!file || *file == file->root_path()) return;
    const std::optional<fs::path> root = TemporaryRoot();
    std::error_code ec;
    if (root && fs::weakly_canonical(*file, ec) == *root) return;
    struct stat st{};
    // For a link, unlink removes the link itself and leaves its target in place.
    if (::lstat(file->c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return;
    ::unlink(file->c_str());
}

CExtVersion::~CExtVersion() {}

// The leading :: is needed: without it the call would find this function again and never end.
int CompareNoCase(const OLECHAR* a, const OLECHAR* b) { return ::CompareNoCase(a, b); }

}  // namespace ServiceUtilities

namespace ZRVClientUtils {

void INTERNET_CONNECTION_INFO::GetString(String& out) const {
    // The password is never shown, not even whether there is one.
    if (AnonymousGiven)
        out.Format(u"URL: %s Username: %s Password: ******** HideUserProp: %d Anonymous: %d", URL, UserName,
                   HideUserProp ? 1 : 0, Anonymous ? 1 : 0);
    else
        out.Format(u"URL: %s Username: %s Password: ******** HideUserProp: %d Anonymous is missing.", URL, UserName,
                   HideUserProp ? 1 : 0);
}

}  // namespace ZRVClientUtils

SafeArray::SafeArray(const VARIANT& value) {
    // A bitwise copy: both VARIANTs refer to the same array, and no element is copied.
    std::memcpy(static_cast<void*>(&m_value), &value, sizeof(VARIANT));
    SAFEARRAY* array = Array();
    if (!array) return;
    SafeArrayGetVartype(array, &m_elementType);
    LONG lower = 0, upper = -1;
    // Both bounds are inclusive and only the first dimension counts: bounds 0 and 4 give 5, and an
    // empty array with bounds 0 and -1 gives 0.
    if (SUCCEEDED(SafeArrayGetLBound(array, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)))
        m_count = upper - lower + 1;
    SafeArrayLock(array);
}

SafeArray::~SafeArray() {
    SAFEARRAY* array = Array();
    // SafeArrayAccessData took a lock of its own, so it is given back here before the
    // constructor's lock.
    if (m_dataAccessed && array && SUCCEEDED(SafeArrayUnaccessData(array))) m_dataAccessed = false;
    if (array) SafeArrayUnlock(array);
}

HRESULT SafeArray::AccessData() {
    SAFEARRAY* array = Array();
    if (!array) return E_INVALIDARG;
    // A repeated call takes no further lock, so the single SafeArrayUnaccessData in the destructor
    // balances it.
    if (m_dataAccessed) return S_OK;
    HRESULT hr = SafeArrayAccessData(array, &m_data);
    if (SUCCEEDED(hr)) m_dataAccessed = true;
    return hr;
}

SAFEARRAY* SafeArray::Array() const {
    if (!(m_value.vt & VT_ARRAY)) return nullptr;
    // With VT_BYREF the VARIANT holds the address of the array pointer, so one more step is
    // needed, and either pointer may be null.
    if (m_value.vt & VT_BYREF) return m_value.pparray ? *m_value.pparray : nullptr;
    return m_value.parray;
}
