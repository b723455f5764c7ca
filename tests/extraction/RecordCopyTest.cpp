/*
 * Checks how a table's row with the largest id is deleted and how a record's values are copied
 * into a row. The deletion tests run DeleteMaxOIDRow on real tables and then read the file through
 * SQLite itself, or hand it a table double that keeps the where clause it was given. The copy
 * tests send CopyRecord to a real feature buffer, or to a wrapper around one that lists each write
 * by path and position. The fixtures build the workspace, table and record, and each test then
 * checks the result code together with what was written, deleted or left untouched.
 */
#include <sqlite3.h>

#include <string>
#include <vector>

#include "extraction/RecordCopy.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/geometry/Geometry.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/ulmix/Variant.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/RecordDoubles.h"
#include "tests/support/RoadsFixture.h"
#include "tests/support/RowCopyDoubles.h"
#include "tests/support/SqliteFile.h"

namespace gdbtest {
namespace {

using testing_support::ConvertingValue;
using testing_support::NamedTableDouble;
using testing_support::SqliteFile;
using testing_support::WriterRow;

// One more than a 32-bit LONG can hold: 2147483647 still fits, 2147483648 does not. The cases
// below sit on both sides of that edge.
constexpr LONGLONG c_2to31 = 2147483648LL;

// --- the newest row ---

class NewestRowTest : public GdbTest {
protected:
    // A table of 64-bit ids in a ".mdb" workspace holding rows with these ids.
    ComPtr<ITable> TableWithIds(const std::vector<LONGLONG>& ids) {
        ws = NewWorkspace("ids.mdb", CLSID_AccessWorkspaceFactory);
        ComPtr<ITable> table;
        EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateTable(
                      u"Parcels", MakeFields({{u"OBJECTID", tavoFieldTypeOID, 8}, {u"NAME", tavoFieldTypeString, 20}}),
                      nullptr, nullptr, u"", &table),
                  S_OK);
        // The rows go in through the direct insert, which keeps the id set on the buffer. That
        // lets a case store 1, 5, 3 in this order, so the newest row is not simply the one
        // inserted last.
        ComPtr<ICursor> cursor;
        EXPECT_EQ(ComPtr<ITableCursors>(table.Get())->InsertCursor(VARIANT_FALSE, &cursor), S_OK);
        for (LONGLONG id : ids) {
            ComPtr<IRowBuffer> buffer;
            table->CreateRowBuffer(&buffer);
            EXPECT_EQ(ComPtr<IRowBufferImpl>(buffer.Get())->SetOID(id), S_OK);
            EXPECT_EQ(ComPtr<ICursorDirectInsert>(cursor.Get())->InsertRowKeepingIds(buffer, nullptr), S_OK);
        }
        return table;
    }
    // Reads the ids from the file by SQL instead of through the table under test, so a deletion
    // counts only once it is visible there. The ids come back as text in ascending order; each
    // must be non-null, since the value is dereferenced unchecked.
    std::vector<std::string> FileIds() {
        std::vector<std::string> out;
        for (const auto& row : SqliteFile(Utf16ToUtf8(Path("ids.mdb"))).Rows("SELECT OBJECTID FROM Parcels ORDER BY 1"))
            out.push_back(*row[0]);
        return out;
    }
    ComPtr<IWorkspace> ws;
};

// Runs both overloads over the same tables. They differ on an empty table: the 64-bit form returns
// S_FALSE and leaves the caller's variable alone, the 32-bit form returns S_OK and writes -1. They
// differ again at 2^31, where the 32-bit form returns an error, writes -1, logs one line and keeps
// both rows.
TEST_F(NewestRowTest, DeletesTheRowWithTheLargestIdAndTellsIt) {
    struct Case {
        const char* name;
        std::vector<LONGLONG> ids;
        bool wide;  // the 64-bit form
        HRESULT result;
        LONGLONG oid;  // 77: not written
        std::vector<std::string> left;
        size_t logLines;
    };
    const Case cases[] = {
        {"64-bit, 1 5 3", {1, 5, 3}, true, S_OK, 5, {"1", "3"}, 0},
        {"32-bit, 1 5 3", {1, 5, 3}, false, S_OK, 5, {"1", "3"}, 0},
        {"64-bit, empty", {}, true, S_FALSE, 77, {}, 0},
        {"32-bit, empty", {}, false, S_OK, -1, {}, 0},
        {"64-bit, 2^31", {7, c_2to31}, true, S_OK, c_2to31, {"7"}, 0},
        // The id is read first: nothing is deleted when it does not fit.
        {"32-bit, 2^31", {7, c_2to31}, false, GDB_E_OID_NOT_32BIT, -1, {"7", "2147483648"}, 1},
        {"32-bit, 2^31 - 1", {7, c_2to31 - 1}, false, S_OK, c_2to31 - 1, {"7"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ITable> table = TableWithIds(c.ids);
        // Capturing starts after the table is filled, so the count covers the deletion and not the
        // setup.
        ServerLogCapture log(1);
        if (c.wide) {
            // 77 is no id in any case, so finding it afterwards shows that the call wrote nothing.
            LONGLONG oid = 77;
            EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(table, &oid), c.result);
            EXPECT_EQ(oid, c.oid);
        } else {
            LONG oid = 77;
            EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(table, &oid), c.result);
            EXPECT_EQ(oid, c.oid);
        }
        EXPECT_EQ(FileIds(), c.left);
        // An assertion that ends the test, because the next check reads the first line and needs
        // it to exist.
        ASSERT_EQ(log.Lines().size(), c.logLines);
        if (c.logLines) {
            EXPECT_EQ(log.Lines()[0].code, 90012);
        }
        // Each case creates ids.mdb anew, so the fixture is torn down and set up again by hand.
        // The table and workspace references are dropped first so that neither outlives the
        // teardown. The last SetUp is matched by the TearDown that the test framework runs itself.
        table = nullptr;
        ws = nullptr;
        TearDown();
        SetUp();
    }
}

TEST_F(NewestRowTest, NullsAndAFailedFetch) {
    ComPtr<ITable> table = TableWithIds({1});
    // The casts choose the overload; a bare nullptr would fit both pointer types and not compile.
    EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(table, static_cast<LONGLONG*>(nullptr)), E_POINTER);
    EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(table, static_cast<LONG*>(nullptr)), E_POINTER);
    LONGLONG wide = 77;
    EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(nullptr, &wide), E_POINTER);
    // Still one row: none of the three calls with a null argument deleted anything.
    EXPECT_EQ(FileIds(), std::vector<std::string>{"1"});

    // A fetch that fails is no empty table.
    ComPtr<NamedTableDouble> failing;
    failing.Attach(new NamedTableDouble(u"Parcels", u"OBJECTID"));
    // The double now answers the fetch with this error. Both overloads must pass it on and leave
    // the id at 77, unlike the empty table, where the 32-bit form writes -1 and reports success.
    failing->fetch = GDB_E_BAD_STORED_VALUE;
    EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(failing, &wide), GDB_E_BAD_STORED_VALUE);
    EXPECT_EQ(wide, 77);
    LONG narrow = 77;
    EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(failing, &narrow), GDB_E_BAD_STORED_VALUE);
    EXPECT_EQ(narrow, 77);
    EXPECT_EQ(failing->deletes, 0);
}

