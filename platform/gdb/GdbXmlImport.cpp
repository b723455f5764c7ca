// The geodatabase document importer (GdbXml.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/Domain.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/GdbXml.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/geometry/SpatialReference.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/GdbXmlVocabulary.h"
#include "platform/gdb/internal/ReplicaCatalog.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"
#include "platform/ulmix/Archives.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "platform/ulmix/XmlUtils.h"
#include "platform/zendar/GDBReplicationUtil.h"

namespace gdb {

// Reads a geodatabase XML document, plain or zipped, and either hands out its definition for
// browsing or builds its contents in a workspace. Both paths go through Load, which turns the
// bytes into a Document: a checked model that keeps the parsed XML, because row values stay there
// until import. ReadDefinition wraps the model in Definition and Element objects that share
// ownership of it. ImportWorkspace gives it to Maker, which works inside one transaction and makes
// domains first, then classes, relationship classes, rows and the replica, since fields look up
// domains and relationships and rows look up tables by name.
void RegisterGdbXmlExporter(ClassRegistry& registry);

using XmlUtils::XmlElement;
using namespace xmldoc;

namespace {

constexpr REFIID kIid = IGdbXmlImport::iid;
// 2^30 is 1,073,741,824 bytes. The cap is applied to the file on disk, again to an unzipped entry,
// since a small archive can unpack to far more, and once more as the XML parser's own limit.
constexpr size_t kMaxDocument = size_t{1} << 30;


// A refused document: the detail goes to the server log, the caller gets E_INVALIDARG.
struct Refusal {
    std::string why;
};

// Thrown rather than returned, so the nested Read functions need no error plumbing. Load is the
// one place that catches a Refusal, so code that runs after Load must report through
// Maker::Refused instead.
[[noreturn]] void Refuse(std::string why) { throw Refusal{std::move(why)}; }

// Tests only whether Attribute finds the name and does not look at the text. Callers that need
// more check it themselves, as ReadReplica does for a blank name.
std::u16string Required(const XmlElement& e, const char* name) {
    std::u16string v;
    if (!e.Attribute(name, v)) Refuse(std::string(e.Name()) + " has no " + name);
    return v;
}

// An absent attribute comes back as an empty string, so callers cannot tell it from an empty one.
// MakeFields relies on this and takes an empty alias or domain to mean none.
std::u16string Optional(const XmlElement& e, const char* name) {
    std::u16string v;
    e.Attribute(name, v);
    return v;
}

// Both bounds are inclusive. Callers that narrow the result to LONG depend on max being at most
// 0x7FFFFFFF, so the cast cannot lose bits.
LONGLONG Integer(const XmlElement& e, const char* name, LONGLONG min, LONGLONG max) {
    std::string v;
    if (!e.Attribute(name, v)) Refuse(std::string(e.Name()) + " has no " + name);
    char* end = nullptr;
    errno = 0;
    // Twenty characters is the length of the longest 64-bit decimal, -9223372036854775808, so
    // longer text is not parsed at all. In that case, and for empty text, end stays null.
    LONGLONG n = v.empty() || v.size() > 20 ? 0 : std::strtoll(v.c_str(), &end, 10);
    // The order of the tests matters: the empty and length tests come before *end, which is a null
    // dereference when strtoll was skipped. A leftover character refuses the value, so "12a" stops
    // with end at the 'a', and errno catches a number outside 64 bits.
    if (v.empty() || v.size() > 20 || errno || *end || n < min || n > max)
        Refuse(std::string(e.Name()) + " has a " + name + " that is not valid");
    return n;
}

// An absent flag is false, but one that is present must be exactly 0 or 1, so "true" is refused
// rather than read as false.
bool Flag(const XmlElement& e, const char* name) {
    std::string v;
    if (!e.Attribute(name, v)) return false;
    if (v != "0" && v != "1") Refuse(std::string(e.Name()) + " has a " + name + " that is not 0 or 1");
    return v == "1";
}

LONG EnumAttribute(const XmlElement& e, const char* name, Enum kind) {
    LONG value = 0;
    if (!EnumValue(kind, Required(e, name), value)) Refuse(std::string(e.Name()) + " has an unknown " + name);
    return value;
}

// Takes an empty element too, which is how a missing child or sibling shows up. The message then
// leaves out the "found" part, as there is no name to read.
void Expect(const XmlElement& e, const char* name) {
    if (!e || e.Name() != name) Refuse(std::string("expected ") + name + (e ? ", found " + std::string(e.Name()) : ""));
}

void CheckName(const std::u16string& name, const char* what) {
    if (!IsValidName(name)) Refuse(std::string(what) + " has a name the engine refuses");
}

struct SpatialRef {
    // Set for any SpatialReference element, even one with wkid 0 and no wkt. It keeps "none
    // given", which yields a null reference, apart from "given but unrecognised", which yields an
    // unknown coordinate system.
    bool present = false;
    LONG wkid = 0;
    std::u16string wkt;
};

// The initial values of nullable and editable do not survive ReadField: it assigns both from Flag,
// so a document that omits them gets false.
struct FieldModel {
    std::u16string name, alias, domain;
    tavoFieldType type = tavoFieldTypeInteger;
    LONG length = 0, precision = 0, scale = 0;
    bool nullable = true, editable = true, required = false;
    tavoGeometryType geometryType = tavoGeometryNull;
    bool hasZ = false, hasM = false;
    SpatialRef sr;
    Value defaultValue;
};

enum class Kind { FeatureDataset, Table, FeatureClass, RelationshipClass };

struct DatasetModel {
    Kind kind = Kind::Table;
    std::u16string name;
    LONG featureType = 1;
    std::u16string shapeField;
    std::vector<FieldModel> fields;
    SpatialRef sr;
    // Filled only for a feature dataset. ReadDataset refuses a feature dataset inside another, so
    // members have no members of their own, and the numbering in Element and the loops in Maker
    // count on that single level.
    std::vector<DatasetModel> members;
    // Relationship classes.
    std::u16string origin, destination, forwardLabel, backwardLabel, originPK, originFK, destinationPK, destinationFK;
    LONG cardinality = 2, notification = 1;
    bool composite = false, attributed = false;
    // A handle to the dataset's Records element in Document::xml, not a copy of the rows, so it is
    // of use only while that Document lives. It also marks that records were seen, which lets
    // ReadData refuse a second set.
    XmlElement records;
    LONGLONG rows = 0;
};

struct DomainModel {
    std::u16string name, description;
    bool range = false;
    tavoFieldType fieldType = tavoFieldTypeInteger;
    std::vector<std::pair<Value, std::u16string>> codes;
    Value minValue, maxValue;
};

struct ReplicaModel {
    bool present = false;
    std::u16string name, guid, owner, version, parentConnection;
    LONG role = 0, type = 0, access = 0, state = 1, model = 2, policy = 0;
    DATE created = 0;
    std::vector<ReplicaDatasetDef> datasets;
};

struct Document {
    XmlUtils::XmlDocument xml;
    std::vector<DomainModel> domains;
    std::vector<DatasetModel> datasets;
    ReplicaModel replica;
    // Points into the datasets vector and the members vectors. Adding to one of those vectors
    // after Index has run could move its elements and leave these pointers dangling.
    std::map<std::u16string, DatasetModel*> byName;  // folded

