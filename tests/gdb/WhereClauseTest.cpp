#include <gtest/gtest.h>

#include "platform/gdb/WhereClause.h"
#include "platform/ulmix/Text.h"

namespace {

struct ClauseCase {
    const char16_t* clause;
    bool safe;
};

TEST(OutsideWhereClause, OneExpressionWithoutStatementsCommentsOrSubqueries) {
    const ClauseCase cases[] = {
        {u"", true},
        {u"   ", true},
        {u"VALUE = 1", true},
        {u"(VALUE = 1) AND (NAME = 'a')", true},
        {u"NAME = 'x;y'", true},                 // inside a literal
        {u"NAME = 'it''s -- fine'", true},       // a doubled quote stays inside the literal
        {u"NAME LIKE '/*%' OR NAME = ')'", true},
        {u"\"select\" = 1", true},                // a quoted identifier, not the keyword
        {u"[SELECT] = 1 AND `x;` = 2", true},
        {u"selected = 1 AND preselect = 2", true},  // words that only contain the keyword
        {u"VALUE IN (1, 2, 3)", true},
        {u"1=1) OR (1=1", false},  // would leave the parentheses it is put in
        {u"(1=1", false},
        {u"VALUE = 1)", false},
        {u"VALUE = 1; DELETE FROM Parcels", false},
        {u"VALUE = 1;", false},
        {u"VALUE = 1 -- and the rest", false},
        {u"VALUE = 1 /* and the rest */", false},
        {u"VALUE = 1 /* unterminated", false},
        {u"VALUE IN (SELECT VALUE FROM Other)", false},
        {u"EXISTS (sElEcT 1)", false},
        {u"NAME = 'unterminated", false},
        {u"\"NAME = 1", false},
        {u"[NAME = 1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gdb::IsSafeOutsideWhereClause(c.clause), c.safe) << Utf16ToUtf8(c.clause);
}

}  // namespace
