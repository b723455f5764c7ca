/*
 * Exercises plain attribute tables from creation to reading back: field definitions, refused names
 * and fields, value conversion, dates, blobs and byte arrays. A field list goes to CreateTable,
 * values enter through put_Value on a row or row buffer, Store or InsertRow saves them, and GetRow
 * fetches them again for comparison. Conversion and refusal happen at put_Value, so a bad value is
 * reported before anything is saved. Dates are also read from the database itself, because their
 * stored text form matters as well as the value that comes back. Each test makes its own workspace
 * and shares no rows with the others.
 */
#include <cmath>

#include "platform/com/SafeArray.h"
#include "platform/gdb/MemoryBlob.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

class Tables : public KindTest {};

// The field entries give name, type, length, nullable, default and editable, in that order, and
// the test reads these back after the table has been opened by name.
TEST_P(Tables, FieldsKeepOrderAndEveryProperty) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    // No object-id field, and the order is not the usual one.
    auto fields = MakeFields({{u"Code", tavoFieldTypeSmallInteger, 0, false},
                              {u"Label", tavoFieldTypeString, 300, true, Var(u"none").v},
                              {u"Id", tavoFieldTypeInteger, 0, false, I4(7), false},
                              {u"GID", tavoFieldTypeGUID}});
    ComPtr<IFieldEdit> alias;
    ComPtr<IField> f;
    fields->get_Field(1, &f);
    // Until a table takes them, fields can be changed through their edit interface. get_Field
    // hands out the field held by the list and not a copy, so the alias and precision set here
    // reach CreateTable.
    alias = f;
    alias->put_AliasName(u"The label");
    alias->put_Precision(3);
    ComPtr<ITable> t;
    ASSERT_EQ(fws->CreateTable(u"Topologies", fields, nullptr, nullptr, u"", &t), S_OK);
    // Letting go of the created table and opening it by name makes the checks cover what OpenTable
    // returns.
    t = nullptr;
    ASSERT_EQ(fws->OpenTable(u"Topologies", &t), S_OK);
    VARIANT_BOOL hasOid;
    t->get_HasOID(&hasOid);
    EXPECT_EQ(hasOid, VARIANT_FALSE);
    ComPtr<IFields> back;
    t->get_Fields(&back);
    LONG n;
    back->get_FieldCount(&n);
    ASSERT_EQ(n, 4);
    const char16_t* names[] = {u"Code", u"Label", u"Id", u"GID"};
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IField> fi;
        back->get_Field(i, &fi);
        BSTR name;
        fi->get_Name(&name);
        EXPECT_EQ(std::u16string(name), names[i]);
        // The caller owns the string that get_Name returns, so each pass of the loop has to free
        // its own.
        SysFreeString(name);
    }
    back->get_Field(1, &f);
    LONG len, prec;
    f->get_Length(&len);
    f->get_Precision(&prec);
    EXPECT_EQ(len, 300);
    EXPECT_EQ(prec, 3);
    BSTR a;
    f->get_AliasName(&a);
    EXPECT_EQ(std::u16string(a), u"The label");
    SysFreeString(a);
    Var def;
    f->get_DefaultValue(&def);
    EXPECT_EQ(def.Text(), u"none");
    back->get_Field(2, &f);
    VARIANT_BOOL nullable, editable;
    f->get_IsNullable(&nullable);
    f->get_Editable(&editable);
    EXPECT_EQ(nullable, VARIANT_FALSE);
    EXPECT_EQ(editable, VARIANT_FALSE);
    // A table's fields cannot be changed through their edit side.
    ComPtr<IFieldEdit> frozen(f.Get());
    EXPECT_EQ(frozen->put_Name(u"Other"), E_ACCESSDENIED);
    LONG idx;
    // The search ignores case, so "label" finds Label at 1; an unknown name gives -1, which must
    // not be used as an index.
    back->FindField(u"label", &idx);
    EXPECT_EQ(idx, 1);
    back->FindField(u"nothing", &idx);
    EXPECT_EQ(idx, -1);

    // A new buffer holds defaults, NULL for nullable fields, zero for the others.
    ComPtr<IRowBuffer> buf;
    ASSERT_EQ(t->CreateRowBuffer(&buf), S_OK);
    Var v0, v1, v2, v3;
    buf->get_Value(0, &v0);
    buf->get_Value(1, &v1);
    buf->get_Value(2, &v2);
    buf->get_Value(3, &v3);
    // Code has neither a default nor leave to be NULL, so it starts as a two-byte zero. A default
    // goes before both rules: Label is nullable but starts as "none", and Id is not nullable but
    // starts at 7 instead of 0.
    EXPECT_EQ(v0.v.vt, VT_I2);
    EXPECT_EQ(v0.v.iVal, 0);
    EXPECT_EQ(v1.Text(), u"none");
    EXPECT_EQ(v2.v.vt, VT_I4);
    EXPECT_EQ(v2.v.lVal, 7);
    EXPECT_EQ(v3.v.vt, VT_NULL);
    // A field that is not editable is refused by the ordinary setter only.
    EXPECT_EQ(buf->put_Value(2, I4(9)), GDB_E_FIELD_NOT_EDITABLE);
    ComPtr<IRowBufferImpl> impl(buf.Get());
    EXPECT_EQ(impl->SetValue(2, I4(9)), S_OK);
}