    DatasetModel* Find(const std::u16string& name) {
        auto it = byName.find(FoldCase(name));
        return it == byName.end() ? nullptr : it->second;
    }
};

Value ReadTyped(const XmlElement& v, tavoFieldType type) {
    Value out;
    std::string why;
    // The null argument is where LoadRows passes the field's spatial reference; defaults, domain
    // codes and range limits are read without one.
    if (HRESULT hr = ReadValue(v, type, nullptr, &out.Get(), why); FAILED(hr)) {
        // Running out of memory is not the document's fault. As bad_alloc it passes Load's catch
        // of Refusal and reaches the com::Guard around the caller.
        if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
        Refuse(why);
    }
    return out;
}

SpatialRef ReadSpatialReference(const XmlElement& e) {
    SpatialRef sr;
    sr.present = true;
    sr.wkid = static_cast<LONG>(Integer(e, "wkid", 0, 0x7FFFFFFF));
    sr.wkt = Optional(e, "wkt");
    if (e.FirstChild()) Refuse("SpatialReference holds an element");
    return sr;
}

FieldModel ReadField(const XmlElement& e) {
    FieldModel f;
    f.name = Required(e, "name");
    CheckName(f.name, "a field");
    f.type = static_cast<tavoFieldType>(EnumAttribute(e, "type", Enum::FieldType));
    f.alias = Optional(e, "alias");
    f.length = static_cast<LONG>(Integer(e, "length", 0, 0x7FFFFFFF));
    f.precision = static_cast<LONG>(Integer(e, "precision", 0, 0x7FFFFFFF));
    f.scale = static_cast<LONG>(Integer(e, "scale", 0, 0x7FFFFFFF));
    f.nullable = Flag(e, "nullable");
    f.editable = Flag(e, "editable");
    f.required = Flag(e, "required");
    f.domain = Optional(e, "domain");
    if (f.type == tavoFieldTypeGeometry) {
        // These attributes are read for geometry fields only. On a field of another type they are
        // ignored, whereas a SpatialReference child there is refused below.
        f.geometryType = static_cast<tavoGeometryType>(EnumAttribute(e, "geometryType", Enum::GeometryType));
        f.hasZ = Flag(e, "hasZ");
        f.hasM = Flag(e, "hasM");
    }
    for (XmlElement c = e.FirstChild(); c; c = c.Next()) {
        if (c.Name() == "SpatialReference" && f.type == tavoFieldTypeGeometry && !f.sr.present) {
            f.sr = ReadSpatialReference(c);
        } else if (c.Name() == "Default" && f.defaultValue.Type() == VT_EMPTY) {
            XmlElement v = c.FirstChild();
            if (!v || v.Next()) Refuse("a default holds other than one value");
            f.defaultValue = ReadTyped(v, f.type);
        } else {
            Refuse("a field holds an unknown element");
        }
    }
    return f;
}

// Appends to out only when the whole element has been read. For a feature dataset it calls itself
// with inFeatureDataset set, so a FeatureDataset found one level down fails the first test and
// ends as an unknown element.
void ReadDataset(Document& doc, const XmlElement& e, std::vector<DatasetModel>& out, bool inFeatureDataset) {
    DatasetModel d;
    d.name = Required(e, "name");
    CheckName(d.name, "a dataset");
    const std::string_view tag = e.Name();
    if (tag == "FeatureDataset" && !inFeatureDataset) {
        d.kind = Kind::FeatureDataset;
        // The spatial reference must come once and before the members. A late or second one goes
        // to ReadDataset like any other child and is refused there, as its tag is no dataset's.
        for (XmlElement c = e.FirstChild(); c; c = c.Next())
            if (c.Name() == "SpatialReference" && !d.sr.present && d.members.empty()) d.sr = ReadSpatialReference(c);
            else ReadDataset(doc, c, d.members, true);
    } else if (tag == "Table") {
        // The enumeration covers every dataset type the vocabulary names, so one that parses can
        // still be wrong here; the next test keeps tables and feature classes.
        LONG type = EnumAttribute(e, "type", Enum::DatasetType);
        if (type != tavoDTTable && type != tavoDTFeatureClass) Refuse("a table has a type that is not a table's");
        d.kind = type == tavoDTFeatureClass ? Kind::FeatureClass : Kind::Table;
        if (d.kind == Kind::FeatureClass) {
            d.featureType = static_cast<LONG>(Integer(e, "featureType", 1, 100));
            d.shapeField = Required(e, "shapeField");
        }
        for (XmlElement c = e.FirstChild(); c; c = c.Next()) {
            Expect(c, "Field");
            d.fields.push_back(ReadField(c));
        }
        if (d.fields.empty()) Refuse("a table has no fields");
    } else if (tag == "RelationshipClass") {
        d.kind = Kind::RelationshipClass;
        // Origin and destination are kept as plain names and not resolved here, because the
        // classes may stand later in the document. MakeRelationship opens them once the classes
        // have been made.
        d.origin = Required(e, "origin");
        d.destination = Required(e, "destination");
        d.cardinality = static_cast<LONG>(Integer(e, "cardinality", 1, 3));
        d.notification = static_cast<LONG>(Integer(e, "notification", 1, 4));
        d.composite = Flag(e, "composite");
        d.attributed = Flag(e, "attributed");
        d.forwardLabel = Optional(e, "forwardLabel");
        d.backwardLabel = Optional(e, "backwardLabel");
        d.originPK = Required(e, "originPrimaryKey");
        d.originFK = Required(e, "originForeignKey");
        d.destinationPK = Optional(e, "destinationPrimaryKey");
        d.destinationFK = Optional(e, "destinationForeignKey");
        // Unlike a table, a relationship class may have no fields. MakeRelationship then passes a
        // null field set.
        for (XmlElement c = e.FirstChild(); c; c = c.Next()) {
            Expect(c, "Field");
            d.fields.push_back(ReadField(c));
        }
    } else {
        Refuse("unknown dataset element " + std::string(tag));
    }
    out.push_back(std::move(d));
}

// Names share one space across all levels: a table inside a feature dataset clashes with a
// top-level table whose name differs only by case. Run it once, after the last dataset is read,
// since it stores addresses of vector elements.
void Index(Document& doc, std::vector<DatasetModel>& list) {
    for (DatasetModel& d : list) {
        if (!doc.byName.emplace(FoldCase(d.name), &d).second) Refuse("two datasets have the same name");
        Index(doc, d.members);
    }
}

void ReadDomains(Document& doc, const XmlElement& e) {
    for (XmlElement c = e.FirstChild(); c; c = c.Next()) {
        Expect(c, "Domain");
        DomainModel d;
        d.name = Required(c, "name");
        // The length counts UTF-16 units, so a character outside the basic plane counts as two. A
        // name of blanks alone is refused, as Trim leaves nothing of it.
        if (Trim(d.name).empty() || d.name.size() > 128) Refuse("a domain has a name the engine refuses");
        d.description = Optional(c, "description");
        std::u16string kind = Required(c, "domainType");
        if (kind != u"coded" && kind != u"range") Refuse("a domain has an unknown kind");
        d.range = kind == u"range";
        d.fieldType = static_cast<tavoFieldType>(EnumAttribute(c, "fieldType", Enum::FieldType));
        if (d.range) {
            // The two values are told apart by position alone: the first is the minimum, the
            // second the maximum. Both are read as the domain's field type, so that attribute has
            // to be parsed before them.
            XmlElement lo = c.FirstChild();
            XmlElement hi = lo ? lo.Next() : XmlElement();
            if (!lo || !hi || hi.Next()) Refuse("a range domain holds other than two values");
            d.minValue = ReadTyped(lo, d.fieldType);
            d.maxValue = ReadTyped(hi, d.fieldType);
        } else {
            // Codes keep document order, and MakeDomain adds them in that order. A coded domain
            // without codes is accepted.
            for (XmlElement code = c.FirstChild(); code; code = code.Next()) {
                Expect(code, "Code");
                XmlElement v = code.FirstChild();
                if (!v || v.Next()) Refuse("a code holds other than one value");
                d.codes.emplace_back(ReadTyped(v, d.fieldType), Required(code, "name"));
            }
        }
        doc.domains.push_back(std::move(d));
    }
}

void ReadReplica(Document& doc, const XmlElement& e) {
    ReplicaModel& r = doc.replica;
    r.present = true;
    r.name = Required(e, "name");
    if (Trim(r.name).empty() || r.name.size() > 128) Refuse("the replica has a name that is not valid");
    r.guid = Required(e, "guid");
    // Braced GUID text is 38 characters: 32 hex digits, 4 hyphens and 2 braces. The buffer has one
    // more, and the assign below copies exactly 38 without relying on a terminator. The model thus
    // holds the normalized form, not the document's spelling.
    char16_t normal[39];
    if (!NormalizeGuidText(r.guid.data(), r.guid.size(), normal)) Refuse("the replica's GUID is not valid");
    r.guid.assign(normal, 38);
    r.owner = Optional(e, "owner");
    r.version = Optional(e, "version");
    r.role = EnumAttribute(e, "role", Enum::ReplicaRole);
    r.type = static_cast<LONG>(Integer(e, "replicaType", 0, 0x7FFFFFFF));
    r.access = EnumAttribute(e, "access", Enum::AccessType);
    r.state = EnumAttribute(e, "state", Enum::ReplicaState);
    r.model = EnumAttribute(e, "model", Enum::ModelType);
    // Takes the full signed 32-bit range, negative values included, and hands the number on
    // uninterpreted.
    r.policy = static_cast<LONG>(Integer(e, "reconcilePolicy", INT32_MIN, INT32_MAX));
    std::u16string created = Required(e, "created");
    // The length is tested first, so text of another length is refused without being parsed as a
    // date.
    if (created.size() != 23 || !TextToDate(created.data(), created.size(), &r.created))
        Refuse("the replica's creation date is not valid");
    r.parentConnection = Optional(e, "parentConnection");
    for (XmlElement c = e.FirstChild(); c; c = c.Next()) {
        Expect(c, "ReplicaDataset");
        ReplicaDatasetDef d;
        d.name = Required(c, "name");
        d.type = static_cast<tavoDatasetType>(EnumAttribute(c, "type", Enum::DatasetType));
        d.datasetId = static_cast<LONG>(Integer(c, "id", -1, 0x7FFFFFFF));
        d.database = Optional(c, "database");
        d.owner = Optional(c, "owner");
        d.targetName = Optional(c, "target");
        r.datasets.push_back(std::move(d));
    }
}

// Needs the index that Index builds, because Find looks tables up by folded name. Values are not
// parsed here: each table gets its Records handle and a row count, which is what get_RowCount
// reports. Bad values therefore pass ReadDefinition and are refused in LoadRows.
void ReadData(Document& doc, const XmlElement& e) {
    for (XmlElement c = e.FirstChild(); c; c = c.Next()) {
        Expect(c, "Records");
        DatasetModel* d = doc.Find(Required(c, "table"));
        // A feature dataset has no rows of its own, while a relationship class may have them. An
        // empty Records element still sets the handle, so a second one for the same table is
        // refused even when the first held no rows.
        if (!d || d->kind == Kind::FeatureDataset || d->records) Refuse("records name no table of the document, or one twice");
        d->records = c;
        for (XmlElement row = c.FirstChild(); row; row = row.Next()) {
            Expect(row, "Row");
            ++d->rows;
        }
    }
}

// Reads the whole document model; the rows are read only when imported.
void ReadDocument(Document& doc, std::string_view bytes) {
    // The layout is strict. The root holds WorkspaceDefinition, with Domains and then Datasets and
    // nothing else, followed by at most one Replica and at most one Data, which must be last. An
    // unexpected element is refused rather than skipped, so nothing in the document is dropped
    // silently at this level.
    std::string detail;
    XmlUtils::Limits limits;
    limits.maxBytes = kMaxDocument;
    if (FAILED(doc.xml.Parse(bytes, limits, &detail))) Refuse(detail);
    XmlElement root = doc.xml.Root();
    Expect(root, kRoot);
    std::u16string version;
    // The namespace and version are checked before any content, so a document of another
    // vocabulary is refused for that reason and not for some unknown element further in.
    if (Utf8ToUtf16(root.NamespaceUri()) != kNamespace) Refuse("the document is of another vocabulary");
    if (!root.Attribute("version", version) || version != u"1") Refuse("the document is of another version");
    XmlElement c = root.FirstChild();
    Expect(c, "WorkspaceDefinition");
    XmlElement part = c.FirstChild();
    Expect(part, "Domains");
    ReadDomains(doc, part);
    part = part.Next();
    Expect(part, "Datasets");
    for (XmlElement d = part.FirstChild(); d; d = d.Next()) ReadDataset(doc, d, doc.datasets, false);
    if (part.Next()) Refuse("the workspace definition holds an unknown element");
    // This has to stand between the two loops: the datasets vector is complete, so the stored
    // pointers stay good, and ReadData below already needs the lookup.
    Index(doc, doc.datasets);
    for (c = c.Next(); c; c = c.Next()) {
        // Requiring that Data has no next sibling does two jobs: it makes Data the last element
        // and rules out a second one.
        if (c.Name() == "Replica" && !doc.replica.present) ReadReplica(doc, c);
        else if (c.Name() == "Data" && !c.Next()) ReadData(doc, c);
        else Refuse("the document holds an unknown element " + std::string(c.Name()));
    }
}

HRESULT ReadFileBytes(const std::u16string& path, std::string& out) {
    int fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(E_INVALIDARG, kIid, u"The document could not be opened.");
    struct stat st;
    HRESULT hr = S_OK;
    // Only a regular file has a size that can be trusted to say how much to read, so directories,
    // pipes and devices are refused along with files over the cap.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxDocument) {
        hr = Fail(E_INVALIDARG, kIid, u"The document is not a file of an accepted size.");
    } else {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        // One read may return less than asked, so the loop continues from done and retries when a
        // signal interrupts it. A result of 0 means the file became shorter after fstat; the loop
        // ends and the comparison below reports it, so a truncated document is never parsed.
        while (done < out.size()) {
            ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (done != out.size()) hr = Fail(E_INVALIDARG, kIid, u"The document could not be read.");
    }
    ::close(fd);
    return hr;
}

// The entry "<base name>.xml" of the zip archive at path, read through the platform's zip
// reader (which refuses missing and encrypted entries, damage and bombs) within the cap.
void Unzip(const std::u16string& path, std::string& out) {
    // The entry name comes from the archive's own file name: "/data/parcels.zip" gives
    // "parcels.zip", then "parcels", and the entry sought is "parcels.xml". A renamed archive is
    // therefore refused. The dot > 0 test keeps a name such as ".zip" whole instead of leaving it
    // empty.
    std::u16string base = path.substr(path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/') + 1);
    if (size_t dot = base.rfind(u'.'); dot != std::u16string::npos && dot > 0) base.resize(dot);
    ComPtr<IZipArchiveRead> zip;
    // Failing to create the reader says nothing about the document, so it leaves as bad_alloc and
    // not as a Refusal.
    if (FAILED(AfCreateInstance(CLSID_ZipArchive, zip))) throw std::bad_alloc();
    if (FAILED(zip->OpenArchive(path.c_str()))) Refuse("the archive is not a valid zip archive");
    if (FAILED(zip->OpenEntry((base + u".xml").c_str())))
        Refuse("the archive has no readable entry of the document's name within the limit");
    // The archive object itself serves as the stream of the entry opened above, so OpenEntry has
    // to succeed before the object is read.
    ComPtr<IStream> stream(zip.Get());
    if (!stream || FAILED(ulmix::ReadWholeStream(stream.Get(), kMaxDocument, out))) Refuse("the entry is damaged or larger than the limit");
}

// Fills doc or returns a failure with its error text set. Refusals end here, with their detail
// logged and one general message for the caller; other exceptions go on to the com::Guard that
// both callers run it in. After a failure doc may be partly filled and must not be used.
HRESULT Load(LPCOLESTR path, Document& doc) {
    if (!path) return Fail(E_POINTER, kIid, u"No document was given.");
    std::string bytes;
    HRESULT hr = ReadFileBytes(path, bytes);
    if (FAILED(hr)) return hr;
    try {
        // Zip archives are told by the signature of a local file header, not by the file's
        // extension, so either kind may have any name. The size test keeps short files from
        // matching, and the explicit length makes compare use all four bytes.
        if (bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04", 4) == 0) {
            std::string xml;
            Unzip(path, xml);
            bytes.swap(xml);
        }
        ReadDocument(doc, bytes);
    } catch (const Refusal& r) {
        LogDetail("GdbXmlImport::ReadDocument", r.why);
        return Fail(E_INVALIDARG, kIid, u"The document is not a geodatabase document this platform reads.");
    }
    return S_OK;
}

// --- the workspace definition handed out ---

class Element final : public com::Object<IDataElement, IDataElementType, IDEFeatureDataset, IDESingleObject, IDERelationshipClass> {
public:
    // One class stands for all dataset kinds. It holds a raw pointer into the model, and the
    // shared Document beside it keeps that model alive even after the Definition that made the
    // element is released.
    Element(std::shared_ptr<Document> doc, const DatasetModel* d, LONG id) : m_doc(std::move(doc)), m_d(d), m_id(id) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The class inherits all the interfaces, so the base would grant them for any kind.
        // Refusing those that do not fit lets a client learn the kind by asking, and keeps
        // get_Cardinality from being reached on a table. Tables and feature classes both answer to
        // IDESingleObject.
        if ((riid == IDEFeatureDataset::iid && m_d->kind != Kind::FeatureDataset) ||
            (riid == IDESingleObject::iid && m_d->kind != Kind::Table && m_d->kind != Kind::FeatureClass) ||
            (riid == IDERelationshipClass::iid && m_d->kind != Kind::RelationshipClass)) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }
    HRESULT get_Name(BSTR* name) override { return OutText(m_d->name, name); }
    HRESULT get_ChildCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_d->members.size());
        return S_OK;
    }
    HRESULT get_Child(LONG index, IDataElement** child) override {
        if (!child) return E_POINTER;
        *child = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_d->members.size()) return E_INVALIDARG;
        return com::Guard(IDataElement::iid, [&]() -> HRESULT {
            // Ids number the tree parent first. A feature dataset with id 1 and two members gives
            // them 2 and 3, and the next top-level dataset gets 4, as get_DataElement computes. A
            // new object is made on each call, so compare ids and not pointers.
            auto e = com::MakeObject<Element>(m_doc, &m_d->members[static_cast<size_t>(index)], m_id + index + 1);
            if (!e) return E_OUTOFMEMORY;
            *child = static_cast<IDataElement*>(e.Detach());
            return S_OK;
        });
    }
    HRESULT get_DatasetType(tavoDatasetType* type) override {
        if (!type) return E_POINTER;
        switch (m_d->kind) {
            case Kind::FeatureDataset: *type = tavoDTFeatureDataset; break;
            case Kind::Table: *type = tavoDTTable; break;
            case Kind::FeatureClass: *type = tavoDTFeatureClass; break;
            case Kind::RelationshipClass: *type = tavoDTRelationshipClass; break;
        }
        return S_OK;
    }
    HRESULT get_DatasetID(LONG* id) override {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }
    HRESULT get_MemberCount(LONG* count) override { return get_ChildCount(count); }
    HRESULT get_RowCount(LONGLONG* rows) override {
        if (!rows) return E_POINTER;
        *rows = m_d->rows;
        return S_OK;
    }
    HRESULT get_Cardinality(tavoRelCardinality* cardinality) override {
        if (!cardinality) return E_POINTER;
        *cardinality = static_cast<tavoRelCardinality>(m_d->cardinality);
        return S_OK;
    }
    HRESULT get_IsAttributed(VARIANT_BOOL* attributed) override {
        if (!attributed) return E_POINTER;
        *attributed = m_d->attributed ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    std::shared_ptr<Document> m_doc;
    const DatasetModel* m_d;
    LONG m_id;
};

