// The geodatabase document exporter (GdbXml.h).
#include <zip.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Guard.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/StepProgressor.h"
#include "platform/gdb/Table.h"
#include "platform/geometry/SpatialReference.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/GdbXmlExportParts.h"
#include "platform/gdb/internal/GdbXmlVocabulary.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "platform/ulmix/XmlUtils.h"
#include "platform/zendar/ConnectionInfo.h"

namespace gdb {

using XmlUtils::XmlWriter;
using namespace xmldoc;

namespace {

// Walks the datasets named by a replica description and writes their schema, an optional replica
// element and, when asked, their rows as one XML document, either straight into the output file or
// through memory into a zip archive. Export gathers the mappings into a tree of Item values,
// creates the file, and has WriteDocument emit domains, datasets, replica and rows in that order
// through one XmlWriter. An HRESULT is handed from step to step, so the first failure skips the
// remaining writes and Export discards its file. Sinks are called around elements and after
// datasets and can stop the export. The name map, model type and created path are members shared
// by these steps, so one object serves one export at a time.
constexpr REFIID kIid = IGdbXmlExport::iid;

// Copies the characters, so the text stays usable after the BString is gone.
std::u16string Text(const BString& b) { return std::u16string(b.view()); }


// Callers compare a VARIANT_BOOL with VARIANT_TRUE first, so -1 is written as "1" and other values
// as "0".
const char* Bool(bool b) { return b ? "1" : "0"; }

// The result is a temporary: its c_str() may be used only inside the same expression, as the
// Attribute calls do. Cardinalities, notifications and replica types go through here too, so their
// numeric values are part of the document format.
std::string Number(LONGLONG n) { return std::to_string(n); }

// The element object of the replica element: sinks hand it the child replica.
class ReplicaElementObject final : public com::Object<IReplicaElement> {
public:
    // A later call replaces an earlier one: with several sinks, the last to hand over a replica
    // decides what is written. Null empties the element object again, which leaves the document
    // without a replica element.
    HRESULT putref_Replica(IGPReplica* replica) override {
        m_replica = replica;
        return S_OK;
    }
    HRESULT get_Replica(IGPReplica** replica) override { return com::HandOut(m_replica.Get(), replica); }

private:
    ComPtr<IGPReplica> m_replica;
};

// What sinks write through, while the exporter calls them.
class SinkWriter final : public com::Object<IXMLWriter> {
public:
    // The writer is borrowed. It is a local of Export, so Close has to cut the link before that
    // call returns.
    explicit SinkWriter(XmlWriter* writer) : m_writer(writer) {}
    // Writes a whole element in one call, so a sink cannot leave one open. The name is checked
    // before anything is written; a null text gives an empty element.
    HRESULT WriteElement(LPCOLESTR name, LPCOLESTR text) override {
        if (!m_writer) return E_UNEXPECTED;
        if (!name) return E_POINTER;
        std::string n = Utf16ToUtf8(name);
        if (!IsValidSinkName(n)) return E_INVALIDARG;
        HRESULT hr = m_writer->StartElement(n.c_str());
        if (SUCCEEDED(hr) && text) hr = m_writer->Text(text);
        return SUCCEEDED(hr) ? m_writer->EndElement() : hr;
    }
    // A sink may keep its reference to this object past the call. From here on WriteElement
    // answers E_UNEXPECTED instead of reaching a writer that may no longer exist.
    void Close() { m_writer = nullptr; }

private:
    // A plain XML name of ASCII letters, digits, '_', '-' and '.', starting with a letter.
    static bool IsValidSinkName(const std::string& n) {
        // The cast matters: the name is UTF-8, where a letter such as U+00E9 becomes the bytes C3
        // A9, which are negative in a signed char, and std::isalpha is undefined for those.
        if (n.empty() || n.size() > 128 || !std::isalpha(static_cast<unsigned char>(n[0]))) return false;
        for (char c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
        return true;
    }
    XmlWriter* m_writer;
};

// One dataset of the document: its name there, the opened source and its kind.
struct Item {
    // The mapping's target name, which can differ from the name the source object reports.
    std::u16string name;
    // Held as IUnknown and queried for ITable, IFeatureClass, IRelationshipClass or IGeoDataset
    // where one is needed.
    ComPtr<IUnknown> source;
    tavoDatasetType type = tavoDTAny;
    // Filled from the mapping's children; the progress total and the name map look one level down.
    std::vector<Item> members;
};

// Sinks are advised on the three connection points and called synchronously from within the
// export, so a slow sink slows the export and a failing event or status sink ends it.
class Exporter final : public com::Object<IGdbXmlExport, IConnectionPointContainer, IGdbXmlExportOutput> {
public:
    Exporter()
        : m_progress(this, IStepProgressor::iid), m_events(this, IGdbXmlExportEvents::iid), m_status(this, IGdbXmlExportStatus::iid) {}

    // The two public exports differ only in the flags they pass on: option 1 sets rows, and the
    // zipped form sets both rows and zipped.
    HRESULT ExportReplica(IReplicaDescription* description, SHORT option, LONG /*reserved*/) override {
        if (option != 0 && option != 1) return Fail(E_INVALIDARG, kIid, u"The export option is not valid.");
        return WithErrorInfo(Export(description, option == 1, false), kIid, u"The document could not be written.");
    }
    HRESULT ExportReplicaZipped(IReplicaDescription* description, LONG /*reserved*/) override {
        return WithErrorInfo(Export(description, true, true), kIid, u"The document could not be written.");
    }

