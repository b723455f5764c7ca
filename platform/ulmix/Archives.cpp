/*
 * Reads zip entries and gzip files as forward-only streams of decompressed bytes, within limits on
 * size and compression ratio. A reader object is its own stream: opening an entry or a file starts
 * it, and from then on the object answers IStream. Read in the shared base asks the reader's
 * Produce for bytes, adds them to the position and checks the limits after each piece. A failure
 * stays until the next successful open. Data is known to be whole once Read has returned S_FALSE,
 * because the closing checks run at the end of the data; ReadWholeStream reads that far.
 */
#include "platform/ulmix/Archives.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <memory>

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Settings.h"
#include "platform/ulmix/Text.h"

namespace {

constexpr ULONGLONG kDefaultMaxBytes = 1ull << 30;
constexpr ULONGLONG kDefaultMaxRatio = 200;
// Below this many bytes given the ratio is not checked: small, very regular files compress
// far better than any bomb needs to be refused for.
constexpr ULONGLONG kRatioFloor = 1ull << 20;

// A missing, zero or negative setting keeps its default. That also keeps maxRatio above zero,
// which the division in Passed needs.
struct Limits {
    ULONGLONG maxBytes = kDefaultMaxBytes;
    ULONGLONG maxRatio = kDefaultMaxRatio;

    static Limits FromSettings() {
        Limits l;
        if (auto v = Settings::GetInteger(u"Decompression", u"MaxBytes"); v && *v > 0) l.maxBytes = static_cast<ULONGLONG>(*v);
        if (auto v = Settings::GetInteger(u"Decompression", u"MaxRatio"); v && *v > 0) l.maxRatio = static_cast<ULONGLONG>(*v);
        return l;
    }
    bool Passed(ULONGLONG given, ULONGLONG consumed) const {
        if (given > maxBytes) return true;
        // Dividing avoids the overflow that multiplying `consumed` by a large ratio could cause.
        // For 4,194,304 bytes at ratio 200 the quotient is 20,971: from 20,971 compressed bytes
        // the data is accepted, from 20,970 it is refused.
        return given > kRatioFloor && given / maxRatio > consumed;
    }
};

// What both readers share: the stream side over a source of decompressed bytes, with the
// limits, the position and a failure that stays.
template <typename Reader>
class DecompressingStream : public com::Object<Reader, IStream> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Until something is open there are no bytes to stream, so the stream interfaces are
        // withheld. A stream pointer obtained earlier stays usable as an object after Stop, but
        // its Read gives E_UNEXPECTED.
        if (!m_open && (riid == IStream::iid || riid == ISequentialStream::iid)) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return com::Object<Reader, IStream>::QueryInterface(riid, ppv);
    }

    HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
        if (read) *read = 0;
        if (!buffer && bytes) return E_POINTER;
        if (!m_open) return E_UNEXPECTED;
        if (FAILED(m_failed)) return m_failed;
        ULONG done = 0;
        // Ends because each successful Produce either gives at least one byte or sets m_ended; a
        // new reader has to keep to that. On failure `read` stays 0, even if part of the buffer
        // was filled.
        while (done < bytes && !m_ended) {
            ULONG got = 0;
            HRESULT hr = Produce(static_cast<char*>(buffer) + done, bytes - done, got, m_ended);
            if (FAILED(hr)) return Fail(hr, u"The compressed data is truncated or damaged.");
            done += got;
            m_position += got;
            if (m_limits.Passed(m_position, Consumed()))
                return Fail(STG_E_DOCFILETOOLARGE, u"The decompressed data is larger than the limit.");
        }
        if (read) *read = done;
        // A read that takes exactly the remaining bytes is still S_OK; the next one gives S_FALSE
        // with 0 bytes.
        return done == bytes ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, ULONG, ULONG* written) override {
        if (written) *written = 0;
        return STG_E_ACCESSDENIED;
    }
    // Moves forward by reading and dropping bytes, so skipped data counts towards the limits and
    // can fail like any other. Going back, or seeking from the end, is refused. A target past the
    // end stops there with S_OK: in 100 bytes of data, seeking to 500 gives position 100.
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override {
        if (!m_open) return E_UNEXPECTED;
        LONGLONG target;
        if (origin == STREAM_SEEK_SET) target = move;
        else if (origin == STREAM_SEEK_CUR) target = static_cast<LONGLONG>(m_position) + move;
        else return STG_E_INVALIDFUNCTION;
        if (target < static_cast<LONGLONG>(m_position)) return STG_E_INVALIDFUNCTION;
        char scratch[16384];
        while (static_cast<LONGLONG>(m_position) < target && !m_ended) {
            ULONGLONG left = static_cast<ULONGLONG>(target) - m_position;
            HRESULT hr = Read(scratch, static_cast<ULONG>(left < sizeof scratch ? left : sizeof scratch), nullptr);
            if (FAILED(hr)) return hr;
        }
        if (position) *position = m_position;
        return S_OK;
    }

