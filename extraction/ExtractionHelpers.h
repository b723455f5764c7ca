// Small helpers of data extraction: dataset types as text and back, topology error tables
// and dirty areas, the order of modified classes, raster folders and their image paths,
// the workspace extension that owns a dataset type, release checks of check-out and
// check-in, the name of a schema change, streams over zipped and gzipped files, and a
// selection set made from a FID set.
#pragma once

#include "frame/BaseArray.h"
#include "platform/com/Stream.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/ModifiedClassInfo.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/SchemaChange.h"
#include "platform/gdb/Selection.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Topology.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/BString.h"

namespace DataExtractionUtil {

// The text of a dataset type ("tavoDTFeatureClass" for 5); null for a type without one
// (the tool and mosaic-dataset types among them). The text is static.
QUORVEL_API const OLECHAR* DatasetTypeToString(tavoDatasetType type);
// The type whose text equals the text without regard to case; tavoDTAny for any other text.
QUORVEL_API tavoDatasetType StringToDatasetType(BString text);

// Whether the name is one of the error tables of the topology of that id (compared without
// case), and which: point errors give tavoTopoErrorTypePoint, line errors
// tavoTopoErrorTypeLine, polygon errors tavoTopoErrorTypeArea. Without a match *type stays
// as it was.
QUORVEL_API bool GetTopoErrorType(const OLECHAR* name, LONG topologyId, tavoTopoErrorType* type);

// Turns the topology's creation of dirty areas on or off and returns the topology's answer.
// E_POINTER for a null topology; E_NOINTERFACE for one without the dirty-area side.
QUORVEL_API HRESULT SetCreatingDirtyAreas(ITopology* topology, bool on);

// The priority of a table's changes: by the feature type of a feature class (simple
// junctions 0, complex edges 1, simple edges 2); every other table, and a null one, 3.
QUORVEL_API tavoDataChangesPriority GetDataChangesPriority(ITable* table);

// Sorts the classes by their sort key (IModifiedClassInfoOrder), ascending and stable. A
// class whose key cannot be read sorts after every other. No reference count changes.
QUORVEL_API void Sort(BaseArray<IModifiedClassInfo*>& infos);

// Opens the folder at path as a raster workspace. With create, a path that is no folder yet
// is made first, one level only (mode 0755): E_FAIL, with nothing made, when its parent is
// missing, when the path holds a ".." part or when a folder on the way is a symbolic link.
// E_POINTER for a null path or out pointer; else the failure of naming or opening it.
QUORVEL_API HRESULT OpenRasterWorkspace(const OLECHAR* path, IWorkspace** workspace, bool create);

// Where the images of a raster at path go: beside it, the path with its extension replaced
// by "images"; or, with inTemporaryFolder, the file "<base name>.images" in a new private
// folder (mode 0700, made for this call) of the temporary folder (GetTempDirectory). Paths
// are split at "/" only. *outPath is a new BSTR the caller frees; null when path is null or
// the private folder cannot be made.
QUORVEL_API void GetOutputPaths(const OLECHAR* path, bool inTemporaryFolder, BSTR* outPath);

// The first extension of the workspace (in the order of its extension list) that says it
// owns the dataset type, with a reference: S_OK; S_FALSE with null when none does (a
// workspace without an extension list included). E_POINTER for a null workspace or out
// pointer.
QUORVEL_API HRESULT FindOwnerWorkspaceExtension(IWorkspace* workspace, tavoDatasetType type, IUnknown** extension);

// *valid: whether the workspace is at or above the release of the other workspace, so that
// data checked out of the other can go into it. E_POINTER for a null out pointer or other
// workspace; E_NOINTERFACE for another workspace that reports no release; else the failure
// of the comparison.
QUORVEL_API HRESULT IsValidCheckOutRelease(IWorkspace* workspace, IWorkspace* other, VARIANT_BOOL* valid);
// *valid: whether changes can be checked in to the target. Only changes whose release is
// known (the source's IDataChangesRelease, or the release of the workspace it names) and
// whose replica in the target is of kind 8 are checked, against the target's release (at
// or below it); everything else is valid (VARIANT_TRUE). E_POINTER for a null out pointer;
// the failure of the comparison.
QUORVEL_API HRESULT IsValidCheckInRelease(IUnknown* source, IWorkspace* target, VARIANT_BOOL* valid);

// The name a schema change is shown by: "Fields" and "Domains" for those kinds; else the
// name of its first schema object, or of its second when it has no first (read as a field,
// a domain or a data element). *name is a new BSTR the caller frees. E_POINTER for a null
// change or out pointer; E_NOINTERFACE (null name) when neither object has a name to read;
// the failure of reading the kind.
QUORVEL_API HRESULT GetSchemaChangeName(ISchemaChangeInfo* change, BSTR* name);

// The entry "<base name of the zip file>.xml" of a zip archive, or the content of a gzip
// file, as a stream that decompresses as it is read, within the limits of the readers
// (platform/ulmix/Archives.h: sizes and ratios capped, encrypted entries refused, a
// damaged or capped stream failing every read). E_POINTER for a null path or out pointer;
// else the first failure of the reader, *stream then null.
QUORVEL_API HRESULT GetUnzipStream(const OLECHAR* path, IStream** stream);
QUORVEL_API HRESULT GetGzStream(const OLECHAR* path, IStream** stream);

// A selection set of the table the dataset name names, holding the ids of the FID set
// (at most as many as the set counted when asked). E_POINTER for a null argument; the
// failure of opening the table, selecting or adding; E_NOINTERFACE when the name opens no
// table; E_INVALIDARG for a set of more than 2^31 - 1 ids.
QUORVEL_API HRESULT GetSelectionSetFromFIDSet(IFIDSet* fids, IDatasetName* datasetName, ISelectionSet** selection);

}  // namespace DataExtractionUtil
