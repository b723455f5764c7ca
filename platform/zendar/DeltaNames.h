// Names of the system tables of a delta database and of their fields. Writers and readers
// of delta databases use these constants only. Every text is a plain identifier that needs
// no quoting in SQL and is no SQL keyword.
#pragma once

#include "platform/com/Types.h"

// One record per data-change message.
inline constexpr LPCOLESTR c_tnDataChanges = u"DataChanges";
inline constexpr LPCOLESTR c_fnDataChangesID = u"ID";
inline constexpr LPCOLESTR c_fnDataChangesParentConnectionInfo = u"ParentConnectionInfo";
inline constexpr LPCOLESTR c_fnDataChangesParentReplicaID = u"ParentReplicaID";
inline constexpr LPCOLESTR c_fnDataChangesReplicaGUID = u"ReplicaGUID";
inline constexpr LPCOLESTR c_fnDataChangesReplicaModelType = u"ReplicaModelType";
inline constexpr LPCOLESTR c_fnDataChangesReleaseMajor = u"ReleaseMajor";
inline constexpr LPCOLESTR c_fnDataChangesReleaseMinor = u"ReleaseMinor";
inline constexpr LPCOLESTR c_fnDataChangesReleaseBugfix = u"ReleaseBugfix";
inline constexpr LPCOLESTR c_fnDataChangesSourceGenStart = u"SourceGenStart";
inline constexpr LPCOLESTR c_fnDataChangesSourceGenEnd = u"SourceGenEnd";
inline constexpr LPCOLESTR c_fnDataChangesTargetGeneration = u"TargetGeneration";
inline constexpr LPCOLESTR c_fnDataChangesReplicaState = u"ReplicaState";
inline constexpr LPCOLESTR c_fnDataChangesReplicaMessageType = u"ReplicaMessageType";
inline constexpr LPCOLESTR c_fnDataChangesSourceMyTime = u"SourceMyTime";
inline constexpr LPCOLESTR c_fnDataChangesServerGen = u"ServerGen";
inline constexpr LPCOLESTR c_fnDataChangesServerSibGen = u"ServerSibGen";

// One record per dataset of the message; the related-datasets table uses the first five.
inline constexpr LPCOLESTR c_tnDataChangesDatasets = u"DataChangesDatasets";
inline constexpr LPCOLESTR c_fnDataChangesDatasetsID = u"ID";
inline constexpr LPCOLESTR c_fnDataChangesDatasetsParentDB = u"ParentDB";
inline constexpr LPCOLESTR c_fnDataChangesDatasetsParentOwner = u"ParentOwner";
inline constexpr LPCOLESTR c_fnDataChangesDatasetsName = u"DatasetName";
inline constexpr LPCOLESTR c_fnDataChangesDatasetsType = u"DatasetType";
inline constexpr LPCOLESTR c_fnDataChangesDatasetsTopoID = u"TopologyID";
inline constexpr LPCOLESTR c_fnDataChangesDatasetsLayerId = u"LayerID";
inline constexpr LPCOLESTR c_fnDataChangesDatasetsLayerServerGen = u"LayerServerGen";
inline constexpr LPCOLESTR c_fnDataChangesDatasetsLayerServerSibGen = u"LayerServerSibGen";

// One record per table of changed rows (a class and a change type).
inline constexpr LPCOLESTR c_tnDataChangesDeltas = u"DataChangesDeltas";
inline constexpr LPCOLESTR c_fnDataChangesDeltasID = u"ID";
inline constexpr LPCOLESTR c_fnDataChangesDeltasRecordsetClassID = u"RecordsetClassID";
inline constexpr LPCOLESTR c_fnDataChangesDeltasChangeType = u"ChangeType";
inline constexpr LPCOLESTR c_fnDataChangesDeltasChangedDatasetID = u"ChangedDatasetID";

inline constexpr LPCOLESTR c_tnDataChangesTopologies = u"DataChangesTopologies";
inline constexpr LPCOLESTR c_fnDataChangesTopologiesID = u"ID";
inline constexpr LPCOLESTR c_fnDataChangesTopologiesDBName = u"DatabaseName";
inline constexpr LPCOLESTR c_fnDataChangesTopologiesOwner = u"OwnerName";
inline constexpr LPCOLESTR c_fnDataChangesTopologiesName = u"TopologyName";

inline constexpr LPCOLESTR c_tnRelatedDatasets = u"RelatedDatasets";

// One record per edit result of a synchronisation.
inline constexpr LPCOLESTR c_tnDataChangesEditResults = u"DataChangesEditResults";
inline constexpr LPCOLESTR c_fnDataChangesEditResultsID = u"ID";
inline constexpr LPCOLESTR c_fnDataChangesEditResultsObjectId = u"ObjectID";
inline constexpr LPCOLESTR c_fnDataChangesEditResultsObjectGuid = u"ObjectGUID";
inline constexpr LPCOLESTR c_fnDataChangesEditResultsObjectType = u"ObjectType";
inline constexpr LPCOLESTR c_fnDataChangesEditResultsSuccess = u"Success";
inline constexpr LPCOLESTR c_fnDataChangesEditResultsCode = u"ErrorCode";
inline constexpr LPCOLESTR c_fnDataChangesEditResultsDesc = u"ErrorDescription";
inline constexpr LPCOLESTR c_fnDataChangesEditResultsChangeType = u"ChangeType";
inline constexpr LPCOLESTR c_fnDataChangesEditResultsSyncedDatasetId = u"SyncedDatasetID";
