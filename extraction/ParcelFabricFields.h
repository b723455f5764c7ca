// The measured values of parcel-fabric classes (coordinates of points, lengths of lines,
// misclosures and areas of parcels, their accuracies) are plain numbers in the units of the
// fabric's spatial reference. When such a class is copied into a target of another
// spatial reference, these fields must follow the change of units: this finds, once per
// pair of tables, which target fields hold coordinates, lengths, heights and areas for the
// class's kind and the fabric's schema version, and the factors from the source's units
// into the target's.
#pragma once

#include <vector>

#include "platform/gdb/Fields.h"
#include "platform/gdb/Table.h"
#include "platform/geometry/SpatialReference.h"
#include "platform/ulmix/BString.h"

namespace DataExtractionUtil {

// The target fields of a parcel-fabric class and the factors that take the source's
// values into the target's units.
struct ParcelFabricLengthFields {
    // Both spatial references, when the source is a member class of a parcel fabric (and
    // both tables have one).
    ComPtr<ISpatialReference> sourceSR;
    ComPtr<ISpatialReference> targetSR;
    // Whether any of the four lists below holds a position.
    bool needsScaling = false;
    // Source size over target size of the linear unit, of the vertical unit (the linear
    // one where a side has no vertical system) and its square for areas; -1.0 when not
    // computed.
    double lengthFactor = -1.0;
    double heightFactor = -1.0;
    double areaFactor = -1.0;
    // Target positions: three per coordinate triple (x, y, z; z -1 when the target has
    // no such field), then the length, height and area fields.
    std::vector<LONG> coordinateIndices;
    std::vector<LONG> lengthIndices;
    std::vector<LONG> heightIndices;
    std::vector<LONG> areaIndices;
    // Positions of "CreatedByRecord" and "RetiredByRecord" in the source (left as they are
    // for a source that is no parcel-fabric class).
    LONG createdByRecord = -1;
    LONG retiredByRecord = -1;
};

// Fills `fields` for a copy from source to target. A source that does not report the
// parcel-fabric dataset type (38) through IBatchWrite ends at once with S_OK. Then the
// record positions and both spatial references are read; a table without a spatial
// reference, two equal references, or a target class of no fabric end with S_OK and
// nothing to scale. The position lists are appended to; the factors start at -1.0.
// E_INVALIDARG for a null source or target; E_UNEXPECTED for a target that is no feature
// class or a fabric without its schema version; else the failure of reading the fabric,
// its membership or the target's fields.
QUORVEL_API HRESULT GetParcelFabricLengthFieldIndices(ITable* source, ITable* target, ParcelFabricLengthFields& fields);

// Appends the position of each name (no case) in the fields: only the names found, or
// every one (-1 for a missing name) when keepMissing is true.
QUORVEL_API void FindFieldIndices(IFields* fields, const std::vector<BString>& names, std::vector<LONG>& indices,
                                  bool keepMissing);

// The linear unit of a spatial reference: a projected system's coordinate unit, the metre
// (EPSG 9001) for a geographic system, null for any other reference or none.
QUORVEL_API void GetLinearUnit(ComPtr<ILinearUnit>& unit, ISpatialReference* sr);

}  // namespace DataExtractionUtil
