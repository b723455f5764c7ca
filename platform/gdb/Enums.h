// Enumerations of the feature service's edit errors and of the message codes that the
// replica and server logs carry.
#pragma once

#include "platform/com/Types.h"

// Why an edit of a feature-service client failed. Values 27 and 50 to 55 name no failure
// of their own: 27 reports only the error info of the failure.
enum tavoFSBaseClassErrors : LONG {
    tavoFSErrorNonSpecific = 0,
    tavoFSErrorFieldNotNullable = 1,
    tavoFSErrorGeometryMissingM = 2,
    tavoFSErrorGeometryMissingZ = 3,
    tavoFSErrorOperationRolledBack = 4,
    tavoFSErrorGeometryUpdateNotAllowed = 5,
    tavoFSErrorTrueCurveUpdateNotAllowed = 6,
    tavoFSErrorUntrustedHtmlContent = 7,
    tavoFSErrorOwnershipAccessDenied = 8,
    tavoFSErrorAttachmentAddFailed = 9,
    tavoFSErrorAttachmentUpdateFailed = 10,
    tavoFSErrorAttachmentDeleteFailed = 11,
    tavoFSErrorObjectMissing = 12,
    tavoFSErrorObjectMissingOrAccessDenied = 13,
    tavoFSErrorGeometryNotSet = 14,
    tavoFSErrorSetValueFailed = 15,
    tavoFSErrorInsertFailed = 16,
    tavoFSErrorDeleteFailed = 17,
    tavoFSErrorUpdateFailed = 18,
    tavoFSErrorGlobalIdMissing = 19,
    tavoFSErrorGlobalIdEmpty = 20,
    tavoFSErrorUniqueConstraintViolation = 21,
    tavoFSErrorFieldNotEditable = 22,
    tavoFSErrorLayerEditsRolledBack = 23,
    tavoFSErrorLayerNotFound = 24,
    tavoFSErrorCapabilitiesDenyChange = 25,
    tavoFSErrorObjectIdMissing = 26,
    tavoFSErrorFromErrorInfo = 27,
    tavoFSErrorAttachmentDownloadFailed = 28,
    tavoFSErrorInvalidParentGlobalId = 29,
    tavoFSErrorProcessingInsertsFailed = 30,
    tavoFSErrorNoAttributes = 31,
    tavoFSErrorInvalidAssociationType = 32,
    tavoFSErrorInvalidAttributeValues = 33,
    tavoFSErrorAddConnectivityAssociationFailed = 34,
    tavoFSErrorAddContainmentAssociationFailed = 35,
    tavoFSErrorAddStructuralAttachmentAssociationFailed = 36,
    tavoFSErrorAddSubnetworkSourceFailed = 37,
    tavoFSErrorDeleteAssociationFailed = 38,
    tavoFSErrorDeleteSubnetworkSourceFailed = 39,
    tavoFSErrorUpdateAssociationFailed = 40,
    tavoFSErrorStartEditSessionFailed = 41,
    tavoFSErrorStopEditSessionFailed = 42,
    tavoFSErrorDataTransferFailed = 43,
    tavoFSErrorTransferDeletesFailed = 44,
    tavoFSErrorTransferInsertsFailed = 45,
    tavoFSErrorTransferUpdatesFailed = 46,
    tavoFSErrorValidationDatasetSkipped = 47,
    tavoFSErrorNot3DObjectFeatureClass = 48,
    tavoFSErrorAddAssetsFailed = 49,
    tavoFSErrorComputeHashFailed = 56,
    tavoFSErrorCreateAssetFailed = 57,
    tavoFSErrorLoadItemFailed = 58,
    tavoFSErrorMissingAssetData = 59,
    tavoFSErrorMissingAssetObject = 60,
    tavoFSErrorMissingAssetType = 61,
    tavoFSErrorAttachmentMissing = 62,
    tavoFSErrorAttachmentMissingOrAccessDenied = 63,
    tavoFSErrorOwnershipOrDefinitionQueryDenied = 64,
};

// Which internal step of an edit failed.
enum tavoFSBaseClassInternalEditError : LONG {
    tavoFSInternalErrorCreateRowBuffer = 0,
};

// The general message codes of log lines; particular conditions have codes of their own.
enum tavoGeoDataServerMessageCodeEnum : LONG {
    tavoGDSMessageError = 90012,
    tavoGDSMessageInformation = 90014,
    tavoGDSMessageDebug = 90015,
    tavoGDSMessageTiming = 90057,
};
