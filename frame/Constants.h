// The string constants the library writes: JSON keys, field names and log sources.
#pragma once

#include "frame/StaticBSTR.h"

// JSON keys of edit results.
QUORVEL_API extern const StaticBSTR c_code;
// extern makes this a declaration only. A namespace-scope const without it would be a definition
// with internal linkage, giving every including file its own object. The text is not visible here,
// so including code cannot use it in a constant expression.
QUORVEL_API extern const StaticBSTR c_extendedCode;
QUORVEL_API extern const StaticBSTR c_description;
QUORVEL_API extern const StaticBSTR c_success;
QUORVEL_API extern const StaticBSTR c_globalId;
QUORVEL_API extern const StaticBSTR c_objectId;
QUORVEL_API extern const StaticBSTR c_error;

// JSON keys of replica descriptions and replica info.
QUORVEL_API extern const StaticBSTR c_replicaName;
// Distinct from c_id, whose text is the bare "id"; choose by the key the JSON object really has.
QUORVEL_API extern const StaticBSTR c_replicaID;
QUORVEL_API extern const StaticBSTR c_id;
QUORVEL_API extern const StaticBSTR c_datasetName;
// The singular "serverGen"; c_serverGens, among the webhook names, is the plural and a different
// key.
QUORVEL_API extern const StaticBSTR c_serverGen;
QUORVEL_API extern const StaticBSTR c_serverSibGen;
QUORVEL_API extern const StaticBSTR c_queryOption;
QUORVEL_API extern const StaticBSTR c_useGeometry;
QUORVEL_API extern const StaticBSTR c_includeRelated;
QUORVEL_API extern const StaticBSTR c_where;
QUORVEL_API extern const StaticBSTR c_spatialReference;
// Holds "replicaServerGen", so it does not find a value written under c_serverGen.
QUORVEL_API extern const StaticBSTR c_replicaServerGen;
QUORVEL_API extern const StaticBSTR c_replicaServerSibGen;
QUORVEL_API extern const StaticBSTR c_layerServerGens;
QUORVEL_API extern const StaticBSTR c_creationDate;
QUORVEL_API extern const StaticBSTR c_lastSyncDate;
QUORVEL_API extern const StaticBSTR c_syncModel;
QUORVEL_API extern const StaticBSTR c_attachmentsSyncDirection;
// Easy to confuse with c_returnAttachments: the texts are "returnsAttachments" and
// "returnAttachments", and a mix-up still compiles because both constants have the same type.
QUORVEL_API extern const StaticBSTR c_returnsAttachments;
QUORVEL_API extern const StaticBSTR c_returnAttachments;
QUORVEL_API extern const StaticBSTR c_targetType;
QUORVEL_API extern const StaticBSTR c_replicaVersion;
QUORVEL_API extern const StaticBSTR c_syncDirection;
QUORVEL_API extern const StaticBSTR c_spatialRel;
QUORVEL_API extern const StaticBSTR c_geometry;
QUORVEL_API extern const StaticBSTR c_layers;
QUORVEL_API extern const StaticBSTR c_syncDataOptions;
QUORVEL_API extern const StaticBSTR c_supportsReplicaTracking;
QUORVEL_API extern const StaticBSTR c_replicaOwner;
QUORVEL_API extern const StaticBSTR c_serviceName;
QUORVEL_API extern const StaticBSTR c_arrayOfGeoTransformation;

// Relationship and id field names.
QUORVEL_API extern const StaticBSTR c_fieldObjectID;
// The c_field constants hold names that start with a capital, here "ObjectClassID", while the JSON
// keys above start in lower case.
QUORVEL_API extern const StaticBSTR c_fieldObjectClassID;
QUORVEL_API extern const StaticBSTR c_fieldRelationshipClassID;
QUORVEL_API extern const StaticBSTR c_fieldOldObjectOID;
// Forms a pair with c_fieldOldObjectOID; the texts differ only in "New" and "Old", so swapping the
// two constants compiles without a warning.
QUORVEL_API extern const StaticBSTR c_fieldNewObjectOID;

// Webhook event messages.
QUORVEL_API extern const StaticBSTR c_FSWebhookEvents;
QUORVEL_API extern const StaticBSTR c_folderName;
QUORVEL_API extern const StaticBSTR c_serviceType;
QUORVEL_API extern const StaticBSTR c_extensionType;
QUORVEL_API extern const StaticBSTR c_FeatureServer;
QUORVEL_API extern const StaticBSTR c_MapServer;
QUORVEL_API extern const StaticBSTR c_events;
QUORVEL_API extern const StaticBSTR c_eventType;
QUORVEL_API extern const StaticBSTR c_when;
QUORVEL_API extern const StaticBSTR c_info;
// A key of its own beside c_layerServerGens, whose text is "layerServerGens".
QUORVEL_API extern const StaticBSTR c_serverGens;
QUORVEL_API extern const StaticBSTR c_webContextURL;

// Log sources.
QUORVEL_API extern const StaticBSTR c_sourceGetTimeAwareProp;