    // Hands out the path that Export stored as its final act. The out parameter is nulled before
    // the test, so the S_FALSE answer comes with a null path.
    HRESULT get_CreatedOutputFile(BSTR* path) override {
        if (!path) return E_POINTER;
        *path = nullptr;
        if (m_created.empty()) return S_FALSE;
        return OutText(m_created, path);
    }

    // Enumeration is not offered; a caller has to ask FindConnectionPoint for the interface it
    // wants.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOTIMPL;
    }
    // Compares the id with those of the three points and hands out the matching one. Another id
    // gives CONNECT_E_NOCONNECTION with a null pointer.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        for (ConnectionPointPart* p : {&m_progress, &m_events, &m_status})
            if (p->Iid() == riid) return com::HandOut(static_cast<IConnectionPoint*>(p), out);
        return CONNECT_E_NOCONNECTION;
    }

private:
    // Checks come first, then the file is created, then the document is written. That order keeps
    // a description that is refused from leaving a file behind.
    HRESULT Export(IReplicaDescription* description, bool rows, bool zipped) {
        m_created.clear();
        if (!description) return Fail(E_INVALIDARG, kIid, u"No replica description was given.");
        // The body allocates strings and vectors that can throw, and an exception must not cross
        // the COM boundary.
        return com::Guard(kIid, [&]() -> HRESULT {
            ComPtr<IReplicaDescriptionNameMappings> mapped(description);
            ComPtr<IReplicaDescriptionOutputFile> output(description);
            ComPtr<IEnumNameMapping> mappings;
            BString path;
            // A description that does not answer one of the two interfaces is treated like one
            // without mappings or output path.
            if (!mapped || !output || FAILED(mapped->get_NameMappings(&mappings)) || !mappings ||
                FAILED(output->get_OutputFile(&path)) || path.IsEmpty())
                return Fail(E_INVALIDARG, kIid, u"The description has no name mappings or no output file.");
            std::vector<Item> items;
            // Source objects are opened here, so a dataset that cannot be opened is found out
            // while there is still no file.
            HRESULT hr = Collect(mappings, items);
            if (FAILED(hr)) return hr;
            // Collect drops dataset types the document has no element for, so the list can be
            // empty although the description had mappings.
            if (items.empty()) return Fail(E_INVALIDARG, kIid, u"The description has no name mappings.");
            ComPtr<IReplicaDescription> held(description);
            m_description = held;
            // The full geodatabase model is the fallback that stays in place when the description
            // does not report one. WriteReplica writes the value into the replica element.
            m_model = tavoModelTypeFullGeodatabase;
            description->get_ModelType(&m_model);

            // Made before the file: once the file is whole, nothing may fail any more.
            std::u16string created = Text(path);
            XmlWriter file;
            // For a zip the file must begin with the archive's own bytes, so no XML declaration is
            // started in it.
            hr = file.CreateFile(created, /*startDocument=*/!zipped);
            // Returns without Discard: the file found here belongs to someone else and must stay
            // as it is.
            if (hr == XML_E_FILE_EXISTS) return Fail(hr, kIid, u"The output file exists already.");
            if (FAILED(hr)) return Fail(hr, kIid, u"The output file could not be created.");
            XmlWriter memory;
            // A plain document streams straight to disk. A zipped one is held whole in memory
            // first, and then again as an archive, so its size costs memory.
            XmlWriter& w = zipped ? memory : file;
            if (zipped && FAILED(hr = memory.CreateInMemory())) {
                file.Discard();
                return Fail(hr, kIid, u"The document could not be written.");
            }
            hr = WriteDocument(w, items, rows);
            // Finishing comes before Memory() is read below, so the archive receives the completed
            // document.
            if (SUCCEEDED(hr)) hr = w.Finish();
            if (SUCCEEDED(hr) && zipped) {
                std::string zip;
                hr = Zip(memory.Memory(), Text(path), zip);
                if (SUCCEEDED(hr)) hr = file.WriteRaw(zip);
            }
            // Reached by each failure after creation, whether from a sink, a cancelled export, a
            // read, the writer or the zip step; the partial file goes away in all these cases.
            if (FAILED(hr)) {
                file.Discard();
                // A sink's or a read's own error info stays; a writer failure gets one.
                if (hr == E_FAIL) return Fail(hr, kIid, u"The document could not be written.");
                return hr;
            }
            // Set last, so the path is reported only for a document written to its end. A string
            // move does not allocate and cannot throw, unlike a copy.
            m_created = std::move(created);
            return S_OK;
        });
    }

    // Turns the enumeration into Item values, calling itself for the children of a mapping. The
    // order of the mappings is kept and becomes the order of the elements.
    static HRESULT Collect(IEnumNameMapping* mappings, std::vector<Item>& out) {
        // The enumerator may have been read before; without the reset, mappings already passed
        // would be missing.
        HRESULT hr = mappings->Reset();
        if (FAILED(hr)) return hr;
        ComPtr<INameMapping> m;
        while ((hr = mappings->Next(&m)) == S_OK && m) {
            Item item;
            BString target;
            ComPtr<IName> sourceName;
            if (FAILED(hr = m->get_TargetName(&target)) || FAILED(hr = m->get_SourceName(&sourceName))) return hr;
            ComPtr<IDatasetName> dn(sourceName.Get());
            if (!dn || FAILED(dn->get_Type(&item.type))) return Fail(E_INVALIDARG, kIid, u"A name mapping has no dataset.");
            // Success with a null object is turned into E_FAIL, so items in the list have a
            // source.
            if (FAILED(hr = m->get_SourceObject(&item.source)) || !item.source) return FAILED(hr) ? hr : E_FAIL;
            item.name = Text(target);
            ComPtr<IEnumNameMapping> children;
            // Only S_OK counts as having children; any other answer leaves the members empty and
            // is not an error.
            if (m->get_Children(&children) == S_OK && children && FAILED(hr = Collect(children, item.members))) return hr;
            // Other types are left out silently, together with any members collected for them. The
            // filter comes last, so such a mapping still has to yield its name and source object.
            if (item.type == tavoDTFeatureDataset || item.type == tavoDTFeatureClass || item.type == tavoDTTable ||
                item.type == tavoDTRelationshipClass)
                out.push_back(std::move(item));
        }
        // The loop normally ends with S_FALSE, which is turned into S_OK for the caller.
        return FAILED(hr) ? hr : S_OK;
    }