// Builds the replica object from the model, for both Definition::get_Replica and Maker::Run. The
// chained calls stop at the first failure and leave its code in hr. The caller owns the result,
// and out is written only on full success, so callers start from a null pointer.
HRESULT MakeChildReplica(const ReplicaModel& r, IReplica** out) {
    ComPtr<IReplica> replica;
    HRESULT hr = AfCreateInstance(CLSID_Replica, nullptr, CLSCTX_ALL, IReplica::iid, reinterpret_cast<void**>(&replica));
    if (FAILED(hr)) return hr;
    ComPtr<IReplicaEdit> e(replica.Get());
    if (!e) return E_NOINTERFACE;
    if (FAILED(hr = e->put_ReplicaGuid(r.guid.c_str())) || FAILED(hr = e->put_Name(r.name.c_str())) ||
        FAILED(hr = e->put_Owner(r.owner.c_str())) || FAILED(hr = e->put_Version(r.version.c_str())) ||
        FAILED(hr = e->put_ReplicaRole(static_cast<tavoReplicaRole>(r.role))) || FAILED(hr = e->put_ReplicaType(r.type)) ||
        FAILED(hr = e->put_AccessType(static_cast<tavoReplicaAccessType>(r.access))) ||
        FAILED(hr = e->put_ReplicaState(static_cast<tavoReplicaState>(r.state))) ||
        FAILED(hr = e->put_ReconcilePolicy(r.policy)) || FAILED(hr = e->put_CreationDate(r.created)))
        return hr;
    for (const ReplicaDatasetDef& d : r.datasets) {
        ComPtr<IReplicaDatasetEdit> de;
        hr = AfCreateInstance(CLSID_ReplicaDataset, nullptr, CLSCTX_ALL, IReplicaDatasetEdit::iid, reinterpret_cast<void**>(&de));
        if (FAILED(hr)) return hr;
        // Each dataset is filled in completely before AddDataset hands it to the replica.
        if (FAILED(hr = de->put_Name(d.name.c_str())) || FAILED(hr = de->put_Type(d.type)) ||
            FAILED(hr = de->put_DatasetID(d.datasetId)) || FAILED(hr = de->put_DatabaseName(d.database.c_str())) ||
            FAILED(hr = de->put_OwnerName(d.owner.c_str())) || FAILED(hr = de->put_TargetName(d.targetName.c_str())) ||
            FAILED(hr = e->AddDataset(ComPtr<IReplicaDataset>(de.Get()))))
            return hr;
    }
    *out = replica.Detach();
    return S_OK;
}

