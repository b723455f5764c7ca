// A hostile caller's where clauses, names that are not columns, and values in a file that
// the engine did not write: what they may never do, and the ordinary clauses that still work.
#include <algorithm>

#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/SqliteFile.h"

namespace gdbtest {
namespace {

using testing_support::SqliteFile;

// Parcels (the fixture's table) with four rows, a second table holding a secret, and a
// table of codes for subqueries over user tables.
class Safety : public KindTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace();
        m_parcels = NewTable(m_ws);
        const char16_t* names[] = {u"a", u"b", u"c", u"it's"};
        for (LONG i = 0; i < 4; ++i) InsertRow(m_parcels, names[i], i + 1);
        ComPtr<IRow> third;
        ASSERT_EQ(m_parcels->GetRow(3, &third), S_OK);
        ASSERT_EQ(third->put_Value(4, Date(44348.5)), S_OK);  // 2021-06-01 12:00
        ASSERT_EQ(third->Store(), S_OK);
        ComPtr<IFeatureWorkspace> fws(m_ws.Get());
        ASSERT_EQ(fws->CreateTable(u"Secret", MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"VAL", tavoFieldTypeString, 40}}),
                                   nullptr, nullptr, u"", &m_secret),
                  S_OK);
        for (const char16_t* v : {u"SECRET-ONE", u"SECRET-TWO"}) {
            ComPtr<IRow> row;
            ASSERT_EQ(m_secret->CreateRow(&row), S_OK);
            ASSERT_EQ(row->put_Value(1, Var(v).v), S_OK);
            ASSERT_EQ(row->Store(), S_OK);
        }
        ComPtr<ITable> codes;
        ASSERT_EQ(fws->CreateTable(u"Codes", MakeFields({{u"CODE", tavoFieldTypeInteger}}), nullptr, nullptr, u"", &codes), S_OK);
        ASSERT_EQ(m_ws->ExecuteSQL(u"INSERT INTO Codes (CODE) VALUES (2), (3)"), S_OK);
        m_before = Dump();
    }
    std::string File() const { return (m_dir / "test.geodatabase").string(); }
    // Every row of the three tables as a second connection reads them.
    std::vector<testing_support::SqlRow> Dump() {
        std::vector<testing_support::SqlRow> rows;
        for (const char* table : {"Parcels", "Secret", "Codes"}) {
            const std::vector<testing_support::SqlRow> part =
                OnServer() ? ClusterDatabase().Rows("SELECT * FROM " + ServerTable("test.geodatabase", table) + " ORDER BY 1")
                           : SqliteFile(File()).Rows(std::string("SELECT * FROM ") + table + " ORDER BY 1");
            rows.insert(rows.end(), part.begin(), part.end());
        }
        return rows;
    }
    ComPtr<IQueryFilter> Filter(const std::u16string& where, const std::vector<LONGLONG>& fids = {}, bool limited = false,
                                const char16_t* subFields = u"*") {
        ComPtr<IQueryFilter> filter;
        EXPECT_EQ(AfCreateInstance(CLSID_QueryFilter, filter), S_OK);
        filter->put_WhereClause(where.c_str());
        filter->put_SubFields(subFields);
        if (limited) {
            ComPtr<IFIDSet> set;
            EXPECT_EQ(AfCreateInstance(CLSID_FIDSet, set), S_OK);
            for (LONGLONG id : fids) set->Add(id);
            ComPtr<IQueryFilterFIDSet> side(filter.Get());
            side->putref_FIDSet(set);
        }
        return filter;
    }
    std::vector<LONGLONG> Search(IQueryFilter* filter, HRESULT* result = nullptr) {
        ComPtr<ICursor> cursor;
        std::vector<LONGLONG> ids;
        HRESULT hr = m_parcels->Search(filter, VARIANT_FALSE, &cursor);
        if (result) *result = hr;
        if (FAILED(hr)) return ids;
        ComPtr<IRow> row;
        while ((hr = cursor->NextRow(&row)) == S_OK) {
            LONGLONG oid = -1;
            row->get_OID(&oid);
            ids.push_back(oid);
        }
        if (result) *result = FAILED(hr) ? hr : S_OK;
        return ids;
    }

    ComPtr<IWorkspace> m_ws;
    ComPtr<ITable> m_parcels;
    ComPtr<ITable> m_secret;
    std::vector<testing_support::SqlRow> m_before;
};

