/*
 * Finds the attachment table behind a table, lists the optional attachment fields that are
 * present, and builds the transformers that move a layer's dates to or from UTC. Both transformer
 * functions start from GetUtcTimeReference but treat its failure differently:
 * GetDateFieldsTransformer stops at once, while GetTimeAwareProp goes on and refuses only when the
 * layer turns out to need the reference. Objects built in several steps sit in ComPtr locals and
 * are detached into the out-parameters at the end, so a failure on the way releases them.
 */
#include "featureservice/AttachmentsAndTime.h"

#include "featureservice/FSGraphicFeatureClass.h"
#include "frame/Entry.h"
#include "platform/gdb/Attachments.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/StringArray.h"
#include "platform/service/Time.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Clock.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/zendar/AttachmentNames.h"

namespace SynchronizeUtil {

HRESULT GetAttachmentTableAndRelationshipClass(ITable* table, ITable** attachmentTable,
                                               IRelationshipClass** relationshipClass) {
    if (!table) return E_INVALIDARG;
    if (!attachmentTable || !relationshipClass) return E_POINTER;
    ComPtr<IObjectClass> objectClass(table);
    if (!objectClass) return E_POINTER;
    ComPtr<IEnumRelationshipClass> classes;
    // Only classes in which this table is the origin are asked for, so the destination class read
    // below is the attachment side.
    if (HRESULT hr = objectClass->get_RelationshipClasses(tavoRelRoleOrigin, &classes); FAILED(hr)) return hr;
    if (!classes) return S_FALSE;
    classes->Reset();
    for (;;) {
        ComPtr<IRelationshipClass> rel;
        if (classes->Next(&rel) != S_OK || !rel) return S_FALSE;
        ComPtr<IAttachmentRelationship> attachment(rel.Get());
        if (!attachment) return E_POINTER;
        VARIANT_BOOL isAttachment = VARIANT_FALSE;
        if (FAILED(attachment->get_IsAttachmentRelationship(&isAttachment)) || isAttachment == 0) continue;
        ComPtr<IObjectClass> destination;
        // The destination is resolved completely before either out-parameter is written, so a
        // failure here leaves the caller's pointers as they were.
        if (HRESULT hr = rel->get_DestinationClass(&destination); FAILED(hr)) return hr;
        ComPtr<ITable> destinationTable(destination.Get());
        if (!destinationTable) return E_POINTER;
        *relationshipClass = rel.Detach();
        *attachmentTable = destinationTable.Detach();
        return S_OK;
    }
}

// The relationship class is still fetched, because the search needs a place for it; the local
// releases it on return. S_FALSE and failures pass through unchanged.
HRESULT GetAttachmentTable(ITable* table, ITable** attachmentTable) {
    ComPtr<IRelationshipClass> rel;
    return GetAttachmentTableAndRelationshipClass(table, attachmentTable, &rel);
}

HRESULT AddInvisibleAttachmentFields(IAttachmentManager* manager, IStringArray** fields) {
    if (!fields) return E_INVALIDARG;
    if (!manager) return S_OK;
    ComPtr<IAttachmentFieldRoles> roles(manager);
    if (!roles) return S_OK;
    ComPtr<IStringArray> array;
    if (HRESULT hr = AfCreateInstance(CLSID_StringArray, array); FAILED(hr)) return hr;
    ComPtr<IAttachmentFieldRoleMap> map;
    if (HRESULT hr = roles->get_FieldRoleMap(&map); FAILED(hr)) return hr;
    if (!map) return E_POINTER;
    static constexpr struct {
        tavoAttachmentFieldRole role;
        LPCOLESTR name;
    } c_hidden[] = {
        {tavoAttachmentFieldRoleKeywords, c_fnAttachmentTableKeywords},
        {tavoAttachmentFieldRoleExifInfo, c_fnAttachmentTableExifInfo},
        {tavoAttachmentFieldRoleTitle, c_fnAttachmentTableTitle},
        {tavoAttachmentFieldRoleAltText, c_fnAttachmentTableAltText},
        {tavoAttachmentFieldRoleCaption, c_fnAttachmentTableCaption},
        {tavoAttachmentFieldRoleCredit, c_fnAttachmentTableCredit},
    };
    // The order of c_hidden is the order of the resulting list. When the table has none of these
    // fields, the caller gets an empty list, not a null pointer.
    for (const auto& h : c_hidden) {
        LONG index = -1;
        if (HRESULT hr = map->get_FieldIndex(h.role, &index); FAILED(hr)) return hr;
        // -1 marks a role without a field, while 0 is a real position. A table with only a title
        // and a credit field gives a list of two names, title first.
        if (index != -1)
            if (HRESULT hr = array->Add(h.name); FAILED(hr)) return hr;
    }
    *fields = array.Detach();
    return S_OK;
}

HRESULT GetUtcTimeReference(ITimeReference** reference) {
    if (!reference) return E_POINTER;
    *reference = nullptr;
    ComPtr<ITimeReferenceFactory> factory;
    if (HRESULT hr = AfCreateInstance(CLSID_TimeReferenceFactory, factory); FAILED(hr)) return hr;
    ComPtr<ITimeReference> utc;
    if (HRESULT hr = factory->CreateTimeReference(u"UTC", &utc); FAILED(hr)) return hr;
    utc->put_RespectsDaylightSaving(VARIANT_FALSE);
    utc->put_RespectsHistoricalRules(VARIANT_FALSE);
    *reference = utc.Detach();
    return S_OK;
}

HRESULT GetSeedTime(Variant* seedTime) {
    if (!seedTime) return E_POINTER;
    // The type and date are written directly below, so whatever the caller's variant held must be
    // released first or it would leak.
    VariantClear(seedTime);
    seedTime->vt = VT_DATE;
    // The argument is in milliseconds since 1970. Day 25569 of VT_DATE is 1 January 1970, so
    // 1000.0 becomes 25569 + 1/86400, about 25569.0000116.
    seedTime->date = ConvertFromJStime(1000.0);
    return S_OK;
}

HRESULT GetTimeAwareProp(FSGraphicFeatureClass* layer, VARIANT_BOOL direction, VARIANT_BOOL* supportsTime,
                         ITimeValueTransformer** transformer) {
    if (transformer) *transformer = nullptr;
    if (supportsTime) *supportsTime = 0;
    if (!layer || !supportsTime || !transformer) return E_POINTER;
    SHORT supports = 0;
    layer->GetSupportsTime(&supports);
    ComPtr<ITimeReference> utc;
    // The result is not checked here: a null reference matters only for a time-aware layer that
    // has its own time reference, and ends in E_INVALIDARG there.
    GetUtcTimeReference(&utc);
    ComPtr<ITimeReference> layerReference;
    layer->GetTimeAwareTimeReference(&layerReference);
    ComPtr<ITimeValueTransformer> t;
    // VARIANT_TRUE is -1, so a value of 1 gets no transformer, yet it is still handed out
    // unchanged as supportsTime.
    if (supports == VARIANT_TRUE) {
        if (layerReference) {
            if (!utc) return E_INVALIDARG;
            if (HRESULT hr = layer->CreateTimeAwareTimeTransformer(utc.Get(), direction, &t); FAILED(hr)) return hr;
        } else if (ServerLogger::IsRunningInServer()) {
            String message;
            message.FormatMessageW(181, GetResourceModule(), layer->GetName(), layer->GetId());
            ServerLogger().LogMessage(1, u"SynchronizeUtil::GetTimeAwareProp", 90139, message);
            return E_POINTER;
        }
    }
    *supportsTime = supports;
    *transformer = t.Detach();
    return S_OK;
}

HRESULT GetDateFieldsTransformer(FSGraphicFeatureClass* layer, VARIANT_BOOL direction,
                                 ITimeValueTransformer** transformer) {
    if (!transformer) return E_POINTER;
    *transformer = nullptr;
    if (!layer) return E_POINTER;
    ComPtr<ITimeReference> utc;
    if (FAILED(GetUtcTimeReference(&utc)) || !utc) return E_INVALIDARG;
    HRESULT hr = layer->CreateDateFieldsTransformer(utc.Get(), direction, transformer);
    // S_FALSE is folded into S_OK, so callers learn from the pointer, not from the result, whether
    // there is something to transform.
    return hr == S_FALSE ? S_OK : hr;
}

}  // namespace SynchronizeUtil
