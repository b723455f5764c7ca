// Counting what an extraction or export will handle, for its progress display: the domains
// and datasets of a workspace definition or of name mappings, and whether they hold a
// geometric network or a topology. A relationship class counts as one object when it keeps
// a table of its own (it is attributed or many-to-many), else as none.
#pragma once

#include "platform/gdb/GdbXml.h"
#include "platform/gdb/NameMapping.h"

namespace DataExtractionUtil {

// The number of domains of the definition. E_INVALIDARG for a null definition, E_POINTER
// for a null count; else the definition's answer.
QUORVEL_API HRESULT NumberDomainsToExport(IWorkspaceDefinition* definition, LONG* count);

// The datasets the mappings extract: feature classes, tables, raster datasets and raster
// catalogs whose mapping is counted (INameMappingEdit), relationship classes with a table,
// and what the owning workspace extension counts for cadastral fabrics and mosaic datasets;
// a feature dataset adds its members (of those kinds, cadastral fabrics the only extension
// kind among them), not itself. E_POINTER for null mappings or count; the first failure of
// opening a workspace or of an extension's count (*count 0).
QUORVEL_API HRESULT NumberObjectsToExtract(IEnumNameMapping* mappings, LONG* count);

// The objects of a definition: each single object (table, feature class), each top-level
// raster dataset, toolbox, terrain or cadastral fabric, and each feature dataset counted as
// GetObjectInfo counts it. The flags (each optional) tell whether any feature dataset holds
// a geometric network or a topology. E_POINTER for a null definition or count.
QUORVEL_API HRESULT NumberObjectsToExport(IWorkspaceDefinition* definition, LONG* count,
                                          bool* hasGeometricNetwork = nullptr, bool* hasTopology = nullptr);

// The same count over mappings whose sources are data elements: single objects, and feature
// datasets as GetObjectInfo counts them (top-level rasters, toolboxes, terrains and fabrics
// are not counted here). E_POINTER for null mappings or count.
QUORVEL_API HRESULT NumberObjects(IEnumNameMapping* mappings, LONG* count, bool* hasGeometricNetwork = nullptr,
                                  bool* hasTopology = nullptr);

// The objects of one feature dataset of a definition: itself, its feature classes, tables,
// raster datasets, toolboxes, terrains and cadastral fabrics, and its relationship classes
// with a table. The flags (each optional, cleared first) tell whether it holds a geometric
// network or a topology. 0 for a null feature dataset.
QUORVEL_API LONG GetObjectInfo(IDEFeatureDataset* featureDataset, bool* hasGeometricNetwork = nullptr,
                               bool* hasTopology = nullptr);

// 1 when the relationship class of the mapping keeps a table of its own, as its workspace
// records it (the item catalog, or the system tables); 0 otherwise and whenever it cannot
// be read (a null mapping, a source that is no dataset name, a workspace that does not open).
QUORVEL_API LONG GetNumObjectsInRelationshipClass(INameMapping* mapping);

}  // namespace DataExtractionUtil
