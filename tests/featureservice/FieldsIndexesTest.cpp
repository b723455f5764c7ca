// Field-index maps of real layer rows: every field or a client's list of sub-fields, rows
// that lack a field, qualified names read through the workspace's syntax when the caller's
// dialect cannot, and the pair of maps of a copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "featureservice/FSFieldsIndexes.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/Clock.h"
#include "platform/ulmix/ServerLogger.h"
#include "tests/support/FeatureFixture.h"
#include "tests/support/LayerFixture.h"
#include "tests/support/RecordingReplicaLog.h"
#include "tests/support/SyntaxDoubles.h"

namespace {

using testing_support::ReplicaLogCall;

// One entry of a map: its name and its two indexes.
struct Entry {
    std::u16string name;
    // field is the position in the row and property the position in the layer's property list. The
    // two differ once a property is added by hand: gis.Parcels.NAME maps to row field 1 but is
    // property 2.
    LONG field, property;
    friend bool operator==(const Entry&, const Entry&) = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints entries as
// NAME@1/1 and not as raw bytes.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << Utf16ToUtf8(e.name) << "@" << e.field << "/" << e.property;
}

// Takes the map's own list of names and looks each one up again by name, so a listed name that
// cannot be looked up shows as a mismatch too. The geometry field is not among these names;
// GeometryIndex reads it.
std::vector<Entry> Entries(IFSFieldsIndexes* map) {
    std::vector<Entry> out;
    ComPtr<IStringArray> names;
    EXPECT_EQ(map->get_FieldNames(&names), S_OK);
    LONG count = 0;
    names->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        BString name;
        names->get_Element(i, &name);
        // -9 is neither a real index nor the -1 that stands for no geometry, so an index the
        // lookup leaves unwritten cannot pass for a result.
        Entry e{std::u16string(name.view()), -9, -9};
        map->GetFieldIndex(name, &e.field, &e.property);
        out.push_back(e);
    }
    return out;
}

// Gives -1 when the map holds no geometry field, and -9 only if the call wrote nothing.
LONG GeometryIndex(IFSFieldsIndexes* map) {
    LONG index = -9;
    map->get_GeometryFieldIndex(&index);
    return index;
}

// Keeps the captured order, so tests can compare the messages of one level as a sequence while
// lines of other levels stay out.
std::vector<std::u16string> Texts(const ServerLogCapture& capture, LONG level) {
    std::vector<std::u16string> out;
    for (const auto& line : capture.Lines())
        if (line.level == level) out.push_back(line.text);
    return out;
}

// Holds two matching pairs: m_layer describes Parcels, whose row is m_feature, and m_table
// describes Owners, whose row is m_row. Tests cross the pairs, one table's row with the other's
// description, to get rows that lack fields.
class FieldsIndexesTest : public gdbtest::LayerTest {
protected:
    void SetUp() override {
        // The base goes first because both tables below are made in the inherited m_ws.
        LayerTest::SetUp();
        // OBJECTID, NAME, SHAPE
        m_parcels = gdbtest::NewFeatureClass(m_ws.Get(), u"Parcels", {tavoGeometryPoint});
        ASSERT_TRUE(m_parcels);
        // OBJECTID, NAME, VALUE, AMOUNT, WHEN
        m_owners = NewTable(m_ws.Get(), u"Owners");
        ASSERT_EQ(Describe(m_layer, ComPtr<ITable>(m_parcels.Get()).Get()), S_OK);
        ASSERT_EQ(Describe(m_table, m_owners.Get()), S_OK);
        ASSERT_EQ(m_parcels->CreateFeature(&m_feature), S_OK);
        ASSERT_EQ(m_owners->CreateRow(&m_row), S_OK);
    }
    // Adds a property of that name (kept by the test) to the layer.
    void AddProperty(FSGraphicFeatureClass& layer, const std::u16string& name) {
        // Only the description grows; the row gets no new field. The layer's list is handed a
        // plain pointer, so ownership moves to m_extra, which has to outlive the layer. A failed
        // assertion leaves this helper but not the calling test.
        auto info = std::make_unique<FSPropertyInfo>();
        ASSERT_EQ(info->Init(gdbtest::MakeField({name, tavoFieldTypeString, 20}), nullptr), S_OK);
        FSPropertyInfos* infos = nullptr;
        layer.GetPropertyInfos(&infos);
        infos->Add(info.get());
        m_extra.push_back(std::move(info));
    }