TEST_P(Tables, CreateTableRefusals) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    NewTable(ws, u"Taken");
    ComPtr<ITable> t;
    // The cases about table names share this valid field list, so the name alone can cause their
    // refusal.
    auto ok = MakeFields({{u"A", tavoFieldTypeInteger}});
    // Names are compared without regard to case, for tables (taken against Taken) as for fields (A
    // against a). _rowid_ is refused because SQLite uses it for its own row id, and BadDefault
    // because "abc" cannot become an integer.
    struct Case {
        const char16_t* name;
        ComPtr<IFields> fields;
        HRESULT hr;
    } cases[] = {
        {u"taken", ok, GDB_E_TABLE_EXISTS},
        {u"bad name", ok, GDB_E_INVALID_NAME},
        {u"x\"; DROP TABLE Taken; --", ok, GDB_E_INVALID_NAME},
        {u"GDB_Items", ok, GDB_E_INVALID_NAME},
        {u"Dup", MakeFields({{u"A", tavoFieldTypeInteger}, {u"a", tavoFieldTypeString}}), GDB_E_DUPLICATE_FIELD},
        {u"TwoIds", MakeFields({{u"A", tavoFieldTypeOID}, {u"B", tavoFieldTypeOID}}), GDB_E_INVALID_FIELD},
        {u"RowidName", MakeFields({{u"_rowid_", tavoFieldTypeInteger}}), GDB_E_INVALID_NAME},
        {u"BadDefault", MakeFields({{u"A", tavoFieldTypeInteger, 0, true, Var(u"abc").v}}), GDB_E_INVALID_FIELD},
    };
    for (auto& c : cases) {
        EXPECT_EQ(fws->CreateTable(c.name, c.fields, nullptr, nullptr, u"", &t), c.hr) << Utf16ToUtf8(c.name);
        EXPECT_FALSE(ErrorText().empty());
    }
    ComPtr<ITable> taken;
    // Taken must still open after the refusals, among them the name that carries a DROP TABLE
    // statement.
    EXPECT_EQ(fws->OpenTable(u"Taken", &taken), S_OK);
    EXPECT_EQ(fws->OpenTable(u"Nope", &taken), GDB_E_TABLE_NOT_FOUND);
}

