/*
 * Checks that INI text is parsed into sections and values, that values convert to numbers and
 * flags, and that a registry-style key reads the same store. A ScopedSettings puts its text in
 * place for one test, and the static Settings calls and CRegKey then read it without being handed
 * an object. That store is shared state, so the scope object has to stay alive for as long as a
 * test reads. In the registry tests a section named by the full key path plays the part of the
 * key, and results come back as Windows error codes.
 */
#include <gtest/gtest.h>

#include "tests/ulmix/Printers.h"

#include "platform/ulmix/RegKey.h"
#include "platform/ulmix/Settings.h"
#include "tests/support/SettingsScope.h"

namespace {

TEST(Settings, SectionsKeysAndValues) {
    // The text mixes a UTF-8 byte order mark, both comment signs, LF and CRLF line ends, padding
    // and a line without an equals sign. The checks below show that none of these leaks into a
    // name or a value.
    ScopedSettings settings(
        "\xEF\xBB\xBF; a comment\n"
        "top = before any section\n"
        "[Server]\n"
        "  RunningInServer = Yes  \n"
        "# another comment\n"
        "[ServerLog]\r\n"
        "Level=100\r\n"
        "File = \"  /tmp/with blanks.log \"\n"
        "not a setting\n"
        "Level = 5\n"
        "[server]\n"
        "Name = caf\xC3\xA9\n");
    // Values above the first header belong to the section with the empty name, which is also
    // listed by Sections().
    EXPECT_EQ(Settings::GetText(u"", u"top"), u"before any section");
    EXPECT_TRUE(Settings::GetFlag(u"SERVER", u"runninginserver"));
    EXPECT_EQ(Settings::GetInteger(u"ServerLog", u"Level"), 5);  // the last value wins
    // Blanks around an unquoted value are trimmed; quotes keep the inner ones and are themselves
    // removed.
    EXPECT_EQ(Settings::GetText(u"ServerLog", u"File"), u"  /tmp/with blanks.log ");
    EXPECT_EQ(Settings::GetText(u"Server", u"Name"), u"caf\u00E9");  // sections merge without case
    EXPECT_FALSE(Settings::Get(u"Server", u"Missing").has_value());
    EXPECT_FALSE(Settings::Get(u"Missing", u"Level").has_value());
    EXPECT_EQ(Settings::GetText(u"Missing", u"x", u"fallback"), u"fallback");
    // A repeated key keeps its first place and is listed once, though its value is the later one.
    EXPECT_EQ(Settings::Keys(u"ServerLog"), (std::vector<std::u16string>{u"Level", u"File"}));
    // The later [server] header adds to Server, so the list keeps the first spelling and the order
    // of first appearance.
    EXPECT_EQ(Settings::Sections(), (std::vector<std::u16string>{u"", u"Server", u"ServerLog"}));
}

TEST(Settings, NumbersAndFlags) {
    ScopedSettings settings(
        "[N]\n"
        "dec = -42\nhex = 0x1F\nbig = 99999999999999999999\nword = twelve\nempty =\n"
        "t = on\nf = FALSE\nodd = maybe\n");
    // GetInteger returns an optional, so a number that does not parse or fit can be told from a
    // real 0. The 20-digit value is beyond 64 bits and yields no number instead of a clipped one.
    EXPECT_EQ(Settings::GetInteger(u"N", u"dec"), -42);
    EXPECT_EQ(Settings::GetInteger(u"N", u"hex"), 31);
    EXPECT_FALSE(Settings::GetInteger(u"N", u"big").has_value());
    EXPECT_FALSE(Settings::GetInteger(u"N", u"word").has_value());
    EXPECT_FALSE(Settings::GetInteger(u"N", u"empty").has_value());
    EXPECT_TRUE(Settings::GetFlag(u"N", u"t"));
    // The third argument is the fallback. A recognised FALSE beats it, while the unknown word
    // "maybe" gives way to it; without a fallback a missing flag reads as false.
    EXPECT_FALSE(Settings::GetFlag(u"N", u"f", true));
    EXPECT_TRUE(Settings::GetFlag(u"N", u"odd", true));
    EXPECT_FALSE(Settings::GetFlag(u"N", u"missing"));
}

TEST(Settings, RereadWhenTheFileChanges) {
    ScopedSettings settings("[A]\nv = 1\n");
    EXPECT_EQ(Settings::GetInteger(u"A", u"v"), 1);
    // The test reads straight after the write without calling Reload itself, so a value kept from
    // the first read would show up here as 1.
    settings.Write("[A]\nv = 22\n");
    EXPECT_EQ(Settings::GetInteger(u"A", u"v"), 22);
    {
        // Another file for a nested scope; the outer one comes back afterwards.
        ScopedSettings inner("[A]\nv = 3\n");
        EXPECT_EQ(Settings::GetInteger(u"A", u"v"), 3);
    }
    EXPECT_EQ(Settings::GetInteger(u"A", u"v"), 22);
}

TEST(Settings, MissingFileHoldsNothing) {
    ScopedEnvironment env("QUORVEL_SETTINGS", "/nonexistent/quorvel/settings.ini");
    // The variable is set before Reload, so what is loaded next comes from this path and not from
    // an earlier test.
    Settings::Reload();
    EXPECT_EQ(Settings::FilePath(), "/nonexistent/quorvel/settings.ini");
    EXPECT_TRUE(Settings::Sections().empty());
    EXPECT_FALSE(Settings::Get(u"A", u"v").has_value());
}

TEST(Settings, DefaultLocation) {
    ScopedEnvironment noPath("QUORVEL_SETTINGS", std::nullopt);
    {
        // HOME is not set up yet, so this result must come from XDG_CONFIG_HOME alone. The inner
        // scope ends before the variable is removed for the HOME case, which keeps the two
        // restores nested.
        ScopedEnvironment xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(Settings::FilePath(), "/cfg/quorvel/settings.ini");
    }
    ScopedEnvironment noXdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment home("HOME", "/home/someone");
    // The path differs from the one above with no Reload between, so FilePath must follow the
    // environment at the time of the call.
    EXPECT_EQ(Settings::FilePath(), "/home/someone/.config/quorvel/settings.ini");
}

TEST(RegKey, ReadsValuesOfTheReplicationKey) {
    ScopedSettings settings(
        "[HKEY_CURRENT_USER\\Software\\TAVO\\Replication]\n"
        "SyncRebuildGNErrorPolicy = 2\n"
        "Negative = -1\n"
        "Hex = 0xFFFFFFFF\n"
        "TooBig = 0x100000000\n"
        "Name = Replica one\n"
        "[HKEY_LOCAL_MACHINE\\Software\\TAVO\\Deep\\Below]\n"
        "x = 1\n");
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\TAVO\\Replication", KEY_ALL_ACCESS), ERROR_SUCCESS);
    DWORD value = 7;
    EXPECT_EQ(key.QueryDWORDValue(u"SyncRebuildGNErrorPolicy", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(key.QueryValue(value, u"syncrebuildgnerrorpolicy"), ERROR_SUCCESS);
    // A negative number is stored as its 32-bit two's complement pattern: -1 becomes 0xFFFFFFFF,
    // the same value as the Hex entry gives.
    EXPECT_EQ(key.QueryDWORDValue(u"Negative", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(key.QueryDWORDValue(u"Hex", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // A known value is set first, so the check after the three failing queries proves that none of
    // them wrote to it.
    value = 7;
    EXPECT_EQ(key.QueryDWORDValue(u"TooBig", value), ERROR_INVALID_DATA);
    EXPECT_EQ(key.QueryDWORDValue(u"Name", value), ERROR_INVALID_DATA);
    EXPECT_EQ(key.QueryDWORDValue(u"Missing", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(value, 7u);
    ULONGLONG q = 0;
    // 0x100000000 is one more than a DWORD can hold, yet it fits the 64-bit query.
    EXPECT_EQ(key.QueryQWORDValue(u"TooBig", q), ERROR_SUCCESS);
    EXPECT_EQ(q, 0x100000000ull);

    // Case and stray separators do not matter; a key exists when a key below it does.
    CRegKey other;
    EXPECT_EQ(other.Open(HKEY_CURRENT_USER, u"\\software\\tavo\\\\REPLICATION\\"), ERROR_SUCCESS);
    EXPECT_EQ(other.Open(HKEY_LOCAL_MACHINE, u"Software\\TAVO\\Deep"), ERROR_SUCCESS);
    EXPECT_EQ(other.QueryDWORDValue(u"x", value), ERROR_FILE_NOT_FOUND);
    // "De" is only the beginning of the name "Deep", so matching has to stop at whole path parts.
    // The failed Open also leaves the object closed, although it held an open key before.
    EXPECT_EQ(other.Open(HKEY_LOCAL_MACHINE, u"Software\\TAVO\\De"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(other.IsOpen());
}

TEST(RegKey, StringValuesFollowWindowsSizes) {
    ScopedSettings settings("[HKEY_CURRENT_USER\\Software\\TAVO\\Replication]\nName = abc\n");
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\TAVO\\Replication"), ERROR_SUCCESS);
    ULONG chars = 0;
    // A null buffer asks for the size. The count includes the terminator, so "abc" needs 4.
    EXPECT_EQ(key.QueryStringValue(u"Name", nullptr, &chars), ERROR_SUCCESS);
    EXPECT_EQ(chars, 4u);
    OLECHAR small[3] = {u'x', u'x', u'x'};
    chars = 3;
    // Three units would hold the letters but not the terminator. The call writes nothing to the
    // first unit and reports the needed 4, so a caller can retry with a larger buffer.
    EXPECT_EQ(key.QueryStringValue(u"Name", small, &chars), ERROR_MORE_DATA);
    EXPECT_EQ(chars, 4u);
    EXPECT_EQ(small[0], u'x');
    OLECHAR room[8];
    chars = 8;
    EXPECT_EQ(key.QueryStringValue(u"Name", room, &chars), ERROR_SUCCESS);
    EXPECT_EQ(chars, 4u);
    EXPECT_EQ(std::u16string(room), u"abc");
    EXPECT_EQ(key.QueryStringValue(u"Name", room, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.QueryStringValue(u"Other", room, &chars), ERROR_FILE_NOT_FOUND);
}

TEST(RegKey, MissingKeysAreNotFoundNeverACrash) {
    ScopedSettings settings("");
    CRegKey key;
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\TAVO\\Replication", KEY_ALL_ACCESS), ERROR_FILE_NOT_FOUND);
    DWORD value = 5;
    // The failed Open left no key, so the query reports an invalid handle and not a missing value.
    EXPECT_EQ(key.QueryDWORDValue(u"SyncRebuildGNErrorPolicy", value), ERROR_INVALID_HANDLE);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(key.Open(nullptr, u"Software"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    // Closing a key that is not open counts as success.
    EXPECT_EQ(key.Close(), ERROR_SUCCESS);
}

}  // namespace
