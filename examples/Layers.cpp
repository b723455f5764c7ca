// A feature service's description of one layer: its properties as clients see them, the
// fields a new feature must supply, the attachment fields hidden from clients, and its time.
#include <cstdio>
#include <filesystem>
#include <string>

#include "examples/Demo.h"
#include "featureservice/AttachmentsAndTime.h"
#include "featureservice/FSGraphicFeature.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/PropertySet.h"
#include "platform/json/JSONObject.h"
#include "platform/ulmix/Clock.h"
#include "platform/gdb/Attachments.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/StringArray.h"
#include "platform/gdb/Workspace.h"
#include "platform/service/AccessControl.h"
#include "platform/service/Time.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace demo {

namespace {

// The enum value is the index, so the names must stay in the order of tavoFieldType, from zero to
// tavoFieldTypeXML. A value below or above that range gives "?" instead of a read outside the
// array.
const char* FieldTypeName(tavoFieldType type) {
    static const char* const names[] = {"small integer", "integer", "single", "double", "text", "date", "object id",
                                        "geometry", "blob", "raster", "GUID", "GlobalID", "XML"};
    return type >= 0 && type <= tavoFieldTypeXML ? names[type] : "?";
}

// Changes the field it is given through its edit interface and returns the same object, so that
// the call can wrap NewField inside AddField.
ComPtr<IField> NotNullable(ComPtr<IField> field) {
    ComPtr<IFieldEdit>(field.Get())->put_IsNullable(VARIANT_FALSE);
    return field;
}

// Stores a hydrant at the point.
void StoreHydrant(IFeatureClass* hydrants, const char16_t* assetId, const char16_t* name, DATE installed,
                  const char16_t* editor, double x, double y) {
    ComPtr<IFeature> feature;
    if (FAILED(hydrants->CreateFeature(&feature))) return;
    Variant date;
    date.vt = VT_DATE;
    date.date = installed;
    // The numbers are positions in the order in which ShowLayerDescription adds the fields:
    // OBJECTID 0, ASSETID 1, NAME 2, INSTALLED 3, EDITOR 4. A field inserted before EDITOR there
    // must shift them here. The shape is set through putref_Shape and needs no position.
    feature->put_Value(1, Variant(assetId));
    feature->put_Value(2, Variant(name));
    feature->put_Value(3, date);
    feature->put_Value(4, Variant(editor));
    ComPtr<IPoint> point;
    AfCreateInstance(CLSID_Point, point);
    point->PutCoords(x, y);
    feature->putref_Shape(point);
    feature->Store();
}

// The rows of the layer read back as features, each printed as the attributes a client
// receives (dates in milliseconds since 1970).
void ShowFeatures(IFeatureClass* hydrants, FSGraphicFeatureClass& layer) {
    ComPtr<IEditorTrackingInfo> tracking;
    layer.GetEditorTrackingInfo(&tracking);
    if (tracking) tracking->put_EditorFieldName(u"EDITOR");
    layer.SetXSSSettings(VARIANT_FALSE, VARIANT_FALSE);  // text leaves the service encoded
    // Dates count days from 30 December 1899, with the time as a fraction: 45477.375 is 4 July
    // 2024 at 09:00, and 45478.5 is 5 July at 12:00. The first name carries markup and an
    // ampersand to show the encoding, the second is plain. Longitude comes before latitude.
    StoreHydrant(hydrants, u"H-1", u"<b>Main St</b> & 5th", 45477.375, u"anonymous", -73.99, 40.73);
    StoreHydrant(hydrants, u"H-2", u"Oak Ave", 45478.5, u"jdoe", -73.98, 40.74);
    ComPtr<ICursor> cursor;
    ComPtr<ITable>(hydrants)->Search(nullptr, VARIANT_FALSE, &cursor);
    ComPtr<IRow> row;
    // The test is for S_OK itself, because the S_FALSE that ends a cursor also counts as success
    // and SUCCEEDED would loop on.
    while (cursor && cursor->NextRow(&row) == S_OK) {
        FSGraphicFeature feature(tavoGFSObjectStateFeature);
        HRESULT hr = feature.Init(row, nullptr, u"*", VARIANT_TRUE, &layer, nullptr, nullptr);
        ComPtr<IPropertySet> properties;
        ComPtr<IJSONObject2> attributes;
        if (FAILED(hr) || feature.GetProperties(&properties) != S_OK ||
            FAILED(AfCreateInstance(CLSID_JSONObject, attributes))) {
            std::printf("the row could not be read as a feature (0x%08X)\n", static_cast<unsigned>(hr));
            return;
        }
        // Names and values arrive as two parallel arrays: name[i] belongs to value[i].
        Variant names, values;
        properties->GetAllProperties(&names, &values);
        VARIANT *name = nullptr, *value = nullptr;
        LONG count = 0;
        properties->get_Count(&count);
        SafeArrayAccessData(names.parray, reinterpret_cast<void**>(&name));
        SafeArrayAccessData(values.parray, reinterpret_cast<void**>(&value));
        for (LONG i = 0; i < count; ++i) {
            if (value[i].vt == VT_DATE) {
                // Milliseconds need 64 bits: a date in July 2024 is about 1.72 trillion, far
                // beyond a 32-bit LONG.
                attributes->AddLongLong(name[i].bstrVal, static_cast<LONGLONG>(ConvertToJStime(value[i].date)));
            } else {
                attributes->AddVariant(name[i].bstrVal, value[i]);
            }
        }
        // Both locks must go before names and values leave scope, since a locked array cannot be
        // destroyed.
        SafeArrayUnaccessData(values.parray);
        SafeArrayUnaccessData(names.parray);
        BString json;
        attributes->ToJSONString(&json);
        std::printf("feature attributes: %s\n", Narrow(json).c_str());
    }
}

}  // namespace

