// Comparison of names under the one case fold of the platform (ASCII letters only).
#pragma once

#include <string_view>

#include "platform/ulmix/Text.h"

namespace GdbCoreUtil {

// Below 0, 0 or above 0 as a orders before, equal to or after b once both are folded.
inline int CompareFoldCase2(std::u16string_view a, std::u16string_view b) noexcept { return CompareNoCase(a, b); }

// The ordering of sets of names compared with CompareFoldCase2.
struct FoldCaseLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
        return CompareFoldCase2(text_detail::AsView(a), text_detail::AsView(b)) < 0;
    }
};

}  // namespace GdbCoreUtil
