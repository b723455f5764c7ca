// A layer extracted for a feature service into a mobile replica: the parcel fabric's line
// class, kept in international feet, is copied into a replica in metres, clipped to an
// extraction polygon, its names with markup encoded for the client and its distances
// scaled; the copy's outputs gather the lines' global ids (the class is a utility-network
// source too) and their record GUIDs.
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "examples/Demo.h"
#include "extraction/FeatureServiceCopy.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/gdb/ControllerDataset.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/GuidSet.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/SpatialReference.h"
#include "platform/service/AccessControl.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/Variant.h"

namespace demo {

namespace {

constexpr LONG kFeet = 2223;    // NAD83 / Arizona Central (ft)
constexpr LONG kMetres = 26949;  // NAD83 / Arizona Central

// A feature dataset in the coordinate system with a parcel fabric and a utility network,
// and its line class: OBJECTID, GlobalID, NAME, Distance, the two record fields and a polyline
// shape, a fabric member of kind 3 and network source 3.
ComPtr<IFeatureClass> LineClass(IWorkspace* ws, LONG epsg) {
    ComPtr<ISpatialReferenceFactory> environment;
    ComPtr<ISpatialReference> sr;
    AfCreateInstance(CLSID_SpatialReferenceEnvironment, environment);
    if (!environment || FAILED(environment->CreateSpatialReference(epsg, &sr))) return nullptr;
    ComPtr<IFeatureDataset> dataset;
    if (FAILED(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureDataset(u"Cadastre", sr, &dataset))) return nullptr;
    // The fabric and the network are made inside the feature dataset through its extensions, so
    // both exist before the line class that is registered with them below.
    ComPtr<IDatasetExtensionContainer> container(dataset.Get());
    ComPtr<IUnknown> fabrics, networks;
    container->get_DatasetExtension(tavoDTParcelFabric, &fabrics);
    container->get_DatasetExtension(tavoDTUtilityNetwork, &networks);
    ComPtr<IDataset> fabric, network;
    ComPtr<IParcelFabricExtension>(fabrics.Get())->CreateParcelFabric(u"Fabric", 3, &fabric);
    ComPtr<IUtilityNetworkExtension>(networks.Get())->CreateUtilityNetwork(u"Network", &network);

    ComPtr<IGeometryDefEdit> def;
    AfCreateInstance(CLSID_GeometryDef, def);
    def->put_GeometryType(tavoGeometryPolyline);
    ComPtr<IFieldEdit> shape;
    AfCreateInstance(CLSID_Field, shape);
    shape->put_Name(u"SHAPE");
    shape->put_Type(tavoFieldTypeGeometry);
    shape->putref_GeometryDef(ComPtr<IGeometryDef>(def.Get()));
    ComPtr<IFieldsEdit> fields;
    AfCreateInstance(CLSID_Fields, fields);
    // The order of these calls fixes the field indexes: OBJECTID is 0, GlobalID 1, NAME 2,
    // Distance 3 and CreatedByRecord 4. AddLine writes by these numbers, so a field inserted here
    // shifts what it fills.
    fields->AddField(NewField(u"OBJECTID", tavoFieldTypeOID));
    fields->AddField(NewField(u"GlobalID", tavoFieldTypeGlobalID));
    fields->AddField(NewField(u"NAME", tavoFieldTypeString, 60));
    fields->AddField(NewField(u"Distance", tavoFieldTypeDouble));
    // A GUID in braces takes 38 characters: 32 hex digits, 4 hyphens and 2 braces.
    fields->AddField(NewField(u"CreatedByRecord", tavoFieldTypeString, 38));
    fields->AddField(NewField(u"RetiredByRecord", tavoFieldTypeString, 38));
    fields->AddField(ComPtr<IField>(shape.Get()));
    ComPtr<IFeatureClass> lines;
    if (FAILED(dataset->CreateFeatureClass(u"Lines", ComPtr<IFields>(fields.Get()), nullptr, nullptr, tavoFTSimple,
                                           u"SHAPE", u"", &lines)))
        return nullptr;
    ComPtr<IParcelFabricClasses>(fabric.Get())->AddClass(ComPtr<IDataset>(lines.Get()), 3);
    // The source id given here is the one under which the global ids are fetched after the copy,
    // so the two numbers must agree.
    ComPtr<IUtilityNetworkSources>(network.Get())->AddSource(ComPtr<IDataset>(lines.Get()), 3);
    return lines;
}

// A polyline or polygon of one part through the points.
ComPtr<IGeometry> Part(REFCLSID clsid, std::initializer_list<std::pair<double, double>> xy) {
    ComPtr<IGeometry> g;
    AfCreateInstance(clsid, g);
    // Both pointers are interfaces of the same geometry, so a part started through one is
    // continued through the other. The first point must go to StartPart. A polygon's ring is not
    // closed here, so the caller repeats its first point at the end.
    ComPtr<ISegmentCollection> segments(g.Get());
    ComPtr<IPointCollection> points(g.Get());
    bool first = true;
    for (auto [x, y] : xy) {
        ComPtr<IPoint> p(NewPoint(x, y).Get());
        if (first) segments->StartPart(p);
        else points->AddPoint(p);
        first = false;
    }
    return g;
}

ComPtr<IGeometry> Line(double x1, double y1, double x2, double y2) { return Part(CLSID_Polyline, {{x1, y1}, {x2, y2}}); }

// Sets NAME, Distance and CreatedByRecord by field index, and leaves GlobalID and RetiredByRecord
// alone. The new feature is written by Store, so the shape and values have to be set before it.
void AddLine(IFeatureClass* lines, const char16_t* name, double distance, const char16_t* record, IGeometry* shape) {
    ComPtr<IFeature> f;
    lines->CreateFeature(&f);
    f->putref_Shape(shape);
    f->put_Value(2, Variant(name));
    f->put_Value(3, Variant(distance));
    f->put_Value(4, Variant(record));
    f->Store();
}

void PrintGuids(const char* label, IGUIDSet* set) {
    std::printf("%s:", label);
    GUID g;
    // Resetting first makes the listing start at the first GUID, wherever an earlier enumeration
    // of the set stopped.
    set->Reset();
    while (set->Next(&g) == S_OK) {
        // StringFromGUID2 needs room for the 38 characters and the terminating null.
        OLECHAR text[39];
        StringFromGUID2(g, text, 39);
        std::printf(" %s", Narrow(text).c_str());
    }
    std::printf("\n");
}

}  // namespace

void ShowFeatureServiceExtraction() {
    std::printf("\n== a layer extracted for a feature service ==\n");
    const std::filesystem::path folder = Folder();
    std::error_code ec;
    // Only these two files are removed, and the error code keeps a missing file from throwing.
    for (const char* file : {"fabric.geodatabase", "fabric-replica.geodatabase"}) std::filesystem::remove(folder / file, ec);
    ComPtr<IWorkspaceFactory> factory;
    AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory);
    ComPtr<IWorkspace> source, replica;
    const String sourcePath = String::FromUtf8((folder / "fabric.geodatabase").string());
    const String replicaPath = String::FromUtf8((folder / "fabric-replica.geodatabase").string());
    // The pairs hold pointers, so that one loop body can create each file and open it into the
    // right workspace variable.
    for (auto [path, ws] : {std::pair{&sourcePath, &source}, std::pair{&replicaPath, &replica}}) {
        ComPtr<IWorkspaceName> name;
        factory->Create(nullptr, *path, nullptr, 0, &name);
        factory->OpenFromFile(*path, 0, ws);
    }
    // Both classes have the same fields and differ only in their coordinate system.
    ComPtr<IFeatureClass> lines = LineClass(source, kFeet), copy = LineClass(replica, kMetres);
    if (!lines || !copy) {
        std::printf("the fabric's line classes could not be made\n");
        return;
    }
    // Each line shows a different case against the square of 1000 feet. North lies wholly inside.
    // East runs from x = 800 to 1300, so 200 of its 500 feet are inside, or 60.96 metres. Far
    // starts at 2000 and lies wholly outside, and its record text is not a GUID.
    AddLine(lines, u"<b>North</b> boundary", 300, u"{0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}", Line(100, 100, 400, 100));
    AddLine(lines, u"East line", 500, u"{11111111-2222-4333-8444-555555555555}", Line(800, 500, 1300, 500));
    AddLine(lines, u"Far line", 500, u"not a record", Line(2000, 2000, 2500, 2000));

