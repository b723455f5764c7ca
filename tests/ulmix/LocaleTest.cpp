/*
 * Checks the loading of translated messages from the folder named in the settings. A usable
 * message file becomes a module whose strings are looked up by number; without one the result is
 * null. The module belongs to the caller, who gives it back with FreeLibrary.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ulmix/Locale.h"
#include "platform/ulmix/String.h"
#include "tests/support/SettingsScope.h"
#include "tests/ulmix/Printers.h"

namespace {

TEST(Locale, NoFolderGivesNoModule) {
    ModuleRecord library;
    {
        ScopedSettings settings("");
        EXPECT_EQ(TAVOLocale::LoadLocalizedRes(&library), nullptr);
    }
    ScopedSettings settings;
    settings.Write("[Locale]\nFolder = " + settings.Folder() + "/missing\n");
    EXPECT_EQ(TAVOLocale::LoadLocalizedRes(&library), nullptr);
    std::filesystem::create_directories(settings.Folder() + "/missing");  // a folder without messages
    EXPECT_EQ(TAVOLocale::LoadLocalizedRes(&library), nullptr);
}

TEST(Locale, LoadsTheMessagesOfTheFolder) {
    ScopedSettings settings;
    std::string folder = settings.Folder() + "/de";
    std::filesystem::create_directories(folder);
    // Binary mode keeps the line ends as written, so one line ends in \r\n and the others in \n.
    std::ofstream(folder + "/messages.txt", std::ios::binary)
        << "\xEF\xBB\xBF# Deutsch\n"
           "136\tEbene nicht gefunden.\r\n"
           "\n"
           "142\tNetz: %1 \\t\\\\ \\n.\n"
           "abc\tno id\n"
           "150 no tab\n"
           "99999999999\ttoo large\n"
           "181\tfirst\n"
           "181\tEbene %1 (id:  %2!d!) ist zeitbezogen.\n";
    settings.Write("[Locale]\nFolder = " + folder + "\n");
    ModuleRecord library;
    library.name = "quorvel";
    int64_t before = LiveModuleRecords();
    HMODULE module = TAVOLocale::LoadLocalizedRes(&library);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LiveModuleRecords(), before + 1);
    // 136, 142 and 181 remain. Lines without a number, without a tab or with too large an id are
    // skipped, and the second 181 replaces the first.
    EXPECT_EQ(module->strings.size(), 3u);
    EXPECT_EQ(String(136, module), String(u"Ebene nicht gefunden."));
    // The file spells tab, backslash and line break as two characters each; loading turns them
    // into one.
    EXPECT_EQ(String(142, module), String(u"Netz: %1 \t\\ \n."));
    String m;
    EXPECT_TRUE(m.FormatMessageW(181, module, u"Parzellen", 3));
    EXPECT_EQ(m, String(u"Ebene Parzellen (id:  3) ist zeitbezogen."));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(LiveModuleRecords(), before);
}

}  // namespace
