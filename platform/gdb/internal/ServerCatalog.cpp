/*
 * Keeps geodatabases as schemas of a PostgreSQL database: finds, makes, checks and drops them.
 * ReadAddress turns connection properties into a ServerAddress, which both CreateWorkspace and
 * OpenWorkspace hand to a callback and whose password they forget once the callback returns.
 * CreateWorkspace first makes the schema and its registry in one transaction, then runs the
 * callback, and drops the schema again if that fails. The workspace name it gives back carries the
 * properties without their secrets.
 */
#include "platform/gdb/internal/ServerCatalog.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/NamesImpl.h"
#include "platform/gdb/internal/ServerTables.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/Text.h"
#include "platform/gdb/internal/Values.h"

namespace gdb::server {

namespace {

// A schema name cannot be a bound parameter in CREATE or DROP SCHEMA, so it goes into the
// statement text as a quoted identifier.
std::u16string QuotedSchema(const std::string& geodatabase) { return QuoteIdentifier(Utf8ToUtf16(geodatabase)); }

// A schema's name: A-Z folded, as the server folds names that are not quoted.
std::u16string FoldedName(std::u16string_view name) {
    std::u16string s(name);
    // Quoted names are not folded by the server, so the folding is done here: "Roads_A" becomes
    // "roads_a". Letters outside A-Z stay as they are.
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return s;
}

HRESULT Invalid(const char16_t* text) { return Fail(E_INVALIDARG, IWorkspaceFactory::iid, text); }

// The text of a property; false when absent or not text.
bool TextProperty(IPropertySet* set, const char16_t* name, std::u16string& out) {
    Value v;
    if (FAILED(set->GetProperty(name, &v))) {
        // An absent property is an ordinary answer here, so the error object the lookup may have
        // left must not reach the caller.
        SetErrorInfo(0, nullptr);
        return false;
    }
    if (v.Type() != VT_BSTR) return false;
    // The BSTR's own length is used, so an embedded null character survives to be refused by
    // Utf8Of.
    out.assign(v.Get().bstrVal, SysStringLen(v.Get().bstrVal));
    return true;
}

bool Utf8Of(std::u16string_view text, std::string& out) {
    // A null character would end a C string early and silently shorten the value, so such text is
    // refused.
    return text.find(u'\0') == std::u16string_view::npos && Utf16ToUtf8Strict(text, out);
}

// Matches anywhere in the name and without regard to ASCII case: "Db_Password" is folded to
// "DB_PASSWORD", which contains PASSWORD.
bool HoldsSecret(std::u16string_view name) {
    std::u16string upper(name);
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    for (const char16_t* word : {u"PASSWORD", u"TOKEN", u"SECRET"})
        if (upper.find(word) != std::u16string::npos) return true;
    return false;
}

}  // namespace

// One non-blank text value is enough; a value of another type counts as absent.
bool NamesServer(IPropertySet* connection) {
    if (!connection) return false;
    for (const char16_t* name : {u"SERVER", u"INSTANCE"}) {
        std::u16string t;
        if (TextProperty(connection, name, t) && !Trim(t).empty()) return true;
    }
    return false;
}

HRESULT ReadAddress(IPropertySet* connection, std::u16string_view geodatabase, ServerAddress& out) {
    // Clears what an earlier use left, since the fields are filled one by one below.
    out = ServerAddress{};
    if (!connection) return Fail(E_POINTER, IWorkspaceFactory::iid, u"No connection properties were given.");
    std::u16string server, instance, database, user, password, gdb;
    TextProperty(connection, u"SERVER", server);
    TextProperty(connection, u"INSTANCE", instance);
    TextProperty(connection, u"DATABASE", database);
    TextProperty(connection, u"USER", user);
    TextProperty(connection, u"PASSWORD", password);
    // The caller's name wins, then a non-blank GEODATABASE property, then the database's own name.
    if (!geodatabase.empty()) gdb = geodatabase;
    else if (!TextProperty(connection, u"GEODATABASE", gdb) || Trim(gdb).empty()) gdb = database;
    instance = std::u16string(Trim(instance));
    // A blank instance is accepted. Otherwise it must be one to five digits: "5432" passes, "54a2"
    // and "123456" do not.
    if (!instance.empty() && (instance.size() > 5 || instance.find_first_not_of(u"0123456789") != std::u16string::npos))
        return Invalid(u"The instance of the connection properties is not a port number.");
    if (Trim(database).empty()) return Invalid(u"The connection properties name no database.");
    if (!IsValidName(gdb)) return Invalid(u"The geodatabase's name is not a valid name.");
    // The name is folded only after it was found valid, and the folded form is what later schema
    // lookups compare with.
    if (!Utf8Of(Trim(server), out.host) || !Utf8Of(instance, out.port) || !Utf8Of(database, out.database) ||
        !Utf8Of(user, out.user) || !Utf8Of(password, out.password) || !Utf8Of(FoldedName(gdb), out.geodatabase))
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
    // When the properties do not come as two variant arrays, nothing is copied and the result is
    // an empty set.
    if (SUCCEEDED(hr) && names.vt == (VT_ARRAY | VT_VARIANT) && values.vt == (VT_ARRAY | VT_VARIANT)) {
        // With upper at -1 the loop does not run if the bounds cannot be read.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(names.parray, 1, &lower);
        SafeArrayGetUBound(names.parray, 1, &upper);
        for (LONG i = lower; SUCCEEDED(hr) && i <= upper; ++i) {
            // Names and values are parallel arrays read with the same index; fresh holders each
            // round release the previous pair.
            Value name, value;
            if (FAILED(hr = SafeArrayGetElement(names.parray, &i, &name))) break;
            if (FAILED(hr = SafeArrayGetElement(values.parray, &i, &value))) break;
            if (name.Type() != VT_BSTR || HoldsSecret(std::u16string_view(name.Get().bstrVal, SysStringLen(name.Get().bstrVal))))
                continue;
            hr = kept->SetProperty(name.Get().bstrVal, value.Get());
        }
    }
    // Reached after a break as well, so both arrays are freed before a failure is returned.
    VariantClear(&names);
    VariantClear(&values);
    if (FAILED(hr)) return hr;
    *out = kept.Detach();
    return S_OK;
}


HRESULT CreateGeodatabase(ServerConnection& db, const std::string& geodatabase) {
    const char* source = "WorkspaceFactory::Create";
    ServerParameters p;
    // The catalog stores the bare name, so it is compared unquoted here, unlike in the statements
    // below.
    p.Utf8(geodatabase);
    ServerResult found;
    HRESULT hr = db.Run("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", &p, &found);
    if (FAILED(hr)) return db.Fail(hr, IWorkspaceFactory::iid, source, u"The geodatabase could not be created.");
    if (found.Rows() > 0) return Fail(GDB_E_WORKSPACE_EXISTS, IWorkspaceFactory::iid, u"A geodatabase of that name exists already.");
    // PostgreSQL can roll back CREATE SCHEMA, so a registry that fails takes the new schema with
    // it.
    if (FAILED(hr = db.Begin())) return db.Fail(hr, IWorkspaceFactory::iid, source, u"The geodatabase could not be created.");
    hr = db.Run(u"CREATE SCHEMA " + QuotedSchema(geodatabase));
    ServerParameters path;
    // search_path is parsed as a list of identifiers, so the name is quoted even though it is a
    // parameter. The final true limits the setting to this transaction.
    path.Utf8(ToUtf8(QuotedSchema(geodatabase)));
    // The catalog's statements name no schema: they run with the new one as the only path.
    if (SUCCEEDED(hr)) hr = db.Run("SELECT set_config('search_path', $1, true)", &path);
    if (SUCCEEDED(hr)) hr = ServerTables::CreateRegistry(db);
    if (SUCCEEDED(hr)) hr = db.Commit();
    if (FAILED(hr)) {
        // The error is reported before Rollback runs another command on the same connection.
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
        "AND tablename IN ('quorvel_tables', 'quorvel_settings')",
        &p, &r);
    if (FAILED(hr)) return db.Fail(hr, IWorkspaceFactory::iid, "WorkspaceFactory::Open", u"The workspace could not be opened.");
    // The count is 2 only when both tables are in the schema; 0 or 1 means it is missing or is no
    // geodatabase.
    if (r.Rows() != 1 || r.Int64(0, 0) != 2)
        return Fail(GDB_E_NOT_A_WORKSPACE, IWorkspaceFactory::iid, u"The database holds no such geodatabase.");
    return S_OK;
}

HRESULT DropGeodatabase(ServerConnection& db, const std::string& geodatabase) {
    // CASCADE removes everything inside the schema, and IF EXISTS makes a missing one a success.
    HRESULT hr = db.Run(u"DROP SCHEMA IF EXISTS " + QuotedSchema(geodatabase) + u" CASCADE");
    return FAILED(hr) ? db.Fail(hr, IWorkspace::iid, "Workspace::Delete", u"The geodatabase could not be deleted.") : S_OK;
}

HRESULT CreateWorkspace(REFCLSID factory, IPropertySet* connection, std::u16string_view name,
                        const std::function<HRESULT(const ServerAddress&)>& setUp, IWorkspaceName** out) {
    ServerAddress address;
    HRESULT hr = ReadAddress(connection, name, address);
    if (FAILED(hr)) return hr;
    ServerConnection db;
    hr = db.Open(address, "WorkspaceFactory::Create");
    if (SUCCEEDED(hr)) hr = CreateGeodatabase(db, address.geodatabase);
    if (FAILED(hr)) {
        address.ForgetPassword();
        return hr;
    }
    // The geodatabase is all or nothing: a catalog that could not be made takes its schema.
    hr = setUp(address);
    // The callback needs the password to connect, so it is cleared only now; db is already open
    // and can still drop the schema.
    address.ForgetPassword();
    if (FAILED(hr)) {
        ComPtr<IErrorInfo> reason;
        // GetErrorInfo takes the callback's error off the thread. It is put back after the drop,
        // whose own failure would otherwise replace the real reason.
        GetErrorInfo(0, &reason);
        DropGeodatabase(db, address.geodatabase);
        SetErrorInfo(0, reason.Get());
        return hr;
    }
    if (!out) return S_OK;
    ComPtr<IPropertySet> kept;
    if (FAILED(hr = PublicProperties(connection, &kept))) return hr;
    const std::u16string gdb = Utf8ToUtf16(address.geodatabase);
    Value gdbName;
    gdbName.Get().vt = VT_BSTR;
    gdbName.Get().bstrVal = SysAllocStringLen(gdb.data(), static_cast<UINT>(gdb.size()));
    if (!gdbName.Get().bstrVal) return E_OUTOFMEMORY;
    // Records the geodatabase actually made, in folded form, even when its name came from the
    // argument or from DATABASE.
    if (FAILED(hr = kept->SetProperty(u"GEODATABASE", gdbName.Get()))) return hr;
    ComPtr<IWorkspaceName> n;
    if (FAILED(hr = MakeWorkspaceName(factory, gdb, &n))) return hr;
    if (FAILED(hr = n->putref_ConnectionProperties(kept))) return hr;
    *out = n.Detach();
    return S_OK;
}

HRESULT OpenWorkspace(IPropertySet* connection, const std::function<HRESULT(const ServerAddress&)>& open) {
    ServerAddress address;
    HRESULT hr = ReadAddress(connection, u"", address);
    if (FAILED(hr)) return hr;
    hr = open(address);
    // Runs whether or not the open succeeded, so the callback must copy the password if it needs
    // it later.
    address.ForgetPassword();
    return hr;
}

}  // namespace gdb::server
