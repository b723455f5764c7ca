// Enumerations and result codes of the geodatabase object model.
#pragma once

#include "platform/com/HResult.h"

enum tavoFieldType : LONG {
    tavoFieldTypeSmallInteger = 0,
    tavoFieldTypeInteger = 1,
    tavoFieldTypeSingle = 2,
    tavoFieldTypeDouble = 3,
    tavoFieldTypeString = 4,
    tavoFieldTypeDate = 5,
    tavoFieldTypeOID = 6,
    tavoFieldTypeGeometry = 7,
    tavoFieldTypeBlob = 8,
    tavoFieldTypeRaster = 9,
    tavoFieldTypeGUID = 10,
    tavoFieldTypeGlobalID = 11,
    tavoFieldTypeXML = 12,
};

enum tavoDatasetType : LONG {
    tavoDTAny = 1,
    tavoDTContainer = 2,
    tavoDTGeo = 3,
    tavoDTFeatureDataset = 4,
    tavoDTFeatureClass = 5,
    tavoDTPlanarGraph = 6,
    tavoDTGeometricNetwork = 7,
    tavoDTTopology = 8,
    tavoDTText = 9,
    tavoDTTable = 10,
    tavoDTRelationshipClass = 11,
    tavoDTRasterDataset = 12,
    tavoDTRasterBand = 13,
    tavoDTTin = 14,
    tavoDTCadDrawing = 15,
    tavoDTRasterCatalog = 16,
    tavoDTToolbox = 17,
    tavoDTTool = 18,
    tavoDTNetworkDataset = 19,
    tavoDTTerrain = 20,
    tavoDTRepresentationClass = 21,
    tavoDTCadastralFabric = 22,
    tavoDTSchematicDataset = 23,
    tavoDTLocator = 24,
    tavoDTMosaicDataset = 29,
    tavoDTUtilityNetwork = 33,
    tavoDTParcelFabric = 38,
    tavoDTBIMFile = 41,
};

enum tavoWorkspaceType : LONG {
    tavoFileSystemWorkspace = 0,
    tavoLocalDatabaseWorkspace = 1,
    tavoRemoteDatabaseWorkspace = 2,
};

enum tavoGeometryType : LONG {
    tavoGeometryNull = 0,
    tavoGeometryPoint = 1,
    tavoGeometryMultipoint = 2,
    tavoGeometryPolyline = 3,
    tavoGeometryPolygon = 4,
    tavoGeometryEnvelope = 5,
    tavoGeometryPath = 6,
    tavoGeometryAny = 7,
    tavoGeometryMultiPatch = 9,
    tavoGeometryRing = 11,
    tavoGeometryLine = 13,
    tavoGeometryBag = 17,
};

// Result codes of the engine. Each failure also puts an error object on the thread.
inline constexpr HRESULT GDB_E_NOT_A_WORKSPACE = MakeHResult(0x80040228);
inline constexpr HRESULT GDB_E_WORKSPACE_EXISTS = MakeHResult(0x80040229);
inline constexpr HRESULT GDB_E_WORKSPACE_BUSY = MakeHResult(0x8004022A);
inline constexpr HRESULT GDB_E_WORKSPACE_IO = MakeHResult(0x8004022B);
inline constexpr HRESULT GDB_E_IN_TRANSACTION = MakeHResult(0x80040301);
inline constexpr HRESULT GDB_E_NOT_IN_TRANSACTION = MakeHResult(0x80040302);
inline constexpr HRESULT GDB_E_TRANSACTION_LOST = MakeHResult(0x80040303);
inline constexpr HRESULT GDB_E_TABLE_NOT_FOUND = MakeHResult(0x80040351);
inline constexpr HRESULT GDB_E_TABLE_EXISTS = MakeHResult(0x80040352);
inline constexpr HRESULT GDB_E_INVALID_NAME = MakeHResult(0x80040353);
inline constexpr HRESULT GDB_E_DATASET_DELETED = MakeHResult(0x80040354);
inline constexpr HRESULT GDB_E_INVALID_FIELD = MakeHResult(0x80040651);
inline constexpr HRESULT GDB_E_DUPLICATE_FIELD = MakeHResult(0x80040652);
inline constexpr HRESULT GDB_E_FIELD_NOT_FOUND = MakeHResult(0x80040653);
// Storing NULL into a field that is not nullable.
inline constexpr HRESULT GDB_E_FIELD_NOT_NULLABLE = MakeHResult(0x80040654);
// A text longer than its field's length.
inline constexpr HRESULT GDB_E_VALUE_TOO_LONG = MakeHResult(0x80040656);
// A write that a constraint of the database refuses (a duplicate id, a check).
inline constexpr HRESULT GDB_E_CONSTRAINT = MakeHResult(0x80040657);
// The row refuses the field (it is not editable through the ordinary setter).
inline constexpr HRESULT GDB_E_FIELD_NOT_EDITABLE = MakeHResult(0x80040658);
inline constexpr HRESULT GDB_E_BAD_STORED_VALUE = MakeHResult(0x8004065A);
inline constexpr HRESULT GDB_E_DOMAIN_NOT_FOUND = MakeHResult(0x80040363);
inline constexpr HRESULT GDB_E_DOMAIN_EXISTS = MakeHResult(0x80040364);
inline constexpr HRESULT GDB_E_SUBTYPE_NOT_FOUND = MakeHResult(0x80040365);
inline constexpr HRESULT GDB_E_NOT_EDITING = MakeHResult(0x80040304);
inline constexpr HRESULT GDB_E_NO_EDIT_OPERATION = MakeHResult(0x80040305);
inline constexpr HRESULT GDB_E_ROW_NOT_FOUND = MakeHResult(0x80040952);
inline constexpr HRESULT GDB_E_NO_CURRENT_ROW = MakeHResult(0x80040956);
inline constexpr HRESULT GDB_E_WRONG_CURSOR = MakeHResult(0x80040957);
inline constexpr HRESULT GDB_E_NO_OID = MakeHResult(0x80040958);
// An object id that does not fit 32 bits.
inline constexpr HRESULT GDB_E_OID_NOT_32BIT = MakeHResult(0x80040959);
// A parcel-fabric row whose coordinates cannot be projected into the target's spatial reference.
inline constexpr HRESULT GDB_E_PARCEL_NOT_PROJECTABLE = MakeHResult(0x80043524);
inline constexpr HRESULT GDB_E_NOT_SUPPORTED = MakeHResult(0x8004095A);
