// The demo's sections, one per area of the library; main runs them in order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "platform/gdb/Fields.h"
#include "platform/geometry/Geometry.h"

class FSEditResult;
class FSGraphicFeatureClass;
struct ITable;
struct IWorkspace;

namespace demo {
// 16-bit text as UTF-8 for printing (characters outside ASCII as '?').
std::string Narrow(const char16_t* text);

// The folder that keeps the files the demo names, in the platform's temporary folder; it
// is made when missing, and what the demo prints still holds in it when the demo ends.
std::filesystem::path Folder();

// A field of the type (a text of the length); nullable, without default (Gdb.cpp).
ComPtr<IField> NewField(const char16_t* name, tavoFieldType type, LONG length = 0);
// A point geometry field in the coordinate system of the EPSG code; a point without a
// spatial reference (it takes its class's); WKB as WKT, read by GEOS (Shapes.cpp).
ComPtr<IField> PointShapeField(const char16_t* name, LONG epsg);
ComPtr<IGeometry> NewPoint(double x, double y);
std::string WktOfWkb(const void* wkb, size_t size);
// Prints every row of the query, indented, columns between " | " (SyncResult.cpp).
void PrintRows(sqlite3* db, const char* sql);

void ShowPlatformCore();
void ShowFrame();
void ShowErrors();
void ShowEditResults();
void ShowClientEdits();
// A client's edits as the feature service takes them (ClientEdits.cpp): the layer over the
// table (markup in texts refused), and the adds and updates, JSON arrays of features (their
// attributes, and an x/y or paths geometry; an update names its OBJECTID), each checked
// against the layer and written into its table, with its edit result (the caller deletes
// them). The GlobalID of a row, empty where the table has none.
bool InitClientLayer(FSGraphicFeatureClass& layer, LONG id, ITable* table, const char16_t* name);
struct ClientEditResults {
    std::vector<FSEditResult*> adds, updates;
};
ClientEditResults ApplyClientEdits(FSGraphicFeatureClass& layer, const char16_t* adds, const char16_t* updates);
std::u16string GlobalIdOf(ITable* table, LONGLONG oid);
// One edit result as the JSON object a client receives, on a line of its own (EditResults.cpp).
void PrintEditResult(const FSEditResult* result);
void ShowGeodatabase();
void ShowOrderedSources();
void ShowLayerDescription();
void ShowSyncResult();
void ShowUtilityNetwork();  // Network.cpp
void ShowReplicaCreation();
void ShowExtraction();  // Extraction.cpp
// The synchronised layer's poles copied into other workspaces (RowCopy.cpp); after ShowSyncResult.
void ShowRowCopy();
// A point class Poles in the workspace as the service's: OBJECTID, GlobalID, NAME (of the
// length), HEIGHT, SHAPE; null when it cannot be made. The description of the error the
// thread's last call set, empty without one (RowCopy.cpp).
ComPtr<ITable> NewPoles(IWorkspace* ws, LONG nameLength);
std::string ErrorDescription();
// The same poles once more in a database-server workspace on PostgreSQL, when the
// environment names a cluster (ServerCopy.cpp); after ShowRowCopy.
void ShowServerCopy();
void ShowFeatureServiceExtraction();  // FeatureServiceExtraction.cpp
}  // namespace demo
