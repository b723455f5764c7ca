/*
 * Shows the tables of a PostgreSQL geodatabase to a SQLite connection, the front, as virtual
 * tables, so that the engine's SQL runs in SQLite while the rows live on the server. A registry on
 * the server keeps the CREATE TABLE text of the tables; ReadShape runs such a text on an in-memory
 * SQLite database and derives the columns, keys and server names from it. For a read, BestIndex
 * writes the usable constraints into a plan string, Filter turns that string into a SELECT, and
 * FetchPage reads it page by page in rowid order. Writes go through Update, which builds one
 * statement, has it prepared once and runs it guarded. The module must be registered, and a
 * table's shape kept or loadable from the registry, before the front can connect to the table.
 */
#include "platform/gdb/internal/ServerTables.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/ServerCatalog.h"
#include "platform/gdb/internal/Text.h"

namespace gdb::server {

namespace {

// Used both to register the module and in the CREATE VIRTUAL TABLE text of ShowTable, which have
// to agree.
constexpr const char* kModule = "quorvel_server";
// The last two arguments of translate(). Filter and KeyOf share this text because the server uses
// an index on an expression only for a query with the same expression.
constexpr const char* kFold = "'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz'";
// The server keeps names of at most 63 bytes.
constexpr size_t kMaxName = 63;

// The kinds of value a server column holds.
enum class Kind { Integer, Real, Text, Blob, Any };

// The first byte of an untyped column's value: its SQLite type.
constexpr char kTagInteger = 'i', kTagReal = 'r', kTagText = 't', kTagBlob = 'b';

// Bytes from 0x80 up are left alone, so UTF-8 text stays whole; only A-Z differs from the input.
std::string FoldAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Makes an identifier that both SQLite and PostgreSQL read literally: a"b becomes "a""b".
std::string Quoted(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sqlite3_strnicmp(text.data(), prefix.data(), static_cast<int>(prefix.size())) == 0;
}

// A server name for an engine name: A-Z folded, and one too big for the server cut, with a
// hash of the whole.
std::string ServerName(std::string_view name) {
    // The result must stay the same for a given name: column names are worked out again from the
    // definition at each connection, so a change here would no longer find the columns of tables
    // made before.
    std::string folded = FoldAscii(name);
    // The server's own columns of every table take no other column's name.
    for (const char* system : {"tableoid", "xmin", "cmin", "xmax", "cmax", "ctid", "oid"})
        if (folded == system) return folded + "_";
    if (folded.size() <= kMaxName) return folded;
    // The hash is taken over the whole folded name, so two long names that agree in their first 46
    // bytes still get different endings.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : folded) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    for (int i = 15; i >= 0; --i, h >>= 4) hex[i] = "0123456789abcdef"[h & 15];
    hex[16] = 0;
    // Leaves room for an underscore and 16 hex digits: 46 + 1 + 16 = 63 bytes. The cut moves back
    // while it would split a UTF-8 character, so the name can come out a little shorter.
    size_t cut = kMaxName - 17;
    while (cut > 0 && (static_cast<unsigned char>(folded[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    return folded.substr(0, cut) + "_" + hex;
}

// SQLite's affinity of a declared type, as the server stores it.
Kind KindOf(std::string_view declared) {
    // The order of the tests is SQLite's and matters: a type that holds "int" is an integer
    // whatever else it holds, so CHARINT gives Integer, not Text. Types such as NUMERIC, and a
    // missing type, end as Any.
    std::string t = FoldAscii(declared);
    if (t.find("int") != std::string::npos) return Kind::Integer;
    if (t.find("char") != std::string::npos || t.find("clob") != std::string::npos || t.find("text") != std::string::npos)
        return Kind::Text;
    if (t.find("blob") != std::string::npos) return Kind::Blob;
    if (t.find("real") != std::string::npos || t.find("floa") != std::string::npos || t.find("doub") != std::string::npos)
        return Kind::Real;
    return Kind::Any;
}

// Blob and Any share bytea. What tells them apart is the tag byte that BindAs puts before an Any
// value and ResultOf takes off again.
const char* ServerType(Kind k) {
    switch (k) {
        case Kind::Integer: return "bigint";
        case Kind::Real: return "double precision";
        case Kind::Text: return "text";
        default: return "bytea";
    }
}

// For values made by sqlite3_value_dup, which belong to the caller and not to a statement.
struct ValueDeleter {
    void operator()(sqlite3_value* v) const noexcept { sqlite3_value_free(v); }
};

}  // namespace

// One column, as the front declares it and as the server stores it. ReadShape fills it from the
// definition.
struct ColumnShape {
    std::string name;     // the engine's name
    std::string storage;  // quoted server name
    std::string declared;
    Kind kind = Kind::Any;
    bool nocase = false;
    bool notNull = false;
    std::unique_ptr<sqlite3_value, ValueDeleter> fallback;  // the default a NOT NULL column takes
};

// What the callbacks need to know of one table. ReadShape fills everything except `storage`, which
// its callers set, from the registry or from the schema and name.
struct TableShape {
    std::string name;        // the engine's name
    std::string folded;      // its registry key
    std::string storage;     // the quoted, schema-qualified server name
    std::string definition;  // the CREATE TABLE text
    std::vector<ColumnShape> columns;
    int ipk = -1;            // the INTEGER PRIMARY KEY column, which is the rowid
    bool generated = false;  // it has generated columns
    std::string rowidName;   // the server name of the rowid column
    std::string rowid;       // the same, quoted
};

namespace {

// --- values ---

// The UTF-16 text of a value as a parameter; false when the server cannot hold it.
bool BindText16(ServerParameters& p, sqlite3_value* v) {
    // The text is asked for before its length, because the first call may convert the value and
    // the length is that of the converted text. The length is in bytes, hence the division by two
    // for code units.
    const void* t = sqlite3_value_text16(v);
    const int bytes = sqlite3_value_bytes16(v);
    return p.Text(std::u16string_view(static_cast<const char16_t*>(t ? t : u""), static_cast<size_t>(bytes / 2)));
}

// Adds `v` as the parameter of a column of kind `k`, converted as SQLite's column affinity
// converts it. SQLITE_OK, or SQLITE_MISMATCH for a value the column's server type cannot hold.
int BindAs(ServerParameters& p, Kind k, sqlite3_value* v) {
    // Used for written values and for the values of constraints alike. On SQLITE_MISMATCH nothing
    // has been added to `p`, which Filter relies on when it numbers its parameters.
    int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        p.Null();
        return SQLITE_OK;
    }
    switch (k) {
        case Kind::Integer:
        case Kind::Real: {
            // Text that reads as a number becomes one, so '12' is bound as 12; 'abc' stays text
            // and ends as a mismatch below.
            if (type == SQLITE_TEXT) type = sqlite3_value_numeric_type(v);
            if (type == SQLITE_INTEGER) {
                if (k == Kind::Real) p.Double(static_cast<double>(sqlite3_value_int64(v)));
                else p.Int64(sqlite3_value_int64(v));
                return SQLITE_OK;
            }
            if (type == SQLITE_FLOAT) {
                const double d = sqlite3_value_double(v);
                if (k == Kind::Real) {
                    p.Double(d);
                    return SQLITE_OK;
                }
                // The bounds lie just inside the 64-bit range, so the cast is defined. The round
                // trip finds fractions: 3.0 becomes 3, while 3.5 comes back as 3.0 and is a
                // mismatch.
                if (d >= -9.2e18 && d <= 9.2e18 && static_cast<double>(static_cast<LONGLONG>(d)) == d) {
                    p.Int64(static_cast<LONGLONG>(d));
                    return SQLITE_OK;
                }
            }
            return SQLITE_MISMATCH;
        }
        case Kind::Text:
            // Numbers are let through and bound as their text, as text affinity does; a blob has
            // no text form the column could give back unchanged.
            if (type == SQLITE_BLOB) return SQLITE_MISMATCH;
            return BindText16(p, v) ? SQLITE_OK : SQLITE_MISMATCH;
        case Kind::Blob:
            if (type != SQLITE_BLOB) return SQLITE_MISMATCH;
            p.Bytes(sqlite3_value_blob(v), static_cast<size_t>(sqlite3_value_bytes(v)));
            return SQLITE_OK;
        // The column has no type of its own, so the SQLite type travels in the first byte. An
        // integer takes 9 bytes, the tag and the 8 bytes of its memory, which ResultOf copies back
        // in the same way.
        case Kind::Any: {
            std::string b;
            if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
                b.resize(9);
                b[0] = type == SQLITE_INTEGER ? kTagInteger : kTagReal;
                if (type == SQLITE_INTEGER) {
                    const sqlite3_int64 i = sqlite3_value_int64(v);
                    std::memcpy(&b[1], &i, 8);
                } else {
                    const double d = sqlite3_value_double(v);
                    std::memcpy(&b[1], &d, 8);
                }
            } else if (type == SQLITE_TEXT) {
                // Goes through a parameter list of its own to get the UTF-8 form, with the same
                // refusal of lone surrogates and NUL as for text columns.
                ServerParameters probe;
                if (!BindText16(probe, v)) return SQLITE_MISMATCH;
                b = kTagText + probe.ValueAt(0);
            } else {
                // An empty blob is stored as the tag alone and so stays different from NULL.
                b.assign(1, kTagBlob);
                b.append(static_cast<const char*>(sqlite3_value_blob(v)), static_cast<size_t>(sqlite3_value_bytes(v)));
            }
            p.Bytes(b.data(), b.size());
            return SQLITE_OK;
        }
    }
    return SQLITE_MISMATCH;
}

// Sets the result of a server value of kind `k`.
void ResultOf(sqlite3_context* ctx, const ServerResult& r, int row, int col, Kind k) {
    // The reverse of BindAs. `row` and `col` are positions in the server's result, not in the
    // table.
    if (r.IsNull(row, col)) {
        sqlite3_result_null(ctx);
        return;
    }
    switch (k) {
        case Kind::Integer: sqlite3_result_int64(ctx, r.Int64(row, col)); return;
        case Kind::Real: sqlite3_result_double(ctx, r.Double(row, col)); return;
        case Kind::Text: {
            std::string_view t = r.Utf8(row, col);
            // SQLITE_TRANSIENT has SQLite copy the bytes, since they belong to the page and go
            // with it at the next fetch.
            sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            return;
        }
        case Kind::Blob:
        case Kind::Any: {
            std::vector<uint8_t> b;
            if (!r.Bytes(row, col, b)) {
                sqlite3_result_error_nomem(ctx);
                return;
            }
            if (k == Kind::Blob) {
                sqlite3_result_blob(ctx, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
                return;
            }
            if (b.empty()) break;
            const char* data = reinterpret_cast<const char*>(b.data()) + 1;
            const size_t n = b.size() - 1;
            // A number must have exactly 8 bytes after its tag. An empty value, an unknown tag or
            // another length ends in the error at the bottom rather than in a made-up value.
            if ((b[0] == kTagInteger || b[0] == kTagReal) && n == 8) {
                if (b[0] == kTagInteger) {
                    sqlite3_int64 i;
                    std::memcpy(&i, data, 8);
                    sqlite3_result_int64(ctx, i);
                } else {
                    double d;
                    std::memcpy(&d, data, 8);
                    sqlite3_result_double(ctx, d);
                }
                return;
            }
            if (b[0] == kTagText) {
                sqlite3_result_text(ctx, data, static_cast<int>(n), SQLITE_TRANSIENT);
                return;
            }
            if (b[0] == kTagBlob) {
                sqlite3_result_blob(ctx, data, static_cast<int>(n), SQLITE_TRANSIENT);
                return;
            }
            break;
        }
    }
    sqlite3_result_error(ctx, "The database server holds a value the engine did not write.", -1);
}

// --- the virtual tables ---

struct ServerVtab : sqlite3_vtab {
    // Neither pointer is owned. The shape stays valid for the table's lifetime because Forget and
    // Keep set replaced shapes aside and do not free them.
    ServerTables* tables;
    TableShape* shape;
};

// A constraint the server applies: the column (-1: the rowid) and SQLite's operator.
struct Pushed {
    int column;
    int op;
};

// One scan. It holds a single page of rows in memory and the statement that fetches the next one;
// `row` counts within the page.
struct ServerCursor : sqlite3_vtab_cursor {
    ServerResult page;
    int row = 0;
    bool more = false;  // the server may hold rows past the page
    LONGLONG last = 0;  // the rowid of the page's last row
    std::string sql;    // the page's statement, its last two parameters the rowid and the limit
    ServerParameters parameters;
    std::vector<int> resultColumn;  // a table column's position in the result, or -1
    // The size the next fetch asks for: kFirstPage at the start, kPage after it.
    int limit = 0;
};

// A lookup that finds its rows in the first page costs one small query; longer scans go on with
// the larger page.
constexpr int kFirstPage = 64;
// SQLite's constraint operators are below 256, so the sum stays unambiguous: equality, 2, is
// written as 1002, and Filter takes the 1000 off again.
constexpr int kFolded = 1000;  // added to an operator compared with A-Z folded
constexpr int kPage = 2000;

ServerVtab* Vtab(sqlite3_vtab* v) { return static_cast<ServerVtab*>(v); }
ServerCursor* Cur(sqlite3_vtab_cursor* c) { return static_cast<ServerCursor*>(c); }

// SQLite frees this message with its own allocator, so it has to come from sqlite3_mprintf. The
// former message is freed first, as SQLite takes over only the last.
void SetMessage(sqlite3_vtab* v, const char* text) {
    sqlite3_free(v->zErrMsg);
    v->zErrMsg = sqlite3_mprintf("%s", text);
}

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    // The pointer given to Register. SQLite passes the module name, the database name and the
    // table name as the first three arguments, so argv[2] is the table.
    auto* tables = static_cast<ServerTables*>(aux);
    // A table whose shape went with a drop that was undone is read again from the registry.
    TableShape* shape = argc >= 3 ? tables->Shape(FoldAscii(argv[2])) : nullptr;
    if (!shape && argc >= 3) shape = tables->LoadShape(FoldAscii(argv[2]));
    if (!shape) {
        *error = sqlite3_mprintf("no table %s on the database server", argc >= 3 ? argv[2] : "");
        return SQLITE_ERROR;
    }
    // Declares the columns with their types and collations, so that the front compares values as
    // it would on a table of its own. NOT NULL and keys are left out; the server enforces them.
    std::string declared = "CREATE TABLE x(";
    for (size_t i = 0; i < shape->columns.size(); ++i) {
        const ColumnShape& c = shape->columns[i];
        if (i) declared += ", ";
        declared += Quoted(c.name) + " " + c.declared;
        if (c.nocase) declared += " COLLATE NOCASE";
    }
    declared += ")";
    int rc = sqlite3_declare_vtab(db, declared.c_str());
    if (rc != SQLITE_OK) return rc;
    // Makes the conflict rule of a statement, such as OR IGNORE, available to Update through
    // sqlite3_vtab_on_conflict.
    sqlite3_vtab_config(db, SQLITE_VTAB_CONSTRAINT_SUPPORT, 1);
    // The parentheses set the SQLite base to zero. SetMessage and Disconnect free zErrMsg, so it
    // must start as null.
    auto* v = new (std::nothrow) ServerVtab();
    if (!v) return SQLITE_NOMEM;
    v->tables = tables;
    v->shape = shape;
    *out = v;
    return SQLITE_OK;
}

// Ends the front's use of the table and leaves the server's table alone; Destroy is the callback
// for a DROP TABLE.
int Disconnect(sqlite3_vtab* v) {
    sqlite3_free(v->zErrMsg);
    delete Vtab(v);
    return SQLITE_OK;
}

// The server's table goes first. If that fails the object is kept, because SQLite goes on using a
// table whose destroy callback failed.
int Destroy(sqlite3_vtab* v) {
    ServerVtab* t = Vtab(v);
    int rc = t->tables->DropTable(*t->shape);
    if (rc != SQLITE_OK) {
        SetMessage(v, "The table could not be dropped on the database server.");
        return rc;
    }
    t->tables->Forget(t->shape->folded);
    sqlite3_free(v->zErrMsg);
    delete t;
    return SQLITE_OK;
}

bool Pushable(const ColumnShape* c, int op, sqlite3_index_info* info, int i) {
    // Decides whether the server may filter by a constraint. It may return too many rows, since
    // SQLite checks them again, but a row it leaves out is lost. `c` is null for the rowid, which
    // is not null in any row, so null tests on it are not sent.
    if (op == SQLITE_INDEX_CONSTRAINT_ISNULL || op == SQLITE_INDEX_CONSTRAINT_ISNOTNULL) return c != nullptr;
    const bool range = op == SQLITE_INDEX_CONSTRAINT_GT || op == SQLITE_INDEX_CONSTRAINT_GE ||
                       op == SQLITE_INDEX_CONSTRAINT_LT || op == SQLITE_INDEX_CONSTRAINT_LE;
    if (op != SQLITE_INDEX_CONSTRAINT_EQ && !range) return false;
    if (!c) return true;  // the rowid
    if (c->kind == Kind::Integer || c->kind == Kind::Real) return true;
    // Ranges of text stay with SQLite because the server's collation may order text differently
    // and drop rows that match. Blob and Any columns are not compared on the server either.
    if (c->kind != Kind::Text || range) return false;
    // Text: the server compares bytes, or texts with A-Z folded (a superset of NOCASE's and
    // of BINARY's matches); SQLite checks every row again.
    const char* coll = sqlite3_vtab_collation(info, i);
    // With another collation, texts that differ in more than the case of A-Z could count as equal,
    // and the server would leave them out.
    return !coll || sqlite3_stricmp(coll, "BINARY") == 0 || sqlite3_stricmp(coll, "NOCASE") == 0;
}

int BestIndex(sqlite3_vtab* v, sqlite3_index_info* info) {
    const TableShape& shape = *Vtab(v)->shape;
    std::string plan;
    // The plan string is the mask of used columns, a bar, and one "column,operator;" per
    // constraint. A lookup by rowid that reads columns 0 and 1 gives "3|-1,2;".
    plan = std::to_string(static_cast<uint64_t>(info->colUsed)) + "|";
    // Values are numbered from 1 in the order of the items in the string, because Filter takes
    // them from argv one after another. Null tests have no value and take no number.
    int next = 1;
    bool byRowid = false, byColumn = false;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        // A constraint is unusable when its other side is not yet known in the join order SQLite
        // is trying out.
        if (!c.usable) continue;
        int column = c.iColumn;
        // The INTEGER PRIMARY KEY is the rowid under another name, so both take the same path from
        // here on.
        if (column == shape.ipk) column = -1;
        const ColumnShape* cs = column >= 0 ? &shape.columns[static_cast<size_t>(column)] : nullptr;
        if (!Pushable(cs, c.op, info, i)) continue;
        if (c.op != SQLITE_INDEX_CONSTRAINT_ISNULL && c.op != SQLITE_INDEX_CONSTRAINT_ISNOTNULL)
            info->aConstraintUsage[i].argvIndex = next++;
        info->aConstraintUsage[i].omit = 0;  // SQLite checks again what the server matched
        if (column < 0 && c.op == SQLITE_INDEX_CONSTRAINT_EQ) byRowid = true;
        else if (c.op == SQLITE_INDEX_CONSTRAINT_EQ) byColumn = true;
        // Text compared without case is sent as a folded comparison.
        const char* coll = sqlite3_vtab_collation(info, i);
        // Folding is chosen when either the column or the comparison ignores case. If just one of
        // them does, the server returns more rows than match and SQLite sorts them out.
        const bool fold = cs && cs->kind == Kind::Text && (cs->nocase || (coll && sqlite3_stricmp(coll, "NOCASE") == 0));
        char item[32];
        std::snprintf(item, sizeof item, "%d,%d;", column, fold ? c.op + kFolded : c.op);
        plan += item;
    }
    // The figures are guesses that rank the plans: a rowid lookup before an equality on a column,
    // and that before a scan. They do not ask whether the server has an index on the column.
    if (byRowid) {
        info->estimatedCost = 1;
        info->estimatedRows = 1;
        // Tells SQLite that the scan visits one row at most.
        info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    } else if (byColumn) {
        info->estimatedCost = 20;
        info->estimatedRows = 10;
    } else {
        info->estimatedCost = 1e6;
        info->estimatedRows = 1000000;
    }
    // The server hands rows out in rowid order.
    if (info->nOrderBy == 1 && !info->aOrderBy[0].desc &&
        (info->aOrderBy[0].iColumn == -1 || info->aOrderBy[0].iColumn == shape.ipk))
        info->orderByConsumed = 1;
    // SQLite releases the string with sqlite3_free once needToFreeIdxStr is set, so it has to be a
    // copy from sqlite3_mprintf.
    info->idxStr = sqlite3_mprintf("%s", plan.c_str());
    if (!info->idxStr) return SQLITE_NOMEM;
    info->needToFreeIdxStr = 1;
    return SQLITE_OK;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* c = new (std::nothrow) ServerCursor();
    if (!c) return SQLITE_NOMEM;
    *out = c;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* c) {
    delete Cur(c);
    return SQLITE_OK;
}

// Pages by key, not by offset: the next page holds rows with a rowid above the last one seen, so
// rows added or removed in between do not shift the position.
int FetchPage(ServerCursor* c) {
    ServerVtab* v = Vtab(c->pVtab);
    // Works on a copy, so that the cursor keeps the constraint values alone and each page adds its
    // own start and limit as the last two parameters, in the order Filter numbered them.
    ServerParameters p = c->parameters;
    p.Int64(c->last);
    p.Int64(c->limit);
    std::string name;
    HRESULT hr = v->tables->Statement(c->sql, p.Count(), name);
    ServerResult r;
    if (SUCCEEDED(hr)) hr = v->tables->Server().Execute(name, p, &r);
    if (FAILED(hr)) {
        SetMessage(c->pVtab, "The rows could not be read from the database server.");
        return v->tables->Failed(hr, "ServerTables::Read");
    }
    c->page = std::move(r);
    c->row = 0;
    const int rows = c->page.Rows();
    // A full page may have more after it. With exactly 64 matching rows a second query runs,
    // returns nothing and ends the scan.
    c->more = rows == c->limit;
    // Column 0 of the result is the rowid, and the rows are ordered by it, so the last row holds
    // the highest.
    if (rows > 0) c->last = c->page.Int64(rows - 1, 0);
    c->limit = kPage;
    return SQLITE_OK;
}

// Rebuilds the SELECT from the plan string and reads the first page. SQLite may call it again on
// the same cursor, for instance for the inner table of a join, so the earlier scan's state is
// cleared first.
int Filter(sqlite3_vtab_cursor* cursor, int, const char* idxStr, int argc, sqlite3_value** argv) {
    ServerCursor* c = Cur(cursor);
    const TableShape& shape = *Vtab(cursor->pVtab)->shape;
    c->parameters.Clear();
    c->page = ServerResult();
    c->more = false;
    const char* s = idxStr ? idxStr : "0|";
    const uint64_t used = std::strtoull(s, nullptr, 10);
    s = std::strchr(s, '|');
    s = s ? s + 1 : "";
    std::string sql = "SELECT " + shape.rowid;
    c->resultColumn.assign(shape.columns.size(), -1);
    int position = 1;
    for (size_t i = 0; i < shape.columns.size(); ++i) {
        // Bit 63 of the mask stands for column 63 and all after it, so column 70 is fetched when
        // that bit is set. The INTEGER PRIMARY KEY is left out because it is the rowid, already at
        // position 0.
        if (static_cast<int>(i) == shape.ipk || !(used & (uint64_t{1} << (i < 63 ? i : 63)))) continue;
        sql += ", " + shape.columns[i].storage;
        c->resultColumn[i] = position++;
    }
    // Each condition below ends in " AND ", and the rowid condition added last closes the chain,
    // so the clause is complete even without constraints.
    sql += " FROM " + shape.storage + " WHERE ";
    int arg = 0;
    while (*s) {
        int column = 0, op = 0;
        if (std::sscanf(s, "%d,%d;", &column, &op) != 2) break;
        s = std::strchr(s, ';');
        s = s ? s + 1 : "";
        const bool fold = op >= kFolded;
        if (fold) op -= kFolded;
        const ColumnShape* cs = column >= 0 ? &shape.columns[static_cast<size_t>(column)] : nullptr;
        const std::string& target = cs ? cs->storage : shape.rowid;
        if (op == SQLITE_INDEX_CONSTRAINT_ISNULL || op == SQLITE_INDEX_CONSTRAINT_ISNOTNULL) {
            sql += target + (op == SQLITE_INDEX_CONSTRAINT_ISNULL ? " IS NULL AND " : " IS NOT NULL AND ");
            continue;
        }
        // Values are taken in the order in which BestIndex numbered them; null tests have gone
        // past this point without using one.
        if (arg >= argc) break;
        sqlite3_value* value = argv[arg++];
        // The rowid has no column shape and is compared as an integer.
        const Kind kind = cs ? cs->kind : Kind::Integer;
        if (sqlite3_value_type(value) == SQLITE_NULL) {
            sql += "false AND ";  // a comparison with NULL is never true
            continue;
        }
        // A value the column cannot hold matches no row there; SQLite's own check of every
        // row handed back decides, so the constraint is simply not sent.
        if (BindAs(c->parameters, kind, value) != SQLITE_OK) continue;
        const char* cmp = op == SQLITE_INDEX_CONSTRAINT_EQ   ? " = "
                          : op == SQLITE_INDEX_CONSTRAINT_GT ? " > "
                          : op == SQLITE_INDEX_CONSTRAINT_GE ? " >= "
                          : op == SQLITE_INDEX_CONSTRAINT_LT ? " < "
                                                             : " <= ";
        // Taken from the count after binding, so a constraint that was skipped leaves no gap in
        // the numbers.
        const std::string param = "$" + std::to_string(c->parameters.Count());
        // Both sides are folded, which makes 'Main' find 'MAIN' and lets the server use an index
        // that KeyOf built on the same expression. Folded items are equalities, since Pushable
        // sends no range of text.
        if (fold) sql += "translate(" + target + ", " + kFold + ") = translate(" + param + ", " + kFold + ") AND ";
        else sql += target + cmp + param + " AND ";
    }
    const int n = c->parameters.Count();
    // With one text constraint the statement reads SELECT "_rowid_", "code" FROM ... WHERE "code"
    // = $1 AND "_rowid_" > $2 ORDER BY "_rowid_" LIMIT $3. As the values are parameters, scans of
    // the same form share one prepared statement.
    sql += shape.rowid + " > $" + std::to_string(n + 1) + " ORDER BY " + shape.rowid + " LIMIT $" + std::to_string(n + 2);
    c->sql = std::move(sql);
    c->last = INT64_MIN;
    c->limit = kFirstPage;
    return FetchPage(c);
}

int Next(sqlite3_vtab_cursor* cursor) {
    ServerCursor* c = Cur(cursor);
    // Within a page the row number just moves on. At the end of the last page it is left past the
    // end, which is what Eof looks for.
    if (++c->row < c->page.Rows() || !c->more) return SQLITE_OK;
    return FetchPage(c);
}

int Eof(sqlite3_vtab_cursor* cursor) {
    ServerCursor* c = Cur(cursor);
    // Also true right after a fetch that returned no rows, since `row` is then 0.
    return c->row >= c->page.Rows();
}

// `i` is the column's number in the table; resultColumn gives its position in the page.
int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int i) {
    ServerCursor* c = Cur(cursor);
    const TableShape& shape = *Vtab(cursor->pVtab)->shape;
    if (i == shape.ipk) {
        sqlite3_result_int64(ctx, c->page.Int64(c->row, 0));
        return SQLITE_OK;
    }
    // Returning without a result marks the value as unchanged, and Update then finds it by
    // sqlite3_value_nochange and leaves the column out of its SET list.
    if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;  // an update that leaves the column as it is
    const int col = i >= 0 && static_cast<size_t>(i) < c->resultColumn.size() ? c->resultColumn[static_cast<size_t>(i)] : -1;
    // The column was not in the mask of used columns, so the page does not hold it.
    if (col < 0) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
    }
    ResultOf(ctx, c->page, c->row, col, shape.columns[static_cast<size_t>(i)].kind);
    return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* out) {
    ServerCursor* c = Cur(cursor);
    *out = c->page.Int64(c->row, 0);
    return SQLITE_OK;
}

int BindColumn(sqlite3_vtab* v, ServerParameters& p, const ColumnShape& c, sqlite3_value* value) {
    // SQLite passes NULL for a column that an INSERT does not name and does not apply defaults for
    // virtual tables, so the default is put in here. A NULL written explicitly into such a column
    // takes the default too.
    if (sqlite3_value_type(value) == SQLITE_NULL && c.notNull && c.fallback) value = c.fallback.get();
    int rc = BindAs(p, c.kind, value);
    if (rc == SQLITE_MISMATCH) {
        if (c.kind == Kind::Text || (c.kind == Kind::Any && sqlite3_value_type(value) == SQLITE_TEXT))
            SetMessage(v, "The text holds a lone surrogate or a NUL character, which the database server cannot store.");
        else
            SetMessage(v, "The value does not fit the column's type on the database server.");
    }
    return rc;
}

// One callback for the three kinds of write. A single argument is a DELETE; otherwise argv[0] is
// the old rowid, null for an INSERT, argv[1] the new rowid, and the columns start at argv[2].
int Update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    ServerVtab* v = Vtab(vtab);
    const TableShape& shape = *v->shape;
    ServerParameters p;
    std::string sql;
    const bool insert = sqlite3_value_type(argv[0]) == SQLITE_NULL;
    if (argc == 1) {
        sql = "DELETE FROM " + shape.storage + " WHERE " + shape.rowid + " = $1";
        p.Int64(sqlite3_value_int64(argv[0]));
    } else {
        // The rowid is the INTEGER PRIMARY KEY column as well: a value given for either names it.
        sqlite3_value* newId = argv[1];
        if (shape.ipk >= 0) {
            sqlite3_value* key = argv[2 + shape.ipk];
            const bool keyGiven = sqlite3_value_type(key) != SQLITE_NULL && !sqlite3_value_nochange(key);
            // An INSERT falls back on the key column when no rowid is given. For UPDATE t SET id =
            // 9 on row 5 the key is 9 and the old id 5, so the key becomes the new id.
            if (insert ? sqlite3_value_type(newId) == SQLITE_NULL : keyGiven && sqlite3_value_int64(key) != sqlite3_value_int64(argv[0]))
                newId = key;
        }
        // An UPDATE that keeps the id does not count as giving one, so it neither writes the id
        // nor touches the sequence.
        const bool explicitId = sqlite3_value_type(newId) != SQLITE_NULL &&
                                (insert || sqlite3_value_int64(newId) != sqlite3_value_int64(argv[0]));
        if (explicitId && sqlite3_value_numeric_type(newId) != SQLITE_INTEGER) {
            SetMessage(vtab, "datatype mismatch");
            return SQLITE_MISMATCH;
        }
        std::string names, values;
        for (size_t i = 0; i < shape.columns.size(); ++i) {
            if (static_cast<int>(i) == shape.ipk) continue;
            sqlite3_value* value = argv[2 + i];
            // An INSERT names the columns even when they are null; an UPDATE writes just those the
            // statement changed.
            if (!insert && sqlite3_value_nochange(value)) continue;
            int rc = BindColumn(vtab, p, shape.columns[i], value);
            if (rc != SQLITE_OK) return rc;
            const std::string param = "$" + std::to_string(p.Count());
            if (insert) {
                names += (names.empty() ? "" : ", ") + shape.columns[i].storage;
                values += (values.empty() ? "" : ", ") + param;
            } else {
                names += (names.empty() ? "" : ", ") + shape.columns[i].storage + " = " + param;
            }
        }
        // The id is bound after the columns. For an INSERT that makes it the last parameter so
        // far, which the sequence step below counts on.
        if (explicitId) {
            p.Int64(sqlite3_value_int64(newId));
            const std::string param = "$" + std::to_string(p.Count());
            if (insert) {
                names += (names.empty() ? "" : ", ") + shape.rowid;
                values += (values.empty() ? "" : ", ") + param;
            } else {
                names += (names.empty() ? "" : ", ") + shape.rowid + " = " + param;
            }
        }
        if (insert) {
            sql = "INSERT INTO " + shape.storage + (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + values + ")");
            // With OR IGNORE a row that breaks a unique key is left out on the server as well; the
            // statement then returns no row.
            if (sqlite3_vtab_on_conflict(v->tables->Front()) == SQLITE_IGNORE) sql += " ON CONFLICT DO NOTHING";
            sql += " RETURNING " + shape.rowid;
        } else {
            // The statement changed no column, so nothing is sent.
            if (names.empty()) return SQLITE_OK;
            p.Int64(sqlite3_value_int64(argv[0]));
            sql = "UPDATE " + shape.storage + " SET " + names + " WHERE " + shape.rowid + " = $" + std::to_string(p.Count());
        }
        if (explicitId) {
            // The identity's sequence moves past an id given explicitly, so that no later
            // row takes it (and never back).
            const std::string id = "$" + std::to_string(insert ? p.Count() : p.Count() - 1);
            // pg_get_serial_sequence reads its first argument as an identifier, so the quoted,
            // qualified name is right there, but takes the second literally, hence the name
            // without quotes.
            p.Utf8(shape.storage);
            p.Utf8(shape.rowidName);
            const std::string table = "$" + std::to_string(p.Count() - 1), column = "$" + std::to_string(p.Count());
            // The write runs first as `w`, and the sequence is set once for each row it returns.
            // With id 50 and a last value of 12 the sequence goes to 50; with id 3 it stays at 12.
            // The 1 keeps the value in the sequence's range for zero or negative ids.
            sql = "WITH w AS (" + sql + (insert ? "" : " RETURNING " + shape.rowid) + "), s AS (SELECT pg_get_serial_sequence(" +
                  table + ", " + column + ")::regclass AS q) SELECT setval(s.q, greatest(" + id +
                  "::bigint, coalesce(pg_sequence_last_value(s.q), 0), 1)) FROM w, s";
        }
    }
    std::string name;
    ServerResult r;
    HRESULT hr = v->tables->Statement(sql, p.Count(), name);
    if (SUCCEEDED(hr)) hr = v->tables->GuardedWrite(name, p, &r);
    if (FAILED(hr)) {
        // The first two texts are the words SQLite itself starts with for these failures.
        SetMessage(vtab, hr == GDB_E_CONSTRAINT          ? "UNIQUE constraint failed"
                         : hr == GDB_E_FIELD_NOT_NULLABLE ? "NOT NULL constraint failed"
                                                          : "The change could not be written on the database server.");
        return v->tables->Failed(hr, "ServerTables::Write");
    }
    // SQLite needs the new rowid for last_insert_rowid(). An id that was given is taken from the
    // arguments, because the wrapped statement returns the sequence's value and not the id;
    // otherwise it is the one the server handed out.
    if (insert && argc > 1) {
        sqlite3_value* newId = argv[1];
        if (shape.ipk >= 0 && sqlite3_value_type(newId) == SQLITE_NULL) newId = argv[2 + shape.ipk];
        if (sqlite3_value_type(newId) != SQLITE_NULL) *rowid = sqlite3_value_int64(newId);
        else if (r.Rows() > 0) *rowid = r.Int64(0, 0);
    }
    return SQLITE_OK;
}

