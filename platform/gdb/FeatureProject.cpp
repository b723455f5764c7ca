// The projection side of annotation and dimension features.
#include "platform/com/Guard.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/RowImpl.h"

namespace gdb {

namespace {

HRESULT ProjectedCopy(IGeometry* shape, ISpatialReference* sr, ComPtr<IGeometry>& out) {
    ComPtr<ISpatialReference> current;
    HRESULT hr = shape->get_SpatialReference(&current);
    if (FAILED(hr)) return hr;
    if (IsSameObject(current.Get(), sr) || features::SameReference(current, sr)) return S_FALSE;
    // A copy, so that a shape that cannot be projected stays as it was.
    ComPtr<IClone> source(shape), copy;
    if (!source) return Fail(E_NOINTERFACE, IFeatureProject::iid, u"The shape cannot be copied.");
    if (FAILED(hr = source->Clone(&copy))) return hr;
    out = ComPtr<IGeometry>(copy.Get());
    if (!out) return Fail(E_NOINTERFACE, IFeatureProject::iid, u"The shape cannot be copied.");
    return features::IsKnownReference(current) && features::IsKnownReference(sr) ? out->Project(sr)
                                                                                : out->putref_SpatialReference(sr);
}

}  // namespace

HRESULT Row::Project(ISpatialReference* sr) {
    if (!sr) return Fail(E_POINTER, IFeatureProject::iid, u"No spatial reference was given.");
    VARIANT& value = m_values[static_cast<size_t>(m_def->shapeIndex)];
    ComPtr<IGeometry> shape(value.vt == VT_UNKNOWN ? value.punkVal : nullptr);
    if (!shape) return S_OK;
    ComPtr<IGeometry> projected;
    HRESULT hr = ProjectedCopy(shape, sr, projected);
    // The geometry platform may run out of memory without saying so on the thread.
    if (hr == E_OUTOFMEMORY) return com::OutOfMemory(IFeatureProject::iid);
    if (hr == S_FALSE) return S_OK;  // nothing to project
    if (FAILED(hr)) return hr;
    VariantClear(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = projected.Detach();
    MarkDirty(static_cast<size_t>(m_def->shapeIndex));
    return S_OK;
}

}  // namespace gdb