    // --- events ---

    template <typename Call>
    HRESULT ForEachSink(ConnectionPointPart& point, Call&& call) {
        // The first failure ends the round, so sinks after the failing one are not called.
        for (const ComPtr<IUnknown>& sink : point.Sinks())
            if (HRESULT hr = call(sink.Get()); FAILED(hr)) return hr;
        return S_OK;
    }
    // Calls the event sinks, lending them a writer that stands at the current place in the
    // document. The object is the dataset or replica element concerned, and null for the
    // structural elements.
    HRESULT Event(XmlWriter& w, bool before, const char16_t* name, IUnknown* object) {
        // Without sinks no writer object is made.
        if (m_events.Sinks().empty()) return S_OK;
        ComPtr<SinkWriter> writer = com::MakeObject<SinkWriter>(&w);
        if (!writer) return E_OUTOFMEMORY;
        HRESULT hr = ForEachSink(m_events, [&](IUnknown* s) {
            // The cast relies on the point holding its sinks as pointers to its own interface, the
            // one named in the constructor.
            auto* sink = static_cast<IGdbXmlExportEvents*>(s);
            return before ? sink->BeforeStartElement(name, kNamespace, object, writer)
                          : sink->AfterEndElement(name, kNamespace, object, writer);
        });
        writer->Close();
        return hr;
    }
    // Sinks are called before the tag is opened, so what they write becomes a preceding sibling.
    // On return the new element is open and still takes attributes, which callers add before any
    // child.
    HRESULT Start(XmlWriter& w, const char* name, IUnknown* object = nullptr) {
        HRESULT hr = Event(w, true, Utf8ToUtf16(name).c_str(), object);
        return SUCCEEDED(hr) ? w.StartElement(name) : hr;
    }
    // The mirror of Start: the element is closed first, so a sink writes after it in the parent.
    // Callers pass the same name and object as to Start.
    HRESULT End(XmlWriter& w, const char* name, IUnknown* object = nullptr) {
        HRESULT hr = w.EndElement();
        return SUCCEEDED(hr) ? Event(w, false, Utf8ToUtf16(name).c_str(), object) : hr;
    }
    // Counts one dataset as done: status sinks first, then progress sinks. Cancelling is looked at
    // here and nowhere else, so it takes effect between datasets and not in the middle of a
    // table's rows.
    HRESULT Stepped(const std::u16string& name, LONGLONG rowCount) {
        HRESULT hr = ForEachSink(m_status, [&](IUnknown* s) {
            return static_cast<IGdbXmlExportStatus*>(s)->DatasetExported(name.c_str(), rowCount);
        });
        if (FAILED(hr)) return hr;
        return ForEachSink(m_progress, [&](IUnknown* s) {
            auto* p = static_cast<IStepProgressor*>(s);
            p->Step();
            VARIANT_BOOL cancelled = VARIANT_FALSE;
            // A sink that fails to answer counts as not cancelled.
            if (SUCCEEDED(p->get_Cancelled(&cancelled)) && cancelled == VARIANT_TRUE)
                return Fail(E_ABORT, kIid, u"The export was cancelled.");
            return S_OK;
        });
    }

    // --- the document ---

    HRESULT WriteDocument(XmlWriter& w, const std::vector<Item>& items, bool rows) {
        // One step for each item and one for each member: a feature dataset with two classes
        // beside a single table gives (1 + 2) + (1 + 0) = 4. WriteDataset and WriteRecords
        // together must step exactly that often.
        LONG total = 0;
        for (const Item& i : items) total += 1 + static_cast<LONG>(i.members.size());
        ForEachSink(m_progress, [&](IUnknown* s) {
            auto* p = static_cast<IStepProgressor*>(s);
            p->put_MinRange(0);
            p->put_MaxRange(total);
            p->put_StepValue(1);
            p->put_Position(0);
            return S_OK;
        });
        // The map has to be complete before the first dataset is written, since a relationship
        // class may come before its origin or destination class in the list.
        for (const Item& i : items) {
            m_names[FoldCase(SourceName(i.source))] = i.name;
            for (const Item& m : i.members) m_names[FoldCase(SourceName(m.source))] = m.name;
        }
        // The root element is opened directly and not through Start, so sinks are not told about
        // it.
        HRESULT hr = w.StartElement(kRoot);
        if (SUCCEEDED(hr)) hr = w.Attribute("xmlns", std::u16string_view(kNamespace));
        if (SUCCEEDED(hr)) hr = w.Attribute("version", kVersion);
        if (SUCCEEDED(hr)) hr = Start(w, "WorkspaceDefinition");
        if (SUCCEEDED(hr)) hr = WriteDomains(w, items);
        if (SUCCEEDED(hr)) hr = Start(w, "Datasets");
        for (const Item& i : items)
            if (SUCCEEDED(hr)) hr = WriteDataset(w, i, rows);
        if (SUCCEEDED(hr)) hr = End(w, "Datasets");
        if (SUCCEEDED(hr)) hr = End(w, "WorkspaceDefinition");
        // Stands between the definition and the rows, as a sibling of both; may write nothing.
        if (SUCCEEDED(hr)) hr = WriteReplica(w);
        if (SUCCEEDED(hr) && rows) {
            hr = Start(w, "Data");
            for (const Item& i : items) {
                // A feature dataset has no rows of its own, so only its members get a Records
                // element. They appear flat under Data, identified by their table name.
                if (SUCCEEDED(hr) && i.type != tavoDTFeatureDataset) hr = WriteRecords(w, i);
                for (const Item& m : i.members)
                    if (SUCCEEDED(hr)) hr = WriteRecords(w, m);
            }
            if (SUCCEEDED(hr)) hr = End(w, "Data");
        }
        if (SUCCEEDED(hr)) hr = w.EndElement();
        return hr;
    }

