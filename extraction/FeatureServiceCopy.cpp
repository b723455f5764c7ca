/*
 * Copies rows from a source cursor into a target table, either plainly or by the rules of a
 * feature-service layer. CopyRows checks its arguments and hands over to CopyRowsBody, which sets
 * up ids, field map, cursor and transaction according to the kind of the target workspace, then
 * takes each row through copying, clipping, the callback, parcel scaling and the insert. One row
 * buffer serves all rows. The copied-id set ties the steps together: it keeps a source row from
 * being copied twice, and it is corrected on failure to match what reached the target.
 */
#include "extraction/FeatureServiceCopy.h"

#include <unordered_set>
#include <vector>

#include "extraction/ParcelFabricCopy.h"
#include "extraction/RowCopy.h"
#include "extraction/RowSets.h"
#include "featureservice/AttachmentsAndTime.h"
#include "featureservice/FSExtractionHelpers.h"
#include "featureservice/FSFieldsIndexes.h"
#include "featureservice/FSPropertyInfo.h"
#include "platform/com/Guard.h"
#include "platform/gdb/ControllerDataset.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureProject.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/RowWriters.h"
#include "platform/gdb/StepProgressor.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/AutoIDColumnsRegistration.h"
#include "platform/zendar/GDBSyncReplicationUtil.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace DataExtractionUtil {

namespace {

// The layer property of a source position: S_OK with the property, S_FALSE when the
// position has none, else the failure.
HRESULT PropertyOf(LONG sourceIndex, FSGraphicFeatureClass* description, FieldIndexNameHash& indexToName,
                   IFSFieldsIndexes* layerFieldIndexes, FSPropertyInfo*& property) {
    // Cleared first, so that the caller can tell a position without a property by the null pointer
    // as well as by S_FALSE.
    property = nullptr;
    String name;
    if (!indexToName.Lookup(sourceIndex, name)) return S_FALSE;
    LONG fieldIndex = -1, propertyIndex = -1;
    if (HRESULT hr = layerFieldIndexes->GetFieldIndex(name, &fieldIndex, &propertyIndex); FAILED(hr)) return hr;
    // The name is known to the layer but leads to no property; that is an error, unlike a position
    // that has no name at all.
    if (propertyIndex < 0) return E_FAIL;
    if (FAILED(description->GetPropertyInfo(propertyIndex, property)) || !property) return E_POINTER;
    return S_OK;
}

// Reads as integer when the property does not give its type, which makes the caller skip an object
// value.
tavoFieldType TypeOf(FSPropertyInfo* property) {
    tavoFieldType type = tavoFieldTypeInteger;
    property->GetType(&type);
    return type;
}

// Writes a geometry into the target's position: densified in place unless curves are kept,
// a projected copy when an output spatial reference is given.
HRESULT WriteGeometry(IFeature* feature, LONG index, IGeometry* geometry, ISpatialReference* outputSR,
                      bool keepTrueCurves) {
    if (!feature) return E_NOINTERFACE;
    if (!keepTrueCurves) {
        // Works on the geometry object itself, so the shape read from the source row is changed
        // along with what is written.
        if (HRESULT hr = ProcessGeometry(geometry, VARIANT_TRUE, 0.0); FAILED(hr)) return hr;
    }
    if (!outputSR) return feature->put_Value(index, Variant(static_cast<IUnknown*>(geometry)));
    // Project changes the geometry it is called on, so it runs on a clone and the source row's
    // shape keeps its own spatial reference.
    ComPtr<IClone> clone(geometry);
    if (!clone) return E_NOINTERFACE;
    ComPtr<IClone> copy;
    if (HRESULT hr = clone->Clone(&copy); FAILED(hr)) return hr;
    ComPtr<IGeometry> projected(copy.Get());
    if (!projected) return E_NOINTERFACE;
    if (HRESULT hr = projected->Project(outputSR); FAILED(hr)) return hr;
    return feature->put_Value(index, Variant(static_cast<IUnknown*>(projected.Get())));
}

// Annotation and dimension features take their table's spatial reference as a whole.
HRESULT ProjectAnnotation(IFeature* feature) {
    // Plain rows, ordinary features and features whose type, table or interfaces cannot be had
    // pass through unchanged. Only a failure to read the spatial reference or to project is
    // returned.
    if (!feature) return S_OK;
    tavoFeatureType type = tavoFTSimple;
    if (FAILED(feature->get_FeatureType(&type)) || (type != tavoFTAnnotation && type != tavoFTDimension)) return S_OK;
    ComPtr<ITable> table;
    if (FAILED(feature->get_Table(&table))) return S_OK;
    ComPtr<IGeoDataset> geo(table.Get());
    ComPtr<IFeatureProject> project(feature);
    if (!geo || !project) return S_OK;
    ComPtr<ISpatialReference> sr;
    if (HRESULT hr = geo->get_SpatialReference(&sr); FAILED(hr)) return hr;
    return project->Project(sr);
}

}  // namespace

