#include "platform/gdb/internal/ServerCatalog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/gdb/MemoryBlob.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/MemoryBlobImpl.h"
#include "platform/gdb/internal/NamesImpl.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/Text.h"
#include "platform/geometry/Wkb.h"

namespace gdb::server {

namespace {

// Catalog texts compare without case, as SQLite's NOCASE compares them (a nondeterministic
// ICU collation of the geodatabase's own).
const char* const kCatalogSchema[] = {
    "CREATE COLLATION gdb_nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false)",
    "CREATE TABLE gdb_items ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " name text COLLATE gdb_nocase NOT NULL UNIQUE,"
    " owner text COLLATE gdb_nocase NOT NULL DEFAULT '',"
    " type integer NOT NULL,"
    " uuid uuid NOT NULL UNIQUE,"
    " clsid text, extclsid text, configkeyword text,"
    " oidfield text, oid64 integer NOT NULL DEFAULT 0, globalidfield text,"
    " aliasname text, subtypefield text, defaultsubtype integer NOT NULL DEFAULT 0)",
    "CREATE TABLE gdb_fields ("
    " itemid bigint NOT NULL REFERENCES gdb_items(id) ON DELETE CASCADE,"
    " position integer NOT NULL,"
    " name text COLLATE gdb_nocase NOT NULL,"
    " type integer NOT NULL, isnullable integer NOT NULL, length integer NOT NULL,"
    " precision integer NOT NULL, scale integer NOT NULL, editable integer NOT NULL,"
    " required integer NOT NULL, defaultvalue text, aliasname text, modelname text, domainname text,"
    " hasgeometrydef integer NOT NULL DEFAULT 0, geometrytype integer, hasz integer, hasm integer,"
    " PRIMARY KEY (itemid, position), UNIQUE (itemid, name))",
    "CREATE TABLE gdb_subtypes ("
    " itemid bigint NOT NULL, code integer NOT NULL, name text NOT NULL, PRIMARY KEY (itemid, code))",
    "CREATE TABLE gdb_subtypedefaults ("
    " itemid bigint NOT NULL, code integer NOT NULL, fieldname text COLLATE gdb_nocase NOT NULL,"
    " defaultvalue text, domainname text, PRIMARY KEY (itemid, code, fieldname))",
    "CREATE TABLE gdb_domains ("
    " name text COLLATE gdb_nocase NOT NULL PRIMARY KEY, type integer NOT NULL, fieldtype integer NOT NULL,"
    " description text, minvalue text, maxvalue text)",
    "CREATE TABLE gdb_codedvalues ("
    " domainname text COLLATE gdb_nocase NOT NULL, position integer NOT NULL, code text, name text NOT NULL,"
    " PRIMARY KEY (domainname, position))",
    // The mark of a geodatabase: its catalog's version.
    "CREATE TABLE gdb_geodatabase (catalogversion integer NOT NULL)",
    "INSERT INTO gdb_geodatabase VALUES (1)",
};

std::u16string QuotedSchema(const std::string& geodatabase) { return QuoteIdentifier(Utf8ToUtf16(geodatabase)); }

HRESULT Invalid(const char16_t* text) { return Fail(E_INVALIDARG, IWorkspaceFactory::iid, text); }

// The text of a property; false when absent or not text.
bool TextProperty(IPropertySet* set, const char16_t* name, std::u16string& out) {
    Value v;
    if (FAILED(set->GetProperty(name, &v))) {
        SetErrorInfo(0, nullptr);
        return false;
    }
    if (v.Type() != VT_BSTR) return false;
    out.assign(v.Get().bstrVal, SysStringLen(v.Get().bstrVal));
    return true;
}

bool Utf8Of(std::u16string_view text, std::string& out) {
    return text.find(u'\0') == std::u16string_view::npos && Utf16ToUtf8Strict(text, out);
}

bool HoldsSecret(std::u16string_view name) {
    std::u16string upper(name);
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    for (const char16_t* word : {u"PASSWORD", u"TOKEN", u"SECRET"})
        if (upper.find(word) != std::u16string::npos) return true;
    return false;
}

}  // namespace

bool NamesServer(IPropertySet* connection) {
    if (!connection) return false;
    for (const char16_t* name : {u"SERVER", u"INSTANCE"}) {
        std::u16string t;
        if (TextProperty(connection, name, t) && !Trim(t).empty()) return true;
    }
    return false;
}

HRESULT ReadAddress(IPropertySet* connection, std::u16string_view geodatabase, ServerAddress& out) {
    out = ServerAddress{};
    if (!connection) return Fail(E_POINTER, IWorkspaceFactory::iid, u"No connection properties were given.");
    std::u16string server, instance, database, user, password, gdb;
    TextProperty(connection, u"SERVER", server);
    TextProperty(connection, u"INSTANCE", instance);
    TextProperty(connection, u"DATABASE", database);
    TextProperty(connection, u"USER", user);
    TextProperty(connection, u"PASSWORD", password);
    if (!geodatabase.empty()) gdb = geodatabase;
    else if (!TextProperty(connection, u"GEODATABASE", gdb) || Trim(gdb).empty()) gdb = database;
    instance = std::u16string(Trim(instance));
    if (!instance.empty() && (instance.size() > 5 || instance.find_first_not_of(u"0123456789") != std::u16string::npos))
        return Invalid(u"The instance of the connection properties is not a port number.");
    if (Trim(database).empty()) return Invalid(u"The connection properties name no database.");
    if (!IsValidName(gdb)) return Invalid(u"The geodatabase's name is not a valid name.");
    if (!Utf8Of(Trim(server), out.host) || !Utf8Of(instance, out.port) || !Utf8Of(database, out.database) ||
        !Utf8Of(user, out.user) || !Utf8Of(password, out.password) || !Utf8Of(StorageName(gdb), out.geodatabase))
        return Invalid(u"A connection property holds text the server cannot take.");
    return S_OK;
}

HRESULT PublicProperties(IPropertySet* connection, IPropertySet** out) {
    *out = nullptr;
    ComPtr<IPropertySet> kept;
    HRESULT hr = CreatePropertySet(nullptr, IPropertySet::iid, reinterpret_cast<void**>(&kept));
    if (FAILED(hr)) return hr;
    VARIANT names, values;
    VariantInit(&names);
    VariantInit(&values);
    hr = connection->GetAllProperties(&names, &values);
    if (SUCCEEDED(hr) && names.vt == (VT_ARRAY | VT_VARIANT) && values.vt == (VT_ARRAY | VT_VARIANT)) {
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(names.parray, 1, &lower);
        SafeArrayGetUBound(names.parray, 1, &upper);
        for (LONG i = lower; SUCCEEDED(hr) && i <= upper; ++i) {
            Value name, value;
            if (FAILED(hr = SafeArrayGetElement(names.parray, &i, &name))) break;
            if (FAILED(hr = SafeArrayGetElement(values.parray, &i, &value))) break;
            if (name.Type() != VT_BSTR || HoldsSecret(std::u16string_view(name.Get().bstrVal, SysStringLen(name.Get().bstrVal))))
                continue;
            hr = kept->SetProperty(name.Get().bstrVal, value.Get());
        }
    }
    VariantClear(&names);
    VariantClear(&values);
    if (FAILED(hr)) return hr;
    *out = kept.Detach();
    return S_OK;
}

std::u16string StorageName(std::u16string_view name) {
    std::u16string s(name);
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return s;
}

HRESULT CreateGeodatabase(ServerConnection& db, const std::string& geodatabase) {
    const char* source = "WorkspaceFactory::Create";
    ServerParameters p;
    p.Utf8(geodatabase);
    ServerResult found;
    HRESULT hr = db.Run("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", &p, &found);
    if (FAILED(hr)) return db.Fail(hr, IWorkspaceFactory::iid, source, u"The geodatabase could not be created.");
    if (found.Rows() > 0) return Fail(GDB_E_WORKSPACE_EXISTS, IWorkspaceFactory::iid, u"A geodatabase of that name exists already.");
    if (FAILED(hr = db.Begin())) return db.Fail(hr, IWorkspaceFactory::iid, source, u"The geodatabase could not be created.");
    hr = db.Run(u"CREATE SCHEMA " + QuotedSchema(geodatabase));
    ServerParameters path;
    path.Utf8(ToUtf8(QuotedSchema(geodatabase)));
    // The catalog's statements name no schema: they run with the new one as the only path.
    if (SUCCEEDED(hr)) hr = db.Run("SELECT set_config('search_path', $1, true)", &path);
    for (const char* sql : kCatalogSchema)
        if (SUCCEEDED(hr)) hr = db.Run(std::string_view(sql));
    if (SUCCEEDED(hr)) hr = db.Commit();
    if (FAILED(hr)) {
        HRESULT failed = db.Fail(hr, IWorkspaceFactory::iid, source, u"The geodatabase could not be created.");
        if (db.InServerTransaction()) db.Rollback();
        return failed;
    }
    return S_OK;
}

HRESULT VerifyGeodatabase(ServerConnection& db, const std::string& geodatabase) {
    ServerParameters p;
    p.Utf8(geodatabase);
    ServerResult r;
    HRESULT hr = db.Run(
        "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = $1 "
        "AND tablename IN ('gdb_items', 'gdb_fields', 'gdb_geodatabase')",
        &p, &r);
    if (FAILED(hr)) return db.Fail(hr, IWorkspaceFactory::iid, "WorkspaceFactory::Open", u"The workspace could not be opened.");
    if (r.Rows() != 1 || r.Int64(0, 0) != 3)
        return Fail(GDB_E_NOT_A_WORKSPACE, IWorkspaceFactory::iid, u"The database holds no such geodatabase.");
    return S_OK;
}

HRESULT DropGeodatabase(ServerConnection& db, const std::string& geodatabase) {
    HRESULT hr = db.Run(u"DROP SCHEMA IF EXISTS " + QuotedSchema(geodatabase) + u" CASCADE");
    return FAILED(hr) ? db.Fail(hr, IWorkspace::iid, "Workspace::Delete", u"The geodatabase could not be deleted.") : S_OK;
}

// --- tables ---

namespace {

const char16_t* ServerDeclaration(tavoFieldType type) {
    switch (type) {
        case tavoFieldTypeSmallInteger: return u"smallint";
        case tavoFieldTypeInteger: return u"integer";
        case tavoFieldTypeSingle: return u"real";
        case tavoFieldTypeDouble: return u"double precision";
        case tavoFieldTypeString: return u"text";
        case tavoFieldTypeDate: return u"timestamp(3) without time zone";
        case tavoFieldTypeOID: return u"bigint";
        case tavoFieldTypeGUID:
        case tavoFieldTypeGlobalID: return u"uuid";
        default: return u"bytea";  // geometry, blob, raster, XML
    }
}

std::u16string GuidText(REFCLSID g) {
    if (g == GUID_NULL) return {};
    OLECHAR t[39];
    StringFromGUID2(g, t, 39);
    return std::u16string(t, 38);
}

void TextOrNull(ServerParameters& p, const std::u16string& t) {
    if (t.empty() || !p.Text(t)) p.Null();
}

// A default or domain value in its stored text: the server's text of its storage form.
HRESULT ValueText(const FieldDef& field, const VARIANT& v, ServerParameters& p) {
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
        p.Null();
        return S_OK;
    }
    ServerParameters one;
    HRESULT hr = BindValue(one, field, v);
    if (FAILED(hr)) return hr;
    // Bytes are kept in the server's hex text of a bytea.
    if (!one.BinaryAt(0)) {
        p.Utf8(one.ValueAt(0));
        return S_OK;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text = "\\x";
    for (unsigned char c : one.ValueAt(0)) {
        text += kHex[c >> 4];
        text += kHex[c & 15];
    }
    p.Utf8(std::move(text));
    return S_OK;
}

}  // namespace

std::u16string TableName(const TableDef& def) {
    std::u16string table = QuoteIdentifier(StorageName(def.name));
    return def.owner.empty() ? table : QuoteIdentifier(StorageName(def.owner)) + u"." + table;
}

HRESULT CreateOwnerSchema(ServerConnection& db, std::u16string_view owner) {
    if (!IsValidName(owner)) return Fail(GDB_E_INVALID_NAME, IWorkspace::iid, u"The owner's name is not a valid name.");
    HRESULT hr = db.Run(u"CREATE SCHEMA IF NOT EXISTS " + QuoteIdentifier(StorageName(owner)));
    return FAILED(hr) ? db.Fail(hr, IWorkspace::iid, "Workspace::CreateTable", u"The owner's schema could not be made.") : S_OK;
}

HRESULT ReadableSchemas(ServerConnection& db, const std::string& geodatabase, std::vector<std::string>& out) {
    out.assign(1, geodatabase);
    ServerResult owners;
    HRESULT hr = db.Run("SELECT DISTINCT owner FROM gdb_items WHERE owner <> ''", nullptr, &owners);
    if (FAILED(hr)) return hr;
    for (int r = 0; r < owners.Rows(); ++r) out.push_back(ToUtf8(StorageName(owners.Text(r, 0))));
    return S_OK;
}

std::u16string CreateTableSql(const TableDef& def) {
    std::u16string sql = u"CREATE TABLE " + TableName(def) + u" (";
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& f = def.fields[i];
        if (i) sql += u", ";
        sql += QuoteIdentifier(StorageName(f.name));
        if (f.type == tavoFieldTypeOID) {
            // ALWAYS: an id is the sequence's only, never one a caller writes.
            sql += u" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
            continue;
        }
        sql += u" ";
        sql += ServerDeclaration(f.type);
        if (!f.nullable) sql += u" NOT NULL";
        if (f.type == tavoFieldTypeGlobalID) sql += u" UNIQUE";
    }
    sql += u")";
    return sql;
}

