// libFuzzer target of the conversions between UTF-8 and UTF-16. The bytes are read as
// UTF-8 and, in pairs, as little-endian 16-bit units. The strict forms accept exactly the
// well-formed texts, which then go back unit for unit and agree with the lossy forms;
// refused input leaves the value alone, and the offset they report starts the first part
// that the lossy form replaces by U+FFFD.
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/ulmix/Text.h"

namespace {

// In and Out are the two string kinds; Strict, Back and Lossy are the conversions.
template <typename Out, typename In, typename Strict, typename Back, typename Lossy>
void Check(In in, Strict strict, Back back, Lossy lossyOf) {
    const Out lossy = lossyOf(in);
    const Out before(1, 'u');
    Out out = before;
    size_t at = 0;
    if (strict(in, out, &at)) {
        std::basic_string<typename In::value_type> again;
        if (out != lossy || !back(out, again, nullptr) || again != in) std::abort();
        return;
    }
    // What comes before the offset is well formed and converts as the lossy form does; the
    // lossy form's next unit or byte is the start of U+FFFD ("\xEF" in UTF-8).
    Out prefix;
    if (out != before || at >= in.size() || !strict(in.substr(0, at), prefix, nullptr) ||
        lossy.compare(0, prefix.size(), prefix) != 0 || lossy.size() <= prefix.size())
        std::abort();
    const auto next = static_cast<char32_t>(static_cast<std::make_unsigned_t<typename Out::value_type>>(lossy[prefix.size()]));
    if (next != (sizeof(typename Out::value_type) == 1 ? 0xEFu : 0xFFFDu)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check<std::u16string>(bytes, Utf8ToUtf16Strict, Utf16ToUtf8Strict, Utf8ToUtf16);
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    Check<std::string>(std::u16string_view(units), Utf16ToUtf8Strict, Utf8ToUtf16Strict, Utf16ToUtf8);
    return 0;
}