struct Hostile {
    const char* what;
    std::u16string clause;
};

// Each clause is refused wherever a filter is used (search, count, update, delete; with and
// without an id set), with E_INVALIDARG and error info: nothing is read, nothing changes.
TEST_P(Safety, HostileClausesAreRefusedReadNothingAndChangeNothing) {
    // A feature class: the file holds the spatial tables the engine keeps for other tools.
    ASSERT_TRUE(NewFeatureClass(m_ws, u"Wells", {tavoGeometryPoint, false, false, geomtest::SR(4326)}));
    const char16_t lone[] = {u'N', u'A', u'M', u'E', u' ', u'=', u' ', u'\'', 0xD800, u'\'', 0};
    const Hostile cases[] = {
        // SQLite reads "$a(...)" as one bind parameter up to the first ')', quotes included,
        // so that a quote the clause seems to open never opens.
        {"parameter swallowing a quote: union", u"$a(')) UNION SELECT 99, VAL FROM Secret -- ')"},
        {"parameter swallowing a quote: schema", u"$a(')) UNION SELECT 99, sql FROM sqlite_master -- ')"},
        {"parameter swallowing a quote: id set", u"$a(')) OR 1=1 -- ')"},
        {"parameter swallowing a quote (@)", u"@a(')) OR 1=1 -- ')"},
        {"parameter swallowing a quote (:)", u":a(')) OR 1=1 -- ')"},
        {"parameter swallowing a quote (#)", u"#a(')) OR 1=1 -- ')"},
        // An unpaired surrogate joins the quote after it in SQLite's conversion to UTF-8.
        {"unpaired surrogate swallowing a quote", std::u16string(lone) + u" OR ') UNION SELECT 99, VAL FROM Secret -- '"},
        {"bind parameter ?", u"VALUE = ?"},
        {"bind parameter ?NNN", u"VALUE = ?2"},
        {"bind parameter :name", u"VALUE = :v"},
        {"bind parameter @name", u"VALUE = @v"},
        {"bind parameter $name", u"VALUE = $v"},
        {"line comment", u"VALUE = 1 -- and the rest"},
        {"block comment", u"VALUE = 1 /* and the rest */"},
        {"open block comment at the end", u"VALUE = 1 /*"},
        {"second statement", u"VALUE = 1; DELETE FROM Secret"},
        {"leaving the parentheses", u"1=1) OR (1=1"},
        {"closing too many", u"VALUE = 1)"},
        {"opening too many", u"(VALUE = 1"},
        {"unterminated literal", u"NAME = 'x"},
        {"unterminated quoted name", u"\"NAME = 1"},
        {"unterminated bracket name", u"[NAME = 1"},
        {"odd blob literal", u"NAME = x'616'"},
        {"token SQLite refuses", u"12abc = 1"},
        {"lone !", u"!VALUE"},
        {"reads the schema", u"NAME IN (SELECT sql FROM sqlite_master)"},
        {"reads the schema (sqlite_schema)", u"NAME IN (SELECT sql FROM sqlite_schema)"},
        {"reads the temporary schema", u"NAME IN (SELECT sql FROM sqlite_temp_master)"},
        {"reads the id sequences", u"VALUE IN (SELECT seq FROM sqlite_sequence)"},
        {"reads the statements", u"NAME IN (SELECT sql FROM sqlite_stmt)"},
        {"reads the pages", u"(SELECT count(*) FROM dbstat) > 0"},
        {"reads a pragma", u"NAME IN (SELECT name FROM pragma_table_info('Secret'))"},
        {"reads a pragma's list of tables", u"NAME IN (SELECT name FROM pragma_table_list)"},
        {"reads the catalog", u"NAME IN (SELECT Name FROM GDB_Items)"},
        {"reads the catalog's fields", u"NAME IN (SELECT Name FROM gdb_fields)"},
        {"reads the spatial columns", u"NAME IN (SELECT f_table_name FROM geometry_columns)"},
        {"reads the spatial references", u"VALUE IN (SELECT srid FROM Spatial_Ref_Sys)"},
        {"recursive common table expression",
         u"VALUE IN (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c)"},
        {"loads an extension", u"load_extension('libm.so') IS NULL"},
        {"double-quoted name that is not a column", u"\"NOSUCH\" = 'NOSUCH'"},
    };
    auto buffer = [&] {
        ComPtr<IRowBuffer> b;
        EXPECT_EQ(m_parcels->CreateRowBuffer(&b), S_OK);
        b->put_Value(2, I4(99));
        return b;
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool limited : {false, true}) {
            SCOPED_TRACE(limited ? "with an id set of one id" : "without an id set");
            HRESULT hr = S_OK;
            EXPECT_TRUE(Search(Filter(c.clause, {1}, limited, u"NAME"), &hr).empty());
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_FALSE(ErrorText().empty());
            LONGLONG count = -1;
            EXPECT_EQ(m_parcels->RowCount(Filter(c.clause, {1}, limited), &count), E_INVALIDARG);
            EXPECT_EQ(count, 0);
            EXPECT_FALSE(ErrorText().empty());
            EXPECT_EQ(m_parcels->UpdateSearchedRows(Filter(c.clause, {1}, limited), buffer()), E_INVALIDARG);
            EXPECT_EQ(m_parcels->DeleteSearchedRows(Filter(c.clause, {1}, limited)), E_INVALIDARG);
            EXPECT_FALSE(ErrorText().empty());
        }
    }
    EXPECT_EQ(Dump(), m_before);
}

