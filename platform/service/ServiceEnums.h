// Enumerations of the feature-service descriptions.
#pragma once

#include "platform/com/Types.h"

// Whether a description is of a table or of a layer with geometry.
enum tavoGFSTableState : LONG {
    tavoGFSTable = 0,
    tavoGFSLayer = 1,
};

// Whether a feature-service feature is a feature of a layer, whose geometry is read,
// validated and written, or a row of a table (any other value), whose geometry is not.
enum tavoGFSObjectState : LONG {
    tavoGFSObjectStateRow = 0,
    tavoGFSObjectStateFeature = 1,
};

enum tavoTimeUnits : LONG {
    tavoTimeUnitsUnknown = 0,
    tavoTimeUnitsMilliseconds = 1,
    tavoTimeUnitsSeconds = 2,
    tavoTimeUnitsMinutes = 3,
    tavoTimeUnitsHours = 4,
    tavoTimeUnitsDays = 5,
    tavoTimeUnitsWeeks = 6,
    tavoTimeUnitsMonths = 7,
    tavoTimeUnitsYears = 8,
    tavoTimeUnitsDecades = 9,
    tavoTimeUnitsCenturies = 10,
};

// What kind of validation errors a validation error table of a layer holds.
enum tavoValidationErrorType : LONG {
    tavoValidationErrorTypeNone = 0,
    tavoValidationErrorTypePoint = 1,
    tavoValidationErrorTypeLine = 2,
    tavoValidationErrorTypePolygon = 3,
    tavoValidationErrorTypeObject = 4,
};