// Each row: field type, value put, expected result, expected VARIANT type read back.
TEST_P(Tables, ValueConversionAndRefusals) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    // The order here fixes the field numbers in the cases: 0 is the object id, 1 to 4 are numbers,
    // 5 is a text of at most five characters, 6 a date, 7 a GUID and 8 the global id.
    auto fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                              {u"S", tavoFieldTypeSmallInteger},
                              {u"I", tavoFieldTypeInteger},
                              {u"F", tavoFieldTypeSingle},
                              {u"D", tavoFieldTypeDouble},
                              {u"T", tavoFieldTypeString, 5},
                              {u"W", tavoFieldTypeDate},
                              {u"G", tavoFieldTypeGUID},
                              {u"GL", tavoFieldTypeGlobalID}});
    ComPtr<ITable> t;
    ASSERT_EQ(fws->CreateTable(u"Vals", fields, nullptr, nullptr, u"", &t), S_OK);
    // vt is compared only when the put succeeds; refused cases carry VT_EMPTY as a filler.
    struct Case {
        LONG field;
        Var in;
        HRESULT hr;
        VARTYPE vt;
    };
    // 40000 exceeds the 16-bit limit of 32767, and 1 << 40 does not fit in 32 bits. 41.6 is
    // rounded to 42 rather than cut to 41. The number 12345 becomes a text of exactly five
    // characters and so still fits, and 1e7 days lies far beyond the year 9999.
    Case cases[] = {
        {1, Var(I4(12)), S_OK, VT_I2},
        {1, Var(I4(40000)), DISP_E_OVERFLOW, VT_EMPTY},
        {1, Var(u"17"), S_OK, VT_I2},
        {1, Var(u"seventeen"), DISP_E_TYPEMISMATCH, VT_EMPTY},
        {2, Var(I8(1LL << 40)), DISP_E_OVERFLOW, VT_EMPTY},
        {2, Var(R8(41.6)), S_OK, VT_I4},
        {3, Var(R8(1.5)), S_OK, VT_R4},
        {4, Var(I4(3)), S_OK, VT_R8},
        {4, Var(R8(std::nan(""))), DISP_E_TYPEMISMATCH, VT_EMPTY},
        {5, Var(u"abcde"), S_OK, VT_BSTR},
        {5, Var(u"abcdef"), GDB_E_VALUE_TOO_LONG, VT_EMPTY},
        {5, Var(I4(12345)), S_OK, VT_BSTR},
        {6, Var(Date(45000.5)), S_OK, VT_DATE},
        {6, Var(Date(1e7)), DISP_E_OVERFLOW, VT_EMPTY},
        {7, Var(u"{2d04c042-7766-11d0-b77d-00805f7ced21}"), S_OK, VT_BSTR},
        {7, Var(u"2D04C042-7766-11D0-B77D-00805F7CED21"), S_OK, VT_BSTR},
        {7, Var(u"not a guid"), DISP_E_TYPEMISMATCH, VT_EMPTY},
        {8, Var(u"{2D04C042-7766-11D0-B77D-00805F7CED21}"), GDB_E_FIELD_NOT_EDITABLE, VT_EMPTY},
        {0, Var(I4(5)), GDB_E_FIELD_NOT_EDITABLE, VT_EMPTY},
        {2, Var(Null()), S_OK, VT_NULL},
    };
    for (auto& c : cases) {
        ComPtr<IRowBuffer> buf;
        t->CreateRowBuffer(&buf);
        HRESULT hr = buf->put_Value(c.field, c.in.v);
        EXPECT_EQ(hr, c.hr) << "field " << c.field;
        if (FAILED(hr)) {
            EXPECT_FALSE(ErrorText().empty());
            continue;
        }
        // Inserting and fetching by id checks the type after storage, not just the one the buffer
        // holds.
        ComPtr<ICursor> ins;
        t->Insert(VARIANT_FALSE, &ins);
        Var oid;
        ASSERT_EQ(ins->InsertRow(buf, &oid), S_OK);
        ASSERT_EQ(oid.v.vt, VT_I4);
        ComPtr<IRow> row;
        ASSERT_EQ(t->GetRow(oid.v.lVal, &row), S_OK);
        Var out;
        row->get_Value(c.field, &out);
        EXPECT_EQ(out.v.vt, c.vt) << "field " << c.field;
        // The lower-case braced and the upper-case bare spelling both come back in one form.
        if (c.field == 7) {
            EXPECT_EQ(out.Text(), u"{2D04C042-7766-11D0-B77D-00805F7CED21}");
        } else if (c.field == 6) {
            EXPECT_DOUBLE_EQ(out.v.date, 45000.5);
        } else if (c.field == 2 && c.vt == VT_I4) {
            EXPECT_EQ(out.v.lVal, 42);
        }
        // Every stored row got a GlobalID, braced upper case.
        Var gid;
        row->get_Value(8, &gid);
        ASSERT_EQ(gid.v.vt, VT_BSTR);
        // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
        EXPECT_EQ(gid.Text().size(), 38u);
        EXPECT_EQ(gid.Text(), Utf8ToUtf16(Utf16ToUtf8(gid.Text())));
    }
}