class Definition final : public com::Object<IWorkspaceDefinition> {
public:
    explicit Definition(std::shared_ptr<Document> doc) : m_doc(std::move(doc)) {}
    HRESULT get_DomainCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_doc->domains.size());
        return S_OK;
    }
    HRESULT get_DomainName(LONG index, BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_doc->domains.size()) return E_INVALIDARG;
        return OutText(m_doc->domains[static_cast<size_t>(index)].name, name);
    }
    HRESULT get_DataElementCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_doc->datasets.size());
        return S_OK;
    }
    HRESULT get_DataElement(LONG index, IDataElement** element) override {
        if (!element) return E_POINTER;
        *element = nullptr;
        if (index < 0 || static_cast<size_t>(index) >= m_doc->datasets.size()) return E_INVALIDARG;
        return com::Guard(IWorkspaceDefinition::iid, [&]() -> HRESULT {
            // Skips the ids of the datasets before this one, one for the dataset and one for each
            // member. With a feature dataset of two members followed by a table, index 1 gives 1 +
            // 1 + 2 = 4. It must agree with the numbering in Element::get_Child.
            LONG id = 1;
            for (LONG i = 0; i < index; ++i) id += 1 + static_cast<LONG>(m_doc->datasets[static_cast<size_t>(i)].members.size());
            auto e = com::MakeObject<Element>(m_doc, &m_doc->datasets[static_cast<size_t>(index)], id);
            if (!e) return E_OUTOFMEMORY;
            *element = static_cast<IDataElement*>(e.Detach());
            return S_OK;
        });
    }
    HRESULT get_Replica(IGPReplica** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // A document without a replica is no error: the caller gets S_FALSE and a null pointer.
        // S_FALSE passes SUCCEEDED, so test the pointer or compare with S_OK.
        if (!m_doc->replica.present) return S_FALSE;
        return com::Guard(IWorkspaceDefinition::iid, [&]() -> HRESULT {
            ComPtr<IReplica> r;
            HRESULT hr = MakeChildReplica(m_doc->replica, &r);
            if (FAILED(hr)) return hr;
            ComPtr<IGPReplica> child;
            if (FAILED(hr = GDBReplicationUtil::GetChildReplicaFromParentReplica(r, &child))) return hr;
            // The connection string is set here because MakeChildReplica does not carry it.
            child->put_ParentConnectionString(m_doc->replica.parentConnection.c_str());
            *out = child.Detach();
            return S_OK;
        });
    }

