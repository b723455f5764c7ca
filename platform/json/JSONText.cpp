/*
 * Turns single values into JSON text at the end of a string the caller owns, keeping no state
 * between calls. Numbers are formatted as ASCII in a stack buffer and then widened to UTF-16,
 * while strings are walked unit by unit, each unit being copied or escaped. Commas, colons and
 * brackets are left to the caller.
 */
#include "platform/json/JSONText.h"

#include <charconv>
#include <cmath>
#include <new>

#include "platform/com/ErrorInfo.h"

namespace json {

namespace {

constexpr char16_t c_hex[] = u"0123456789ABCDEF";

void AppendEscape(std::u16string& out, char16_t unit) {
    char16_t escape[6] = {u'\\', u'u', c_hex[(unit >> 12) & 0xF], c_hex[(unit >> 8) & 0xF], c_hex[(unit >> 4) & 0xF],
                          c_hex[unit & 0xF]};
    out.append(escape, 6);
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendAscii(std::u16string& out, const char* first, const char* last) {
    for (const char* p = first; p != last; ++p) out.push_back(static_cast<char16_t>(*p));
}

}  // namespace

void AppendString(std::u16string& out, std::u16string_view text) {
    out.push_back(u'"');
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        switch (u) {
            case u'"': out.append(u"\\\""); continue;
            case u'\\': out.append(u"\\\\"); continue;
            case u'\b': out.append(u"\\b"); continue;
            case u'\f': out.append(u"\\f"); continue;
            case u'\n': out.append(u"\\n"); continue;
            case u'\r': out.append(u"\\r"); continue;
            case u'\t': out.append(u"\\t"); continue;
            default: break;
        }
        if (u < 0x20 || u == 0x2028 || u == 0x2029) {
            AppendEscape(out, u);
        } else if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
            // Both halves are taken in one step; otherwise the low half would come round alone and
            // be escaped as unpaired.
            out.push_back(u);
            out.push_back(text[++i]);
        } else if (IsHigh(u) || IsLow(u)) {
            AppendEscape(out, u);
        } else {
            out.push_back(u);
        }
    }
    out.push_back(u'"');
}

void AppendInteger(std::u16string& out, LONGLONG value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    AppendAscii(out, buffer, result.ptr);
}

bool AppendDouble(std::u16string& out, double value) {
    if (!std::isfinite(value)) return false;
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    AppendAscii(out, buffer, result.ptr);
    bool looksIntegral = true;
    // 1.0 is formatted as 1 and needs the suffix, while 1e+22 contains an e and already reads as a
    // double.
    for (const char* p = buffer; p != result.ptr; ++p)
        if (*p == '.' || *p == 'e') looksIntegral = false;
    if (looksIntegral) out.append(u".0");
    return true;
}

HRESULT ReportError(HRESULT hr, REFIID iid, LPCOLESTR source, std::u16string_view description) {
    return com::SetError(hr, iid, source, description);
}

}  // namespace json
