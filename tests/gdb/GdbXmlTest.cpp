/*
 * Round-trips a geodatabase through its XML document: the fixture builds a source workspace,
 * registers a parent replica and derives its child, an exporter writes the described datasets to a
 * plain or zipped file, and an importer rebuilds them in a new workspace. One recording sink
 * listens on three of the exporter's connection points, puts the child into the replica element
 * and can make the export fail or stop. Source and copy are compared as lines of text. Describe
 * has to run before a sink is made, because it sets the child replica the sink takes.
 */
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/MemoryBlob.h"
#include "platform/gdb/StepProgressor.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/XmlUtils.h"
#include "platform/zendar/GDBReplicationUtil.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/SqliteFile.h"

namespace gdbtest {
namespace {

// A file that cannot be opened reads as an empty string, so a wrong path shows up only in the
// caller's later checks.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call reads it. An existing file is overwritten.
void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The export's sinks: hands the child replica to the replica element, as replica creation
// does, and records the elements and the steps.
class Sink final : public com::Object<IGdbXmlExportEvents, IStepProgressor, IGdbXmlExportStatus> {
public:
    explicit Sink(IGPReplica* child) : m_child(child) {}
    HRESULT BeforeStartElement(LPCOLESTR name, LPCOLESTR, IUnknown* object, IXMLWriter*) override {
        // The name is recorded before the failure test, so the element that fails is in the list
        // as well.
        elements.push_back(Utf16ToUtf8(name));
        if (failAt == elements.back()) return E_ACCESSDENIED;
        // Only an element that offers IReplicaElement takes the child; with a null child the
        // element is left as the exporter made it.
        if (ComPtr<IReplicaElement> element(object); element && m_child) element->putref_Replica(m_child);
        return S_OK;
    }
    HRESULT AfterEndElement(LPCOLESTR, LPCOLESTR, IUnknown*, IXMLWriter*) override { return S_OK; }
    HRESULT put_Message(LPCOLESTR) override { return S_OK; }
    HRESULT get_MinRange(LONG* value) override { return Answer(value, 0); }
    HRESULT put_MinRange(LONG) override { return S_OK; }
    HRESULT get_MaxRange(LONG* value) override { return Answer(value, range); }
    HRESULT put_MaxRange(LONG max) override {
        // Kept so that a test can compare the announced number of steps with the Step calls
        // counted below.
        range = max;
        return S_OK;
    }
    // The position is the count of Step calls; positions put by the exporter are ignored.
    HRESULT get_Position(LONG* value) override { return Answer(value, steps); }
    HRESULT put_Position(LONG) override { return S_OK; }
    HRESULT get_StepValue(LONG* value) override { return Answer(value, 1); }
    HRESULT put_StepValue(LONG) override { return S_OK; }
    HRESULT Step() override {
        ++steps;
        return S_OK;
    }
    HRESULT get_Cancelled(VARIANT_BOOL* cancelled) override {
        *cancelled = steps == cancelAfter ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT DatasetExported(LPCOLESTR name, LONGLONG rows) override {
        exported.push_back(Utf16ToUtf8(name) + ":" + std::to_string(rows));
        return S_OK;
    }
    std::vector<std::string> elements, exported;
    LONG range = -1, steps = 0;
    std::string failAt;    // the element before which the sink fails
    // Compared for equality with the step count, which starts at 0 and only grows, so -1 never
    // cancels and 1 cancels while exactly one step has been made.
    LONG cancelAfter = -1;  // the step after which the export is to stop

private:
    static HRESULT Answer(LONG* out, LONG value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    // Holds its own reference, so the child outlives a later Describe that replaces the fixture's
    // pointer.
    ComPtr<IGPReplica> m_child;
};

// SetUp fills source, parcels and wells for each test. The members target, parent and child stay
// null until Describe is called; a further call replaces parent and child but keeps target.
class GdbXml : public KindTest {
protected:
    // Parcels (table, with a coded domain on VALUE), Wells (points in WGS 84), and the
    // one-to-many ParcelWells, rows in each.
    void SetUp() override {
        GdbTest::SetUp();
        source = NewWorkspace("source.geodatabase");
        ComPtr<ICodedValueDomain> coded;
        ASSERT_EQ(AfCreateInstance(CLSID_CodedValueDomain, coded), S_OK);
        ComPtr<IDomain> domain(coded.Get());
        domain->put_Name(u"Zoning");
        domain->put_FieldType(tavoFieldTypeInteger);
        coded->AddCode(I4(1), u"Residential");
        coded->AddCode(I4(2), u"Commercial");
        ASSERT_EQ(ComPtr<IWorkspaceDomains>(source.Get())->AddDomain(domain), S_OK);
        // The positions matter: AddParcel writes NAME to PLAN by the indexes 1 to 5, and index 2
        // below picks ZONE for the domain. PARCEL_ID is never given a value, so the copy has to
        // keep an unset field too.
        ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                             {u"NAME", tavoFieldTypeString, 40},
                                             {u"ZONE", tavoFieldTypeInteger},
                                             {u"AREA", tavoFieldTypeDouble},
                                             {u"SURVEYED", tavoFieldTypeDate},
                                             {u"PLAN", tavoFieldTypeBlob},
                                             {u"PARCEL_ID", tavoFieldTypeInteger}});
        ComPtr<IField> zone;
        fields->get_Field(2, &zone);
        ComPtr<IFieldEdit>(zone.Get())->putref_Domain(domain);
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(source.Get())->CreateTable(u"Parcels", fields, nullptr, nullptr, u"", &parcels), S_OK)
            << Utf16ToUtf8(ErrorText());
        // The three rows hold values that text can easily lose: a tab, a control character that
        // XML 1.0 does not allow as itself, markup characters, a very small double, a negative
        // zero, a date with a fraction, and blobs of three, no and one byte.
        AddParcel(u"North", 1, 12.5, 45000.25, "\x01\x02\x03");
        AddParcel(std::u16string(u"Tab\tand\x0001control"), 2, 1e-300, 2.0, "");
        AddParcel(u"<&\"'>", 1, -0.0, 45001.0, "z");
        // WGS 84 gives the shape field a reference whose code, 4326, Schema prints and compares.
        wells = NewFeatureClass(source, u"Wells", {tavoGeometryPoint, false, false, geomtest::SR(4326)});
        StoreFeature(wells, geomtest::Point({10.5, 59.25}), u"W1");
        StoreFeature(wells, geomtest::Point({-3, 40}), u"W2");
        ComPtr<IRelationshipClass> r;
        // Not attributed, so the relationship class has no rows of its own and is exported with a
        // count of 0. Its foreign key NAME is checked again in the copy.
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(source.Get())
                      ->CreateRelationshipClass(u"ParcelWells", ComPtr<IObjectClass>(parcels.Get()),
                                                ComPtr<IObjectClass>(wells.Get()), u"has", u"in", tavoRelCardinalityOneToMany,
                                                tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID",
                                                u"", u"NAME", u"", &r),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
    }
    void AddParcel(const std::u16string& name, LONG zone, double area, double when, const std::string& plan) {
        ComPtr<IRow> row;
        ASSERT_EQ(parcels->CreateRow(&row), S_OK);
        Var n(name);
        row->put_Value(1, n.v);
        row->put_Value(2, I4(zone));
        row->put_Value(3, R8(area));
        row->put_Value(4, Date(when));
        // An empty plan puts no blob at all, which leaves the field unset instead of storing a
        // blob of length zero.
        if (!plan.empty()) {
            ComPtr<IMemoryBlob> blob;
            AfCreateInstance(CLSID_MemoryBlob, blob);
            // The size is passed along, so the bytes need no terminator and may include zeros.
            blob->ImportFromMemory(plan.data(), static_cast<ULONG>(plan.size()));
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_UNKNOWN;
            // The variant only borrows the pointer and is not cleared afterwards; clearing it
            // would release a reference that belongs to the ComPtr.
            v.punkVal = blob.Get();
            row->put_Value(5, v);
        }
        ASSERT_EQ(row->Store(), S_OK) << Utf16ToUtf8(ErrorText());
    }