// The names go into the clause as quoted identifiers: SQLite itself finds the newest row of
// a table whose name and id field hold quotes and blanks, and nothing else.
TEST_F(NewestRowTest, NamesHoldingQuotesAndBlanksStayNames) {
    ComPtr<NamedTableDouble> table;
    table.Attach(new NamedTableDouble(u"Owner's \"Big\" Parcels", u"OBJECT \"ID\""));
    LONGLONG oid = 77;
    // The double yields no row, so the result is the same as for an empty table. What matters here
    // is the clause it was asked with.
    EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(table, &oid), S_FALSE);
    // Each double quote inside a name is doubled and the whole is wrapped in quotes: OBJECT "ID"
    // becomes "OBJECT ""ID""". The single quote in Owner's needs no change inside a quoted
    // identifier.
    EXPECT_EQ(table->whereClause,
              u"\"OBJECT \"\"ID\"\"\" IN (select MAX(\"OBJECT \"\"ID\"\"\") from \"Owner's \"\"Big\"\" Parcels\")");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Other has a field of the same name holding 99. A subquery that read from it would look for
    // 99, which the first table lacks, and nothing would be found.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE \"Owner's \"\"Big\"\" Parcels\" (\"OBJECT \"\"ID\"\"\" INTEGER PRIMARY KEY);"
                           "INSERT INTO \"Owner's \"\"Big\"\" Parcels\" VALUES (1), (5), (3);"
                           "CREATE TABLE Other (\"OBJECT \"\"ID\"\"\" INTEGER); INSERT INTO Other VALUES (99);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::string sql = "SELECT \"OBJECT \"\"ID\"\"\" FROM \"Owner's \"\"Big\"\" Parcels\" WHERE (" +
                            Utf16ToUtf8(table->whereClause) + ")";
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, &tail), SQLITE_OK) << sqlite3_errmsg(db);
    // SQLite compiles only the first statement and points tail at the rest. An empty tail shows
    // that the names did not end the statement early and start another.
    EXPECT_STREQ(tail, "");
    std::vector<LONGLONG> found;
    while (sqlite3_step(stmt) == SQLITE_ROW) found.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_EQ(found, std::vector<LONGLONG>{5});
}

