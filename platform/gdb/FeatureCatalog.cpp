#include <sqlite3.h>

#include <string>

#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ShapeMeasures.h"
#include "platform/gdb/internal/Text.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb::features {

namespace {

// The engine's own record of each feature class, and the two tables of the OGC simple
// features for SQL in the form GDAL's SQLite driver reads for WKB geometries.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS GDB_FeatureClasses ("
    " ItemID INTEGER NOT NULL PRIMARY KEY,"
    " TableName TEXT NOT NULL COLLATE NOCASE,"
    " ShapeField TEXT NOT NULL COLLATE NOCASE,"
    " FeatureType INTEGER NOT NULL,"
    " SRID INTEGER NOT NULL,"
    " SRCode INTEGER NOT NULL, SRText TEXT, VCSCode INTEGER NOT NULL,"
    " XMin REAL, XMax REAL, YMin REAL, YMax REAL, ZMin REAL, ZMax REAL, MMin REAL, MMax REAL);"
    "CREATE TABLE IF NOT EXISTS geometry_columns ("
    " f_table_name TEXT NOT NULL COLLATE NOCASE,"
    " f_geometry_column TEXT NOT NULL COLLATE NOCASE,"
    " geometry_type INTEGER NOT NULL,"
    " coord_dimension INTEGER NOT NULL,"
    " srid INTEGER,"
    " geometry_format TEXT NOT NULL,"
    " PRIMARY KEY (f_table_name, f_geometry_column));"
    "CREATE TABLE IF NOT EXISTS spatial_ref_sys ("
    " srid INTEGER NOT NULL PRIMARY KEY,"
    " auth_name TEXT,"
    " auth_srid INTEGER,"
    " srtext TEXT);";

// The spatial reference of each feature dataset, recorded as a feature class records its own.
const char* const kDatasetSchema =
    "CREATE TABLE IF NOT EXISTS GDB_FeatureDatasets ("
    " ItemID INTEGER NOT NULL PRIMARY KEY,"
    " SRCode INTEGER NOT NULL, SRText TEXT, VCSCode INTEGER NOT NULL,"
    " XMin REAL, XMax REAL, YMin REAL, YMax REAL, ZMin REAL, ZMax REAL, MMin REAL, MMax REAL);";

// The srid of coordinate systems that have no registry code: above every code of the
// registries.
constexpr LONG kFirstOwnSrid = 1000000;

// The OGC type of a class's layer: what every shape of the class can be written as (a
// polyline class may hold arcs, so its layer is of curves).
int OgcGeometryType(tavoGeometryType type) {
    switch (type) {
        case tavoGeometryPoint: return 1;        // Point
        case tavoGeometryMultipoint: return 4;   // MultiPoint
        case tavoGeometryPolyline: return 11;    // MultiCurve
        case tavoGeometryPolygon: return 12;     // MultiSurface
        default: return 0;
    }
}

bool IsStoredShapeType(tavoGeometryType type) { return OgcGeometryType(type) != 0; }

void BindText(sqlite3_stmt* s, int i, const std::u16string& t) {
    if (t.empty()) sqlite3_bind_null(s, i);
    else sqlite3_bind_text16(s, i, t.data(), static_cast<int>(t.size() * 2), SQLITE_STATIC);
}

std::u16string ColumnText(sqlite3_stmt* s, int i) {
    const void* t = sqlite3_column_text16(s, i);
    if (!t) return {};
    return std::u16string(static_cast<const char16_t*>(t), static_cast<size_t>(sqlite3_column_bytes16(s, i) / 2));
}

int Run(Statement& s) {
    int rc = sqlite3_step(s.Get());
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// What the catalog records of a spatial reference.
struct StoredReference {
    LONG code = 0;
    std::u16string wkt;
    LONG vcsCode = 0;
    double domain[8] = {};  // x, y, z, m: minimum and maximum each
};

// A SQLite result: SQLITE_NOMEM when memory ran out, SQLITE_ERROR for a reference that
// cannot be described.
int Describe(ISpatialReference* sr, StoredReference& out) {
    HRESULT hr = sr->get_FactoryCode(&out.code);
    BString wkt;
    if (SUCCEEDED(hr)) hr = sr->ExportToWKT(&wkt);
    if (SUCCEEDED(hr)) out.wkt.assign(wkt.view());
    if (ComPtr<ISpatialReference3> sr3(sr); SUCCEEDED(hr) && sr3) {
        ComPtr<IVerticalCoordinateSystem> vcs;
        hr = sr3->get_VerticalCoordinateSystem(&vcs);
        if (SUCCEEDED(hr) && vcs) hr = vcs->get_FactoryCode(&out.vcsCode);
    }
    double* d = out.domain;
    if (SUCCEEDED(hr)) hr = sr->GetDomain(&d[0], &d[1], &d[2], &d[3]);
    if (SUCCEEDED(hr)) hr = sr->GetZDomain(&d[4], &d[5]);
    if (SUCCEEDED(hr)) hr = sr->GetMDomain(&d[6], &d[7]);
    return SUCCEEDED(hr) ? SQLITE_OK : hr == E_OUTOFMEMORY ? SQLITE_NOMEM : SQLITE_ERROR;
}

// A spatial reference again from what the catalog recorded: by its code, else its WKT,
// else an unknown coordinate system; then its vertical system and domains.
HRESULT Rebuild(const StoredReference& stored, ComPtr<ISpatialReference>& sr) {
    HRESULT hr = S_OK;
    ComPtr<ISpatialReferenceFactory> factory;
    if (stored.code > 0 || !stored.wkt.empty() || stored.vcsCode > 0) {
        hr = AfCreateInstance(CLSID_SpatialReferenceEnvironment, factory);
        if (FAILED(hr)) return hr;
    }
    if (stored.code > 0) hr = factory->CreateSpatialReference(stored.code, &sr);
    if ((stored.code <= 0 || FAILED(hr)) && !stored.wkt.empty()) hr = factory->CreateSpatialReferenceFromWKT(stored.wkt.c_str(), &sr);
    if (stored.code <= 0 && stored.wkt.empty()) hr = AfCreateInstance(CLSID_UnknownCoordinateSystem, sr);
    if (FAILED(hr)) return hr;
    if (stored.vcsCode > 0) {
        ComPtr<ISpatialReference3> sr3(sr.Get());
        ComPtr<IVerticalCoordinateSystem> vcs;
        if (sr3) hr = factory->CreateVerticalCoordinateSystem(stored.vcsCode, &vcs);
        if (SUCCEEDED(hr) && sr3) hr = sr3->putref_VerticalCoordinateSystem(vcs);
        if (FAILED(hr)) return hr;
    }
    const double* d = stored.domain;
    hr = sr->SetDomain(d[0], d[1], d[2], d[3]);
    if (SUCCEEDED(hr)) hr = sr->SetZDomain(d[4], d[5]);
    if (SUCCEEDED(hr)) hr = sr->SetMDomain(d[6], d[7]);
    return hr;
}

// The srid of the class's spatial reference in spatial_ref_sys, entered there when it is
// not yet: the registry code, or for a system without one the srid of a row of the same
// WKT, else a new one; 0 for an unknown coordinate system (GDAL then shows no system).
int EnterReference(Connection& db, const StoredReference& ref, LONG& srid) {
    srid = 0;
    if (ref.code <= 0 && ref.wkt.empty()) return SQLITE_OK;
    Statement s;
    int rc;
    if (ref.code > 0) {
        srid = ref.code;
        rc = db.Prepare(u"INSERT OR IGNORE INTO spatial_ref_sys (srid, auth_name, auth_srid, srtext) VALUES (?, ?, ?, ?)", s);
        if (rc != SQLITE_OK) return rc;
        sqlite3_bind_int(s.Get(), 1, ref.code);
        // Codes of the ESRI registry lie above those of the EPSG registry.
        sqlite3_bind_text(s.Get(), 2, ref.code <= 32767 ? "EPSG" : "ESRI", -1, SQLITE_STATIC);
        sqlite3_bind_int(s.Get(), 3, ref.code);
        BindText(s.Get(), 4, ref.wkt);
        return Run(s);
    }
    rc = db.Prepare(u"SELECT srid FROM spatial_ref_sys WHERE auth_name IS NULL AND srtext = ?", s);
    if (rc != SQLITE_OK) return rc;
    BindText(s.Get(), 1, ref.wkt);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_ROW) {
        srid = sqlite3_column_int(s.Get(), 0);
        return SQLITE_OK;
    }
    if (rc != SQLITE_DONE) return rc;
    rc = db.Prepare(u"SELECT max(srid) FROM spatial_ref_sys", s);
    if (rc != SQLITE_OK || (rc = sqlite3_step(s.Get())) != SQLITE_ROW) return rc == SQLITE_OK ? SQLITE_ERROR : rc;
    const sqlite3_int64 highest = sqlite3_column_int64(s.Get(), 0);
    srid = highest >= kFirstOwnSrid ? static_cast<LONG>(highest + 1) : kFirstOwnSrid;
    rc = db.Prepare(u"INSERT INTO spatial_ref_sys (srid, auth_name, auth_srid, srtext) VALUES (?, NULL, NULL, ?)", s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int(s.Get(), 1, srid);
    BindText(s.Get(), 2, ref.wkt);
    return Run(s);
}

bool HasTable(Connection& db, const char16_t* name) {
    Statement s;
    if (db.Prepare(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", s) != SQLITE_OK) return false;
    sqlite3_bind_text16(s.Get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(s.Get()) == SQLITE_ROW;
}

// The recorded spatial reference of the current row of s, from column `first` on: code,
// WKT, vertical code and the eight domain bounds.
// False when a value has another storage class than the engine writes (a damaged record).
bool ReadStored(sqlite3_stmt* s, int first, StoredReference& ref) {
    auto is = [&](int column, int type) { return sqlite3_column_type(s, first + column) == type; };
    if (!is(0, SQLITE_INTEGER) || !(is(1, SQLITE_TEXT) || is(1, SQLITE_NULL)) || !is(2, SQLITE_INTEGER)) return false;
    for (int k = 0; k < 8; ++k)  // a NaN bound is stored as NULL
        if (!is(3 + k, SQLITE_FLOAT) && !is(3 + k, SQLITE_INTEGER) && !is(3 + k, SQLITE_NULL)) return false;
    ref.code = sqlite3_column_int(s, first);
    ref.wkt = ColumnText(s, first + 1);
    ref.vcsCode = sqlite3_column_int(s, first + 2);
    for (int k = 0; k < 8; ++k) ref.domain[k] = sqlite3_column_double(s, first + 3 + k);
    return true;
}

void BindStored(sqlite3_stmt* s, int first, const StoredReference& ref) {
    sqlite3_bind_int(s, first, ref.code);
    BindText(s, first + 1, ref.wkt);
    sqlite3_bind_int(s, first + 2, ref.vcsCode);
    for (int k = 0; k < 8; ++k) sqlite3_bind_double(s, first + 3 + k, ref.domain[k]);
}

}  // namespace

bool IsReservedName(std::u16string_view name) {
    return EqualNoCase(name, u"geometry_columns") || EqualNoCase(name, u"spatial_ref_sys");
}

bool SameReference(ISpatialReference* a, ISpatialReference* b) {
    if (!IsKnownReference(a) || !IsKnownReference(b)) return !IsKnownReference(a) && !IsKnownReference(b);
    ComPtr<IClone> clone(a);
    VARIANT_BOOL equal = VARIANT_FALSE;
    return clone && SUCCEEDED(clone->IsEqual(ComPtr<IClone>(b), &equal)) && equal != VARIANT_FALSE;
}

HRESULT OwnReference(ISpatialReference* given, ComPtr<ISpatialReference>& out) {
    out = nullptr;
    if (!given) return AfCreateInstance(CLSID_UnknownCoordinateSystem, out);
    ComPtr<IClone> source(given), copy;
    HRESULT hr = source ? source->Clone(&copy) : E_NOINTERFACE;
    if (SUCCEEDED(hr)) out = ComPtr<ISpatialReference>(copy.Get());
    return SUCCEEDED(hr) && !out ? E_NOINTERFACE : hr;
}

HRESULT Prepare(TableDef& def, std::u16string_view shapeField, LONG featureType, ISpatialReference* datasetReference,
                REFIID iid) {
    switch (featureType) {
        case tavoFTSimple: case tavoFTSimpleJunction: case tavoFTSimpleEdge: case tavoFTComplexJunction:
        case tavoFTComplexEdge: case tavoFTAnnotation: case tavoFTCoverageAnnotation: case tavoFTDimension:
        case tavoFTRasterCatalogItem: break;
        default: return Fail(E_INVALIDARG, iid, u"The feature type is not one of the engine's.");
    }
    def.type = tavoDTFeatureClass;
    def.featureType = featureType;
    def.shapeIndex = -1;
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (def.fields[i].type != tavoFieldTypeGeometry) continue;
        if (def.shapeIndex >= 0) return Fail(GDB_E_INVALID_FIELD, iid, u"A feature class has one geometry field.");
        def.shapeIndex = static_cast<LONG>(i);
    }
    if (def.shapeIndex < 0) return Fail(GDB_E_INVALID_FIELD, iid, u"A feature class needs a geometry field.");
    FieldDef& shape = def.fields[static_cast<size_t>(def.shapeIndex)];
    if (!EqualNoCase(shape.name, Trim(shapeField)))
        return Fail(GDB_E_INVALID_FIELD, iid, u"The shape field name does not name the geometry field.");
    if (!shape.hasGeometryDef || !IsStoredShapeType(shape.geometryType))
        return Fail(GDB_E_INVALID_FIELD, iid, u"The geometry field needs a geometry definition of points, multipoints, polylines or polygons.");
    if (!shape.defaultValue.IsNull()) return Fail(GDB_E_INVALID_FIELD, iid, u"A geometry field has no default value.");
    // A class in a feature dataset is in the dataset's spatial reference: one given that is
    // not unknown must be the same coordinate system.
    if (datasetReference && IsKnownReference(shape.spatialReference) &&
        !SameReference(shape.spatialReference, datasetReference))
        return Fail(GDB_E_SPATIAL_REFERENCE_MISMATCH, iid,
                    u"The spatial reference of the feature class is not the spatial reference of its feature dataset.");
    // The class keeps its own spatial reference, so that the caller's object stays the caller's.
    ComPtr<ISpatialReference> sr;
    HRESULT hr = OwnReference(datasetReference ? datasetReference : shape.spatialReference.Get(), sr);
    if (FAILED(hr)) return Fail(hr == E_OUTOFMEMORY ? hr : GDB_E_INVALID_FIELD, iid, u"The spatial reference of the geometry field cannot be used.");
    shape.spatialReference = sr;
    return measures::Prepare(def, iid);
}

int Insert(Connection& db, const TableDef& def) {
    const FieldDef& shape = def.fields[static_cast<size_t>(def.shapeIndex)];
    StoredReference ref;
    if (int rc = Describe(shape.spatialReference, ref); rc != SQLITE_OK) return rc;
    int rc = db.Exec(kSchema);
    LONG srid = 0;
    if (rc == SQLITE_OK) rc = EnterReference(db, ref, srid);
    if (rc != SQLITE_OK) return rc;
    Statement s;
    rc = db.Prepare(u"INSERT INTO GDB_FeatureClasses (ItemID, TableName, ShapeField, FeatureType, SRID, SRCode, SRText, "
                    u"VCSCode, XMin, XMax, YMin, YMax, ZMin, ZMax, MMin, MMax) "
                    u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(s.Get(), 1, def.id);
    BindText(s.Get(), 2, def.name);
    BindText(s.Get(), 3, shape.name);
    sqlite3_bind_int(s.Get(), 4, def.featureType);
    sqlite3_bind_int(s.Get(), 5, srid);
    BindStored(s.Get(), 6, ref);
    if ((rc = Run(s)) != SQLITE_OK) return rc;

    rc = db.Prepare(u"INSERT INTO geometry_columns (f_table_name, f_geometry_column, geometry_type, coord_dimension, "
                    u"srid, geometry_format) VALUES (?, ?, ?, ?, ?, 'WKB')",
                    s);
    if (rc != SQLITE_OK) return rc;
    BindText(s.Get(), 1, def.name);
    BindText(s.Get(), 2, shape.name);
    // As GDAL writes and reads this table: the dimension is 3 with Z and 2 without (GDAL
    // takes 3 for Z, whatever the type), the type carries M in its ISO code (2000 for M,
    // 3000 for Z and M).
    int type = OgcGeometryType(shape.geometryType);
    if (shape.hasM) type += shape.hasZ ? 3000 : 2000;
    sqlite3_bind_int(s.Get(), 3, type);
    sqlite3_bind_int(s.Get(), 4, shape.hasZ ? 3 : 2);
    if (srid > 0) sqlite3_bind_int(s.Get(), 5, srid);
    else sqlite3_bind_null(s.Get(), 5);
    return Run(s);
}

HRESULT Load(Connection& db, TableDef& def) {
    Statement s;
    int rc = db.Prepare(u"SELECT ShapeField, FeatureType, SRCode, SRText, VCSCode, XMin, XMax, YMin, YMax, ZMin, ZMax, "
                        u"MMin, MMax FROM GDB_FeatureClasses WHERE ItemID = ?",
                        s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, def.id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_DONE) return GDB_E_BAD_STORED_VALUE;
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    def.shapeIndex = def.FindField(ColumnText(s.Get(), 0));
    def.featureType = sqlite3_column_int(s.Get(), 1);
    if (def.shapeIndex < 0 || def.fields[static_cast<size_t>(def.shapeIndex)].type != tavoFieldTypeGeometry)
        return GDB_E_BAD_STORED_VALUE;
    StoredReference ref;
    if (!ReadStored(s.Get(), 2, ref)) return GDB_E_BAD_STORED_VALUE;
    ComPtr<ISpatialReference> sr;
    HRESULT hr = Rebuild(ref, sr);
    if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : GDB_E_BAD_STORED_VALUE;
    def.fields[static_cast<size_t>(def.shapeIndex)].spatialReference = sr;
    measures::Find(def);
    return S_OK;
}

int Remove(Connection& db, LONGLONG id) {
    int rc = SQLITE_OK;
    if (HasTable(db, u"GDB_FeatureClasses")) {
        rc = catalog::RunWithId(db,
                       u"DELETE FROM geometry_columns WHERE f_table_name = "
                       u"(SELECT TableName FROM GDB_FeatureClasses WHERE ItemID = ?)",
                       id);
        if (rc == SQLITE_OK) rc = catalog::RunWithId(db, u"DELETE FROM GDB_FeatureClasses WHERE ItemID = ?", id);
    }
    if (rc == SQLITE_OK && HasTable(db, u"GDB_FeatureDatasets"))
        rc = catalog::RunWithId(db, u"DELETE FROM GDB_FeatureDatasets WHERE ItemID = ?", id);
    return rc;
}

int InsertDataset(Connection& db, LONGLONG id, ISpatialReference* sr) {
    StoredReference ref;
    if (int rc = Describe(sr, ref); rc != SQLITE_OK) return rc;
    int rc = db.Exec(kDatasetSchema);
    Statement s;
    if (rc == SQLITE_OK)
        rc = db.Prepare(u"INSERT INTO GDB_FeatureDatasets (ItemID, SRCode, SRText, VCSCode, XMin, XMax, YMin, YMax, "
                        u"ZMin, ZMax, MMin, MMax) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        s);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(s.Get(), 1, id);
    BindStored(s.Get(), 2, ref);
    return Run(s);
}

HRESULT LoadDataset(Connection& db, LONGLONG id, ComPtr<ISpatialReference>& sr) {
    sr = nullptr;
    if (!HasTable(db, u"GDB_FeatureDatasets")) return AfCreateInstance(CLSID_UnknownCoordinateSystem, sr);
    Statement s;
    int rc = db.Prepare(u"SELECT SRCode, SRText, VCSCode, XMin, XMax, YMin, YMax, ZMin, ZMax, MMin, MMax "
                        u"FROM GDB_FeatureDatasets WHERE ItemID = ?",
                        s);
    if (rc != SQLITE_OK) return MapSqliteResult(rc);
    sqlite3_bind_int64(s.Get(), 1, id);
    rc = sqlite3_step(s.Get());
    if (rc == SQLITE_DONE) return AfCreateInstance(CLSID_UnknownCoordinateSystem, sr);
    if (rc != SQLITE_ROW) return MapSqliteResult(rc);
    StoredReference ref;
    if (!ReadStored(s.Get(), 0, ref)) return GDB_E_BAD_STORED_VALUE;
    HRESULT hr = Rebuild(ref, sr);
    return FAILED(hr) && hr != E_OUTOFMEMORY ? GDB_E_BAD_STORED_VALUE : hr;
}

}  // namespace gdb::features