// Fills one target row. fieldMap runs by target position: fieldMap[3] == 5 writes source field 5
// into target field 3, and -1 leaves the target field alone. Ids are handled first, then
// geometries, then the remaining values, and the steps that need the complete row come last.
HRESULT CopyRowForFeatureService(IRow* target, IRow* source, bool setObjectId, bool setGlobalId,
                                 FSGraphicFeatureClass* description, bool /*sourceIsFeatureClass*/,
                                 FieldIndexNameHash& indexToName, IFSFieldsIndexes* layerFieldIndexes,
                                 ISQLSyntax* /*syntax*/, ITimeValueTransformer* timeAwareTransformer,
                                 ITimeValueTransformer* dateFieldsTransformer, BaseArray<int>& fieldMap,
                                 ISpatialReference* outputSpatialReference, LONG objectIdPosition,
                                 LONG globalIdPosition, LONG fieldCount, bool keepTrueCurves) {
    if (!target || !source || !layerFieldIndexes || !description) return E_POINTER;
    SHORT allTrusted = 0, validateOnly = VARIANT_TRUE;
    description->GetAllFieldsTrusted(&allTrusted);
    description->GetXSSValidateInputOnly(&validateOnly);
    // Texts are encoded only when the layer does not trust all fields and is not set to validate
    // input only.
    const bool encodeTexts = allTrusted == 0 && validateOnly != VARIANT_TRUE;
    ComPtr<IRowBufferImpl> impl(target);
    ComPtr<IFeature> feature(target);
    ComPtr<IFields> fields;
    if (HRESULT hr = target->get_Fields(&fields); FAILED(hr)) return hr;

    // Bounded by both counts, so a map shorter than the field list ends the copy early and is not
    // read past its end.
    for (LONG i = 0; i < fieldCount && i < fieldMap.Count(); ++i) {
        const LONG j = fieldMap[i];
        if (j == -1) continue;
        Variant value;
        if (HRESULT hr = source->get_Value(j, &value); FAILED(hr)) return hr;
        // The object id goes through SetOID and skips the editability rules used for ordinary
        // fields below. Without setObjectId the field at this position is treated like any other.
        if (setObjectId && i == objectIdPosition) {
            if (!impl) return E_NOINTERFACE;
            LONGLONG oid = -1;
            HRESULT hr = value.ToInt64(oid);
            if (SUCCEEDED(hr)) hr = impl->SetOID(oid);
            if (FAILED(hr)) return hr;
            continue;
        }
        if (setGlobalId && i == globalIdPosition) {
            if (!impl) return E_NOINTERFACE;
            BString text;
            HRESULT hr = value.ToBString(text);
            if (SUCCEEDED(hr)) hr = impl->SetGlobalID(text);
            if (FAILED(hr)) return hr;
            continue;
        }
        // S_FALSE is no failure here: property stays null, and a simple value without a layer
        // property is still copied, only without encoding.
        FSPropertyInfo* property = nullptr;
        if (HRESULT hr = PropertyOf(j, description, indexToName, layerFieldIndexes, property); FAILED(hr)) return hr;

        if (value.vt == VT_UNKNOWN) {
            // A geometry is recognised by its interface and not by the field type, so it needs no
            // layer property.
            if (ComPtr<IGeometry> geometry(value.punkVal); geometry) {
                if (HRESULT hr = WriteGeometry(feature, i, geometry, outputSpatialReference, keepTrueCurves); FAILED(hr))
                    return hr;
                continue;
            }
            if (!property) return E_POINTER;
            const LONG type = TypeOf(property);
            // Other object values are written only for these two field types and are dropped
            // silently for the rest.
            if (type != tavoFieldTypeBlob && type != 16) continue;
        } else if (value.vt == VT_BSTR && encodeTexts && property) {
            if (HRESULT hr = EncodeMaliciousContent(description, property, value); FAILED(hr)) return hr;
        }
        HRESULT hr = SetFieldValueByEditability(fields, i, &value, target, impl);
        // Without the implementation side a field that is not editable cannot be written.
        if (hr == E_POINTER && !impl) return E_NOINTERFACE;
        // A field that cannot be edited is left as it is and the row goes on; all other failures
        // end the row.
        if (FAILED(hr) && hr != GDB_E_FIELD_NOT_EDITABLE) return hr;
    }

    // Runs after the loop, because it works on the feature as a whole and needs its fields in
    // place.
    if (HRESULT hr = ProjectAnnotation(feature); FAILED(hr)) return hr;
    // The time-aware transformer runs before the one for date fields, and both see the finished
    // row. Either may be null.
    for (ITimeValueTransformer* transformer : {timeAwareTransformer, dateFieldsTransformer}) {
        if (!transformer) continue;
        if (HRESULT hr = transformer->TransformRow(target); FAILED(hr)) return hr;
    }
    return S_OK;
}

