// The synchronised layer's poles copied into other workspaces: a file geodatabase keeps
// their ids, a mobile one gives them new ones; a mobile copy that fails midway leaves its
// file as it was.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "examples/Demo.h"
#include "extraction/RowCopy.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Set.h"
#include "platform/gdb/StepProgressor.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/Text.h"
#include "platform/ulmix/Variant.h"

namespace demo {

// Fields are numbered in the order they are added, so NAME is field 2 and HEIGHT field 3; AddPole
// and the server copy's CopyPoles address them by these numbers. A null workspace skips the
// creation, and the caller then gets an empty pointer.
ComPtr<ITable> NewPoles(IWorkspace* ws, LONG nameLength) {
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NewField(u"GlobalID", tavoFieldTypeGlobalID));
    fields->AddField(NewField(u"NAME", tavoFieldTypeString, nameLength));
    fields->AddField(NewField(u"HEIGHT", tavoFieldTypeInteger));
    fields->AddField(PointShapeField(u"SHAPE", 4326));
    ComPtr<IFeatureClass> poles;
    if (ws)
        ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(u"Poles", ComPtr<IFields>(fields.Get()), nullptr, nullptr,
                                                          tavoFTSimple, u"SHAPE", u"", &poles);
    return ComPtr<ITable>(poles.Get());
}

// In COM, GetErrorInfo hands over the thread's pending error and clears it, so this has to be
// called straight after the failing call, and a second call in a row yields an empty text.
std::string ErrorDescription() {
    ComPtr<IErrorInfo> info;
    BString text;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&text);
    return String(text).ToUtf8();
}

namespace {

// Whatever an earlier run left at the path goes first, since the workspace is created anew there.
// The removal is recursive because a file geodatabase is a folder, while a mobile one is a single
// file. A failed step gives a null workspace, which NewPoles accepts.
ComPtr<IWorkspace> NewWorkspace(REFCLSID kind, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    ComPtr<IWorkspaceFactory> factory;
    AfCreateInstance(kind, factory);
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> ws;
    const String file = String::FromUtf8(path.string());
    if (factory && SUCCEEDED(factory->Create(nullptr, file, nullptr, 0, &name))) factory->OpenFromFile(file, 0, &ws);
    return ws;
}

// The row is filled by field number, so the table must have the field order of NewPoles. Store
// comes last because it writes what was set before it; if no row can be created, the pole is left
// out without a message.
void AddPole(ITable* poles, const char16_t* name, LONG height, double x, double y) {
    ComPtr<IRow> row;
    if (FAILED(poles->CreateRow(&row))) return;
    row->put_Value(2, Variant(name));
    row->put_Value(3, Variant(height));
    ComPtr<IFeature>(row.Get())->putref_Shape(NewPoint(x, y));
    row->Store();
}

// Every row of the table, as one set.
ComPtr<ISet> AllRows(ITable* table) {
    ComPtr<ISet> set;
    AfCreateInstance(CLSID_Set, set);
    ComPtr<ICursor> cursor;
    // The set keeps the rows after the cursor has moved on, so each must be an object of its own;
    // VARIANT_FALSE asks for rows that are not recycled.
    table->Search(nullptr, VARIANT_FALSE, &cursor);
    ComPtr<IRow> row;
    while (set && cursor && cursor->NextRow(&row) == S_OK) set->Add(row);
    return set;
}

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened reads as
// an empty string.
std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The copy's rows as any SQLite client reads them, with the command that does it.
void PrintCopy(const char* what, const std::filesystem::path& file) {
    const std::string query = "SELECT OBJECTID, NAME, HEIGHT FROM Poles ORDER BY OBJECTID";
    std::printf("%s: sqlite3 '%s' '%s'\n", what, file.string().c_str(), query.c_str());
    sqlite3* db = nullptr;
    // Read-only mode neither changes the copy nor creates a file where none exists.
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        PrintRows(db, query.c_str());
    // SQLite usually gives out a handle even when opening fails, so the close stands outside the
    // condition; closing a null handle does nothing.
    sqlite3_close(db);
}

}  // namespace

