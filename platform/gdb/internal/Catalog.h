// The catalog inside each workspace database: one row per dataset (type, id, GUID, class
// ids) and one per field, in the table's field order, with everything a field records.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdb/internal/Values.h"


namespace gdb {

class Connection;

struct TableDef {
    LONGLONG id = 0;
    std::u16string name;   // unqualified; also the SQLite table's name
    std::u16string owner;  // empty except in kinds with owner-qualified names
    tavoDatasetType type = tavoDTTable;
    std::u16string guid;  // braced upper case
    CLSID clsid = GUID_NULL;
    CLSID extClsid = GUID_NULL;
    std::u16string configKeyword;
    std::u16string alias;
    std::vector<FieldDef> fields;
    LONG oidIndex = -1;
    LONG globalIdIndex = -1;
    bool oid64 = false;
    // Feature classes (type tavoDTFeatureClass): the geometry field and the feature type.
    LONG shapeIndex = -1;
    LONG featureType = 0;
    // The fields the engine keeps the shape's area (polygons) and length (polygons and
    // polylines) in; -1 for none (ShapeMeasures.cpp).
    LONG areaIndex = -1;
    LONG lengthIndex = -1;

    // Finds a field without case; -1 when absent.
    LONG FindField(std::u16string_view name) const;
};

// The subtypes of a class: the subtype field, the default code, and per code its name and
// the defaults and domains it gives to fields.
struct SubtypeInfo {
    struct FieldSetting {
        Value defaultValue;  // VT_EMPTY: the field's own default
        std::u16string domainName;
    };
    LONG fieldIndex = -1;
    LONG defaultCode = 0;
    std::map<LONG, std::u16string> names;
    std::map<std::pair<LONG, LONG>, FieldSetting> settings;  // (code, field index)
};

// A coded-value or range domain.
struct DomainDef {
    std::u16string name;
    std::u16string description;
    LONG type = 0;  // tavoDomainType
    tavoFieldType fieldType = tavoFieldTypeInteger;
    Value minValue, maxValue;
    std::vector<std::pair<Value, std::u16string>> codes;
};

namespace catalog {

// Marks a new, empty database as a workspace and creates the catalog tables.
int Create(Connection& db);
// S_OK when the database is a workspace; GDB_E_NOT_A_WORKSPACE (no error set) otherwise.
HRESULT Verify(Connection& db);
// Writes a new dataset and its fields; sets def.id. Returns a SQLite result.
int Insert(Connection& db, TableDef& def);
// The statement that makes the SQLite table of a dataset, its fields in order.
std::u16string CreateTableSql(const TableDef& def);
// Reads the dataset of that unqualified name (without case); S_FALSE when there is none.
HRESULT Load(Connection& db, std::u16string_view name, TableDef& def);
int Remove(Connection& db, LONGLONG id);
// Runs a trusted statement with one 64-bit parameter. A SQLite result.
int RunWithId(Connection& db, const char16_t* sql, LONGLONG id);

HRESULT LoadSubtypes(Connection& db, const TableDef& def, SubtypeInfo& info);
// Replaces the stored subtypes of the dataset. Returns a SQLite result.
int SaveSubtypes(Connection& db, const TableDef& def, const SubtypeInfo& info);

int SaveDomain(Connection& db, const DomainDef& domain);
// S_FALSE when there is no domain of that name.
HRESULT LoadDomain(Connection& db, std::u16string_view name, DomainDef& domain);
int DeleteDomain(Connection& db, std::u16string_view name);
// S_OK when a field or a subtype uses the domain, S_FALSE when none does.
HRESULT DomainInUse(Connection& db, std::u16string_view name);
// S_OK when a table, view or index of that name (without case) exists in the database,
// S_FALSE when none does.
HRESULT NameInUse(Connection& db, std::u16string_view name);

}  // namespace catalog
}  // namespace gdb
