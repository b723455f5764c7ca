/*
 * Opens, copies, creates and removes files and folders, and takes paths apart, turning UTF-16
 * paths into UTF-8 for the system calls. FileReplacement lets a result be built under a temporary
 * name beside its destination: the caller fills the temporary path, Commit syncs it and moves it
 * into place, and the destructor removes what was not committed. File::Copy is built on it, so a
 * copy that fails midway leaves the destination as it was. The functions ending in W pass their
 * work to File.
 */
#include "platform/ulmix/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/com/Guid.h"

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const OLECHAR* path) { return fs::path(Utf16ToUtf8(TextView(path))); }

bool IsSeparator(OLECHAR c) { return c == u'/' || c == u'\\'; }

String EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? String::FromUtf8(v) : String();
}

}  // namespace

String GetTempDirectory() {
    String dir = EnvText("TEMP");
    if (dir.IsEmpty()) dir = EnvText("TMP");
    if (dir.IsEmpty()) {
        std::error_code ec;
        fs::path p = fs::temp_directory_path(ec);
        dir = String::FromUtf8(ec ? std::string("/tmp") : p.string());
    }
    // The result ends in a separator, so a file name can be added directly.
    if (!IsSeparator(dir.GetAt(dir.GetLength() - 1))) dir += u'/';
    return dir;
}

bool File::Open(const OLECHAR* path, Mode mode) {
    // The file held until now is closed even when the new one cannot be opened.
    Close();
    if (!path || !*path) return false;
    m_file = std::fopen(Utf16ToUtf8(TextView(path)).c_str(), mode == Mode::Read ? "rb" : "wb");
    return m_file != nullptr;
}

void File::Close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

LONGLONG File::GetLength() const {
    if (!m_file) return -1;
    struct stat st{};
    if (::fstat(::fileno(m_file), &st) != 0) return -1;
    return static_cast<LONGLONG>(st.st_size);
}

bool File::Read(void* buffer, size_t bytes, size_t* done) {
    if (done) *done = 0;
    if (!m_file || (!buffer && bytes)) return false;
    size_t n = std::fread(buffer, 1, bytes, m_file);
    if (done) *done = n;
    // A short read at the end of the file is a success: asking for 100 bytes with 40 left returns
    // true and sets done to 40. Only a stream error makes it false.
    return n == bytes || !std::ferror(m_file);
}

bool File::Write(const void* data, size_t bytes) {
    if (!m_file || (!data && bytes)) return false;
    return std::fwrite(data, 1, bytes, m_file) == bytes;
}

bool File::Exists(const OLECHAR* path) {
    std::error_code ec;
    return path && *path && fs::is_regular_file(ToPath(path), ec);
}

bool File::DirectoryExists(const OLECHAR* path) {
    std::error_code ec;
    return path && *path && fs::is_directory(ToPath(path), ec);
}

bool File::Delete(const OLECHAR* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    fs::path p = ToPath(path);
    // remove would also delete an empty folder, so real folders are refused first. The status is
    // that of the link itself, so a link to a folder can still be deleted.
    if (fs::is_directory(fs::symlink_status(p, ec))) return false;
    return fs::remove(p, ec);
}

bool File::DeleteDirectory(const OLECHAR* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    fs::path p = ToPath(path);
    fs::path absolute = fs::absolute(p, ec).lexically_normal();
    // The path is made absolute and normalized first, so that a roundabout name of the root, such
    // as "/tmp/..", is refused too.
    if (ec || absolute == absolute.root_path() || absolute.relative_path().empty()) return false;
    // A link to a folder is not the folder: remove only real folders, and never follow
    // links inside (remove_all removes a link itself).
    if (!fs::is_directory(fs::symlink_status(p, ec))) return false;
    fs::remove_all(p, ec);
    return !ec;
}

// Also false when the folder is already there, because create_directory returns true only for a
// folder it has made.
bool File::CreateDirectory(const OLECHAR* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    fs::path p = ToPath(path);
    // One level only: the parent must be there.
    return fs::create_directory(p, ec) && !ec;
}

bool File::CreateDirectories(const OLECHAR* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    fs::path p = ToPath(path);
    fs::create_directories(p, ec);
    // The outcome is judged by what is there now, so a folder that already existed counts as
    // success, unlike in CreateDirectory.
    return fs::is_directory(p, ec);
}

