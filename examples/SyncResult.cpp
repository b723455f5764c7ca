/*
 * Plays a synchronisation from the service's side: it creates a geodatabase of poles and photos,
 * applies a client's edits to it and keeps the outcome of the edits as FSEditResult objects.
 * Results gathers these by layer into TableSyncResults, which LogSyncResults writes to a second
 * database and ResultsJson turns into the client's JSON. The order of the edits matters, because
 * the update, the delete and the photo refer to poles that the adds have just created. The result
 * objects are passed as raw pointers and have to live until the release at the end.
 */
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <tuple>
#include <vector>

#include "datachanges/SyncResultsLog.h"
#include "examples/Demo.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "frame/Entry.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/Wkb.h"
#include "platform/json/JSONWriter.h"
#include "platform/service/SyncLayer.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"

namespace demo {

namespace {

using FieldList = std::initializer_list<std::tuple<const char16_t*, tavoFieldType, LONG>>;

// A table of the fields, or with a shape field a point feature class in WGS 84.
ComPtr<ITable> CreateTable(IFeatureWorkspace* workspace, const char16_t* name, FieldList fields,
                           const char16_t* shapeField = nullptr) {
    ComPtr<IFieldsEdit> edit;
    AfCreateInstance(CLSID_Fields, edit);
    // The list's order becomes the field order, which is why NAME, third in the list of poles, is
    // read as field 2 later on. A length of 0 leaves the field's own default in place.
    for (auto [fieldName, type, length] : fields) {
        ComPtr<IFieldEdit> field;
        AfCreateInstance(CLSID_Field, field);
        field->put_Name(fieldName);
        field->put_Type(type);
        if (length) field->put_Length(length);
        edit->AddField(ComPtr<IField>(field.Get()));
    }
    ComPtr<ITable> table;
    if (!shapeField) {
        workspace->CreateTable(name, ComPtr<IFields>(edit.Get()), nullptr, nullptr, u"", &table);
        return table;
    }
    // The shape field goes in after the listed ones, so it does not shift their numbers.
    edit->AddField(PointShapeField(shapeField, 4326));
    ComPtr<IFeatureClass> featureClass;
    workspace->CreateFeatureClass(name, ComPtr<IFields>(edit.Get()), nullptr, nullptr, tavoFTSimple, shapeField, u"",
                                  &featureClass);
    return ComPtr<ITable>(featureClass.Get());
}

// A client's delete of a row by its object id (deletes come as ids, without a feature); its
// edit result, which keeps the row's GlobalID.
FSEditResult* Delete(ITable* table, LONGLONG oid) {
    // Read before the delete, since the row can no longer be asked for it afterwards.
    const std::u16string globalId = GlobalIdOf(table, oid);
    ComPtr<IRow> row;
    HRESULT hr = table->GetRow(oid, &row);
    if (SUCCEEDED(hr)) hr = row->Delete();
    auto* result = new FSEditResult();
    if (SUCCEEDED(hr)) {
        result->InitWithSyncResult(-1, u"", globalId.c_str(), oid, VARIANT_TRUE, 3);
    } else {
        // A row that is missing and one that refuses its delete end in the same result, which
        // carries the id asked for but no GlobalID.
        result->InitWithSyncResult(1018, u"The feature could not be found.", u"", oid, VARIANT_FALSE, 3);
    }
    // The failure now lives in the result. Left pending, its error could turn up as the
    // description of a later, unrelated call.
    SetErrorInfo(0, nullptr);
    return result;
}

// The results of a table's edits handed over to its sync results; prints the refused ones.
TableSyncResults* Results(LONG layerId, bool attachments, std::initializer_list<std::vector<FSEditResult*>> edits) {
    // The lists are joined in the order given, for the poles adds, updates, then deletes. Refused
    // edits are printed and still added, so the log and the client's JSON report them as well.
    BaseArray<FSEditResult*> all;
    for (const std::vector<FSEditResult*>& list : edits) {
        for (FSEditResult* result : list) {
            // Starts as false, so a result that does not fill it in counts as refused.
            VARIANT_BOOL succeeded = VARIANT_FALSE;
            result->GetSucceeded(&succeeded);
            if (!succeeded) {
                std::printf("edit of layer %d refused: ", layerId);
                PrintEditResult(result);
            }
            all.Add(result);
        }
    }
    auto* results = new TableSyncResults();
    results->InitWithSyncResults(layerId, u"", tavoDTTable, attachments ? VARIANT_TRUE : VARIANT_FALSE, all);
    return results;
}

// The results write themselves one after another into a single writer, between the array's start
// and end, so they become elements of one JSON array. The table must not have been released yet.
std::string ResultsJson(TableSyncResults& table) {
    BaseArray<FSEditResult*> results;
    table.GetSyncResults(&results);
    ComPtr<IJSONWriter> writer;
    AfCreateInstance(CLSID_JSONWriter, writer);
    writer->StartArray(nullptr);
    for (FSEditResult* result : results) result->AddToJSONWriter(writer);
    writer->EndArray();
    BString text;
    writer->ToJSONString(&text);
    return String(text).ToUtf8();
}

}  // namespace

// A statement that does not compile, for instance because its table is missing, prints nothing and
// reports nothing. For a good one the values are joined by bars, as in "1 | P-1 | 14".
void PrintRows(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::printf("  ");
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // SQLite returns a null pointer for an SQL NULL, which printf must not get as a
            // string. The text is valid only until the next step, so it is printed at once.
            const unsigned char* text = sqlite3_column_text(stmt, i);
            std::printf("%s%s", i ? " | " : "", text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        std::printf("\n");
    }
    // Needed before the caller closes the database: sqlite3_close refuses while a statement is
    // still open.
    sqlite3_finalize(stmt);
}

// Leaves service.geodatabase behind with P-1 as its one pole; ShowRowCopy and ShowServerCopy open
// that file later.
void ShowSyncResult() {
    std::printf("\n== result of a synchronisation ==\n");
    // Fresh files beside the geodatabase the demo showed before, which stays as it was.
    const std::filesystem::path folder = Folder();
    // With an error code, remove does not throw, and a missing file on the first run is no error.
    // New files also make the object ids start again at 1, on which the fixed ids 1 and 2 below
    // depend.
    std::error_code ec;
    for (const char* file : {"service.geodatabase", "sync-result.geodatabase"})
        std::filesystem::remove(folder / file, ec);
    const String service = String::FromUtf8((folder / "service.geodatabase").string());
    const String resultPath = String::FromUtf8((folder / "sync-result.geodatabase").string());

    // The feature service's data: a layer of poles (a point feature class) and the photos
    // attached to them.
    ComPtr<IWorkspaceFactory> factory;
    AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory);
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> workspace;
    factory->Create(nullptr, service, nullptr, 0, &name);
    factory->OpenFromFile(service, 0, &workspace);
    ComPtr<IFeatureWorkspace> featureWorkspace(workspace.Get());
    ComPtr<ITable> poles = CreateTable(featureWorkspace, u"Poles",
                                       {{u"OBJECTID", tavoFieldTypeOID, 0},
                                        {u"GlobalID", tavoFieldTypeGlobalID, 0},
                                        {u"NAME", tavoFieldTypeString, 20},
                                        {u"HEIGHT", tavoFieldTypeInteger, 0}},
                                       u"SHAPE");
    // No shape field is passed, so this becomes a plain table. REL_GLOBALID holds the GlobalID of
    // the pole a photo belongs to.
    ComPtr<ITable> photos = CreateTable(featureWorkspace, u"Poles__ATTACH",
                                        {{u"OBJECTID", tavoFieldTypeOID, 0},
                                         {u"GlobalID", tavoFieldTypeGlobalID, 0},
                                         {u"REL_GLOBALID", tavoFieldTypeGUID, 0},
                                         {u"ATT_NAME", tavoFieldTypeString, 250}});

