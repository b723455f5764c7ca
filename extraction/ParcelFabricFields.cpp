/*
 * Finds out which fields of a target table hold measured values and by what factors they change
 * between two spatial references. The search narrows step by step: the source must be a
 * parcel-fabric class, the two references must differ, and the target must belong to a fabric,
 * whose class kind and schema version then choose a fixed set of field names. Those names become
 * positions in the target, and a factor is computed only where a list needs it. Leaving early with
 * S_OK means that needsScaling stays false.
 */
#include "extraction/ParcelFabricFields.h"

#include "extraction/RowSets.h"
#include "platform/gdb/ControllerDataset.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/GdbCatalogUtil.h"

namespace DataExtractionUtil {

namespace {

// The field names of a class kind in a fabric of the schema version.
struct KindFields {
    std::vector<std::vector<BString>> triples;
    std::vector<BString> lengths, heights, areas;
};

// Version 3 and later add names: kind 2 has one triple and one length field at version 2, but two
// triples and four length fields at version 3. A kind without a case gives empty lists, which add
// no positions.
KindFields FieldsOfKind(LONG kind, LONG version) {
    KindFields f;
    bool newer = version > 2;
    switch (kind) {
        case 2:
            f.triples.push_back({BString(u"X"), BString(u"Y"), BString(u"Z")});
            if (newer) f.triples.push_back({BString(u"AdjustedX"), BString(u"AdjustedY"), BString(u"AdjustedZ")});
            f.lengths.emplace_back(u"XYAccuracy");
            if (newer)
                for (const char16_t* n : {u"XYUncertainty", u"EllipseMajor", u"EllipseMinor"}) f.lengths.emplace_back(n);
            f.heights.emplace_back(u"ZAccuracy");
            break;
        case 3:
        case 5:
            for (const char16_t* n : {u"Distance", u"Radius", u"Radius2", u"ArcLength"}) f.lengths.emplace_back(n);
            if (newer) f.lengths.emplace_back(u"DistanceAccuracy");
            break;
        case 4:
            f.lengths.emplace_back(u"MiscloseDistance");
            f.areas.emplace_back(u"CalculatedArea");
            break;
        default:
            break;
    }
    return f;
}

// The size in metres of a unit; 0.0 without one or when it cannot be read.
double MetersOf(ILinearUnit* unit) {
    double meters = 0.0;
    if (!unit || FAILED(unit->get_MetersPerUnit(&meters))) return 0.0;
    return meters;
}

// Source size over target size, -1.0 unless both exist and the target's is above 0.0.
double Factor(ILinearUnit* source, ILinearUnit* target) {
    double to = MetersOf(target);
    // The test on the target keeps the division away from zero and NaN. A source in feet of 0.3048
    // m and a target in metres give 0.3048; the other way round it is about 3.2808.
    if (!source || !(to > 0.0)) return -1.0;
    return MetersOf(source) / to;
}

// The unit of heights: the vertical system's unit, else the linear unit.
ComPtr<ILinearUnit> VerticalUnit(ISpatialReference* sr) {
    // Each side is decided on its own, so a vertical unit on one side can meet a linear unit on
    // the other.
    ComPtr<ILinearUnit> unit;
    ComPtr<IVerticalCoordinateSystem> vcs;
    if (ComPtr<ISpatialReference3> sr3{sr}; sr3 && SUCCEEDED(sr3->get_VerticalCoordinateSystem(&vcs)) && vcs &&
                                            SUCCEEDED(vcs->get_CoordinateUnit(&unit)) && unit)
        return unit;
    GetLinearUnit(unit, sr);
    return unit;
}

// The schema version of the fabric of that name in the target's feature dataset.
HRESULT FabricVersion(ITable* target, LPCOLESTR fabricName, LONG& version) {
    // The way leads from the class to its feature dataset, on to that dataset's parcel-fabric
    // extension, and there to the fabric by name; an interface missing on the way ends the search
    // with an error.
    ComPtr<IFeatureClass> featureClass(target);
    if (!featureClass) return E_UNEXPECTED;
    ComPtr<IFeatureDataset> featureDataset;
    if (HRESULT hr = featureClass->get_FeatureDataset(&featureDataset); FAILED(hr)) return hr;
    ComPtr<IDatasetExtensionContainer> container(featureDataset.Get());
    if (!container) return E_NOINTERFACE;
    ComPtr<IUnknown> found;
    if (HRESULT hr = container->get_DatasetExtension(tavoDTParcelFabric, &found); FAILED(hr)) return hr;
    ComPtr<IDatasetExtension> extension(found.Get());
    if (!extension) return E_NOINTERFACE;
    ComPtr<IDataset> fabric;
    if (HRESULT hr = extension->get_DatasetByName(tavoDTParcelFabric, fabricName, &fabric); FAILED(hr)) return hr;
    ComPtr<IParcelFabricVersion> fabricVersion(fabric.Get());
    if (!fabricVersion) return E_UNEXPECTED;
    return fabricVersion->get_SchemaVersion(&version);
}

}  // namespace

HRESULT GetParcelFabricLengthFieldIndices(ITable* source, ITable* target, ParcelFabricLengthFields& out) {
    if (!source || !target) return E_INVALIDARG;
    out.sourceSR = nullptr;
    out.targetSR = nullptr;
    out.needsScaling = false;
    out.lengthFactor = out.heightFactor = out.areaFactor = -1.0;

    ComPtr<IBatchWrite> typed(source);
    if (!typed) return S_OK;
    LONG type = 0;
    if (HRESULT hr = typed->get_ExtendedDatasetType(&type); FAILED(hr)) return hr;
    if (type != tavoDTParcelFabric) return S_OK;

    // Read before the spatial references are compared, so the record positions are there even when
    // nothing needs scaling.
    GetParcelRecordIndices(source, out.createdByRecord, out.retiredByRecord);

    ComPtr<IGeoDataset> sourceGeo(source), targetGeo(target);
    if (!sourceGeo || !targetGeo) return S_OK;
    if (FAILED(sourceGeo->get_SpatialReference(&out.sourceSR))) out.sourceSR = nullptr;
    if (FAILED(targetGeo->get_SpatialReference(&out.targetSR))) out.targetSR = nullptr;

    // Starts as equal so that an answer left unwritten means nothing to scale.
    VARIANT_BOOL equal = VARIANT_TRUE;
    ComPtr<IClone> sourceClone(out.sourceSR.Get());
    if (!sourceClone || FAILED(sourceClone->IsEqual(ComPtr<IClone>(out.targetSR.Get()), &equal)) || equal == VARIANT_TRUE)
        return S_OK;

    ComPtr<IGPParcelDatasetMembership> membership;
    HRESULT hr = GdbCatalogUtil::ClassParcelDatasetMembership(ComPtr<IClass>(target), &membership);
    if (FAILED(hr)) return hr;
    if (!membership) return S_OK;
    LONG kind = 0;
    if (FAILED(hr = membership->get_ClassType(&kind))) return hr;
    BString fabricName;
    if (FAILED(hr = membership->get_ParcelDatasetName(&fabricName))) return hr;
    LONG version = 0;
    if (FAILED(hr = FabricVersion(target, fabricName, version))) return hr;

    KindFields names = FieldsOfKind(kind, version);
    ComPtr<IFields> fields;
    if (FAILED(hr = target->get_Fields(&fields))) return hr;
    // Missing names are kept as -1 here so that x, y and z stay in their places: X at 4, Y at 5
    // and no Z append 4, 5, -1. Without X or Y the whole triple is dropped.
    for (const std::vector<BString>& triple : names.triples) {
        std::vector<LONG> xyz;
        FindFieldIndices(fields, triple, xyz, true);
        if (xyz[0] != -1 && xyz[1] != -1) out.coordinateIndices.insert(out.coordinateIndices.end(), xyz.begin(), xyz.end());
    }
    FindFieldIndices(fields, names.lengths, out.lengthIndices, false);
    FindFieldIndices(fields, names.heights, out.heightIndices, false);
    FindFieldIndices(fields, names.areas, out.areaIndices, false);
    out.needsScaling = !out.coordinateIndices.empty() || !out.lengthIndices.empty() || !out.heightIndices.empty() ||
                       !out.areaIndices.empty();
    if (!out.needsScaling) return S_OK;

    // Areas need the length factor as well, even in a class without length fields, since theirs is
    // its square.
    if (!out.lengthIndices.empty() || !out.areaIndices.empty()) {
        ComPtr<ILinearUnit> targetUnit, sourceUnit;
        GetLinearUnit(targetUnit, out.targetSR);
        GetLinearUnit(sourceUnit, out.sourceSR);
        out.lengthFactor = Factor(sourceUnit, targetUnit);
    }
    if (!out.heightIndices.empty()) out.heightFactor = Factor(VerticalUnit(out.sourceSR), VerticalUnit(out.targetSR));
    // The guard matters because squaring the -1.0 of an unknown factor would give 1.0, which
    // passes for a real one. A length factor of 0.3048 gives 0.09290304.
    if (!out.areaIndices.empty() && out.lengthFactor > 0.0) out.areaFactor = out.lengthFactor * out.lengthFactor;
    return S_OK;
}

void FindFieldIndices(IFields* fields, const std::vector<BString>& names, std::vector<LONG>& indices, bool keepMissing) {
    for (const BString& name : names) {
        LONG index = -1;
        // A failed lookup may have touched the index, so it is set back to -1.
        if (!fields || FAILED(fields->FindField(name, &index))) index = -1;
        if (index != -1 || keepMissing) indices.push_back(index);
    }
}

void GetLinearUnit(ComPtr<ILinearUnit>& unit, ISpatialReference* sr) {
    unit = nullptr;
    if (!sr) return;
    if (ComPtr<IProjectedCoordinateSystem> projected(sr); projected) {
        if (FAILED(projected->get_CoordinateUnit(&unit))) unit = nullptr;
        // A projected system ends here even when its unit cannot be read, so the metre is not
        // assumed for it.
        return;
    }
    if (!ComPtr<IGeographicCoordinateSystem>(sr)) return;
    ComPtr<ISpatialReferenceFactory> environment;
    if (FAILED(AfCreateInstance(CLSID_SpatialReferenceEnvironment, environment))) return;
    ComPtr<IUnit> metre;
    if (SUCCEEDED(environment->CreateUnit(9001, &metre))) unit = ComPtr<ILinearUnit>(metre.Get());
}

}  // namespace DataExtractionUtil
