// The message string table of the library (U.S. English), ids 101 to 184. The library's own
// module record holds it; a localized resource module holds the same ids in its language.
#pragma once

#include <span>

#include "platform/com/Types.h"

namespace quorvel {

struct MessageText {
    UINT id;
    const char16_t* text;
};

inline constexpr UINT c_firstMessageId = 101;
inline constexpr UINT c_lastMessageId = 184;

// Every message, in id order.
QUORVEL_API std::span<const MessageText> MessageTable();

}  // namespace quorvel