// Builds a hydrant class with attachments in a new SQLite geodatabase, wraps it in an
// FSGraphicFeatureClass and prints what the layer then reports. Each stage needs the one before
// it, so a failure to create the workspace or class, or to initialise the layer, prints a line and
// ends the function.
void ShowLayerDescription() {
    std::printf("\n== layer description ==\n");
    std::filesystem::path file = Folder() / "hydrants.geodatabase";
    std::error_code ec;
    // A file from an earlier run would be in the way of Create. The error_code form keeps a failed
    // removal from throwing.
    std::filesystem::remove(file, ec);
    ComPtr<IWorkspaceFactory> factory;
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> ws;
    std::u16string dir = Utf8ToUtf16(Folder().string());
    if (FAILED(AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory)) ||
        FAILED(factory->Create(dir.c_str(), u"hydrants.geodatabase", nullptr, 0, &name)) ||
        FAILED(factory->OpenFromFile(Utf8ToUtf16(file.string()).c_str(), 0, &ws))) {
        std::printf("the workspace could not be created\n");
        return;
    }
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    // The order here fixes the positions used in StoreHydrant. ASSETID alone is marked not
    // nullable, and no default is given for it, which is the case that the list of non-nullable
    // fields further down is about.
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NotNullable(NewField(u"ASSETID", tavoFieldTypeString, 20)));
    fields->AddField(NewField(u"NAME", tavoFieldTypeString, 50));
    fields->AddField(NewField(u"INSTALLED", tavoFieldTypeDate));
    fields->AddField(NewField(u"EDITOR", tavoFieldTypeString, 30));
    fields->AddField(PointShapeField(u"SHAPE", 4326));
    ComPtr<IFeatureClass> hydrants;
    if (FAILED(ComPtr<IFeatureWorkspace>(ws.Get())->CreateFeatureClass(
            u"Hydrants", ComPtr<IFields>(fields.Get()), nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &hydrants))) {
        std::printf("the feature class could not be created\n");
        return;
    }
    ComPtr<ITableAttachments> attachments(hydrants.Get());
    attachments->AddAttachments(AttachmentFieldBit(tavoAttachmentFieldRoleKeywords) |
                                AttachmentFieldBit(tavoAttachmentFieldRoleExifInfo));
    ComPtr<IAttachmentManager> manager;
    attachments->get_AttachmentManager(&manager);

    ComPtr<IXssPrevention> xss;
    ComPtr<IOwnershipBasedAccessControl> obac;
    ComPtr<ITimeReferenceFactory> zones;
    ComPtr<ITimeReference> newYork;
    AfCreateInstance(CLSID_XssPrevention, xss);
    AfCreateInstance(CLSID_OwnershipBasedAccessControl, obac);
    AfCreateInstance(CLSID_TimeReferenceFactory, zones);
    zones->CreateTimeReference(u"America/New_York", &newYork);

    // Declared after the class, the attachment manager and the helper objects, so it is destroyed
    // before them.
    FSGraphicFeatureClass layer;
    layer.SetName(u"Hydrants");
    layer.SetAttachmentManager(manager.Get());
    layer.SetSupportsTime(VARIANT_TRUE);
    layer.SetStartTimeFieldName(u"INSTALLED");
    HRESULT hr = layer.InitTableOrFClass(0, ComPtr<ITable>(hydrants.Get()).Get(), obac.Get(), newYork.Get(), nullptr,
                                         u"", VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE, xss.Get(), nullptr, nullptr);
    // Runs only on a layer that was initialised; hr keeps the first failure, so one check covers
    // both calls.
    if (SUCCEEDED(hr)) hr = layer.InitNonNullableFieldsWithNoDefaultValues();
    if (FAILED(hr)) {
        std::printf("the layer could not be described (0x%08X)\n", static_cast<unsigned>(hr));
        return;
    }

    BString text;
    layer.GetDataSourceTypeAndName(&text);
    std::printf("%s\n", Narrow(text).c_str());
    LONG count = 0;
    layer.GetPropertyCount(&count);
    for (LONG i = 0; i < count; ++i) {
        FSPropertyInfo* info = nullptr;
        // info is used as a borrowed pointer: nothing here frees it.
        layer.GetPropertyInfo(i, info);
        BString property, alias;
        tavoFieldType type = tavoFieldTypeInteger;
        SHORT nullable = 0, editable = 0;
        info->GetName(&property);
        info->GetAliasName(&alias);
        info->GetType(&type);
        info->GetIsNullable(&nullable);
        info->GetEditable(&editable);
        std::printf("  property %-9s alias %-9s %-9s %-12s %s\n", Narrow(property).c_str(), Narrow(alias).c_str(),
                    FieldTypeName(type), nullable ? "nullable" : "not nullable", editable ? "editable" : "read-only");
    }
    layer.GetFieldNames(VARIANT_TRUE, &text);
    std::printf("GetFieldNames: %s\n", Narrow(text).c_str());
    std::printf("non-nullable fields without default: %s\n",
                Narrow(FSGraphicFeatureClass::GetDelimitedString(layer.GetNonNullableFieldsWithNoDefaultValues()))
                    .c_str());
    ComPtr<IStringArray> hidden;
    std::string hiddenText;
    // Success may still come without an array, so both are tested. With nothing hidden the printed
    // list is empty.
    if (SUCCEEDED(layer.GetInvisibleAttachmentFields(0, &hidden)) && hidden) {
        LONG n = 0;
        hidden->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            BString field;
            hidden->get_Element(i, &field);
            hiddenText += (i ? ", " : "") + Narrow(field);
        }
    }
    std::printf("attachment fields hidden from clients: %s\n", hiddenText.c_str());

    VARIANT_BOOL supportsTime = 0;
    ComPtr<ITimeValueTransformer> toUtc;
    hr = SynchronizeUtil::GetTimeAwareProp(&layer, VARIANT_TRUE, &supportsTime, &toUtc);
    // VARIANT_TRUE is -1, not 1, so the flag is compared with the constant.
    std::printf("time-aware: %s", SUCCEEDED(hr) && supportsTime == VARIANT_TRUE ? "yes" : "no");
    if (toUtc) {
        SYSTEMTIME st{};
        st.wYear = 2024;
        st.wMonth = 7;
        st.wDay = 4;
        st.wHour = 9;
        VARIANT local, utc;
        VariantInit(&local);
        VariantInit(&utc);
        local.vt = VT_DATE;
        // Packs the parts into a day number: 45477.375, the same value as the first hydrant's
        // date. New York is four hours behind UTC in July, so 09:00 there is 13:00 UTC.
        SystemTimeToVariantTime(&st, &local.date);
        ComPtr<ITimeValueConversion>(toUtc.Get())->ConvertValue(local, &utc);
        SYSTEMTIME out{};
        VariantTimeToSystemTime(utc.date, &out);
        std::printf(" (INSTALLED in America/New_York: 2024-07-04 09:00 is %04d-%02d-%02d %02d:%02d UTC)", out.wYear,
                    out.wMonth, out.wDay, out.wHour, out.wMinute);
    }
    std::printf("\n");
    // Comes last because it changes the layer's editor field and text settings and adds rows; what
    // is printed above is the layer as initialised.
    ShowFeatures(hydrants.Get(), layer);
}

}  // namespace demo