    ComPtr<IFeatureClass> m_parcels;
    ComPtr<ITable> m_owners;
    ComPtr<IFeature> m_feature;
    ComPtr<IRow> m_row;
    std::vector<std::unique_ptr<FSPropertyInfo>> m_extra;  // declared before the layers: freed after them
    FSGraphicFeatureClass m_layer;
    FSGraphicFeatureClass m_table{tavoGFSTable};
};

TEST_F(FieldsIndexesTest, MapsEveryFieldOrTheListedOnesInListOrder) {
    // SHAPE is missing here on purpose: the map reports it through the geometry index, 2 in a
    // Parcels row, and never as a named entry.
    const std::vector<Entry> all = {{u"OBJECTID", 0, 0}, {u"NAME", 1, 1}};
    struct Case {
        // An asterisk, an empty text and null all ask for every field, geometry included. In a
        // list, geometry counts only when named, so OBJECTID,NAME gives -1. Names are trimmed,
        // stripped of closed quotes and matched without regard to case, so Shape finds SHAPE.
        // Empty items, the unknown COLOR and the second NAME add no entry.
        const char16_t* subFields;
        std::vector<Entry> entries;
        LONG geometry;
    } cases[] = {
        {u"*", all, 2},
        {u"", all, 2},
        {nullptr, all, 2},
        {u"OBJECTID,NAME", all, -1},
        {u" NAME , objectid,", {{u"NAME", 1, 1}, {u"objectid", 0, 0}}, -1},  // the client's own text
        {u"\"NAME\",Shape", {{u"NAME", 1, 1}}, 2},
        {u"\"\",\"SHAPE", {}, -1},  // an empty name in quotes, an unclosed quote
        {u"NAME,COLOR,NAME", {{u"NAME", 1, 1}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subFields ? Utf16ToUtf8(c.subFields) : "null");
        ComPtr<IFSFieldsIndexes> map;
        ASSERT_EQ(SynchronizeUtil::GetFieldsIndexes(m_feature.Get(), nullptr, &m_layer, c.subFields, &map), S_OK);
        EXPECT_EQ(Entries(map.Get()), c.entries);
        EXPECT_EQ(GeometryIndex(map.Get()), c.geometry);
    }
}

TEST_F(FieldsIndexesTest, FieldsTheRowLacks) {
    // A fixed clock makes the elapsed time zero, which lets the timing message below be compared
    // as exact text.
    ScopedClockOverride clock(5000);
    {
        // The layer's geometry field is needed when every field is asked for, not in a list.
        ServerLogCapture capture;
        ComPtr<IFSFieldsIndexes> map;
        // An Owners row has no SHAPE while m_layer describes one. With every field asked for, that
        // fails the whole call and leaves no map, unlike an ordinary property, which is skipped.
        EXPECT_EQ(SynchronizeUtil::GetFieldsIndexes(m_row.Get(), nullptr, &m_layer, u"*", &map), E_FAIL);
        EXPECT_FALSE(map);
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].code, 90012);
        EXPECT_EQ(capture.Lines()[0].source, u"SynchronizeUtil::GetFieldsIndexes");
        EXPECT_EQ(Texts(capture, 1), std::vector<std::u16string>{u"Geometry field: SHAPE not found in the row."});

        capture.Clear();
        // The same row and layer succeed once a list is given: SHAPE is named but absent, so it is
        // dropped without an error line and the geometry index stays -1.
        ASSERT_EQ(SynchronizeUtil::GetFieldsIndexes(m_row.Get(), nullptr, &m_layer, u"OBJECTID,SHAPE", &map), S_OK);
        EXPECT_EQ(Entries(map.Get()), (std::vector<Entry>{{u"OBJECTID", 0, 0}}));
        EXPECT_EQ(GeometryIndex(map.Get()), -1);
        EXPECT_TRUE(Texts(capture, 1).empty());
        EXPECT_EQ(Texts(capture, 100),
                  std::vector<std::u16string>{u"SubFields: OBJECTID,SHAPE. Fields Indexes Computation Time : "
                                              u"0.000000 Millisecond(s)."});
    }
    {
        // Properties the row lacks are logged and left out.
        ServerLogCapture capture;
        ComPtr<IFSFieldsIndexes> map;
        // The Parcels row has OBJECTID and NAME but not the other three properties of Owners. It
        // does have a SHAPE, yet the index is -1, because geometry is looked for only when the
        // description has one.
        ASSERT_EQ(SynchronizeUtil::GetFieldsIndexes(m_feature.Get(), nullptr, &m_table, u"", &map), S_OK);
        EXPECT_EQ(Entries(map.Get()), (std::vector<Entry>{{u"OBJECTID", 0, 0}, {u"NAME", 1, 1}}));
        EXPECT_EQ(GeometryIndex(map.Get()), -1);
        EXPECT_EQ(Texts(capture, 5), (std::vector<std::u16string>{u"Row does not have field: VALUE, ignoring it.",
                                                                  u"Row does not have field: AMOUNT, ignoring it.",
                                                                  u"Row does not have field: WHEN, ignoring it."}));
        // Only the level 5 lines carry this code, so lines of other levels in the same capture are
        // passed over.
        for (const auto& line : capture.Lines()) {
            if (line.level == 5) {
                EXPECT_EQ(line.code, 90014);
            }
        }
        // A list never logs them.
        capture.Clear();
        ASSERT_EQ(SynchronizeUtil::GetFieldsIndexes(m_feature.Get(), nullptr, &m_table, u"VALUE,NAME", &map), S_OK);
        EXPECT_EQ(Entries(map.Get()), (std::vector<Entry>{{u"NAME", 1, 1}}));
        EXPECT_TRUE(Texts(capture, 5).empty());
    }
}

