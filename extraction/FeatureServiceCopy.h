// Copying rows for feature services and synchronisation: rows are written into a replica's
// tables as the service presents them to clients (texts XSS-encoded as the layer asks,
// true curves densified unless kept, geometries projected, annotation and dimension
// features projected whole, dates converted to UTC), clipped to an extraction geometry,
// with the global ids of utility-network sources and the record GUIDs of parcel-fabric
// rows gathered into the caller's outputs, and parcel-fabric coordinates and lengths taken
// into the target's units.
#pragma once

#include "extraction/FieldMaps.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "frame/BaseArray.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/gdb/Table.h"
#include "platform/geometry/Geometry.h"
#include "platform/service/FieldsIndexes.h"
#include "platform/service/Time.h"

namespace DataExtractionUtil {

// Copies one row into a target row as the layer presents it. For each target position i
// below fieldCount whose map entry j is not -1, source value j is written, equal or not:
// - at the object-id position with setObjectId, and at the global-id position with
//   setGlobalId, as the target's identity (IRowBufferImpl);
// - a geometry: densified in place unless keepTrueCurves; without an output spatial
//   reference written as it is, else a projected copy (the source's keeps its spatial
//   reference), through the target's IFeature setter;
// - another object: written for a layer property of type 8 (blob) or 16, passed over for
//   another property, E_POINTER without a property;
// - a text: XSS-encoded when the layer's all-fields-trusted flag is 0, its
//   validate-input-only flag is not -1 and the position's property is an untrusted text
//   property (so by the layer defaults nothing is encoded); E_POINTER when that needs the
//   layer's XSS prevention object and it has none;
// - every value by the target field's editability (SetFieldValueByEditability). A write
//   refused with GDB_E_FIELD_NOT_EDITABLE is passed over for attributes only.
// Then an annotation or dimension target is projected whole into its table's spatial
// reference (IFeatureProject), and the time-aware and the date-fields transformers (each
// may be null) convert the target row. A source position's property comes from
// indexToName and layerFieldIndexes; a failed lookup is returned, a negative property index
// is E_FAIL, a missing property E_POINTER. E_POINTER for a null target, source, layer field
// indexes or description, with nothing written; E_NOINTERFACE for a target without
// IRowBufferImpl or IFeature where a value needs it. Every other failure ends the copy with
// its HRESULT; positions written before stay written. sourceIsFeatureClass and syntax are
// not read.
QUORVEL_API HRESULT CopyRowForFeatureService(IRow* target, IRow* source, bool setObjectId, bool setGlobalId,
                                             FSGraphicFeatureClass* description, bool sourceIsFeatureClass,
                                             FieldIndexNameHash& indexToName, IFSFieldsIndexes* layerFieldIndexes,
                                             ISQLSyntax* syntax, ITimeValueTransformer* timeAwareTransformer,
                                             ITimeValueTransformer* dateFieldsTransformer, BaseArray<int>& fieldMap,
                                             ISpatialReference* outputSpatialReference, LONG objectIdPosition,
                                             LONG globalIdPosition, LONG fieldCount, bool keepTrueCurves);

// Copies the rows of an open cursor of the source table into the target table, for a
// feature service (with a layer description) or a synchronisation.
// - idColumns (non-zero): a database-server or mobile target registers its id columns for
//   the copy; a personal or file geodatabase target takes the source's object ids and
//   global ids (direct inserts). A mobile target copies in one transaction, committed at
//   the end and rolled back after any failure or a cancel.
// - collectGlobalIds: the global ids of the rows of a utility-network source go into the
//   outputs' "@GlobalIds" (IIndexedGUIDSets keyed by source id; an object stored there by
//   an earlier copy is reused).
// - progressor (IStepProgressor, expectedRows for its range) and rowCallback
//   (IRowBufferCallback) as in the general copy; a cancel is E_ABORT.
// - description: each row goes through CopyRowForFeatureService; else through CopyRow.
// - extractionGeometry: polyline and polygon shapes that do not lie inside it are clipped
//   to it; a row whose clip leaves nothing (an empty result included) is skipped, not
//   counted.
// - outputs: "@GlobalIds", "@RecordSet" (the GUIDs in the "CreatedByRecord" and
//   "RetiredByRecord" texts of a parcel-fabric class's rows; a text that is no GUID adds
//   nothing) and the record of an unprojectable parcel-fabric row.
// - syncDataOptions: 0x8 turns the target's attribute rules off for the copy, 0x100 keeps
//   true curves.
// - copiedIds: rows whose ids it holds are skipped; the others' ids are added, and taken
//   out again when the copy fails, so that a failed copy leaves the set as it found it.
// S_OK; E_ABORT after a cancel; GDB_E_PARCEL_NOT_PROJECTABLE after an unprojectable
// parcel-fabric row (not inserted); E_POINTER for a null cursor, source or target; else
// the first failure, a failed fetch included.
QUORVEL_API HRESULT CopyRows(ICursor* rows, ITable* sourceTable, SHORT idColumns, ITable* targetTable,
                             bool collectGlobalIds, IUnknown* progressor, LONG expectedRows, IUnknown* rowCallback,
                             FSGraphicFeatureClass* description, IGeometry* extractionGeometry, IPropertySet* outputs,
                             LONGLONG syncDataOptions, IFIDSet* copiedIds);

}  // namespace DataExtractionUtil
