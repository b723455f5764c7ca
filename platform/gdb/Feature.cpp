// The feature side of the engine's rows: rows of a feature class are features.
#include "platform/com/Guard.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/RowImpl.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {

namespace {
// The interfaces that make sense only for a row with a shape.
bool IsFeatureInterface(REFIID riid) {
    return riid == IFeature::iid || riid == IFeatureBuffer::iid || riid == IFeatureShapeSetter::iid ||
           riid == INullShapeMarker::iid || riid == INullShapeWriter::iid;
}
bool Projects(const TableDef& def) { return def.featureType == tavoFTAnnotation || def.featureType == tavoFTDimension; }
}  // namespace

// One class serves table rows and features alike, so the interfaces that do not suit the row's
// table are refused here. The shape methods index with shapeIndex unchecked and rely on this
// refusal when it is negative.
HRESULT Row::QueryInterface(REFIID riid, void** ppv) {
    if ((IsFeatureInterface(riid) && m_def->shapeIndex < 0) || (riid == IFeatureProject::iid && !Projects(*m_def))) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return Base::QueryInterface(riid, ppv);
}

HRESULT Row::get_Shape(IGeometry** shape) {
    if (!shape) return E_POINTER;
    *shape = nullptr;
    const VARIANT& v = m_values[static_cast<size_t>(m_def->shapeIndex)];
    // A row without a shape is no error: the caller gets S_OK and a null pointer.
    if (v.vt != VT_UNKNOWN || !v.punkVal) return S_OK;
    // This is the row's own geometry with a reference added, not a copy; get_ShapeCopy returns a
    // separate one.
    return v.punkVal->QueryInterface(IGeometry::iid, reinterpret_cast<void**>(shape));
}

HRESULT Row::putref_Shape(IGeometry* shape) {
    VARIANT v;
    VariantInit(&v);
    // The variant must not be cleared afterwards, since that would release a reference this method
    // never took.
    v.vt = VT_UNKNOWN;
    v.punkVal = shape;  // borrowed: the put makes the row's own copy
    return put_Value(m_def->shapeIndex, v);
}

HRESULT Row::get_ShapeCopy(IGeometry** shape) {
    if (!shape) return E_POINTER;
    *shape = nullptr;
    ComPtr<IGeometry> own;
    HRESULT hr = get_Shape(&own);
    // Without a shape this returns S_OK and leaves the output null, as get_Shape does.
    if (FAILED(hr) || !own) return hr;
    ComPtr<IClone> source(own.Get()), copy;
    if (!source) return Fail(E_NOINTERFACE, IFeature::iid, u"The shape cannot be copied.");
    hr = source->Clone(&copy);
    // The query gives the caller a reference of its own, which outlives the local one in copy.
    if (SUCCEEDED(hr)) hr = copy->QueryInterface(IGeometry::iid, reinterpret_cast<void**>(shape));
    return hr == E_OUTOFMEMORY ? com::OutOfMemory(IFeature::iid) : hr;
}

HRESULT Row::get_Extent(IEnvelope** extent) {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    ComPtr<IGeometry> own;
    HRESULT hr = get_Shape(&own);
    if (FAILED(hr)) return hr;
    if (own) {
        hr = own->get_Envelope(extent);
        return hr == E_OUTOFMEMORY ? com::OutOfMemory(IFeature::iid) : hr;
    }
    // No shape: an empty envelope in the class's spatial reference.
    ComPtr<IEnvelope> empty;
    hr = AfCreateInstance(CLSID_Envelope, empty);
    // The envelope is handed out only after its spatial reference is set, so a failure leaves the
    // output null.
    if (SUCCEEDED(hr)) hr = empty->putref_SpatialReference(m_def->fields[static_cast<size_t>(m_def->shapeIndex)].spatialReference);
    if (FAILED(hr)) return Fail(hr, IFeature::iid, u"The extent could not be made.");
    *extent = empty.Detach();
    return S_OK;
}

HRESULT Row::get_FeatureType(tavoFeatureType* type) {
    if (!type) return E_POINTER;
    *type = static_cast<tavoFeatureType>(m_def->featureType);
    return S_OK;
}

HRESULT Row::SetShape(IGeometry* shape) {
    HRESULT hr = putref_Shape(shape);
    if (FAILED(hr)) return hr;
    // Starting from true makes a null shape count as empty, so it too gives S_FALSE although it
    // was put successfully.
    VARIANT_BOOL empty = VARIANT_TRUE;
    if (shape && FAILED(hr = shape->get_IsEmpty(&empty))) return hr;
    return empty ? S_FALSE : S_OK;
}

HRESULT Row::SetNullShape(IGeometry* nullShape) {
    if (nullShape) return Fail(E_INVALIDARG, INullShapeWriter::iid, u"Only a null shape is set here.");
    VARIANT none;
    VariantInit(&none);
    // The value put here is VT_NULL, whereas putref_Shape with a null pointer passes a VT_UNKNOWN
    // that holds nothing.
    none.vt = VT_NULL;
    return put_Value(m_def->shapeIndex, none);
}

}  // namespace gdb
