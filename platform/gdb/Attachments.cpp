// Attachments and contingent values of the engine's tables.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/com/ListEnum.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/AttachmentsImpl.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ModelCatalog.h"
#include "platform/gdb/internal/Statement.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "platform/zendar/AttachmentNames.h"

namespace gdb {

namespace {

// Gives a table its attachments and its contingent values, both reached through AttachmentPart,
// which works on the table it is part of. Attachments are a second table tied to the first by a
// relationship class marked as an attachment relationship; AddAttachments creates the pair, and
// the getters find it again through FindAttachmentRelationship, so the catalog and not a member
// here records that attachments exist. Contingent values are rows of one SQLite table shared by
// the classes of the workspace and told apart by ClassID. AddContingentValue creates that table
// when needed, and get_ContingentValues copies the matching rows into an enumerator.
template <typename I>
bool Answer(I* part, REFIID riid, void** ppv) {
    if (riid != I::iid) return false;
    *ppv = part;
    part->AddRef();
    return true;
}

// One row of the table below. A length of 0 means that MakeAttachmentFields sets no length.
struct AttachmentField {
    tavoAttachmentFieldRole role;
    LPCOLESTR name;
    tavoFieldType type;
    LONG length;
};

// The fields of an attachment table in their order: the six every one has, then the
// optional ones.
constexpr AttachmentField c_attachmentFields[] = {
    {tavoAttachmentFieldRoleAttachmentID, c_fnAttachmentTableAttachmentID, tavoFieldTypeOID, 0},
    {tavoAttachmentFieldRoleRelatedObjectID, c_fnAttachmentTableRelObjectID, tavoFieldTypeInteger, 0},
    {tavoAttachmentFieldRoleContentType, c_fnAttachmentTableContentType, tavoFieldTypeString, 150},
    {tavoAttachmentFieldRoleName, c_fnAttachmentTableName, tavoFieldTypeString, 250},
    {tavoAttachmentFieldRoleDataSize, c_fnAttachmentTableDataSize, tavoFieldTypeInteger, 0},
    {tavoAttachmentFieldRoleData, c_fnAttachmentTableData, tavoFieldTypeBlob, 0},
    {tavoAttachmentFieldRoleKeywords, c_fnAttachmentTableKeywords, tavoFieldTypeString, 2048},
    {tavoAttachmentFieldRoleExifInfo, c_fnAttachmentTableExifInfo, tavoFieldTypeBlob, 0},
    {tavoAttachmentFieldRoleTitle, c_fnAttachmentTableTitle, tavoFieldTypeString, 256},
    {tavoAttachmentFieldRoleAltText, c_fnAttachmentTableAltText, tavoFieldTypeString, 2048},
    {tavoAttachmentFieldRoleCaption, c_fnAttachmentTableCaption, tavoFieldTypeString, 2048},
    {tavoAttachmentFieldRoleCredit, c_fnAttachmentTableCredit, tavoFieldTypeString, 256},
};
// Roles serve directly as array indexes in FieldRoleMap, so the roles listed above must lie
// between 0 and the Credit role. A role numbered after Credit needs this count raised, or
// get_FieldRoleMap would write past the array.
constexpr LONG c_roleCount = tavoAttachmentFieldRoleCredit + 1;
// The bits AddAttachments accepts. They must agree with IsOptional and the table above: an
// optional field whose bit is absent here could not be requested.
constexpr LONG c_optionalBits = AttachmentFieldBit(tavoAttachmentFieldRoleKeywords) |
                                AttachmentFieldBit(tavoAttachmentFieldRoleExifInfo) |
                                AttachmentFieldBit(tavoAttachmentFieldRoleTitle) |
                                AttachmentFieldBit(tavoAttachmentFieldRoleAltText) |
                                AttachmentFieldBit(tavoAttachmentFieldRoleCaption) |
                                AttachmentFieldBit(tavoAttachmentFieldRoleCredit);

// Relies on the numbering of the roles: the optional ones start at Keywords, the six fixed ones
// come before it.
bool IsOptional(tavoAttachmentFieldRole role) { return role >= tavoAttachmentFieldRoleKeywords; }

// Builds the field set in the order of c_attachmentFields, leaving out the optional fields whose
// bit is not set. With optionalFields 0 the result has six fields; with just the Title bit it has
// seven, Title last. `out` is assigned after the loop, so a failure on the way leaves it as it
// was.
HRESULT MakeAttachmentFields(LONG optionalFields, ComPtr<IFields>& out) {
    ComPtr<IFieldsEdit> fields;
    if (HRESULT hr = AfCreateInstance(CLSID_Fields, fields); FAILED(hr)) return hr;
    for (const AttachmentField& f : c_attachmentFields) {
        if (IsOptional(f.role) && !(optionalFields & AttachmentFieldBit(f.role))) continue;
        ComPtr<IFieldEdit> edit;
        if (HRESULT hr = AfCreateInstance(CLSID_Field, edit); FAILED(hr)) return hr;
        HRESULT hr = edit->put_Name(f.name);
        if (SUCCEEDED(hr)) hr = edit->put_Type(f.type);
        if (SUCCEEDED(hr) && f.length > 0) hr = edit->put_Length(f.length);
        if (SUCCEEDED(hr) && f.role == tavoAttachmentFieldRoleAttachmentID) hr = edit->put_IsNullable(VARIANT_FALSE);
        if (SUCCEEDED(hr)) hr = fields->AddField(ComPtr<IField>(edit.Get()));
        if (FAILED(hr)) return hr;
    }
    // The fields were filled through the edit interface; the conversion asks the same object for
    // IFields and leaves null if it has none.
    out = ComPtr<IFields>(fields.Get());
    return out ? S_OK : E_NOINTERFACE;
}

// A snapshot of where the attachment fields stand in one table. It is filled by
// AttachmentManager::get_FieldRoleMap and does not follow later changes to the table's fields.
class FieldRoleMap final : public com::Object<IAttachmentFieldRoleMap> {
public:
    LONG m_indexes[c_roleCount];
    FieldRoleMap() {
        // -1 stands for a field the table lacks, which is normal for the optional ones.
        // get_FieldIndex reports it with S_OK, so callers must test the index and not just the
        // result code.
        for (LONG& i : m_indexes) i = -1;
    }
    HRESULT get_FieldIndex(tavoAttachmentFieldRole role, LONG* index) override {
        if (!index) return E_POINTER;
        if (role < 0 || role >= c_roleCount) return E_INVALIDARG;
        *index = m_indexes[role];
        return S_OK;
    }

private:
    // Private, so that the object cannot live on the stack or be deleted directly; its lifetime is
    // left to reference counting.
    ~FieldRoleMap() override = default;
};

// Pairs a table with its attachment table and holds a reference to both, so they outlive the
// caller's own pointers for as long as the manager is held.
class AttachmentManager final : public com::Object<IAttachmentManager, IAttachmentFieldRoles> {
public:
    AttachmentManager(ITable* origin, ITable* attachments) : m_origin(origin), m_attachments(attachments) {}
    HRESULT get_OriginTable(ITable** table) override { return com::HandOut(m_origin.Get(), table); }
    HRESULT get_AttachmentTable(ITable** table) override { return com::HandOut(m_attachments.Get(), table); }
    HRESULT get_FieldRoleMap(IAttachmentFieldRoleMap** map) override {
        if (!map) return E_POINTER;
        *map = nullptr;
        auto m = com::MakeObject<FieldRoleMap>();
        if (!m) return com::OutOfMemory(IAttachmentFieldRoles::iid);
        for (const AttachmentField& f : c_attachmentFields) {
            LONG index = -1;
            // A failed lookup counts as a missing field, not as an error; the index is set again
            // because the call may have written to it.
            if (FAILED(m_attachments->FindField(f.name, &index))) index = -1;
            m->m_indexes[f.role] = index;
        }
        *map = m.Detach();
        return S_OK;
    }

private:
    ~AttachmentManager() override = default;
    ComPtr<ITable> m_origin, m_attachments;
};

class ContingentValue final : public com::Object<IContingentValue> {
public:
    ContingentValue(std::u16string group, LONG subtype) : m_group(std::move(group)), m_subtype(subtype) {}
    HRESULT get_FieldGroupName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = SysAllocStringLen(m_group.data(), static_cast<UINT>(m_group.size()));
        // The caller owns the new string. SysAllocStringLen returns null only when it cannot
        // allocate; an empty name still yields a string.
        return *name ? S_OK : com::OutOfMemory(IContingentValue::iid);
    }
    HRESULT get_SubtypeCode(LONG* code) override {
        if (!code) return E_POINTER;
        *code = m_subtype;
        return S_OK;
    }

private:
    ~ContingentValue() override = default;
    std::u16string m_group;
    LONG m_subtype;
};

using ContingentValueEnum = com::ListEnum<IContingentValue, IEnumContingentValue>;

// IF NOT EXISTS lets AddContingentValue run this before every insert. There is no unique key, so
// adding the same group and subtype twice stores two rows and enumerates two values.
constexpr const char* c_contingentTable =
    "CREATE TABLE IF NOT EXISTS GDB_ContingentValues (ClassID INTEGER NOT NULL, FieldGroup TEXT NOT NULL,"
    " SubtypeCode INTEGER NOT NULL)";

}  // namespace