    // The layer as the service describes it: texts encoded on the way out.
    ComPtr<IXssPrevention> xss;
    ComPtr<IOwnershipBasedAccessControl> obac;
    AfCreateInstance(CLSID_XssPrevention, xss);
    AfCreateInstance(CLSID_OwnershipBasedAccessControl, obac);
    FSGraphicFeatureClass layer;
    // The layer is a local object that the copy receives by pointer, so it must be fully set up
    // before CopyRows and live until that call returns.
    layer.InitTableOrFClass(0, ComPtr<ITable>(lines), obac, nullptr, nullptr, u"", VARIANT_TRUE, VARIANT_FALSE,
                            VARIANT_TRUE, xss, nullptr, nullptr);
    layer.SetXSSSettings(0, 0);
    layer.SetAllFieldsTrusted(0);

    // The extraction polygon: 1000 feet square from the origin of the source's system.
    ComPtr<IGeometry> clip = Part(CLSID_Polygon, {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}, {0, 0}});
    ComPtr<ISpatialReference> feet;
    ComPtr<IGeoDataset>(lines.Get())->get_SpatialReference(&feet);
    // Without the source's system the polygon's numbers would have no unit. Read as metres, the
    // square would reach about 3281 feet and take in the far line too.
    clip->putref_SpatialReference(feet);

    ComPtr<IPropertySet> outputs;
    // The copy leaves its gathered GUIDs in this property set, and they are read back below under
    // the names @RecordSet and @GlobalIds.
    AfCreateInstance(CLSID_PropertySet, outputs);
    ComPtr<ICursor> rows;
    // No filter is given, so the cursor also delivers the line outside the polygon, and the
    // clipping is left to the copy.
    ComPtr<ITable>(lines)->Search(nullptr, VARIANT_FALSE, &rows);
    HRESULT hr = DataExtractionUtil::CopyRows(rows, ComPtr<ITable>(lines), 1, ComPtr<ITable>(copy), true, nullptr, 3,
                                              nullptr, &layer, clip, outputs, 0, nullptr);
    std::printf("extracted Lines from feet into metres, clipped: 0x%08X\n", static_cast<unsigned>(hr));
    // These references to the replica are dropped before SQLite opens the same file, so that the
    // query reads the file and not a workspace still held here.
    replica = nullptr;
    copy = nullptr;

    const std::string replicaFile = (folder / "fabric-replica.geodatabase").string();
    const char* query = "SELECT OBJECTID, NAME, Distance, round(SHAPE_Length, 2), CreatedByRecord FROM Lines";
    std::printf("the extracted rows in SQLite: sqlite3 '%s' '%s'\n", replicaFile.c_str(), query);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(replicaFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) PrintRows(db, query);
    // The close stands outside the condition because sqlite3_open_v2 usually hands out a handle
    // even when it fails, and that handle must be closed as well. Closing a null handle does
    // nothing.
    sqlite3_close(db);

    Variant records, globalIds;
    outputs->GetProperty(u"@RecordSet", &records);
    outputs->GetProperty(u"@GlobalIds", &globalIds);
    // A property that was not set does not come back as VT_UNKNOWN. The pointer is then null and
    // the block is skipped.
    if (ComPtr<IGUIDSet> set{records.vt == VT_UNKNOWN ? records.punkVal : nullptr}) PrintGuids("@RecordSet", set);
    if (ComPtr<IIndexedGUIDSets> sets{globalIds.vt == VT_UNKNOWN ? globalIds.punkVal : nullptr}) {
        ComPtr<IGUIDSet> set;
        if (sets->GetGUIDSet(3, &set) == S_OK) {
            LONGLONG count = 0;
            set->Count(&count);
            std::printf("@GlobalIds of network source 3: %lld GUIDs (one for each row read, the one clipped away too)\n",
                        static_cast<long long>(count));
        }
    }
}

}  // namespace demo
