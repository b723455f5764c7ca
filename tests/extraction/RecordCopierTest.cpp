/*
 * Loads small sets of records into tables of several workspace kinds and compares what is then
 * stored. A copier is set up with Init, fed through InsertRecord and finished by CleanUp, which
 * ends the load's modes and, for one kind of target, writes the newest row again. The loader tests
 * reuse the copier's fixture and add an edit session that must be saved or dropped as a whole.
 * Test doubles stand in for the row converter, the progress sinks and the flushed table, and they
 * record the calls they get. The fixture's members describe the latest target, so a target is made
 * before anything is read back.
 */
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extraction/EventConnectionPoint.h"
#include "extraction/RecordCopier.h"
#include "platform/gdb/DatasetLoad.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/gdb/Version.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/RecordDoubles.h"
#include "tests/support/RowCopyDoubles.h"
#include "tests/support/SqliteFile.h"

namespace gdbtest {
namespace {

using testing_support::FlushCountingTable;
using testing_support::RecordingStepProgressor;
using testing_support::RecordingSwizzler;
using testing_support::SqliteFile;
using Rows = std::vector<std::vector<std::string>>;

// The decimal id is padded with zeros to the 12 digits of the last group, so 5 gives
// {00000000-0000-0000-0000-000000000005}. The id may have 12 digits at most, because the padding
// length is an unsigned subtraction.
std::u16string Guid(LONGLONG id) {
    std::string digits = std::to_string(id);
    return Utf8ToUtf16("{00000000-0000-0000-0000-" + std::string(12 - digits.size(), '0') + digits + "}");
}

// Target sets ws, m_file and m_targetKind, and Stored and Editing work from these. A test with
// several cases calls Target again for each one, after which they refer to the new workspace only.
class RecordCopierTest : public GdbTest {
protected:
    // Parcels: OBJECTID, NAME (text 20), CODE (integer), GLOBALID, in a new workspace.
    // With `feature`, a point feature class with SHAPE after those fields.
    ComPtr<ITable> Target(const std::string& file, REFCLSID kind, bool feature = false) {
        m_file = file;
        m_targetKind = kind;
        m_folder = kind == CLSID_FileGDBWorkspaceFactory || kind == CLSID_FileLikeWorkspaceFactory;
        ws = NewWorkspace(file, kind);
        ComPtr<ITable> table;
        if (feature) {
            ComPtr<IFields> fields = Fields();
            // The shape is added last so that OBJECTID, NAME, CODE and GLOBALID keep positions 0
            // to 3, on which Record and the stamped field rely.
            ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField({tavoGeometryPoint}));
            ComPtr<IFeatureClass> fc;
            EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(u"Parcels", fields, nullptr, nullptr,
                                                                        tavoFTSimple, u"SHAPE", u"", &fc),
                      S_OK);
            table = ComPtr<ITable>(fc.Get());
            return table;
        }
        EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateTable(u"Parcels", Fields(), nullptr, nullptr, u"", &table), S_OK)
            << Utf16ToUtf8(ErrorText());
        return table;
    }
    // The order matters: tests address NAME as 1 and CODE as 2 by number, and Record adds its
    // values in this sequence.
    static ComPtr<IFields> Fields() {
        return MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                           {u"NAME", tavoFieldTypeString, 20},
                           {u"CODE", tavoFieldTypeInteger},
                           {u"GLOBALID", tavoFieldTypeGlobalID}});
    }
    // A source record in the order of Fields().
    static ComPtr<IRecord> Record(LONGLONG id, const std::u16string& name, LONG code) {
        // A record made here has values but no field names. They get their meaning from the fields
        // passed to Init or SetSourceFields, so number and order have to agree.
        ComPtr<IRecord> record;
        EXPECT_EQ(AfCreateInstance(CLSID_Record, record), S_OK);
        record->AddValue(Variant(id));
        record->AddValue(Variant(name.c_str()));
        record->AddValue(Variant(code));
        record->AddValue(Variant(Guid(id).c_str()));
        return record;
    }
    std::string File() const {
        std::string path = Utf16ToUtf8(Path(m_file));
        return m_folder ? path + "/geodatabase.sqlite" : path;
    }
    Rows Stored(const std::string& columns = "OBJECTID, NAME, CODE, GLOBALID") {
        Rows out;
        // Rows come back sorted by id and not in the order of insertion, so expected lists are
        // written by rising id. The count is one aggregate row with no OBJECTID to sort by, hence
        // no ORDER BY there.
        for (const auto& row : StoredRows(m_file, m_targetKind, "SELECT " + columns + " FROM Parcels" + (columns == "count(*)" ? "" : " ORDER BY OBJECTID"))) {
            std::vector<std::string> texts;
            // A null gets a text of its own, so it cannot be taken for an empty string in a
            // comparison.
            for (const auto& v : row) texts.push_back(v ? *v : "<null>");
            out.push_back(texts);
        }
        return out;
    }
    // The expected counterpart of Record, in the default column order of Stored. The global id
    // follows from the id, so a row that kept its id but lost its GUID fails the comparison.
    static std::vector<std::string> Row(LONGLONG id, const std::string& name, LONG code) {
        return {std::to_string(id), name, std::to_string(code), Utf16ToUtf8(Guid(id))};
    }
    // An enumeration of the sinks, as a connection point hands it out.
    static ComPtr<IUnknown> Connections(std::vector<IUnknown*> sinks) {
        ComPtr<EventConnectionPoint> point;
        point.Attach(new EventConnectionPoint(nullptr, IStepProgressor::iid));
        // The sinks are advised in the order given, and the test with two sinks expects them to be
        // asked in that order.
        for (IUnknown* sink : sinks) {
            DWORD cookie = 0;
            EXPECT_EQ(point->Advise(sink, &cookie), S_OK);
        }
        ComPtr<IEnumConnections> list;
        EXPECT_EQ(point->EnumConnections(&list), S_OK);
        return ComPtr<IUnknown>(list.Get());
    }
    bool Editing() {
        // Starting from true means that a call which writes nothing reads as still editing, so a
        // check that the session is over cannot pass by accident.
        VARIANT_BOOL editing = VARIANT_TRUE;
        ComPtr<IWorkspaceEdit>(ws.Get())->IsBeingEdited(&editing);
        return editing == VARIANT_TRUE;
    }

    ComPtr<IWorkspace> ws;
    std::string m_file;
    CLSID m_targetKind = CLSID_SqliteWorkspaceFactory;
    bool m_folder = false;
};