private:
    std::shared_ptr<Document> m_doc;
};

// --- making the workspace ---

class Maker {
public:
    // The two interfaces are asked of the workspace here and tested in Run, where a failure can be
    // returned. The document and workspace are borrowed, so both must outlive the Maker.
    Maker(Document& doc, IWorkspace* ws) : m_doc(doc), m_ws(ws), m_fws(ws), m_domains(ws) {}

    // Works in passes because of what each step looks up. It undoes nothing on failure but returns
    // the first error, so the caller must run it inside a transaction and roll back. Meant to run
    // once per Maker.
    HRESULT Run() {
        if (!m_fws || !m_domains) return Fail(E_INVALIDARG, kIid, u"The workspace cannot hold a geodatabase document.");
        HRESULT hr = S_OK;
        for (const DomainModel& d : m_doc.domains)
            if (FAILED(hr = MakeDomain(d))) return hr;
        // Relationship classes are left for the next pass at both levels, since one may name a
        // class that stands later in the document or in another feature dataset.
        for (DatasetModel& d : m_doc.datasets)
            if (d.kind != Kind::RelationshipClass && FAILED(hr = MakeClass(d, nullptr))) return hr;
        for (DatasetModel& d : m_doc.datasets) {
            if (d.kind == Kind::RelationshipClass && FAILED(hr = MakeRelationship(d, nullptr))) return hr;
            // Only feature datasets have members, so for other kinds this loop does nothing. The
            // m_datasets lookup finds the entry MakeClass stored under the same folded name;
            // without it, operator[] would insert a null and the relationship class would be made
            // outside its dataset.
            for (DatasetModel& m : d.members)
                if (m.kind == Kind::RelationshipClass && FAILED(hr = MakeRelationship(m, m_datasets[FoldCase(d.name)])))
                    return hr;
        }
        // The index covers members as well as top-level datasets, so no recursion is needed.
        // Tables load in the order of their folded names, not in document order. Relationship
        // classes can have rows too, which is why this follows the pass that makes them.
        for (auto& [name, d] : m_doc.byName)
            if (d->records && FAILED(hr = LoadRows(*d))) return hr;
        // Comes last, when the datasets and their rows are in place. A workspace without replica
        // support fails only if the document has a replica.
        if (m_doc.replica.present) {
            ComPtr<IReplica> replica;
            if (FAILED(hr = MakeChildReplica(m_doc.replica, &replica))) return hr;
            LONG id = -1;
            ComPtr<IWorkspaceReplicasAdmin> admin(m_ws);
            if (!admin) return Fail(E_INVALIDARG, kIid, u"The workspace cannot hold replicas.");
            if (FAILED(hr = admin->RegisterReplica(replica, &id))) return hr;
        }
        return S_OK;
    }

private:
    HRESULT MakeDomain(const DomainModel& d) {
        ComPtr<IDomain> domain;
        HRESULT hr = AfCreateInstance(d.range ? CLSID_RangeDomain : CLSID_CodedValueDomain, nullptr, CLSCTX_ALL, IDomain::iid,
                                      reinterpret_cast<void**>(&domain));
        if (FAILED(hr)) return hr;
        // The field type is set before the limits or codes, which ReadTyped has already read as
        // that same type.
        if (FAILED(hr = domain->put_Name(d.name.c_str())) || FAILED(hr = domain->put_Description(d.description.c_str())) ||
            FAILED(hr = domain->put_FieldType(d.fieldType)))
            return hr;
        if (d.range) {
            ComPtr<IRangeDomain> range(domain.Get());
            if (FAILED(hr = range->put_MinValue(d.minValue.Get())) || FAILED(hr = range->put_MaxValue(d.maxValue.Get())))
                return hr;
        } else {
            ComPtr<ICodedValueDomain> coded(domain.Get());
            for (const auto& [value, name] : d.codes)
                if (FAILED(hr = coded->AddCode(value.Get(), name.c_str()))) return hr;
        }
        return m_domains->AddDomain(domain);
    }

