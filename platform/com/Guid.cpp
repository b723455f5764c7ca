/*
 * Turns GUIDs into braced text and back, and makes random ones. The text has 38 units at fixed
 * positions, so both directions rest on a pair of hex helpers: the writer moves one pointer along,
 * while the parser first checks length and punctuation, then reads at fixed offsets. The TAVO_ and
 * IID variants forward to the same two functions.
 */
#include "platform/com/Guid.h"

#include <sys/random.h>

#include <cerrno>

namespace {
constexpr char16_t kHex[] = u"0123456789ABCDEF";

// Writes the highest digit first and leaves p after the last one: 0x1F with 4 digits gives "001F".
void PutHex(char16_t*& p, uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) *p++ = kHex[(v >> (4 * i)) & 0xF];
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// At most 8 digits fit v. On failure v keeps a partial value, so callers must drop it.
bool ReadHex(const char16_t* s, int digits, uint32_t& v) {
    v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = HexValue(s[i]);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return true;
}
}  // namespace

int StringFromGUID2(REFGUID g, LPOLESTR out, int room) {
    if (!out || room < 39) return 0;
    char16_t* p = out;
    *p++ = u'{';
    PutHex(p, g.Data1, 8);
    *p++ = u'-';
    PutHex(p, g.Data2, 4);
    *p++ = u'-';
    PutHex(p, g.Data3, 4);
    *p++ = u'-';
    PutHex(p, g.Data4[0], 2);
    PutHex(p, g.Data4[1], 2);
    *p++ = u'-';
    for (int i = 2; i < 8; ++i) PutHex(p, g.Data4[i], 2);
    *p++ = u'}';
    *p = 0;
    return 39;
}

int TAVO_StringFromGUID2(REFGUID guid, LPOLESTR out, int room) { return StringFromGUID2(guid, out, room); }

HRESULT CLSIDFromString(LPCOLESTR s, CLSID* out) {
    if (!out) return E_POINTER;
    *out = GUID_NULL;
    if (!s) return E_INVALIDARG;
    // Finding an early terminator here keeps the fixed indexes below from reading past a short
    // string.
    for (int i = 0; i < 38; ++i)
        if (s[i] == 0) return E_INVALIDARG;
    if (s[38] != 0 || s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' ||
        s[19] != u'-' || s[24] != u'-')
        return E_INVALIDARG;
    // Parsing goes into a local, so a bad digit halfway leaves *out at GUID_NULL.
    GUID g{};
    uint32_t v;
    if (!ReadHex(s + 1, 8, v)) return E_INVALIDARG;
    g.Data1 = v;
    if (!ReadHex(s + 10, 4, v)) return E_INVALIDARG;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(s + 15, 4, v)) return E_INVALIDARG;
    g.Data3 = static_cast<uint16_t>(v);
    if (!ReadHex(s + 20, 2, v)) return E_INVALIDARG;
    g.Data4[0] = static_cast<uint8_t>(v);
    if (!ReadHex(s + 22, 2, v)) return E_INVALIDARG;
    g.Data4[1] = static_cast<uint8_t>(v);
    for (int i = 0; i < 6; ++i) {
        if (!ReadHex(s + 25 + 2 * i, 2, v)) return E_INVALIDARG;
        g.Data4[2 + i] = static_cast<uint8_t>(v);
    }
    *out = g;
    return S_OK;
}

HRESULT TAVO_CLSIDFromString(LPCOLESTR text, CLSID* out) { return CLSIDFromString(text, out); }
HRESULT IIDFromString(LPCOLESTR text, IID* out) { return CLSIDFromString(text, out); }

HRESULT CoCreateGuid(GUID* out) {
    if (!out) return E_POINTER;
    uint8_t bytes[16];
    size_t got = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop
    // continues from what it has.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        got += static_cast<size_t>(n);
    }
    // Byte 6 becomes the high byte of Data3, so the third text group starts with 4; byte 8 becomes
    // Data4[0], so the fourth starts with 8, 9, A or B.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1
    GUID g{};
    g.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    *out = g;
    return S_OK;
}
