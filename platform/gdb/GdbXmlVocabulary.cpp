/*
 * Converts field values and enumeration values to and from the text used in XML documents.
 * WriteValue and ReadValue are mirror images: one puts a VARIANT into a V element, the other
 * rebuilds a VARIANT from it. The element does not carry its field type, so the caller must pass
 * the reader the type the value was written with. Binary content and text that XML cannot hold
 * travel as base64, which DecodeBase64 undoes. The enumeration lookups search constant tables, and
 * nothing here keeps state between calls.
 */
#include "platform/gdb/internal/GdbXmlVocabulary.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Guard.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/MemoryBlob.h"
#include "platform/geometry/Wkb.h"
#include "platform/gdb/internal/Values.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace gdb::xmldoc {

namespace {

struct Named {
    LONG value;
    const char16_t* text;
};

// The values have gaps (17 is followed by 22, 29 and 41), so lookups compare the value field and
// must not use it as an index.
constexpr Named kDatasetTypes[] = {
    {1, u"tavoDTAny"}, {2, u"tavoDTContainer"}, {3, u"tavoDTGeo"}, {4, u"tavoDTFeatureDataset"},
    {5, u"tavoDTFeatureClass"}, {6, u"tavoDTPlanarGraph"}, {7, u"tavoDTGeometricNetwork"}, {8, u"tavoDTTopology"},
    {9, u"tavoDTText"}, {10, u"tavoDTTable"}, {11, u"tavoDTRelationshipClass"}, {12, u"tavoDTRasterDataset"},
    {13, u"tavoDTRasterBand"}, {14, u"tavoDTTin"}, {15, u"tavoDTCadDrawing"}, {16, u"tavoDTRasterCatalog"},
    {17, u"tavoDTToolbox"}, {22, u"tavoDTCadastralFabric"}, {29, u"tavoDTMosaicDataset"}, {41, u"tavoDTBIMFile"},
};
constexpr Named kRoles[] = {{0, u"tavoReplicaRoleChild"}, {1, u"tavoReplicaRoleParent"}};
constexpr Named kAccess[] = {{0, u"tavoReplicaAccessNone"}, {1, u"tavoReplicaChildReadOnly"},
                             {2, u"tavoReplicaParentReadOnly"}, {3, u"tavoReplicaBothReadWrite"},
                             {4, u"tavoReplicaParentOrChildReadOnly"}};
// The values are 1, 2 and 4, but a lookup matches one whole value: 3 has no text, although it is 1
// and 2 combined.
constexpr Named kStates[] = {{1, u"tavoReplicaStateSendingData"}, {2, u"tavoReplicaStateWaitingForData"},
                             {4, u"tavoReplicaStateSendingAcknowledgment"}};
constexpr Named kModels[] = {{1, u"tavoModelTypeSimple"}, {2, u"tavoModelTypeFullGeodatabase"}};
constexpr Named kGeometries[] = {
    {0, u"tavoGeometryNull"}, {1, u"tavoGeometryPoint"}, {2, u"tavoGeometryMultipoint"}, {3, u"tavoGeometryPolyline"},
    {4, u"tavoGeometryPolygon"}, {5, u"tavoGeometryEnvelope"}, {6, u"tavoGeometryPath"}, {7, u"tavoGeometryAny"},
    {9, u"tavoGeometryMultiPatch"}, {11, u"tavoGeometryRing"}, {13, u"tavoGeometryLine"},
    {14, u"tavoGeometryCircularArc"}, {15, u"tavoGeometryBezier3Curve"}, {16, u"tavoGeometryEllipticArc"},
    {17, u"tavoGeometryBag"}, {18, u"tavoGeometryTriangleStrip"}, {19, u"tavoGeometryTriangleFan"},
    {20, u"tavoGeometryRay"}, {21, u"tavoGeometrySphere"}, {22, u"tavoGeometryTriangles"},
};
// There is no entry for 9, so EnumText returns null for it and EnumValue cannot produce it.
constexpr Named kFieldTypes[] = {
    {0, u"tavoFieldTypeSmallInteger"}, {1, u"tavoFieldTypeInteger"}, {2, u"tavoFieldTypeSingle"},
    {3, u"tavoFieldTypeDouble"}, {4, u"tavoFieldTypeString"}, {5, u"tavoFieldTypeDate"}, {6, u"tavoFieldTypeOID"},
    {7, u"tavoFieldTypeGeometry"}, {8, u"tavoFieldTypeBlob"}, {10, u"tavoFieldTypeGUID"},
    {11, u"tavoFieldTypeGlobalID"},
};

// The length is deduced from the array type, so adding a row to a table needs no change elsewhere.
template <size_t N>
std::pair<const Named*, size_t> Span(const Named (&table)[N]) {
    return {table, N};
}

std::pair<const Named*, size_t> TableOf(Enum kind) {
    switch (kind) {
        case Enum::DatasetType: return Span(kDatasetTypes);
        case Enum::ReplicaRole: return Span(kRoles);
        case Enum::AccessType: return Span(kAccess);
        case Enum::ReplicaState: return Span(kStates);
        case Enum::ModelType: return Span(kModels);
        case Enum::GeometryType: return Span(kGeometries);
        case Enum::FieldType: return Span(kFieldTypes);
    }
    // Reached for a kind outside the enumeration; the zero length makes both lookups end without a
    // match.
    return {nullptr, 0};
}


// Gives -1 for a character outside the alphabet. That includes '=', because padding depends on
// position and DecodeBase64 handles it before asking here.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Marks a fault in the document: E_INVALIDARG together with a reason. Failures that are not the
// document's, such as lack of memory, are returned without touching why.
HRESULT Fail(std::string& why, const char* text) {
    why = text;
    return E_INVALIDARG;
}

// Accepts a decimal number that fills the whole text and lies within min and max; out is left
// alone on failure. The limit of 20 characters just fits the longest 64-bit value,
// -9223372036854775808.
bool ParseInteger(const std::string& text, LONGLONG min, LONGLONG max, LONGLONG& out) {
    if (text.empty() || text.size() > 20) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    LONGLONG v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

bool ParseDouble(const std::string& text, double& out) {
    if (text.empty() || text.size() > 40) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The finite test refuses "inf" and "nan", which strtod parses, and also "1e999", which
    // overflows to infinity. Unlike ParseInteger, this has already written out when it refuses.
    return *end == '\0' && std::isfinite(out);
}

}  // namespace

// Makes sure a failure leaves with error information: what a deeper call has set is kept, and text
// is used when there is none.
HRESULT WithErrorInfo(HRESULT hr, REFIID iid, const char16_t* text) {
    if (SUCCEEDED(hr)) return hr;
    if (hr == E_OUTOFMEMORY) return com::OutOfMemory(iid);
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        // GetErrorInfo takes the object off the thread, so it is put back for the caller to find.
        SetErrorInfo(0, info);
        return hr;
    }
    return gdb::Fail(hr, iid, text);
}