// Records 5, 9, 7 into each kind of target. The converter stamps CODE with the number of
// rows it has seen, so a row written once more at CleanUp shows.
TEST_F(RecordCopierTest, IdsAndTheLastRewriteByKind) {
    struct Case {
        const char* name;
        std::string file;
        CLSID kind;
        Rows rows;
        // The number of row buffers the converter should have seen: three inserts, plus one where
        // CleanUp writes a row again.
        LONG converted;
    };
    const Case cases[] = {
        // Direct insert, and the newest row written once more.
        {"personal", "t.mdb", CLSID_AccessWorkspaceFactory, {Row(5, "r5", 1), Row(7, "r7", 3), Row(9, "r9", 4)}, 4},
        // File-like kinds are never rewritten.
        {"file", "t.gdb", CLSID_FileGDBWorkspaceFactory, {Row(5, "r5", 1), Row(7, "r7", 3), Row(9, "r9", 2)}, 3},
        {"file-like", "l.gdb", CLSID_FileLikeWorkspaceFactory, {Row(5, "r5", 1), Row(7, "r7", 3), Row(9, "r9", 2)}, 3},
        // The server keeps the ids through id-column registration.
        {"server", "t.sde", CLSID_SdeWorkspaceFactory, {Row(5, "r5", 1), Row(7, "r7", 3), Row(9, "r9", 2)}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ITable> table = Target(c.file, c.kind);
        ComPtr<RecordingSwizzler> swizzler;
        swizzler.Attach(new RecordingSwizzler);
        // Position 2 is CODE. The records carry 0 there, so a stored number other than 0 was put
        // in by the converter.
        swizzler->stampField = 2;
        {
            // The inner block destroys the copier before the table is looked at, so the checks
            // below cover the destructor as well.
            RecordCopier copier;
            copier.SetSwizzler(swizzler);
            ASSERT_EQ(copier.Init(table, Fields(), nullptr), S_OK) << Utf16ToUtf8(ErrorText());
            // The largest id is inserted in the middle, which tells the row with the newest id
            // apart from the row inserted last.
            for (LONGLONG id : {5, 9, 7}) ASSERT_EQ(copier.InsertRecord(Record(id, u"r" + Utf8ToUtf16(std::to_string(id)), 0)), S_OK);
            ASSERT_EQ(copier.CleanUp(true), S_OK) << Utf16ToUtf8(ErrorText());
            // The destructor's CleanUp changes nothing more.
        }
        EXPECT_EQ(Stored(), c.rows);
        EXPECT_EQ(swizzler->buffers, c.converted);
        // The converter has to learn the table before it receives the first buffer.
        EXPECT_EQ(swizzler->calls.front(), "table");
        // The load's modes are over.
        VARIANT_BOOL loading = VARIANT_TRUE, loadOnly = VARIANT_TRUE;
        ComPtr<ILoadSession>(table.Get())->get_IsLoading(&loading);
        ComPtr<ILoadOnlyMode>(table.Get())->get_LoadOnlyMode(&loadOnly);
        EXPECT_EQ(loading, VARIANT_FALSE);
        EXPECT_EQ(loadOnly, VARIANT_FALSE);
        if (c.kind == CLSID_SdeWorkspaceFactory) {
            // Unregistered at CleanUp: an ordinary insert no longer keeps a carried id.
            ComPtr<IRowBuffer> buffer;
            table->CreateRowBuffer(&buffer);
            // The buffer carries id 100 on purpose. If the id column were still registered, this
            // insert would store the row under 100.
            ComPtr<IRowBufferImpl>(buffer.Get())->SetOID(100);
            ComPtr<ICursor> cursor;
            table->Insert(VARIANT_FALSE, &cursor);
            Var oid;
            ASSERT_EQ(cursor->InsertRow(buffer, &oid), S_OK);
            EXPECT_NE(oid.v.lVal, 100);
        }
        table = nullptr;
        ws = nullptr;
    }
}

// The mobile kind registers no id columns: its rows get new ids, and nothing is rewritten.
TEST_F(RecordCopierTest, AMobileTargetGivesNewIds) {
    ComPtr<ITable> table = Target("t.geodatabase", CLSID_SqliteWorkspaceFactory);
    RecordCopier copier;
    ASSERT_EQ(copier.Init(table, Fields(), nullptr), S_OK);
    for (LONGLONG id : {5, 9, 7}) ASSERT_EQ(copier.InsertRecord(Record(id, u"r", 0)), S_OK);
    ASSERT_EQ(copier.CleanUp(true), S_OK);
    // Three rows in the order of insertion get 1, 2 and 3. Kept ids would read 5, 7 and 9.
    EXPECT_EQ(Stored("OBJECTID"), (Rows{{"1"}, {"2"}, {"3"}}));
}

// A row with a larger id that was there before the load is not the kept record's: it stays.
TEST_F(RecordCopierTest, AnEarlierNewerRowIsNeverRewritten) {
    ComPtr<ITable> table = Target("t.mdb", CLSID_AccessWorkspaceFactory);
    {
        // The block releases the buffer and the cursor before the copier starts its own load on
        // the same table.
        ComPtr<IRowBuffer> buffer;
        table->CreateRowBuffer(&buffer);
        ComPtr<IRowBufferImpl>(buffer.Get())->SetOID(12);
        buffer->put_Value(1, Var(u"kept").v);
        buffer->put_Value(2, I4(77));
        ComPtr<IRowBufferImpl>(buffer.Get())->SetGlobalID(Guid(12).c_str());
        ComPtr<ICursor> cursor;
        ComPtr<ITableCursors>(table.Get())->InsertCursor(VARIANT_FALSE, &cursor);
        // The insert that keeps ids is needed here, because the row must stand at exactly 12,
        // above all the ids loaded later.
        ASSERT_EQ(ComPtr<ICursorDirectInsert>(cursor.Get())->InsertRowKeepingIds(buffer, nullptr), S_OK);
    }
    ComPtr<RecordingSwizzler> swizzler;
    swizzler.Attach(new RecordingSwizzler);
    swizzler->stampField = 2;
    RecordCopier copier;
    copier.SetSwizzler(swizzler);
    ASSERT_EQ(copier.Init(table, Fields(), nullptr), S_OK);
    for (LONGLONG id : {5, 9, 7}) ASSERT_EQ(copier.InsertRecord(Record(id, u"r" + Utf8ToUtf16(std::to_string(id)), 0)), S_OK);
    ASSERT_EQ(copier.CleanUp(true), S_OK);
    // The newest row of the table is now 12, while the newest record loaded is 9. As they differ
    // nothing is written again: 9 keeps stamp 2, row 12 keeps 77, and the converter sees three
    // buffers instead of the four of the plain personal case.
    EXPECT_EQ(Stored(), (Rows{Row(5, "r5", 1), Row(7, "r7", 3), Row(9, "r9", 2), Row(12, "kept", 77)}));
    EXPECT_EQ(swizzler->buffers, 3);
}

// Ids are read as 64-bit values: the record of 2^31 + 1 is the one kept and written again.
TEST_F(RecordCopierTest, AnIdBeyond32BitsIsTheNewest) {
    m_file = "wide.mdb";
    ws = NewWorkspace(m_file, CLSID_AccessWorkspaceFactory);
    ComPtr<IFields> fields = Fields();
    // The id field is replaced by one of 8 bytes before the table is created, which is why this
    // test builds its table itself instead of calling Target.
    ComPtr<IFieldsEdit>(fields.Get())->putref_Field(0, MakeField({u"OBJECTID", tavoFieldTypeOID, 8}));
    ComPtr<ITable> table;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateTable(u"Parcels", fields, nullptr, nullptr, u"", &table), S_OK);
    ComPtr<RecordingSwizzler> swizzler;
    swizzler.Attach(new RecordingSwizzler);
    swizzler->stampField = 2;
    RecordCopier copier;
    copier.SetSwizzler(swizzler);
    ASSERT_EQ(copier.Init(table, Fields(), nullptr), S_OK);
    // Cut to a signed 32-bit number this would be -2147483647, smaller than 3 and 7, and 7 would
    // then pass for the newest record.
    const LONGLONG wide = 2147483649LL;
    for (LONGLONG id : {LONGLONG{7}, wide, LONGLONG{3}}) ASSERT_EQ(copier.InsertRecord(Record(id, u"r", 0)), S_OK);
    ASSERT_EQ(copier.CleanUp(true), S_OK) << Utf16ToUtf8(ErrorText());
    // The stamps follow the insertion order 7, wide, 3 as 1, 2, 3. Writing the wide row again
    // raises its stamp from 2 to 4, and 7 staying at 1 shows that the right record was kept.
    EXPECT_EQ(Stored("OBJECTID, CODE"), (Rows{{"3", "3"}, {"7", "1"}, {"2147483649", "4"}}));
}

