// libFuzzer target of the gzip reader: any bytes read to their end or fail the read (damaged,
// truncated, past the limits); nothing crashes or leaks.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/ulmix/Archives.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string input = Utf8ToUtf16(fuzzing::WriteInputFile("input.gz", data, size));
    ComPtr<IGzipRead> reader;
    if (FAILED(AfCreateInstance(CLSID_GzipReader, reader))) std::abort();
    if (FAILED(reader->OpenFile(input.c_str()))) std::abort();
    ComPtr<IStream> stream(reader.Get());
    if (!stream) std::abort();
    std::string out;
    HRESULT hr = ulmix::ReadWholeStream(stream.Get(), 1ull << 30, out);
    if (hr != S_OK && hr != STG_E_READFAULT && hr != STG_E_DOCFILETOOLARGE) std::abort();
    return 0;
}
