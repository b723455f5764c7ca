// Files, folders and paths. Paths are String (UTF-16) and go to the system as UTF-8.
// Both '/' and '\' separate the parts of a path, so that paths written either way split
// alike; a path built here uses the separator the path already has ('/' when it has none).
#pragma once

#include <cstdio>

#include "platform/ulmix/String.h"

// The folder for temporary files, ending with a separator: the environment variable
// "TEMP", else "TMP" (unset and empty count alike), else the system's temporary folder.
QUORVEL_API String GetTempDirectory();

class QUORVEL_API File {
public:
    enum class Mode { Read, Write };  // Write creates or truncates

    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const OLECHAR* path, Mode mode);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // The length in bytes, -1 when it cannot be had.
    LONGLONG GetLength() const;
    // Reads up to `bytes`; `*done` gets the count read. False on a read error.
    bool Read(void* buffer, size_t bytes, size_t* done);
    bool Write(const void* data, size_t bytes);

    // A regular file (or a link to one) exists at path.
    static bool Exists(const OLECHAR* path);
    static bool DirectoryExists(const OLECHAR* path);
    // Deletes one file (not a folder).
    static bool Delete(const OLECHAR* path);
    // Deletes a folder with everything inside; links inside are removed, never followed.
    // Refuses the empty path and the root folder.
    static bool DeleteDirectory(const OLECHAR* path);
    // Creates one folder level; false when it exists already or its parent is missing.
    static bool CreateDirectory(const OLECHAR* path);
    // Creates a folder with every missing parent; true when it exists afterwards.
    static bool CreateDirectories(const OLECHAR* path);
    // Copies a file; without overwrite, an existing target makes it fail. The copy is
    // made beside the target and moved into place whole (FileReplacement): the target is
    // never seen half written, and a failure leaves what was there.
    static bool Copy(const OLECHAR* from, const OLECHAR* to, bool overwrite);

private:
    std::FILE* m_file = nullptr;
};

// A file or folder put at a path in one step. It is written under a temporary name in the
// destination's folder (same file system, same extension) and moved over the destination
// only when it is complete, so that the destination holds either what was there before or
// the whole new file, also when the process dies midway. Until Commit succeeds the
// temporary file or folder is removed when the object goes, with what a database left
// beside it ("-journal", "-wal", "-shm").
class QUORVEL_API FileReplacement {
public:
    explicit FileReplacement(const String& destination);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const String& Destination() const { return m_destination; }
    // Where to write: ".<name>.<random>.partial<.ext>" beside the destination.
    const String& TemporaryPath() const { return m_temporary; }
    // Flushes the temporary file (or the files directly in a temporary folder) to the disk
    // and moves it over the destination: a file replaces a file in one rename; a folder
    // changes places with a folder there in one exchange, and the earlier one is removed.
    // Without replaceExisting anything at the destination makes it fail. False (errno set)
    // when it cannot be moved; the destination is then as it was.
    bool Commit(bool replaceExisting = true);
    bool Committed() const { return m_committed; }

private:
    String m_destination;
    String m_temporary;
    bool m_committed = false;
};

class QUORVEL_API FileSystemPath {
public:
    FileSystemPath() = default;
    FileSystemPath(const OLECHAR* path) : m_path(path) {}
    FileSystemPath(const String& path) : m_path(path) {}

    const String& GetString() const { return m_path; }
    operator const OLECHAR*() const { return m_path; }

    // The last part ("img.tif" of "/data/img.tif").
    String GetFile() const;
    // The last part without its extension ("img").
    String GetBaseName() const;
    // The extension without its dot ("tif"); empty when there is none.
    String GetExtension() const;
    // The folder part, with its trailing separator when `withSeparator` ("/data/" or "/data").
    String GetPath(bool withSeparator) const;
    // Replaces (or adds) the extension; ext is given without or with its dot, and an empty
    // ext removes the extension.
    FileSystemPath& SetExtension(const OLECHAR* ext);
    // Appends a part, with one separator between.
    FileSystemPath& AppendFile(const OLECHAR* name);

private:
    // Index of the first unit of the last part.
    size_t FileStart() const;
    OLECHAR Separator() const;
    String m_path;
};

// The Windows file calls the library makes, over File.
QUORVEL_API BOOL DeleteFileW(const OLECHAR* path);
QUORVEL_API BOOL CreateDirectoryW(const OLECHAR* path, void* securityAttributes);
QUORVEL_API BOOL CopyFileW(const OLECHAR* from, const OLECHAR* to, BOOL failIfExists);