    // With no reference given, out stays null and the result is S_OK, so callers must accept a
    // null reference.
    HRESULT MakeSpatialReference(const SpatialRef& s, ISpatialReference** out) {
        *out = nullptr;
        if (!s.present) return S_OK;
        ComPtr<ISpatialReferenceFactory> factory;
        HRESULT hr = AfCreateInstance(CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL, ISpatialReferenceFactory::iid,
                                      reinterpret_cast<void**>(&factory));
        if (FAILED(hr)) return hr;
        // Tries the well-known id first, then the text, then settles for an unknown coordinate
        // system. An id of 0 skips straight to the text. An unrecognised reference therefore does
        // not fail the import, though its definition is not kept.
        if (s.wkid > 0 && SUCCEEDED(factory->CreateSpatialReference(s.wkid, out))) return S_OK;
        if (!s.wkt.empty() && SUCCEEDED(factory->CreateSpatialReferenceFromWKT(s.wkt.c_str(), out))) return S_OK;
        return AfCreateInstance(CLSID_UnknownCoordinateSystem, nullptr, CLSCTX_ALL, ISpatialReference::iid,
                                reinterpret_cast<void**>(out));
    }

    HRESULT MakeFields(const std::vector<FieldModel>& models, ComPtr<IFields>& out) {
        ComPtr<IFieldsEdit> fields;
        HRESULT hr = AfCreateInstance(CLSID_Fields, nullptr, CLSCTX_ALL, IFieldsEdit::iid, reinterpret_cast<void**>(&fields));
        if (FAILED(hr)) return hr;
        for (const FieldModel& m : models) {
            ComPtr<IFieldEdit> f;
            if (FAILED(hr = AfCreateInstance(CLSID_Field, nullptr, CLSCTX_ALL, IFieldEdit::iid, reinterpret_cast<void**>(&f))))
                return hr;
            f->put_Name(m.name.c_str());
            f->put_Type(m.type);
            if (!m.alias.empty()) f->put_AliasName(m.alias.c_str());
            f->put_Length(m.length);
            f->put_Precision(m.precision);
            f->put_Scale(m.scale);
            f->put_IsNullable(m.nullable ? VARIANT_TRUE : VARIANT_FALSE);
            f->put_Editable(m.editable ? VARIANT_TRUE : VARIANT_FALSE);
            f->put_Required(m.required ? VARIANT_TRUE : VARIANT_FALSE);
            // An empty value means the document gave no default, so the call is skipped rather
            // than setting an empty one.
            if (m.defaultValue.Type() != VT_EMPTY && FAILED(hr = f->put_DefaultValue(m.defaultValue.Get()))) return hr;
            if (!m.domain.empty()) {
                ComPtr<IDomain> domain;
                // The domain is looked up in the workspace, not in the model. It may come from
                // this document, as Run adds those first, or have been there before; a name found
                // in neither fails the import.
                if (FAILED(hr = m_domains->get_DomainByName(m.domain.c_str(), &domain))) return hr;
                f->putref_Domain(domain);
            }
            if (m.type == tavoFieldTypeGeometry) {
                ComPtr<IGeometryDefEdit> g;
                if (FAILED(hr = AfCreateInstance(CLSID_GeometryDef, nullptr, CLSCTX_ALL, IGeometryDefEdit::iid,
                                                 reinterpret_cast<void**>(&g))))
                    return hr;
                g->put_GeometryType(m.geometryType);
                g->put_HasZ(m.hasZ ? VARIANT_TRUE : VARIANT_FALSE);
                g->put_HasM(m.hasM ? VARIANT_TRUE : VARIANT_FALSE);
                ComPtr<ISpatialReference> sr;
                if (FAILED(hr = MakeSpatialReference(m.sr, &sr))) return hr;
                g->putref_SpatialReference(sr);
                f->putref_GeometryDef(ComPtr<IGeometryDef>(g.Get()));
            }
            // The field goes in only after its type, default, domain and geometry definition are
            // set.
            if (FAILED(hr = fields->AddField(ComPtr<IField>(f.Get())))) return hr;
        }
        out = ComPtr<IFields>(fields.Get());
        return out ? S_OK : E_NOINTERFACE;
    }