// Returns a pointer into the constant tables, which nobody frees, or null for a value that is not
// listed.
const char16_t* EnumText(Enum kind, LONG value) {
    auto [table, n] = TableOf(kind);
    for (size_t i = 0; i < n; ++i)
        if (table[i].value == value) return table[i].text;
    return nullptr;
}

// The match is exact, including case; value keeps its old content when the text is unknown.
bool EnumValue(Enum kind, std::u16string_view text, LONG& value) {
    auto [table, n] = TableOf(kind);
    for (size_t i = 0; i < n; ++i)
        if (text == table[i].text) {
            value = table[i].value;
            return true;
        }
    return false;
}

// Strict decoding: the length must be a multiple of 4, and line breaks or spaces fail. Empty text
// gives an empty result and true. On failure out may hold the groups decoded so far.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        int s[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + static_cast<size_t>(k)];
            // Padding counts only in the last two places of the final group. Once one is seen, the
            // next branch refuses an ordinary character, so "QQ=A" fails.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                s[k] = 0;
                ++pad;
            } else if (pad || (s[k] = Sextet(c)) < 0) {
                return false;
            }
        }
        // Four 6-bit values make 24 bits. "QUI=" gives 16, 20, 8 and a padded 0, so v is 0x414200;
        // with pad at 1 the bytes 0x41 and 0x42 are kept and the last is dropped.
        uint32_t v = (static_cast<uint32_t>(s[0]) << 18) | (static_cast<uint32_t>(s[1]) << 12) |
                     (static_cast<uint32_t>(s[2]) << 6) | static_cast<uint32_t>(s[3]);
        out.push_back(static_cast<uint8_t>(v >> 16));
        if (pad < 2) out.push_back(static_cast<uint8_t>(v >> 8));
        if (pad < 1) out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// Writes one V element. Each early error return after StartElement leaves the element open, so the