TEST_F(RecordCopierTest, FlushesAtTheFirstRecordOfEachThousandAndAtCleanUp) {
    ComPtr<ITable> engine = Target("t.geodatabase", CLSID_SqliteWorkspaceFactory);
    ComPtr<FlushCountingTable> table;
    // The copier is given the wrapper only, while the rows end up in the engine's table, where the
    // count below finds them.
    table.Attach(new FlushCountingTable(engine));
    RecordCopier copier;
    ASSERT_EQ(copier.Init(table, Fields(), nullptr), S_OK);
    for (LONG i = 1; i <= 2001; ++i) ASSERT_EQ(copier.InsertRecord(Record(i, u"r", i)), S_OK);
    ASSERT_EQ(copier.CleanUp(true), S_OK);
    // Records 1, 1001 and 2001 each begin a thousand. The second 2001 is the flush of CleanUp,
    // which comes even though the last record had just caused one.
    EXPECT_EQ(table->flushes, (std::vector<LONG>{1, 1001, 2001, 2001}));
    EXPECT_EQ(Stored("count(*)"), (Rows{{"2001"}}));
}

TEST_F(RecordCopierTest, ASinkThatAsksToStopKeepsTheRecordInserted) {
    ComPtr<ITable> table = Target("t.geodatabase", CLSID_SqliteWorkspaceFactory);
    ComPtr<RecordingStepProgressor> first, second;
    first.Attach(new RecordingStepProgressor);
    second.Attach(new RecordingStepProgressor);
    // The first sink asks to stop from its first query on, so the very first record already meets
    // the cancel.
    first->cancelFrom = 1;
    RecordCopier copier;
    ASSERT_EQ(copier.Init(table, Fields(), Connections({first.Get(), second.Get()})), S_OK);
    // E_ABORT does not mean that the row failed: it is inserted before the sinks are asked. A
    // caller that inserts the record again after this result would store it twice.
    EXPECT_EQ(copier.InsertRecord(Record(5, u"r5", 1)), E_ABORT);
    EXPECT_EQ(first->calls, (std::vector<std::string>{"Step", "Cancelled?"}));
    EXPECT_TRUE(second->calls.empty());  // asked no more once the first said stop
    // Stopping is no error for the load, so CleanUp still succeeds and keeps what was inserted.
    ASSERT_EQ(copier.CleanUp(true), S_OK);
    EXPECT_EQ(Stored("NAME"), (Rows{{"r5"}}));
}

