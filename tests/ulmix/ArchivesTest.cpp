/*
 * Checks how zip entries and gzip files are read through IStream, using archives built on the spot
 * with libzip and zlib and, for the failure cases, cut or altered afterwards. A test opens a file
 * with a reader from the class registry, then queries that same object for its stream. Read is
 * expected to give S_OK while data goes on, S_FALSE at the end and an error code for bad or
 * oversized data; Drain passes that last code back for comparison.
 */
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/ErrorInfo.h"
#include "platform/ulmix/Archives.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"
#include "tests/support/SettingsScope.h"

namespace {

// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A zip archive with the given entries, each compressed (deflate) or stored.
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries, bool stored = false) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
        // zip_close, so entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_GE(index, 0);
        if (stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

void MakeGzip(const std::string& path, const std::string& content) {
    gzFile f = gzopen(path.c_str(), "wb9");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, content.data(), static_cast<unsigned>(content.size())), static_cast<int>(content.size()));
    ASSERT_EQ(gzclose(f), Z_OK);
}

// Text that compresses like an ordinary document: words from a small vocabulary, not runs.
std::string Document(size_t bytes) {
    // The fixed seed gives the same text on each run. The word comes from bits 16 to 18, because
    // the low bits of such a generator repeat quickly. The first step turns 7 into 3429651764,
    // which picks word 4 and the number 764, so the text begins "12.75 764".
    static const char* words[] = {"<Record>", "<Value>", "parcel", "road ", "12.75 ", "</Value>", "river", "\n"};
    std::string s;
    unsigned seed = 7;
    while (s.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 8];
        s += std::to_string(seed % 1000);
    }
    // The loop can overshoot by part of a word or number; this cuts to the exact size.
    s.resize(bytes);
    return s;
}

ComPtr<IZipArchiveRead> NewZip() {
    ComPtr<IZipArchiveRead> zip;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(AfCreateInstance(CLSID_ZipArchive, zip), S_OK);
    return zip;
}

// Reads the whole stream; the last HRESULT of Read is the result.
HRESULT Drain(IStream* stream, std::string& out) {
    out.clear();
    char buffer[4096];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        // Appended before the result is checked, so bytes that arrive together with the end or an
        // error are kept.
        out.append(buffer, got);
        if (hr != S_OK) return hr;
    }
}

// GoogleTest builds a new fixture for each test, so file names such as a.zip can repeat between
// tests without clashing.
class Archives : public ::testing::Test {
protected:
    std::string In(const std::string& name) const { return settings.Folder() + "/" + name; }
    ScopedSettings settings;
};