TEST_F(FieldsIndexesTest, QualifiedNamesGoThroughTheWorkspaceSyntax) {
    // The index is 2 because the property list holds only OBJECTID and NAME before it; SHAPE,
    // although row field 2, is not counted there.
    AddProperty(m_layer, u"gis.Parcels.NAME");  // property 2
    AddProperty(m_table, u"a.b.c.d.NAME");      // five parts: no syntax reads it
    // The workspace itself is queried for its syntax, which can split gis.Parcels.NAME. The
    // dialect double cannot read qualified names, so passing it forces the fallback to the
    // workspace's syntax.
    ComPtr<ISQLSyntax> workspaceSyntax(m_ws.Get());
    ComPtr<ISQLSyntax> dialect = testing_support::UnqualifiedSqlSyntax::Create();
    const auto line = [](const std::u16string& message, LONG level, LONG code) {
        return ReplicaLogCall::Line(u"SynchronizeUtil::ParseColumnNameUsingFallbackSqlSyntax", u"", u"Parcels", message,
                                    level, code);
    };
    struct Case {
        ISQLSyntax* syntax;
        // Tells whether the qualified property reaches the row's NAME field. With no syntax the
        // whole text is taken as a field name, which the row lacks. The workspace's syntax reads
        // it directly and logs nothing, while the dialect succeeds only by the fallback, which
        // leaves one line at level 100.
        bool found;
        std::vector<ReplicaLogCall> lines;
    } cases[] = {
        {nullptr, false, {}},  // without a syntax the name is not parsed
        {workspaceSyntax.Get(), true, {}},
        {dialect.Get(), true,
         {line(u"Parsing of field: gis.Parcels.NAME succeeded with the fallback SqlSyntax.", 100, 90015)}},
    };
    for (const Case& c : cases) {
        testing_support::ScopedRecordingReplicaLog log;
        ServerLogCapture capture(5);
        ComPtr<IFSFieldsIndexes> map;
        ASSERT_EQ(SynchronizeUtil::GetFieldsIndexes(m_feature.Get(), c.syntax, &m_layer, u"*", &map), S_OK);
        std::vector<Entry> expected = {{u"OBJECTID", 0, 0}, {u"NAME", 1, 1}};
        // The entry keeps its qualified name and shares row field 1 with the plain NAME entry, so
        // two properties may point at one field.
        if (c.found) expected.push_back({u"gis.Parcels.NAME", 1, 2});
        EXPECT_EQ(Entries(map.Get()), expected);
        EXPECT_EQ(log.Record().Lines(), c.lines);
        EXPECT_EQ(Texts(capture, 5).size(), c.found ? 0u : 1u);
    }

    // A name neither syntax reads fails the map with the parser's failure and its line.
    struct Failing {
        // The message and code tell which path failed: 90134 when the caller already passed the
        // workspace's syntax, 90135 when another dialect was tried first and the fallback failed
        // as well.
        ISQLSyntax* syntax;
        std::u16string message;
        LONG code;
    } failing[] = {
        {workspaceSyntax.Get(), u"Parsing of field: a.b.c.d.NAME failed.", 90134},
        {dialect.Get(), u"Parsing of field: a.b.c.d.NAME failed using the fallback SqlSyntax.", 90135},
    };
    for (const Failing& f : failing) {
        testing_support::ScopedRecordingReplicaLog log;
        ComPtr<IFSFieldsIndexes> map;
        // A name that cannot be parsed is graver than a field the row lacks: the parser's error is
        // returned and no map comes back, although the other Owners properties match this row.
        EXPECT_EQ(SynchronizeUtil::GetFieldsIndexes(m_row.Get(), f.syntax, &m_table, u"", &map), E_INVALIDARG);
        EXPECT_FALSE(map);
        EXPECT_EQ(log.Record().Lines(),
                  std::vector<ReplicaLogCall>{ReplicaLogCall::Line(
                      u"SynchronizeUtil::ParseColumnNameUsingFallbackSqlSyntax", u"", u"Owners", f.message, 1, f.code)});
    }

    // Called directly, the parser insists on both a fallback syntax and a log, even for a plain
    // NAME with no qualifier to remove.
    ComPtr<IReplicaFileLog> log = testing_support::RecordingReplicaLog::Create();
    BString name(u"NAME"), table(u"Parcels"), column;
    EXPECT_EQ(SynchronizeUtil::ParseColumnNameUsingFallbackSqlSyntax(dialect.Get(), nullptr, name, table, log.Get(),
                                                                     &column),
              E_POINTER);
    EXPECT_EQ(SynchronizeUtil::ParseColumnNameUsingFallbackSqlSyntax(dialect.Get(), workspaceSyntax.Get(), name, table,
                                                                     nullptr, &column),
              E_POINTER);
}

