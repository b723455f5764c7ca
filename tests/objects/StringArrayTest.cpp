/*
 * Exercises an ordered array of texts through its interface: edits by index, null texts, refused
 * indexes, and what a failed read leaves in its output. The content is read back as a vector of
 * strings, so order and duplicates are compared in one step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/Heap.h"
#include "platform/gdb/StringArray.h"
#include "platform/ulmix/ClassRegistry.h"
#include "tests/support/StringArrayTexts.h"

namespace {

std::vector<std::u16string> Texts(IStringArray* array) { return testing_support::StringArrayTexts(array); }

using Strings = std::vector<std::u16string>;

TEST(StringArray, AddInsertReplaceRemoveInOrder) {
    ComPtr<IStringArray> array;
    ASSERT_EQ(AfCreateInstance(CLSID_StringArray, array), S_OK);
    EXPECT_EQ(Texts(array), Strings{});
    EXPECT_EQ(array->Add(u"b"), S_OK);
    EXPECT_EQ(array->Add(u"b"), S_OK);  // duplicates are kept
    // A null text is accepted and takes a place of its own; it reads back as an empty string.
    EXPECT_EQ(array->Add(nullptr), S_OK);
    EXPECT_EQ(array->Insert(0, u"a"), S_OK);
    // Four texts are held by now, so index 4 equals the count and the insert appends.
    EXPECT_EQ(array->Insert(4, u"end"), S_OK);
    EXPECT_EQ(Texts(array), (Strings{u"a", u"b", u"b", u"", u"end"}));
    EXPECT_EQ(array->put_Element(2, u"c"), S_OK);
    // Index 3 is the empty text; "end" moves down from index 4 to 3.
    EXPECT_EQ(array->Remove(3), S_OK);
    EXPECT_EQ(Texts(array), (Strings{u"a", u"b", u"c", u"end"}));
    EXPECT_EQ(array->RemoveAll(), S_OK);
    EXPECT_EQ(Texts(array), Strings{});
}

TEST(StringArray, IndexesOutsideAreInvalid) {
    ComPtr<IStringArray> array;
    ASSERT_EQ(AfCreateInstance(CLSID_StringArray, array), S_OK);
    array->Add(u"only");
    // A marker that is not null and is not dereferenced: it shows that the refused read itself
    // writes null.
    BSTR text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(array->get_Element(1, &text), E_INVALIDARG);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(array->get_Element(-1, &text), E_INVALIDARG);
    EXPECT_EQ(array->get_Element(0, nullptr), E_POINTER);
    EXPECT_EQ(array->put_Element(1, u"x"), E_INVALIDARG);
    EXPECT_EQ(array->Insert(2, u"x"), E_INVALIDARG);
    EXPECT_EQ(array->Insert(-1, u"x"), E_INVALIDARG);
    EXPECT_EQ(array->Remove(1), E_INVALIDARG);
    EXPECT_EQ(array->get_Count(nullptr), E_POINTER);
    EXPECT_EQ(Texts(array), Strings{u"only"});
    {
        // Index 0 is valid, so only the text handed to the caller can fail here. The output is
        // null again, which leaves nothing to free.
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(array->get_Element(0, &text), E_OUTOFMEMORY);
        EXPECT_EQ(text, nullptr);
    }
}

}  // namespace