// Tries the two interfaces in turn. When neither matches, ppv stays untouched and no reference is
// added.
bool AttachmentPart::Query(REFIID riid, void** ppv) {
    return Answer<ITableAttachments>(this, riid, ppv) || Answer<IContingentValues>(this, riid, ppv);
}

// Has three outcomes that callers must keep apart: S_OK with the relationship class, S_FALSE with
// null when the table has no attachments, or a failure code.
HRESULT AttachmentPart::FindAttachmentRelationship(IRelationshipClass** relationshipClass) {
    *relationshipClass = nullptr;
    if (HRESULT hr = m_table->CheckUsable(ITableAttachments::iid); FAILED(hr)) return hr;
    Workspace* ws = m_table->GetWorkspace();
    std::vector<RelDef> defs;
    HRESULT hr = model::RelationshipsOf(ws->Db(), m_table->Def()->id, tavoRelRoleOrigin, defs);
    if (FAILED(hr)) return Fail(hr, ITableAttachments::iid, u"The catalog of the workspace could not be read.");
    // The first match wins. The originId test keeps a table that is merely the destination, such
    // as an attachment table itself, from counting as one that has attachments.
    for (const RelDef& d : defs)
        if (d.attachment && d.originId == m_table->Def()->id)
            return ws->OpenRelationshipClassIn(m_table->Version(), d.name.c_str(), relationshipClass);
    return S_FALSE;
}