// Field matching: by name without case, a field map by the column's exact name.
TEST_F(RecordCopierTest, FieldsMatchByNameOrThroughTheMap) {
    struct Case {
        const char* name;
        RecordFieldMap map;
        // When false, SetFieldMap is not called at all, so the copier runs with no map instead of
        // an empty one.
        bool useMap;
        Rows rows;
    };
    const Case cases[] = {
        {"no map: NAME has no source", {}, false, {{"<null>", "4"}}},
        {"renamed", {{u"LABEL", u"NAME"}}, true, {{"parcel", "4"}}},
        {"case differs: no renaming", {{u"LABEL", u"name"}}, true, {{"<null>", "4"}}},
    };
    // The lower-case code matches CODE in all three cases, which is why each expects 4 whatever
    // the map says about LABEL.
    const ComPtr<IFields> source = MakeFields({{u"LABEL", tavoFieldTypeString, 20}, {u"code", tavoFieldTypeInteger}});
    ComPtr<IRecord> record;
    AfCreateInstance(CLSID_Record, record);
    record->AddValue(Variant(u"parcel"));
    record->AddValue(Variant(LONG{4}));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ITable> table = Target("m" + std::to_string(n++) + ".geodatabase", CLSID_SqliteWorkspaceFactory);
        RecordCopier copier;
        // The map is handed over by address. The array of cases outlives each copier, so the
        // pointer stays valid for the whole load.
        if (c.useMap) copier.SetFieldMap(&c.map);
        // The fields given after Init.
        ASSERT_EQ(copier.Init(table, nullptr, nullptr), S_OK);
        // A null list is refused, and the refusal does no harm: the real fields can be set right
        // after it.
        EXPECT_EQ(copier.SetSourceFields(nullptr), E_POINTER);
        ASSERT_EQ(copier.SetSourceFields(source), S_OK);
        ASSERT_EQ(copier.InsertRecord(record), S_OK) << Utf16ToUtf8(ErrorText());
        ASSERT_EQ(copier.CleanUp(true), S_OK);
        EXPECT_EQ(Stored("NAME, CODE"), c.rows);
    }
}

