// The string constants the library writes: JSON keys, field names and log sources.
#pragma once

#include "frame/StaticBSTR.h"

// JSON keys of edit results.
extern const StaticBSTR c_code;
extern const StaticBSTR c_extendedCode;
extern const StaticBSTR c_description;
extern const StaticBSTR c_success;
extern const StaticBSTR c_globalId;
extern const StaticBSTR c_objectId;
extern const StaticBSTR c_error;

// JSON keys of replica descriptions and replica info.
extern const StaticBSTR c_replicaName;
extern const StaticBSTR c_replicaID;
extern const StaticBSTR c_id;
extern const StaticBSTR c_datasetName;
extern const StaticBSTR c_serverGen;
extern const StaticBSTR c_serverSibGen;
extern const StaticBSTR c_queryOption;
extern const StaticBSTR c_useGeometry;
extern const StaticBSTR c_includeRelated;
extern const StaticBSTR c_where;
extern const StaticBSTR c_spatialReference;
extern const StaticBSTR c_replicaServerGen;
extern const StaticBSTR c_replicaServerSibGen;
extern const StaticBSTR c_layerServerGens;
extern const StaticBSTR c_creationDate;
extern const StaticBSTR c_lastSyncDate;
extern const StaticBSTR c_syncModel;
extern const StaticBSTR c_attachmentsSyncDirection;
extern const StaticBSTR c_returnsAttachments;
extern const StaticBSTR c_returnAttachments;
extern const StaticBSTR c_targetType;
extern const StaticBSTR c_replicaVersion;
extern const StaticBSTR c_syncDirection;
extern const StaticBSTR c_spatialRel;
extern const StaticBSTR c_geometry;
extern const StaticBSTR c_layers;
extern const StaticBSTR c_syncDataOptions;
extern const StaticBSTR c_supportsReplicaTracking;
extern const StaticBSTR c_replicaOwner;
extern const StaticBSTR c_serviceName;
extern const StaticBSTR c_arrayOfGeoTransformation;

// Relationship and id field names.
extern const StaticBSTR c_fieldObjectID;
extern const StaticBSTR c_fieldObjectClassID;
extern const StaticBSTR c_fieldRelationshipClassID;
extern const StaticBSTR c_fieldOldObjectOID;
extern const StaticBSTR c_fieldNewObjectOID;

// Webhook event messages.
extern const StaticBSTR c_FSWebhookEvents;
extern const StaticBSTR c_folderName;
extern const StaticBSTR c_serviceType;
extern const StaticBSTR c_extensionType;
extern const StaticBSTR c_FeatureServer;
extern const StaticBSTR c_MapServer;
extern const StaticBSTR c_events;
extern const StaticBSTR c_eventType;
extern const StaticBSTR c_when;
extern const StaticBSTR c_info;
extern const StaticBSTR c_serverGens;
extern const StaticBSTR c_webContextURL;

// Log sources.
extern const StaticBSTR c_sourceGetTimeAwareProp;