// An owner-qualified name is quoted part by part, as the workspace's syntax splits it; the
// engine's own server tables carry unqualified names and lose their newest row.
TEST_F(NewestRowTest, EveryPartOfAQualifiedNameIsQuoted) {
    ComPtr<IWorkspace> server = NewWorkspace("names.sde", CLSID_SdeWorkspaceFactory);
    ComPtr<NamedTableDouble> qualified;
    qualified.Attach(new NamedTableDouble(u"gis.Parcels", u"OBJECTID"));
    // The double needs a workspace here because the name is split by that workspace's syntax.
    qualified->workspace = server;
    LONGLONG oid = 77;
    EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(qualified, &oid), S_FALSE);
    // The dot stays outside the quotes. Quoted as one piece, "gis.Parcels" would name a single
    // table with a dot in its name.
    EXPECT_EQ(qualified->whereClause, u"\"OBJECTID\" IN (select MAX(\"OBJECTID\") from \"gis\".\"Parcels\")");

    // A real table of the same workspace: the two inserted rows have ids 1 and 2, so 2 is deleted
    // and 1 remains.
    ComPtr<ITable> parcels = NewTable(server, u"Parcels");
    InsertRow(parcels, u"a", 1);
    InsertRow(parcels, u"b", 2);
    EXPECT_EQ(DataExtractionUtil::DeleteMaxOIDRow(parcels, &oid), S_OK);
    EXPECT_EQ(oid, 2);
    EXPECT_EQ(Ids(parcels), std::vector<LONGLONG>{1});
}

// --- records into rows ---

class RecordCopyTest : public GdbTest {
protected:
    // The order of the fields fixes the positions used throughout: 0 OBJECTID, 1 NAME, 2 CODE, 3
    // GLOBALID, then the two added below, 4 SHAPE and 5 LOCKED. Adding or moving a field means
    // changing the maps, the record values and the expected writes too.
    void SetUp() override {
        GdbTest::SetUp();
        ws = NewWorkspace("records.geodatabase");
        ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                             {u"NAME", tavoFieldTypeString, 20},
                                             {u"CODE", tavoFieldTypeInteger},
                                             {u"GLOBALID", tavoFieldTypeGlobalID}});
        ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField({tavoGeometryPoint}));
        ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeField({u"LOCKED", tavoFieldTypeInteger, 0, true, {}, false}));
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(u"Points", fields, nullptr, nullptr, tavoFTSimple,
                                                                    u"SHAPE", u"", &fc),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
    }
    // Gives a fresh buffer that is not stored in the class, so every copy starts from an unwritten
    // row.
    ComPtr<IRow> Buffer() {
        ComPtr<IFeatureBuffer> buffer;
        EXPECT_EQ(fc->CreateFeatureBuffer(&buffer), S_OK);
        return ComPtr<IRow>(buffer.Get());
    }
    // A value's position in the record is its place in the list.
    static ComPtr<IRecord> Record(std::vector<Variant> values) {
        ComPtr<IRecord> record;
        EXPECT_EQ(AfCreateInstance(CLSID_Record, record), S_OK);
        for (const Variant& v : values) EXPECT_EQ(record->AddValue(v), S_OK);
        return record;
    }
    // OBJECTID 7, NAME, CODE 3, a GlobalID, the shape, LOCKED 9.
    ComPtr<IRecord> Full(const Variant& shape) {
        return Record({Variant(LONG{7}), Variant(u"seven"), Variant(LONG{3}), Variant(c_guid), shape, Variant(LONG{9})});
    }
    // The index of an entry is the row's position, its value the record's position to read from;
    // -1 leaves the row's position unwritten. {-1, 1, 2, -1, -1, -1} therefore writes only
    // positions 1 and 2.
    static BaseArray<LONG> Map(std::vector<LONG> entries) {
        BaseArray<LONG> map;
        for (LONG e : entries) map.Add(e);
        return map;
    }
    // A null reads as "<null>", which keeps it apart from an empty text; other values are compared
    // in their text form.
    static std::u16string Text(IRowBuffer* row, LONG index) {
        Variant v;
        row->get_Value(index, &v);
        BString text;
        if (v.vt == VT_NULL) return u"<null>";
        v.ToBString(text);
        return std::u16string(text.view());
    }
    static constexpr const char16_t* c_guid = u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

    ComPtr<IWorkspace> ws;
    ComPtr<IFeatureClass> fc;
};

