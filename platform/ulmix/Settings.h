// The settings file: one INI file holding everything the platform reads from outside
// (the registry values, log destinations and levels, the locale folder, whether the
// process runs in a server, the simulated server).
//
// Where: the path in the environment variable QUORVEL_SETTINGS; else
// $XDG_CONFIG_HOME/quorvel/settings.ini; else $HOME/.config/quorvel/settings.ini. A
// missing file holds no settings.
//
// Form (UTF-8, an initial byte-order mark is skipped):
//   ; comment            # comment
//   [Section name]
//   key = value
// Section names and keys compare without regard to ASCII case; blanks around names and
// values are dropped, and a value in double quotes keeps what is inside them. Lines that
// are neither are ignored; a key given twice keeps its last value; keys before the first
// section belong to the section "".
//
// The file is read on demand and read again when its path, size or modification time
// changes, or after Reload.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Types.h"

namespace Settings {

// The file in use (UTF-8); empty when no location can be made out.
QUORVEL_API std::string FilePath();

QUORVEL_API std::optional<std::u16string> Get(std::u16string_view section, std::u16string_view key);
QUORVEL_API std::u16string GetText(std::u16string_view section, std::u16string_view key, std::u16string_view fallback = u"");
// A decimal number (with an optional sign) or 0x followed by hex digits; nothing when the
// value is absent, is not a number or does not fit 64 bits.
QUORVEL_API std::optional<LONGLONG> GetInteger(std::u16string_view section, std::u16string_view key);
// 1, true, yes and on are true; 0, false, no and off are false (without regard to case);
// anything else, or no value, gives fallback.
QUORVEL_API bool GetFlag(std::u16string_view section, std::u16string_view key, bool fallback = false);

QUORVEL_API bool HasSection(std::u16string_view section);
// The names of all sections, in the order of the file.
QUORVEL_API std::vector<std::u16string> Sections();
// The keys of a section, in the order of the file.
QUORVEL_API std::vector<std::u16string> Keys(std::u16string_view section);

// Reads the file again at the next query.
QUORVEL_API void Reload();

// Parses a number the way GetInteger does.
QUORVEL_API std::optional<LONGLONG> ParseInteger(std::u16string_view text);

}  // namespace Settings
