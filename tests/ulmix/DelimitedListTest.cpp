#include <gtest/gtest.h>

#include "tests/ulmix/Printers.h"

#include <vector>

#include "platform/ulmix/DelimitedList.h"

namespace {

std::vector<String> Items(const DelimitedList& list) { return {list.begin(), list.end()}; }

TEST(DelimitedList, SplitsTrimsAndDropsEmptyItems) {
    struct Case {
        const char16_t* text;
        std::vector<String> items;
    };
    const Case cases[] = {
        {u"OBJECTID,NAME", {u"OBJECTID", u"NAME"}},
        {u"OBJECTID, NAME", {u"OBJECTID", u"NAME"}},
        {u" \tOBJECTID \r\n,\n NAME\t", {u"OBJECTID", u"NAME"}},
        // Blanks inside an item and quotes stay.
        {u" \"Owner Name\" , A B", {u"\"Owner Name\"", u"A B"}},
        {u",A,,  ,B,", {u"A", u"B"}},
        {u"*", {u"*"}},
        {u"", {}},
        {u" , ,", {}},
        // Only ASCII white space is a blank: a no-break space is part of the name.
        {u"\u00A0A", {u"\u00A0A"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Items(DelimitedList(c.text)), c.items) << String(c.text).ToUtf8();
}

TEST(DelimitedList, NullTextAndOtherDelimiters) {
    DelimitedList none(static_cast<const OLECHAR*>(nullptr));
    EXPECT_EQ(none.GetCount(), 0);
    DelimitedList list(u"a;b,c ; d", u';');
    EXPECT_EQ(Items(list), (std::vector<String>{u"a", u"b,c", u"d"}));
}

}  // namespace