// Which writer takes each position: a table over the target's interfaces and the options.
TEST_F(RecordCopyTest, EachPositionTakesItsWritePath) {
    using Writes = std::vector<std::string>;
    // Names the three switches that change which write path the wrapped row offers.
    auto with = [](bool alternative, bool keyField, bool nullShape) {
        WriterRow::Options o;
        o.alternative = alternative;
        o.keyField = keyField;
        o.nullShape = nullShape;
        return o;
    };
    struct Case {
        const char* name;
        WriterRow::Options options;
        bool setIds;
        // Whether the record's shape value is null. The option of the same name is separate: it
        // says whether the row can take the null shape marker. Both must be true for "nullshape
        // 4"; with only a null value the shape goes through "put 4".
        bool nullShape;
        std::vector<LONG> map;
        Writes writes;
    };
    const std::vector<LONG> all = {0, 1, 2, 3, 4, 5};
    // The writes read as path and row position. With setIds the ids go through "oid" and
    // "globalid"; without it positions 0 and 3 are tried as plain fields, refused, and written as
    // "impl 0" and "impl 3". The alternative path takes position 5 at once, so no "impl 5" follows
    // there.
    const Case cases[] = {
        // LOCKED is not editable: refused by the ordinary setter, written through the
        // implementation side, and the copy goes on.
        {"identity", with(false, false, false), true, false, all,
         {"oid 7", "put 1", "put 2", "globalid {6F9619FF-8B86-D011-B42D-00C04FC964FF}", "put 4", "put 5", "impl 5"}},
        {"ids as fields", with(false, false, false), false, false, all,
         {"put 0", "impl 0", "put 1", "put 2", "put 3", "impl 3", "put 4", "put 5", "impl 5"}},
        {"alternative row", with(true, false, false), true, false, all,
         {"oid 7", "alternative 1", "alternative 2", "globalid {6F9619FF-8B86-D011-B42D-00C04FC964FF}",
          "alternative 4", "alternative 5"}},
        {"key fields", with(false, true, false), true, false, all,
         {"oid 7", "key 1", "key 2", "globalid {6F9619FF-8B86-D011-B42D-00C04FC964FF}", "put 4", "put 5", "impl 5"}},
        {"null shape, marker", with(false, false, true), true, true, all,
         {"oid 7", "put 1", "put 2", "globalid {6F9619FF-8B86-D011-B42D-00C04FC964FF}", "nullshape 4", "put 5",
          "impl 5"}},
        {"null shape, no marker", with(false, false, false), true, true, all,
         {"oid 7", "put 1", "put 2", "globalid {6F9619FF-8B86-D011-B42D-00C04FC964FF}", "put 4", "put 5", "impl 5"}},
        {"unmapped ids and shape", with(false, false, false), true, false, {-1, 1, 2, -1, -1, -1}, {"put 1", "put 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<WriterRow> row = WriterRow::Make(Buffer(), c.options);
        Variant shape;
        if (c.nullShape) shape.vt = VT_NULL;
        else shape = Variant(ComPtr<IUnknown>(NewPoint(1, 2).Get()).Get());
        ComPtr<IRecord> record = Full(shape);
        // 0 and 3 are the positions of the id and the GlobalID, 1 and 2 those written as "key"
        // when the row offers it, and 4 is the shape. The last argument is the spatial reference,
        // none here.
        EXPECT_EQ(DataExtractionUtil::CopyRecord(row, record, c.setIds, 0, 3, Map(c.map), nullptr, 1, 2, 4, nullptr), S_OK)
            << Utf16ToUtf8(ErrorText());
        EXPECT_EQ(row->writes, c.writes);
        // A record that equals the row is written all the same.
        row->writes.clear();
        EXPECT_EQ(DataExtractionUtil::CopyRecord(row, record, c.setIds, 0, 3, Map(c.map), nullptr, 1, 2, 4, nullptr), S_OK);
        EXPECT_EQ(row->writes, c.writes);
    }
}

TEST_F(RecordCopyTest, ValuesReachTheRow) {
    ComPtr<IRow> buffer = Buffer();
    ComPtr<IPoint> point = NewPoint(1, 2);
    ComPtr<IRecord> record = Full(Variant(ComPtr<IUnknown>(point.Get()).Get()));
    // With -1 for both key positions no field is treated as a key.
    ASSERT_EQ(DataExtractionUtil::CopyRecord(buffer, record, true, 0, 3, Map({0, 1, 2, 3, 4, 5}), nullptr, -1, -1, 4,
                                             nullptr),
              S_OK);
    LONGLONG oid = 0;
    buffer->get_OID(&oid);
    EXPECT_EQ(oid, 7);
    EXPECT_EQ(Text(buffer, 1), u"seven");
    EXPECT_EQ(Text(buffer, 2), u"3");
    EXPECT_EQ(Text(buffer, 3), c_guid);
    EXPECT_EQ(Text(buffer, 5), u"9");  // through the implementation side
    ComPtr<IGeometry> shape;
    ComPtr<IFeatureBuffer>(buffer.Get())->get_Shape(&shape);
    ASSERT_TRUE(shape);
    // Without a spatial reference the record's geometry is written as it is.
    ComPtr<ISpatialReference> none;
    point->get_SpatialReference(&none);
    EXPECT_FALSE(none);

    // The positional form: position i from position i, the ids always as identity.
    ComPtr<IRow> second = Buffer();
    ASSERT_EQ(DataExtractionUtil::CopyRecord(second, record, 0, 3, -1, -1, 4, nullptr), S_OK);
    second->get_OID(&oid);
    EXPECT_EQ(oid, 7);
    EXPECT_EQ(Text(second, 1), u"seven");
    EXPECT_EQ(Text(second, 3), c_guid);
}

// The record holds the same point object as the test, so the reference set during the copy can be
// read back from the point itself. Its x stays 5, which shows that the coordinates were only
// labelled.
TEST_F(RecordCopyTest, TheShapeTakesTheGivenSpatialReferenceInPlace) {
    ComPtr<ISpatialReference> sr = geomtest::SR(4326);
    ComPtr<IPoint> point = NewPoint(5, 6);
    ComPtr<IRow> buffer = Buffer();
    ASSERT_EQ(DataExtractionUtil::CopyRecord(buffer, Full(Variant(ComPtr<IUnknown>(point.Get()).Get())), true, 0, 3,
                                             Map({0, 1, 2, 3, 4, 5}), nullptr, -1, -1, 4, sr),
              S_OK);
    ComPtr<ISpatialReference> given;
    point->get_SpatialReference(&given);
    EXPECT_TRUE(IsSameObject(given, sr));
    double x = 0;
    point->get_X(&x);
    EXPECT_EQ(x, 5);  // nothing projected

    // An object at the shape position that is no geometry.
    ComPtr<ConvertingValue> notGeometry;
    // The shape position holds an object that is no geometry, and the copy fails instead of
    // skipping it.
    notGeometry.Attach(new ConvertingValue);
    EXPECT_EQ(DataExtractionUtil::CopyRecord(Buffer(), Full(Variant(static_cast<IUnknown*>(notGeometry.Get()))), true, 0, 3,
                                             Map({0, 1, 2, 3, 4, 5}), nullptr, -1, -1, 4, sr),
              E_FAIL);
}

TEST_F(RecordCopyTest, OnlyListedObjectsConvertThemselves) {
    ComPtr<ConvertingValue> value;
    value.Attach(new ConvertingValue);
    value->converted = gdbtest::I4(42);
    ComPtr<IFIDSet> listed;
    ASSERT_EQ(AfCreateInstance(CLSID_FIDSet, listed), S_OK);
    // Positions 1, 2 and 4 are listed: a text, a converting object and a null. Only the object has
    // anything to convert, so exactly one call is expected and CODE becomes 42.
    listed->Add(1);
    listed->Add(2);
    listed->Add(4);
    // Listed: an object converts itself; a text and a null are not touched.
    ComPtr<IRow> buffer = Buffer();
    Variant nullShape;
    nullShape.vt = VT_NULL;
    ComPtr<IRecord> record = Record({Variant(LONG{7}), Variant(u"text"), Variant(static_cast<IUnknown*>(value.Get())),
                                     Variant(c_guid), nullShape, Variant(LONG{9})});
    ASSERT_EQ(DataExtractionUtil::CopyRecord(buffer, record, true, 0, 3, Map({0, 1, 2, 3, 4, 5}), listed, -1, -1, 4,
                                             nullptr),
              S_OK)
        << Utf16ToUtf8(ErrorText());
    EXPECT_EQ(value->calls, 1);
    EXPECT_EQ(Text(buffer, 1), u"text");
    EXPECT_EQ(Text(buffer, 2), u"42");
    // Not listed: the object goes to the setter as it is, which refuses it.
    EXPECT_TRUE(FAILED(DataExtractionUtil::CopyRecord(Buffer(), record, true, 0, 3, Map({0, 1, 2, 3, 4, 5}), nullptr,
                                                      -1, -1, 4, nullptr)));
    // Still one call, the one from the first copy: the unlisted object was never asked to convert.
    EXPECT_EQ(value->calls, 1);
}

TEST_F(RecordCopyTest, Failures) {
    ComPtr<IRecord> record = Full(Variant(ComPtr<IUnknown>(NewPoint(1, 2).Get()).Get()));
    const BaseArray<LONG> all = Map({0, 1, 2, 3, 4, 5});
    // A refused attribute is passed over; a refused shape is not.
    {
        ComPtr<WriterRow> row = WriterRow::Make(Buffer(), WriterRow::Options());
        // Position 2 is normally editable, so the refusal is forced. The value 3 still arrives
        // because this error code leads on to the implementation side.
        row->FailWrite("put", 2, GDB_E_FIELD_NOT_EDITABLE);
        EXPECT_EQ(DataExtractionUtil::CopyRecord(row, record, true, 0, 3, all, nullptr, -1, -1, 4, nullptr), S_OK);
        EXPECT_EQ(Text(row, 2), u"3");  // through the implementation side
    }
    {
        ComPtr<WriterRow> row = WriterRow::Make(Buffer(), WriterRow::Options());
        row->FailWrite("put", 4, GDB_E_FIELD_NOT_EDITABLE);
        EXPECT_EQ(DataExtractionUtil::CopyRecord(row, record, true, 0, 3, all, nullptr, -1, -1, 4, nullptr),
                  GDB_E_FIELD_NOT_EDITABLE);
        // The refused shape is the last write: there is no second try as "impl 4", and position 5
        // is never reached.
        EXPECT_EQ(row->writes.back(), "put 4");
    }
    // Another failure ends the copy; what was written before stays.
    {
        ComPtr<WriterRow> row = WriterRow::Make(Buffer(), WriterRow::Options());
        // The same position as in the first block but with another error code: no "impl 2" follows
        // and the copy stops there.
        row->FailWrite("put", 2, E_FAIL);
        EXPECT_EQ(DataExtractionUtil::CopyRecord(row, record, true, 0, 3, all, nullptr, -1, -1, 4, nullptr), E_FAIL);
        EXPECT_EQ(row->writes, (std::vector<std::string>{"oid 7", "put 1", "put 2"}));
        EXPECT_EQ(Text(row, 1), u"seven");
    }
    // Ids that cannot be set; a record too short for the map; a map too short for the row.
    {
        WriterRow::Options noImpl;
        // Without the implementation side the id cannot be set as identity. It is due before the
        // fields, so the row is left with no writes at all.
        noImpl.impl = false;
        ComPtr<WriterRow> row = WriterRow::Make(Buffer(), noImpl);
        EXPECT_EQ(DataExtractionUtil::CopyRecord(row, record, true, 0, 3, all, nullptr, -1, -1, 4, nullptr), E_NOINTERFACE);
        EXPECT_TRUE(row->writes.empty());
        // The record has six values, positions 0 to 5, so entry 6 points one past its end.
        EXPECT_EQ(DataExtractionUtil::CopyRecord(Buffer(), record, true, 0, 3, Map({0, 1, 2, 3, 4, 6}), nullptr, -1, -1, 4,
                                                 nullptr),
                  E_INVALIDARG);
        // Two entries for a row of six fields: the map must cover every position, with -1 for
        // those to be left out.
        EXPECT_EQ(DataExtractionUtil::CopyRecord(Buffer(), record, true, 0, 3, Map({0, 1}), nullptr, -1, -1, 4, nullptr),
                  E_INVALIDARG);
        EXPECT_EQ(DataExtractionUtil::CopyRecord(nullptr, record, true, 0, 3, all, nullptr, -1, -1, 4, nullptr), E_POINTER);
        EXPECT_EQ(DataExtractionUtil::CopyRecord(Buffer(), nullptr, 0, 3, -1, -1, 4, nullptr), E_POINTER);
    }
}

}  // namespace
}  // namespace gdbtest
