// Coordinate systems through PROJ's C API. Each thread has its own PROJ context (PROJ
// contexts are not thread-safe) with the network off, the registry of Debian's proj-data
// (proj.db) and its own cache of systems and transformations; the descriptions handed
// around (CrsInfo) are plain values that any thread may read. Internal to the engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/geometry/engine/Shape.h"

namespace geometry {

struct CrsInfo {
    enum class Kind { Unknown, Geographic, Projected, Vertical };
    Kind kind = Kind::Unknown;
    std::string definition;  // what PROJ makes the system from: "EPSG:4326" or WKT
    std::u16string name;
    LONG code = 0;
    std::u16string wkt;
    // The unit of the coordinates of a projected or vertical system.
    std::u16string unitName;
    LONG unitCode = 0;
    double metersPerUnit = 0;
};
using CrsPtr = std::shared_ptr<const CrsInfo>;

// The one description of the unknown system.
CrsPtr UnknownCrs();

// A horizontal system by registry code or from WKT; `vertical` receives the vertical part
// of a compound system (else null). Failures set error info (on iid).
HRESULT CrsFromCode(LONG code, CrsPtr& horizontal, CrsPtr& vertical, REFIID iid);
HRESULT CrsFromWkt(const std::string& wkt, CrsPtr& horizontal, CrsPtr& vertical, REFIID iid);
HRESULT VerticalCrsFromCode(LONG code, CrsPtr& vertical, REFIID iid);
HRESULT LinearUnitFromCode(LONG code, std::u16string& name, double& metersPerUnit, REFIID iid);

// Whether two systems are the same (the same definition, or equivalent to PROJ).
bool EquivalentCrs(const CrsInfo& a, const CrsInfo& b);

// Transforms X and Y of the points in place; all or nothing.
HRESULT TransformPoints(const CrsInfo& from, const CrsInfo& to, std::vector<Coord>& points, REFIID iid);
// The bounds of the image of a rectangle (its edges followed point by point).
HRESULT TransformBounds(const CrsInfo& from, const CrsInfo& to, double bounds[4], REFIID iid);

// Answered by the spatial references and vertical systems of this engine.
struct ICrsAccess : IUnknown {
    static constexpr IID iid = MakeGuid("{F3C0E4D1-6A0B-4E55-9C37-2B8A51D9E7A4}");
    virtual const CrsPtr& Crs() = 0;
};

}  // namespace geometry