int Begin(sqlite3_vtab* v) { return Vtab(v)->tables->BeginImplicit(); }
// The server's commit belongs in the sync step, because a failure there still makes SQLite roll
// back, while the result of the commit callback comes too late to be heeded.
int Sync(sqlite3_vtab* v) { return Vtab(v)->tables->EndImplicit(true); }
int Commit(sqlite3_vtab*) { return SQLITE_OK; }
// After a sync that went through there is no implicit transaction left, and this does nothing.
int Rollback(sqlite3_vtab* v) { return Vtab(v)->tables->EndImplicit(false); }

// SQLite calls the module from C: nothing may throw through it. A callback that runs out of
// memory ends with SQLITE_NOMEM.
template <auto F>
struct Safe;
// Matches a callback by its exact signature, so `Call` can be stored in the module's table as it
// is. Callbacks that allocate nothing, or that call noexcept members alone, are stored without it.
template <typename... A, int (*F)(A...)>
struct Safe<F> {
    static int Call(A... a) noexcept {
        try {
            return F(a...);
        } catch (const std::exception&) {
            return SQLITE_NOMEM;
        }
    }
};

sqlite3_module MakeModule() {
    sqlite3_module m{};
    // Version 1 has no savepoint callbacks, so SQLite does not tell the module about savepoints of
    // the front.
    m.iVersion = 1;
    // Creating and connecting are the same step here: CreateTable has made the server's table
    // before the front runs CREATE VIRTUAL TABLE.
    m.xCreate = Safe<Connect>::Call;
    m.xConnect = Safe<Connect>::Call;
    m.xBestIndex = Safe<BestIndex>::Call;
    m.xDisconnect = Disconnect;
    m.xDestroy = Safe<Destroy>::Call;
    m.xOpen = Safe<Open>::Call;
    m.xClose = Close;
    m.xFilter = Safe<Filter>::Call;
    m.xNext = Safe<Next>::Call;
    m.xEof = Eof;
    m.xColumn = Safe<Column>::Call;
    m.xRowid = Rowid;
    m.xUpdate = Safe<Update>::Call;
    m.xBegin = Begin;
    m.xSync = Sync;
    m.xCommit = Commit;
    m.xRollback = Rollback;
    return m;
}

