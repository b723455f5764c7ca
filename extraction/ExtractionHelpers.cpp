/*
 * Gathers the stand-alone steps around a data extraction: translating dataset types, ordering
 * classes, opening raster folders and compressed files, comparing releases and filling selections.
 * The functions share no changing state, only constant tables and a few local helpers for
 * splitting paths, reading releases and naming schema objects. Functions that hand out an object
 * or a string clear the output before they start work, so an early failure leaves null there. Most
 * of the work goes through interfaces asked of the object passed in, and a missing interface is
 * either an error or a plain "no", depending on the question.
 */
#include "extraction/ExtractionHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/Guard.h"
#include "platform/gdb/ChangeSources.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/Release.h"
#include "platform/gdb/Replica.h"
#include "platform/gdb/WorkspaceExtensions.h"
#include "platform/ulmix/Archives.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/FileSystem.h"
#include "platform/ulmix/Text.h"
#include "platform/zendar/GdbRelease.h"
#include "platform/zendar/TopologyErrorNames.h"

namespace DataExtractionUtil {

namespace {

struct DatasetTypeText {
    tavoDatasetType type;
    const OLECHAR* text;
};

// Searched from the top in both directions, by DatasetTypeToString and StringToDatasetType. A type
// added here becomes known to both at once; a type left out has no text and cannot be read back.
constexpr DatasetTypeText kDatasetTypeTexts[] = {
    {tavoDTAny, u"tavoDTAny"},
    {tavoDTContainer, u"tavoDTContainer"},
    {tavoDTGeo, u"tavoDTGeo"},
    {tavoDTFeatureDataset, u"tavoDTFeatureDataset"},
    {tavoDTFeatureClass, u"tavoDTFeatureClass"},
    {tavoDTPlanarGraph, u"tavoDTPlanarGraph"},
    {tavoDTGeometricNetwork, u"tavoDTGeometricNetwork"},
    {tavoDTTopology, u"tavoDTTopology"},
    {tavoDTText, u"tavoDTText"},
    {tavoDTTable, u"tavoDTTable"},
    {tavoDTRelationshipClass, u"tavoDTRelationshipClass"},
    {tavoDTRasterDataset, u"tavoDTRasterDataset"},
    {tavoDTRasterBand, u"tavoDTRasterBand"},
    {tavoDTTin, u"tavoDTTin"},
    {tavoDTCadDrawing, u"tavoDTCadDrawing"},
    {tavoDTRasterCatalog, u"tavoDTRasterCatalog"},
    {tavoDTToolbox, u"tavoDTToolbox"},
    {tavoDTTerrain, u"tavoDTTerrain"},
    {tavoDTCadastralFabric, u"tavoDTCadastralFabric"},
    {tavoDTBIMFile, u"tavoDTBIMFile"},
};

constexpr const OLECHAR* kRasterFactoryProgID = u"tavoDataSourcesRaster.RasterWorkspaceFactory";

// The last part of a path and, within it, where its extension's dot stands (npos for none;
// a leading dot starts a name, not an extension). Only "/" separates.
struct PathParts {
    // A view only: the text it points to must outlive the PathParts. Both positions below count
    // from the start of the whole path, not of the file name.
    std::u16string_view path;
    size_t fileStart = 0;
    size_t dot = std::u16string_view::npos;
};

// For "/a/b.tif" fileStart is 3 and dot is 4. For "/a.d/b" the last dot, at 2, lies before
// fileStart 5, and for "/a/.b" it equals fileStart 3, so both count as having no extension.
PathParts SplitPath(std::u16string_view path) {
    PathParts p{path};
    const size_t slash = path.rfind(u'/');
    p.fileStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(u'.');
    if (dot != std::u16string_view::npos && dot > p.fileStart) p.dot = dot;
    return p;
}

// Only the last extension is cut: "/a/b.tar.gz" gives "b.tar". A path that ends in "/" gives an
// empty name.
std::u16string BaseName(std::u16string_view path) {
    const PathParts p = SplitPath(path);
    const size_t end = p.dot == std::u16string_view::npos ? path.size() : p.dot;
    return std::u16string(path.substr(p.fileStart, end - p.fileStart));
}

// The key a modified class sorts by; classes without one go last.
constexpr LONG kNoKey = std::numeric_limits<LONG>::max();

// A missing order interface and a failed read give the same key, so such classes keep their
// relative order among themselves in Sort.
LONG SortKeyOf(IModifiedClassInfo* info) {
    ComPtr<IModifiedClassInfoOrder> order(info);
    LONG key = kNoKey;
    if (!order || FAILED(order->get_SortKey(&key))) return kNoKey;
    return key;
}

// stat follows symbolic links, so a link to an existing folder counts as a folder here, unlike in
// MakeFolderLevel.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the last folder of path (one level, mode 0755) under parents reached without
// following any symbolic link; false when a part is "..", a folder on the way is a link
// or missing, or the folder cannot be made.
bool MakeFolderLevel(const std::string& path) {
    std::vector<std::string> parts;
    // Runs once more when at equals the size, which yields an empty last part; after that at is
    // past the end and the loop stops. Empty parts and "." are dropped, so "a//b/." becomes a, b.
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        at = slash + 1;
    }
    // Nothing is left to make for an empty path, "/" or "."; this also guarantees that
    // path.front() below has a character to read.
    if (parts.empty()) return false;
    int dir = ::open(path.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // Walks all parts but the last. Each folder is opened relative to the descriptor of the one
    // before, so a folder renamed or replaced by a link during the walk cannot redirect the steps
    // already taken. O_NOFOLLOW makes the open fail on a link.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        // The parent descriptor is already closed at this point, so a failed step leaks nothing.
        if (next < 0) return false;
        dir = next;
    }
    // mkdirat fails when the name exists already, even as a link, so true means that this call
    // made the folder. The process umask still applies to the mode.
    const bool made = ::mkdirat(dir, parts.back().c_str(), 0755) == 0;
    ::close(dir);
    return made;
}

// Only a missing release interface is reported. The results of the three reads are not checked, so
// callers set the numbers beforehand to the values they want to see for an unread part.
HRESULT ReleaseOf(IUnknown* object, LONG& major, LONG& minor, LONG& bugfix) {
    ComPtr<IGeodatabaseRelease> release(object);
    if (!release) return E_NOINTERFACE;
    release->get_MajorVersion(&major);
    release->get_MinorVersion(&minor);
    release->get_BugfixVersion(&bugfix);
    return S_OK;
}

// The name of a schema object, read as a field, a domain or a data element; false when it
// answers none of them.
bool SchemaObjectName(IUnknown* object, BSTR* name) {
    // The first interface that answers decides, in the order field, domain, data element. True
    // means that one answered, not that its name could be read.
    if (!object) return false;
    if (ComPtr<IField> field(object); field) {
        field->get_Name(name);
        return true;
    }
    if (ComPtr<IDomain> domain(object); domain) {
        domain->get_Name(name);
        return true;
    }
    if (ComPtr<IDataElement> element(object); element) {
        element->get_Name(name);
        return true;
    }
    return false;
}

HRESULT OutText(const OLECHAR* text, BSTR* out) {
    *out = SysAllocString(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

const OLECHAR* DatasetTypeToString(tavoDatasetType type) {
    for (const DatasetTypeText& t : kDatasetTypeTexts)
        if (t.type == type) return t.text;
    return nullptr;
}

// tavoDTAny is the answer both for its own text and for unknown text, so a caller cannot tell the
// two apart from the result.
tavoDatasetType StringToDatasetType(BString text) {
    for (const DatasetTypeText& t : kDatasetTypeTexts)
        if (text.CompareNoCase(t.text) == 0) return t.type;
    return tavoDTAny;
}

bool GetTopoErrorType(const OLECHAR* name, LONG topologyId, tavoTopoErrorType* type) {
    static constexpr struct {
        tavoGeometryType geometry;
        tavoTopoErrorType error;
    } kTables[] = {{tavoGeometryPoint, tavoTopoErrorTypePoint},
                   {tavoGeometryPolyline, tavoTopoErrorTypeLine},
                   {tavoGeometryPolygon, tavoTopoErrorTypeArea}};
    if (!name || !type) return false;
    // The name of each error table is asked for and compared in turn, so one call can need up to
    // three lookups.
    for (const auto& t : kTables) {
        BString table;
        // A lookup that fails names no table, so it matches nothing (not even an empty name).
        if (FAILED(GDBReplicationUtil::GetTopologyErrorName(t.geometry, topologyId, &table)) || !table.Get()) continue;
        if (table.CompareNoCase(name) == 0) {
            *type = t.error;
            return true;
        }
    }
    return false;
}

HRESULT SetCreatingDirtyAreas(ITopology* topology, bool on) {
    if (!topology) return E_POINTER;
    ComPtr<ITopologyDirtyAreas> dirtyAreas(topology);
    if (!dirtyAreas) return E_NOINTERFACE;
    return on ? dirtyAreas->TurnOnCreatingDirtyAreas() : dirtyAreas->TurnOffCreatingDirtyAreas();
}

tavoDataChangesPriority GetDataChangesPriority(ITable* table) {
    // A plain table has no feature class interface and falls into the "other" group, as does a
    // feature class whose type cannot be read.
    ComPtr<IFeatureClass> featureClass(table);
    tavoFeatureType type = tavoFTSimple;
    if (!featureClass || FAILED(featureClass->get_FeatureType(&type))) return tavoDataChangesPriorityOther;
    switch (type) {
        case tavoFTSimpleJunction: return tavoDataChangesPriorityJunction;
        case tavoFTComplexEdge: return tavoDataChangesPriorityComplexEdge;
        case tavoFTSimpleEdge: return tavoDataChangesPrioritySimpleEdge;
        default: return tavoDataChangesPriorityOther;
    }
}

// A bubble sort with n - 1 full passes. Only a strictly greater key is swapped, which keeps equal
// keys in order. Keys are read anew at each comparison: five classes take 4 passes of 4
// comparisons, so 32 key reads.
void Sort(BaseArray<IModifiedClassInfo*>& infos) {
    const LONG n = infos.Count();
    for (LONG pass = 1; pass < n; ++pass)
        for (LONG i = 0; i + 1 < n; ++i)
            if (SortKeyOf(infos[i]) > SortKeyOf(infos[i + 1])) std::swap(infos[i], infos[i + 1]);
}

HRESULT OpenRasterWorkspace(const OLECHAR* path, IWorkspace** workspace, bool create) {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    if (!path) return E_POINTER;
    return com::Guard(IWorkspace::iid, [&]() -> HRESULT {
        const std::string folder = Utf16ToUtf8(path);
        // An existing folder is opened as it is, even with create. Without create a missing folder
        // is not checked here and is left for the open below to report.
        if (create && !IsDirectory(folder) && !MakeFolderLevel(folder)) return E_FAIL;
        ComPtr<IWorkspaceName> name;
        HRESULT hr = AfCreateInstance(CLSID_WorkspaceNameByProgID, name);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = name->put_PathName(path)) || FAILED(hr = name->put_WorkspaceFactoryProgID(kRasterFactoryProgID)))
            return hr;
        // The workspace is opened through its name object: path and factory are set first, then
        // the same object is asked for IName, whose Open uses them.
        ComPtr<IName> openable(name.Get());
        if (!openable) return E_NOINTERFACE;
        ComPtr<IUnknown> opened;
        if (FAILED(hr = openable->Open(&opened))) return hr;
        if (!opened) return E_FAIL;
        return opened->QueryInterface(IWorkspace::iid, reinterpret_cast<void**>(workspace));
    });
}

// "/d/r.tif" gives "/d/r.images" beside the raster, or "r.images" inside the new folder. There is
// no result code, so a null *outPath is the only sign of failure.
void GetOutputPaths(const OLECHAR* path, bool inTemporaryFolder, BSTR* outPath) {
    if (!outPath) return;
    *outPath = nullptr;
    if (!path) return;
    com::Guard(IUnknown::iid, [&]() -> HRESULT {
        const std::u16string_view given(path);
        std::u16string result;
        if (inTemporaryFolder) {
            // A folder of this call's own, so that no other user of the shared temporary
            // folder can have placed or linked a file at the path handed out.
            std::string pattern = GetTempDirectory().ToUtf8() + "quorvel-images-XXXXXX";
            // mkdtemp replaces the six X characters in the string itself, so pattern holds the
            // real folder name afterwards.
            if (!::mkdtemp(pattern.data())) return E_FAIL;
            result = Utf8ToUtf16(pattern) + u'/' + BaseName(given) + u".images";
        } else {
            const PathParts p = SplitPath(given);
            result = std::u16string(given.substr(0, p.dot == std::u16string_view::npos ? given.size() : p.dot)) + u".images";
        }
        *outPath = SysAllocStringLen(result.data(), static_cast<UINT>(result.size()));
        return *outPath ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT FindOwnerWorkspaceExtension(IWorkspace* workspace, tavoDatasetType type, IUnknown** extension) {
    if (!extension) return E_POINTER;
    *extension = nullptr;
    if (!workspace) return E_POINTER;
    ComPtr<IWorkspaceExtensionManager> manager(workspace);
    LONG count = 0;
    if (!manager || FAILED(manager->get_ExtensionCount(&count)) || count < 1) return S_FALSE;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> candidate;
        // An extension that cannot be fetched is passed over and does not end the search; the same
        // goes for one that lacks the ownership interface or fails to answer.
        if (FAILED(manager->get_Extension(i, &candidate)) || !candidate) continue;
        ComPtr<IWorkspaceExtensionDatasetTypes> owner(candidate.Get());
        VARIANT_BOOL owns = VARIANT_FALSE;
        if (owner && SUCCEEDED(owner->OwnsDatasetType(type, &owns)) && owns != VARIANT_FALSE) {
            *extension = candidate.Detach();
            return S_OK;
        }
    }
    return S_FALSE;
}

// The release is read from other and the comparison is made on workspace; swapping the two would
// turn the question round.
HRESULT IsValidCheckOutRelease(IWorkspace* workspace, IWorkspace* other, VARIANT_BOOL* valid) {
    if (!valid) return E_POINTER;
    if (!other) return E_POINTER;
    LONG major = 0, minor = 0, bugfix = 0;
    if (HRESULT hr = ReleaseOf(other, major, minor, bugfix); FAILED(hr)) return hr;
    HRESULT hr = GdbCoreUtil::IsAtOrAboveRelease(workspace, major, minor, bugfix, valid);
    // Success codes other than S_OK are folded into S_OK, so the answer is carried by *valid
    // alone.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT IsValidCheckInRelease(IUnknown* source, IWorkspace* target, VARIANT_BOOL* valid) {
    if (!valid) return E_POINTER;
    *valid = VARIANT_TRUE;
    // -1 marks a number that was not read. One such number is enough to skip the comparison: 10,
    // 1, -1 counts as an unknown release.
    LONG major = -1, minor = -1, bugfix = -1;
    if (ComPtr<IDataChangesRelease> release(source); release) {
        release->get_MajorVersion(&major);
        release->get_MinorVersion(&minor);
        release->get_BugfixVersion(&bugfix);
    } else {
        ComPtr<IUnknown> holder;
        // A source without release numbers of its own is asked for its workspace, first as data
        // changes, then as a delta database. If neither gives one, the numbers stay at -1.
        if (ComPtr<IDataChangesWorkspace> changes(source); changes) changes->get_Workspace(&holder);
        else if (ComPtr<IDeltaDatabaseWorkspace> delta(source); delta) delta->get_Workspace(&holder);
        if (holder) ReleaseOf(holder, major, minor, bugfix);
    }
    // Stays in place when the replica cannot be found by name in the target. Since only 8 leads to
    // a comparison below, the start value must be something else.
    LONG kind = 15;
    if (ComPtr<IDataChangesReplica> replica(source); replica && target) {
        BString name;
        replica->get_ReplicaName(&name);
        ComPtr<IWorkspaceReplicas> replicas(target);
        LONG found = 0;
        if (!name.IsEmpty() && replicas && replicas->get_ReplicaKind(name, &found) == S_OK) kind = found;
    }
    if (major == -1 || minor == -1 || bugfix == -1 || kind != 8) return S_OK;
    HRESULT hr = GdbCoreUtil::IsAtOrBelowRelease(target, major, minor, bugfix, valid);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT GetSchemaChangeName(ISchemaChangeInfo* change, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!change) return E_POINTER;
    LONG kind = 0;
    if (HRESULT hr = change->get_ChangeType(&kind); FAILED(hr)) return hr;
    if (kind == tavoSchemaChangeFields) return OutText(u"Fields", name);
    if (kind == tavoSchemaChangeDomains) return OutText(u"Domains", name);
    ComPtr<IUnknown> object;
    // The result is not checked: a null object is what sends the search on to the second one. If
    // the first object exists but has no readable kind, the second is not tried.
    change->get_FirstSchemaObject(&object);
    if (!object) change->get_SecondSchemaObject(&object);
    return SchemaObjectName(object, name) ? S_OK : E_NOINTERFACE;
}

HRESULT GetUnzipStream(const OLECHAR* path, IStream** stream) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    if (!path) return E_POINTER;
    return com::Guard(IStream::iid, [&]() -> HRESULT {
        ComPtr<IZipArchiveRead> zip;
        HRESULT hr = AfCreateInstance(CLSID_ZipArchive, zip);
        if (FAILED(hr)) return hr;
        // For "/x/delta.zip" the entry asked for is "delta.xml". An archive renamed after it was
        // packed therefore no longer matches its entry.
        const std::u16string entry = BaseName(path) + u".xml";
        if (FAILED(hr = zip->OpenArchive(path)) || FAILED(hr = zip->OpenEntry(entry.c_str()))) return hr;
        // The stream is another interface of the archive object itself, so the caller's reference
        // keeps the open archive alive after zip goes out of scope.
        return zip->QueryInterface(IStream::iid, reinterpret_cast<void**>(stream));
    });
}

HRESULT GetGzStream(const OLECHAR* path, IStream** stream) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    if (!path) return E_POINTER;
    ComPtr<IGzipRead> gzip;
    HRESULT hr = AfCreateInstance(CLSID_GzipReader, gzip);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = gzip->OpenFile(path))) return hr;
    // Here too the reader object is the stream, and the caller's reference keeps it open.
    return gzip->QueryInterface(IStream::iid, reinterpret_cast<void**>(stream));
}