// A feature class that asks for row conversion gets a converter made by its class id, with
// the name mappings; one that cannot be made, or takes no mappings, is left out.
TEST_F(RecordCopierTest, ARowConverterForClassesThatAskForOne) {
    // Variant 0 has a working converter, variant 1 one that refuses the name mappings, and variant
    // 2 leaves the converter's class without a replacement.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        ComPtr<ITable> table = Target("c" + std::to_string(variant) + ".mdb", CLSID_AccessWorkspaceFactory, true);
        // The request is set on the table before Init, and no converter is passed to the copier,
        // so one can only come from the class id.
        ComPtr<IRowConversionRequest>(table.Get())->put_RequiresRowConversion(VARIANT_TRUE);
        ComPtr<RecordingSwizzler> made;
        made.Attach(new RecordingSwizzler(variant != 1));
        // The optional lets variant 2 go without an override. It is declared after the converter
        // it captures by reference and before the copier, so it ends between the two.
        std::optional<ScopedClassOverride> registered;
        if (variant != 2)
            registered.emplace(CLSID_DataConvertProcess, [&](IUnknown*, REFIID riid, void** ppv) {
                return made->QueryInterface(riid, ppv);
            });
        ComPtr<IEnumNameMapping> mappings;
        AfCreateInstance(CLSID_NameMappingEnumerator, mappings);
        RecordCopier copier(mappings);
        ASSERT_EQ(copier.Init(table, Fields(), nullptr), S_OK);
        ASSERT_EQ(copier.InsertRecord(Record(1, u"r", 0)), S_OK);
        ASSERT_EQ(copier.CleanUp(true), S_OK);
        if (variant == 0) {
            // The mappings come before the table. The first buffer is the inserted record and the
            // second the rewrite at CleanUp, since this is a personal target.
            EXPECT_EQ(made->calls, (std::vector<std::string>{"mappings", "table", "buffer", "buffer"}));
            EXPECT_TRUE(IsSameObject(made->mappings, mappings));
        } else {
            // Being left out means that the refused converter never sees a row. The record is
            // stored all the same, as the count below shows.
            EXPECT_EQ(made->buffers, 0);
        }
        EXPECT_EQ(Stored("count(*)"), (Rows{{"1"}}));
    }
}