    // A client's upload, through the service's path for a client's edits: adds and an update
    // as JSON, and a delete; one add is refused (its name is longer than the field).
    FSGraphicFeatureClass poleLayer, photoLayer;
    // The layer numbers 0 and 1 come back in the calls of Results and in the sync layers; all
    // three places must agree.
    InitClientLayer(poleLayer, 0, poles, u"Poles");
    InitClientLayer(photoLayer, 1, photos, u"Poles__ATTACH");
    // P-1 and P-2 get the ids 1 and 2. The third name has 33 characters for a field of 20 and is
    // refused. The update then finds P-1 under id 1 and raises its height from 12 to 14.
    auto [poleAdds, poleUpdates] = ApplyClientEdits(
        poleLayer,
        u"[{\"attributes\":{\"NAME\":\"P-1\",\"HEIGHT\":12},\"geometry\":{\"x\":13.38,\"y\":52.51}},"
        u"{\"attributes\":{\"NAME\":\"P-2\",\"HEIGHT\":9},\"geometry\":{\"x\":13.39,\"y\":52.51}},"
        u"{\"attributes\":{\"NAME\":\"A pole name longer than the field\",\"HEIGHT\":7},"
        u"\"geometry\":{\"x\":13.40,\"y\":52.52}}]",
        u"[{\"attributes\":{\"OBJECTID\":1,\"HEIGHT\":14}}]");
    // Removes P-2, so only P-1 is left in the layer.
    std::vector<FSEditResult*> poleDeletes{Delete(poles, 2)};
    const std::u16string photoAdd =
        u"[{\"attributes\":{\"REL_GLOBALID\":\"" + GlobalIdOf(poles, 1) + u"\",\"ATT_NAME\":\"P-1.jpg\"}}]";
    // The photo is linked through the GlobalID read from the stored pole, so it can be added only
    // once the pole exists. The empty array stands for no updates.
    auto [photoAdds, photoUpdates] = ApplyClientEdits(photoLayer, photoAdd.c_str(), u"[]");