protected:
    // Gives up to `want` bytes; `ended` becomes true once the data ended whole.
    virtual HRESULT Produce(char* buffer, ULONG want, ULONG& got, bool& ended) = 0;
    // The compressed bytes behind what was given so far (or the whole entry's).
    virtual ULONGLONG Consumed() const = 0;

    // Called once the source is ready to be read. It also clears the failure of an earlier entry
    // or file.
    void Start() {
        m_open = true;
        m_ended = false;
        m_failed = S_OK;
        m_position = 0;
    }
    void Stop() { m_open = false; }
    HRESULT Fail(HRESULT hr, std::u16string_view text) {
        m_failed = hr;
        return com::SetError(hr, IStream::iid, Source(), text);
    }
    virtual const char16_t* Source() const = 0;

    // Read once, when the object is made; later changes of the settings do not reach it.
    Limits m_limits = Limits::FromSettings();

private:
    bool m_open = false;
    bool m_ended = false;
    HRESULT m_failed = S_OK;
    ULONGLONG m_position = 0;
};

// Serves one entry at a time: opening another turns the same stream to the new entry, from
// position 0.
class ZipArchive final : public DecompressingStream<IZipArchiveRead> {
public:
    ~ZipArchive() override { Close(); }

    HRESULT OpenArchive(LPCOLESTR path) override {
        if (!path) return E_POINTER;
        // The former archive is closed first, so after a failure none is open.
        Close();
        int error = 0;
        m_archive = zip_open(Utf16ToUtf8(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!m_archive) {
            const bool missing = error == ZIP_ER_NOENT || error == ZIP_ER_OPEN || error == ZIP_ER_READ;
            return Error(missing ? STG_E_FILENOTFOUND : STG_E_INVALIDHEADER,
                         missing ? u"The archive cannot be opened." : u"The file is not a whole zip archive.");
        }
        return S_OK;
    }

    HRESULT OpenEntry(LPCOLESTR name) override {
        if (!name) return E_POINTER;
        if (!m_archive) return E_UNEXPECTED;
        // Ends the current entry even if the new one is then not found.
        CloseEntry();
        const std::string entry = Utf16ToUtf8(name);
        zip_int64_t index = zip_name_locate(m_archive, entry.c_str(), ZIP_FL_ENC_UTF_8);
        zip_stat_t st;
        if (index < 0 || zip_stat_index(m_archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
            return Error(STG_E_FILENOTFOUND, u"The archive has no entry of that name.");
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return Error(STG_E_ACCESSDENIED, u"The entry is encrypted.");
        // The recorded sizes are judged before anything is decompressed; Read checks again what
        // really comes out. An entry of 52,428,800 bytes from 102,400 compressed ones is refused
        // at ratio 200, as 262,144 exceeds 102,400. An entry without recorded sizes is refused
        // too.
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE) || st.size > m_limits.maxBytes ||
            m_limits.Passed(st.size, st.comp_size))
            return Error(STG_E_DOCFILETOOLARGE, u"The entry is larger than the limit.");
        m_file = zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), 0);
        if (!m_file) return Error(STG_E_READFAULT, u"The entry cannot be read.");
        m_compressed = st.comp_size;
        m_size = st.size;
        Start();
        return S_OK;
    }

protected:
    HRESULT Produce(char* buffer, ULONG want, ULONG& got, bool& ended) override {
        zip_int64_t n = zip_fread(m_file, buffer, want);
        if (n < 0) return STG_E_READFAULT;
        got = static_cast<ULONG>(n);
        m_given += got;
        if (n == 0) {
            // libzip checks the checksum as the entry ends; the size must be the recorded one.
            if (m_given != m_size) return STG_E_READFAULT;
            ended = true;
        }
        return S_OK;
    }
    // Constant for an entry, so Read weighs the bytes given so far against its whole compressed
    // size.
    ULONGLONG Consumed() const override { return m_compressed; }
    const char16_t* Source() const override { return u"ZipArchive"; }

private:
    HRESULT Error(HRESULT hr, std::u16string_view text) { return com::SetError(hr, IZipArchiveRead::iid, Source(), text); }
    void CloseEntry() {
        // The stream is stopped before its file goes, so a Read that comes later does not reach a
        // null m_file.
        Stop();
        if (m_file) zip_fclose(m_file);
        m_file = nullptr;
        m_given = 0;
    }
    void Close() {
        // The entry is closed before the archive it reads from. The archive was opened for
        // reading, so discarding it loses nothing.
        CloseEntry();
        if (m_archive) zip_discard(m_archive);
        m_archive = nullptr;
    }

    zip_t* m_archive = nullptr;
    zip_file_t* m_file = nullptr;
    ULONGLONG m_compressed = 0;
    ULONGLONG m_size = 0;
    ULONGLONG m_given = 0;
};