TEST_F(RecordCopierTest, CopiesHoldTheirOwnReferences) {
    ComPtr<ITable> table = Target("t.geodatabase", CLSID_SqliteWorkspaceFactory);
    ComPtr<RecordingStepProgressor> sink;
    sink.Attach(new RecordingStepProgressor);
    // Release returns the count left after undoing the AddRef, which is the number of references
    // held at that moment.
    auto refs = [&] {
        sink->AddRef();
        return sink->Release();
    };
    const ULONG before = refs();
    {
        auto copier = std::make_unique<RecordCopier>();
        ASSERT_EQ(copier->Init(table, Fields(), Connections({sink.Get()})), S_OK);
        // The enumeration and its connection point were temporaries and are gone by now, so the
        // one extra reference is the copier's own.
        EXPECT_EQ(refs(), before + 1);
        RecordCopier copy(*copier);
        RecordCopier assigned;
        assigned = copy;
        // The original, the constructed copy and the assigned one hold a reference each. If a copy
        // shared one without counting it, destroying the original would leave that copy with a
        // dead sink.
        EXPECT_EQ(refs(), before + 3);
        copier.reset();
        EXPECT_EQ(refs(), before + 2);
        // The copy goes on where the original stood.
        EXPECT_EQ(copy.InsertRecord(Record(1, u"r", 0)), S_OK);
        EXPECT_EQ(copy.CleanUp(true), S_OK);
    }
    EXPECT_EQ(refs(), before);
    EXPECT_EQ(Stored("count(*)"), (Rows{{"1"}}));
}

// --- the loader ---