    // A description of the datasets with the output file, the parent replica stored, and
    // the child side for the export's sink.
    ComPtr<IReplicaDescription> Describe(const std::string& output) {
        ComPtr<IEnumNameEdit> names;
        EXPECT_EQ(AfCreateInstance(CLSID_NamesEnumerator, names), S_OK);
        // ParcelWells is not named here. It comes in through its two ends, and the tests expect it
        // as the third dataset.
        for (IUnknown* d : {static_cast<IUnknown*>(parcels.Get()), static_cast<IUnknown*>(wells.Get())}) {
            ComPtr<IName> n;
            ComPtr<IDataset>(d)->get_FullName(&n);
            names->Add(n);
        }
        // Made once and reused, since some tests call Describe in a loop; the description takes
        // just its name.
        if (!target) target = NewWorkspace("target-name.geodatabase");
        ComPtr<IName> targetName;
        ComPtr<IDataset>(target.Get())->get_FullName(&targetName);
        ComPtr<IReplicaDescription> d;
        EXPECT_EQ(AfCreateInstance(CLSID_ReplicaDescription, d), S_OK);
        EXPECT_EQ(d->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(targetName.Get()), tavoModelTypeFullGeodatabase),
                  S_OK);
        ComPtr<IReplicaDescriptionOutputFile>(d.Get())->put_OutputFile(Utf8ToUtf16(File(output)).c_str());
        // The mappings are read from the description after Init and go into GenerateReplica
        // together with it.
        ComPtr<IEnumNameMapping> mappings;
        ComPtr<IReplicaDescriptionNameMappings>(d.Get())->get_NameMappings(&mappings);
        EXPECT_EQ(GDBReplicationUtil::GenerateReplica(source, d, mappings, u"Crew", 45000.5, nullptr, u"", 8,
                                                      tavoReplicaChildReadOnly, 1, tavoReplicaStateWaitingForData, &parent),
                  S_OK);
        LONG id = 0;
        // Each call registers one more replica named Crew in the source, which is why the looping
        // tests unregister the parent before the next round.
        EXPECT_EQ(ComPtr<IWorkspaceReplicasAdmin>(source.Get())->RegisterReplica(parent, &id), S_OK);
        EXPECT_EQ(GDBReplicationUtil::GetChildReplicaFromParentReplica(parent, &child), S_OK);
        // Set on the child alone, after it was derived from the parent. The import test looks for
        // this state in the copy.
        child->put_ReplicaState(tavoReplicaStateSendingData);
        // The password sits between two other parts, so the schema test can tell that it alone is
        // dropped and its neighbours are kept.
        child->put_ParentConnectionString(u"SERVER=gis;PASSWORD=hunter2;USER=crew");
        return d;
    }
    ComPtr<IGdbXmlExport> Exporter(Sink* sink) {
        ComPtr<IGdbXmlExport> exporter;
        EXPECT_EQ(AfCreateInstance(CLSID_GdbXmlExporter, exporter), S_OK);
        ComPtr<IConnectionPointContainer> points(exporter.Get());
        // The points are looked up even without a sink, so each export also checks that the
        // exporter offers all three.
        for (REFIID iid : {IGdbXmlExportEvents::iid, IStepProgressor::iid, IGdbXmlExportStatus::iid}) {
            ComPtr<IConnectionPoint> point;
            EXPECT_EQ(points->FindConnectionPoint(iid, &point), S_OK);
            DWORD cookie = 0;
            if (sink) {
                // The same interface pointer goes to each point; under COM's rules the point asks
                // it for the interface it needs. The cookie is dropped because no test disconnects
                // the sink.
                EXPECT_EQ(point->Advise(static_cast<IGdbXmlExportEvents*>(sink), &cookie), S_OK);
            }
        }
        return exporter;
    }
    HRESULT Import(const std::string& document, IWorkspace* into) {
        ComPtr<IGdbXmlImport> importer;
        EXPECT_EQ(AfCreateInstance(CLSID_GdbXmlImporter, importer), S_OK);
        // The document name is taken relative to the test's directory, so a document from
        // elsewhere has to be copied there first.
        return importer->ImportWorkspace(Utf8ToUtf16(File(document)).c_str(), into);
    }
    std::string File(const std::string& name) const { return (m_dir / name).string(); }

