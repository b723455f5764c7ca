/*
 * Checks the choice of the temporary folder, the splitting and joining of paths, the file and
 * folder operations, and the replacement of a destination in one move. The tests that touch the
 * disk work in the folder of a ScopedSettings, which also holds the settings file, so listings
 * leave that one out. Several cases repeat a call that has just succeeded, to show that it reports
 * failure once its target exists or is gone.
 */
#include <gtest/gtest.h>

#include "tests/ulmix/Printers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/ulmix/FileSystem.h"
#include "tests/support/SettingsScope.h"

namespace {

String U(const std::string& utf8) { return String::FromUtf8(utf8); }

TEST(TempDirectory, TempThenTmpThenSystem) {
    {
        // TEMP wins over TMP when both are set, and the result gets a closing separator.
        ScopedEnvironment temp("TEMP", "/var/temp-a");
        ScopedEnvironment tmp("TMP", "/var/tmp-b");
        EXPECT_EQ(GetTempDirectory(), String(u"/var/temp-a/"));
    }
    {
        // An empty TEMP counts as not set, so TMP is used.
        ScopedEnvironment temp("TEMP", "");
        ScopedEnvironment tmp("TMP", "/var/tmp-b/");
        EXPECT_EQ(GetTempDirectory(), String(u"/var/tmp-b/"));  // no second separator
    }
    {
        // The system's temporary folder (which the C++ library takes from TMPDIR).
        ScopedSettings scope;
        ScopedEnvironment temp("TEMP", std::nullopt);
        ScopedEnvironment tmp("TMP", std::nullopt);
        // The standard library reports an error for a temporary folder that does not exist, so
        // TMPDIR names a real one.
        ScopedEnvironment tmpdir("TMPDIR", scope.Folder());
        EXPECT_EQ(GetTempDirectory(), U(scope.Folder() + "/"));
    }
}

TEST(FileSystemPath, Parts) {
    FileSystemPath p(u"C:\\data\\img.tif");
    EXPECT_EQ(p.GetFile(), String(u"img.tif"));
    EXPECT_EQ(p.GetBaseName(), String(u"img"));
    EXPECT_EQ(p.GetExtension(), String(u"tif"));
    EXPECT_EQ(p.GetPath(true), String(u"C:\\data\\"));
    EXPECT_EQ(p.GetPath(false), String(u"C:\\data"));
    // The extension may come with or without its dot, and an empty one takes the dot away too.
    p.SetExtension(u"images");
    EXPECT_EQ(p.GetString(), String(u"C:\\data\\img.images"));
    p.SetExtension(u".gdb");
    EXPECT_EQ(p.GetString(), String(u"C:\\data\\img.gdb"));
    p.SetExtension(u"");
    EXPECT_EQ(p.GetString(), String(u"C:\\data\\img"));

    FileSystemPath q(u"/tmp/out");
    q.AppendFile(u"img.images");
    EXPECT_EQ(q.GetString(), String(u"/tmp/out/img.images"));
    // A separator on both sides of the joint becomes a single one.
    FileSystemPath r(u"/tmp/");
    r.AppendFile(u"/x");
    EXPECT_EQ(r.GetString(), String(u"/tmp/x"));
    // The separator stays although false was passed, because without it nothing would be left of
    // the root.
    EXPECT_EQ(FileSystemPath(u"/file").GetPath(false), String(u"/"));
    EXPECT_EQ(FileSystemPath(u"name").GetPath(true), String());
    // A dot in a folder name starts no extension, and neither does the leading dot of a file name
    // such as .hidden.
    EXPECT_EQ(FileSystemPath(u"/a.b/c").GetExtension(), String());
    EXPECT_EQ(FileSystemPath(u"/a/.hidden").GetBaseName(), String(u".hidden"));
    FileSystemPath s(u"/a.b/c");
    // The new extension goes to the end of the path; a plain search for the last dot would have
    // cut it at "/a".
    s.SetExtension(u"x");
    EXPECT_EQ(s.GetString(), String(u"/a.b/c.x"));
}

TEST(File, ReadWriteDeleteAndFolders) {
    ScopedSettings scope;  // for its folder
    String folder = U(scope.Folder()) + u"/sub";
    EXPECT_TRUE(File::CreateDirectory(folder));
    EXPECT_FALSE(File::CreateDirectory(folder));  // exists already
    EXPECT_FALSE(File::CreateDirectory(folder + u"/a/b"));  // one level only
    EXPECT_TRUE(File::CreateDirectories(folder + u"/a/b"));
    EXPECT_TRUE(File::DirectoryExists(folder));

    // The blank and the accented letter check that names survive the conversion from UTF-16.
    String path = folder + u"/data \u00E9.bin";
    {
        // The writer goes out of scope before the file is opened again for reading.
        File f;
        ASSERT_TRUE(f.Open(path, File::Mode::Write));
        EXPECT_TRUE(f.Write("abcdef", 6));
    }
    EXPECT_TRUE(File::Exists(path));
    EXPECT_FALSE(File::Exists(folder));
    {
        File f;
        ASSERT_TRUE(f.Open(path, File::Mode::Read));
        EXPECT_EQ(f.GetLength(), 6);
        char buf[8] = {};
        size_t done = 0;
        // Asking for 8 bytes of a 6-byte file is no error; the count tells how much of the buffer
        // is valid.
        EXPECT_TRUE(f.Read(buf, sizeof buf, &done));
        EXPECT_EQ(done, 6u);
        EXPECT_EQ(std::string(buf, 6), "abcdef");
    }
    String copy = folder + u"/copy.bin";
    EXPECT_TRUE(File::Copy(path, copy, false));
    EXPECT_FALSE(File::Copy(path, copy, false));
    EXPECT_TRUE(File::Copy(path, copy, true));
    // The last argument has the opposite sense to that of File::Copy: TRUE means fail if the
    // target exists.
    EXPECT_FALSE(CopyFileW(path, copy, TRUE));
    EXPECT_TRUE(DeleteFileW(copy));
    EXPECT_FALSE(DeleteFileW(copy));
    EXPECT_FALSE(File::Delete(folder));  // a folder is no file

    File missing;
    EXPECT_FALSE(missing.Open(folder + u"/none", File::Mode::Read));
    // -1 is the length of a file that is not open.
    EXPECT_EQ(missing.GetLength(), -1);

    // The folder still holds a file and the nested a/b, so the whole tree has to go.
    EXPECT_TRUE(File::DeleteDirectory(folder));
    EXPECT_FALSE(File::DirectoryExists(folder));
    EXPECT_FALSE(File::DeleteDirectory(folder));
}

TEST(File, DeleteDirectoryNeverFollowsLinks) {
    ScopedSettings scope;
    std::filesystem::path base(scope.Folder());
    std::filesystem::create_directories(base / "keep");
    std::ofstream(base / "keep" / "precious.txt") << "x";
    std::filesystem::create_directories(base / "doomed");
    // One link lies inside the folder to delete and the other is itself given as the folder. In
    // the first case only the link may go, in the second nothing at all.
    std::filesystem::create_directory_symlink(base / "keep", base / "doomed" / "link");
    std::filesystem::create_directory_symlink(base / "keep", base / "alias");

    EXPECT_FALSE(File::DeleteDirectory(U((base / "alias").string())));  // a link is not a folder
    EXPECT_TRUE(File::DeleteDirectory(U((base / "doomed").string())));
    EXPECT_TRUE(std::filesystem::exists(base / "keep" / "precious.txt"));
    // An empty path, the root and a path that leads back to the root are refused.
    EXPECT_FALSE(File::DeleteDirectory(u""));
    EXPECT_FALSE(File::DeleteDirectory(u"/"));
    EXPECT_FALSE(File::DeleteDirectory(u"/.."));
}

// Gives an empty string for a file that cannot be opened, so a missing file also fails a
// comparison with expected text.
std::string Content(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, the settings file left out.
std::vector<std::string> Names(const ScopedSettings& scope) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(scope.Folder()))
        if (e.path().string() != scope.Path()) names.push_back(e.path().filename().string());
    // A directory iterator has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

// What is written under the temporary name reaches the destination whole in one move, or
// not at all: until then the destination is as it was, and an abandoned temporary goes
// with what a database left beside it.
TEST(FileReplacement, MovesAWholeFileOrFolderOverTheDestination) {
    ScopedSettings scope;
    const std::filesystem::path base(scope.Folder());
    std::ofstream(base / "data.geodatabase") << "earlier";
    {
        FileReplacement file(U((base / "data.geodatabase").string()));
        const std::string temporary = Utf16ToUtf8(file.TemporaryPath().view());
        // The temporary lies beside its destination, which keeps the final move within one folder,
        // and it has the same extension.
        EXPECT_EQ(std::filesystem::path(temporary).parent_path(), base);
        EXPECT_EQ(std::filesystem::path(temporary).extension(), ".geodatabase");
        std::ofstream(temporary) << "new";
        // A journal file named after the temporary has to vanish with it.
        std::ofstream(temporary + "-journal") << "j";
        EXPECT_EQ(Content(base / "data.geodatabase"), "earlier");
    }  // abandoned
    EXPECT_EQ(Names(scope), std::vector<std::string>{"data.geodatabase"});
    EXPECT_EQ(Content(base / "data.geodatabase"), "earlier");
    {
        FileReplacement file(U((base / "data.geodatabase").string()));
        // The unnamed stream is closed at the end of the statement, so the text is on disk before
        // the commit.
        std::ofstream(Utf16ToUtf8(file.TemporaryPath().view())) << "new";
        EXPECT_FALSE(file.Commit(false));  // something is there
        EXPECT_EQ(Content(base / "data.geodatabase"), "earlier");
        // The refused commit kept the temporary, so the same object can still commit, now with
        // leave to replace.
        EXPECT_TRUE(file.Commit());
        EXPECT_TRUE(file.Committed());
    }
    EXPECT_EQ(Names(scope), std::vector<std::string>{"data.geodatabase"});
    EXPECT_EQ(Content(base / "data.geodatabase"), "new");

    // A folder changes places with the folder there, and the earlier one goes.
    std::filesystem::create_directories(base / "data.gdb");
    std::ofstream(base / "data.gdb" / "old") << "o";
    {
        FileReplacement folder(U((base / "data.gdb").string()));
        const std::filesystem::path temporary = Utf16ToUtf8(folder.TemporaryPath().view());
        // FileReplacement only hands out the name; the caller decides whether a file or a folder
        // is made there.
        std::filesystem::create_directories(temporary);
        std::ofstream(temporary / "new") << "n";
        EXPECT_TRUE(folder.Commit());
    }
    // "data.gdb" sorts first because 'd' comes before 'e' after the common "data.g".
    EXPECT_EQ(Names(scope), (std::vector<std::string>{"data.gdb", "data.geodatabase"}));
    EXPECT_TRUE(std::filesystem::exists(base / "data.gdb" / "new"));
    EXPECT_FALSE(std::filesystem::exists(base / "data.gdb" / "old"));
    // A file never replaces a folder, nor a folder a file.
    FileReplacement file(U((base / "data.gdb").string()));
    // The replacement is declared after the scope and so destroyed before it, while the folder
    // with its temporary still exists.
    std::ofstream(Utf16ToUtf8(file.TemporaryPath().view())) << "file";
    EXPECT_FALSE(file.Commit());
    EXPECT_TRUE(std::filesystem::is_directory(base / "data.gdb"));
}

TEST(File, CopyReplacesWholeOrLeavesTheTarget) {
    ScopedSettings scope;
    const std::filesystem::path base(scope.Folder());
    std::ofstream(base / "from") << "source";
    std::ofstream(base / "to") << "target";
    const String from = U((base / "from").string()), to = U((base / "to").string());
    EXPECT_FALSE(File::Copy(from, to, false));
    EXPECT_EQ(Content(base / "to"), "target");
    // Overwriting is allowed here, but a missing source must fail before the target is touched.
    EXPECT_FALSE(File::Copy(U((base / "missing").string()), to, true));
    EXPECT_EQ(Content(base / "to"), "target");
    EXPECT_TRUE(File::Copy(from, to, true));
    EXPECT_EQ(Content(base / "to"), "source");
    EXPECT_TRUE(File::Copy(from, U((base / "fresh").string()), false));
    // The exact list also shows that no copy left a temporary file behind.
    EXPECT_EQ(Names(scope), (std::vector<std::string>{"fresh", "from", "to"}));
}

}  // namespace