HRESULT AttachmentPart::get_HasAttachments(VARIANT_BOOL* hasAttachments) {
    if (!hasAttachments) return E_POINTER;
    *hasAttachments = VARIANT_FALSE;
    return m_table->Call(ITableAttachments::iid, [&]() -> HRESULT {
        ComPtr<IRelationshipClass> rel;
        HRESULT hr = FindAttachmentRelationship(&rel);
        // S_FALSE passes this test on purpose: it is the plain answer "no" and becomes
        // VARIANT_FALSE with S_OK.
        if (FAILED(hr)) return hr;
        *hasAttachments = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT AttachmentPart::get_AttachmentManager(IAttachmentManager** manager) {
    if (!manager) return E_POINTER;
    *manager = nullptr;
    return m_table->Call(ITableAttachments::iid, [&]() -> HRESULT {
        ComPtr<IRelationshipClass> rel;
        HRESULT hr = FindAttachmentRelationship(&rel);
        // Unlike get_HasAttachments this hands S_FALSE on, so a table without attachments gives
        // S_FALSE and a null manager.
        if (hr != S_OK) return hr;
        ComPtr<IObjectClass> destination;
        if (hr = rel->get_DestinationClass(&destination); FAILED(hr)) return hr;
        ComPtr<ITable> attachments(destination.Get());
        if (!attachments) return Fail(E_FAIL, ITableAttachments::iid, u"The attachment table could not be opened.");
        auto m = com::MakeObject<AttachmentManager>(static_cast<ITable*>(m_table), attachments.Get());
        if (!m) return com::OutOfMemory(ITableAttachments::iid);
        *manager = static_cast<IAttachmentManager*>(m.Detach());
        return S_OK;
    });
}

HRESULT AttachmentPart::AddAttachments(LONG optionalFields) {
    // Bits of the six fixed fields are refused too, since those fields are added regardless:
    // passing the bit of the Name role gives E_INVALIDARG.
    if (optionalFields & ~c_optionalBits)
        return Fail(E_INVALIDARG, ITableAttachments::iid, u"Only the optional attachment fields can be chosen.");
    Workspace* ws = m_table->GetWorkspace();
    return m_table->Call(ITableAttachments::iid, [&]() -> HRESULT {
        const TableDef& def = *m_table->Def();
        // The object id field becomes the key of the relationship below, so a table without one
        // cannot be an origin.
        if (def.oidIndex < 0 || def.type == tavoDTRelationshipClass)
            return Fail(E_INVALIDARG, ITableAttachments::iid, u"Only a class with object ids can have attachments.");
        ComPtr<IRelationshipClass> existing;
        HRESULT hr = FindAttachmentRelationship(&existing);
        // S_OK means attachments already exist. The call then changes nothing and returns S_FALSE,
        // even if optionalFields asks for fields the existing table lacks.
        if (hr != S_FALSE) return FAILED(hr) ? hr : S_FALSE;
        ComPtr<IWorkspace> workspace;
        if (hr = m_table->get_Workspace(&workspace); FAILED(hr)) return hr;
        ComPtr<IFeatureWorkspace> fws(workspace.Get());
        if (!fws) return E_NOINTERFACE;
        ComPtr<IFields> fields;
        if (hr = MakeAttachmentFields(optionalFields, fields); FAILED(hr)) return hr;
        // A class named Roads gets the table Roads__ATTACH and the relationship class
        // Roads__ATTACHREL.
        const std::u16string tableName = def.name + u"__ATTACH";
        const std::u16string relName = def.name + u"__ATTACHREL";
        const std::u16string oidName = def.fields[static_cast<size_t>(def.oidIndex)].name;
        // The steps belong in one write: a table without its marked relationship would not be
        // found by FindAttachmentRelationship. The first failing step returns its code and the
        // later ones do not run.
        return ws->WriteWhole(ITableAttachments::iid, "Table::AddAttachments", u"The attachments could not be added.",
                              [&]() -> HRESULT {
                                  ComPtr<ITable> attachments;
                                  HRESULT h = fws->CreateTable(tableName.c_str(), fields.Get(), nullptr, nullptr, u"",
                                                               &attachments);
                                  if (FAILED(h)) return h;
                                  ComPtr<IRelationshipClass> rel;
                                  // Ties the origin's object id to the related object field of the
                                  // attachment table: the attachments of object 7 are the rows
                                  // holding 7 there.
                                  h = fws->CreateRelationshipClass(
                                      relName.c_str(), static_cast<IObjectClass*>(m_table),
                                      ComPtr<IObjectClass>(attachments.Get()).Get(), u"attachments", u"object",
                                      tavoRelCardinalityOneToMany, tavoRelNotificationNone, VARIANT_TRUE, VARIANT_FALSE,
                                      nullptr, oidName.c_str(), u"", c_fnAttachmentTableRelObjectID, u"", &rel);
                                  if (FAILED(h)) return h;
                                  ComPtr<IAttachmentRelationship> flag(rel.Get());
                                  if (!flag) return E_NOINTERFACE;
                                  if (h = flag->put_IsAttachmentRelationship(VARIANT_TRUE); FAILED(h)) return h;
                                  // A feature class's attachments join its feature dataset.
                                  ComPtr<IFeatureDataset> dataset;
                                  // Without a dataset to join, both new classes stay where they
                                  // were created.
                                  if (m_table->IsFeatureClass() && m_table->get_FeatureDataset(&dataset) == S_OK &&
                                      dataset) {
                                      if (h = dataset->AddDataset(ComPtr<IDataset>(attachments.Get()).Get()); FAILED(h))
                                          return h;
                                      if (h = dataset->AddDataset(ComPtr<IDataset>(rel.Get()).Get()); FAILED(h))
                                          return h;
                                  }
                                  return S_OK;
                              });
    });
}

HRESULT AttachmentPart::get_ContingentValues(IEnumContingentValue** values) {
    if (!values) return E_POINTER;
    *values = nullptr;
    return m_table->Call(IContingentValues::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_table->CheckUsable(IContingentValues::iid); FAILED(hr)) return hr;
        auto e = com::MakeObject<ContingentValueEnum>();
        if (!e) return com::OutOfMemory(IContingentValues::iid);
        Connection& db = m_table->GetWorkspace()->Db();
        Statement exists;
        // The table is absent until a first value has been added, and preparing a SELECT on a
        // missing table fails. Asking sqlite_master first turns that case into an empty
        // enumerator.
        if (db.Prepare(u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'GDB_ContingentValues'", exists) !=
            SQLITE_OK)
            return Fail(E_FAIL, IContingentValues::iid, u"The catalog of the workspace could not be read.");
        // rc carries through to the check after the loop. SQLITE_DONE here means no such table;
        // otherwise the loop overwrites rc until the rows run out. Two rows give ROW, ROW, DONE,
        // and any other ending is an error.
        int rc = sqlite3_step(exists.Get());
        if (rc == SQLITE_ROW) {
            Statement s;
            if (db.Prepare(u"SELECT FieldGroup, SubtypeCode FROM GDB_ContingentValues WHERE ClassID = ? ORDER BY rowid",
                           s) != SQLITE_OK)
                return Fail(E_FAIL, IContingentValues::iid, u"The catalog of the workspace could not be read.");
            sqlite3_bind_int64(s.Get(), 1, m_table->Def()->id);
            while ((rc = sqlite3_step(s.Get())) == SQLITE_ROW) {
                const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(s.Get(), 0));
                // Copied at once, because SQLite's pointer is valid only until the next step of
                // the statement.
                std::u16string group(text ? text : u"");
                auto v = com::MakeObject<ContingentValue>(std::move(group), sqlite3_column_int(s.Get(), 1));
                if (!v) return com::OutOfMemory(IContingentValues::iid);
                e->m_items.emplace_back(static_cast<IContingentValue*>(v.Get()));
            }
        }
        if (rc != SQLITE_DONE) return Fail(E_FAIL, IContingentValues::iid, u"The catalog of the workspace could not be read.");
        *values = e.Detach();
        return S_OK;
    });
}

HRESULT AttachmentPart::AddContingentValue(LPCOLESTR fieldGroupName, LONG subtypeCode) {
    if (TextView(fieldGroupName).empty())
        return Fail(E_INVALIDARG, IContingentValues::iid, u"A contingent value needs the name of its field group.");
    Workspace* ws = m_table->GetWorkspace();
    return m_table->Call(IContingentValues::iid, [&]() -> HRESULT {
        if (HRESULT hr = m_table->CheckUsable(IContingentValues::iid); FAILED(hr)) return hr;
        // This callback returns SQLite codes, not HRESULTs, and reports success as SQLITE_OK.
        return ws->WriteStep(IContingentValues::iid, "Table::AddContingentValue",
                             u"The contingent value could not be written.", [&]() -> int {
                                 int rc = ws->Db().Exec(c_contingentTable);
                                 if (rc != SQLITE_OK) return rc;
                                 Statement s;
                                 rc = ws->Db().Prepare(
                                     u"INSERT INTO GDB_ContingentValues (ClassID, FieldGroup, SubtypeCode) VALUES (?, ?, ?)", s);
                                 if (rc != SQLITE_OK) return rc;
                                 std::u16string_view group = TextView(fieldGroupName);
                                 sqlite3_bind_int64(s.Get(), 1, m_table->Def()->id);
                                 // The length is in bytes, two for each UTF-16 unit: a name of 4
                                 // units binds 8. SQLITE_TRANSIENT makes SQLite take its own copy
                                 // of the caller's text.
                                 sqlite3_bind_text16(s.Get(), 2, group.data(), static_cast<int>(group.size() * 2),
                                                     SQLITE_TRANSIENT);
                                 sqlite3_bind_int(s.Get(), 3, subtypeCode);
                                 rc = sqlite3_step(s.Get());
                                 // A finished INSERT steps to SQLITE_DONE, which is not zero and
                                 // would read as an error unless mapped to SQLITE_OK.
                                 return rc == SQLITE_DONE ? SQLITE_OK : rc;
                             });
    });
}

}  // namespace gdb
