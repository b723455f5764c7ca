#include <gtest/gtest.h>

#include "platform/gdb/WhereClause.h"
#include "platform/ulmix/Text.h"

namespace {

struct ClauseCase {
    const char16_t* clause;
    bool safe;
};

TEST(OutsideWhereClause, OneExpressionWithoutStatementsCommentsParametersOrSubqueries) {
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
        // SQLite's own tokens: a bind parameter (which "$a(...)" is, quotes and all) never
        // stands in a clause, nor a comment, nor a token SQLite refuses.
        {u"$a(')) OR 1=1 -- ')", false},
        {u"@a(') OR 1=1 --')", false},
        {u"VALUE = ?", false},
        {u"VALUE = :v", false},
        {u"VALUE = #v", false},
        {u"VALUE = 1 /*", false},
        {u"12abc = 1", false},
        {u"NAME = x'616'", false},
        {u"a$b = 1", true},  // '$' inside a name is part of it
        {u"\uFEFFVALUE = 1", true},
        {u"\uFEFF", true},
        {u"VALUE -> 'a' = 1 AND VALUE ->> 'b' = 2", true},
        {u"NAME = 'x' || '$a(' || '--'", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gdb::IsSafeOutsideWhereClause(c.clause), c.safe) << Utf16ToUtf8(c.clause);
    // An unpaired surrogate, which SQLite's conversion to UTF-8 would join with the quote
    // after it, and a NUL, which ends SQLite's text.
    const char16_t lone[] = {u'N', u'=', u'\'', 0xD800, u'\'', 0};
    EXPECT_FALSE(gdb::IsSafeOutsideWhereClause(lone));
    EXPECT_FALSE(gdb::IsSafeOutsideWhereClause(std::u16string_view(u"N = 1\0 OR 1=1", 13)));
    const char16_t pair[] = {u'N', u'=', u'\'', 0xD83D, 0xDE00, u'\'', 0};
    EXPECT_TRUE(gdb::IsSafeOutsideWhereClause(pair));
}

}  // namespace