HRESULT Insert(ServerConnection& db, TableDef& def) {
    ServerParameters p;
    TextOrNull(p, def.name);
    if (!p.Text(def.owner)) p.Utf8("");
    p.Int64(def.type);
    TextOrNull(p, def.guid);
    TextOrNull(p, GuidText(def.clsid));
    TextOrNull(p, GuidText(def.extClsid));
    TextOrNull(p, def.configKeyword);
    TextOrNull(p, def.oidIndex >= 0 ? def.fields[static_cast<size_t>(def.oidIndex)].name : u"");
    p.Int64(def.oid64 ? 1 : 0);
    TextOrNull(p, def.globalIdIndex >= 0 ? def.fields[static_cast<size_t>(def.globalIdIndex)].name : u"");
    TextOrNull(p, def.alias);
    ServerResult id;
    HRESULT hr = db.Run(
        "INSERT INTO gdb_items (name, owner, type, uuid, clsid, extclsid, configkeyword, oidfield, oid64, "
        "globalidfield, aliasname) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) RETURNING id",
        &p, &id);
    if (FAILED(hr)) return hr;
    def.id = id.Int64(0, 0);
    for (size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& f = def.fields[i];
        p.Clear();
        p.Int64(def.id);
        p.Int64(static_cast<LONGLONG>(i));
        TextOrNull(p, f.name);
        p.Int64(f.type);
        p.Int64(f.nullable);
        p.Int64(f.length);
        p.Int64(f.precision);
        p.Int64(f.scale);
        p.Int64(f.editable);
        p.Int64(f.required);
        if (FAILED(hr = ValueText(f, f.defaultValue.Get(), p))) return hr;
        TextOrNull(p, f.alias);
        TextOrNull(p, f.modelName);
        TextOrNull(p, f.domainName);
        p.Int64(f.hasGeometryDef);
        if (f.hasGeometryDef) {
            p.Int64(f.geometryType);
            p.Int64(f.hasZ);
            p.Int64(f.hasM);
        } else {
            p.Null();
            p.Null();
            p.Null();
        }
        // Defaults of byte fields go as bytes; the column keeps the server's text of them.
        hr = db.Run(
            "INSERT INTO gdb_fields (itemid, position, name, type, isnullable, length, precision, scale, editable, "
            "required, defaultvalue, aliasname, modelname, domainname, hasgeometrydef, geometrytype, hasz, hasm) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11::text, $12, $13, $14, $15, $16, $17, $18)",
            &p);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT Load(ServerConnection& db, std::u16string_view name, TableDef& def) {
    ServerParameters p;
    if (!p.Text(name)) return S_FALSE;
    ServerResult item;
    HRESULT hr = db.Run(
        "SELECT id, name, owner, type, '{' || upper(uuid::text) || '}', clsid, extclsid, configkeyword, oidfield, "
        "oid64, globalidfield, aliasname FROM gdb_items WHERE name = $1",
        &p, &item);
    if (FAILED(hr)) return hr;
    if (item.Rows() == 0) return S_FALSE;
    auto guid = [&](int col) {
        CLSID g = GUID_NULL;
        std::u16string t = item.Text(0, col);
        if (!t.empty()) CLSIDFromString(t.c_str(), &g);
        return g;
    };
    def.id = item.Int64(0, 0);
    def.name = item.Text(0, 1);
    def.owner = item.Text(0, 2);
    def.type = static_cast<tavoDatasetType>(item.Int64(0, 3));
    def.guid = item.Text(0, 4);
    def.clsid = guid(5);
    def.extClsid = guid(6);
    def.configKeyword = item.Text(0, 7);
    std::u16string oidName = item.Text(0, 8);
    def.oid64 = item.Int64(0, 9) != 0;
    std::u16string gidName = item.Text(0, 10);
    def.alias = item.Text(0, 11);

    p.Clear();
    p.Int64(def.id);
    ServerResult fields;
    hr = db.Run(
        "SELECT name, type, isnullable, length, precision, scale, editable, required, defaultvalue, aliasname, "
        "modelname, domainname, hasgeometrydef, geometrytype, hasz, hasm FROM gdb_fields WHERE itemid = $1 "
        "ORDER BY position",
        &p, &fields);
    if (FAILED(hr)) return hr;
    def.fields.clear();
    for (int r = 0; r < fields.Rows(); ++r) {
        FieldDef f;
        f.name = fields.Text(r, 0);
        f.type = static_cast<tavoFieldType>(fields.Int64(r, 1));
        f.nullable = fields.Int64(r, 2) != 0;
        f.length = static_cast<LONG>(fields.Int64(r, 3));
        f.precision = static_cast<LONG>(fields.Int64(r, 4));
        f.scale = static_cast<LONG>(fields.Int64(r, 5));
        f.editable = fields.Int64(r, 6) != 0;
        f.required = fields.Int64(r, 7) != 0;
        if (!fields.IsNull(r, 8) && FAILED(hr = ReadValue(fields, r, 8, f, def.oid64, &f.defaultValue))) return hr;
        f.alias = fields.Text(r, 9);
        f.modelName = fields.Text(r, 10);
        f.domainName = fields.Text(r, 11);
        f.hasGeometryDef = fields.Int64(r, 12) != 0;
        f.geometryType = static_cast<tavoGeometryType>(fields.Int64(r, 13));
        f.hasZ = fields.Int64(r, 14) != 0;
        f.hasM = fields.Int64(r, 15) != 0;
        def.fields.push_back(std::move(f));
    }
    def.oidIndex = oidName.empty() ? -1 : def.FindField(oidName);
    def.globalIdIndex = gidName.empty() ? -1 : def.FindField(gidName);
    return S_OK;
}

// --- values ---

namespace {

HRESULT NoServerText(const FieldDef& field) {
    std::u16string text = u"The text for field " + field.name +
                          u" holds a lone surrogate or a NUL character, which the database server cannot store.";
    return Fail(E_INVALIDARG, IRowBuffer::iid, text.c_str());
}

HRESULT BadStored(const FieldDef& field) {
    std::u16string text = u"The value stored in field " + field.name + u" is not of the field's type.";
    return Fail(GDB_E_BAD_STORED_VALUE, IRow::iid, text.c_str());
}

}  // namespace

HRESULT BindValue(ServerParameters& p, const FieldDef& field, const VARIANT& v) {
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
        p.Null();
        return S_OK;
    }
    switch (field.type) {
        case tavoFieldTypeSmallInteger:
        case tavoFieldTypeInteger:
        case tavoFieldTypeOID:
            if (v.vt == VT_I2) p.Int64(v.iVal);
            else if (v.vt == VT_I4) p.Int64(v.lVal);
            else if (v.vt == VT_I8) p.Int64(v.llVal);
            else return DISP_E_TYPEMISMATCH;
            return S_OK;
        case tavoFieldTypeSingle:
        case tavoFieldTypeDouble:
            if (v.vt == VT_R4) p.Double(v.fltVal);
            else if (v.vt == VT_R8) p.Double(v.dblVal);
            else return DISP_E_TYPEMISMATCH;
            return S_OK;
        case tavoFieldTypeString:
            if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
            if (!p.Text(std::u16string_view(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal))))
                return NoServerText(field);
            return S_OK;
        case tavoFieldTypeGUID:
        case tavoFieldTypeGlobalID: {
            if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
            char16_t braced[39];
            if (!NormalizeGuidText(v.bstrVal, SysStringLen(v.bstrVal), braced)) return DISP_E_TYPEMISMATCH;
            p.Utf8(ToUtf8(std::u16string_view(braced + 1, 36)));
            return S_OK;
        }
        case tavoFieldTypeDate: {
            if (v.vt != VT_DATE) return DISP_E_TYPEMISMATCH;
            char16_t text[24];
            if (!DateToText(v.date, text)) return DISP_E_OVERFLOW;
            p.Utf8(ToUtf8(std::u16string_view(text, 23)));
            return S_OK;
        }
        case tavoFieldTypeGeometry: {
            ComPtr<IGeometry> shape(v.vt == VT_UNKNOWN ? v.punkVal : nullptr);
            if (!shape) return DISP_E_TYPEMISMATCH;
            std::vector<uint8_t> wkb;
            HRESULT hr = geometry::ExportToWkb(shape, wkb);
            if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
            p.Bytes(wkb.data(), wkb.size());
            return S_OK;
        }
        default: {  // blob, raster, XML
            if (v.vt == VT_UNKNOWN) {
                ComPtr<IMemoryBlob> blob(v.punkVal);
                if (!blob) return DISP_E_TYPEMISMATCH;
                void* data = nullptr;
                ULONG size = 0;
                HRESULT hr = blob->GetRawData(&data, &size);
                if (FAILED(hr)) return hr;
                p.Bytes(data, size);
                return S_OK;
            }
            if (v.vt == (VT_ARRAY | VT_UI1)) {
                SAFEARRAY* sa = v.parray;
                if (!sa) {
                    p.Bytes("", 0);
                    return S_OK;
                }
                if (SafeArrayGetDim(sa) != 1) return DISP_E_TYPEMISMATCH;
                void* data = nullptr;
                HRESULT hr = SafeArrayAccessData(sa, &data);
                if (FAILED(hr)) return hr;
                p.Bytes(data, sa->rgsabound[0].cElements);
                SafeArrayUnaccessData(sa);
                return S_OK;
            }
            return DISP_E_TYPEMISMATCH;
        }
    }
}

