// The vocabulary of geodatabase documents (GdbXml.h): element and attribute names, the
// texts of enumeration values, and the text form of field values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/ulmix/XmlUtils.h"

struct ISpatialReference;

namespace gdb::xmldoc {

inline constexpr char16_t kNamespace[] = u"urn:quorvel:geodatabase-document:1";
inline constexpr const char* kRoot = "GeodatabaseDocument";
inline constexpr const char* kVersion = "1";

// The enumerations a document names by text. The replica texts and the dataset and geometry
// types are those the replica service writes into replica documents.
enum class Enum { DatasetType, ReplicaRole, AccessType, ReplicaState, ModelType, GeometryType, FieldType };
// Null for a value without text.
const char16_t* EnumText(Enum kind, LONG value);
// False for a text that names no value.
bool EnumValue(Enum kind, std::u16string_view text, LONG& value);

// Writes one value element ("V") of a field of the type: its text, base64 for shapes (ISO
// WKB), blobs and text XML cannot hold (UTF-16LE, attribute enc="utf16"), null="1" for NULL.
HRESULT WriteValue(XmlUtils::XmlWriter& writer, tavoFieldType type, const VARIANT& value);
// Reads a value element back; E_INVALIDARG with what was wrong in `why`.
HRESULT ReadValue(const XmlUtils::XmlElement& element, tavoFieldType type, ISpatialReference* sr, VARIANT* value,
                  std::string& why);

// Every failure leaves error info: the thread's own when a step set one, else one for hr
// with the text (E_OUTOFMEMORY: the standard one).
HRESULT WithErrorInfo(HRESULT hr, REFIID iid, const char16_t* text);

// Strict base64 (no blanks inside, padding required).
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out);

}  // namespace gdb::xmldoc