class RecordLoaderTest : public RecordCopierTest {
protected:
    // A server target registered as versioned, so that the load runs in an edit session.
    ComPtr<ITable> VersionedTarget(const std::string& file = "load.sde") {
        ComPtr<ITable> table = Target(file, CLSID_SdeWorkspaceFactory);
        EXPECT_EQ(ComPtr<IVersionedObject>(table.Get())->RegisterAsVersioned(VARIANT_TRUE), S_OK);
        return table;
    }
    static ComPtr<IFields> Source() {
        // LABEL may be 40 long but NAME only 20, so a label can suit the source and still be
        // refused by the target.
        return MakeFields({{u"ID", tavoFieldTypeOID}, {u"LABEL", tavoFieldTypeString, 40}, {u"NUM", tavoFieldTypeInteger}});
    }
    static ComPtr<IRecord> SourceRecord(LONGLONG id, const std::u16string& label, LONG num) {
        ComPtr<IRecord> record;
        AfCreateInstance(CLSID_Record, record);
        record->AddValue(Variant(id));
        record->AddValue(Variant(label.c_str()));
        record->AddValue(Variant(num));
        return record;
    }
    static ComPtr<IFields> Inputs() { return MakeFields({{u"LABEL", tavoFieldTypeString}, {u"NUM", tavoFieldTypeInteger}}); }
    ComPtr<IFields> Outputs(ITable* table) {
        ComPtr<IFields> fields, out = MakeFields({});
        table->get_Fields(&fields);
        // Positions 1 and 2 are NAME and CODE. The fields are taken from the table itself, so they
        // match its columns exactly.
        for (LONG i : {1, 2}) {
            ComPtr<IField> f;
            fields->get_Field(i, &f);
            ComPtr<IFieldsEdit>(out.Get())->AddField(f);
        }
        return out;
    }
};

TEST_F(RecordLoaderTest, LoadsInsideAnEditSessionAndSaves) {
    ComPtr<ITable> table = VersionedTarget();
    {
        RecordLoader loader;
        ASSERT_EQ(loader.Init(Inputs(), Outputs(table), Source(), table, nullptr), S_OK) << Utf16ToUtf8(ErrorText());
        EXPECT_TRUE(Editing());
        // The source ids are 41 to 43, far from the 1 to 3 expected at the end, so an id carried
        // over would be noticed.
        for (LONG i = 1; i <= 3; ++i) ASSERT_EQ(loader.InsertRecord(SourceRecord(40 + i, u"p", i)), S_OK);
        EXPECT_EQ(Stored("count(*)"), (Rows{{"0"}}));  // not saved yet
        // A copy made now ends the same session.
        RecordLoader copy(loader);
        EXPECT_EQ(copy.CleanUp(true), S_OK) << Utf16ToUtf8(ErrorText());
        EXPECT_FALSE(Editing());
    }
    // New ids: a loader never carries them.
    EXPECT_EQ(Stored("OBJECTID, NAME, CODE"), (Rows{{"1", "p", "1"}, {"2", "p", "2"}, {"3", "p", "3"}}));
}

TEST_F(RecordLoaderTest, AFailingInsertLeavesNothingOfTheLoad) {
    ComPtr<ITable> table = VersionedTarget();
    RecordLoader loader;
    ASSERT_EQ(loader.Init(Inputs(), Outputs(table), Source(), table, nullptr), S_OK);
    for (LONG i = 1; i <= 3; ++i) ASSERT_EQ(loader.InsertRecord(SourceRecord(i, u"p", i)), S_OK);
    // The label has 26 characters, which fits the 40 of the source field but not the 20 of NAME.
    EXPECT_EQ(loader.InsertRecord(SourceRecord(4, u"a label longer than twenty", 4)), GDB_E_VALUE_TOO_LONG);
    // The failing insert ends the session itself, without waiting for CleanUp, and the three good
    // rows before it are dropped too.
    EXPECT_FALSE(Editing());
    EXPECT_EQ(Stored("count(*)"), (Rows{{"0"}}));
    // The load is gone: a later save cannot report success.
    EXPECT_TRUE(FAILED(loader.CleanUp(true)));
}