namespace {

// How rows reach a target, by the kind of its workspace.
enum class TargetKind { Server, Mobile, FileLike, Other };

// Every step that cannot be answered ends in Other, for which CopyRowsBody neither carries ids nor
// starts a transaction.
TargetKind KindOf(ITable* target) {
    ComPtr<IDataset> dataset(target);
    ComPtr<IWorkspace> workspace;
    ComPtr<IWorkspaceFactory> factory;
    CLSID clsid = GUID_NULL;
    if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace ||
        FAILED(workspace->get_WorkspaceFactory(&factory)) || !factory)
        return TargetKind::Other;
    ComPtr<IClassIDValue> classId(factory.Get());
    if (!classId || FAILED(classId->GetClassID(&clsid))) return TargetKind::Other;
    if (clsid == CLSID_SdeWorkspaceFactory) return TargetKind::Server;
    if (clsid == CLSID_SqliteWorkspaceFactory) return TargetKind::Mobile;
    if (clsid == CLSID_AccessWorkspaceFactory || clsid == CLSID_FileGDBWorkspaceFactory) return TargetKind::FileLike;
    return TargetKind::Other;
}

// The workspace of the table seen as T; null when the table has no workspace or the workspace does
// not offer T.
template <typename T>
ComPtr<T> WorkspaceSide(ITable* table) {
    ComPtr<IDataset> dataset(table);
    ComPtr<IWorkspace> workspace;
    if (dataset) dataset->get_Workspace(&workspace);
    return ComPtr<T>(workspace.Get());
}

// The network source id of the source table and its GlobalID position, -1 when unknown.
void NetworkSource(ITable* source, LONG& sourceId, LONG& globalIdIndex) {
    // The two outputs are found independently, so one can be known while the other stays -1; the
    // copy collects GlobalIDs only when it has both.
    sourceId = globalIdIndex = -1;
    if (ComPtr<IClassFieldIndexes> indexes{source}; !indexes || FAILED(indexes->get_GlobalIDFieldIndex(&globalIdIndex)))
        globalIdIndex = -1;
    BString name;
    ComPtr<IDataset> dataset(source);
    if (!dataset || FAILED(dataset->get_Name(&name))) return;
    ComPtr<IDataset> network;
    // S_FALSE also ends the search, since a source outside any utility network has no source id.
    if (GdbCoreUtil::GetUtilityNetworkForSource(source, &network) != S_OK) return;
    ComPtr<IUtilityNetworkSources> sources(network.Get());
    ComPtr<IUtilityNetworkSource> found;
    if (!sources || sources->get_SourceByName(name, &found) != S_OK || !found || FAILED(found->get_ID(&sourceId)))
        sourceId = -1;
}

