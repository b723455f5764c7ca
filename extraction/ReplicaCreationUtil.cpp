/*
 * Answers what replica creation asks about names and workspaces, mostly by walking a list of names
 * or a tree of name mappings. The walks reset their enumeration first, so they do not depend on
 * where an earlier one stopped, and they may leave it at any position. Helpers in the unnamed
 * namespace reduce a name to text that can be compared (version, factory and path) or qualified,
 * and the two tree walks call themselves for child mappings. No state is kept between calls, and
 * the precision questions go straight to GDBReplicationUtil.
 */
#include "extraction/ReplicaCreationUtil.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdb/GdbXml.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/ReplicaCreation.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "platform/zendar/ReplicaPrecision.h"

namespace DataExtractionUtil {

namespace {

// The workspace name of a name: its own when it is a dataset name, else the name itself.
HRESULT WorkspaceNameOf(IName* name, ComPtr<IWorkspaceName>& out) {
    out = nullptr;
    // The dataset side is tried first because such a name only refers to its workspace. A success
    // that yields no workspace name is turned into E_INVALIDARG, so callers can use out after
    // success without a null test.
    if (ComPtr<IDatasetName> dataset(name); dataset) {
        if (HRESULT hr = dataset->get_WorkspaceName(&out); FAILED(hr)) return hr;
        return out ? S_OK : E_INVALIDARG;
    }
    out = ComPtr<IWorkspaceName>(name);
    return out ? S_OK : E_INVALIDARG;
}

// The text of the "VERSION" connection property (empty when there is none).
std::u16string VersionOf(IWorkspaceName* name) {
    ComPtr<IPropertySet> properties;
    // A failure here reads the same as a missing property: the text stays empty and the caller is
    // not told.
    if (FAILED(name->get_ConnectionProperties(&properties)) || !properties) return {};
    VARIANT value;
    VariantInit(&value);
    std::u16string text;
    if (SUCCEEDED(properties->GetProperty(u"VERSION", &value))) {
        VARIANT asText;
        VariantInit(&asText);
        // The property may hold something other than text, so it is converted into a second
        // variant, and each of the two is cleared on its own.
        if (SUCCEEDED(VariantChangeType(&asText, &value, 0, VT_BSTR)) && asText.bstrVal)
            text.assign(asText.bstrVal, SysStringLen(asText.bstrVal));
        VariantClear(&asText);
    }
    VariantClear(&value);
    return text;
}

// What tells one workspace from another: its path and the kind of its factory.
std::u16string PlaceOf(IWorkspaceName* name) {
    BString path, progId;
    name->get_PathName(&path);
    name->get_WorkspaceFactoryProgID(&progId);
    // The bar keeps the parts apart: factory "F" and path "/a" give "F|/a". Callers compare the
    // result exactly, unlike versions, which are compared without case.
    return std::u16string(progId.view()) + u'|' + std::u16string(path.view());
}

String EnvironmentText(const char* variable) {
    // getenv gives null for an unset variable, which must not reach FromUtf8.
    const char* value = std::getenv(variable);
    return value ? String::FromUtf8(value) : String();
}

// The name a mapping's source gives for requalification; false for a source that is
// neither a dataset name nor a data element.
bool SourceText(INameMapping* mapping, BString& text) {
    ComPtr<IName> source;
    mapping->get_SourceName(&source);
    if (ComPtr<IDatasetName> dataset(source.Get()); dataset) return SUCCEEDED(dataset->get_Name(&text));
    if (ComPtr<IDataElement> element(source.Get()); element) return SUCCEEDED(element->get_Name(&text));
    ComPtr<IUnknown> object;
    // The source object is fetched only when the mapping has no source name at all; a source name
    // of some other kind ends in false.
    if (!source) mapping->get_SourceObject(&object);
    if (ComPtr<IDataElement> element(object.Get()); element) return SUCCEEDED(element->get_Name(&text));
    return false;
}

// Handles one level and recurses per mapping. The reset at the top means that get_Children must
// hand out an enumeration of its own, or the parent's walk would lose its place.
HRESULT Requalify(IEnumNameMapping* mappings, IWorkspace* workspace, INameQualification* qualification) {
    mappings->Reset();
    ComPtr<INameMapping> mapping;
    while (mappings->Next(&mapping) == S_OK && mapping) {
        BString text;
        if (SourceText(mapping, text)) {
            BString qualified;
            if (HRESULT hr = qualification->Qualify(workspace, text, &qualified); FAILED(hr)) return hr;
            ComPtr<INameMappingEdit> edit(mapping.Get());
            if (!edit) return E_NOINTERFACE;
            edit->put_SourceText(qualified);
        }
        ComPtr<IEnumNameMapping> children;
        // Children are visited even when the parent's own source was skipped; a failing
        // get_Children counts as having none.
        if (SUCCEEDED(mapping->get_Children(&children)) && children)
            if (HRESULT hr = Requalify(children, workspace, qualification); FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT GetWorkspaceFromNameEnum(IEnumName* names, IWorkspace** workspace) {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    if (!names) return E_POINTER;
    names->Reset();
    std::u16string version, place;
    ComPtr<IWorkspaceName> last;
    ComPtr<IName> name;
    while (names->Next(&name) == S_OK && name) {
        ComPtr<IWorkspaceName> workspaceName;
        if (HRESULT hr = WorkspaceNameOf(name, workspaceName); FAILED(hr)) return hr;
        const std::u16string thisVersion = VersionOf(workspaceName);
        if (version.empty()) version = thisVersion;
        else if (CompareNoCase(version, thisVersion) != 0) return E_FAIL;
        const std::u16string thisPlace = PlaceOf(workspaceName);
        // A non-null last marks that there is a place to compare with, so the first name passes.
        // After the loop last is also the name that gets opened; any other would serve as well,
        // since all places agree.
        if (last && thisPlace != place) return E_FAIL;
        place = thisPlace;
        last = workspaceName;
    }
    if (!last) return E_FAIL;
    ComPtr<IName> openable(last.Get());
    if (!openable) return E_NOINTERFACE;
    ComPtr<IUnknown> opened;
    if (HRESULT hr = openable->Open(&opened); FAILED(hr)) return hr;
    if (!opened) return E_FAIL;
    // The caller receives a reference of its own here, while opened gives up its one on return.
    return opened->QueryInterface(IWorkspace::iid, reinterpret_cast<void**>(workspace));
}

HRESULT IsHighToLowPrecisionReuse(IReplicaDescription* description, IWorkspace* source, IWorkspace* target,
                                  VARIANT_BOOL* reuse) {
    return GDBReplicationUtil::IsHighToLowPrecisionReuse(description, source, target, reuse);
}

HRESULT HasLowPrecisionData(IReplicaDescription* description, VARIANT_BOOL* lowPrecision) {
    return GDBReplicationUtil::HasLowPrecisionData(description, lowPrecision);
}

String GetTempLocation() {
    String folder = EnvironmentText("TEMP");
    if (folder.IsEmpty()) folder = EnvironmentText("TMP");
    if (folder.IsEmpty()) {
        std::error_code error;
        // This overload reports a failure through error instead of throwing, so a system without a
        // usable folder falls back to "/tmp".
        const std::filesystem::path system = std::filesystem::temp_directory_path(error);
        folder = String::FromUtf8(error ? std::string("/tmp") : system.string());
    }
    // Callers can append a file name directly: "/var/tmp" becomes "/var/tmp/".
    folder += u'/';
    return folder;
}

HRESULT RequalifySourceNames(IEnumNameMapping* mappings, IWorkspace* workspace) {
    if (!workspace || !mappings) return E_POINTER;
    ComPtr<INameQualification> qualification;
    if (FAILED(AfCreateInstance(CLSID_NameQualification, qualification)) || !qualification) return E_NOINTERFACE;
    return Requalify(mappings, workspace, qualification);
}

HRESULT RequalifySourceName(LPCOLESTR name, LPCOLESTR owner, LPCOLESTR database, BSTR* qualified) {
    if (!qualified) return E_POINTER;
    std::u16string text;
    // Each qualifier brings its own period: database "db", no owner and name "roads" give
    // "db.roads".
    if (database && *database) text.append(database).append(u".");
    if (owner && *owner) text.append(owner).append(u".");
    if (name && *name) text.append(name);
    *qualified = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // Even an empty text yields a non-null BSTR, so null here means that memory ran out.
    return *qualified ? S_OK : E_OUTOFMEMORY;
}

bool HasMosaicDataset(IEnumNameMapping* mappings) {
    if (!mappings) return false;
    mappings->Reset();
    ComPtr<INameMapping> mapping;
    while (mappings->Next(&mapping) == S_OK && mapping) {
        ComPtr<IEnumNameMapping> children;
        // Getting an enumeration is enough to treat the mapping as a group, even when it turns out
        // empty; its own source is then not looked at.
        if (SUCCEEDED(mapping->get_Children(&children)) && children) {
            if (HasMosaicDataset(children)) return true;
            continue;
        }
        ComPtr<IName> source;
        mapping->get_SourceName(&source);
        // Only the interface of the name is asked for; no dataset is opened.
        if (ComPtr<IMosaicDatasetName>(source.Get())) return true;
    }
    return false;
}

}  // namespace DataExtractionUtil