// A save that fails is reported: here the session was ended under the loader.
TEST_F(RecordLoaderTest, ALostSaveIsNoSuccess) {
    ComPtr<ITable> table = VersionedTarget();
    RecordLoader loader;
    ASSERT_EQ(loader.Init(Inputs(), Outputs(table), Source(), table, nullptr), S_OK);
    ASSERT_EQ(loader.InsertRecord(SourceRecord(1, u"p", 1)), S_OK);
    ComPtr<IWorkspaceEdit> edit(ws.Get());
    // The open operation is aborted and the session stopped without saving, all behind the
    // loader's back. The loader still believes in its load until CleanUp tries to save it.
    edit->AbortEditOperation();
    ASSERT_EQ(edit->StopEditing(VARIANT_FALSE), S_OK);
    EXPECT_TRUE(FAILED(loader.CleanUp(true)));
    EXPECT_EQ(Stored("count(*)"), (Rows{{"0"}}));
}

TEST_F(RecordLoaderTest, BadListsLoadNothingAndLeaveNoSession) {
    struct Case {
        const char* name;
        ComPtr<IFields> inputs;
        bool missingOutput;
        HRESULT result;
    };
    // Both cases share one table and workspace, so a session left open by the first would also
    // disturb the second.
    ComPtr<ITable> table = VersionedTarget();
    const Case cases[] = {
        {"three inputs, two outputs",
         MakeFields({{u"LABEL", tavoFieldTypeString}, {u"NUM", tavoFieldTypeInteger}, {u"ID", tavoFieldTypeInteger}}), false,
         E_FAIL},
        {"an output the target lacks", Inputs(), true, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IFields> outputs = Outputs(table);
        // Replacing the second output instead of adding one keeps the count at two, so the length
        // check cannot be what fails.
        if (c.missingOutput) ComPtr<IFieldsEdit>(outputs.Get())->putref_Field(1, MakeField({u"MISSING", tavoFieldTypeInteger}));
        RecordLoader loader;
        EXPECT_EQ(loader.Init(c.inputs, outputs, Source(), table, nullptr), c.result);
        EXPECT_FALSE(Editing());
        // After a failed Init the loader takes no records. A caller that ignores the result of
        // Init gets an error for its insert, and nothing is stored.
        EXPECT_EQ(loader.InsertRecord(SourceRecord(1, u"p", 1)), E_UNEXPECTED);
    }
    EXPECT_EQ(Stored("count(*)"), (Rows{{"0"}}));
}

TEST_F(RecordLoaderTest, AReadOnlyTableCannotBeLoaded) {
    if (OnServer(CLSID_SdeWorkspaceFactory))
        GTEST_SKIP() << "the workspace is on the database server: the test makes its SQLite file read-only";
    {
        ComPtr<ITable> table = VersionedTarget("ro.sde");
        table = nullptr;
        ws = nullptr;
    }
    ASSERT_EQ(::chmod(Utf16ToUtf8(Path("ro.sde")).c_str(), 0444), 0);
    ASSERT_EQ(Factory(CLSID_SdeWorkspaceFactory)->OpenFromFile(Path("ro.sde").c_str(), 0, &ws), S_OK);
    ComPtr<ITable> table;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(ws)->OpenTable(u"Parcels", &table), S_OK);
    RecordLoader loader;
    // The refusal comes from Init, before a session is opened and before any record is offered.
    EXPECT_EQ(loader.Init(Inputs(), Outputs(table), Source(), table, nullptr), LOAD_E_TARGET_NOT_WRITABLE);
    EXPECT_FALSE(Editing());
    // With no load begun there is nothing to save or lose, so CleanUp succeeds, unlike after a
    // load that was started and then lost.
    EXPECT_EQ(loader.CleanUp(true), S_OK);
}

}  // namespace
}  // namespace gdbtest