// SQLite keeps the pointer to this table and does not copy it, so it lives as long as the program.
const sqlite3_module g_module = MakeModule();

}  // namespace

// --- ServerTables ---

ServerTables::ServerTables(sqlite3* front) noexcept : m_front(front) {}
// Defined here, where TableShape is a complete type, as the destructors of the owned shapes need
// it.
ServerTables::~ServerTables() = default;

// The names carry no schema, so they land where the connection's search path points. No
// transaction is opened: after a failure, the tables made so far remain unless the caller's
// transaction is rolled back. The `made` number keeps the order in which tables were created.
HRESULT ServerTables::CreateRegistry(ServerConnection& db) {
    const char* const statements[] = {
        ("CREATE TABLE quorvel_tables (folded text PRIMARY KEY, name text NOT NULL, storage text NOT NULL, "
         "definition text NOT NULL, made bigint GENERATED ALWAYS AS IDENTITY)"),
        "CREATE TABLE quorvel_indexes (folded text PRIMARY KEY, table_folded text NOT NULL, storage text NOT NULL)",
        "CREATE TABLE quorvel_settings (name text PRIMARY KEY, value bigint NOT NULL)",
    };
    for (const char* sql : statements)
        if (HRESULT hr = db.Run(std::string_view(sql)); FAILED(hr)) return hr;
    return S_OK;
}

