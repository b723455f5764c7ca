// A client's adds and updates as the feature service receives them in JSON: parsed into
// features, checked against the layer, written into the feature class's rows (editor
// tracking stamped, a Z default filled in), read back, and answered with edit results.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/Demo.h"
#include "featureservice/FSEditResult.h"
#include "featureservice/FSFieldsIndexes.h"
#include "featureservice/FSGraphicFeature.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Workspace.h"
#include "platform/json/JSONObject.h"
#include "platform/json/JSONWriter.h"
#include "platform/service/AccessControl.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace demo {

namespace {

// These texts drive the whole demo: ShowClientEdits passes them to ApplyClientEdits, which parses
// each array and hands its features to Apply one at a time. The adds mix one plain street with two
// that test the checks: the second sends null for NAME, which CreateStreets makes not nullable,
// and the third puts markup in NAME, which InitClientLayer sets the layer to refuse. The
// coordinates carry no Z, so the stored height has to come from the layer's default.
constexpr const char16_t* c_adds =
    u"[{\"attributes\":{\"NAME\":\"Main St\",\"LANES\":2},\"geometry\":{\"paths\":[[[0,0],[40,0],[40,30]]]}},"
    u"{\"attributes\":{\"NAME\":null,\"LANES\":1},\"geometry\":{\"paths\":[[[5,5],[6,6]]]}},"
    u"{\"attributes\":{\"NAME\":\"<script>x()</script>\",\"LANES\":4},\"geometry\":{\"paths\":[[[1,1],[2,2]]]}}]";
// The update names OBJECTID 1, so it counts on the first add having been stored in a new database.
// ApplyClientEdits runs the adds before the updates for such a case.
constexpr const char16_t* c_updates = u"[{\"attributes\":{\"OBJECTID\":1,\"NAME\":\"Main Street\",\"LANES\":3}}]";

// The "Streets" class: OBJECTID, NAME (not nullable), LANES, EDITOR, EDITED, SHAPE (polyline with Z).
ComPtr<IFeatureClass> CreateStreets(const std::filesystem::path& file) {
    ComPtr<IWorkspaceFactory> factory;
    AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory);
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> workspace;
    // The factory takes the folder and the file name apart to create the database, but the whole
    // path to open it. A failure in any step gives null, which InitClientLayer turns into false.
    if (!factory ||
        FAILED(factory->Create(Utf8ToUtf16(file.parent_path().string()).c_str(),
                               Utf8ToUtf16(file.filename().string()).c_str(), nullptr, 0, &name)) ||
        FAILED(factory->OpenFromFile(Utf8ToUtf16(file.string()).c_str(), 0, &workspace)))
        return nullptr;
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    ComPtr<IField> streetName = NewField(u"NAME", tavoFieldTypeString, 50);
    // Nullability is changed through the field's edit interface before the field joins the
    // collection.
    ComPtr<IFieldEdit>(streetName.Get())->put_IsNullable(VARIANT_FALSE);
    fields->AddField(streetName);
    fields->AddField(NewField(u"LANES", tavoFieldTypeInteger));
    fields->AddField(NewField(u"EDITOR", tavoFieldTypeString, 30));
    fields->AddField(NewField(u"EDITED", tavoFieldTypeDate));
    ComPtr<IGeometryDefEdit> def;
    AfCreateInstance(CLSID_GeometryDef, def);
    def->put_GeometryType(tavoGeometryPolyline);
    // The class stores Z although the client sends x and y alone; without this flag the layer's Z
    // default would have no place in the shape.
    def->put_HasZ(VARIANT_TRUE);
    ComPtr<IField> shape = NewField(u"SHAPE", tavoFieldTypeGeometry);
    ComPtr<IFieldEdit>(shape.Get())->putref_GeometryDef(ComPtr<IGeometryDef>(def.Get()));
    fields->AddField(shape);
    ComPtr<IFeatureClass> fc;
    // The result code is not looked at here: a class that could not be made shows as a null
    // pointer, and the caller's layer setup fails on it.
    ComPtr<IFeatureWorkspace>(workspace.Get())
        ->CreateFeatureClass(u"Streets", ComPtr<IFields>(fields.Get()), nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &fc);
    return fc;
}

