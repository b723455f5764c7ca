// The synchronised layer's poles once more, in a database-server workspace on PostgreSQL:
// the geodatabase made through the workspace factory, the feature class in it, the rows
// written through an insert cursor inside an edit session. The cluster is the one the
// environment names (scripts/pg-cluster.sh, which scripts/demo.sh starts); its password
// comes from libpq's password file, never from the demo.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "examples/Demo.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/Variant.h"

namespace demo {

namespace {

// The geodatabase's name is its schema on the server.
constexpr char16_t kGeodatabase[] = u"quorvel_demo";

void Failed(const char* what, HRESULT hr) {
    std::printf("the layer on PostgreSQL: %s failed: 0x%08X %s\n", what, static_cast<unsigned>(hr),
                ErrorDescription().c_str());
}

// The poles of the source written into the target through one buffered insert cursor; the
// number of rows written, or -1.
LONG CopyPoles(ITable* source, ITable* target) {
    ComPtr<ICursor> rows, insert;
    ComPtr<IRowBuffer> buffer;
    if (FAILED(source->Search(nullptr, VARIANT_TRUE, &rows)) || FAILED(target->Insert(VARIANT_TRUE, &insert)) ||
        FAILED(target->CreateRowBuffer(&buffer)))
        return -1;
    LONG count = 0;
    ComPtr<IRow> row;
    while (rows->NextRow(&row) == S_OK) {
        Variant name, height;
        ComPtr<IGeometry> shape;
        row->get_Value(2, &name);
        row->get_Value(3, &height);
        ComPtr<IFeature>(row.Get())->get_ShapeCopy(&shape);
        buffer->put_Value(2, name);
        buffer->put_Value(3, height);
        ComPtr<IFeatureBuffer>(buffer.Get())->putref_Shape(shape);
        HRESULT hr = insert->InsertRow(buffer, nullptr);
        if (FAILED(hr)) {
            Failed("InsertRow", hr);
            return -1;
        }
        ++count;
    }
    HRESULT hr = insert->Flush();
    if (FAILED(hr)) {
        Failed("Flush", hr);
        return -1;
    }
    return count;
}

}  // namespace

void ShowServerCopy() {
    std::printf("\n== the layer on a database server ==\n");
    const char* socket = std::getenv("QUORVEL_PG_SOCKET");
    const char* port = std::getenv("QUORVEL_PG_PORT");
    const char* user = std::getenv("QUORVEL_PG_USER");
    if (!socket || !*socket || !port || !*port || !user || !*user) {
        std::printf("the layer on PostgreSQL: skipped (no PostgreSQL cluster; scripts/demo.sh starts one)\n");
        return;
    }
    ComPtr<IWorkspaceFactory> sqlite, server;
    ComPtr<IWorkspace> service, ws;
    ComPtr<IFeatureClass> layer;
    AfCreateInstance(CLSID_SqliteWorkspaceFactory, sqlite);
    if (sqlite)
        sqlite->OpenFromFile(String::FromUtf8((Folder() / "service.geodatabase").string()), 0, &service);
    if (service) ComPtr<IFeatureWorkspace>(service.Get())->OpenFeatureClass(u"Poles", &layer);
    if (!layer) {
        std::printf("the layer on PostgreSQL: the synchronised layer Poles could not be opened\n");
        return;
    }

    // The server's socket folder, its port, the database and the user; no password.
    ComPtr<IPropertySet> connection;
    AfCreateInstance(CLSID_PropertySet, connection);
    connection->SetProperty(u"SERVER", Variant(String::FromUtf8(socket)));
    connection->SetProperty(u"INSTANCE", Variant(String::FromUtf8(port)));
    connection->SetProperty(u"DATABASE", Variant(u"postgres"));
    connection->SetProperty(u"USER", Variant(String::FromUtf8(user)));
    connection->SetProperty(u"GEODATABASE", Variant(kGeodatabase));
    AfCreateInstance(CLSID_SdeWorkspaceFactory, server);
    ComPtr<IWorkspaceName> name;
    HRESULT hr = server->Create(nullptr, kGeodatabase, connection, 0, &name);
    // A cluster an earlier run used keeps its geodatabase; that run's poles go below.
    if (FAILED(hr) && hr != GDB_E_WORKSPACE_EXISTS) return Failed("creating the geodatabase", hr);
    if (FAILED(hr = server->Open(connection, 0, &ws))) return Failed("opening the geodatabase", hr);
    ComPtr<IFeatureWorkspace> features(ws.Get());
    ComPtr<ITable> earlier;
    if (features->OpenTable(u"Poles", &earlier) == S_OK && FAILED(hr = ComPtr<IDataset>(earlier.Get())->Delete()))
        return Failed("deleting an earlier run's Poles", hr);
    earlier = nullptr;
    ComPtr<ITable> poles = NewPoles(ws.Get(), 20);
    if (!poles) return Failed("creating the feature class Poles", E_FAIL);

    ComPtr<IWorkspaceEdit> edit(ws.Get());
    if (FAILED(hr = edit->StartEditing(VARIANT_FALSE))) return Failed("StartEditing", hr);
    if (FAILED(hr = edit->StartEditOperation())) {
        edit->StopEditing(VARIANT_FALSE);
        return Failed("StartEditOperation", hr);
    }
    const LONG count = CopyPoles(ComPtr<ITable>(layer.Get()), poles);
    if (count < 0) {
        edit->AbortEditOperation();
        edit->StopEditing(VARIANT_FALSE);
        return;
    }
    if (FAILED(hr = edit->StopEditOperation()) || FAILED(hr = edit->StopEditing(VARIANT_TRUE))) {
        edit->StopEditing(VARIANT_FALSE);
        return Failed("saving the edits", hr);
    }
    std::printf("copied into the geodatabase quorvel_demo on PostgreSQL (an edit session): %d poles\n",
                static_cast<int>(count));
    // As any PostgreSQL client reads them: the geodatabase is a schema, its names lower-cased.
    std::printf("the layer in PostgreSQL: psql -X -h '%s' -p %s -U %s -d postgres -c "
                "'SELECT objectid, name, height, shape FROM quorvel_demo.poles ORDER BY objectid'\n",
                socket, port, user);
}

}  // namespace demo