HRESULT ReadValue(const ServerResult& r, int row, int col, const FieldDef& field, bool oid64, VARIANT* out) {
    ReleaseValue(out);
    VariantInit(out);
    if (r.IsNull(row, col)) {
        out->vt = VT_NULL;
        return S_OK;
    }
    const std::string_view text = r.Utf8(row, col);
    char* end = nullptr;
    switch (field.type) {
        case tavoFieldTypeSmallInteger:
        case tavoFieldTypeInteger:
        case tavoFieldTypeOID: {
            std::string t(text);
            const LONGLONG v = std::strtoll(t.c_str(), &end, 10);
            if (t.empty() || *end) return BadStored(field);
            if (field.type == tavoFieldTypeOID && oid64) {
                out->vt = VT_I8;
                out->llVal = v;
            } else if (field.type == tavoFieldTypeSmallInteger) {
                if (v < -32768 || v > 32767) return BadStored(field);
                out->vt = VT_I2;
                out->iVal = static_cast<SHORT>(v);
            } else {
                if (v < INT32_MIN || v > INT32_MAX) return BadStored(field);
                out->vt = VT_I4;
                out->lVal = static_cast<LONG>(v);
            }
            return S_OK;
        }
        case tavoFieldTypeSingle:
        case tavoFieldTypeDouble: {
            std::string t(text);
            const double d = std::strtod(t.c_str(), &end);
            if (t.empty() || *end) return BadStored(field);
            if (field.type == tavoFieldTypeDouble) {
                out->vt = VT_R8;
                out->dblVal = d;
            } else {
                out->vt = VT_R4;
                out->fltVal = static_cast<FLOAT>(d);
            }
            return S_OK;
        }
        case tavoFieldTypeString: {
            std::u16string t;
            if (!Utf8ToUtf16Strict(text, t)) return BadStored(field);
            BSTR b = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
            if (!b) return E_OUTOFMEMORY;
            out->vt = VT_BSTR;
            out->bstrVal = b;
            return S_OK;
        }
        case tavoFieldTypeGUID:
        case tavoFieldTypeGlobalID: {
            std::u16string t = Utf8ToUtf16(text);
            char16_t braced[39];
            if (!NormalizeGuidText(t.data(), t.size(), braced)) return BadStored(field);
            BSTR b = SysAllocStringLen(braced, 38);
            if (!b) return E_OUTOFMEMORY;
            out->vt = VT_BSTR;
            out->bstrVal = b;
            return S_OK;
        }
        case tavoFieldTypeDate: {
            // The server writes the milliseconds only when they are not zero.
            std::u16string t = Utf8ToUtf16(text);
            if (t.size() == 19) t += u".000";
            while (t.size() > 19 && t.size() < 23) t += u'0';
            DATE d = 0;
            if (!TextToDate(t.data(), t.size(), &d)) return BadStored(field);
            out->vt = VT_DATE;
            out->date = d;
            return S_OK;
        }
        default: break;
    }
    std::vector<uint8_t> bytes;
    if (!r.Bytes(row, col, bytes)) return BadStored(field);
    if (field.type == tavoFieldTypeGeometry) {
        IGeometry* shape = nullptr;
        HRESULT hr = geometry::ImportFromWkb(bytes.data(), bytes.size(), field.spatialReference, &shape);
        if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : BadStored(field);
        out->vt = VT_UNKNOWN;
        out->punkVal = shape;
        return S_OK;
    }
    if (field.type == tavoFieldTypeXML) {
        SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
        if (!sa) return E_OUTOFMEMORY;
        if (!bytes.empty()) {
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(sa, &data))) {
                SafeArrayDestroy(sa);
                return E_OUTOFMEMORY;
            }
            std::memcpy(data, bytes.data(), bytes.size());
            SafeArrayUnaccessData(sa);
        }
        out->vt = VT_ARRAY | VT_UI1;
        out->parray = sa;
        return S_OK;
    }
    IUnknown* blob = nullptr;
    HRESULT hr = CreateMemoryBlob(bytes.data(), static_cast<ULONG>(bytes.size()), &blob);
    if (FAILED(hr)) return hr;
    out->vt = VT_UNKNOWN;
    out->punkVal = blob;
    return S_OK;
}

}  // namespace gdb::server