class GzipReader final : public DecompressingStream<IGzipRead> {
public:
    ~GzipReader() override { Close(); }

    HRESULT OpenFile(LPCOLESTR path) override {
        if (!path) return E_POINTER;
        Close();
        m_fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) return com::SetError(STG_E_FILENOTFOUND, IGzipRead::iid, Source(), u"The file cannot be opened.");
        // zlib needs the allocator and input fields set before the first call; zeroing selects its
        // own allocator and drops input left from an earlier file.
        m_z = z_stream{};
        // 16 + 15: gzip wrapping only, the largest window.
        if (inflateInit2(&m_z, 16 + MAX_WBITS) != Z_OK) {
            // m_inflating is still false, so Close releases the file without ending a stream that
            // was not set up.
            Close();
            return E_OUTOFMEMORY;
        }
        m_inflating = true;
        m_consumed = 0;
        m_inputEnded = false;
        m_memberEnded = false;
        Start();
        return S_OK;
    }

protected:
    HRESULT Produce(char* buffer, ULONG want, ULONG& got, bool& ended) override {
        m_z.next_out = reinterpret_cast<Bytef*>(buffer);
        m_z.avail_out = want;
        // Runs until there is output, the data ends or something fails; the header or trailer of a
        // member can use up input without giving a byte.
        while (m_z.avail_out == want) {
            if (m_z.avail_in == 0 && !m_inputEnded) {
                ssize_t n;
                do n = ::read(m_fd, m_input, sizeof m_input);
                while (n < 0 && errno == EINTR);
                if (n < 0) return STG_E_READFAULT;
                if (n == 0) m_inputEnded = true;
                m_z.next_in = m_input;
                m_z.avail_in = static_cast<uInt>(n);
                // Counts bytes read from the file, up to one buffer more than inflate has used.
                // With the first 65,536 read, ratio 200 is exceeded from 13,107,400 given bytes
                // on.
                m_consumed += static_cast<ULONGLONG>(n);
            }
            if (m_memberEnded) {
                // After a whole member: the end of the file, or the next member.
                if (m_z.avail_in == 0 && m_inputEnded) {
                    ended = true;
                    break;
                }
                if (m_z.avail_in == 0) continue;
                // Members follow each other as one text: "ab" and "cd" read as "abcd". The reset
                // keeps the unread input, where the next member starts. Trailing bytes that are
                // not a gzip member fail as damaged data.
                if (inflateReset(&m_z) != Z_OK) return STG_E_READFAULT;
                m_memberEnded = false;
            }
            // An empty file ends here as well: it opens, but its first Read fails.
            if (m_z.avail_in == 0 && m_inputEnded) return STG_E_READFAULT;  // truncated
            int rc = inflate(&m_z, Z_NO_FLUSH);
            // zlib reports the end of a member after its checksum and length have matched.
            // Z_BUF_ERROR with no input left just asks for more.
            if (rc == Z_STREAM_END) m_memberEnded = true;
            else if (rc == Z_BUF_ERROR && m_z.avail_in == 0) continue;
            else if (rc != Z_OK) return STG_E_READFAULT;
        }
        got = want - m_z.avail_out;
        return S_OK;
    }
    ULONGLONG Consumed() const override { return m_consumed; }
    const char16_t* Source() const override { return u"GzipReader"; }

private:
    void Close() {
        Stop();
        // Only a stream that was set up may be ended; clearing the flag and the descriptor lets
        // Close run again, as it does from OpenFile and the destructor.
        if (m_inflating) inflateEnd(&m_z);
        m_inflating = false;
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    z_stream m_z{};
    bool m_inflating = false;
    bool m_inputEnded = false;
    bool m_memberEnded = false;
    ULONGLONG m_consumed = 0;
    // m_z keeps pointing into this buffer between calls, so it has to live as long as the stream
    // state.
    Bytef m_input[65536];
};

}  // namespace

namespace ulmix {

// Reads until the stream answers S_FALSE. `limit` is inclusive and tested before appending, so
// `out` does not grow past it; after a failure `out` holds what was read until then.
HRESULT ReadWholeStream(IStream* stream, ULONGLONG limit, std::string& out) {
    if (!stream) return E_POINTER;
    out.clear();
    char buffer[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        if (FAILED(hr)) return hr;
        if (out.size() + got > limit)
            return com::SetError(STG_E_DOCFILETOOLARGE, IStream::iid, nullptr, u"The data is larger than the limit.");
        out.append(buffer, got);
        if (hr == S_FALSE) return S_OK;
    }
}

}  // namespace ulmix

void RegisterArchiveClasses(ClassRegistry& registry) {
    registry.Register(CLSID_ZipArchive, u"tavoSystem.ZipArchive", MakeFactory<ZipArchive>());
    registry.Register(CLSID_GzipReader, u"tavoSystem.GzipReader", MakeFactory<GzipReader>());
}
