// The text of a fuzz input: UTF-8 (invalid sequences become U+FFFD), or, when the first
// byte is 0, the 16-bit units of the rest (little-endian), so that seeds stay readable and
// the fuzzer still reaches every 16-bit text, lone surrogates and NUL units included.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/ulmix/Text.h"

namespace fuzzing {

inline std::u16string TextOf(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 0) {
        std::u16string text;
        for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        return text;
    }
    return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
}

// Writes the input into the file `name` of a private folder made once per process and
// returns the file's path.
inline std::string WriteInputFile(const char* name, const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char path[] = "/tmp/fuzz-input-XXXXXX";
        if (!mkdtemp(path)) std::abort();
        return std::string(path);
    }();
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    return path;
}

}  // namespace fuzzing
