// Readers of compressed files: one entry of a zip archive, or a gzip file, as a stream
// (platform/com/Stream.h) that decompresses as it is read.
//
// Both readers keep within two limits, read from the settings file (Settings.h):
//   [Decompression]
//   MaxBytes = 1073741824   ; the most bytes a stream gives (default 1 GiB)
//   MaxRatio = 200          ; the most bytes given per compressed byte read, checked once
//                           ; a stream has given 1 MiB (so small files are never refused)
// A stream that would pass either limit, or whose data is truncated or damaged (a bad
// checksum included), fails the read with STG_E_DOCFILETOOLARGE or STG_E_READFAULT, and
// every read after it; it never ends early as if the data were whole.
#pragma once

#include <string>

#include "platform/com/Stream.h"

class ClassRegistry;

QUORVEL_API inline constexpr CLSID CLSID_ZipArchive = MakeGuid("{3C1841DB-3625-464F-B216-41811A7E8A6C}");
QUORVEL_API inline constexpr CLSID CLSID_GzipReader = MakeGuid("{7710D462-3835-42BC-9D72-AC9ECF59BDBC}");

// Reading a zip archive. After OpenEntry the object answers IStream over that entry.
struct QUORVEL_API IZipArchiveRead : IUnknown {
    static constexpr IID iid = MakeGuid("{8F0C7ADC-8E9D-4A82-B84D-BF14087F40FF}");
    // STG_E_FILENOTFOUND when the file cannot be opened, STG_E_INVALIDHEADER when it is no
    // whole zip archive (a truncated one among them).
    virtual HRESULT OpenArchive(LPCOLESTR path) = 0;
    // The entry of exactly that name (case and folders count). E_UNEXPECTED before
    // OpenArchive; STG_E_FILENOTFOUND when there is none; STG_E_ACCESSDENIED for an
    // encrypted entry; STG_E_DOCFILETOOLARGE when its recorded size passes the limit.
    virtual HRESULT OpenEntry(LPCOLESTR name) = 0;
};

// Reading a gzip file (one member or several, one after the other). After OpenFile the
// object answers IStream over the decompressed bytes.
struct QUORVEL_API IGzipRead : IUnknown {
    static constexpr IID iid = MakeGuid("{5F55E339-7B87-4950-B841-297D06E583BB}");
    // STG_E_FILENOTFOUND when the file cannot be opened.
    virtual HRESULT OpenFile(LPCOLESTR path) = 0;
};

namespace ulmix {

// Reads a stream to its end into out, refusing (STG_E_DOCFILETOOLARGE) more than limit
// bytes; the stream's own failure otherwise.
QUORVEL_API HRESULT ReadWholeStream(IStream* stream, ULONGLONG limit, std::string& out);

}  // namespace ulmix

void RegisterArchiveClasses(ClassRegistry& registry);