// The spatial reference rows are projected into: the target's, for a network-class target
// whose reference is another object than the source's.
ComPtr<ISpatialReference> ProjectionReference(ITable* source, ITable* target) {
    ComPtr<INetworkClass> network(target);
    ComPtr<IGeoDataset> targetGeo(network.Get()), sourceGeo(source);
    ComPtr<ISpatialReference> targetSR, sourceSR;
    if (!network || !targetGeo || !sourceGeo) return nullptr;
    if (FAILED(targetGeo->get_SpatialReference(&targetSR)) || !targetSR) return nullptr;
    // An unreadable source reference is treated as null, which differs from the target's, so the
    // rows are then projected.
    if (FAILED(sourceGeo->get_SpatialReference(&sourceSR))) sourceSR = nullptr;
    // Both are compared through IUnknown, the COM identity of an object. Two separate objects that
    // describe the same spatial reference count as different.
    return ComPtr<IUnknown>(targetSR.Get()).Get() == ComPtr<IUnknown>(sourceSR.Get()).Get() ? nullptr : targetSR;
}

// The object kept in the outputs under the key, made and stored when the key is missing;
// null (no collecting) when a value of another kind is stored there.
template <typename T>
HRESULT OutputObject(IPropertySet* outputs, const OLECHAR* key, REFCLSID clsid, ComPtr<T>& object) {
    object = nullptr;
    Variant value;
    // A failed read is taken to mean that the key is missing. The new object is stored at once, so
    // a later call with the same outputs finds it and adds to it.
    if (FAILED(outputs->GetProperty(key, &value))) {
        if (HRESULT hr = AfCreateInstance(clsid, object); FAILED(hr)) return hr;
        return outputs->SetProperty(key, Variant(static_cast<IUnknown*>(object.Get())));
    }
    if (value.vt == VT_UNKNOWN && value.punkVal) object = ComPtr<T>(value.punkVal);
    return S_OK;
}

// Clips the buffer's line or area shape to the extraction geometry: S_OK to go on with the
// row, S_FALSE when nothing of it is left.
HRESULT Clip(IRowBuffer* buffer, IGeometry* extraction) {
    ComPtr<IFeatureBuffer> feature(buffer);
    ComPtr<IGeometry> shape;
    // A row without a shape has nothing to clip and goes on.
    if (!feature || FAILED(feature->get_Shape(&shape)) || !shape) return S_OK;
    tavoGeometryType type = tavoGeometryNull;
    if (HRESULT hr = shape->get_GeometryType(&type); FAILED(hr)) return hr;
    tavoGeometryDimension dimension = tavoGeometryNoDimension;
    if (type == tavoGeometryPolyline) dimension = tavoGeometry1Dimension;
    else if (type == tavoGeometryPolygon) dimension = tavoGeometry2Dimension;
    else return S_OK;
    ComPtr<IRelationalOperator> relation(extraction);
    ComPtr<ITopologicalOperator> topology(shape.Get());
    if (!relation || !topology) return S_OK;
    tavoShapeLocation location = tavoShapeOutside;
    if (HRESULT hr = relation->LocateShape(shape, &location); FAILED(hr)) return hr;
    // A shape fully inside needs no intersection and keeps its exact form.
    if (location == tavoShapeInside) return S_OK;
    ComPtr<IGeometry> clipped;
    if (HRESULT hr = topology->Intersect(extraction, dimension, &clipped); FAILED(hr)) return hr;
    VARIANT_BOOL empty = VARIANT_TRUE;
    // The dimension asked for matches the shape, so a polygon that only touches the border along a
    // line leaves an empty area and the row is dropped.
    if (!clipped || FAILED(clipped->get_IsEmpty(&empty)) || empty == VARIANT_TRUE) return S_FALSE;
    ComPtr<IFeatureShapeSetter> setter(buffer);
    if (!setter) return E_NOINTERFACE;
    HRESULT hr = setter->SetShape(clipped);
    // S_FALSE from the setter also drops the row; other success codes become S_OK.
    return FAILED(hr) ? hr : hr == S_FALSE ? S_FALSE : S_OK;
}