// The client's JSON geometry: {"x","y"} or {"paths"}; null without one.
ComPtr<IGeometry> ParseGeometry(IJSONObject* json) {
    ComPtr<IJSONObject> geometry;
    if (FAILED(json->GetJSONObject(u"geometry", &geometry)) || !geometry) return nullptr;
    ComPtr<IJSONArray> paths;
    // Without a paths array the geometry is read as a point, and both x and y must be there; a
    // lone x gives null rather than a point at y = 0.
    if (FAILED(geometry->GetJSONArray(u"paths", &paths)) || !paths) {
        double x = 0, y = 0;
        if (FAILED(geometry->GetDouble(u"x", &x)) || FAILED(geometry->GetDouble(u"y", &y))) return nullptr;
        return ComPtr<IGeometry>(NewPoint(x, y).Get());
    }
    ComPtr<IGeometry> line;
    AfCreateInstance(CLSID_Polyline, line);
    LONG parts = 0;
    paths->get_Count(&parts);
    for (LONG p = 0; p < parts; ++p) {
        ComPtr<IJSONArray> path;
        paths->GetJSONArray(p, &path);
        LONG count = 0;
        if (path) path->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IJSONArray> xy;
            path->GetJSONArray(i, &xy);
            double x = 0, y = 0;
            // One malformed vertex drops the whole geometry, not just its part, so a line is never
            // returned with a vertex left out. Positions 0 and 1 are read; a third number in the
            // vertex is ignored.
            if (!xy || FAILED(xy->GetDouble(0, &x)) || FAILED(xy->GetDouble(1, &y))) return nullptr;
            ComPtr<IPoint> point(NewPoint(x, y).Get());
            // The first vertex of a path opens a new part and the later ones extend it. For
            // [[0,0],[40,0],[40,30]], 0,0 starts the part and the other two are added, giving one
            // part of three points.
            if (i == 0) {
                ComPtr<ISegmentCollection>(line.Get())->StartPart(point);
            } else {
                ComPtr<IPointCollection>(line.Get())->AddPoint(point);
            }
        }
    }
    return line;
}

// The client's features (or rows of a table) of a JSON array, each with its attributes as a
// property set.
std::vector<FSGraphicFeature> ParseFeatures(const char16_t* text, tavoGFSObjectState state) {
    std::vector<FSGraphicFeature> features;
    ComPtr<IJSONArray> array;
    AfCreateInstance(CLSID_JSONArray, array);
    // Text that is no JSON array gives an empty list, so the caller gets no edit results for it
    // rather than an error.
    if (!array || FAILED(array->ParseString(text))) return features;
    LONG count = 0;
    array->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IJSONObject> json, attributes;
        array->GetJSONObject(i, &json);
        // An element without an attributes object is passed over and gets no edit result. Results
        // therefore follow the order of the features kept: if the second of three is passed over,
        // the third one's result is at index 1.
        if (!json || FAILED(json->GetJSONObject(u"attributes", &attributes)) || !attributes) continue;
        ComPtr<IPropertySet> properties;
        AfCreateInstance(CLSID_PropertySet, properties);
        LONG members = 0;
        attributes->get_MemberCount(&members);
        for (LONG m = 0; m < members; ++m) {
            BString name;
            Variant value;
            attributes->GetMember(m, &name, &value);
            properties->SetProperty(name, value);
        }
        FSGraphicFeature feature(state);
        feature.SetProperties(properties);
        // A feature whose JSON has no usable geometry stays without one instead of being given an
        // empty shape; the update in c_updates is such a feature.
        if (ComPtr<IGeometry> geometry = ParseGeometry(json); geometry) feature.SetGeometry(geometry);
        features.push_back(feature);
    }
    return features;
}

