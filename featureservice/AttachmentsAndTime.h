// Attachment tables and time-aware layers: the attachment table of a table, the attachment
// fields hidden from clients, the UTC time reference and the transformers that move a
// layer's dates to or from UTC.
#pragma once

#include "platform/com/Types.h"
#include "platform/ulmix/Variant.h"

struct ITable;
struct IRelationshipClass;
struct IAttachmentManager;
struct IStringArray;
struct ITimeReference;
struct ITimeValueTransformer;
class FSGraphicFeatureClass;

namespace SynchronizeUtil {

// The first relationship class in which the table is the origin and that is an attachment
// relationship, and its destination table (new references). S_FALSE, the out-parameters
// untouched, when there is none. E_INVALIDARG for a null table, E_POINTER for null
// out-parameters, for a table without the object-class side, for a relationship class
// without the attachment side and for a destination that is no table.
QUORVEL_API HRESULT GetAttachmentTableAndRelationshipClass(ITable* table, ITable** attachmentTable,
                                                           IRelationshipClass** relationshipClass);
// The same, handing out the attachment table only.
QUORVEL_API HRESULT GetAttachmentTable(ITable* table, ITable** attachmentTable);

// A new list of the optional fields of the manager's attachment table (keywords, EXIF info,
// title, alternative text, caption, credit, in this order) that the table has. S_OK with
// the out-parameter untouched for a null manager or one without the field side;
// E_INVALIDARG for a null out-parameter.
QUORVEL_API HRESULT AddInvisibleAttachmentFields(IAttachmentManager* manager, IStringArray** fields);

// A new UTC time reference (seasonal and historical rules off).
QUORVEL_API HRESULT GetUtcTimeReference(ITimeReference** reference);

// The date one second after the start of 1970, as VT_DATE.
QUORVEL_API HRESULT GetSeedTime(Variant* seedTime);

// Whether the layer is time-aware (its supports-time value) and, for a value of exactly
// VARIANT_TRUE, the transformer of its time-aware fields to UTC (direction VARIANT_TRUE) or
// from UTC. A time-aware layer without time reference is E_POINTER, with message 181 in
// the server log, when running in a server; elsewhere it has no transformer.
QUORVEL_API HRESULT GetTimeAwareProp(FSGraphicFeatureClass* layer, VARIANT_BOOL direction, VARIANT_BOOL* supportsTime,
                                     ITimeValueTransformer** transformer);

// The transformer of the layer's date fields to UTC (direction VARIANT_TRUE) or from UTC;
// S_OK with none when no transformation is needed. E_POINTER for null arguments,
// E_INVALIDARG when the UTC reference cannot be made.
QUORVEL_API HRESULT GetDateFieldsTransformer(FSGraphicFeatureClass* layer, VARIANT_BOOL direction,
                                             ITimeValueTransformer** transformer);

}  // namespace SynchronizeUtil