bool File::Copy(const OLECHAR* from, const OLECHAR* to, bool overwrite) {
    if (!from || !to || !*from || !*to) return false;
    std::error_code ec;
    // This early check spares a useless copy; Commit makes the binding one, since a file may
    // appear at the destination meanwhile.
    if (!overwrite && fs::exists(fs::symlink_status(ToPath(to), ec))) return false;
    FileReplacement copy{String(to)};
    if (!fs::copy_file(ToPath(from), ToPath(copy.TemporaryPath()), fs::copy_options::none, ec) || ec) return false;
    return copy.Commit(overwrite);
}

// --- FileReplacement ---

namespace {

std::string Native(const String& path) { return Utf16ToUtf8(path.view()); }

// Syncing a folder makes the names in it durable, which a rename needs besides the sync of the
// file's own data.
bool SyncToDisk(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Syncs a file, or a folder and the files directly in it.
bool SyncTree(const std::string& path, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return SyncToDisk(path, false);
    if (DIR* dir = ::opendir(path.c_str())) {
        bool ok = true;
        while (const dirent* e = ::readdir(dir)) {
            const std::string child = path + "/" + e->d_name;
            struct stat cs{};
            // SyncToDisk stands before "&& ok" so that the remaining files are still synced after
            // one has failed.
            if (::lstat(child.c_str(), &cs) == 0 && S_ISREG(cs.st_mode)) ok = SyncToDisk(child, false) && ok;
        }
        ::closedir(dir);
        if (!ok) return false;
    }
    return SyncToDisk(path, true);
}

// Removes a file, or a folder with everything in it (links are removed, never followed).
void RemoveTree(const std::string& path) {
    std::error_code ec;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) fs::remove_all(path, ec);
    else ::unlink(path.c_str());
}

}  // namespace

// The temporary name lies in the destination's folder, so the final rename stays within one
// directory, and it keeps the extension. With Data1 0x1F2E3D4C, "/data/a.db" is built as
// "/data/.a.1f2e3d4c.partial.db".
FileReplacement::FileReplacement(const String& destination) : m_destination(destination) {
    const FileSystemPath path(destination);
    GUID g{};
    CoCreateGuid(&g);
    OLECHAR hex[9];
    // Takes the four-bit digits from the highest down: shifts of 28, 24 and so on to 0.
    for (int i = 0; i < 8; ++i) hex[i] = u"0123456789abcdef"[(g.Data1 >> (28 - 4 * i)) & 0xF];
    hex[8] = 0;
    String name = String(u".") + path.GetBaseName();
    name += u".";
    name += hex;
    name += u".partial";
    const String extension = path.GetExtension();
    if (!extension.IsEmpty()) {
        name += u".";
        name += extension;
    }
    m_temporary = path.GetPath(true);
    m_temporary += name;
}

FileReplacement::~FileReplacement() {
    if (m_committed) return;
    const std::string temporary = Native(m_temporary);
    RemoveTree(temporary);
    // SQLite names its side files by adding these suffixes to the database path, so an abandoned
    // database may leave them behind.
    for (const char* side : {"-journal", "-wal", "-shm"}) ::unlink((temporary + side).c_str());
}

bool FileReplacement::Commit(bool replaceExisting) {
    if (m_committed) return true;
    const std::string temporary = Native(m_temporary), destination = Native(m_destination);
    struct stat st{};
    if (::lstat(temporary.c_str(), &st) != 0) return false;
    // The content must reach the disk before the rename; otherwise a crash could leave the
    // destination name on incomplete data.
    if (!SyncTree(temporary, st)) return false;
    struct stat existing{};
    const bool exists = ::lstat(destination.c_str(), &existing) == 0;
    if (!replaceExisting) {
        // Atomically refused when something is there; a file system without the flag gets
        // the same from a hard link, which never replaces.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            // EINVAL and ENOSYS mean that the flag is not supported, and only then is the hard
            // link tried. Folders cannot be hard-linked, so for them the commit fails.
            if ((errno != EINVAL && errno != ENOSYS) || S_ISDIR(st.st_mode)) return false;
            if (::link(temporary.c_str(), destination.c_str()) != 0) return false;
            ::unlink(temporary.c_str());
        }
    } else if (S_ISDIR(st.st_mode) && exists && S_ISDIR(existing.st_mode)) {
        // A plain rename cannot replace a folder that has content. The exchange swaps both names
        // in one step, so the destination is never absent.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) != 0) return false;
        RemoveTree(temporary);  // the earlier folder, now under the temporary name
    } else if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        // rename refuses to put a file over a folder or a folder over a file; the destination
        // stays untouched and the destructor clears the temporary.
        return false;
    }
    // From here the destructor must leave the files alone. The folder sync below cannot undo the
    // move, so its result does not change the answer.
    m_committed = true;
    const String folder = FileSystemPath(m_destination).GetPath(false);
    SyncToDisk(folder.IsEmpty() ? std::string(".") : Native(folder), true);
    return true;
}