// Needs ShowSyncResult to have run before, as that creates service.geodatabase with its layer
// Poles. The poles added here stay in that file, so ShowServerCopy finds them too.
void ShowRowCopy() {
    std::printf("\n== copying rows between workspaces ==\n");
    const std::filesystem::path folder = Folder();
    ComPtr<IWorkspaceFactory> factory;
    AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory);
    ComPtr<IWorkspace> service;
    if (factory) factory->OpenFromFile(String::FromUtf8((folder / "service.geodatabase").string()), 0, &service);
    ComPtr<IFeatureClass> layer;
    if (service) ComPtr<IFeatureWorkspace>(service.Get())->OpenFeatureClass(u"Poles", &layer);
    ComPtr<ITable> poles(layer.Get());
    if (!poles) {
        std::printf("the synchronised layer Poles could not be opened\n");
        return;
    }
    // The field crew's next two poles join the one the synchronisation left (P-1, id 1).
    AddPole(poles, u"P-3", 11, 13.41, 52.52);
    // Ids 1 and 2 were used up by the synchronisation, so the two new poles get 3 and 4 although
    // id 2 is free again.
    AddPole(poles, u"P-10", 10, 13.42, 52.53);
    LONG count = 0;
    AllRows(poles)->get_Count(&count);
    std::printf("layer Poles: %d poles, ids 1, 3, 4 (id 2 was deleted)\n", static_cast<int>(count));

    ComPtr<IStepProgressor> progress;
    AfCreateInstance(CLSID_ConsoleStepProgressor, progress);
    struct Target {
        CLSID kind;
        const char* name;
        const char* what;
        std::filesystem::path database;  // the SQLite file behind the workspace
    };
    // The path to read back differs by kind: inside the folder for the file geodatabase, the
    // workspace's own path for the mobile one.
    const Target targets[] = {
        {CLSID_FileGDBWorkspaceFactory, "poles.gdb", "copied into poles.gdb (ids carried)",
         folder / "poles.gdb" / "geodatabase.sqlite"},
        {CLSID_SqliteWorkspaceFactory, "poles-copy.geodatabase", "copied into poles-copy.geodatabase (ids new)",
         folder / "poles-copy.geodatabase"},
    };
    for (const Target& t : targets) {
        // NAME gets 20 characters as in the source layer, so no name is too long for these two
        // targets.
        ComPtr<ITable> target = NewPoles(NewWorkspace(t.kind, folder / t.name), 20);
        if (progress) progress->put_Message((u"copying Poles into " + Utf8ToUtf16(t.name)).c_str());
        const HRESULT hr = DataExtractionUtil::CopyRows(AllRows(poles), poles, target, nullptr, progress.Get(), nullptr);
        // A failed copy is reported and the loop goes on, so one target cannot keep the other from
        // being shown.
        if (FAILED(hr)) {
            std::printf("copy into %s: 0x%08X %s\n", t.name, static_cast<unsigned>(hr), ErrorDescription().c_str());
            continue;
        }
        PrintCopy(t.what, t.database);
    }

    // A mobile target whose NAME holds 3 characters: the third pole, P-10, is refused after
    // two were written, and the copy's transaction takes them back.
    const std::filesystem::path shortFile = folder / "poles-short.geodatabase";
    ComPtr<IWorkspace> shortWs = NewWorkspace(CLSID_SqliteWorkspaceFactory, shortFile);
    // P-1 and P-3 fill the 3 characters exactly; P-10 needs 4.
    ComPtr<ITable> shortTarget = NewPoles(shortWs, 3);
    // Read after the table was created and before the copy, so a difference later on can come only
    // from the copy.
    const std::string before = Bytes(shortFile);
    const HRESULT hr = DataExtractionUtil::CopyRows(AllRows(poles), poles, shortTarget, nullptr, nullptr, nullptr);
    std::printf("copy into poles-short.geodatabase: 0x%08X %s\n", static_cast<unsigned>(hr), ErrorDescription().c_str());
    std::printf("poles-short.geodatabase as before the copy: %s\n", Bytes(shortFile) == before ? "yes" : "no");
    PrintCopy("rows in poles-short.geodatabase", shortFile);
}

}  // namespace demo
