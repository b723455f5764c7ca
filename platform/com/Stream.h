// Byte streams. A stream reads (and, where it allows, writes) bytes from its position on;
// Read reports S_OK when it filled the buffer and S_FALSE with the count read when the
// stream ended first. A stream that cannot go on (damaged data, a limit reached) fails the
// read with its error and every read after it, so a failure never looks like the end.
#pragma once

#include "platform/com/Unknown.h"

inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = MakeHResult(0x80030002);
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeHResult(0x80030005);
inline constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001E);
inline constexpr HRESULT STG_E_INVALIDHEADER = MakeHResult(0x800300FB);
// The data is larger than the reader allows.
inline constexpr HRESULT STG_E_DOCFILETOOLARGE = MakeHResult(0x80030111);

enum tagSTREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

struct QUORVEL_API ISequentialStream : IUnknown {
    static constexpr IID iid = MakeGuid("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
    // read may be null.
    virtual HRESULT Read(void* buffer, ULONG bytes, ULONG* read) = 0;
    // written may be null; STG_E_ACCESSDENIED for a stream that only reads.
    virtual HRESULT Write(const void* data, ULONG bytes, ULONG* written) = 0;
};

struct QUORVEL_API IStream : ISequentialStream {
    using Base = ISequentialStream;
    static constexpr IID iid = MakeGuid("{0000000C-0000-0000-C000-000000000046}");
    // Moves the position by move from the origin (STREAM_SEEK_*); position (may be null)
    // gets the new position from the start. STG_E_INVALIDFUNCTION for a move the stream
    // cannot make (a decompressing stream only moves forward from where it is).
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) = 0;
};