    // Must not be called for a relationship class, which would fall through and be created as a
    // plain table; both callers filter them out. A null in means the top level.
    HRESULT MakeClass(DatasetModel& d, IFeatureDataset* in) {
        HRESULT hr;
        if (d.kind == Kind::FeatureDataset) {
            ComPtr<ISpatialReference> sr;
            ComPtr<IFeatureDataset> fd;
            if (FAILED(hr = MakeSpatialReference(d.sr, &sr)) || FAILED(hr = m_fws->CreateFeatureDataset(d.name.c_str(), sr, &fd)))
                return hr;
            // Kept for the relationship pass in Run, which needs the created dataset to add
            // members to.
            m_datasets[FoldCase(d.name)] = fd;
            for (DatasetModel& m : d.members)
                if (m.kind != Kind::RelationshipClass && FAILED(hr = MakeClass(m, fd))) return hr;
            return S_OK;
        }
        ComPtr<IFields> fields;
        if (FAILED(hr = MakeFields(d.fields, fields))) return hr;
        if (d.kind == Kind::FeatureClass) {
            ComPtr<IFeatureClass> fc;
            // A feature class is created by its feature dataset directly. A plain table is created
            // in the workspace and then added to the dataset, so the two branches differ in shape.
            hr = in ? in->CreateFeatureClass(d.name.c_str(), fields, nullptr, nullptr, d.featureType, d.shapeField.c_str(), u"", &fc)
                    : m_fws->CreateFeatureClass(d.name.c_str(), fields, nullptr, nullptr, d.featureType, d.shapeField.c_str(),
                                                u"", &fc);
            return hr;
        }
        ComPtr<ITable> table;
        if (FAILED(hr = m_fws->CreateTable(d.name.c_str(), fields, nullptr, nullptr, u"", &table))) return hr;
        return in ? in->AddDataset(ComPtr<IDataset>(table.Get())) : S_OK;
    }

    HRESULT OpenClass(const std::u16string& name, ComPtr<IObjectClass>& out) {
        ComPtr<ITable> t;
        HRESULT hr = m_fws->OpenTable(name.c_str(), &t);
        if (FAILED(hr)) return hr;
        out = ComPtr<IObjectClass>(t.Get());
        return out ? S_OK : E_NOINTERFACE;
    }

    HRESULT MakeRelationship(DatasetModel& d, IFeatureDataset* in) {
        ComPtr<IObjectClass> origin, destination;
        HRESULT hr;
        // Both ends are opened by name from the workspace, which is why the classes have to be
        // made first. It makes no difference whether they lie inside a feature dataset.
        if (FAILED(hr = OpenClass(d.origin, origin)) || FAILED(hr = OpenClass(d.destination, destination))) return hr;
        ComPtr<IFields> fields;
        if (!d.fields.empty() && FAILED(hr = MakeFields(d.fields, fields))) return hr;
        ComPtr<IRelationshipClass> r;
        // Mind the order of the four keys: both primary keys come first, then both foreign keys,
        // while the model lists them by origin and destination. All are strings, so a swap would
        // compile.
        hr = m_fws->CreateRelationshipClass(
            d.name.c_str(), origin, destination, d.forwardLabel.c_str(), d.backwardLabel.c_str(),
            static_cast<tavoRelCardinality>(d.cardinality), static_cast<tavoRelNotification>(d.notification),
            d.composite ? VARIANT_TRUE : VARIANT_FALSE, d.attributed ? VARIANT_TRUE : VARIANT_FALSE, fields, d.originPK.c_str(),
            d.destinationPK.c_str(), d.originFK.c_str(), d.destinationFK.c_str(), &r);
        if (FAILED(hr)) return hr;
        return in ? in->AddDataset(ComPtr<IDataset>(r.Get())) : S_OK;
    }