    // Fields as text (name, type, length, nullable, domain, geometry) and rows as text.
    static std::vector<std::string> Schema(IWorkspace* ws, const char16_t* table) {
        std::vector<std::string> out;
        ComPtr<ITable> t;
        EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenTable(table, &t), S_OK);
        // A table that did not open gives an empty list, so the comparison fails without a null
        // pointer being used.
        if (!t) return out;
        ComPtr<IFields> fields;
        t->get_Fields(&fields);
        LONG n = 0;
        fields->get_FieldCount(&n);
        for (LONG i = 0; i < n; ++i) {
            ComPtr<IField> f;
            fields->get_Field(i, &f);
            BString name, domainName;
            tavoFieldType type;
            LONG length;
            VARIANT_BOOL nullable;
            f->get_Name(&name);
            f->get_Type(&type);
            f->get_Length(&length);
            f->get_IsNullable(&nullable);
            ComPtr<IDomain> domain;
            // A field without a domain prints an empty name, so a domain lost on the way changes
            // the line.
            if (SUCCEEDED(f->get_Domain(&domain)) && domain) domain->get_Name(&domainName);
            std::string line = Utf16ToUtf8(name.view()) + " " + std::to_string(type) + " " + std::to_string(length) + " " +
                               std::to_string(nullable) + " " + Utf16ToUtf8(domainName.view());
            ComPtr<IGeometryDef> g;
            // Only a field with a geometry definition gets this part; the shape field of Wells
            // ends in its geometry type and 4326, and a missing reference prints 0.
            if (SUCCEEDED(f->get_GeometryDef(&g)) && g) {
                ComPtr<ISpatialReference> sr;
                g->get_SpatialReference(&sr);
                LONG code = 0;
                if (sr) sr->get_FactoryCode(&code);
                tavoGeometryType gt;
                g->get_GeometryType(&gt);
                line += " geometry " + std::to_string(gt) + " " + std::to_string(code);
            }
            out.push_back(line);
        }
        return out;
    }
    // Rows come in the cursor's own order and include the OBJECTID, so two tables are equal only
    // if object ids and row order survive as well.
    static std::vector<std::string> Rows(IWorkspace* ws, const char16_t* table) {
        std::vector<std::string> out;
        ComPtr<ITable> t;
        ComPtr<IFeatureWorkspace>(ws)->OpenTable(table, &t);
        ComPtr<ICursor> c;
        EXPECT_EQ(t->Search(nullptr, VARIANT_FALSE, &c), S_OK);
        ComPtr<IFields> fields;
        t->get_Fields(&fields);
        LONG n = 0;
        fields->get_FieldCount(&n);
        ComPtr<IRow> row;
        while (c->NextRow(&row) == S_OK) {
            std::string line;
            for (LONG i = 0; i < n; ++i) {
                Var v;
                row->get_Value(i, &v);
                // Shapes and blobs both arrive as VT_UNKNOWN; the object is asked for each
                // interface in turn. A null pointer or an object with neither adds nothing but the
                // separator.
                if (v.v.vt == VT_UNKNOWN) {
                    if (ComPtr<IGeometry> g(v.v.punkVal); g) line += geomtest::Hex(geomtest::Wkb(g));
                    if (ComPtr<IMemoryBlob> b(v.v.punkVal); b) {
                        void* data;
                        ULONG size;
                        b->GetRawData(&data, &size);
                        // Built from pointer and size, so zero bytes inside a blob are compared
                        // too.
                        line += "blob:" + std::string(static_cast<char*>(data), size);
                    }
                } else {
                    char buf[64];
                    // Seventeen significant digits tell any two doubles apart, and negative zero
                    // prints as -0, so its sign is compared. Dates are compared to ten decimals of
                    // a day. The comma joins print and append into one statement, which keeps the
                    // else chain whole.
                    if (v.v.vt == VT_R8) std::snprintf(buf, sizeof buf, "%.17g", v.v.dblVal), line += buf;
                    else if (v.v.vt == VT_DATE) std::snprintf(buf, sizeof buf, "d%.10f", v.v.date), line += buf;
                    else if (v.v.vt == VT_BSTR) line += Utf16ToUtf8(v.Text());
                    else if (v.v.vt == VT_I4) line += std::to_string(v.v.lVal);
                    else if (v.v.vt == VT_I8) line += std::to_string(v.v.llVal);
                    else if (v.v.vt == VT_NULL) line += "null";
                    else line += "vt" + std::to_string(v.v.vt);
                }
                // Closes each value, so an empty text still takes up a place and values cannot run
                // together.
                line += "|";
            }
            out.push_back(line);
        }
        return out;
    }

    ComPtr<IWorkspace> source, target;
    ComPtr<ITable> parcels;
    ComPtr<IFeatureClass> wells;
    ComPtr<IReplica> parent;
    ComPtr<IGPReplica> child;
};

