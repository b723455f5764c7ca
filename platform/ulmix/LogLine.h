// The line form shared by the platform's log files: tab-separated UTF-8 fields, one line
// per message, appended with one write so that lines of several writers do not mix.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Export.h"

namespace ulmix {

// The current UTC time as yyyy-mm-ddThh:mm:ss.fffZ.
QUORVEL_API std::string LogTimestamp();
// Appends a tab and the field; tabs, line breaks and backslashes become \t, \n, \r, \\.
QUORVEL_API void AppendField(std::string& line, std::u16string_view field);
QUORVEL_API void AppendField(std::string& line, std::string_view field);
// Elapsed seconds with millisecond digits ("1.500").
QUORVEL_API std::string FormatSeconds(double seconds);
// Appends line and a line break to the file, creating it when needed; false when the
// file cannot be written.
QUORVEL_API bool AppendLine(const std::string& path, std::string line);

}  // namespace ulmix
