// The engine's side of feature classes: their catalog (the class's shape field, feature type
// and spatial reference, and the OGC geometry_columns and spatial_ref_sys tables that other
// GIS tools read), and shapes as values of geometry fields (ISO WKB in SQLite, geometry
// objects of the platform in rows).
#pragma once

#include <string>
#include <string_view>

#include "platform/gdb/internal/Catalog.h"
#include "platform/geometry/SpatialReference.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace gdb {

namespace features {

// Names the engine keeps for the OGC tables; no table of a caller may take them.
bool IsReservedName(std::u16string_view name);

// Checks a feature class's definition (one geometry field, shapeField, of a geometry type
// a class stores) and completes it: dataset type, shape index, feature type, the shape
// field's spatial reference (a copy of the one given, or an unknown coordinate system).
// A class made in a feature dataset (datasetReference given) takes a copy of the dataset's
// spatial reference instead; one of another spatial reference is
// GDB_E_SPATIAL_REFERENCE_MISMATCH. Sets error info on failure.
HRESULT Prepare(TableDef& def, std::u16string_view shapeField, LONG featureType, ISpatialReference* datasetReference,
                REFIID iid);
// A spatial reference of a known coordinate system (neither null nor unknown).
inline bool IsKnownReference(ISpatialReference* sr) { return sr && !ComPtr<IUnknownCoordinateSystem>(sr); }
// Whether two spatial references are equal (IClone::IsEqual; none is an unknown system).
bool SameReference(ISpatialReference* a, ISpatialReference* b);

// Writes the class into the engine's feature-class table and the OGC tables (made when
// the workspace has none yet). Returns a SQLite result.
int Insert(Connection& db, const TableDef& def);
// Reads what Insert wrote into a definition that catalog::Load read.
HRESULT Load(Connection& db, TableDef& def);
// Removes the class's or feature dataset's rows (nothing for another dataset).
int Remove(Connection& db, LONGLONG id);

// The spatial reference of a feature dataset: a copy of the one given (null: an unknown
// coordinate system), written into the engine's feature-dataset table (made when the
// workspace has none yet; a SQLite result), read back as a new object. A dataset without
// a record (made before datasets kept one) has an unknown coordinate system.
HRESULT OwnReference(ISpatialReference* given, ComPtr<ISpatialReference>& out);
int InsertDataset(Connection& db, LONGLONG id, ISpatialReference* sr);
HRESULT LoadDataset(Connection& db, LONGLONG id, ComPtr<ISpatialReference>& sr);

}  // namespace features

// Geometry fields. The value form is VT_UNKNOWN holding a geometry of the platform (or
// VT_NULL); the storage form its ISO WKB.

// A copy of the value checked and made fit for the field (see FeatureClass.h); a failure
// has its error info set, with the reason, and is one of the HRESULTs FeatureClass.h names.
HRESULT ConvertToGeometry(const FieldDef& field, const VARIANT& in, VARIANT* out);
// Checks a row's shape again as it is stored, since the row's own shape may have been
// changed in place: refused as ConvertToGeometry refuses it, else brought back into the
// class's spatial reference (and M-awareness). Null passes.
HRESULT CheckShapeToStore(const FieldDef& field, const VARIANT& value);
// Binds the WKB of a geometry value without a copy: the statement must be stepped before
// another geometry is bound on the thread (a class has one geometry field).
int BindGeometry(sqlite3_stmt* stmt, int index, const VARIANT& value);
// A stored shape: a new geometry with the field's spatial reference. A value that is no
// blob, or a blob that does not decode, is GDB_E_BAD_STORED_VALUE, with the field's name
// and the reason as error info.
HRESULT ReadGeometry(sqlite3_value* value, const FieldDef& field, VARIANT* out);

}  // namespace gdb
