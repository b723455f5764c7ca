// The texts of a string array, in order, for tests that check what an object lists.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdb/StringArray.h"

namespace testing_support {

inline std::vector<std::u16string> StringArrayTexts(IStringArray* array) {
    LONG n = -1;
    EXPECT_EQ(array->get_Count(&n), S_OK);
    std::vector<std::u16string> out;
    for (LONG i = 0; i < n; ++i) {
        BSTR text = nullptr;
        EXPECT_EQ(array->get_Element(i, &text), S_OK);
        out.emplace_back(text, SysStringLen(text));
        SysFreeString(text);
    }
    return out;
}

}  // namespace testing_support