// The per-layer state of a feature-service copy, made at the first row.
struct LayerState {
    // The field indexes and both transformers are built once and reused for all rows of the copy.
    // A transformer stays null when the layer needs none.
    ComPtr<IFSFieldsIndexes> fieldIndexes;
    ComPtr<ITimeValueTransformer> timeAware, dates;
    bool sourceIsFeatureClass = false;
};

// Needs a real row, because the field indexes are made from one. It also fills indexToName,
// without which PropertyOf would find no property for any position.
HRESULT PrepareLayer(FSGraphicFeatureClass* description, IRow* row, ISQLSyntax* syntax, ITable* source,
                     FieldIndexNameHash& indexToName, LayerState& layer) {
    if (HRESULT hr = SynchronizeUtil::GetFieldsIndexes(row, syntax, description, u"", &layer.fieldIndexes); FAILED(hr))
        return hr;
    VARIANT_BOOL supportsTime = VARIANT_FALSE;
    if (HRESULT hr = SynchronizeUtil::GetTimeAwareProp(description, VARIANT_TRUE, &supportsTime, &layer.timeAware);
        FAILED(hr))
        return hr;
    // A layer that says it supports time must come with a transformer, unless its time reference
    // is unknown.
    if (supportsTime == VARIANT_TRUE && !layer.timeAware && !description->IsTimeReferenceUnknown()) return E_POINTER;
    if (HRESULT hr = SynchronizeUtil::GetDateFieldsTransformer(description, VARIANT_TRUE, &layer.dates); FAILED(hr))
        return hr;
    layer.sourceIsFeatureClass = static_cast<bool>(ComPtr<IFeatureClass>(source));
    return CreateFieldIndexAndNameHash(indexToName, description, source);
}