    // Gives an empty text for an object that is no dataset.
    static std::u16string SourceName(IUnknown* source) {
        ComPtr<IDataset> d(source);
        BString n;
        if (d) d->get_Name(&n);
        return Text(n);
    }
    // The name a class has in the document: its mapping's target name, else its own.
    std::u16string DocumentName(IUnknown* cls) const {
        // The lookup ignores case: with a mapping from "Parcels" to "Lots", a class that reports
        // "PARCELS" is written as "Lots". A class outside the mappings keeps its own name.
        std::u16string own = SourceName(cls);
        auto it = m_names.find(FoldCase(own));
        return it != m_names.end() ? it->second : own;
    }

    // Gathers the domains used by the fields of the exported tables, in order of first use. A
    // domain that no exported field refers to does not get into the document.
    HRESULT WriteDomains(XmlWriter& w, const std::vector<Item>& items) {
        std::vector<ComPtr<IDomain>> domains;
        std::map<std::u16string, bool> seen;
        auto collect = [&](IUnknown* source) -> HRESULT {
            ComPtr<ITable> t(source);
            ComPtr<IFields> fields;
            // A feature dataset has no fields and simply contributes nothing.
            if (!t || FAILED(t->get_Fields(&fields))) return S_OK;
            LONG n = 0;
            fields->get_FieldCount(&n);
            for (LONG k = 0; k < n; ++k) {
                ComPtr<IField> f;
                ComPtr<IDomain> d;
                BString name;
                // A field without a domain is the ordinary case here and is passed over.
                if (FAILED(fields->get_Field(k, &f)) || FAILED(f->get_Domain(&d)) || !d || FAILED(d->get_Name(&name))) continue;
                // Several fields often share a domain; the first one found under a name, ignoring
                // case, is written and the rest are skipped.
                if (!seen.emplace(FoldCase(name.view()), true).second) continue;
                domains.push_back(d);
            }
            return S_OK;
        };
        for (const Item& i : items) {
            collect(i.source);
            for (const Item& m : i.members) collect(m.source);
        }
        HRESULT hr = Start(w, "Domains");
        for (const ComPtr<IDomain>& d : domains) {
            if (FAILED(hr)) break;
            BString name, desc;
            tavoDomainType type;
            tavoFieldType fieldType;
            d->get_Name(&name);
            d->get_Description(&desc);
            d->get_Type(&type);
            d->get_FieldType(&fieldType);
            hr = w.StartElement("Domain");
            if (SUCCEEDED(hr)) hr = w.Attribute("name", name.view());
            if (SUCCEEDED(hr)) hr = w.Attribute("description", desc.view());
            if (SUCCEEDED(hr)) hr = w.Attribute("domainType", type == tavoDTRange ? "range" : "coded");
            if (SUCCEEDED(hr)) hr = w.Attribute("fieldType", EnumText(Enum::FieldType, fieldType));
            if (ComPtr<ICodedValueDomain> coded(d.Get()); coded && SUCCEEDED(hr)) {
                LONG n = 0;
                coded->get_CodeCount(&n);
                for (LONG k = 0; k < n && SUCCEEDED(hr); ++k) {
                    VARIANT v;
                    VariantInit(&v);
                    BString codeName;
                    coded->get_Value(k, &v);
                    coded->get_Name(k, &codeName);
                    // Each code has its label as an attribute and its value as the content,
                    // written in the domain's field type.
                    hr = w.StartElement("Code");
                    if (SUCCEEDED(hr)) hr = w.Attribute("name", codeName.view());
                    if (SUCCEEDED(hr)) hr = WriteValue(w, fieldType, v);
                    if (SUCCEEDED(hr)) hr = w.EndElement();
                    // Done on each turn, also after a failed write, because a text code owns a
                    // string.
                    VariantClear(&v);
                }
            } else if (ComPtr<IRangeDomain> range(d.Get()); range && SUCCEEDED(hr)) {
                VARIANT lo, hi;
                VariantInit(&lo);
                VariantInit(&hi);
                range->get_MinValue(&lo);
                range->get_MaxValue(&hi);
                // Minimum, then maximum: the two values carry no label, so their order alone tells
                // them apart.
                hr = WriteValue(w, fieldType, lo);
                if (SUCCEEDED(hr)) hr = WriteValue(w, fieldType, hi);
                VariantClear(&lo);
                VariantClear(&hi);
            }
            if (SUCCEEDED(hr)) hr = w.EndElement();
        }
        return SUCCEEDED(hr) ? End(w, "Domains") : hr;
    }

    // Adds a child element to the one that is open, so it must come after that element's
    // attributes. The code is 0 when the reference reports none; the full text stands beside it
    // either way.
    static HRESULT WriteSpatialReference(XmlWriter& w, ISpatialReference* sr) {
        // A missing spatial reference is valid and leaves the element out.
        if (!sr) return S_OK;
        LONG code = 0;
        BString wkt;
        sr->get_FactoryCode(&code);
        sr->ExportToWKT(&wkt);
        HRESULT hr = w.StartElement("SpatialReference");
        if (SUCCEEDED(hr)) hr = w.Attribute("wkid", Number(code).c_str());
        if (SUCCEEDED(hr)) hr = w.Attribute("wkt", wkt.view());
        return SUCCEEDED(hr) ? w.EndElement() : hr;
    }