// Connects, checks the geodatabase, registers the module, copies the stored settings to the front
// and then shows the tables. `out` is set on success alone; an earlier return closes the
// connection with the object.
HRESULT ServerTables::Open(sqlite3* front, const ServerAddress& address, const char* source, std::unique_ptr<ServerTables>& out) {
    std::unique_ptr<ServerTables> t(new (std::nothrow) ServerTables(front));
    if (!t) return E_OUTOFMEMORY;
    HRESULT hr = t->m_server.Open(address, source);
    if (FAILED(hr)) return hr;
    t->m_schema = Quoted(address.geodatabase);
    if (FAILED(hr = VerifyGeodatabase(t->m_server, address.geodatabase))) return hr;
    int rc = t->Register();
    ServerResult settings;
    if (rc == SQLITE_OK) {
        hr = t->m_server.Run("SELECT name, value FROM quorvel_settings", nullptr, &settings);
        if (FAILED(hr)) rc = t->Failed(hr, source);
    }
    for (int i = 0; rc == SQLITE_OK && i < settings.Rows(); ++i) {
        const std::string_view name = settings.Utf8(i, 0);
        if (name != "application_id" && name != "user_version") continue;
        const std::string sql = "PRAGMA " + std::string(name) + " = " + std::to_string(settings.Int64(i, 1));
        rc = sqlite3_exec(front, sql.c_str(), nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) rc = t->ShowNewTables();
    if (rc != SQLITE_OK) {
        LogDetail(source, sqlite3_errmsg(front));
        return Fail(MapSqliteResult(rc), IWorkspaceFactory::iid, u"The workspace could not be opened.");
    }
    out = std::move(t);
    return S_OK;
}

// SQLite holds `this` without owning it, and hands it to Connect as `aux`. The object therefore
// has to outlive the front's use of the module.
int ServerTables::Register() noexcept { return sqlite3_create_module_v2(m_front, kModule, &g_module, this, nullptr); }

// Looks in memory only and expects a folded name; LoadShape is the way to the registry.
TableShape* ServerTables::Shape(std::string_view folded) noexcept {
    auto it = m_shapes.find(folded);
    return it == m_shapes.end() ? nullptr : it->second.get();
}

void ServerTables::Forget(std::string_view folded) noexcept {
    // Kept: a statement of the front may still hold the table it shaped.
    auto it = m_shapes.find(folded);
    if (it == m_shapes.end()) return;
    m_retired.push_back(std::move(it->second));
    m_shapes.erase(it);
}

// Turns the connection's last failure into the SQLite code a callback returns. It must run before
// another statement does, because it logs the state and message the connection still holds. A
// failure to log does not change the code.
int ServerTables::Failed(HRESULT hr, const char* source) noexcept {
    try {
        LogDetail(source, m_server.SqlState() + ": " + m_server.Message());
    } catch (const std::exception&) {
    }
    switch (hr) {
        case GDB_E_WORKSPACE_BUSY: return SQLITE_BUSY;
        case GDB_E_CONSTRAINT: return SQLITE_CONSTRAINT_UNIQUE;
        case GDB_E_FIELD_NOT_NULLABLE: return SQLITE_CONSTRAINT_NOTNULL;
        case E_OUTOFMEMORY: return SQLITE_NOMEM;
        case E_ABORT: return SQLITE_INTERRUPT;
        case E_ACCESSDENIED: return SQLITE_PERM;
        case GDB_E_WORKSPACE_IO: return SQLITE_IOERR;
        default: return SQLITE_ERROR;
    }
}

// Keeps one prepared statement for each SQL text, named q1, q2 and so on. The texts hold parameter
// numbers in place of values, so the map grows with the forms of statements and not with the data.
HRESULT ServerTables::Statement(const std::string& sql, int parameters, std::string& name) noexcept {
    try {
        auto it = m_statements.find(sql);
        if (it != m_statements.end()) {
            name = it->second;
            return S_OK;
        }
        // The number goes up before the server answers, so a name that failed to prepare is not
        // used again.
        name = "q" + std::to_string(++m_lastStatement);
        HRESULT hr = m_server.Prepare(name, sql, parameters);
        if (FAILED(hr)) return hr;
        m_statements.emplace(sql, name);
        return S_OK;
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ServerTables::GuardedWrite(const std::string& name, const ServerParameters& p, ServerResult* out) noexcept {
    // Without a savepoint, a failed write makes PostgreSQL refuse the rest of the transaction,
    // whereas SQLite undoes the statement alone. In the implicit transaction there is nothing
    // older to protect, and the extra round trips are saved.
    if (!m_server.InServerTransaction() || m_implicit) return m_server.Execute(name, p, out);
    HRESULT hr = m_server.ExecuteUnder("quorvel_write", name, p, out);
    if (FAILED(hr)) {
        try {
            LogDetail("ServerTables::Write", m_server.SqlState() + ": " + m_server.Message());
        } catch (const std::exception&) {
        }
    }
    return hr;
}

int ServerTables::BeginImplicit() noexcept {
    // The caller's own transaction is joined. m_implicit then stays false, which keeps EndImplicit
    // from ending what it did not begin.
    if (m_server.InServerTransaction()) return SQLITE_OK;
    HRESULT hr = m_server.Begin();
    if (FAILED(hr)) return Failed(hr, "ServerTables::Begin");
    m_implicit = true;
    return SQLITE_OK;
}

int ServerTables::EndImplicit(bool commit) noexcept {
    if (!m_implicit) return SQLITE_OK;
    // Cleared before the server is asked, so that the rollback SQLite calls after a failed sync
    // does not try to end the transaction a second time.
    m_implicit = false;
    HRESULT hr = commit ? m_server.Commit() : m_server.Rollback();
    return FAILED(hr) ? Failed(hr, "ServerTables::Commit") : SQLITE_OK;
}

namespace {

// A connection of its own that reads the engine's definitions.
struct Scratch {
    sqlite3* db = nullptr;
    // It reads definitions as the engine's connections do: a double-quoted name that is no
    // column is an error, not a text.
    Scratch() {
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return;
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    }
    // Takes a null handle as well, so a connection that could not be made needs no test here.
    ~Scratch() { sqlite3_close_v2(db); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Runs a query of the scratch connection with one text parameter, row by row.
template <typename Each>
int Rows(sqlite3* db, const char* sql, const std::string& parameter, Each each) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) return rc;
    // Finalized also when `each` throws: a statement left behind keeps its connection open.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> held(s, sqlite3_finalize);
    // Binds ?1 in every query, which is why queries that need no value hold the condition ?1 = ?1.
    sqlite3_bind_text(s, 1, parameter.c_str(), static_cast<int>(parameter.size()), SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) each(s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// A NULL becomes an empty string, since a std::string cannot be made from a null pointer.
std::string TextAt(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? reinterpret_cast<const char*>(t) : "";
}

// The index expression of a key column: NOCASE text keyed with A-Z folded.
std::string KeyOf(const ColumnShape& c, bool nocase) {
    // Has to stay the same expression as the folded comparison in Filter. It also makes a unique
    // key treat Main and MAIN as equal, as NOCASE does.
    if (nocase && c.kind == Kind::Text) return "translate(" + c.storage + ", " + kFold + ")";
    return c.storage;
}

// The key of an index of the scratch connection, as server index expressions; empty when a
// key part is an expression.
int IndexKey(sqlite3* db, const TableShape& shape, const std::string& index, std::string& key) {
    // For an index on (name COLLATE NOCASE, code) the key is translate("name", ...), "code". The
    // condition key = 1 leaves out the rowid that SQLite appends to an index.
    key.clear();
    bool expression = false;
    int rc = Rows(db, "SELECT cid, coll FROM pragma_index_xinfo(?1) WHERE key = 1", index, [&](sqlite3_stmt* s) {
        const int cid = sqlite3_column_int(s, 0);
        // SQLite gives a negative column number for an expression and for the rowid, and neither
        // has a column shape.
        if (cid < 0 || static_cast<size_t>(cid) >= shape.columns.size()) {
            expression = true;
            return;
        }
        if (!key.empty()) key += ", ";
        key += KeyOf(shape.columns[static_cast<size_t>(cid)], sqlite3_stricmp(TextAt(s, 1).c_str(), "NOCASE") == 0);
    });
    // A key with a part missing would be another key, so the parts collected so far are dropped as
    // well.
    if (expression) key.clear();
    return rc;
}

}  // namespace

namespace {

// The statements of a text, each with its own text.
std::vector<std::string> SplitStatements(const char* sql) {
    std::vector<std::string> out;
    std::u16string_view rest;
    // Converted because FirstStatementLength works on UTF-16; the pieces go back to UTF-8 one by
    // one.
    const std::u16string text = Utf8ToUtf16(sql);
    for (rest = text; !rest.empty();) {
        const size_t length = FirstStatementLength(rest);
        std::u16string_view statement = rest.substr(0, length);
        rest.remove_prefix(length);
        // Leaves out the blank rest after the last semicolon, which would count as a statement in
        // the callers that allow just one.
        if (statement.find_first_not_of(u" \n\t\r") != std::u16string_view::npos) out.push_back(ToUtf8(statement));
    }
    return out;
}

// True when the SQL text holds the word (without case) outside its quoted names, texts and
// comments.
bool HoldsWord(const std::string& sql, const char* word) {
    // Skips quoted parts and comments and compares whole words, so CHECK is found but not checked,
    // "check" or -- check.
    const size_t n = std::strlen(word);
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            // A doubled quote needs no special case: 'it''s' is read as two quoted parts, one
            // right after the other, and both are skipped.
            for (++i; i < sql.size() && sql[i] != close; ++i) {
            }
            ++i;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? sql.size() : end + 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
            size_t j = i;
            while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_' ||
                                      static_cast<unsigned char>(sql[j]) >= 0x80))
                ++j;
            if (j - i == n && sqlite3_strnicmp(sql.data() + i, word, static_cast<int>(n)) == 0) return true;
            i = j;
        } else {
            ++i;
        }
    }
    return false;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    return s;
}

}  // namespace

// SQLite itself reads the definition, so its own rules for types, collations and keys apply. A
// text it rejects comes back with its error code. The caller still has to set `storage`.
int ReadShape(const std::string& sql, std::unique_ptr<TableShape>& out) {
    Scratch scratch;
    if (!scratch.db) return SQLITE_NOMEM;
    int rc = sqlite3_exec(scratch.db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    auto shape = std::make_unique<TableShape>();
    shape->definition = sql;
    // Tables of SQLite's own are left out, as AUTOINCREMENT makes it add sqlite_sequence beside
    // the defined table.
    rc = Rows(scratch.db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND ?1 = ?1", std::string(),
              [&](sqlite3_stmt* s) { shape->name = TextAt(s, 0); });
    if (rc != SQLITE_OK || shape->name.empty()) return rc != SQLITE_OK ? rc : SQLITE_ERROR;
    shape->folded = FoldAscii(shape->name);
    int pkColumns = 0, pkAt = -1;
    rc = Rows(scratch.db, "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1)", shape->name, [&](sqlite3_stmt* s) {
        // Generated columns are marked and not listed; DefineTable refuses a table that has them.
        if (sqlite3_column_int(s, 5) != 0) {
            shape->generated = true;
            return;
        }
        ColumnShape c;
        c.name = TextAt(s, 0);
        c.declared = TextAt(s, 1);
        c.kind = KindOf(c.declared);
        c.notNull = sqlite3_column_int(s, 2) != 0;
        c.storage = Quoted(ServerName(c.name));
        // Needed just for NOT NULL columns, where a NULL would fail. DEFAULT 5 is worked out by
        // running SELECT 5.
        if (sqlite3_column_type(s, 3) != SQLITE_NULL && c.notNull) {
            // The default is a constant of the definition: SQLite works it out.
            sqlite3_stmt* d = nullptr;
            const std::string expr = "SELECT " + TextAt(s, 3);
            if (sqlite3_prepare_v2(scratch.db, expr.c_str(), -1, &d, nullptr) == SQLITE_OK && sqlite3_step(d) == SQLITE_ROW)
                c.fallback.reset(sqlite3_value_dup(sqlite3_column_value(d, 0)));
            // The duplicated value does not depend on the statement, which may end here.
            sqlite3_finalize(d);
        }
        const char* coll = nullptr;
        sqlite3_table_column_metadata(scratch.db, "main", shape->name.c_str(), c.name.c_str(), nullptr, &coll, nullptr, nullptr, nullptr);
        c.nocase = coll && sqlite3_stricmp(coll, "NOCASE") == 0;
        if (sqlite3_column_int(s, 4) > 0) {
            ++pkColumns;
            pkAt = static_cast<int>(shape->columns.size());
        }
        shape->columns.push_back(std::move(c));
    });
    if (rc != SQLITE_OK) return rc;
    // SQLite's rule: a single key column declared exactly INTEGER is the rowid. INT PRIMARY KEY is
    // not; it stays an ordinary column with a unique index.
    if (pkColumns == 1 && sqlite3_stricmp(shape->columns[static_cast<size_t>(pkAt)].declared.c_str(), "INTEGER") == 0) shape->ipk = pkAt;
    // A table without such a key gets an extra server column, and DefineTable writes the same name
    // into its DDL.
    shape->rowidName = shape->ipk >= 0 ? ServerName(shape->columns[static_cast<size_t>(shape->ipk)].name) : std::string("_rowid_");
    shape->rowid = Quoted(shape->rowidName);
    out = std::move(shape);
    return SQLITE_OK;
}

// The shape is kept before the statement runs, because the statement calls Connect, which looks
// the shape up. Name and SQL are copied first, as the shape is moved away.
int ServerTables::ShowTable(std::unique_ptr<TableShape> shape) {
    const std::string sql = "CREATE VIRTUAL TABLE " + Quoted(shape->name) + " USING " + kModule;
    const std::string folded = shape->folded;
    Keep(std::move(shape));
    int rc = sqlite3_exec(m_front, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Forget(folded);
    return rc;
}

// A shape already held under the name is set aside and not freed, since a virtual table may still
// point to it.
void ServerTables::Keep(std::unique_ptr<TableShape> shape) {
    auto& slot = m_shapes[shape->folded];
    if (slot) m_retired.push_back(std::move(slot));
    slot = std::move(shape);
}

// Asks the front's own schema, not m_shapes: the front takes back a table whose creation was
// rolled back, while its shape stays in the map. A query that fails counts as "not there".
bool ServerTables::OnFront(const std::string& name) noexcept {
    sqlite3_stmt* s = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(m_front, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1, &s,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(s, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        found = sqlite3_step(s) == SQLITE_ROW;
    }
    sqlite3_finalize(s);
    return found;
}

// The storage name comes from the registry and is not worked out again. Every failure gives null,
// which Connect reports as a missing table.
TableShape* ServerTables::LoadShape(const std::string& folded) {
    try {
        ServerParameters p;
        p.Utf8(folded);
        ServerResult r;
        if (FAILED(m_server.Run("SELECT storage, definition FROM quorvel_tables WHERE folded = $1", &p, &r)) || r.Rows() != 1)
            return nullptr;
        std::unique_ptr<TableShape> shape;
        if (ReadShape(std::string(r.Utf8(0, 1)), shape) != SQLITE_OK) return nullptr;
        shape->storage = std::string(r.Utf8(0, 0));
        TableShape* kept = shape.get();
        Keep(std::move(shape));
        return kept;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Can be called again on a front that shows some tables already: those are skipped, so it picks up
// what has been added to the registry. It stops at the first table that cannot be shown.
int ServerTables::ShowNewTables() {
    ServerResult r;
    HRESULT hr = m_server.Run("SELECT folded, name, storage, definition FROM quorvel_tables ORDER BY made", nullptr, &r);
    if (FAILED(hr)) return Failed(hr, "ServerTables::Show");
    for (int i = 0; i < r.Rows(); ++i) {
        if (OnFront(std::string(r.Utf8(i, 1)))) continue;
        std::unique_ptr<TableShape> shape;
        int rc = ReadShape(std::string(r.Utf8(i, 3)), shape);
        if (rc != SQLITE_OK) return rc;
        shape->storage = std::string(r.Utf8(i, 2));
        if ((rc = ShowTable(std::move(shape))) != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}


// Runs the statements one after another and stops at the first failure; what ran before it is not
// undone here. A DROP TABLE goes to the front, which reaches the server through Destroy.
int ServerTables::Exec(const char* sql) {
    for (const std::string& statement : SplitStatements(sql)) {
        int rc;
        if (RunsDefinition(Utf8ToUtf16(statement), rc)) {
            if (rc != SQLITE_OK) return rc;
            continue;
        }
        rc = sqlite3_exec(m_front, statement.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

bool ServerTables::RunsDefinition(std::u16string_view sql16, int& rc) {
    const std::string sql = ToUtf8(sql16);
    std::string_view t = TrimLeft(sql);
    if (StartsNoCase(t, "CREATE TABLE")) rc = CreateTable(sql16);
    else if (StartsNoCase(t, "CREATE INDEX") || StartsNoCase(t, "CREATE UNIQUE INDEX")) rc = CreateIndex(sql16);
    else if ((StartsNoCase(t, "PRAGMA application_id") || StartsNoCase(t, "PRAGMA user_version")) && t.find('=') != std::string_view::npos)
        rc = SetPragma(sql16);
    else return false;
    return true;
}

int ServerTables::SetPragma(std::u16string_view sql16) {
    const std::string sql = ToUtf8(sql16);
    int rc = sqlite3_exec(m_front, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    const std::string name = StartsNoCase(TrimLeft(sql), "PRAGMA application_id") ? "application_id" : "user_version";
    sqlite3_stmt* s = nullptr;
    LONGLONG value = 0;
    if (sqlite3_prepare_v2(m_front, ("PRAGMA " + name).c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    ServerParameters p;
    p.Utf8(name);
    p.Int64(value);
    HRESULT hr = m_server.Run("INSERT INTO quorvel_settings (name, value) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET value = $2", &p);
    return FAILED(hr) ? Failed(hr, "ServerTables::Settings") : SQLITE_OK;
}

namespace {

// Turns a SQLite definition into server DDL without running it. For t (id INTEGER PRIMARY KEY,
// code TEXT NOT NULL COLLATE NOCASE UNIQUE) it gives a table with "id" bigint as identity and
// "code" text NOT NULL, and then a unique index on the folded code.
int DefineTable(const std::string& sql, const std::string& schema, std::unique_ptr<TableShape>& shape,
                std::vector<std::string>& statements) {
    statements.clear();
    if (SplitStatements(sql.c_str()).size() != 1) return SQLITE_MISUSE;  // one statement a call
    int rc = ReadShape(sql, shape);
    if (rc != SQLITE_OK) return rc;
    // What the server table would not keep is refused rather than dropped: CHECK
    // constraints and generated columns.
    if (HoldsWord(sql, "check") || shape->generated) {
        LogDetail("ServerTables::CreateTable", "CHECK constraints and generated columns cannot be kept on the database server");
        return SQLITE_CONSTRAINT_CHECK;
    }
    shape->storage = schema + "." + Quoted(ServerName(shape->name));
    std::string ddl = "CREATE TABLE " + shape->storage + " (";
    if (shape->ipk < 0) ddl += "\"_rowid_\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    for (size_t i = 0; i < shape->columns.size(); ++i) {
        const ColumnShape& c = shape->columns[i];
        if (i || shape->ipk < 0) ddl += ", ";
        ddl += c.storage + " ";
        if (static_cast<int>(i) == shape->ipk) {
            // BY DEFAULT lets an INSERT give its own id; Update then moves the sequence past it.
            ddl += "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
            continue;
        }
        ddl += ServerType(c.kind);
        if (c.notNull) ddl += " NOT NULL";
    }
    ddl += ")";
    statements.push_back(std::move(ddl));
    // The unique keys of the definition (primary keys other than the rowid, UNIQUE).
    Scratch scratch;
    if (!scratch.db) return SQLITE_NOMEM;
    rc = sqlite3_exec(scratch.db, sql.c_str(), nullptr, nullptr, nullptr);
    std::vector<std::string> indexes;
    if (rc == SQLITE_OK)
        rc = Rows(scratch.db, "SELECT name FROM pragma_index_list(?1) WHERE \"unique\" = 1", shape->name,
                  [&](sqlite3_stmt* s) { indexes.push_back(TextAt(s, 0)); });
    for (const std::string& index : indexes) {
        std::string key;
        if (rc == SQLITE_OK) rc = IndexKey(scratch.db, *shape, index, key);
        // The index has no name in the statement, so the server picks one. The table's own
        // statement stands first in the list, as the index needs it.
        if (rc == SQLITE_OK && !key.empty()) statements.push_back("CREATE UNIQUE INDEX ON " + shape->storage + " (" + key + ")");
    }
    return rc;
}

}  // namespace

// Makes the server's table, its registry row and then the virtual table. The definition is read
// before the transaction starts, so a text that SQLite rejects costs nothing on the server.
int ServerTables::CreateTable(std::u16string_view sql16) {
    const std::string sql = ToUtf8(sql16);
    std::unique_ptr<TableShape> shape;
    std::vector<std::string> statements;
    int rc = DefineTable(sql, m_schema, shape, statements);
    if (rc != SQLITE_OK) return rc;
    if (OnFront(shape->name)) {
        // As on SQLite: nothing to do with IF NOT EXISTS, else an error. (A shape without its
        // table on the front is one whose making was undone.)
        const std::string head = FoldAscii(sql.substr(0, sql.find('(')));
        if (head.find("if not exists") != std::string::npos) return SQLITE_OK;
        LogDetail("ServerTables::CreateTable", "table " + shape->name + " already exists");
        return SQLITE_ERROR;
    }
    // All or nothing: in a transaction of its own, or under a savepoint of the caller's.
    HRESULT hr = S_OK;
    const bool own = !m_server.InServerTransaction();
    // DDL is transactional in PostgreSQL, so a failure in a later statement takes the new table
    // away again along with its registry row.
    hr = own ? m_server.Begin() : m_server.Run(std::string_view("SAVEPOINT quorvel_write"));
    for (const std::string& statement : statements)
        if (SUCCEEDED(hr)) hr = m_server.Run(statement);
    if (SUCCEEDED(hr)) {
        ServerParameters p;
        p.Utf8(shape->folded);
        p.Utf8(shape->name);
        p.Utf8(shape->storage);
        p.Utf8(shape->definition);
        hr = m_server.Run("INSERT INTO quorvel_tables (folded, name, storage, definition) VALUES ($1, $2, $3, $4)", &p);
    }
    if (SUCCEEDED(hr)) hr = own ? m_server.Commit() : m_server.Run(std::string_view("RELEASE quorvel_write"));
    if (FAILED(hr)) {
        // Comes before the rollback, because it logs the connection's last failure, which the next
        // statement may replace.
        rc = Failed(hr, "ServerTables::CreateTable");
        if (own && m_server.InServerTransaction()) {
            m_server.Rollback();
        } else if (!own) {
            m_server.Run(std::string_view("ROLLBACK TO quorvel_write"));
            m_server.Run(std::string_view("RELEASE quorvel_write"));
        }
        return rc;
    }
    // Runs after the commit or the release, so a failure here leaves the table in the registry,
    // where ShowNewTables finds it.
    return ShowTable(std::move(shape));
}

// Makes the index on the server and records it in the registry. The front gets none, as SQLite has
// no indexes on virtual tables.
int ServerTables::CreateIndex(std::u16string_view sql16) {
    const std::string sql = ToUtf8(sql16);
    if (SplitStatements(sql.c_str()).size() != 1) return SQLITE_MISUSE;
    // The index is read on a scratch connection that holds its table.
    Scratch scratch;
    if (!scratch.db) return SQLITE_NOMEM;
    std::string table;
    {
        // The table the index is on: SQLite names it when the index is made on a copy of
        // each known table.
        for (const auto& [folded, shape] : m_shapes) {
            (void)folded;
            // The results are not looked at: if the table the index needs is missing, making the
            // index just below fails and reports it.
            sqlite3_exec(scratch.db, shape->definition.c_str(), nullptr, nullptr, nullptr);
        }
    }
    int rc = sqlite3_exec(scratch.db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    std::string index;
    bool unique = false;
    // Indexes that SQLite makes for UNIQUE and PRIMARY KEY have no SQL text and are left out, so
    // the row found is the index just made.
    rc = Rows(scratch.db,
              "SELECT name, tbl_name, sql LIKE 'CREATE UNIQUE%' FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
              "AND ?1 = ?1 ORDER BY rowid DESC LIMIT 1",
              std::string(), [&](sqlite3_stmt* s) {
                  index = TextAt(s, 0);
                  table = TextAt(s, 1);
                  unique = sqlite3_column_int(s, 2) != 0;
              });
    if (rc != SQLITE_OK) return rc;
    TableShape* shape = Shape(FoldAscii(table));
    if (index.empty() || !shape) return SQLITE_OK;  // IF NOT EXISTS of an index that exists
    ServerParameters p;
    p.Utf8(FoldAscii(index));
    ServerResult known;
    HRESULT hr = m_server.Run("SELECT 1 FROM quorvel_indexes WHERE folded = $1", &p, &known);
    if (FAILED(hr)) return Failed(hr, "ServerTables::CreateIndex");
    if (known.Rows() > 0) return SQLITE_OK;  // made by an earlier connection
    std::string key;
    if ((rc = IndexKey(scratch.db, *shape, index, key)) != SQLITE_OK) return rc;
    if (key.empty() && unique) return SQLITE_ERROR;  // the server could not keep the key
    const std::string storage = Quoted(ServerName(index));
    // `p` already holds the index's name as $1 from the lookup; these two become $2 and $3.
    p.Utf8(FoldAscii(table));
    p.Utf8(storage);
    hr = m_server.Run("INSERT INTO quorvel_indexes (folded, table_folded, storage) VALUES ($1, $2, $3)", &p);
    // An index of an expression is only a help for SQLite's own search: the server gets none.
    if (SUCCEEDED(hr) && !key.empty())
        hr = m_server.Run(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + storage + " ON " + shape->storage + " (" + key + ")");
    return FAILED(hr) ? Failed(hr, "ServerTables::CreateIndex") : SQLITE_OK;
}

// Removes the table and its registry rows. The server drops the table's indexes with it, so just
// their rows in quorvel_indexes need deleting.
int ServerTables::DropTable(const TableShape& shape) noexcept {
    try {
        ServerParameters p;
        p.Utf8(shape.folded);
        HRESULT hr = m_server.Run("DROP TABLE IF EXISTS " + shape.storage);
        if (SUCCEEDED(hr)) hr = m_server.Run("DELETE FROM quorvel_tables WHERE folded = $1", &p);
        if (SUCCEEDED(hr)) hr = m_server.Run("DELETE FROM quorvel_indexes WHERE table_folded = $1", &p);
        if (FAILED(hr)) return Failed(hr, "ServerTables::DropTable");
        // Statements prepared on the table go with it.
        for (auto it = m_statements.begin(); it != m_statements.end();) {
            // The quoted, schema-qualified name is part of the text of each statement built for
            // the table, so it serves as the mark to find them. If they stayed, a new table of the
            // same name would be used through statements prepared for the old one.
            if (it->first.find(shape.storage) != std::string::npos) {
                m_server.Run("DEALLOCATE " + it->second);
                it = m_statements.erase(it);
            } else {
                ++it;
            }
        }
        return SQLITE_OK;
    } catch (const std::exception&) {
        return SQLITE_NOMEM;
    }
}

// For callers that want the server's statements alone: nothing is run on the server and the shape
// is dropped.
int DefineTable(const std::string& sql, const std::string& schema, std::vector<std::string>& statements) {
    std::unique_ptr<TableShape> shape;
    return DefineTable(sql, schema, shape, statements);
}

// Tries each semicolon and asks SQLite whether the text up to it is complete. In SELECT ';';
// DELETE the one at index 8 lies in a literal, so the one at index 10 ends the statement and the
// length is 11. Without such a semicolon the whole text is one statement.
size_t FirstStatementLength(std::u16string_view text) {
    std::u16string prefix;
    for (size_t i = 0; i < text.size(); ++i) {
        prefix += text[i];
        if (text[i] == u';' && sqlite3_complete16(prefix.c_str())) return i + 1;
    }
    return text.size();
}

}  // namespace gdb::server
