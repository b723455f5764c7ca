// Attribute rules: the insert-time calculation of a field, its catalog record, and turning
// its evaluation off for the scope of a copy (the sync-data option that asks for it).
#include <string>

#include "platform/gdb/AttributeRules.h"
#include "platform/zendar/GDBSyncReplicationUtil.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {
namespace {

using GDBSyncReplicationUtil::AutoAttributeRulesEvaluation;
using GDBSyncReplicationUtil::SyncDataOptions;

class AttributeRules : public KindTest {
protected:
    // A row stored through the row's own store and one through a buffered insert cursor,
    // both with VALUE 1. The stored row shows what was stored (`stored`); the cursor's
    // buffer stays as the caller filled it.
    void InsertBothWays(ITable* table, LONG stored) {
        ComPtr<IRow> row;
        ASSERT_EQ(table->CreateRow(&row), S_OK);
        row->put_Value(2, I4(1));
        ASSERT_EQ(row->Store(), S_OK);
        Var value;
        row->get_Value(2, &value);
        EXPECT_EQ(value.v.lVal, stored);
        ComPtr<ICursor> cursor;
        ASSERT_EQ(table->Insert(VARIANT_TRUE, &cursor), S_OK);
        ComPtr<IRowBuffer> buffer;
        ASSERT_EQ(table->CreateRowBuffer(&buffer), S_OK);
        buffer->put_Value(2, I4(1));
        Var id;
        ASSERT_EQ(cursor->InsertRow(buffer, &id), S_OK);
        ASSERT_EQ(cursor->Flush(), S_OK);
        buffer->get_Value(2, &value);
        EXPECT_EQ(value.v.lVal, 1);
    }
    // The VALUE column of every row as the file or the server holds it.
    std::vector<std::string> Values(const std::string& sql = "SELECT VALUE FROM Parcels ORDER BY OBJECTID") {
        std::vector<std::string> out;
        for (const auto& row : StoredRows("test.geodatabase", m_kind, sql)) out.push_back(row[0].value_or("NULL"));
        return out;
    }
};

TEST_P(AttributeRules, ACalculationSetsTheFieldOfEveryInsertedRowUnlessAScopeTurnedItOff) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> table = NewTable(ws);
    ComPtr<IAttributeRules> rules(table.Get());
    ASSERT_TRUE(rules);
    // Text that converts to the field's type, as a put converts it.
    Var seven(u"7");
    ASSERT_EQ(rules->AddCalculationRule(u"Seven", u"value", seven.v), S_OK) << Utf16ToUtf8(ErrorText());
    InsertBothWays(table, 7);
    EXPECT_EQ(Values(), (std::vector<std::string>{"7", "7"}));

    {
        AutoAttributeRulesEvaluation scope(table);
        EXPECT_EQ(scope.Disable(), S_OK);
        EXPECT_EQ(scope.Disable(), S_FALSE);
        {
            // A nested scope ending does not turn evaluation back on for the outer one.
            AutoAttributeRulesEvaluation inner(table);
            EXPECT_EQ(inner.Disable(), S_OK);
        }
        VARIANT_BOOL enabled = VARIANT_TRUE;
        ComPtr<IAttributeRuleEvaluation>(table.Get())->get_IsEvaluationEnabled(&enabled);
        EXPECT_EQ(enabled, VARIANT_FALSE);
        InsertBothWays(table, 1);
    }
    // A scope that never disabled anything changes nothing.
    { AutoAttributeRulesEvaluation idle(table); }
    InsertBothWays(table, 7);
    EXPECT_EQ(Values(), (std::vector<std::string>{"7", "7", "1", "1", "7", "7"}));

    // The rule is in the catalog: a new connection (no table object alive) runs it too.
    rules = nullptr;
    table = nullptr;
    ws = nullptr;
    ComPtr<IWorkspace> again;
    ASSERT_EQ(OpenWorkspace("test.geodatabase", m_kind, &again), S_OK);
    ComPtr<ITable> reopened;
    ASSERT_EQ(ComPtr<IFeatureWorkspace>(again.Get())->OpenTable(u"Parcels", &reopened), S_OK);
    InsertRow(reopened, u"later", 1);
    LONG count = 0;
    ComPtr<IAttributeRules> kept(reopened.Get());
    kept->get_RuleCount(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(kept->DeleteRule(u"SEVEN"), S_OK);
    EXPECT_EQ(kept->DeleteRule(u"Seven"), S_FALSE);
    InsertRow(reopened, u"after", 1);
    EXPECT_EQ(Values("SELECT VALUE FROM Parcels WHERE NAME IN ('later', 'after') ORDER BY OBJECTID"),
              (std::vector<std::string>{"7", "1"}));
}

TEST_P(AttributeRules, RulesThatCannotBeKeptAreRefusedAndLeaveNothing) {
    ComPtr<IWorkspace> ws = NewWorkspace();
    ComPtr<ITable> table = NewTable(ws);
    ComPtr<IAttributeRules> rules(table.Get());
    Var text(u"abc"), empty;
    ASSERT_EQ(rules->AddCalculationRule(u"Named", u"NAME", text.v), S_OK);
    struct Case {
        const char16_t* name;
        const char16_t* field;
        const VARIANT* value;
        HRESULT expected;
    } cases[] = {
        {u"Named", u"AMOUNT", &text.v, GDB_E_RULE_EXISTS},         // names compare without case
        {u"named", u"AMOUNT", &text.v, GDB_E_RULE_EXISTS},
        {u"Id", u"OBJECTID", &text.v, E_INVALIDARG},              // no rule sets an object id
        {u"Missing", u"NOSUCHFIELD", &text.v, GDB_E_FIELD_NOT_FOUND},
        {u"Number", u"VALUE", &text.v, DISP_E_TYPEMISMATCH},
        {u" ", u"VALUE", &empty.v, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name) + " " + Utf16ToUtf8(c.field));
        EXPECT_EQ(rules->AddCalculationRule(c.name, c.field, *c.value), c.expected);
    }
    LONG count = 0;
    rules->get_RuleCount(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Values("SELECT count(*) FROM GDB_AttributeRules"), std::vector<std::string>{"1"});
}

QUORVEL_ON_ENGINE_KINDS(AttributeRules);

TEST(SyncDataOptions, FlagsAreSetWhenEveryBitOfThemIs) {
    struct Case {
        LONGLONG flags, flag;
        bool set;
    } cases[] = {
        {0, GDBSyncReplicationUtil::syncDataOptionDisableAttributeRules, false},
        {0x108, GDBSyncReplicationUtil::syncDataOptionDisableAttributeRules, true},
        {0x108, GDBSyncReplicationUtil::syncDataOptionPreserveTrueCurves, true},
        {0x8, 0x108, false},
        {0x108, 0, false},
        {LONGLONG(1) << 62, LONGLONG(1) << 62, true},
    };
    for (const Case& c : cases) {
        SyncDataOptions options;
        options.SetBitFlags(c.flags);
        EXPECT_EQ(options.IsFlagSet(c.flag), c.set) << std::hex << c.flags << " " << c.flag;
        EXPECT_EQ(options.GetBitFlags(), c.flags);
    }
    SyncDataOptions options(0x8);
    options.SetFlag(0x100, true);
    options.SetFlag(0x8, false);
    EXPECT_EQ(options.GetBitFlags(), 0x100);
}

}  // namespace
}  // namespace gdbtest