    // Writes the fields in the order of their index. Rows carry their values in that same order
    // without names, so this order must not change. Fields named in skip, ignoring case, get no
    // element.
    HRESULT WriteFields(XmlWriter& w, IFields* fields, const std::vector<std::u16string>& skip = {}) {
        LONG n = 0;
        HRESULT hr = fields->get_FieldCount(&n);
        for (LONG k = 0; k < n && SUCCEEDED(hr); ++k) {
            ComPtr<IField> f;
            if (FAILED(hr = fields->get_Field(k, &f))) break;
            BString name, alias;
            tavoFieldType type;
            LONG length = 0, precision = 0, scale = 0;
            VARIANT_BOOL nullable, editable, required;
            f->get_Name(&name);
            f->get_AliasName(&alias);
            f->get_Type(&type);
            f->get_Length(&length);
            f->get_Precision(&precision);
            f->get_Scale(&scale);
            f->get_IsNullable(&nullable);
            f->get_Editable(&editable);
            f->get_Required(&required);
            bool skipped = false;
            for (const std::u16string& s : skip) skipped = skipped || EqualNoCase(s, name.view());
            if (skipped) continue;
            const char16_t* typeText = EnumText(Enum::FieldType, type);
            // A type without a name in the vocabulary stops the export rather than dropping the
            // field, which would shift the values of the rows against the field list.
            if (!typeText) return Fail(E_NOTIMPL, kIid, u"A field's type cannot be written into a document.");
            hr = w.StartElement("Field");
            if (SUCCEEDED(hr)) hr = w.Attribute("name", name.view());
            if (SUCCEEDED(hr)) hr = w.Attribute("type", typeText);
            // The alias is written only when it adds something. The comparison is exact, so the
            // alias "NAME" of a field "Name" is kept.
            if (SUCCEEDED(hr) && !alias.IsEmpty() && alias.view() != name.view()) hr = w.Attribute("alias", alias.view());
            if (SUCCEEDED(hr)) hr = w.Attribute("length", Number(length).c_str());
            if (SUCCEEDED(hr)) hr = w.Attribute("precision", Number(precision).c_str());
            if (SUCCEEDED(hr)) hr = w.Attribute("scale", Number(scale).c_str());
            if (SUCCEEDED(hr)) hr = w.Attribute("nullable", Bool(nullable == VARIANT_TRUE));
            if (SUCCEEDED(hr)) hr = w.Attribute("editable", Bool(editable == VARIANT_TRUE));
            if (SUCCEEDED(hr)) hr = w.Attribute("required", Bool(required == VARIANT_TRUE));
            ComPtr<IDomain> domain;
            BString domainName;
            if (SUCCEEDED(hr) && SUCCEEDED(f->get_Domain(&domain)) && domain && SUCCEEDED(domain->get_Name(&domainName)))
                hr = w.Attribute("domain", domainName.view());
            ComPtr<IGeometryDef> geometry;
            // The geometry attributes belong to the Field element itself and must precede its
            // children, of which the spatial reference is the first.
            if (SUCCEEDED(hr) && type == tavoFieldTypeGeometry && SUCCEEDED(f->get_GeometryDef(&geometry)) && geometry) {
                tavoGeometryType gt;
                VARIANT_BOOL z, m;
                ComPtr<ISpatialReference> sr;
                geometry->get_GeometryType(&gt);
                geometry->get_HasZ(&z);
                geometry->get_HasM(&m);
                geometry->get_SpatialReference(&sr);
                const char16_t* gtText = EnumText(Enum::GeometryType, gt);
                hr = w.Attribute("geometryType", gtText ? gtText : u"tavoGeometryNull");
                if (SUCCEEDED(hr)) hr = w.Attribute("hasZ", Bool(z == VARIANT_TRUE));
                if (SUCCEEDED(hr)) hr = w.Attribute("hasM", Bool(m == VARIANT_TRUE));
                if (SUCCEEDED(hr)) hr = WriteSpatialReference(w, sr);
            }
            VARIANT def;
            VariantInit(&def);
            // An empty or null default counts as none, so the Default element appears only with a
            // real value.
            if (SUCCEEDED(hr) && SUCCEEDED(f->get_DefaultValue(&def)) && def.vt != VT_EMPTY && def.vt != VT_NULL) {
                hr = w.StartElement("Default");
                if (SUCCEEDED(hr)) hr = WriteValue(w, type, def);
                if (SUCCEEDED(hr)) hr = w.EndElement();
            }
            // Runs whether or not the writes succeeded, as the default may own a string.
            VariantClear(&def);
            if (SUCCEEDED(hr)) hr = w.EndElement();
        }
        return hr;
    }