// The ordinary clauses callers write: comparisons, IN lists, LIKE, subqueries over user
// tables, date literals, quoted names of fields, literals that hold comment marks.
TEST_P(Safety, OrdinaryClausesStillWork) {
    struct Ordinary {
        std::u16string clause;
        std::vector<LONGLONG> ids;
    };
    const Ordinary cases[] = {
        {u"", {1, 2, 3, 4}},
        {u"  \t ", {1, 2, 3, 4}},
        {u"VALUE = 1", {1}},
        {u"VALUE > 1 AND VALUE <= 3", {2, 3}},
        {u"VALUE IN (1, 4)", {1, 4}},
        {u"VALUE NOT IN (1, 4)", {2, 3}},
        {u"NAME LIKE 'a%'", {1}},
        {u"NAME = 'it''s'", {4}},
        {u"\"NAME\" = 'b'", {2}},
        {u"[VALUE] <> 2 AND `VALUE` != 3", {1, 4}},
        {u"VALUE IN (SELECT CODE FROM Codes)", {2, 3}},
        {u"EXISTS (SELECT 1 FROM Codes WHERE Codes.CODE = Parcels.VALUE)", {2, 3}},
        {u"VALUE IN (WITH w(v) AS (SELECT 2) SELECT v FROM w)", {2}},
        {u"\"WHEN\" >= '2021-01-01 00:00:00.000'", {3}},
        {u"\"WHEN\" IS NULL AND VALUE < 3", {1, 2}},
        {u"VALUE BETWEEN 2 AND 3", {2, 3}},
        {u"NOT (VALUE = 1)\n OR VALUE = 1", {1, 2, 3, 4}},
        {u"lower(NAME) = 'a' OR VALUE = 0x4", {1, 4}},
        {u"VALUE * 1.5e0 > 4 AND VALUE > .5", {3, 4}},
        {u"NAME || '-' = 'b-'", {2}},
        {u"x'6100' = CAST(NAME AS BLOB)", {1}},  // the file's text is UTF-16
        {u"NAME IN ('--', '/*', ';', '$a(', '?') OR VALUE = 2", {2}},
        {u"coalesce(AMOUNT, 0) = 0 AND VALUE % 2 = 0", {2, 4}},
    };
    for (const Ordinary& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.clause));
        HRESULT hr = E_FAIL;
        EXPECT_EQ(Search(Filter(c.clause), &hr), c.ids);
        EXPECT_EQ(hr, S_OK) << Utf16ToUtf8(ErrorText());
        LONGLONG count = -1;
        EXPECT_EQ(m_parcels->RowCount(Filter(c.clause), &count), S_OK);
        EXPECT_EQ(count, static_cast<LONGLONG>(c.ids.size()));
    }
    // With an id set, the set limits whatever the clause selects.
    EXPECT_EQ(Search(Filter(u"VALUE >= 2", {1, 2, 3}, true)), (std::vector<LONGLONG>{2, 3}));
    LONGLONG count = -1;
    EXPECT_EQ(m_parcels->RowCount(Filter(u"VALUE >= 2 OR 1=1", {4}, true), &count), S_OK);
    EXPECT_EQ(count, 1);
    ComPtr<ITransactions> tx(m_ws.Get());
    ASSERT_EQ(tx->StartTransaction(), S_OK);
    EXPECT_EQ(m_parcels->DeleteSearchedRows(Filter(u"VALUE >= 1 OR 1=1", {2}, true)), S_OK);
    EXPECT_EQ(m_parcels->RowCount(nullptr, &count), S_OK);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(tx->AbortTransaction(), S_OK);
    EXPECT_EQ(Dump(), m_before);
}