    // The layer after the upload, its shapes read back through the engine.
    ComPtr<ICursor> walk;
    poles->Search(nullptr, VARIANT_FALSE, &walk);
    ComPtr<IRow> pole;
    while (walk && walk->NextRow(&pole) == S_OK) {
        ComPtr<IGeometry> shape;
        if (ComPtr<IFeature> feature(pole.Get()); feature) feature->get_Shape(&shape);
        // Stays empty for a pole without a shape, which WktOfWkb then shows as "(not WKB)".
        std::vector<uint8_t> wkb;
        if (shape) geometry::ExportToWkb(shape, wkb);
        Variant poleName;
        pole->get_Value(2, &poleName);
        std::printf("layer Poles: %s at %s\n", String(poleName.bstrVal).ToUtf8().c_str(),
                    WktOfWkb(wkb.data(), wkb.size()).c_str());
    }

    BaseArray<TableSyncResults*> results;
    results.Add(Results(0, false, {poleAdds, poleUpdates, poleDeletes}));
    results.Add(Results(1, true, {photoAdds, photoUpdates}));
    ComPtr<IArray> layers;
    AfCreateInstance(CLSID_Array, layers);
    // The ids pair each sync layer with the table results of the same number.
    for (LONG id : {0, 1}) {
        ComPtr<ISyncLayer> layer;
        AfCreateInstance(CLSID_SyncLayer, layer);
        layer->put_ID(id);
        layer->put_ServerGen(1207);
        layer->put_ServerSibGen(1206);
        layers->Add(layer);
    }

    VARIANT_BOOL written = VARIANT_FALSE;
    HRESULT hr = DataChangesExporterUtil::LogSyncResults(u"{5E0A5C64-7B8D-4A8E-9B1C-2D3E4F506172}", resultPath,
                                                         results, layers, &written);
    std::printf("LogSyncResults: 0x%08X, written %s\n", static_cast<unsigned>(hr), written ? "yes" : "no");
    std::printf("result database: %s\n", resultPath.ToUtf8().c_str());

    // The file as any SQLite client sees it.
    sqlite3* db = nullptr;
    // Read-only opening does not create a missing file, so if no log was written this part is
    // skipped.
    if (sqlite3_open_v2(resultPath.ToUtf8().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        std::printf("tables:\n");
        // An underscore in LIKE matches any character, so it is escaped to hide just the names
        // that begin with GDB_. The second pattern hides SQLite's internal tables.
        PrintRows(db,
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'GDB\\_%' ESCAPE '\\' "
                  "AND name NOT LIKE 'sqlite%' ORDER BY rowid");
        std::printf("edit results (ObjectID | ObjectGUID | ObjectType | Success | ErrorCode | ErrorDescription | "
                    "ChangeType | SyncedDatasetID):\n");
        PrintRows(db, "SELECT ObjectID, ObjectGUID, ObjectType, Success, ErrorCode, ErrorDescription, ChangeType, "
                      "SyncedDatasetID FROM DataChangesEditResults ORDER BY ID");
        std::printf("data change (ReplicaGUID | ServerGen | ServerSibGen):\n");
        PrintRows(db, "SELECT ReplicaGUID, ServerGen, ServerSibGen FROM DataChanges");
    }
    sqlite3_close(db);

    std::printf("edit results as the client receives them:\n");
    for (TableSyncResults* table : results) {
        LONG id = -1;
        table->GetTableID(&id);
        std::printf("  layer %d: %s\n", id, ResultsJson(*table).c_str());
    }
    // Has to come last: the tables were made with new in Results, and the loop above still reads
    // them.
    SynchronizeUtil::ReleaseSyncResultsArray(results);
}

}  // namespace demo
