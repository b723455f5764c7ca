// Localized resources: a string table in another language that stands in for the
// library's own.
//
// The settings name the locale folder:
//   [Locale]  Folder = /path/to/locale
// The folder holds "messages.txt", UTF-8 text with one entry per line:
//   <id><TAB><text>
// where id is a decimal string-table id and \t, \n, \r and \\ in the text stand for a
// tab, a line break, a carriage return and a backslash. Blank lines and lines starting
// with '#' are skipped, as are lines without a valid id and tab; a later line for the
// same id replaces an earlier one.
#pragma once

#include "platform/com/Module.h"

namespace TAVOLocale {

// A new module (freed with FreeLibrary) holding the string table of the locale folder
// named in the settings; null when no folder is set, or it or its messages file is missing
// or cannot be read. `library` names the module the table stands in for.
QUORVEL_API HMODULE LoadLocalizedRes(HMODULE library);

}  // namespace TAVOLocale