// caller cannot carry on with the document after a failure.
HRESULT WriteValue(XmlUtils::XmlWriter& w, tavoFieldType type, const VARIANT& v) {
    HRESULT hr = w.StartElement("V");
    if (FAILED(hr)) return hr;
    // Both VT_NULL and VT_EMPTY become null="1", so an empty variant is read back as VT_NULL.
    if (v.vt == VT_NULL || v.vt == VT_EMPTY) {
        hr = w.Attribute("null", "1");
        return SUCCEEDED(hr) ? w.EndElement() : hr;
    }
    char number[40];
    switch (type) {
        case tavoFieldTypeSmallInteger:
        case tavoFieldTypeInteger:
        case tavoFieldTypeOID: {
            // A variant that is neither VT_I8 nor VT_I2 is read through lVal, so the caller must
            // supply a 32-bit integer in that case.
            LONGLONG n = v.vt == VT_I8 ? v.llVal : v.vt == VT_I2 ? v.iVal : v.lVal;
            hr = w.Text(Utf8ToUtf16(std::to_string(n)));
            break;
        }
        case tavoFieldTypeSingle:
            // Nine significant digits bring a float back exactly, and the 17 used below do the
            // same for a double.
            std::snprintf(number, sizeof number, "%.9g", static_cast<double>(v.fltVal));
            hr = w.Text(Utf8ToUtf16(number));
            break;
        case tavoFieldTypeDouble:
            std::snprintf(number, sizeof number, "%.17g", v.dblVal);
            hr = w.Text(Utf8ToUtf16(number));
            break;
        case tavoFieldTypeDate: {
            char16_t text[24];
            if (!DateToText(v.date, text)) return E_INVALIDARG;
            // The buffer holds 23 characters and a terminator; ReadValue insists on exactly 23.
            hr = w.Text(std::u16string_view(text, 23));
            break;
        }
        case tavoFieldTypeString:
        case tavoFieldTypeGUID:
        case tavoFieldTypeGlobalID: {
            // The length comes from the BSTR, so embedded zero characters survive. A null BSTR is
            // written as empty text, not as a null value.
            std::u16string_view text(v.bstrVal ? v.bstrVal : u"", v.bstrVal ? SysStringLen(v.bstrVal) : 0);
            if (XmlUtils::IsXmlText(text)) {
                hr = w.Text(text);
            } else {
                std::vector<uint8_t> bytes;
                // Low byte first, whatever the machine's own order: the character 0x0001 becomes
                // 01 00, or "AQA=" in base64. ReadValue joins the pairs in the same order.
                for (char16_t c : text) {
                    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
                    bytes.push_back(static_cast<uint8_t>(c >> 8));
                }
                hr = w.Attribute("enc", "utf16");
                if (SUCCEEDED(hr)) hr = w.Base64(bytes.data(), bytes.size());
            }
            break;
        }
        case tavoFieldTypeGeometry: {
            ComPtr<IGeometry> shape(v.punkVal);
            std::vector<uint8_t> wkb;
            // With no shape, hr still holds the success of StartElement, so the conditional turns
            // that case into E_INVALIDARG.
            if (!shape || FAILED(hr = geometry::ExportToWkb(shape, wkb))) return FAILED(hr) ? hr : E_INVALIDARG;
            hr = w.Base64(wkb.data(), wkb.size());
            break;
        }
        case tavoFieldTypeBlob: {
            ComPtr<IMemoryBlob> blob(v.punkVal);
            void* data = nullptr;
            ULONG size = 0;
            if (!blob || FAILED(hr = blob->GetRawData(&data, &size))) return FAILED(hr) ? hr : E_INVALIDARG;
            hr = w.Base64(static_cast<const uint8_t*>(data), size);
            break;
        }
        default:
            return E_NOTIMPL;
    }
    return SUCCEEDED(hr) ? w.EndElement() : hr;
}