TEST_F(FieldsIndexesTest, MissingArgumentsAndDescriptionParts) {
    ComPtr<IFSFieldsIndexes> map;
    // Describe was never called on this one, and it is refused with the same E_POINTER as a null
    // layer.
    FSGraphicFeatureClass unbound;
    struct Case {
        IRow* row;
        FSGraphicFeatureClass* layer;
    } cases[] = {{nullptr, &m_layer}, {m_feature.Get(), nullptr}, {m_feature.Get(), &unbound}};
    for (const Case& c : cases) {
        EXPECT_EQ(SynchronizeUtil::GetFieldsIndexes(c.row, nullptr, c.layer, u"*", &map), E_POINTER);
        EXPECT_FALSE(map);
    }
    EXPECT_EQ(SynchronizeUtil::GetFieldsIndexes(m_feature.Get(), nullptr, &m_layer, u"*", nullptr), E_POINTER);
}

TEST_F(FieldsIndexesTest, PairComputesEachMapOnceAndCopiesShareThem) {
    testing_support::ScopedRecordingReplicaLog log;
    FSFieldsIndexesPair pair;
    // Without the destination row the call fails and the pair stays empty, yet the same pair can
    // still be initialized further down.
    EXPECT_EQ(pair.Initialize(&m_layer, nullptr, nullptr, nullptr, m_feature.Get()), E_POINTER);
    EXPECT_FALSE(pair.GetDstFieldsIndexes());
    ComPtr<IFeature> source;
    ASSERT_EQ(m_parcels->CreateFeature(&source), S_OK);
    ASSERT_EQ(pair.Initialize(&m_layer, nullptr, nullptr, m_feature.Get(), source.Get()), S_OK);
    // A borrowed pointer, kept to compare identity: later checks ask for this very map and not for
    // an equal one.
    IFSFieldsIndexes* destination = pair.GetDstFieldsIndexes();
    ASSERT_TRUE(destination && pair.GetSrcFieldsIndexes());
    EXPECT_NE(destination, pair.GetSrcFieldsIndexes());
    EXPECT_EQ(GeometryIndex(destination), 2);
    // The number of logs created serves as a measure of work: if the second Initialize computed a
    // map again, the count would rise.
    const int made = log.Created();
    ASSERT_EQ(pair.Initialize(&m_layer, nullptr, nullptr, m_feature.Get(), source.Get()), S_OK);
    EXPECT_EQ(log.Created(), made) << "nothing computed again";
    EXPECT_EQ(pair.GetDstFieldsIndexes(), destination);

    FSFieldsIndexesPair copy(pair);
    EXPECT_EQ(copy.GetDstFieldsIndexes(), destination);
    // Self-assignment must not release the map before taking it again.
    copy = copy;
    EXPECT_EQ(copy.GetDstFieldsIndexes(), destination);
    FSFieldsIndexesPair moved(std::move(copy));
    EXPECT_EQ(moved.GetDstFieldsIndexes(), destination);
    EXPECT_FALSE(copy.GetDstFieldsIndexes());  // NOLINT(bugprone-use-after-move): the move leaves it empty
    // Assigning an empty pair drops this pair's hold on the maps. The moved pair still has its
    // own, so the destination map can still be read.
    pair = FSFieldsIndexesPair();
    EXPECT_EQ(GeometryIndex(moved.GetDstFieldsIndexes()), 2) << "still held by the moved pair";
}

}  // namespace
