/*
 * Creates a geodatabase file with a point feature class, fills it and reads it back in two ways.
 * Rows go in through a buffered insert cursor inside a transaction, and must be flushed and
 * committed before the reading starts. The search cursor then supplies the attributes, while a
 * separate SQLite connection fetches each row's stored shape by its OBJECTID. At the end a spatial
 * filter counts the points inside a box. The field helper at the top also serves other examples.
 */
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "examples/Demo.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace demo {

// A length of 0 means that none is set, which suits types such as OID or double. The edit
// interface and the returned IField belong to the same object.
ComPtr<IField> NewField(const char16_t* name, tavoFieldType type, LONG length) {
    ComPtr<IFieldEdit> f;
    AfCreateInstance(CLSID_Field, f);
    f->put_Name(name);
    f->put_Type(type);
    if (length) f->put_Length(length);
    return ComPtr<IField>(f.Get());
}

namespace {
// The returned variant owns its string, so the caller has to release it with VariantClear.
VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}
}  // namespace

void ShowGeodatabase() {
    std::printf("\n== geodatabase ==\n");
    std::filesystem::path folder = Folder();
    std::filesystem::path file = folder / "parcels.geodatabase";
    std::u16string path = Utf8ToUtf16(file.string());

    ComPtr<IWorkspaceFactory> factory;
    if (FAILED(AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory))) return;
    // Start from a fresh file each run, whatever an earlier run or a reader left there.
    std::error_code ec;
    std::filesystem::remove(file, ec);
    std::u16string dir = Utf8ToUtf16(folder.string());
    ComPtr<IWorkspaceName> name;
    ComPtr<IWorkspace> ws;
    if (FAILED(factory->Create(dir.c_str(), u"parcels.geodatabase", nullptr, 0, &name)) ||
        FAILED(factory->OpenFromFile(path.c_str(), 0, &ws))) {
        std::printf("the workspace could not be created\n");
        return;
    }

    // A point feature class in WGS 84: each parcel's shape is its survey point.
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    // The position of each field is its index in the put_Value and get_Value calls below: GlobalID
    // is 1, OWNER 2, AREA 3 and SURVEYED 4.
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NewField(u"GlobalID", tavoFieldTypeGlobalID));
    fields->AddField(NewField(u"OWNER", tavoFieldTypeString, 40));
    fields->AddField(NewField(u"AREA", tavoFieldTypeDouble));
    fields->AddField(NewField(u"SURVEYED", tavoFieldTypeDate));
    fields->AddField(PointShapeField(u"SHAPE", 4326));
    ComPtr<IFeatureClass> parcels;
    HRESULT hr = ComPtr<IFeatureWorkspace>(ws.Get())->CreateFeatureClass(
        u"Parcels", ComPtr<IFields>(fields.Get()), nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &parcels);
    if (FAILED(hr)) {
        std::printf("the feature class could not be created (0x%08X)\n", static_cast<unsigned>(hr));
        return;
    }
    ComPtr<ITable> table(parcels.Get());
    ComPtr<ISpatialReference> sr;
    ComPtr<IGeoDataset>(parcels.Get())->get_SpatialReference(&sr);
    BString srName;
    LONG srCode = 0;
    sr->get_Name(&srName);
    sr->get_FactoryCode(&srCode);
    std::printf("feature class Parcels: points in %s (EPSG:%d)\n", Narrow(srName.view().data()).c_str(),
                static_cast<int>(srCode));

    // Three features through a buffered insert cursor, in one transaction.
    const char16_t* owners[] = {u"North Farm Trust", u"River Lot Co-op", u"Hillside Estate"};
    const double where[][2] = {{13.3777, 52.5163}, {13.4050, 52.5200}, {13.2846, 52.5070}};
    ComPtr<ITransactions> tx(ws.Get());
    tx->StartTransaction();
    ComPtr<ICursor> insert;
    table->Insert(VARIANT_TRUE, &insert);
    ComPtr<IFeatureBuffer> buffer;
    // One buffer serves all three inserts. Each pass overwrites every value it sets, so nothing of
    // the previous parcel remains in those fields.
    parcels->CreateFeatureBuffer(&buffer);
    for (int i = 0; i < 3; ++i) {
        VARIANT owner = Text(owners[i]);
        VARIANT area, date;
        VariantInit(&area);
        VariantInit(&date);
        area.vt = VT_R8;
        // The areas come to 1250.5, 2501 and 3751.5, so every parcel passes the where clause AREA
        // > 1000 further down.
        area.dblVal = 1250.5 * (i + 1);
        date.vt = VT_DATE;
        date.date = 45292.5 + i;  // 2024-01-01 12:00 and the days after
        buffer->put_Value(2, owner);
        buffer->put_Value(3, area);
        buffer->put_Value(4, date);
        buffer->putref_Shape(NewPoint(where[i][0], where[i][1]));
        // Only the owner holds allocated memory. The area and the date are plain numbers inside
        // their variants and need no clearing.
        VariantClear(&owner);
        insert->InsertRow(buffer, nullptr);
    }
    // A buffered cursor may still hold rows in memory, so it is flushed and released before the
    // commit. Otherwise those rows could miss the transaction.
    insert->Flush();
    insert = nullptr;
    tx->CommitTransaction();

    // Read them back through a search cursor with a where clause; each shape as the file
    // stores it (WKB, read by GEOS).
    sqlite3* raw = nullptr;
    // This second connection sees only what has been committed, which is why it is opened after
    // the transaction ends.
    sqlite3_open_v2(file.string().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* blob = nullptr;
    // Prepared once and run again for each row with another OBJECTID.
    sqlite3_prepare_v2(raw, "SELECT SHAPE FROM Parcels WHERE OBJECTID = ?", -1, &blob, nullptr);
    ComPtr<IQueryFilter> filter;
    AfCreateInstance(CLSID_QueryFilter, filter);
    filter->put_WhereClause(u"AREA > 1000");
    ComPtr<ICursor> cursor;
    table->Search(filter, VARIANT_FALSE, &cursor);
    ComPtr<IRow> row;
    while (cursor->NextRow(&row) == S_OK) {
        LONGLONG oid = -1;
        row->get_OID(&oid);
        VARIANT gid, owner, area, date, dateText;
        for (VARIANT* v : {&gid, &owner, &area, &date, &dateText}) VariantInit(v);
        row->get_Value(1, &gid);
        row->get_Value(2, &owner);
        row->get_Value(3, &area);
        row->get_Value(4, &date);
        // The conversion allocates a string in dateText, which is cleared with the other variants
        // at the end of the pass.
        VariantChangeType(&dateText, &date, 0, VT_BSTR);
        std::string wkt = "?";
        // SQLite counts parameters from 1 but result columns from 0, hence the 1 here and the 0
        // when the blob is read.
        sqlite3_bind_int64(blob, 1, oid);
        if (sqlite3_step(blob) == SQLITE_ROW)
            wkt = WktOfWkb(sqlite3_column_blob(blob, 0), static_cast<size_t>(sqlite3_column_bytes(blob, 0)));
        // The reset must come after the blob has been turned into text, because it invalidates the
        // blob's memory. It must also come before the next pass, as a statement still in progress
        // refuses new bindings.
        sqlite3_reset(blob);
        std::printf("  %lld  %s  %-16s %9.1f  %-20s %s\n", static_cast<long long>(oid), Narrow(gid.bstrVal).c_str(),
                    Narrow(owner.bstrVal).c_str(), area.dblVal, Narrow(dateText.bstrVal).c_str(), wkt.c_str());
        for (VARIANT* v : {&gid, &owner, &area, &date, &dateText}) VariantClear(v);
    }
    // The statement has to be finalized first, since sqlite3_close refuses to close a connection
    // that still has one.
    sqlite3_finalize(blob);
    sqlite3_close(raw);

    // A spatial filter: the parcels whose point lies in a box around the centre of the city.
    ComPtr<IGeometry> area;
    AfCreateInstance(CLSID_Polygon, area);
    ComPtr<IPointCollection> corners(area.Get());
    // The last corner repeats the first to close the ring. The points at 13.3777 and 13.4050 E
    // fall inside and the one at 13.2846 E lies west of the box, so the count should be 2.
    const double ring[][2] = {{13.35, 52.50}, {13.45, 52.50}, {13.45, 52.53}, {13.35, 52.53}, {13.35, 52.50}};
    for (const auto& c : ring) corners->AddPoint(ComPtr<IPoint>(NewPoint(c[0], c[1]).Get()));
    ComPtr<ISpatialFilter> spatial;
    AfCreateInstance(CLSID_SpatialFilter, spatial);
    spatial->putref_Geometry(area);
    spatial->put_SpatialRel(tavoSpatialRelIntersects);
    LONGLONG inside = 0;
    table->RowCount(ComPtr<IQueryFilter>(spatial.Get()), &inside);
    std::printf("parcels in the box 13.35..13.45 E, 52.50..52.53 N: %lld\n", static_cast<long long>(inside));
    std::printf("the same rows in SQLite: sqlite3 '%s' 'SELECT OBJECTID, OWNER, typeof(SHAPE), hex(SHAPE) FROM Parcels'\n",
                file.string().c_str());
    std::printf("the layer in GDAL: ogrinfo -ro -so '%s' Parcels\n", file.string().c_str());
}

}  // namespace demo