    // Inserts a dataset's rows with the ids they have in the document. Values are matched to
    // fields by position alone, so the document must list them in the order of the table's fields.
    HRESULT LoadRows(const DatasetModel& d) {
        ComPtr<ITable> table;
        HRESULT hr = m_fws->OpenTable(d.name.c_str(), &table);
        if (FAILED(hr)) return hr;
        ComPtr<IFields> fields;
        if (FAILED(hr = table->get_Fields(&fields))) return hr;
        LONG n = 0;
        fields->get_FieldCount(&n);
        // Types and spatial references are taken from the table as created, not from the model,
        // and collected once so the row loop does not query the fields again. An entry in refs
        // stays null for fields that are not geometry.
        std::vector<tavoFieldType> types(static_cast<size_t>(n));
        std::vector<ComPtr<ISpatialReference>> refs(static_cast<size_t>(n));
        for (LONG k = 0; k < n; ++k) {
            ComPtr<IField> f;
            if (FAILED(hr = fields->get_Field(k, &f))) return hr;
            f->get_Type(&types[static_cast<size_t>(k)]);
            ComPtr<IGeometryDef> g;
            if (types[static_cast<size_t>(k)] == tavoFieldTypeGeometry && SUCCEEDED(f->get_GeometryDef(&g)) && g)
                g->get_SpatialReference(&refs[static_cast<size_t>(k)]);
        }
        ComPtr<ICursor> cursor;
        if (FAILED(hr = table->Insert(VARIANT_TRUE, &cursor))) return hr;
        ComPtr<ICursorDirectInsert> direct(cursor.Get());
        if (!direct) return E_NOINTERFACE;
        for (XmlElement row = d.records.FirstChild(); row; row = row.Next()) {
            // A fresh buffer for each row means no value can carry over from the row before.
            ComPtr<IRowBuffer> buffer;
            if (FAILED(hr = table->CreateRowBuffer(&buffer))) return hr;
            ComPtr<IRowBufferImpl> impl(buffer.Get());
            if (!impl) return E_NOINTERFACE;
            LONG k = 0;
            for (XmlElement v = row.FirstChild(); v; v = v.Next(), ++k) {
                // Tested before the arrays are indexed. With 5 fields, a sixth value arrives at k
                // = 5 and is refused here, while a row of 4 values leaves k = 4 and is refused
                // after the loop.
                if (k >= n) return Refused("a row holds more values than its table has fields");
                Value value;
                std::string why;
                const auto type = types[static_cast<size_t>(k)];
                hr = ReadValue(v, type, refs[static_cast<size_t>(k)], &value.Get(), why);
                if (hr == E_OUTOFMEMORY) return hr;
                if (FAILED(hr)) return Refused(why);
                // Object and global ids have setters of their own and do not go through SetValue.
                // An object id is required, but a global id that is not text, such as a null, is
                // left unset.
                if (type == tavoFieldTypeOID) {
                    if (value.Type() != VT_I8) return Refused("a row has no object id");
                    hr = impl->SetOID(value.Get().llVal);
                } else if (type == tavoFieldTypeGlobalID) {
                    hr = value.Type() == VT_BSTR ? impl->SetGlobalID(value.Get().bstrVal) : S_OK;
                } else {
                    hr = impl->SetValue(k, value.Get());
                }
                if (FAILED(hr)) return hr;
            }
            if (k != n) return Refused("a row holds fewer values than its table has fields");
            if (FAILED(hr = direct->InsertRowKeepingIds(buffer, nullptr))) return hr;
        }
        // Flush's result is the result of the load, so a failure in writing out rows still fails
        // the import and rolls it back.
        return cursor->Flush();
    }

    // The counterpart of Load's catch for faults found while rows are read: detail to the log, the
    // same general message to the caller. It returns instead of throwing so that ImportWorkspace
    // gets a code and goes on to abort the transaction.
    static HRESULT Refused(const std::string& why) {
        LogDetail("GdbXmlImport::ImportWorkspace", why);
        return Fail(E_INVALIDARG, kIid, u"The document is not a geodatabase document this platform reads.");
    }

    Document& m_doc;
    IWorkspace* m_ws;
    ComPtr<IFeatureWorkspace> m_fws;
    ComPtr<IWorkspaceDomains> m_domains;
    std::map<std::u16string, ComPtr<IFeatureDataset>> m_datasets;
};

class Importer final : public com::Object<IGdbXmlImport> {
public:
    HRESULT ReadDefinition(LPCOLESTR path, IWorkspaceDefinition** definition) override {
        if (!definition) return E_POINTER;
        *definition = nullptr;
        return WithErrorInfo(com::Guard(kIid, [&]() -> HRESULT {
            // Shared, because the definition and the elements made from it may outlive this call.
            // ImportWorkspace can keep its document on the stack, as nothing there refers to it
            // afterwards.
            auto doc = std::make_shared<Document>();
            HRESULT hr = Load(path, *doc);
            if (FAILED(hr)) return hr;
            auto d = com::MakeObject<Definition>(doc);
            if (!d) return com::OutOfMemory(kIid);
            *definition = d.Detach();
            return S_OK;
        }), kIid, u"The document could not be read.");
    }

    HRESULT ImportWorkspace(LPCOLESTR path, IWorkspace* workspace) override {
        if (!workspace) return Fail(E_POINTER, kIid, u"No workspace was given.");
        return WithErrorInfo(com::Guard(kIid, [&]() -> HRESULT {
            Document doc;
            // The document is read and checked before the transaction starts, so a malformed one
            // never touches the workspace. Bad row values are the exception: they show up during
            // the run and are rolled back.
            HRESULT hr = Load(path, doc);
            if (FAILED(hr)) return hr;
            ComPtr<ITransactions> tx(workspace);
            if (!tx) return Fail(E_INVALIDARG, kIid, u"The workspace has no transactions.");
            if (FAILED(hr = tx->StartTransaction())) return hr;
            hr = Maker(doc, workspace).Run();
            // Commits only if all steps succeeded. A failed commit takes the same way out as a
            // failed step and is aborted below.
            if (SUCCEEDED(hr)) hr = tx->CommitTransaction();
            if (FAILED(hr)) {
                // The failing step's error stays the thread's.
                ComPtr<IErrorInfo> info;
                // GetErrorInfo takes the error off the thread, and AbortTransaction may set one of
                // its own. The saved one is put back afterwards, so the caller sees why the import
                // failed and not what the rollback did.
                GetErrorInfo(0, &info);
                tx->AbortTransaction();
                SetErrorInfo(0, info);
                // What the engine refused in the document is the document's fault.
                if (hr != E_OUTOFMEMORY && hr != GDB_E_WORKSPACE_IO && hr != GDB_E_WORKSPACE_BUSY && hr != E_INVALIDARG) {
                    LogDetail("GdbXmlImport::ImportWorkspace", "the workspace refused the document's content");
                    return Fail(E_INVALIDARG, kIid, u"The workspace refused the document's content.");
                }
            }
            return hr;
        }), kIid, u"The document could not be imported.");
    }
};

}  // namespace

// Registers both directions, so a caller needs this one function for export and import alike.
void RegisterGdbXmlClasses(ClassRegistry& registry) {
    RegisterGdbXmlExporter(registry);
    registry.Register(CLSID_GdbXmlImporter, u"tavoGeoDatabaseDistributed.GdbImporter", MakeFactory<Importer>());
}

}  // namespace gdb