// The set-up comes first, then one loop over the rows, then flush and commit. Errors during set-up
// are returned directly, as no id has been added yet; from the loop on they go through fail, which
// corrects the copied ids.
HRESULT CopyRowsBody(ICursor* rows, ITable* sourceTable, SHORT idColumns, ITable* targetTable, bool collectGlobalIds,
                     IUnknown* progressorObject, LONG expectedRows, IUnknown* rowCallback,
                     FSGraphicFeatureClass* description, IGeometry* extractionGeometry, IPropertySet* outputs,
                     LONGLONG syncDataOptions, IFIDSet* copiedIds) {
    ComPtr<IStepProgressor> progressor(progressorObject);
    // About a tenth of the rows and at least 1: 250 rows give 25, 7 rows give 1. The minimum also
    // keeps the remainder operations below from dividing by zero.
    const LONG step = expectedRows / 10 > 0 ? expectedRows / 10 : 1;
    if (progressor) {
        progressor->put_MinRange(0);
        progressor->put_MaxRange(expectedRows);
        progressor->put_Position(0);
        progressor->put_StepValue(step);
    }
    const TargetKind kind = KindOf(targetTable);
    BString oidName, globalIdName;
    targetTable->get_OIDFieldName(&oidName);
    if (ComPtr<IClassGlobalID> gid{targetTable}) {
        VARIANT_BOOL has = VARIANT_FALSE;
        // The name stays empty for a table without GlobalIDs, and the position is then not looked
        // up at the first row.
        if (SUCCEEDED(gid->get_HasGlobalID(&has)) && has == VARIANT_TRUE) gid->get_GlobalIDFieldName(&globalIdName);
    }
    LONG networkSourceId = -1, sourceGlobalIdIndex = -1;
    if (collectGlobalIds) NetworkSource(sourceTable, networkSourceId, sourceGlobalIdIndex);

    // The scopes outlive the insert cursor, which writes what it holds when it goes: a
    // failed mobile copy is rolled back after that, and no row escapes the attribute-rule
    // setting of the copy.
    GDBReplicationUtil::AutoIDColumnsRegistration registration;
    // On server and mobile targets the id columns are dealt with for the table as a whole;
    // file-like targets receive their ids row by row through idsCarried instead.
    if (idColumns != 0 && (kind == TargetKind::Server || kind == TargetKind::Mobile)) {
        if (HRESULT hr = registration.Init(targetTable); FAILED(hr)) return hr;
    }
    FieldIndexNameHash indexToName;
    BaseArray<int> map;
    if (HRESULT hr = SetFieldsIndices(map, sourceTable, targetTable); FAILED(hr)) return hr;
    LONG firstKey = -1, secondKey = -1;
    // Only a relationship class has key fields; -1 for both tells CopyRow that there are none.
    if (ComPtr<IRelationshipClassKeys> keys{targetTable};
        !keys || FAILED(keys->GetKeyFieldIndexes(0, 0, &firstKey, &secondKey)))
        firstKey = secondKey = -1;
    ComPtr<ISQLSyntax> syntax = WorkspaceSide<ISQLSyntax>(sourceTable);
    const bool idsCarried = idColumns != 0 && kind == TargetKind::FileLike;

    GdbCoreUtil::AutoTransaction transaction(WorkspaceSide<ITransactions>(targetTable));
    GDBSyncReplicationUtil::AutoAttributeRulesEvaluation rules(targetTable);

    ComPtr<ITableCursors> cursors(targetTable);
    if (!cursors) return E_NOINTERFACE;
    ComPtr<ICursor> insert;
    if (HRESULT hr = cursors->InsertCursor(VARIANT_TRUE, &insert); FAILED(hr)) return hr;
    ComPtr<IRowBuffer> buffer;
    if (HRESULT hr = targetTable->CreateRowBuffer(&buffer); FAILED(hr)) return hr;
    ComPtr<ICursorDirectInsert> direct;
    if (idsCarried) {
        // The same cursor seen through another interface, so a flush of insert covers rows written
        // by either way of inserting.
        direct = ComPtr<ICursorDirectInsert>(insert.Get());
        if (!direct) return E_NOINTERFACE;
    }
    ComPtr<IRowBufferCallback> callback(rowCallback);
    if (callback) callback->Prepare(targetTable);
    ComPtr<ISpatialReference> projection = ProjectionReference(sourceTable, targetTable);
    ParcelFabricLengthFields parcel;
    if (HRESULT hr = GetParcelFabricLengthFieldIndices(sourceTable, targetTable, parcel); FAILED(hr)) return hr;

    ComPtr<IGUIDSet> recordSet;
    ComPtr<IIndexedGUIDSets> globalIdSets;
    // Record ids are collected only when both record fields exist, since the loop below reads both
    // positions.
    if (outputs && parcel.createdByRecord >= 0 && parcel.retiredByRecord >= 0) {
        if (HRESULT hr = OutputObject(outputs, u"@RecordSet", CLSID_GUIDSet, recordSet); FAILED(hr)) return hr;
    }
    if (outputs && collectGlobalIds) {
        if (HRESULT hr = OutputObject(outputs, u"@GlobalIds", CLSID_IndexedGUIDSets, globalIdSets); FAILED(hr))
            return hr;
    }
    if (kind == TargetKind::Mobile) {
        // Only mobile targets get a transaction. It starts after the set-up that can fail and
        // before the first row is written.
        if (HRESULT hr = transaction.Start(); FAILED(hr)) return hr;
    }
    const GDBSyncReplicationUtil::SyncDataOptions options(syncDataOptions);
    const bool keepTrueCurves = options.IsFlagSet(GDBSyncReplicationUtil::syncDataOptionPreserveTrueCurves);
    // Has to happen before the first insert, so that no row is written with the rules still on.
    if (options.IsFlagSet(GDBSyncReplicationUtil::syncDataOptionDisableAttributeRules)) rules.Disable();

    // The ids this call added to the copied ids, and those of the rows it inserted.
    std::vector<LONGLONG> added;
    std::unordered_set<LONGLONG> inserted;
    // After a failure the copied ids name exactly the source rows that reached the target:
    // a mobile copy is rolled back, the other kinds write what the cursor holds.
    auto fail = [&](HRESULT failure) {
        if (!copiedIds || added.empty()) return failure;
        // Flushes first, since rows held by the cursor count as copied only once written. With ids
        // 5, 6 and 7 added and 7 failing, a good flush removes only 7; a failed flush, or a mobile
        // target, removes all three. Ids present before this call are not touched.
        const bool written = kind != TargetKind::Mobile && SUCCEEDED(insert->Flush());
        for (LONGLONG id : added)
            if (!written || !inserted.count(id)) copiedIds->Delete(id);
        return failure;
    };

    // Another interface of the one buffer: what is set through target is what buffer inserts. Each
    // row overwrites the mapped fields of the row before.
    ComPtr<IRow> target(buffer.Get());
    LayerState layer;
    LONG fieldCount = 0, oidPosition = -1, globalIdPosition = -1, count = 0;
    bool first = true;
    for (;;) {
        ComPtr<IRow> row;
        HRESULT hr = rows->NextRow(&row);
        if (FAILED(hr)) return fail(hr);
        if (hr != S_OK || !row) break;
        // Done at the first row because PrepareLayer needs one; a cursor without rows skips all of
        // this and goes on to the final flush.
        if (first) {
            first = false;
            ComPtr<IFields> fields;
            if (FAILED(hr = target->get_Fields(&fields)) || FAILED(hr = fields->get_FieldCount(&fieldCount)))
                return fail(hr);
            fields->FindField(oidName, &oidPosition);
            if (globalIdName.Length()) fields->FindField(globalIdName, &globalIdPosition);
            if (description && FAILED(hr = PrepareLayer(description, row, syntax, sourceTable, indexToName, layer)))
                return fail(hr);
        }
        LONGLONG oid = -1;
        if (copiedIds) {
            if (FAILED(hr = row->get_OID(&oid))) return fail(hr);
            VARIANT_BOOL found = VARIANT_FALSE;
            if (FAILED(hr = copiedIds->Find(oid, &found))) return fail(hr);
            // Skips rows copied by an earlier call with the same set, and a row that the cursor
            // returns twice in this one.
            if (found == VARIANT_TRUE) continue;
            // Added before the row is written, and noted in added, so that fail can take it out
            // again if the row does not arrive.
            if (FAILED(hr = copiedIds->Add(oid))) return fail(hr);
            added.push_back(oid);
        }
        if (globalIdSets && networkSourceId >= 0 && sourceGlobalIdIndex >= 0) {
            if (FAILED(hr = CopyGuidFromRowToGuidSet(networkSourceId, globalIdSets, row, sourceGlobalIdIndex)))
                return fail(hr);
        }
        // Without a layer description the row is copied plainly; encoding, time transformation and
        // the curve setting apply only in the other branch.
        if (!description) {
            hr = CopyRow(target, row, idsCarried, oidName, idsCarried, globalIdName, map, firstKey, secondKey, projection,
                         oidPosition, globalIdPosition, fieldCount);
        } else {
            if (recordSet) {
                for (LONG position : {parcel.createdByRecord, parcel.retiredByRecord}) {
                    if (FAILED(hr = CopyGuidFromRowToGuidSet(recordSet, row, position))) return fail(hr);
                }
            }
            hr = CopyRowForFeatureService(target, row, idsCarried, idsCarried, description, layer.sourceIsFeatureClass,
                                          indexToName, layer.fieldIndexes, syntax, layer.timeAware, layer.dates, map,
                                          projection, oidPosition, globalIdPosition, fieldCount, keepTrueCurves);
        }
        if (FAILED(hr)) return fail(hr);
        if (extractionGeometry) {
            if (FAILED(hr = Clip(buffer, extractionGeometry))) return fail(hr);
            // A row clipped away is neither inserted nor counted for progress. Its id stays in
            // copiedIds when the copy succeeds.
            if (hr == S_FALSE) continue;
        }
        // The callback sees the clipped row before parcel scaling, and its changes to the buffer
        // are part of what is inserted.
        if (callback && FAILED(hr = callback->HandleBuffer(buffer))) return fail(hr);
        if (FAILED(hr = ProjectAndScaleParcelFabricRow(parcel, buffer, row, sourceTable, outputs))) return fail(hr);

        auto insertRow = [&]() -> HRESULT {
            Variant newId;
            // The inserts must match idsCarried: a plain InsertRow does not ask the cursor to keep
            // the ids set in the buffer.
            return idsCarried ? direct->InsertRowKeepingIds(buffer, &newId) : insert->InsertRow(buffer, &newId);
        };
        if (FAILED(hr = insertRow())) {
            // A refused feature row gets one more try after its shape is set again; a second
            // failure is final. Rows without a shape side fail at once.
            ComPtr<IFeatureBuffer> shaped(buffer.Get());
            if (!shaped) return fail(hr);
            ReapplyBufferShape(shaped);
            if (FAILED(hr = insertRow())) return fail(hr);
        }
        // Reached only after a successful insert, so inserted never holds a row that was clipped
        // away or refused.
        if (copiedIds) inserted.insert(oid);
        ++count;
        if (progressor) {
            // Cancelling is looked at only on these rows: with a step of 25 it can take up to 25
            // more rows to stop.
            if (count % step == 0) {
                progressor->Step();
                VARIANT_BOOL cancelled = VARIANT_FALSE;
                if (SUCCEEDED(progressor->get_Cancelled(&cancelled)) && cancelled == VARIANT_TRUE) return fail(E_ABORT);
            }
            // Moves row by row through the remainder. For 57 expected rows the step is 5: eleven
            // steps reach 55, and rows 56 and 57 add one each, which ends at 57.
            if (step > 1 && count > expectedRows - expectedRows % step) {
                progressor->put_StepValue(1);
                progressor->Step();
            }
        }
    }
    // The cursor may still hold rows, so success is not certain until this returns. After a
    // failure no row can be counted as written; clearing inserted makes fail withdraw every id
    // added here.
    if (HRESULT hr = insert->Flush(); FAILED(hr)) {
        inserted.clear();
        return fail(hr);
    }
    if (kind == TargetKind::Mobile) {
        // Comes after the flush so that the held rows are part of the transaction. A failed commit
        // again withdraws all ids of this call.
        if (HRESULT hr = transaction.Commit(); FAILED(hr)) {
            inserted.clear();
            return fail(hr);
        }
    }
    return S_OK;
}

}  // namespace

// The cursor and both tables are required. Progressor, callback, description, extraction geometry,
// outputs and copied ids may each be null, which turns off the step that uses them. Passing the
// same copiedIds to several calls keeps rows from being copied again.
HRESULT CopyRows(ICursor* rows, ITable* sourceTable, SHORT idColumns, ITable* targetTable, bool collectGlobalIds,
                 IUnknown* progressor, LONG expectedRows, IUnknown* rowCallback, FSGraphicFeatureClass* description,
                 IGeometry* extractionGeometry, IPropertySet* outputs, LONGLONG syncDataOptions, IFIDSet* copiedIds) {
    if (!rows || !sourceTable || !targetTable) return E_POINTER;
    return com::Guard(ITable::iid, [&] {
        return CopyRowsBody(rows, sourceTable, idColumns, targetTable, collectGlobalIds, progressor, expectedRows,
                            rowCallback, description, extractionGeometry, outputs, syncDataOptions, copiedIds);
    });
}

}  // namespace DataExtractionUtil
