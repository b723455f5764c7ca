/*
 * Loads translated messages from a text file in the folder named by the settings and makes a
 * module record of them. LoadLocalizedRes finds and reads the file, creates the record, and has
 * ParseMessages fill its string table by number, with Unescape decoding each text. Without a
 * folder, a readable file or a record the answer is null; lines that cannot be used are skipped
 * without failing the load.
 */
#include "platform/ulmix/Locale.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ulmix/Settings.h"
#include "platform/ulmix/Text.h"

namespace TAVOLocale {
namespace {

std::u16string Unescape(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            char16_t e = text[++i];
            switch (e) {
                case u't': out.push_back(u'\t'); continue;
                case u'n': out.push_back(u'\n'); continue;
                case u'r': out.push_back(u'\r'); continue;
                case u'\\': out.push_back(u'\\'); continue;
                default: out.push_back(u'\\'); break;
            }
            c = e;
        }
        out.push_back(c);
    }
    return out;
}

// Each message is a decimal number, a tab and the text, one to a line. Blank lines and those
// starting with '#' are passed over.
void ParseMessages(const std::string& bytes, ModuleRecord& module) {
    std::u16string text = Utf8ToUtf16(bytes);
    if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(u'\n', pos);
        if (end == std::u16string::npos) end = text.size();
        std::u16string_view line = std::u16string_view(text).substr(pos, end - pos);
        pos = end + 1;
        // The file is read in binary mode, so lines ending in CR LF still carry their CR here.
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        if (line.empty() || line.front() == u'#') continue;
        size_t tab = line.find(u'\t');
        if (tab == 0 || tab == std::u16string_view::npos || tab > 9) continue;
        uint64_t id = 0;
        bool digits = true;
        for (char16_t c : line.substr(0, tab)) {
            if (c < u'0' || c > u'9') {
                digits = false;
                break;
            }
            id = id * 10 + (c - u'0');
        }
        if (!digits || id > UINT32_MAX) continue;
        // Only the first tab separates; later ones stay in the text. When a number occurs twice,
        // the later line wins.
        module.strings[static_cast<UINT>(id)] = Unescape(line.substr(tab + 1));
    }
}

}  // namespace

HMODULE LoadLocalizedRes(HMODULE library) {
    std::u16string folder = Settings::GetText(u"Locale", u"Folder");
    if (folder.empty()) return nullptr;
    std::filesystem::path file = std::filesystem::path(Utf16ToUtf8(folder)) / "messages.txt";
    std::error_code ec;
    // The error_code form answers false for a missing or unreachable path where the other overload
    // could throw.
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return nullptr;
    // The record is named after the library, or just ".messages" when library is null.
    HMODULE module = CreateModuleRecord((library ? library->name : std::string()) + ".messages", file.string());
    if (!module) return nullptr;
    // The count of messages is not checked, so an empty file still gives a module, with no strings
    // added.
    ParseMessages(bytes.str(), *module);
    return module;
}

}  // namespace TAVOLocale
