// Readable test output for the text types.
#pragma once

#include <ostream>

#include "platform/ulmix/BString.h"
#include "platform/ulmix/String.h"

inline void PrintTo(const String& s, std::ostream* os) { *os << '"' << s.ToUtf8() << '"'; }
inline void PrintTo(const BString& s, std::ostream* os) { *os << '"' << Utf16ToUtf8(s.view()) << '"'; }
