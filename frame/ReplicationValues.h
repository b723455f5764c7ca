// Small value classes of the geodatabase core that the library compiles: dataset keys and
// the maps built on them, relationship-class names, blob paths, multi-part string lists
// and the JSON helper base.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ulmix/BString.h"
#include "platform/ulmix/String.h"

namespace GDBReplicationUtil {

// A dataset of a replica: its name and its dataset type. Keys order by name without
// regard to case, then by type.
class DatasetKey {
public:
    DatasetKey() = default;
    DatasetKey(const OLECHAR* name, LONG type) : m_name(name), m_type(type) {}
    DatasetKey(const DatasetKey&) = default;
    DatasetKey& operator=(const DatasetKey&) = default;
    DatasetKey(DatasetKey&& other) noexcept : m_name(std::move(other.m_name)), m_type(other.m_type) {
        other.m_name.Empty();
    }
    DatasetKey& operator=(DatasetKey&& other) noexcept {
        if (this != &other) {
            m_name = std::move(other.m_name);
            m_type = other.m_type;
            other.m_name.Empty();
        }
        return *this;
    }
    ~DatasetKey() = default;

    const String& GetName() const { return m_name; }
    LONG GetType() const { return m_type; }

    friend bool operator<(const DatasetKey& a, const DatasetKey& b) {
        const int byName = a.m_name.CompareNoCase(b.m_name);
        return byName != 0 ? byName < 0 : a.m_type < b.m_type;
    }

private:
    String m_name;
    LONG m_type = 0;
};

// How each dataset of a geoprocessing replica was given to the tool (the platform's input
// kinds, passed through unchanged).
using DatasetKeyToExtractInputType = std::map<DatasetKey, LONG>;

class GPReplicaDatasetsHelper {
public:
    GPReplicaDatasetsHelper() = default;
    explicit GPReplicaDatasetsHelper(DatasetKeyToExtractInputType inputTypes) : m_inputTypes(std::move(inputTypes)) {}

    const DatasetKeyToExtractInputType& GetDatasetKeyToExtractInputType() const { return m_inputTypes; }

private:
    DatasetKeyToExtractInputType m_inputTypes;
};

// The full names of the origin and destination classes of a relationship class.
class RelationshipClassPropertyHelper {
public:
    RelationshipClassPropertyHelper(const OLECHAR* originFullName, const OLECHAR* destinationFullName)
        : m_originFullName(originFullName), m_destinationFullName(destinationFullName) {}

    BString GetOriginFullName() const { return m_originFullName; }
    BString GetDestinationFullName() const { return m_destinationFullName; }

private:
    BString m_originFullName;
    BString m_destinationFullName;
};

// For each dataset, the datasets related to it.
class DatasetKeyToRelatedDatasetKeysMap {
public:
    using Map = std::map<DatasetKey, std::set<DatasetKey>>;

    void Add(const DatasetKey& key, const DatasetKey& related) { m_map[key].insert(related); }
    Map GetMap() const { return m_map; }

private:
    Map m_map;
};

}  // namespace GDBReplicationUtil

// The JSON helpers of the geodatabase core derive from this base; it holds nothing.
class QUORVEL_API JSONHandlerHelpersGDB {
public:
    JSONHandlerHelpersGDB() = default;
    JSONHandlerHelpersGDB(const JSONHandlerHelpersGDB&) = default;
    JSONHandlerHelpersGDB& operator=(const JSONHandlerHelpersGDB&) = default;
    virtual ~JSONHandlerHelpersGDB();
};

// The path of a blob.
class BlobPath {
public:
    BlobPath() = default;
    explicit BlobPath(std::u16string path) : m_path(std::move(path)) {}
    BlobPath(const BlobPath& other) = default;
    BlobPath(BlobPath&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    BlobPath& operator=(const BlobPath& other) {
        if (this != &other) m_path = other.m_path;
        return *this;
    }
    BlobPath& operator=(BlobPath&& other) noexcept {
        if (this != &other) {
            m_path = std::move(other.m_path);
            other.m_path.clear();
        }
        return *this;
    }

    const std::u16string& GetPath() const { return m_path; }

private:
    std::u16string m_path;
};

// A list of strings in parts, with a value and a text that describe it.
class QUORVEL_API MultiPartStringList {
public:
    MultiPartStringList() = default;
    MultiPartStringList(const MultiPartStringList& other);
    MultiPartStringList& operator=(const MultiPartStringList& other);
    virtual ~MultiPartStringList();

    LONGLONG GetValue() const { return m_value; }
    void SetValue(LONGLONG value) { m_value = value; }
    const String& GetText() const { return m_text; }
    void SetText(const String& text) { m_text = text; }
    const std::vector<String>& GetList() const { return m_list; }
    void Add(const String& part) { m_list.push_back(part); }

private:
    LONGLONG m_value = 0;
    String m_text;
    std::vector<String> m_list;
};
