// The geodatabase document exporter against the same document written with libxml2's
// xmlTextWriter straight from a raw sqlite3 scan of the same table: 10^5 rows of five fields
// (object id, text, integer, double, date), every row written, one run each.
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/gdb/Cursor.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

// The fill loop, both item counts and the raw export's row check share this number, so changing it
// here keeps them in step.
constexpr int kRows = 100000;

// The first call creates the directory and later calls return the same path. The process id in the
// name keeps two runs at the same time out of each other's files.
std::filesystem::path Folder() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("bench-xml-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

// The table both benchmarks export, filled through the engine's own interfaces, together with the
// two ways to reach it: the replica description for the engine's exporter and the file path for
// raw sqlite3.
struct Source {
    ComPtr<IWorkspace> ws;
    ComPtr<ITable> table;
    ComPtr<IReplicaDescription> description;
    std::string file;

    Source() {
        file = (Folder() / "source.geodatabase").string();
        ComPtr<IWorkspaceFactory> f;
        AfCreateInstance(CLSID_SqliteWorkspaceFactory, f);
        ComPtr<IWorkspaceName> wn;
        f->Create(Utf8ToUtf16(Folder().string()).c_str(), u"source.geodatabase", nullptr, 0, &wn);
        f->OpenFromFile(Utf8ToUtf16(file).c_str(), 0, &ws);
        // OBJECTID comes first and so takes index 0; the insert loop below never sets it and puts
        // its values at 1 to 4 in this order.
        const struct {
            const char16_t* name;
            tavoFieldType type;
        } specs[] = {{u"OBJECTID", tavoFieldTypeOID}, {u"NAME", tavoFieldTypeString}, {u"VALUE", tavoFieldTypeInteger},
                     {u"AMOUNT", tavoFieldTypeDouble}, {u"WHEN", tavoFieldTypeDate}};
        ComPtr<IFieldsEdit> fields;
        AfCreateInstance(CLSID_Fields, fields);
        for (auto& s : specs) {
            ComPtr<IFieldEdit> field;
            AfCreateInstance(CLSID_Field, field);
            field->put_Name(s.name);
            field->put_Type(s.type);
            fields->AddField(ComPtr<IField>(field.Get()));
        }
        ComPtr<IFeatureWorkspace>(ws.Get())->CreateTable(u"Parcels", ComPtr<IFields>(fields.Get()), nullptr, nullptr, u"", &table);
        // One transaction spans all the inserts, because SQLite otherwise commits each statement
        // on its own, which would make the fill far slower.
        ComPtr<ITransactions> tx(ws.Get());
        tx->StartTransaction();
        ComPtr<ICursor> cursor;
        table->Insert(VARIANT_TRUE, &cursor);
        ComPtr<IRowBuffer> buffer;
        table->CreateRowBuffer(&buffer);
        for (int i = 0; i < kRows; ++i) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString((u"parcel " + Utf8ToUtf16(std::to_string(i))).c_str());
            buffer->put_Value(1, v);
            // The variant owns the BSTR, so it is freed before the union is reused. The numbers
            // and the date that follow own nothing and are simply overwritten.
            VariantClear(&v);
            v.vt = VT_I4;
            v.lVal = i * 7;
            buffer->put_Value(2, v);
            v.vt = VT_R8;
            v.dblVal = i * 0.25;
            buffer->put_Value(3, v);
            v.vt = VT_DATE;
            // OLE dates count days from 1899-12-30 and the fraction is the time of day: row 0 gets
            // 40000.5, noon on 2009-07-06, row 4999 gets 44999.5, and row 5000 starts again at
            // 40000.5.
            v.date = 40000.5 + i % 5000;
            buffer->put_Value(4, v);
            cursor->InsertRow(buffer, nullptr);
        }
        // The order matters: the buffered cursor writes out its rows and is let go before the
        // commit, so that they belong to the transaction.
        cursor->Flush();
        cursor = nullptr;
        tx->CommitTransaction();

        // The description takes an enumerator of names, here holding just the one table, and the
        // name of the workspace the table itself lives in.
        ComPtr<IEnumNameEdit> names;
        AfCreateInstance(CLSID_NamesEnumerator, names);
        ComPtr<IName> n;
        ComPtr<IDataset>(table.Get())->get_FullName(&n);
        names->Add(n);
        ComPtr<IName> target;
        ComPtr<IDataset>(ws.Get())->get_FullName(&target);
        AfCreateInstance(CLSID_ReplicaDescription, description);
        description->Init(ComPtr<IEnumName>(names.Get()), ComPtr<IWorkspaceName>(target.Get()), tavoModelTypeFullGeodatabase);
    }
};

