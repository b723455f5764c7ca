// Projecting a feature of an annotation or dimension class (tavoFTAnnotation,
// tavoFTDimension) into a spatial reference. The rows and buffers of those classes answer
// it; features of other classes do not.
#pragma once

#include "platform/geometry/SpatialReference.h"

struct QUORVEL_API IFeatureProject : IUnknown {
    static constexpr IID iid = MakeGuid("{0AD74A92-B396-4819-AC73-BB6CCC5CA326}");
    // Projects the feature's shape into sr through the geometry platform (a shape or sr of
    // an unknown coordinate system takes sr without a change of coordinates), so that the
    // feature holds its shape in sr until it is stored; storing brings it back into the
    // class's spatial reference. Nothing to do without a shape, or when the shape's
    // spatial reference equals sr. A shape that cannot be projected is refused with the
    // geometry platform's error (GEOM_E_PROJECTION_FAILED) and the feature keeps it as it
    // was. E_POINTER for a null sr.
    virtual HRESULT Project(ISpatialReference* sr) = 0;
};
