// The line form shared by the platform's log files: tab-separated UTF-8 fields, one line
// per message, appended with one write so that lines of several writers do not mix.
#pragma once

#include <string>
#include <string_view>

namespace ulmix {

// The current UTC time as yyyy-mm-ddThh:mm:ss.fffZ.
std::string LogTimestamp();
// Appends a tab and the field; tabs, line breaks and backslashes become \t, \n, \r, \\.
void AppendField(std::string& line, std::u16string_view field);
void AppendField(std::string& line, std::string_view field);
// Elapsed seconds with millisecond digits ("1.500").
std::string FormatSeconds(double seconds);
// Appends line and a line break to the file, creating it when needed; false when the
// file cannot be written.
bool AppendLine(const std::string& path, std::string line);

}  // namespace ulmix