// Checks and writes one feature into the layer's table (an add through a new buffer and an
// insert cursor, an update into its stored row); its edit result. A refused feature leaves
// nothing behind.
FSEditResult* Apply(FSGraphicFeature& feature, FSGraphicFeatureClass& layer, LONGLONG oid, int changeType) {
    // The result is made first because every path returns it, refusals included. The caller owns
    // it and must delete it.
    auto* result = new FSEditResult();
    ComPtr<ITable> table;
    layer.GetTable(&table);
    ComPtr<IFeatureClass> featureClass(table.Get());
    ComPtr<IRowBuffer> buffer;
    ComPtr<IRow> stored;
    // The oid picks the target: a negative one takes a new buffer, a feature buffer where the
    // table is a feature class and a plain row buffer otherwise. Other values fetch the stored row
    // in the same two ways.
    if (table && oid < 0 && featureClass) {
        ComPtr<IFeatureBuffer> added;
        featureClass->CreateFeatureBuffer(&added);
        buffer = ComPtr<IRowBuffer>(added.Get());
    } else if (table && oid < 0) {
        table->CreateRowBuffer(&buffer);
    } else if (featureClass) {
        ComPtr<IFeature> row;
        if (SUCCEEDED(featureClass->GetFeature(oid, &row))) stored = ComPtr<IRow>(row.Get());
    } else if (table) {
        table->GetRow(oid, &stored);
    }
    // For an update the stored row is its own buffer, so the values populated below land in the
    // row that Store then writes.
    if (stored) buffer = ComPtr<IRowBuffer>(stored.Get());
    // No buffer means there was no table, no row with this id, or no new buffer to be had. It is
    // answered here, before the code below uses the buffer and table.
    if (!buffer) {
        result->InitWithSyncResult(1018, u"The feature could not be found.", u"", oid, VARIANT_FALSE, changeType);
        return result;
    }
    LONG code = 0;
    BString description;
    // Validation comes before anything is put into the buffer. A refusal leaves hr failed, which
    // skips both the populating and the writing below, while code and description carry the reason
    // to the result.
    HRESULT hr = feature.ValidateContent(&layer, stored.Get(), &code, &description, 0, nullptr);
    if (SUCCEEDED(hr)) {
        // Text left by a successful validation is dropped, so that it cannot appear as the reason
        // for a later failure.
        description.Empty();
        Variant date;
        date.vt = VT_DATE;
        // A VT_DATE counts days, with the time of day as the fraction, so .5 is noon. The value is
        // fixed, which makes every run stamp the same edit date.
        date.date = 45500.5;
        feature.SetEditorTrackingUserAndDate(u"service-user", date);
        hr = feature.PopulateBuffer(buffer.Get(), nullptr, &layer, nullptr, oid < 0 ? VARIANT_TRUE : 0, 0, 0, nullptr,
                                    nullptr, &code, &description);
    }
    if (SUCCEEDED(hr) && stored) {
        hr = stored->Store();
    } else if (SUCCEEDED(hr)) {
        ComPtr<ICursor> cursor;
        Variant newOid;
        hr = table->Insert(VARIANT_TRUE, &cursor);
        if (SUCCEEDED(hr)) hr = cursor->InsertRow(buffer.Get(), &newOid);
        // The flush comes before the insert counts as done, so a write error that appears only
        // then still makes the edit a failure. The new id replaces the negative oid only after
        // that; a failed add keeps reporting -1.
        if (SUCCEEDED(hr)) hr = cursor->Flush();
        if (SUCCEEDED(hr)) newOid.ToInt64(oid);
    }
    if (FAILED(hr)) {
        // A failure that brought no code or text of its own, such as one from Store with code
        // still 0, is reported as 1000 and "The edit failed."
        result->InitWithSyncResult(code ? code : 1000, description.IsEmpty() ? u"The edit failed." : description.Get(),
                                   u"", oid, VARIANT_FALSE, changeType);
    } else {
        // By now oid is the id of the stored row, for an add too, so the GlobalID can be read back
        // from the table. Streets has no such field, and its results carry an empty one.
        result->InitWithSyncResult(-1, u"", GlobalIdOf(table, oid).c_str(), oid, VARIANT_TRUE, changeType);
    }
    // The failure is already in the result, so the thread's error object is cleared; otherwise a
    // later call could be reported with this edit's error.
    SetErrorInfo(0, nullptr);
    return result;
}

}  // namespace

// A missing field, a missing row and a value that is not text all give the empty string. The table
// itself must not be null.
std::u16string GlobalIdOf(ITable* table, LONGLONG oid) {
    ComPtr<IRow> row;
    LONG index = -1;
    Variant value;
    if (SUCCEEDED(table->FindField(u"GlobalID", &index)) && index >= 0 && SUCCEEDED(table->GetRow(oid, &row)))
        row->get_Value(index, &value);
    return value.vt == VT_BSTR && value.bstrVal ? std::u16string(value.bstrVal) : std::u16string();
}

bool InitClientLayer(FSGraphicFeatureClass& layer, LONG id, ITable* table, const char16_t* name) {
    ComPtr<IOwnershipBasedAccessControl> obac;
    ComPtr<IXssPrevention> xss;
    AfCreateInstance(CLSID_OwnershipBasedAccessControl, obac);
    AfCreateInstance(CLSID_XssPrevention, xss);
    if (!table || FAILED(layer.InitTableOrFClass(id, table, obac, nullptr, nullptr, u"", VARIANT_TRUE, VARIANT_FALSE,
                                                 VARIANT_TRUE, xss, nullptr, nullptr)))
        return false;
    layer.SetName(name);
    layer.SetXSSSettings(VARIANT_FALSE, VARIANT_TRUE);  // markup is refused
    return true;
}

