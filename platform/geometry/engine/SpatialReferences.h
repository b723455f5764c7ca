// Making spatial references inside the engine, and the factories of the environment and
// unknown-system classes.
#pragma once

#include "platform/geometry/engine/Proj.h"

namespace geometry {

// A spatial reference of the system (null: unknown) with a vertical system (may be null).
HRESULT NewSpatialReference(CrsPtr crs, IVerticalCoordinateSystem* vcs, ISpatialReference** sr);

HRESULT CreateSpatialReferenceEnvironment(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateUnknownCoordinateSystem(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace geometry