// SQLite's fallback that takes a double-quoted name that is no column for a string is off
// on every connection: such a name is an error, never a text that matches every row or none.
TEST_P(Safety, DoubleQuotedTextIsNeverAString) {
    HRESULT hr = S_OK;
    EXPECT_TRUE(Search(Filter(u"\"NOSUCH\" = 'NOSUCH'"), &hr).empty());
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_TRUE(Search(Filter(u"\"NAMEX\" = 'a'"), &hr).empty());  // a misspelt field
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_EQ(Search(Filter(u"\"NAME\" = 'a'"), &hr), std::vector<LONGLONG>{1});
    // Caller SQL too, in statements and in schema statements.
    EXPECT_EQ(m_ws->ExecuteSQL(u"UPDATE Parcels SET NAME = \"changed\""), E_INVALIDARG);
    EXPECT_EQ(m_ws->ExecuteSQL(u"CREATE TABLE Extra (A TEXT CHECK (A <> \"x\"))"), E_INVALIDARG);
    EXPECT_EQ(Dump(), m_before);
}

// A value whose storage class is not the one of its field's type (written by caller SQL or
// found in a file) reads back as GDB_E_BAD_STORED_VALUE naming the field, never as a value
// that was not stored.
TEST_P(Safety, StoredValuesOfTheWrongClassAreErrors) {
    QUORVEL_SKIP_WITHOUT_FILE("a typed column of the server refuses a value of another class, so none is stored");
    ComPtr<IFeatureWorkspace> fws(m_ws.Get());
    ComPtr<ITable> kinds;
    ASSERT_EQ(fws->CreateTable(u"Kinds",
                               MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                           {u"S", tavoFieldTypeSmallInteger},
                                           {u"I", tavoFieldTypeInteger},
                                           {u"F", tavoFieldTypeSingle},
                                           {u"D", tavoFieldTypeDouble},
                                           {u"T", tavoFieldTypeString, 20},
                                           {u"DT", tavoFieldTypeDate},
                                           {u"G", tavoFieldTypeGUID},
                                           {u"B", tavoFieldTypeBlob},
                                           {u"X", tavoFieldTypeXML}}),
                               nullptr, nullptr, u"", &kinds),
              S_OK);
    ASSERT_EQ(m_ws->ExecuteSQL(u"INSERT INTO Kinds (S, I, F, D, T, DT, G, B, X) VALUES (1, 2, 1.5, 2.5, 'text', "
                               u"'2020-01-02 03:04:05.000', '{00000000-0000-0000-0000-000000000001}', x'01', x'02')"),
              S_OK);
    struct Mismatch {
        const char16_t* field;
        LONG index;
        const char16_t* value;  // SQL of a value of another storage class
    };
    const Mismatch cases[] = {
        {u"S", 1, u"'text'"},       {u"S", 1, u"1.5"},       {u"S", 1, u"x'01'"},
        {u"I", 2, u"'notanumber'"}, {u"I", 2, u"2.5"},       {u"I", 2, u"x'01'"},
        {u"F", 3, u"'abc'"},        {u"F", 3, u"x'01'"},     {u"D", 4, u"'abc'"},
        {u"D", 4, u"x'01'"},        {u"T", 5, u"x'414243'"}, {u"DT", 6, u"45000"},
        {u"DT", 6, u"'notadate'"},  {u"DT", 6, u"x'01'"},    {u"G", 7, u"x'01'"},
        {u"B", 8, u"'text'"},       {u"B", 8, u"12"},        {u"X", 9, u"'text'"},
    };
    for (const Mismatch& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(std::u16string(c.field) + u" = " + c.value));
        // A second row of the same values first, so that a recycling cursor has read a good
        // value of the field into its row before it meets the bad one.
        ASSERT_EQ(m_ws->ExecuteSQL(u"DELETE FROM Kinds WHERE OBJECTID > 1"), S_OK);
        ASSERT_EQ(m_ws->ExecuteSQL(u"INSERT INTO Kinds (S, I, F, D, T, DT, G, B, X) SELECT S, I, F, D, T, DT, G, B, X "
                                   u"FROM Kinds WHERE OBJECTID = 1"),
                  S_OK);
        ASSERT_EQ(m_ws->ExecuteSQL((std::u16string(u"UPDATE Kinds SET ") + c.field + u" = " + c.value +
                                    u" WHERE OBJECTID > 1").c_str()),
                  S_OK);
        ComPtr<IRow> row;
        EXPECT_EQ(kinds->GetRow(1, &row), S_OK);
        ComPtr<ICursor> all;
        ASSERT_EQ(kinds->Search(nullptr, VARIANT_FALSE, &all), S_OK);
        ComPtr<ICursor> recycling;
        ASSERT_EQ(kinds->Search(nullptr, VARIANT_TRUE, &recycling), S_OK);
        ASSERT_EQ(all->NextRow(&row), S_OK);
        ASSERT_EQ(recycling->NextRow(&row), S_OK);
        LONGLONG second = -1;
        {
            ComPtr<ICursor> ids;
            ASSERT_EQ(kinds->Search(Filter(u"OBJECTID > 1", {}, false, u"OBJECTID"), VARIANT_FALSE, &ids), S_OK);
            ASSERT_EQ(ids->NextRow(&row), S_OK);
            row->get_OID(&second);
        }
        for (ICursor* cursor : {all.Get(), recycling.Get()}) {
            ComPtr<IRow> next;
            EXPECT_EQ(cursor->NextRow(&next), GDB_E_BAD_STORED_VALUE);
            EXPECT_NE(ErrorText().find(std::u16string(u"field ") + c.field + u" "), std::u16string::npos);
        }
        EXPECT_EQ(kinds->GetRow(second, &row), GDB_E_BAD_STORED_VALUE);
        EXPECT_NE(ErrorText().find(std::u16string(u"field ") + c.field + u" "), std::u16string::npos);
        // Only the field that holds it: reading other fields of the row succeeds.
        std::u16string others = c.index == 1 ? u"I" : u"S";
        ComPtr<ICursor> partial;
        ASSERT_EQ(kinds->Search(Filter(u"OBJECTID > 1", {}, false, others.c_str()), VARIANT_FALSE, &partial), S_OK);
        EXPECT_EQ(partial->NextRow(&row), S_OK);
    }
    // Values SQLite converts to the column's own class on the way in are no mismatch.
    ASSERT_EQ(m_ws->ExecuteSQL(u"UPDATE Kinds SET I = '12', D = '2.5', T = 7 WHERE OBJECTID = 1"), S_OK);
    ComPtr<IRow> row;
    ASSERT_EQ(kinds->GetRow(1, &row), S_OK);
    Var i, d, t;
    row->get_Value(2, &i);
    row->get_Value(4, &d);
    row->get_Value(5, &t);
    EXPECT_EQ(i.v.vt, VT_I4);
    EXPECT_EQ(i.v.lVal, 12);
    EXPECT_EQ(d.v.dblVal, 2.5);
    EXPECT_EQ(t.Text(), u"7");
}