    // Writes one dataset's schema. The rows flag does not add rows here; it decides whether a
    // table is counted now or later by WriteRecords.
    HRESULT WriteDataset(XmlWriter& w, const Item& item, bool rows) {
        (void)rows;
        HRESULT hr = S_OK;
        if (item.type == tavoDTFeatureDataset) {
            hr = Start(w, "FeatureDataset", item.source);
            if (SUCCEEDED(hr)) hr = w.Attribute("name", item.name);
            ComPtr<IGeoDataset> geo(item.source.Get());
            ComPtr<ISpatialReference> sr;
            if (SUCCEEDED(hr) && geo && SUCCEEDED(geo->get_SpatialReference(&sr))) hr = WriteSpatialReference(w, sr);
            // Members are nested elements, written by the same method, and in an export without
            // rows they are counted before the feature dataset itself.
            for (const Item& m : item.members)
                if (SUCCEEDED(hr)) hr = WriteDataset(w, m, rows);
            if (SUCCEEDED(hr)) hr = End(w, "FeatureDataset", item.source);
            return SUCCEEDED(hr) ? Stepped(item.name, 0) : hr;
        }
        if (item.type == tavoDTRelationshipClass) {
            ComPtr<IRelationshipClass> r(item.source.Get());
            if (!r) return Fail(E_INVALIDARG, kIid, u"A relationship class could not be read.");
            ComPtr<IObjectClass> origin, destination;
            tavoRelCardinality cardinality;
            tavoRelNotification notification;
            VARIANT_BOOL composite, attributed;
            BString fwd, back, opk, ofk, dpk, dfk;
            // Both end classes must be reachable, because the element refers to them by name.
            if (FAILED(hr = r->get_OriginClass(&origin)) || FAILED(hr = r->get_DestinationClass(&destination))) return hr;
            r->get_Cardinality(&cardinality);
            r->get_Notification(&notification);
            r->get_IsComposite(&composite);
            r->get_IsAttributed(&attributed);
            r->get_ForwardPathLabel(&fwd);
            r->get_BackwardPathLabel(&back);
            r->get_OriginPrimaryKey(&opk);
            r->get_OriginForeignKey(&ofk);
            r->get_DestinationPrimaryKey(&dpk);
            r->get_DestinationForeignKey(&dfk);
            hr = Start(w, "RelationshipClass", item.source);
            if (SUCCEEDED(hr)) hr = w.Attribute("name", item.name);
            // The ends are named as the document names them, not as the source does, so that the
            // reference matches the name of a Table element even when the mapping renames the
            // class.
            if (SUCCEEDED(hr)) hr = w.Attribute("origin", DocumentName(origin));
            if (SUCCEEDED(hr)) hr = w.Attribute("destination", DocumentName(destination));
            if (SUCCEEDED(hr)) hr = w.Attribute("cardinality", Number(cardinality).c_str());
            if (SUCCEEDED(hr)) hr = w.Attribute("notification", Number(notification).c_str());
            if (SUCCEEDED(hr)) hr = w.Attribute("composite", Bool(composite == VARIANT_TRUE));
            if (SUCCEEDED(hr)) hr = w.Attribute("attributed", Bool(attributed == VARIANT_TRUE));
            if (SUCCEEDED(hr)) hr = w.Attribute("forwardLabel", fwd.view());
            if (SUCCEEDED(hr)) hr = w.Attribute("backwardLabel", back.view());
            if (SUCCEEDED(hr)) hr = w.Attribute("originPrimaryKey", opk.view());
            if (SUCCEEDED(hr)) hr = w.Attribute("originForeignKey", ofk.view());
            if (SUCCEEDED(hr)) hr = w.Attribute("destinationPrimaryKey", dpk.view());
            if (SUCCEEDED(hr)) hr = w.Attribute("destinationForeignKey", dfk.view());
            // A class with a table of its own: the fields of its relationships, beyond the
            // object id and the two keys.
            ComPtr<ITable> table(item.source.Get());
            ComPtr<IFields> fields;
            BString oid;
            // Only the extra fields are listed, as the keys already stand in the attributes. The
            // rows under Data still carry a value for each field of the table, since WriteRecords
            // skips none.
            if (SUCCEEDED(hr) && table && SUCCEEDED(table->get_Fields(&fields)) && SUCCEEDED(table->get_OIDFieldName(&oid)))
                hr = WriteFields(w, fields, {Text(oid), Text(ofk), Text(dfk)});
            if (SUCCEEDED(hr)) hr = End(w, "RelationshipClass", item.source);
            // Counted here even when its rows follow later; WriteRecords leaves it out of the
            // count for that reason.
            return SUCCEEDED(hr) ? Stepped(item.name, 0) : hr;
        }
        ComPtr<ITable> table(item.source.Get());
        ComPtr<IFields> fields;
        if (!table || FAILED(hr = table->get_Fields(&fields))) return Fail(E_INVALIDARG, kIid, u"A table could not be read.");
        hr = Start(w, "Table", item.source);
        if (SUCCEEDED(hr)) hr = w.Attribute("name", item.name);
        ComPtr<IFeatureClass> fc(item.source.Get());
        // The kind is taken from what the source object answers, not from the type in the mapping.
        if (SUCCEEDED(hr)) hr = w.Attribute("type", EnumText(Enum::DatasetType, fc ? tavoDTFeatureClass : tavoDTTable));
        if (fc && SUCCEEDED(hr)) {
            tavoFeatureType ft;
            BString shape;
            fc->get_FeatureType(&ft);
            fc->get_ShapeFieldName(&shape);
            hr = w.Attribute("featureType", Number(ft).c_str());
            if (SUCCEEDED(hr)) hr = w.Attribute("shapeField", shape.view());
        }
        if (SUCCEEDED(hr)) hr = WriteFields(w, fields);
        if (SUCCEEDED(hr)) hr = End(w, "Table", item.source);
        // With rows the step waits for WriteRecords, which knows the row count. Stepping in both
        // places would count a table twice and overrun the range.
        return SUCCEEDED(hr) && !rows ? Stepped(item.name, 0) : hr;
    }