TEST_P(GdbXml, ExportAndImportGiveEqualSchemaRowsAndTheChildReplica) {
    // Both rounds use the same source; a new sink for each starts the counts from zero again.
    for (bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        const std::string name = zipped ? "crew.zip" : "crew.xml";
        ComPtr<IReplicaDescription> d = Describe(name);
        ComPtr<Sink> sink = com::MakeObject<Sink>(child);
        ComPtr<IGdbXmlExport> exporter = Exporter(sink);
        // The 1 asks for schema and data. The schema test passes 0 for no rows, and 2 is refused
        // further down.
        ASSERT_EQ(zipped ? exporter->ExportReplicaZipped(d, -1) : exporter->ExportReplica(d, 1, -1), S_OK)
            << Utf16ToUtf8(ErrorText());
        EXPECT_EQ(sink->range, 3);  // Parcels, Wells, ParcelWells
        EXPECT_EQ(sink->steps, 3);
        // The order is that of the character codes: W is lower than s, so ParcelWells comes ahead
        // of Parcels although it was created last.
        EXPECT_EQ(sink->exported, (std::vector<std::string>{"ParcelWells:0", "Parcels:3", "Wells:2"}));
        // Shows that the sink was called for the replica element, the one moment at which it can
        // hand over the child.
        EXPECT_NE(std::find(sink->elements.begin(), sink->elements.end(), "Replica"), sink->elements.end());

        ComPtr<IWorkspace> copy = NewWorkspace(zipped ? "copy-zip.geodatabase" : "copy.geodatabase");
        ASSERT_EQ(Import(name, copy), S_OK) << Utf16ToUtf8(ErrorText());
        for (const char16_t* table : {u"Parcels", u"Wells"}) {
            EXPECT_EQ(Schema(copy, table), Schema(source, table)) << Utf16ToUtf8(table);
            EXPECT_EQ(Rows(copy, table), Rows(source, table)) << Utf16ToUtf8(table);
        }
        ComPtr<IRelationshipClass> r;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(copy.Get())->OpenRelationshipClass(u"ParcelWells", &r), S_OK);
        BString key;
        r->get_OriginForeignKey(&key);
        EXPECT_EQ(key.view(), u"NAME");

        ComPtr<IReplica> imported;
        ASSERT_EQ(ComPtr<IWorkspaceReplicas>(copy.Get())->get_ReplicaByName(u"Crew", &imported), S_OK);
        BString a, b;
        // Parent and child share one GUID, so the copy's replica is matched against the parent
        // while its role below must be the child's.
        parent->get_ReplicaGuid(&a);
        imported->get_ReplicaGuid(&b);
        EXPECT_EQ(a.view(), b.view());
        tavoReplicaRole role;
        tavoReplicaState state;
        imported->get_ReplicaRole(&role);
        imported->get_ReplicaState(&state);
        EXPECT_EQ(role, tavoReplicaRoleChild);
        EXPECT_EQ(state, tavoReplicaStateSendingData);
        source->ExecuteSQL(u"DELETE FROM Parcels WHERE 0");  // keeps the fixture's workspace as it is
        // Takes the parent out again, so the second round registers its Crew in a source without
        // the first.
        ComPtr<IWorkspaceReplicasAdmin>(source.Get())->UnregisterReplica(parent, -1);
    }
}