// The index just after the last separator of either kind, or 0 without one: 4 for "a/b\c.txt". The
// other path methods cut at this point.
size_t FileSystemPath::FileStart() const {
    const std::u16string& p = m_path.str();
    for (size_t i = p.size(); i > 0; --i)
        if (IsSeparator(p[i - 1])) return i;
    return 0;
}

// Returns the separator the path used last, so that AppendFile continues in the same style.
OLECHAR FileSystemPath::Separator() const {
    const std::u16string& p = m_path.str();
    for (size_t i = p.size(); i > 0; --i)
        if (IsSeparator(p[i - 1])) return p[i - 1];
    return u'/';
}

String FileSystemPath::GetFile() const { return m_path.Mid(static_cast<int>(FileStart())); }

String FileSystemPath::GetBaseName() const {
    String file = GetFile();
    size_t dot = file.str().rfind(u'.');
    // A dot in first place starts a hidden file's name, not an extension: ".profile" stays whole,
    // while "a.tar.gz" gives "a.tar".
    if (dot == std::u16string::npos || dot == 0) return file;
    return file.Left(static_cast<int>(dot));
}

String FileSystemPath::GetExtension() const {
    String file = GetFile();
    size_t dot = file.str().rfind(u'.');
    if (dot == std::u16string::npos || dot == 0) return String();
    return file.Mid(static_cast<int>(dot) + 1);
}

String FileSystemPath::GetPath(bool withSeparator) const {
    size_t start = FileStart();
    if (start == 0) return String();
    size_t end = start;
    // Keep the separator of a root folder ("/" of "/file"): without it the path would
    // name the current folder.
    if (!withSeparator && end > 1) --end;
    return m_path.Left(static_cast<int>(end));
}

// A null or empty extension removes the present one, and one leading dot is optional: "a/b.x"
// becomes "a/b.y" with either "y" or ".y".
FileSystemPath& FileSystemPath::SetExtension(const OLECHAR* ext) {
    String file = GetFile();
    size_t dot = file.str().rfind(u'.');
    String base = (dot == std::u16string::npos || dot == 0) ? file : file.Left(static_cast<int>(dot));
    String path = m_path.Left(static_cast<int>(FileStart())) + base;
    std::u16string_view e = TextView(ext);
    if (!e.empty() && e.front() == u'.') e.remove_prefix(1);
    if (!e.empty()) {
        path += u'.';
        path += e;
    }
    m_path = path;
    return *this;
}

FileSystemPath& FileSystemPath::AppendFile(const OLECHAR* name) {
    std::u16string_view n = TextView(name);
    while (!n.empty() && IsSeparator(n.front())) n.remove_prefix(1);
    // Leading separators of the name are already dropped, so "C:\data" and "/x" join as
    // "C:\data\x". An empty path gets no separator, which keeps the name relative.
    OLECHAR sep = Separator();
    if (!m_path.IsEmpty() && !IsSeparator(m_path.GetAt(m_path.GetLength() - 1))) m_path += sep;
    m_path += n;
    return *this;
}

BOOL DeleteFileW(const OLECHAR* path) { return File::Delete(path) ? TRUE : FALSE; }

// The second argument is ignored.
BOOL CreateDirectoryW(const OLECHAR* path, void*) { return File::CreateDirectory(path) ? TRUE : FALSE; }

// The flag has the opposite sense of File::Copy's overwrite, hence the negation.
BOOL CopyFileW(const OLECHAR* from, const OLECHAR* to, BOOL failIfExists) {
    return File::Copy(from, to, !failIfExists) ? TRUE : FALSE;
}