    // Asks the sinks for the child replica and writes what they hand over. The values are read and
    // checked before the element is opened.
    HRESULT WriteReplica(XmlWriter& w) {
        ComPtr<ReplicaElementObject> element = com::MakeObject<ReplicaElementObject>();
        if (!element) return E_OUTOFMEMORY;
        // The event is sent directly and not through Start, because whether there will be an
        // element is known only after the sinks have answered.
        HRESULT hr = Event(w, true, u"Replica", static_cast<IReplicaElement*>(element.Get()));
        ComPtr<IGPReplica> replica;
        // No replica is a success that writes nothing; in that case the sinks get no
        // AfterEndElement call for it.
        if (FAILED(hr) || FAILED(hr = element->get_Replica(&replica)) || !replica) return hr;
        BString name, guid, owner, version, parentConnection;
        tavoReplicaRole role;
        tavoReplicaType type;
        tavoReplicaAccessType access;
        tavoReplicaState state;
        tavoReplicaReconcilePolicyType policy;
        VARIANT created;
        VariantInit(&created);
        if (FAILED(hr = replica->get_Name(&name)) || FAILED(hr = replica->get_ReplicaGuid(&guid)) ||
            FAILED(hr = replica->get_Owner(&owner)) || FAILED(hr = replica->get_Version(&version)) ||
            FAILED(hr = replica->get_ReplicaRole(&role)) || FAILED(hr = replica->get_ReplicaType(&type)) ||
            FAILED(hr = replica->get_AccessType(&access)) || FAILED(hr = replica->get_ReplicaState(&state)) ||
            FAILED(hr = replica->get_ReconcilePolicy(&policy)) || FAILED(hr = replica->get_CreationDate(&created)) ||
            FAILED(hr = replica->get_ParentConnectionString(&parentConnection)))
            return hr;
        const char16_t* roleText = EnumText(Enum::ReplicaRole, role);
        const char16_t* accessText = EnumText(Enum::AccessType, access);
        const char16_t* stateText = EnumText(Enum::ReplicaState, state);
        const char16_t* modelText = EnumText(Enum::ModelType, m_model);
        // These four are stored as texts, so a value without one cannot be expressed and stops the
        // export.
        if (!roleText || !accessText || !stateText || !modelText)
            return Fail(E_INVALIDARG, kIid, u"The replica has a value a document cannot carry.");
        char16_t moment[24];
        // A creation date that is not a VT_DATE, or cannot be turned into text, falls back to date
        // 0, which is midnight on 30 December 1899.
        if (!DateToText(created.vt == VT_DATE ? created.date : 0, moment)) DateToText(0, moment);
        hr = w.StartElement("Replica");
        if (SUCCEEDED(hr)) hr = w.Attribute("name", name.view());
        if (SUCCEEDED(hr)) hr = w.Attribute("guid", guid.view());
        if (SUCCEEDED(hr)) hr = w.Attribute("owner", owner.view());
        if (SUCCEEDED(hr)) hr = w.Attribute("version", version.view());
        if (SUCCEEDED(hr)) hr = w.Attribute("role", roleText);
        if (SUCCEEDED(hr)) hr = w.Attribute("replicaType", Number(type).c_str());
        if (SUCCEEDED(hr)) hr = w.Attribute("access", accessText);
        if (SUCCEEDED(hr)) hr = w.Attribute("state", stateText);
        if (SUCCEEDED(hr)) hr = w.Attribute("model", modelText);
        if (SUCCEEDED(hr)) hr = w.Attribute("reconcilePolicy", Number(policy).c_str());
        // The length is given explicitly: 23 characters of the 24 in the buffer.
        if (SUCCEEDED(hr)) hr = w.Attribute("created", std::u16string_view(moment, 23));
        // The child replica keeps no secret of the connection (IGPReplica drops them when
        // they are put); a replica of another make is cleaned here.
        if (SUCCEEDED(hr))
            hr = w.Attribute("parentConnection", GDBReplicationUtil::WithoutSecrets(String(parentConnection.view())).view());
        ComPtr<IEnumReplicaDataset> datasets;
        // The dataset list is optional; a replica that does not supply one still gets its element.
        if (SUCCEEDED(hr) && SUCCEEDED(replica->get_ReplicaDatasets(&datasets)) && datasets) {
            datasets->Reset();
            ComPtr<IReplicaDataset> d;
            while (SUCCEEDED(hr) && datasets->Next(&d) == S_OK && d) {
                BString dn, db, downer, target;
                tavoDatasetType dt;
                LONG id = -1;
                d->get_Name(&dn);
                d->get_Type(&dt);
                d->get_DatasetID(&id);
                d->get_DatabaseName(&db);
                d->get_OwnerName(&downer);
                d->get_TargetName(&target);
                const char16_t* dtText = EnumText(Enum::DatasetType, dt);
                hr = w.StartElement("ReplicaDataset");
                if (SUCCEEDED(hr)) hr = w.Attribute("name", dn.view());
                // Unlike the replica's own values, an unnamed dataset type does not stop the
                // export and is written as tavoDTAny.
                if (SUCCEEDED(hr)) hr = w.Attribute("type", dtText ? dtText : u"tavoDTAny");
                if (SUCCEEDED(hr)) hr = w.Attribute("id", Number(id).c_str());
                if (SUCCEEDED(hr)) hr = w.Attribute("database", db.view());
                if (SUCCEEDED(hr)) hr = w.Attribute("owner", downer.view());
                if (SUCCEEDED(hr)) hr = w.Attribute("target", target.view());
                if (SUCCEEDED(hr)) hr = w.EndElement();
            }
        }
        if (SUCCEEDED(hr)) hr = w.EndElement();
        return SUCCEEDED(hr) ? Event(w, false, u"Replica", static_cast<IReplicaElement*>(element.Get())) : hr;
    }