TEST_P(GdbXml, TheZippedDocumentIsTheOneEntryNamedForTheFile) {
    ComPtr<IReplicaDescription> d = Describe("field.crew.zip");
    ASSERT_EQ(Exporter(nullptr)->ExportReplicaZipped(d, -1), S_OK) << Utf16ToUtf8(ErrorText());
    // As the extraction's zip reader opens it: the entry "<base name>.xml".
    int error = 0;
    zip_t* archive = zip_open(File("field.crew.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    // Opening by name alone would not notice further entries, so the count is checked as well.
    EXPECT_EQ(zip_get_num_entries(archive, 0), 1);
    zip_stat_t st;
    // Only the last extension is replaced: field.crew.zip holds field.crew.xml. The size reported
    // here is the unpacked one, so it fits the buffer.
    ASSERT_EQ(zip_stat(archive, "field.crew.xml", 0, &st), 0);
    std::string xml(static_cast<size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen(archive, "field.crew.xml", 0);
    zip_fread(f, xml.data(), st.size);
    zip_fclose(f);
    zip_close(archive);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("<Records table=\"Wells\">"), std::string::npos);
}

TEST_P(GdbXml, SchemaOnlyHoldsNoRowsAndAPasswordNeverReachesTheDocument) {
    ComPtr<IReplicaDescription> d = Describe("schema.xml");
    ComPtr<Sink> sink = com::MakeObject<Sink>(child);
    ASSERT_EQ(Exporter(sink)->ExportReplica(d, 0, -1), S_OK) << Utf16ToUtf8(ErrorText());
    const std::string xml = Slurp(File("schema.xml"));
    // Both searches expect nothing; the ones after them show that the replica itself was written,
    // with its enumeration values by name.
    EXPECT_EQ(xml.find("<Data>"), std::string::npos);
    EXPECT_EQ(xml.find("hunter2"), std::string::npos);
    EXPECT_NE(xml.find("parentConnection=\"SERVER=gis;USER=crew\""), std::string::npos);
    EXPECT_NE(xml.find("role=\"tavoReplicaRoleChild\""), std::string::npos);
    EXPECT_NE(xml.find("access=\"tavoReplicaChildReadOnly\""), std::string::npos);
    ComPtr<IWorkspace> copy = NewWorkspace("copy.geodatabase");
    // A document without data still has to import, giving tables with the full schema and no rows.
    ASSERT_EQ(Import("schema.xml", copy), S_OK) << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(Schema(copy, u"Parcels"), Schema(source, u"Parcels"));
    EXPECT_TRUE(Rows(copy, u"Parcels").empty());
}

TEST_P(GdbXml, AnOutputPathThatExistsIsRefusedAndLeftAlone) {
    // The text stands for a file of the user's; it is read again after the loop to show that
    // neither the direct path nor the link was written through.
    Spit(File("taken.xml"), "precious");
    ::symlink(File("taken.xml").c_str(), File("link.xml").c_str());
    // One exporter serves the three names in this order, so after the successful export the
    // refused ones must also clear the name it reported.
    ComPtr<IGdbXmlExport> exporter = Exporter(nullptr);
    ComPtr<IGdbXmlExportOutput> output(exporter.Get());
    BString created;
    for (const char* name : {"made.xml", "taken.xml", "link.xml"}) {
        ComPtr<IReplicaDescription> d = Describe(name);
        const bool made = std::string(name) == "made.xml";
        EXPECT_EQ(exporter->ExportReplica(d, 1, -1), made ? S_OK : XML_E_FILE_EXISTS) << name;
        // Only the file the export made is named for removal.
        EXPECT_EQ(output->get_CreatedOutputFile(&created), made ? S_OK : S_FALSE) << name;
        EXPECT_EQ(Utf16ToUtf8(created.view()), made ? File(name) : "") << name;
        ComPtr<IWorkspaceReplicasAdmin>(source.Get())->UnregisterReplica(parent, -1);
    }
    EXPECT_EQ(Slurp(File("taken.xml")), "precious");
    ComPtr<IReplicaDescription> d = Describe("other.xml");
    // The option is checked before the output is opened: the call fails and the file is never
    // made.
    EXPECT_EQ(Exporter(nullptr)->ExportReplica(d, 2, -1), E_INVALIDARG);
    struct stat st;
    EXPECT_NE(::stat(File("other.xml").c_str(), &st), 0);
}

TEST_P(GdbXml, AFailingOrCancellingSinkStopsTheExportAndLeavesNoFile) {
    const struct {
        const char* failAt;
        LONG cancelAfter;
        HRESULT expected;
    } cases[] = {
        {"Datasets", -1, E_ACCESSDENIED},
        {"Replica", -1, E_ACCESSDENIED},
        {"Records", -1, E_ACCESSDENIED},
        {"", 1, E_ABORT},
        {"", 3, E_ABORT},
    };
    // A failure in the sink must come back as its own code, and a cancel as E_ABORT. The last case
    // cancels after step 3 of 3, so the export has to ask once more after the final dataset.
    for (const auto& c : cases) {
        // Gives each case its own file, such as stopped-Records-1.xml or stopped-3.xml, so no case
        // meets the path of another.
        const std::string name = std::string("stopped-") + c.failAt + std::to_string(c.cancelAfter) + ".xml";
        ComPtr<IReplicaDescription> d = Describe(name);
        ComPtr<Sink> sink = com::MakeObject<Sink>(child);
        sink->failAt = c.failAt;
        sink->cancelAfter = c.cancelAfter;
        EXPECT_EQ(Exporter(sink)->ExportReplica(d, 1, -1), c.expected) << name;
        struct stat st;
        // The partly written file must be gone, as a file left behind would make a second try fail
        // with XML_E_FILE_EXISTS.
        EXPECT_NE(::stat(File(name).c_str(), &st), 0) << name;
        ComPtr<IWorkspaceReplicasAdmin>(source.Get())->UnregisterReplica(parent, -1);
    }
}

TEST_P(GdbXml, TheGeneratedReplicaKeepsTheRelationshipEntriesOfItsDescription) {
    // The description is not needed; the call is made for the parent replica it generates and
    // registers.
    Describe("entries.xml");
    LONG count = 0;
    ComPtr<IReplicaEdit>(parent.Get())->get_RelationshipEntryCount(&count);
    ASSERT_EQ(count, 1);
    // Reads the tables with SQL, past the replica objects, so this checks what was stored and not
    // what is held in memory.
    EXPECT_EQ(StoredRows("source.geodatabase", m_kind, "SELECT Name, Excluded, Direction FROM GDB_ReplicaRelationships"),
              (std::vector<testing_support::SqlRow>{{"ParcelWells", "0", "0"}}));
    // The id depends on the workspace, so the query reduces it to whether one was set. Sorting by
    // Position shows the named datasets first and the relationship class after them.
    EXPECT_EQ(StoredRows("source.geodatabase", m_kind,
                         "SELECT Name, Type, CASE WHEN DatasetID > 0 THEN 1 ELSE 0 END FROM GDB_ReplicaDatasets ORDER BY Position"),
              (std::vector<testing_support::SqlRow>{{"Parcels", "10", "1"}, {"Wells", "5", "1"}, {"ParcelWells", "11", "1"}}));
}

TEST_P(GdbXml, TheDefinitionCountsItsElements) {
    ComPtr<IReplicaDescription> d = Describe("count.xml");
    ComPtr<Sink> sink = com::MakeObject<Sink>(child);
    ASSERT_EQ(Exporter(sink)->ExportReplica(d, 1, -1), S_OK);
    ComPtr<IGdbXmlImport> importer;
    AfCreateInstance(CLSID_GdbXmlImporter, importer);
    ComPtr<IWorkspaceDefinition> definition;
    // Reads the document without a workspace to import into.
    ASSERT_EQ(importer->ReadDefinition(Utf8ToUtf16(File("count.xml")).c_str(), &definition), S_OK);
    LONG domains = 0, elements = 0;
    definition->get_DomainCount(&domains);
    definition->get_DataElementCount(&elements);
    EXPECT_EQ(domains, 1);
    ASSERT_EQ(elements, 3);
    int single = 0, relationships = 0;
    for (LONG i = 0; i < elements; ++i) {
        ComPtr<IDataElement> e;
        definition->get_DataElement(i, &e);
        // Parcels and Wells are the two single objects and ParcelWells the one relationship class,
        // which together make up the three elements.
        if (ComPtr<IDESingleObject>(e.Get())) ++single;
        if (ComPtr<IDERelationshipClass> r(e.Get()); r) {
            ++relationships;
            tavoRelCardinality c;
            VARIANT_BOOL attributed;
            r->get_Cardinality(&c);
            r->get_IsAttributed(&attributed);
            EXPECT_EQ(c, tavoRelCardinalityOneToMany);
            EXPECT_EQ(attributed, VARIANT_FALSE);
        }
        // The source has no feature dataset, so no element may claim to be one.
        EXPECT_EQ(ComPtr<IDEFeatureDataset>(e.Get()), nullptr);
    }
    EXPECT_EQ(single, 2);
    EXPECT_EQ(relationships, 1);
    ComPtr<IGPReplica> replica;
    // The definition has a replica because the sink handed over the child during the export.
    ASSERT_EQ(definition->get_Replica(&replica), S_OK);
    BString name;
    replica->get_Name(&name);
    EXPECT_EQ(name.view(), u"Crew");
}

// A document an earlier build wrote (the fuzz target's seed) still reads.
TEST_P(GdbXml, AStoredDocumentStillReads) {
    // The variable must name the root of the source tree; without it the test fails and is not
    // skipped.
    const char* root = std::getenv("QUORVEL_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    Spit(File("stored.xml"), Slurp(std::string(root) + "/fuzz/corpus/gdbxml/document.xml"));
    ComPtr<IWorkspace> copy = NewWorkspace("stored.geodatabase");
    ASSERT_EQ(Import("stored.xml", copy), S_OK) << Utf16ToUtf8(ErrorText());
    // Compares the stored document with the fixture's live table, so a change to Wells in SetUp
    // breaks this test unless the document is changed with it. For Parcels only the number of rows
    // is checked.
    EXPECT_EQ(Schema(copy, u"Wells"), Schema(source, u"Wells"));
    EXPECT_EQ(Rows(copy, u"Wells"), Rows(source, u"Wells"));
    EXPECT_EQ(Rows(copy, u"Parcels").size(), 3u);
}

// Documents the importer refuses without reading any file or the network, leaving the
// workspace as it was.
TEST_P(GdbXml, BadDocumentsAreRefusedAndMakeNothing) {
    ComPtr<IReplicaDescription> d = Describe("good.xml");
    ComPtr<Sink> sink = com::MakeObject<Sink>(child);
    ASSERT_EQ(Exporter(sink)->ExportReplica(d, 1, -1), S_OK);
    const std::string good = Slurp(File("good.xml"));
    Spit(File("secret.txt"), "TOPSECRET");
    // Changes the first match only, in a fresh copy of the good document, so each case has a
    // single fault. Text that is not found is reported, since the case would otherwise import an
    // intact document.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    // The entity points to a file that does exist, so its text would turn up if the reader
    // followed the reference.
    const std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + File("secret.txt") +
                            "\">]><GeodatabaseDocument>&x;</GeodatabaseDocument>";
    // Each level repeats the one before ten times: 10, 100, 1000 and then 10,000 characters. That
    // is small enough to do no harm here, yet the document must still be refused.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><l>&d;</l>";
    const std::string network = "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://127.0.0.1:9/evil.dtd\"><r/>";
    // The filler is replaced as a whole by 200 opening and 200 closing tags, 1400 characters of
    // well-formed XML, so the nesting is the only thing to refuse.
    const std::string deep = std::string(2000, '<').replace(0, 2000, [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "<a>";
        for (int i = 0; i < 200; ++i) s += "</a>";
        return s;
    }());
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"external entity", xxe},
        {"billion laughs", laughs},
        {"external DTD", network},
        {"truncated", good.substr(0, good.size() / 2)},
        {"not XML", "PK\x03\x04 not a zip"},
        {"empty", ""},
        {"too deep", deep},
        {"unknown element", replace("<Domains>", "<Domains><Script/>")},
        {"refused table name", replace("<Table name=\"Wells\"", "<Table name=\"GDB_Items\"")},
        {"refused field name", replace("<Field name=\"NAME\"", "<Field name=\"sqlite_x\"")},
        {"bad value", replace("<V>North</V>", "<V><b/></V>")},
        {"bad number", replace("<Records table=\"Parcels\"><Row><V>1</V>", "<Records table=\"Parcels\"><Row><V>1x</V>")},
        {"row too long", replace("</Row>", "<V>9</V></Row>")},
        {"records of no table", replace("<Records table=\"Wells\">", "<Records table=\"Nowhere\">")},
        {"entity reference", replace("<V>North</V>", "<V>&undefined;</V>")},
    };
    for (const auto& c : cases) {
        Spit(File("bad.xml"), c.text);
        // A new workspace for each case, numbered by its place in the array, so leftovers of one
        // case cannot be taken for those of another.
        ComPtr<IWorkspace> target = NewWorkspace(std::string("bad-") + std::to_string(&c - cases) + ".geodatabase");
        EXPECT_EQ(Import("bad.xml", target), E_INVALIDARG) << c.what;
        // The error text must not carry any of the file's content either.
        EXPECT_EQ(ErrorText().find(u"TOPSECRET"), std::u16string::npos);
        const std::string name = std::string("bad-") + std::to_string(&c - cases) + ".geodatabase";
        // Even a fault found among the rows must leave no dataset, domain or replica behind, so
        // the import has to undo what it made before that point. The query passes over ReplicaLog.
        EXPECT_EQ(StoredRows(name, m_kind, "SELECT Name FROM GDB_Items WHERE Name <> 'ReplicaLog'").size(), 0u) << c.what;
        EXPECT_EQ(StoredRows(name, m_kind, "SELECT * FROM GDB_Domains").size(), 0u) << c.what;
        EXPECT_EQ(StoredRows(name, m_kind, "SELECT * FROM GDB_Replicas").size(), 0u) << c.what;
    }
}

// Supplies the parameter the TEST_P cases run with; StoredRows gets it as m_kind to read the
// matching kind of file.
QUORVEL_ON_ENGINE_KINDS(GdbXml);

}  // namespace
}  // namespace gdbtest