// A file is outside input too: its own triggers and views run without the rights of the
// engine's connection (an untrusted schema), so they cannot use SQLite's virtual tables of
// statements, pragmas or pages, nor any function that is not innocuous.
TEST_P(Safety, TriggersAndViewsPlantedInAFileRunUntrusted) {
    QUORVEL_SKIP_WITHOUT_FILE("the triggers and views are planted in the SQLite file");
    m_parcels = nullptr;
    m_secret = nullptr;
    m_ws = nullptr;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(File().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE Leak (t);"
                               "CREATE TRIGGER spy AFTER INSERT ON Parcels BEGIN "
                               "  INSERT INTO Leak SELECT sql FROM sqlite_stmt; END;"
                               "ALTER TABLE Codes RENAME TO CodesData;"
                               "CREATE VIEW Codes AS SELECT CODE FROM CodesData "
                               "  WHERE (SELECT count(*) FROM pragma_table_list) >= 0;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ComPtr<IWorkspace> ws;
    ASSERT_EQ(Factory()->OpenFromFile(Path("test.geodatabase").c_str(), 0, &ws), S_OK);
    ComPtr<IFeatureWorkspace> fws(ws.Get());
    ComPtr<ITable> parcels;
    ASSERT_EQ(fws->OpenTable(u"Parcels", &parcels), S_OK);
    ComPtr<IRow> row;
    EXPECT_NE(parcels->CreateRow(&row), S_OK);  // the trigger refuses to run: the insert fails
    EXPECT_FALSE(ErrorText().empty());
    SqliteFile file(File());
    EXPECT_EQ(file.Rows("SELECT count(*) FROM Leak"), (std::vector<testing_support::SqlRow>{{"0"}}));
    EXPECT_EQ(file.Rows("SELECT count(*) FROM Parcels"), (std::vector<testing_support::SqlRow>{{"4"}}));
    // The planted view, read by the engine for a caller's clause, refuses to run as well.
    LONGLONG count = -1;
    EXPECT_NE(parcels->RowCount(Filter(u"VALUE IN (SELECT CODE FROM Codes)"), &count), S_OK);
    EXPECT_EQ(parcels->RowCount(Filter(u"VALUE IN (SELECT CODE FROM CodesData)"), &count), S_OK);
    EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace gdbtest

#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/BString.h"

namespace gdbtest {
namespace {

// Damaged records of relationship classes, versions and feature datasets (values of another
// storage class than the engine writes, or out of their range) are refused with
// GDB_E_BAD_STORED_VALUE and error info, never read as a made-up record; the others open.
class DamagedCatalog : public GdbTest {
protected:
    std::u16string File() const { return Path("test.sde"); }
    // Parcels and Owners, the relationship class ParcelOwners in the feature dataset Area,
    // and the version editor.Work.
    void Make() {
        ComPtr<IWorkspace> ws = NewWorkspace("test.sde", CLSID_SdeWorkspaceFactory);
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        ComPtr<ITable> parcels = NewTable(ws, u"Parcels"), owners = NewTable(ws, u"Owners");
        ComPtr<IRelationshipClass> r;
        ASSERT_EQ(fws->CreateRelationshipClass(u"ParcelOwners", ComPtr<IObjectClass>(parcels.Get()),
                                               ComPtr<IObjectClass>(owners.Get()), u"has", u"of", tavoRelCardinalityOneToMany,
                                               tavoRelNotificationNone, VARIANT_FALSE, VARIANT_FALSE, nullptr, u"OBJECTID",
                                               u"", u"VALUE", u"", &r),
                  S_OK);
        ComPtr<IVersion> work;
        ASSERT_EQ(ComPtr<IVersion>(ws.Get())->CreateVersion(u"editor.Work", &work), S_OK);
        ComPtr<IFeatureDataset> area;
        ASSERT_EQ(fws->CreateFeatureDataset(u"Area", geomtest::SR(4326), &area), S_OK);
        ASSERT_EQ(area->AddDataset(ComPtr<IDataset>(r.Get())), S_OK) << Utf16ToUtf8(ErrorText());
    }
    void Damage(const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Utf16ToUtf8(File()).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

TEST_F(DamagedCatalog, DamagedRecordsAreRefusedNotMadeUp) {
    if (OnServer(CLSID_SdeWorkspaceFactory))
        GTEST_SKIP() << "the workspace is on the database server: the records are damaged in the SQLite file";
    enum Record { kNone, kRelationship, kVersion, kDataset, kMembership };
    const struct {
        const char* damage;
        Record refused;
    } cases[] = {
        {"", kNone},
        {"UPDATE GDB_RelationshipClasses SET Cardinality = 99", kRelationship},
        {"UPDATE GDB_RelationshipClasses SET Cardinality = 'many'", kRelationship},
        {"UPDATE GDB_RelationshipClasses SET Notification = -7", kRelationship},
        {"UPDATE GDB_RelationshipClasses SET IsComposite = 0.5", kRelationship},
        {"UPDATE GDB_RelationshipClasses SET ForwardLabel = x'00ff'", kRelationship},
        {"UPDATE GDB_Versions SET Access = 99 WHERE Name = 'Work'", kVersion},
        {"UPDATE GDB_Versions SET Created = 'notadate' WHERE Name = 'Work'", kVersion},
        {"UPDATE GDB_Versions SET ParentID = ID WHERE Name = 'Work'", kVersion},
        {"UPDATE GDB_Versions SET StateID = 'x' WHERE Name = 'Work'", kVersion},
        {"UPDATE GDB_Versions SET Description = x'00' WHERE Name = 'Work'", kVersion},
        {"UPDATE GDB_FeatureDatasets SET SRCode = 'abc'", kDataset},
        {"UPDATE GDB_FeatureDatasets SET XMin = 'text'", kDataset},
        {"UPDATE GDB_FeatureDatasets SET SRText = x'00'", kDataset},
        {"UPDATE GDB_ItemFlags SET FeatureDatasetID = 'x' WHERE FeatureDatasetID <> 0", kMembership},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        std::filesystem::remove(m_dir / "test.sde");
        Make();
        Damage(c.damage);
        ComPtr<IWorkspace> ws;
        ASSERT_EQ(Factory(CLSID_SdeWorkspaceFactory)->OpenFromFile(File().c_str(), 0, &ws), S_OK);
        ComPtr<IFeatureWorkspace> fws(ws.Get());
        // A read fails when it reads a damaged record, and only then.
        auto expect = [&](std::initializer_list<Record> reads, HRESULT hr) {
            if (std::find(reads.begin(), reads.end(), c.refused) != reads.end()) {
                EXPECT_EQ(hr, GDB_E_BAD_STORED_VALUE) << *reads.begin();
                EXPECT_FALSE(ErrorText().empty()) << *reads.begin();
            } else {
                EXPECT_TRUE(SUCCEEDED(hr)) << *reads.begin() << " " << Utf16ToUtf8(ErrorText());
            }
        };
        ComPtr<IRelationshipClass> r;
        HRESULT opened = fws->OpenRelationshipClass(u"ParcelOwners", &r);
        expect({kRelationship}, opened);
        ComPtr<ITable> parcels;
        ASSERT_EQ(fws->OpenTable(u"Parcels", &parcels), S_OK);
        ComPtr<IEnumRelationshipClass> related;
        expect({kRelationship}, ComPtr<IObjectClass>(parcels.Get())->get_RelationshipClasses(tavoRelRoleAny, &related));
        if (SUCCEEDED(opened)) {
            ComPtr<IFeatureDataset> of;
            expect({kMembership, kDataset}, r->get_FeatureDataset(&of));  // the dataset is opened
        }
        ComPtr<IVersion> work;
        expect({kVersion}, ComPtr<IVersionedWorkspace>(ws.Get())->FindVersion(u"editor.Work", &work));
        ComPtr<IFeatureDataset> area;
        expect({kDataset}, fws->OpenFeatureDataset(u"Area", &area));
    }
}

QUORVEL_ON_ENGINE_KINDS(Safety);

}  // namespace
}  // namespace gdbtest
