// libFuzzer target of the zip reader: any bytes either open as an archive or are refused;
// the entry "replica.xml" of one that opens reads to its end or fails the read, within the
// limits; nothing crashes or leaks.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/ulmix/Archives.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string input = Utf8ToUtf16(fuzzing::WriteInputFile("input.zip", data, size));
    ComPtr<IZipArchiveRead> zip;
    if (FAILED(AfCreateInstance(CLSID_ZipArchive, zip))) std::abort();
    if (FAILED(zip->OpenArchive(input.c_str())) || FAILED(zip->OpenEntry(u"replica.xml"))) return 0;
    ComPtr<IStream> stream(zip.Get());
    if (!stream) std::abort();
    std::string out;
    HRESULT hr = ulmix::ReadWholeStream(stream.Get(), 1ull << 30, out);
    if (hr != S_OK && hr != STG_E_READFAULT && hr != STG_E_DOCFILETOOLARGE) std::abort();
    return 0;
}