HRESULT GetSelectionSetFromFIDSet(IFIDSet* fids, IDatasetName* datasetName, ISelectionSet** selection) {
    if (!selection) return E_POINTER;
    *selection = nullptr;
    if (!fids || !datasetName) return E_POINTER;
    return com::Guard(ISelectionSet::iid, [&]() -> HRESULT {
        ComPtr<IName> name(datasetName);
        if (!name) return E_NOINTERFACE;
        ComPtr<IUnknown> opened;
        HRESULT hr = name->Open(&opened);
        if (FAILED(hr)) return hr;
        ComPtr<ITableSelect> table(opened.Get());
        // The opened object must answer both as a table and as something that can be selected
        // from.
        if (!ComPtr<ITable>(opened.Get()) || !table) return E_NOINTERFACE;
        ComPtr<ISelectionSet> set;
        // Starts from an empty id selection; the ids are added below in one call.
        if (FAILED(hr = table->Select(nullptr, tavoSelectionTypeIDSet, tavoSelectionOptionEmpty, nullptr, &set))) return hr;
        if (!set) return E_FAIL;
        // Moves the set back to its start, so ids already read by an earlier user are included.
        fids->Reset();
        LONGLONG count = 0;
        fids->Count(&count);
        // AddList takes its count as a LONG, so a larger set is refused before the cast below
        // could cut the number.
        if (count > std::numeric_limits<LONG>::max()) return E_INVALIDARG;
        if (count > 0) {
            // Sized by the count asked for; a set that yields more ids than it counted does
            // not write past the array.
            std::vector<LONGLONG> ids;
            ids.reserve(static_cast<size_t>(count));
            LONGLONG id = -1;
            while (static_cast<LONGLONG>(ids.size()) < count && fids->Next(&id) == S_OK) ids.push_back(id);
            // Passes the number of ids really read, which can be smaller than count when the set
            // ends early. The selection reaches the caller only after this has succeeded.
            if (FAILED(hr = set->AddList(static_cast<LONG>(ids.size()), ids.data()))) return hr;
        }
        *selection = set.Detach();
        return S_OK;
    });
}

}  // namespace DataExtractionUtil