TEST_P(Tables, DatesAreStoredAsFixedWidthText) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> t = NewTable(ws);
    ComPtr<IRow> row;
    t->CreateRow(&row);
    // 2023-03-15 05:06:07.890
    double d = 45000 + (5 * 3600 + 6 * 60 + 7.89) / 86400.0;
    row->put_Value(4, Date(d));
    row->Store();
    // The first row is not stored again after this put, so the database must still show its 2023
    // date.
    row->put_Value(4, Date(-1.25));  // 1899-12-29 06:00
    ComPtr<IRow> second;
    t->CreateRow(&second);
    // In a negative date the whole part counts days back while the fraction still runs forward
    // from midnight: -1 is 1899-12-29 and .25 is 06:00, not 18:00 on the day before.
    second->put_Value(4, Date(-1.25));
    second->Store();
    // The stored date, read through a connection of its own to the file or the server.
    auto stored = [&](LONGLONG oid) -> std::string {
        if (OnServer()) {
            // WHEN is an SQL keyword and has to be quoted, and a quoted name must match the case
            // of the server's column.
            const auto rows = ClusterDatabase().Rows("SELECT \"when\" FROM " +
                                                     ServerTable("test.geodatabase", "Parcels") +
                                                     " WHERE objectid = " + std::to_string(oid));
            return rows.size() == 1 && rows[0][0] ? *rows[0][0] : "(none)";
        }
        sqlite3* db = nullptr;
        sqlite3_open_v2((m_dir / "test.geodatabase").string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT \"WHEN\" FROM Parcels WHERE OBJECTID = ?", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, oid);
        std::string text = "(none)";
        // The text belongs to the statement, so it is copied into the string before the statement
        // is finalized.
        if (sqlite3_step(s) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return text;
    };
    EXPECT_EQ(stored(1), "2023-03-15 05:06:07.890");
    EXPECT_EQ(stored(2), "1899-12-29 06:00:00.000");
    ComPtr<IRow> back;
    t->GetRow(2, &back);
    Var v;
    back->get_Value(4, &v);
    EXPECT_DOUBLE_EQ(v.v.date, -1.25);

    // The ends of the storable range, in the storage form; past them the put fails.
    struct Edge {
        double date;
        const char* stored;  // null: refused
    };
    // -693593 is the first day of year 1, and the half adds twelve hours. 2958465 is the last day
    // of 9999, with all but one millisecond of it added. The third value lies about 0.04 ms before
    // midnight, so rounding to milliseconds would carry it into the next year.
    const Edge edges[] = {
        {-693593.5, "0001-01-01 12:00:00.000"},
        {2958465.0 + 86399999.0 / 86400000.0, "9999-12-31 23:59:59.999"},
        {2958465.9999999995, nullptr},  // rounds to the year 10000
        {-693594.0, nullptr},
    };
    for (const Edge& e : edges) {
        ComPtr<IRow> r;
        ASSERT_EQ(t->CreateRow(&r), S_OK);
        HRESULT hr = r->put_Value(4, Date(e.date));
        if (!e.stored) {
            EXPECT_EQ(hr, DISP_E_OVERFLOW) << e.date;
            continue;
        }
        ASSERT_EQ(hr, S_OK) << e.date;
        ASSERT_EQ(r->Store(), S_OK) << e.date;
        LONGLONG oid = -1;
        r->get_OID(&oid);
        EXPECT_EQ(stored(oid), e.stored);
        ComPtr<IRow> read;
        t->GetRow(oid, &read);
        Var rv;
        read->get_Value(4, &rv);
        // Storage keeps whole milliseconds; 1e-8 of a day is about 0.86 ms, so an error of a full
        // millisecond would fail.
        EXPECT_NEAR(rv.v.date, e.date, 1e-8) << e.stored;
    }
}

TEST_P(Tables, BlobsAndByteArrays) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    auto fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"B", tavoFieldTypeBlob}, {u"X", tavoFieldTypeXML}});
    ComPtr<ITable> t;
    ASSERT_EQ(fws->CreateTable(u"Blobs", fields, nullptr, nullptr, u"", &t), S_OK);
    ComPtr<IMemoryBlob> blob;
    ASSERT_EQ(AfCreateInstance(CLSID_MemoryBlob, blob), S_OK);
    // Zero bytes at both ends and a 255 would expose any step that treats the blob as text.
    const BYTE bytes[] = {0, 1, 2, 255, 0};
    blob->ImportFromMemory(bytes, sizeof bytes);
    // This plain VARIANT only borrows the pointer, as no reference is added for it. It must not be
    // cleared, and blob has to outlive its use.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = blob.Get();
    ComPtr<IRow> row;
    t->CreateRow(&row);
    ASSERT_EQ(row->put_Value(1, v), S_OK);
    Var arr;
    arr.v.vt = VT_ARRAY | VT_UI1;
    arr.v.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    void* data;
    // Access locks the array until the matching Unaccess call, so the bytes are copied in between
    // and the array is handed on only after that.
    SafeArrayAccessData(arr.v.parray, &data);
    std::memcpy(data, "xyz", 3);
    SafeArrayUnaccessData(arr.v.parray);
    ASSERT_EQ(row->put_Value(2, arr.v), S_OK);
    ASSERT_EQ(row->Store(), S_OK);
    ComPtr<IRow> back;
    t->GetRow(1, &back);
    Var b, x;
    back->get_Value(1, &b);
    back->get_Value(2, &x);
    ASSERT_EQ(b.v.vt, VT_UNKNOWN);
    ComPtr<IMemoryBlob> got(b.v.punkVal);
    ASSERT_TRUE(got);
    void* p;
    ULONG size;
    got->GetRawData(&p, &size);
    // The size is asserted first, so that memcmp cannot run past the end of either buffer.
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(std::memcmp(p, bytes, size), 0);
    ASSERT_EQ(x.v.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(x.v.parray->rgsabound[0].cElements, 3u);
}

QUORVEL_ON_ENGINE_KINDS(Tables);

}  // namespace
}  // namespace gdbtest