ClientEditResults ApplyClientEdits(FSGraphicFeatureClass& layer, const char16_t* adds, const char16_t* updates) {
    ClientEditResults results;
    ComPtr<ITable> table;
    layer.GetTable(&table);
    // The same query for a feature class that Apply makes decides the state here, so features and
    // plain table rows are treated alike in both places.
    const tavoGFSObjectState state =
        ComPtr<IFeatureClass>(table.Get()) ? tavoGFSObjectStateFeature : tavoGFSObjectStateRow;
    for (FSGraphicFeature& feature : ParseFeatures(adds, state)) results.adds.push_back(Apply(feature, layer, -1, 1));
    for (FSGraphicFeature& feature : ParseFeatures(updates, state)) {
        Variant oid;
        LONGLONG id = -1;
        ComPtr<IPropertySet> properties;
        feature.GetProperties(&properties);
        if (properties && SUCCEEDED(properties->GetProperty(u"OBJECTID", &oid))) oid.ToInt64(id);
        results.updates.push_back(Apply(feature, layer, id, 2));
    }
    return results;
}

void ShowClientEdits() {
    std::printf("\n== a client's edits ==\n");
    const std::filesystem::path file = Folder() / "streets.geodatabase";
    std::error_code ec;
    // The demo's folder outlives a run, so the database of an earlier one may still be there.
    // Removing it lets the object ids start afresh for the update; the error code overload keeps a
    // failed removal from throwing.
    std::filesystem::remove(file, ec);
    ComPtr<IFeatureClass> streets = CreateStreets(file);
    FSGraphicFeatureClass layer;
    if (!InitClientLayer(layer, 0, ComPtr<ITable>(streets.Get()), u"Streets")) {
        std::printf("the feature class could not be made\n");
        return;
    }
    layer.SetZDefaults(true, 12.5);
    ComPtr<IEditorTrackingInfo> tracking;
    layer.GetEditorTrackingInfo(&tracking);
    // The field names must be set before the edits are applied, since Apply supplies only the user
    // and the date, not the columns they belong to.
    if (tracking) {
        tracking->put_EditorFieldName(u"EDITOR");
        tracking->put_EditDateFieldName(u"EDITED");
    }

    // Both lists hold owning pointers, which the two loops at the end delete; a return added
    // before them would leak the results.
    auto [adds, updates] = ApplyClientEdits(layer, c_adds, c_updates);

    ComPtr<ICursor> cursor;
    ComPtr<ITable>(streets.Get())->Search(nullptr, VARIANT_FALSE, &cursor);
    ComPtr<IRow> row;
    // The comparison is with S_OK because SUCCEEDED would also accept S_FALSE and could keep the
    // loop running without a row.
    while (cursor && cursor->NextRow(&row) == S_OK) {
        FSGraphicFeature stored(tavoGFSObjectStateFeature);
        ComPtr<IFSFieldsIndexes> map;
        // Each row is read back through the same feature type that wrote it, using field positions
        // looked up for the layer. A row that cannot be read is left out of the listing.
        if (FAILED(SynchronizeUtil::GetFieldsIndexes(row.Get(), nullptr, &layer, u"*", &map)) ||
            FAILED(stored.Init2(row, map, 0, &layer, nullptr, nullptr)))
            continue;
        ComPtr<IPropertySet> properties;
        stored.GetProperties(&properties);
        Variant name, lanes, editor;
        properties->GetProperty(u"NAME", &name);
        properties->GetProperty(u"LANES", &lanes);
        properties->GetProperty(u"EDITOR", &editor);
        ComPtr<IGeometry> shape;
        stored.GetGeometry(&shape);
        double z = 0;
        // The first vertex stands for the whole line: 12.5 shows that the default reached the
        // stored shape, while 0.0 is also what a missing shape or point prints.
        if (ComPtr<IPointCollection> points(shape.Get()); points) {
            ComPtr<IPoint> first;
            points->get_Point(0, &first);
            if (first) first->get_Z(&z);
        }
        // A value of an unexpected type prints as "?" or -1, so a null NAME or LANES shows up
        // without its variant being misread.
        std::printf("stored street: NAME=%s LANES=%d EDITOR=%s Z=%.1f\n",
                    name.vt == VT_BSTR ? Narrow(name.bstrVal).c_str() : "?", lanes.vt == VT_I4 ? lanes.lVal : -1,
                    editor.vt == VT_BSTR ? Narrow(editor.bstrVal).c_str() : "?", z);
    }
    std::printf("addResults:\n");
    for (FSEditResult* result : adds) {
        PrintEditResult(result);
        delete result;
    }
    std::printf("updateResults:\n");
    for (FSEditResult* result : updates) {
        PrintEditResult(result);
        delete result;
    }
}

}  // namespace demo