// Built by whichever benchmark asks first, before its timed loop, so the fill is not measured. It
// is never deleted, so its interface pointers are not released during static destruction at exit.
Source& TheSource() {
    static Source* source = new Source();
    return *source;
}

void BM_ExportEngine(benchmark::State& state) {
    Source& s = TheSource();
    const std::string out = (Folder() / "engine.xml").string();
    // The output path travels in the shared description, not as an argument of ExportReplica, so
    // it has to be set before the loop.
    ComPtr<IReplicaDescriptionOutputFile>(s.description.Get())->put_OutputFile(Utf8ToUtf16(out).c_str());
    ComPtr<IGdbXmlExport> exporter;
    AfCreateInstance(CLSID_GdbXmlExporter, exporter);
    for (auto _ : state) {
        // Each pass starts without an output file; on the first pass there is none to remove,
        // which is not an error. The removal counts towards the measured time.
        std::filesystem::remove(out);
        if (exporter->ExportReplica(s.description, 1, -1) != S_OK) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    // The size of the last pass's file, reported so that the two exporters' outputs can be
    // compared.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

// Opening the database, preparing the query and closing everything are all inside the timed loop.
// The separate read-only connection sees the rows because Source has committed them.
void BM_ExportRawXmlWriter(benchmark::State& state) {
    Source& s = TheSource();
    const std::string out = (Folder() / "raw.xml").string();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(s.file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
        xmlTextWriterPtr w = xmlNewTextWriterFilename(out.c_str(), 0);
        // libxml2 takes UTF-8 as unsigned char; the cast changes the type and leaves the bytes
        // alone.
        auto x = [](const char* t) { return reinterpret_cast<const xmlChar*>(t); };
        xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
        xmlTextWriterStartElement(w, x("GeodatabaseDocument"));
        xmlTextWriterWriteAttribute(w, x("xmlns"), x("urn:quorvel:geodatabase-document:1"));
        xmlTextWriterWriteAttribute(w, x("version"), x("1"));
        xmlTextWriterStartElement(w, x("Data"));
        xmlTextWriterStartElement(w, x("Records"));
        xmlTextWriterWriteAttribute(w, x("table"), x("Parcels"));
        sqlite3_stmt* q = nullptr;
        // WHEN is an SQL keyword, hence the quotes. The column order here fixes the indexes 0 to 4
        // read below.
        sqlite3_prepare_v2(db, "SELECT OBJECTID, NAME, VALUE, AMOUNT, \"WHEN\" FROM Parcels", -1, &q, nullptr);
        char number[40];
        int n = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            xmlTextWriterStartElement(w, x("Row"));
            std::snprintf(number, sizeof number, "%lld", static_cast<long long>(sqlite3_column_int64(q, 0)));
            xmlTextWriterWriteElement(w, x("V"), x(number));
            // SQLite owns this text and keeps it only until the next step, so it must be written
            // out within this pass. The writer escapes markup characters in it.
            xmlTextWriterWriteElement(w, x("V"), sqlite3_column_text(q, 1));
            std::snprintf(number, sizeof number, "%d", sqlite3_column_int(q, 2));
            xmlTextWriterWriteElement(w, x("V"), x(number));
            // Seventeen significant digits bring any finite double back exactly, while short
            // values stay short: row 1 gives 0.25.
            std::snprintf(number, sizeof number, "%.17g", sqlite3_column_double(q, 3));
            xmlTextWriterWriteElement(w, x("V"), x(number));
            xmlTextWriterWriteElement(w, x("V"), sqlite3_column_text(q, 4));
            xmlTextWriterEndElement(w);
            ++n;
        }
        sqlite3_finalize(q);
        // Ending the document also closes the elements still open: Records, Data and the root.
        // Freeing the writer then flushes and closes the file, which has to happen before its size
        // is read.
        xmlTextWriterEndDocument(w);
        xmlFreeTextWriter(w);
        sqlite3_close(db);
        // The loop above ends on any result other than a row, an error included, so the count is
        // what tells a complete scan from a broken one.
        if (n != kRows) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
}

// A fixed count of five passes replaces the library's own search for one; the reported time is the
// average over them.
BENCHMARK(BM_ExportEngine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportRawXmlWriter)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