TEST_F(Archives, ZipEntryReadsBackWhole) {
    const std::string text = Document(300000);
    MakeZip(In("replica.zip"), {{"other.xml", "x"}, {"replica.xml", text}});
    ComPtr<IZipArchiveRead> zip = NewZip();
    ComPtr<IStream> early;
    // The reader offers IStream only once an entry is open.
    EXPECT_EQ(zip->QueryInterface(IStream::iid, reinterpret_cast<void**>(&early)), E_NOINTERFACE);
    ASSERT_EQ(zip->OpenArchive(Utf8ToUtf16(In("replica.zip")).c_str()), S_OK);
    ASSERT_EQ(zip->OpenEntry(u"replica.xml"), S_OK);
    ComPtr<IStream> stream(zip.Get());
    ASSERT_TRUE(stream);
    // A forward seek skips; a backward one is refused and changes nothing.
    ULONGLONG at = 0;
    ASSERT_EQ(stream->Seek(100, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at, 100u);
    // From position 100 this would go to 99. The drain below proves that the position stayed at
    // 100.
    EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
    std::string got;
    EXPECT_EQ(Drain(stream.Get(), got), S_FALSE);
    EXPECT_EQ(got, text.substr(100));
    // Starts at 5 so that the 0 checked below must have been written by Read.
    ULONG n = 5;
    EXPECT_EQ(stream->Read(&at, 1, &n), S_FALSE);  // the end stays the end
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(stream->Write("a", 1, nullptr), STG_E_ACCESSDENIED);
}

TEST_F(Archives, ZipRefusals) {
    const std::string zeros(8u << 20, '\0');  // compresses a thousand to one
    MakeZip(In("a.zip"), {{"replica.xml", "<Document/>"}, {"dir/inner.xml", "x"}, {"bomb.xml", zeros}});
    // The archive with its central directory cut off.
    std::string whole = ReadFile(In("a.zip"));
    // A zip reader finds its entries through the records at the end of the file, so the loss shows
    // in OpenArchive already.
    WriteFile(In("truncated.zip"), whole.substr(0, whole.size() / 2));
    // The same entry marked encrypted in both of its headers (general-purpose bit 0).
    MakeZip(In("locked.zip"), {{"replica.xml", "<Document/>"}});
    std::string locked = ReadFile(In("locked.zip"));
    ASSERT_EQ(locked.compare(0, 4, "PK\x03\x04"), 0);
    // In the local header the flags follow a 4-byte signature and a 2-byte version, at offset 6.
    // The central record has one more 2-byte version field, which moves them to offset 8.
    locked[6] |= 1;
    size_t central = locked.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    locked[central + 8] |= 1;
    WriteFile(In("locked.zip"), locked);

    struct Case {
        const char* file;
        const char16_t* entry;
        HRESULT open;
        HRESULT entryResult;
    } cases[] = {
        {"missing.zip", u"replica.xml", STG_E_FILENOTFOUND, S_OK},
        {"truncated.zip", u"replica.xml", STG_E_INVALIDHEADER, S_OK},
        {"a.zip", u"none.xml", S_OK, STG_E_FILENOTFOUND},
        {"a.zip", u"Replica.xml", S_OK, STG_E_FILENOTFOUND},  // names match exactly
        {"a.zip", u"inner.xml", S_OK, STG_E_FILENOTFOUND},    // folders count
        {"locked.zip", u"replica.xml", S_OK, STG_E_ACCESSDENIED},
        {"a.zip", u"bomb.xml", S_OK, STG_E_DOCFILETOOLARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + Utf16ToUtf8(c.entry));
        ComPtr<IZipArchiveRead> zip = NewZip();
        ASSERT_EQ(zip->OpenArchive(Utf8ToUtf16(In(c.file)).c_str()), c.open);
        if (FAILED(c.open)) {
            // Without an open archive the entry result in the table is not used; OpenEntry must
            // report the wrong call order instead.
            EXPECT_EQ(zip->OpenEntry(c.entry), E_UNEXPECTED);
            continue;
        }
        EXPECT_EQ(zip->OpenEntry(c.entry), c.entryResult);
        // A refused entry must leave the reader without a stream, so the query for one gives null.
        ComPtr<IStream> stream(zip.Get());
        EXPECT_FALSE(stream);
        ComPtr<IErrorInfo> info;
        // S_OK means that an error object was set on this thread; S_FALSE would mean there was
        // none.
        EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
    }
}

TEST_F(Archives, ZipWithDamagedDataFailsTheRead) {
    const std::string text = Document(200000);
    // Stored entries keep their bytes as they are, so a piece of the text can be found in the
    // archive and changed.
    MakeZip(In("stored.zip"), {{"replica.xml", text}}, /*stored=*/true);
    std::string bytes = ReadFile(In("stored.zip"));
    size_t at = bytes.find(text.substr(150000, 64));
    ASSERT_NE(at, std::string::npos);
    // One flipped bit leaves lengths and headers intact, so opening still succeeds and only the
    // entry's checksum can reveal the damage, while the data is read.
    bytes[at] ^= 0x20;
    WriteFile(In("stored.zip"), bytes);
    ComPtr<IZipArchiveRead> zip = NewZip();
    ASSERT_EQ(zip->OpenArchive(Utf8ToUtf16(In("stored.zip")).c_str()), S_OK);
    ASSERT_EQ(zip->OpenEntry(u"replica.xml"), S_OK);
    ComPtr<IStream> stream(zip.Get());
    std::string got;
    EXPECT_EQ(Drain(stream.Get(), got), STG_E_READFAULT);
    char c;
    EXPECT_EQ(stream->Read(&c, 1, nullptr), STG_E_READFAULT);  // the failure stays
}

// The limit is inclusive: 1000 bytes pass and 1001 are refused. The refusal comes from OpenEntry,
// before anything is read, and the same reader can be asked for a second entry.
TEST_F(Archives, ZipLimitComesFromTheSettings) {
    settings.Write("[Decompression]\nMaxBytes = 1000\n");
    MakeZip(In("a.zip"), {{"small.xml", std::string(1000, 'a')}, {"large.xml", std::string(1001, 'a')}});
    ComPtr<IZipArchiveRead> zip = NewZip();
    ASSERT_EQ(zip->OpenArchive(Utf8ToUtf16(In("a.zip")).c_str()), S_OK);
    EXPECT_EQ(zip->OpenEntry(u"small.xml"), S_OK);
    EXPECT_EQ(zip->OpenEntry(u"large.xml"), STG_E_DOCFILETOOLARGE);
}

TEST_F(Archives, Gzip) {
    const std::string text = Document(500000);
    MakeGzip(In("doc.gz"), text);
    std::string gz = ReadFile(In("doc.gz"));
    // Two members one after the other read as one stream.
    MakeGzip(In("second.gz"), "tail");
    WriteFile(In("two.gz"), gz + ReadFile(In("second.gz")));
    // A gzip member ends with an 8-byte trailer of checksum and length, so cutting 20 bytes also
    // removes the last 12 bytes before it.
    WriteFile(In("truncated.gz"), gz.substr(0, gz.size() - 20));
    std::string damaged = gz;
    damaged[damaged.size() / 2] ^= 0x55;
    WriteFile(In("damaged.gz"), damaged);
    // zlib's own gzread passes data without a gzip header through unchanged; this reader has to
    // fail on it.
    WriteFile(In("plain.gz"), text.substr(0, 1000));
    MakeGzip(In("bomb.gz"), std::string(64u << 20, '\0'));

    struct Case {
        const char* file;
        HRESULT result;
        std::string expected;
    } cases[] = {
        {"doc.gz", S_FALSE, text},
        {"two.gz", S_FALSE, text + "tail"},
        {"truncated.gz", STG_E_READFAULT, ""},
        {"damaged.gz", STG_E_READFAULT, ""},
        {"plain.gz", STG_E_READFAULT, ""},
        {"bomb.gz", STG_E_DOCFILETOOLARGE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ComPtr<IGzipRead> reader;
        ASSERT_EQ(AfCreateInstance(CLSID_GzipReader, reader), S_OK);
        // Opening succeeds even for the bad files; their faults show only in Read.
        ASSERT_EQ(reader->OpenFile(Utf8ToUtf16(In(c.file)).c_str()), S_OK);
        ComPtr<IStream> stream(reader.Get());
        ASSERT_TRUE(stream);
        std::string got;
        EXPECT_EQ(Drain(stream.Get(), got), c.result);
        if (c.result == S_FALSE) {
            EXPECT_EQ(got, c.expected);
        } else {
            // Some output may come before the error, so its content is not compared. For the 64
            // MiB bomb the bound proves that reading stopped before the end.
            EXPECT_LT(got.size(), 64u << 20);
        }
    }
    ComPtr<IGzipRead> reader;
    ASSERT_EQ(AfCreateInstance(CLSID_GzipReader, reader), S_OK);
    EXPECT_EQ(reader->OpenFile(Utf8ToUtf16(In("none.gz")).c_str()), STG_E_FILENOTFOUND);
}

TEST_F(Archives, ReadWholeStreamKeepsToItsLimit) {
    MakeGzip(In("doc.gz"), "0123456789");
    // The content is 10 bytes long, so a limit of 10 just fits and 9 is one too few.
    for (ULONGLONG limit : {10ull, 9ull}) {
        ComPtr<IGzipRead> reader;
        ASSERT_EQ(AfCreateInstance(CLSID_GzipReader, reader), S_OK);
        ASSERT_EQ(reader->OpenFile(Utf8ToUtf16(In("doc.gz")).c_str()), S_OK);
        ComPtr<IStream> stream(reader.Get());
        std::string out;
        EXPECT_EQ(ulmix::ReadWholeStream(stream.Get(), limit, out), limit == 10 ? S_OK : STG_E_DOCFILETOOLARGE);
        if (limit == 10) {
            EXPECT_EQ(out, "0123456789");
        }
    }
}

}  // namespace
