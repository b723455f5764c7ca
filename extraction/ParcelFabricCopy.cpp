/*
 * Takes the measured fields of one copied row from the source's spatial reference into the
 * target's, working inside the row buffer. Coordinate triples go first: each is read, checked
 * against the source's domain, projected as a point and written back. The length, height and area
 * fields are multiplied afterwards. The helper for a triple keeps S_FALSE, a row that cannot be
 * projected, apart from a true failure; S_FALSE becomes an entry in the outputs and an error code
 * that ends the copy.
 */
#include "extraction/ParcelFabricCopy.h"

#include <cmath>
#include <string>

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/Geometry.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"

namespace DataExtractionUtil {

namespace {

struct Domain {
    double xMin, xMax, yMin, yMax, zMin, zMax;
};

// Reads the value at a position (-1: none, left empty).
HRESULT ReadAt(IRowBuffer* buffer, LONG position, Variant& value) {
    // An emptied value is not VT_R8, so position -1 reads as a missing double and the type tests
    // in ProjectTriple deal with it.
    value.Clear();
    return position < 0 ? S_OK : buffer->get_Value(position, &value);
}

// Projects one triple of the buffer: S_OK when done or not applicable, S_FALSE when the
// row is unprojectable, else the failure.
HRESULT ProjectTriple(const ParcelFabricLengthFields& fields, const Domain& domain, IRowBuffer* buffer,
                      const RowBufferWriters& writers, const LONG* xyz) {
    Variant x, y, z;
    if (FAILED(ReadAt(buffer, xyz[0], x)) || FAILED(ReadAt(buffer, xyz[1], y))) return S_OK;
    if (x.vt != VT_R8 || y.vt != VT_R8) return S_OK;
    if (FAILED(ReadAt(buffer, xyz[2], z))) z.Clear();
    // The limits themselves are accepted: with xMin 0 and xMax 100, an X of 100 goes on and 100.5
    // gives S_FALSE.
    if (x.dblVal < domain.xMin || x.dblVal > domain.xMax || y.dblVal < domain.yMin || y.dblVal > domain.yMax)
        return S_FALSE;
    ComPtr<IPoint> point;
    if (HRESULT hr = AfCreateInstance(CLSID_Point, point); FAILED(hr)) return hr;
    if (HRESULT hr = point->PutCoords(x.dblVal, y.dblVal); FAILED(hr)) return hr;
    if (HRESULT hr = point->putref_SpatialReference(fields.sourceSR); FAILED(hr)) return hr;
    const bool hasZ = z.vt == VT_R8;
    if (hasZ) {
        if (z.dblVal < domain.zMin || z.dblVal > domain.zMax) return S_FALSE;
        if (HRESULT hr = point->put_Z(z.dblVal); FAILED(hr)) return hr;
        ComPtr<IZAware> aware(point.Get());
        if (!aware) return E_NOINTERFACE;
        if (HRESULT hr = aware->put_ZAware(VARIANT_TRUE); FAILED(hr)) return hr;
    }
    if (FAILED(point->Project(fields.targetSR))) return S_FALSE;
    // The results of QueryCoords and get_Z are not looked at; a coordinate they leave unwritten
    // stays NaN and is caught by the tests below.
    double px = NAN, py = NAN, pz = NAN;
    point->QueryCoords(&px, &py);
    if (std::isnan(px) || std::isnan(py)) return S_FALSE;
    if (hasZ) {
        point->get_Z(&pz);
        if (std::isnan(pz)) return S_FALSE;
    }
    // Nothing is written until every check has passed, so a triple that gives S_FALSE keeps its
    // source values.
    if (HRESULT hr = SetValueWithFallback(writers, xyz[0], Variant(px)); FAILED(hr)) return hr;
    if (HRESULT hr = SetValueWithFallback(writers, xyz[1], Variant(py)); FAILED(hr)) return hr;
    if (hasZ) {
        if (HRESULT hr = SetValueWithFallback(writers, xyz[2], Variant(pz)); FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT ProjectAndScaleParcelFabricRow(const ParcelFabricLengthFields& fields, IRowBuffer* buffer, IRow* sourceRow,
                                       ITable* sourceTable, IPropertySet* outputs) {
    if (!fields.needsScaling || !buffer || !sourceRow || !sourceTable || !fields.sourceSR || !fields.targetSR) return S_OK;
    ComPtr<IRowBufferImpl> fallback(buffer);
    const RowBufferWriters writers{buffer, fallback.Get()};
    // Positions lie flat, three to a triple: six of them make two triples, the second starting at
    // index 3.
    const size_t triples = fields.coordinateIndices.size() / 3;
    if (triples) {
        Domain d{};
        if (HRESULT hr = fields.sourceSR->GetDomain(&d.xMin, &d.xMax, &d.yMin, &d.yMax); FAILED(hr)) return hr;
        if (HRESULT hr = fields.sourceSR->GetZDomain(&d.zMin, &d.zMax); FAILED(hr)) return hr;
        for (size_t t = 0; t < triples; ++t) {
            HRESULT hr = ProjectTriple(fields, d, buffer, writers, &fields.coordinateIndices[t * 3]);
            // Triples before this one have already been written back, so the buffer is half
            // converted here and must not be inserted.
            if (hr == S_FALSE) return RecordUnprojectableRow(sourceRow, sourceTable, outputs);
            if (FAILED(hr)) return hr;
        }
    }
    const std::pair<double, const std::vector<LONG>*> scales[] = {
        {fields.lengthFactor, &fields.lengthIndices},
        {fields.heightFactor, &fields.heightIndices},
        {fields.areaFactor, &fields.areaIndices},
    };
    for (const auto& [factor, positions] : scales) {
        // Factors that were not computed are -1.0 and an unreadable source unit gives 0.0; the
        // negated test drops both, and NaN too.
        if (!(factor > 0.0)) continue;
        if (HRESULT hr = ScaleLengthFieldValues(buffer, writers, *positions, factor); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT ScaleLengthFieldValues(IRowBuffer* reader, const RowBufferWriters& writers, const std::vector<LONG>& positions,
                               double factor) {
    if (!reader) return E_POINTER;
    for (LONG position : positions) {
        Variant value;
        if (FAILED(reader->get_Value(position, &value)) || value.vt != VT_R8) continue;
        if (HRESULT hr = SetValueWithFallback(writers, position, Variant(value.dblVal * factor)); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT RecordUnprojectableRow(IRow* sourceRow, ITable* sourceTable, IPropertySet* outputs) {
    if (!outputs) return GDB_E_PARCEL_NOT_PROJECTABLE;
    if (!sourceRow || !sourceTable) return E_POINTER;
    LONGLONG oid = -1;
    if (HRESULT hr = sourceRow->get_OID(&oid); FAILED(hr)) return hr;
    ComPtr<IPropertySet> record;
    if (HRESULT hr = AfCreateInstance(CLSID_PropertySet, record); FAILED(hr)) return hr;
    const std::string digits = std::to_string(oid);
    // Decimal digits and a minus sign are ASCII, so widening each char gives the same text in
    // UTF-16.
    const std::u16string name(digits.begin(), digits.end());
    if (HRESULT hr = record->SetProperty(name.c_str(), Variant(LONG{1})); FAILED(hr)) return hr;
    ComPtr<IDataset> dataset(sourceTable);
    if (!dataset) return E_NOINTERFACE;
    BString tableName;
    if (HRESULT hr = dataset->get_Name(&tableName); FAILED(hr)) return hr;
    if (HRESULT hr = outputs->SetProperty(tableName, Variant(static_cast<IUnknown*>(record.Get()))); FAILED(hr))
        return hr;
    // A record stored without trouble still ends in this error code, because the caller has to
    // stop at the row.
    return GDB_E_PARCEL_NOT_PROJECTABLE;
}

}  // namespace DataExtractionUtil