    // Writes a table's rows as Row elements with one value per field, in field order.
    HRESULT WriteRecords(XmlWriter& w, const Item& item) {
        ComPtr<ITable> table(item.source.Get());
        // A source without a table, such as a relationship class that keeps no rows of its own,
        // leaves no Records element and is no error.
        if (!table || item.type == tavoDTFeatureDataset) return S_OK;
        ComPtr<IFields> fields;
        HRESULT hr = table->get_Fields(&fields);
        if (FAILED(hr)) return hr;
        LONG n = 0;
        fields->get_FieldCount(&n);
        // The field types are read once up front, so the row loop need not ask the fields again
        // for each value.
        std::vector<tavoFieldType> types(static_cast<size_t>(n));
        for (LONG k = 0; k < n; ++k) {
            ComPtr<IField> f;
            if (FAILED(hr = fields->get_Field(k, &f))) return hr;
            f->get_Type(&types[static_cast<size_t>(k)]);
        }
        ComPtr<ICursor> cursor;
        // A null filter selects all rows. The cursor is opened before the Records event, so a
        // failed search reaches no sink.
        if (FAILED(hr = table->Search(nullptr, VARIANT_FALSE, &cursor))) return hr;
        hr = Start(w, "Records", item.source);
        if (SUCCEEDED(hr)) hr = w.Attribute("table", item.name);
        LONGLONG count = 0;
        ComPtr<IRow> row;
        VARIANT v;
        VariantInit(&v);
        // NextRow ends with S_FALSE, which still counts as success and lets the element be closed;
        // a failed read ends the loop and skips the closing.
        while (SUCCEEDED(hr) && (hr = cursor->NextRow(&row)) == S_OK && row) {
            hr = w.StartElement("Row");
            for (LONG k = 0; k < n && SUCCEEDED(hr); ++k) {
                hr = row->get_Value(k, &v);
                if (SUCCEEDED(hr)) hr = WriteValue(w, types[static_cast<size_t>(k)], v);
                // The one variant is reused for all values, so it is cleared each time, also after
                // a failed write.
                VariantClear(&v);
            }
            if (SUCCEEDED(hr)) hr = w.EndElement();
            ++count;
        }
        if (SUCCEEDED(hr)) hr = End(w, "Records", item.source);
        // A relationship class's table was counted at its element.
        return SUCCEEDED(hr) && item.type != tavoDTRelationshipClass ? Stepped(item.name, count) : hr;
    }

    // Builds the archive in memory and copies its bytes into out. The document must stay unchanged
    // until zip_close has run, since libzip is given a pointer to it and not a copy.
    static HRESULT Zip(const std::string& document, const std::u16string& path, std::string& out) {
        std::u16string base = path.substr(path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/') + 1);
        // Only the last extension is dropped: "/out/city.v2.zip" gives the entry "city.v2.xml". A
        // leading dot is not an extension, so ".zip" gives ".zip.xml".
        if (size_t dot = base.rfind(u'.'); dot != std::u16string::npos && dot > 0) base.resize(dot);
        const std::string entry = Utf16ToUtf8(base) + ".xml";
        zip_error_t error;
        zip_error_init(&error);
        // An empty buffer source, which libzip grows as it writes the archive.
        zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (!target) return E_OUTOFMEMORY;
        zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
        if (!archive) {
            // Opening failed, so the archive has not taken over the source and it is freed here.
            zip_source_free(target);
            return E_FAIL;
        }
        // The open archive owns the source and releases it on closing. The extra reference keeps
        // the buffer alive so the result can be read afterwards.
        zip_source_keep(target);
        zip_source_t* content = zip_source_buffer(archive, document.data(), document.size(), 0);
        bool ok = content && zip_file_add(archive, entry.c_str(), content, ZIP_FL_ENC_UTF_8) >= 0;
        // A successful add passes the content source to the archive; after a failed one it still
        // belongs to this code.
        if (!ok && content) zip_source_free(content);
        // A failed close leaves the archive open, as a failed add does.
        if (!ok || zip_close(archive) != 0) {
            // Discarding releases the archive's reference to the target and the next line the
            // extra one.
            zip_discard(archive);
            zip_source_free(target);
            return E_FAIL;
        }
        // Freed also when the copy below throws.
        std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> held(target, zip_source_free);
        // Asked after closing, when the buffer holds the finished archive and its final size.
        zip_stat_t st;
        if (zip_source_stat(target, &st) != 0) return E_FAIL;
        out.resize(static_cast<size_t>(st.size));
        if (zip_source_open(target) != 0) return E_FAIL;
        zip_int64_t got = zip_source_read(target, out.data(), st.size);
        zip_source_close(target);
        // A read that fails or comes up short is an error, so a truncated archive is not passed on
        // to the output file.
        return got >= 0 && static_cast<zip_uint64_t>(got) == st.size ? S_OK : E_FAIL;
    }

    ConnectionPointPart m_progress, m_events, m_status;
    // Keeps the description alive beyond the caller's own reference.
    ComPtr<IReplicaDescription> m_description;
    tavoReplicaModelType m_model = tavoModelTypeFullGeodatabase;
    std::map<std::u16string, std::u16string> m_names;  // folded source name -> document name
    std::u16string m_created;                          // the output file the last export made
};

}  // namespace

// Declared just before its definition, so the function has a prototype in this source.
void RegisterGdbXmlExporter(ClassRegistry& registry);
// Ties the class id and the programmatic name to a factory for Exporter, which is otherwise hidden
// in the unnamed namespace.
void RegisterGdbXmlExporter(ClassRegistry& registry) {
    registry.Register(CLSID_GdbXmlExporter, u"tavoGeoDatabaseDistributed.GdbExporter", MakeFactory<Exporter>());
}

}  // namespace gdb
