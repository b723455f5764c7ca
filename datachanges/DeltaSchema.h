// The schema of the six system tables of a delta database: one table of fields per system
// table, in field order. The tables are created from it, and the record writers take their
// field positions from it by name, so a position always names the field it claims: a name
// that its table does not have fails the build.
#pragma once

#include "datachanges/DeltaDatabase.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/zendar/DeltaNames.h"

namespace DataChangesExporterUtil::schema {

// One field of a system table; length 0 sets no length.
struct FieldSchema {
    LPCOLESTR name;
    tavoFieldType type;
    bool nullable;
    LONG length;
};

struct TableSchema {
    LPCOLESTR name;
    const FieldSchema* fields;
    LONG fieldCount;
};

inline constexpr FieldSchema c_dataChangesFields[] = {
    {c_fnDataChangesID, tavoFieldTypeOID, false, 0},
    {c_fnDataChangesParentConnectionInfo, tavoFieldTypeString, false, 255},
    {c_fnDataChangesParentReplicaID, tavoFieldTypeInteger, false, 0},
    {c_fnDataChangesReplicaGUID, tavoFieldTypeString, false, 38},
    {c_fnDataChangesReplicaModelType, tavoFieldTypeSmallInteger, false, 0},
    {c_fnDataChangesReleaseMajor, tavoFieldTypeInteger, false, 0},
    {c_fnDataChangesReleaseMinor, tavoFieldTypeInteger, false, 0},
    {c_fnDataChangesReleaseBugfix, tavoFieldTypeInteger, false, 0},
    {c_fnDataChangesSourceGenStart, tavoFieldTypeInteger, true, 0},
    {c_fnDataChangesSourceGenEnd, tavoFieldTypeInteger, true, 0},
    {c_fnDataChangesTargetGeneration, tavoFieldTypeInteger, true, 0},
    {c_fnDataChangesReplicaState, tavoFieldTypeSmallInteger, true, 0},
    {c_fnDataChangesReplicaMessageType, tavoFieldTypeSmallInteger, true, 0},
    {c_fnDataChangesSourceMyTime, tavoFieldTypeDate, true, 0},
    {c_fnDataChangesServerGen, tavoFieldTypeString, true, 38},
    {c_fnDataChangesServerSibGen, tavoFieldTypeString, true, 38},
};

// The related-datasets table has the first five of these fields.
inline constexpr FieldSchema c_datasetsFields[] = {
    {c_fnDataChangesDatasetsID, tavoFieldTypeOID, false, 0},
    {c_fnDataChangesDatasetsParentDB, tavoFieldTypeString, true, 255},
    {c_fnDataChangesDatasetsParentOwner, tavoFieldTypeString, true, 255},
    {c_fnDataChangesDatasetsName, tavoFieldTypeString, false, 255},
    {c_fnDataChangesDatasetsType, tavoFieldTypeSmallInteger, false, 0},
    {c_fnDataChangesDatasetsTopoID, tavoFieldTypeInteger, true, 0},
    {c_fnDataChangesDatasetsLayerId, tavoFieldTypeInteger, true, 0},
    {c_fnDataChangesDatasetsLayerServerGen, tavoFieldTypeString, true, 38},
    {c_fnDataChangesDatasetsLayerServerSibGen, tavoFieldTypeString, true, 38},
};
inline constexpr LONG c_relatedDatasetsFieldCount = 5;

inline constexpr FieldSchema c_deltasFields[] = {
    {c_fnDataChangesDeltasID, tavoFieldTypeOID, false, 0},
    {c_fnDataChangesDeltasRecordsetClassID, tavoFieldTypeInteger, false, 0},
    {c_fnDataChangesDeltasChangeType, tavoFieldTypeSmallInteger, false, 0},
    {c_fnDataChangesDeltasChangedDatasetID, tavoFieldTypeInteger, false, 0},
};

// The id is a plain integer that the writer sets, not an object id.
inline constexpr FieldSchema c_topologiesFields[] = {
    {c_fnDataChangesTopologiesID, tavoFieldTypeInteger, false, 0},
    {c_fnDataChangesTopologiesDBName, tavoFieldTypeString, true, 255},
    {c_fnDataChangesTopologiesOwner, tavoFieldTypeString, true, 255},
    {c_fnDataChangesTopologiesName, tavoFieldTypeString, false, 255},
};

// The 16-bit success field carries a length like any other field.
inline constexpr FieldSchema c_editResultsFields[] = {
    {c_fnDataChangesEditResultsID, tavoFieldTypeOID, false, 0},
    {c_fnDataChangesEditResultsObjectId, tavoFieldTypeInteger, false, 0},
    {c_fnDataChangesEditResultsObjectGuid, tavoFieldTypeString, false, 38},
    {c_fnDataChangesEditResultsObjectType, tavoFieldTypeInteger, false, 0},
    {c_fnDataChangesEditResultsSuccess, tavoFieldTypeSmallInteger, false, 255},
    {c_fnDataChangesEditResultsCode, tavoFieldTypeInteger, false, 0},
    {c_fnDataChangesEditResultsDesc, tavoFieldTypeString, false, 255},
    {c_fnDataChangesEditResultsChangeType, tavoFieldTypeSmallInteger, false, 0},
    {c_fnDataChangesEditResultsSyncedDatasetId, tavoFieldTypeInteger, false, 0},
};

template <size_t N>
constexpr LONG CountOf(const FieldSchema (&)[N]) {
    return static_cast<LONG>(N);
}

// In the order of SysTableIndex.
inline constexpr TableSchema c_systemTables[SysTableCount] = {
    {c_tnDataChanges, c_dataChangesFields, CountOf(c_dataChangesFields)},
    {c_tnDataChangesDatasets, c_datasetsFields, CountOf(c_datasetsFields)},
    {c_tnDataChangesDeltas, c_deltasFields, CountOf(c_deltasFields)},
    {c_tnDataChangesTopologies, c_topologiesFields, CountOf(c_topologiesFields)},
    {c_tnRelatedDatasets, c_datasetsFields, c_relatedDatasetsFieldCount},
    {c_tnDataChangesEditResults, c_editResultsFields, CountOf(c_editResultsFields)},
};

constexpr bool SameName(LPCOLESTR a, LPCOLESTR b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The position of the field of that name in a system table. Evaluated while building: a
// name the table does not have is no constant, so the build fails.
consteval LONG FieldPosition(SysTableIndex table, LPCOLESTR name) {
    const TableSchema& t = c_systemTables[table];
    for (LONG i = 0; i < t.fieldCount; ++i)
        if (SameName(t.fields[i].name, name)) return i;
    throw "the system table has no field of that name";
}

}  // namespace DataChangesExporterUtil::schema
