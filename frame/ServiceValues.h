// Small value classes of the server-client library that the library compiles: server-object
// names, field definitions, portal items, versions, connection settings, and scoped
// clean-up of SAFEARRAYs, folders and files.
#pragma once

#include "platform/com/SafeArray.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/String.h"

namespace ServiceUtilities {

// A server object: its name object, its name and type, and its index (-1 for none).
struct QUORVEL_API sServerObjectNameItem {
    sServerObjectNameItem() = default;
    // Copies add a reference to the name object.
    sServerObjectNameItem(const sServerObjectNameItem& other);
    sServerObjectNameItem(sServerObjectNameItem&& other) noexcept;
    sServerObjectNameItem& operator=(const sServerObjectNameItem& other);
    sServerObjectNameItem& operator=(sServerObjectNameItem&& other) noexcept;
    ~sServerObjectNameItem();

    IUnknown* pServerObjectName = nullptr;  // holds one reference
    BString name;
    BString type;
    LONG index = -1;
};

struct sFieldDefinition {
    sFieldDefinition(const OLECHAR* name, const OLECHAR* type, const OLECHAR* alias)
        : name(name), type(type), alias(alias) {}

    String name;
    String type;
    String alias;
};

struct PortalItemInfo {
    PortalItemInfo(const OLECHAR* itemId, const OLECHAR* url) : itemId(itemId), url(url) {}

    BString itemId;
    BString url;
};

// Owns a SAFEARRAY and destroys it at the end of the scope unless it was released.
class AutoSafeArray {
public:
    explicit AutoSafeArray(SAFEARRAY* array = nullptr) : m_array(array) {}
    ~AutoSafeArray() {
        if (m_array) SafeArrayDestroy(m_array);
    }
    AutoSafeArray(const AutoSafeArray&) = delete;
    AutoSafeArray& operator=(const AutoSafeArray&) = delete;

    SAFEARRAY* get() const { return m_array; }
    // Gives the array up: the caller owns it.
    SAFEARRAY* release() {
        SAFEARRAY* array = m_array;
        m_array = nullptr;
        return array;
    }

private:
    SAFEARRAY* m_array;
};

// Deletes a temporary folder, with everything inside, at the end of the scope. Only a real
// folder below the temporary folder (GetTempDirectory) is ever deleted: a path that leads
// elsewhere (through "..", through a link, or outside the temporary folder), the temporary
// folder itself and a link to a folder are left alone, and links inside are removed, never
// followed.
class QUORVEL_API AutoDeleteFolder {
public:
    AutoDeleteFolder() = default;
    explicit AutoDeleteFolder(const OLECHAR* folder) : m_folder(folder) {}
    AutoDeleteFolder(const AutoDeleteFolder&) = default;
    AutoDeleteFolder& operator=(const AutoDeleteFolder&) = default;
    ~AutoDeleteFolder();

    void SetFolder(const OLECHAR* folder) { m_folder = folder; }
    // Keeps the folder: nothing is deleted at the end of the scope.
    void DetachFromFolder() { m_folder.Empty(); }
    const String& GetFolder() const { return m_folder; }

private:
    String m_folder;
};

// Deletes one file at the end of the scope: a regular file, or a link itself (never what it
// leads to). The empty path, a root, the temporary folder and paths with ".." are refused.
class QUORVEL_API AutoDeleteFile {
public:
    explicit AutoDeleteFile(const OLECHAR* file) : m_file(file) {}
    AutoDeleteFile(const AutoDeleteFile&) = delete;
    AutoDeleteFile& operator=(const AutoDeleteFile&) = delete;
    ~AutoDeleteFile();

private:
    String m_file;
};

class QUORVEL_API CExtVersion {
public:
    CExtVersion(LONG minorVersion = 0, LONG majorVersion = 0, LONG buildVersion = 0)
        : m_minorVersion(minorVersion), m_majorVersion(majorVersion), m_buildVersion(buildVersion) {}
    CExtVersion(const CExtVersion&) = default;
    CExtVersion& operator=(const CExtVersion&) = default;
    ~CExtVersion();

    LONG GetMajorVersion() const { return m_majorVersion; }
    LONG GetMinorVersion() const { return m_minorVersion; }
    LONG GetBuildVersion() const { return m_buildVersion; }

private:
    LONG m_minorVersion;
    LONG m_majorVersion;
    LONG m_buildVersion;
};

// Negative, 0 or positive, comparing without regard to case.
QUORVEL_API int CompareNoCase(const OLECHAR* a, const OLECHAR* b);

}  // namespace ServiceUtilities

namespace ZRVClientUtils {

// How to reach a server over the internet.
struct QUORVEL_API INTERNET_CONNECTION_INFO {
    // One line naming the URL, the user name, the password (never its value: a fixed
    // placeholder, the same whether or not one is set), HideUserProp and Anonymous ("Anonymous
    // is missing." when Anonymous was not given).
    void GetString(String& out) const;

    String URL;
    String UserName;
    String Password;
    bool HideUserProp = false;
    bool AnonymousGiven = false;
    bool Anonymous = false;
};

}  // namespace ZRVClientUtils

// A scoped view of the SAFEARRAY that a VARIANT holds (VT_ARRAY, directly or through
// VT_BYREF): the array is locked while the view lives, and its data, once accessed, stays
// accessed until the view goes. The VARIANT keeps owning the array.
class QUORVEL_API SafeArray {
public:
    explicit SafeArray(const VARIANT& value);
    virtual ~SafeArray();
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;

    bool IsArray() const { return Array() != nullptr; }
    VARTYPE ElementType() const { return m_elementType; }
    // Elements of the first dimension.
    LONG Count() const { return m_count; }
    // Makes the elements readable through Data.
    HRESULT AccessData();
    template <typename T>
    T* Data() const {
        return static_cast<T*>(m_data);
    }

private:
    SAFEARRAY* Array() const;

    VARIANT m_value;  // a bitwise copy: the view owns nothing of it
    VARTYPE m_elementType = VT_EMPTY;
    void* m_data = nullptr;
    LONG m_count = 0;
    bool m_dataAccessed = false;
};
