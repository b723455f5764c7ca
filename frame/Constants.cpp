/*
 * Defines the UTF-16 texts that the rest of the library refers to by name, one constant object for
 * each text. There are no functions and no changing state here. With constinit the compiler
 * rejects an initializer it cannot evaluate at compile time, so the texts are ready before any
 * dynamic initialization runs, and start-up code in other files can read them in any order. The
 * extern declarations in the included header give these const objects external linkage; without
 * them each would be local to this file and its users would not link.
 */
#include "frame/Constants.h"

// JSON keys of edit results.
constinit const StaticBSTR c_code{u"code"};
constinit const StaticBSTR c_extendedCode{u"extendedCode"};
constinit const StaticBSTR c_description{u"description"};
constinit const StaticBSTR c_success{u"success"};
constinit const StaticBSTR c_globalId{u"globalId"};
// JSON names are case-sensitive: this "objectId" is a different name from the "ObjectID" of
// c_fieldObjectID.
constinit const StaticBSTR c_objectId{u"objectId"};
constinit const StaticBSTR c_error{u"error"};

// JSON keys of replica descriptions and replica info.
constinit const StaticBSTR c_replicaName{u"replicaName"};
// Ends in a capital "ID", unlike "globalId" and "objectId", so the spelling cannot be derived from
// the other keys.
constinit const StaticBSTR c_replicaID{u"replicaID"};
constinit const StaticBSTR c_id{u"id"};
constinit const StaticBSTR c_datasetName{u"datasetName"};
constinit const StaticBSTR c_serverGen{u"serverGen"};
constinit const StaticBSTR c_serverSibGen{u"serverSibGen"};
constinit const StaticBSTR c_queryOption{u"queryOption"};
constinit const StaticBSTR c_useGeometry{u"useGeometry"};
constinit const StaticBSTR c_includeRelated{u"includeRelated"};
constinit const StaticBSTR c_where{u"where"};
constinit const StaticBSTR c_spatialReference{u"spatialReference"};
// A separate key from "serverGen", not a longer spelling of it; the same holds for
// "replicaServerSibGen" and "serverSibGen".
constinit const StaticBSTR c_replicaServerGen{u"replicaServerGen"};
constinit const StaticBSTR c_replicaServerSibGen{u"replicaServerSibGen"};
constinit const StaticBSTR c_layerServerGens{u"layerServerGens"};
constinit const StaticBSTR c_creationDate{u"creationDate"};
constinit const StaticBSTR c_lastSyncDate{u"lastSyncDate"};
constinit const StaticBSTR c_syncModel{u"syncModel"};
constinit const StaticBSTR c_attachmentsSyncDirection{u"attachmentsSyncDirection"};
constinit const StaticBSTR c_returnsAttachments{u"returnsAttachments"};
// Differs from the key above by one letter, "return" against "returns"; both are in use as
// distinct names, so neither can replace the other.
constinit const StaticBSTR c_returnAttachments{u"returnAttachments"};
constinit const StaticBSTR c_targetType{u"targetType"};
constinit const StaticBSTR c_replicaVersion{u"replicaVersion"};
constinit const StaticBSTR c_syncDirection{u"syncDirection"};
constinit const StaticBSTR c_spatialRel{u"spatialRel"};
constinit const StaticBSTR c_geometry{u"geometry"};
constinit const StaticBSTR c_layers{u"layers"};
constinit const StaticBSTR c_syncDataOptions{u"syncDataOptions"};
constinit const StaticBSTR c_supportsReplicaTracking{u"supportsReplicaTracking"};
constinit const StaticBSTR c_replicaOwner{u"replicaOwner"};
constinit const StaticBSTR c_serviceName{u"serviceName"};
constinit const StaticBSTR c_arrayOfGeoTransformation{u"arrayOfGeoTransformation"};

// Relationship and id field names.
constinit const StaticBSTR c_fieldObjectID{u"ObjectID"};
constinit const StaticBSTR c_fieldObjectClassID{u"ObjectClassID"};
constinit const StaticBSTR c_fieldRelationshipClassID{u"RelationshipClassID"};
constinit const StaticBSTR c_fieldOldObjectOID{u"OldObjectOID"};
constinit const StaticBSTR c_fieldNewObjectOID{u"NewObjectOID"};

// Webhook event messages.
constinit const StaticBSTR c_FSWebhookEvents{u"FSWebhookEvents"};
constinit const StaticBSTR c_folderName{u"folderName"};
constinit const StaticBSTR c_serviceType{u"serviceType"};
constinit const StaticBSTR c_extensionType{u"extensionType"};
// The constant's name and its text both start with a capital, as does "MapServer", while the keys
// around them start in lower case.
constinit const StaticBSTR c_FeatureServer{u"FeatureServer"};
constinit const StaticBSTR c_MapServer{u"MapServer"};
constinit const StaticBSTR c_events{u"events"};
constinit const StaticBSTR c_eventType{u"eventType"};
constinit const StaticBSTR c_when{u"when"};
constinit const StaticBSTR c_info{u"info"};
constinit const StaticBSTR c_serverGens{u"serverGens"};
constinit const StaticBSTR c_webContextURL{u"webContextURL"};

// Log sources.
constinit const StaticBSTR c_sourceGetTimeAwareProp{u"SynchronizeUtil::GetTimeAwareProp"};