// VariantInit overwrites out without releasing it, so the caller must not pass a variant that
// still owns something. A malformed value gives E_INVALIDARG with a reason in why.
HRESULT ReadValue(const XmlUtils::XmlElement& e, tavoFieldType type, ISpatialReference* sr, VARIANT* out, std::string& why) {
    VariantInit(out);
    if (e.Name() != "V") return Fail(why, "a row holds an element other than V");
    std::string flag;
    if (e.Attribute("null", flag)) {
        // The attribute's presence decides, and "1" is its sole accepted value; null="0" is an
        // error, not a way to say that a value follows.
        if (flag != "1" || e.FirstChild() || !e.TextUtf8().empty()) return Fail(why, "a null value is not empty");
        out->vt = VT_NULL;
        return S_OK;
    }
    if (e.FirstChild()) return Fail(why, "a value holds an element");
    const std::string text = e.TextUtf8();
    std::string enc;
    const bool utf16 = e.Attribute("enc", enc);
    // The enc attribute is accepted for the three types that WriteValue may encode as UTF-16;
    // elsewhere it is refused instead of ignored.
    if (utf16 && (enc != "utf16" || (type != tavoFieldTypeString && type != tavoFieldTypeGUID && type != tavoFieldTypeGlobalID)))
        return Fail(why, "a value has an unknown encoding");
    LONGLONG n = 0;
    switch (type) {
        case tavoFieldTypeSmallInteger:
            if (!ParseInteger(text, -32768, 32767, n)) return Fail(why, "a small integer is not valid");
            out->vt = VT_I2;
            out->iVal = static_cast<SHORT>(n);
            return S_OK;
        case tavoFieldTypeInteger:
            if (!ParseInteger(text, INT32_MIN, INT32_MAX, n)) return Fail(why, "an integer is not valid");
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(n);
            return S_OK;
        case tavoFieldTypeOID:
            // Object ids start at 1, so zero and negative numbers are refused.
            if (!ParseInteger(text, 1, INT64_MAX, n)) return Fail(why, "an object id is not valid");
            out->vt = VT_I8;
            out->llVal = n;
            return S_OK;
        case tavoFieldTypeSingle:
        case tavoFieldTypeDouble: {
            double d = 0;
            if (!ParseDouble(text, d)) return Fail(why, "a number is not valid");
            // Both types come back as VT_R8; a single is not narrowed to VT_R4 here.
            out->vt = VT_R8;
            out->dblVal = d;
            return S_OK;
        }
        case tavoFieldTypeDate: {
            std::u16string t = Utf8ToUtf16(text);
            DATE d = 0;
            if (t.size() != 23 || !TextToDate(t.data(), t.size(), &d)) return Fail(why, "a date is not valid");
            out->vt = VT_DATE;
            out->date = d;
            return S_OK;
        }
        case tavoFieldTypeString:
        case tavoFieldTypeGUID:
        case tavoFieldTypeGlobalID: {
            std::u16string t;
            if (utf16) {
                std::vector<uint8_t> bytes;
                if (!DecodeBase64(text, bytes) || bytes.size() % 2) return Fail(why, "an encoded text is not valid");
                for (size_t i = 0; i < bytes.size(); i += 2) t.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
            } else {
                t = Utf8ToUtf16(text);
            }
            // Set before the allocation: if that fails, out is a VT_BSTR with a null pointer,
            // which VariantClear accepts. Empty text gives an empty BSTR, not a null variant.
            out->vt = VT_BSTR;
            out->bstrVal = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
            return out->bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        case tavoFieldTypeGeometry: {
            std::vector<uint8_t> wkb;
            if (!DecodeBase64(text, wkb)) return Fail(why, "a shape is not valid base64");
            ComPtr<IGeometry> shape;
            // The import's own result is replaced by E_INVALIDARG, so a bad shape is reported as a
            // fault of the document.
            if (FAILED(geometry::ImportFromWkb(wkb.data(), wkb.size(), sr, &shape)) || !shape) return Fail(why, "a shape is not valid");
            out->vt = VT_UNKNOWN;
            // Detach passes the reference to the variant, and clearing the variant releases it.
            out->punkVal = shape.Detach();
            return S_OK;
        }
        case tavoFieldTypeBlob: {
            std::vector<uint8_t> bytes;
            // The size limit keeps the cast to ULONG below from losing bits.
            if (!DecodeBase64(text, bytes) || bytes.size() > 0x7FFFFFFF) return Fail(why, "a blob is not valid base64");
            ComPtr<IMemoryBlob> blob;
            HRESULT hr = AfCreateInstance(CLSID_MemoryBlob, nullptr, CLSCTX_ALL, IMemoryBlob::iid, reinterpret_cast<void**>(&blob));
            if (FAILED(hr)) return hr;
            if (FAILED(hr = blob->ImportFromMemory(bytes.data(), static_cast<ULONG>(bytes.size())))) return hr;
            out->vt = VT_UNKNOWN;
            // The temporary takes a reference of its own for the variant, while blob gives up its
            // reference on leaving the scope.
            out->punkVal = ComPtr<IUnknown>(blob.Get()).Detach();
            return S_OK;
        }
        default:
            return Fail(why, "a field type has no values in documents");
    }
}

}  // namespace gdb::xmldoc