namespace gdb::server {

HRESULT CreateWorkspace(REFCLSID factory, IPropertySet* connection, std::u16string_view name, IWorkspaceName** out) {
    ServerAddress address;
    HRESULT hr = ReadAddress(connection, name, address);
    if (FAILED(hr)) return hr;
    ServerConnection db;
    hr = db.Open(address, "WorkspaceFactory::Create");
    address.ForgetPassword();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = CreateGeodatabase(db, address.geodatabase))) return hr;
    if (!out) return S_OK;
    ComPtr<IPropertySet> kept;
    if (FAILED(hr = PublicProperties(connection, &kept))) return hr;
    const std::u16string gdb = Utf8ToUtf16(address.geodatabase);
    Value gdbName;
    gdbName.Get().vt = VT_BSTR;
    gdbName.Get().bstrVal = SysAllocStringLen(gdb.data(), static_cast<UINT>(gdb.size()));
    if (!gdbName.Get().bstrVal) return E_OUTOFMEMORY;
    if (FAILED(hr = kept->SetProperty(u"GEODATABASE", gdbName.Get()))) return hr;
    ComPtr<IWorkspaceName> n;
    if (FAILED(hr = MakeWorkspaceName(factory, gdb, &n))) return hr;
    if (FAILED(hr = n->putref_ConnectionProperties(kept))) return hr;
    *out = n.Detach();
    return S_OK;
}

HRESULT OpenWorkspace(IPropertySet* connection, IWorkspace** out) {
    *out = nullptr;
    ServerAddress address;
    HRESULT hr = ReadAddress(connection, u"", address);
    if (FAILED(hr)) return hr;
    ServerConnection db;
    hr = db.Open(address, "WorkspaceFactory::Open");
    address.ForgetPassword();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = VerifyGeodatabase(db, address.geodatabase))) return hr;
    // The engine's datasets, cursors and edit sessions run on SQLite only so far.
    return Fail(GDB_E_NOT_SUPPORTED, IWorkspaceFactory::iid,
                u"Geodatabases on a database server cannot be opened as workspaces yet.");
}

}  // namespace gdb::server
