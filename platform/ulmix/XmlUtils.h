// XML through libxml2: a writer of UTF-8 documents into a file it creates itself (or into
// memory), and a reader of outside documents that never loads anything: no network, no
// DTD, no entity of its own, no document type at all, with caps on size and depth.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"
#include "platform/ulmix/String.h"

// Something is at the path already (it is left untouched).
inline constexpr HRESULT XML_E_FILE_EXISTS = MakeHResult(0x80070050);

namespace XmlUtils {

class QUORVEL_API XmlWriter {
public:
    XmlWriter();
    // A file this writer created and did not finish (Finish or WriteRaw) is removed.
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // Creates the file (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0644) and, with startDocument, starts
    // the document in it (without, WriteRaw fills it): XML_E_FILE_EXISTS when the path
    // names anything already, E_ACCESSDENIED when it cannot be made. Created() then tells
    // that this writer made it.
    HRESULT CreateFile(const std::u16string& path, bool startDocument = true);
    // Starts the document in memory (Memory() once finished).
    HRESULT CreateInMemory();
    bool Created() const noexcept { return m_created; }

    HRESULT StartElement(const char* name);
    HRESULT Attribute(const char* name, std::u16string_view value);
    HRESULT Attribute(const char* name, const char* value);
    HRESULT Text(std::u16string_view text);
    HRESULT Base64(const uint8_t* data, size_t size);
    HRESULT EndElement();
    // Ends the document and writes it out; the file is closed.
    HRESULT Finish();
    const std::string& Memory() const noexcept { return m_memory; }
    // Writes bytes of a document made elsewhere into the created file, and closes it.
    HRESULT WriteRaw(const std::string& bytes);
    // Removes the file this writer created (nothing else); for failures.
    void Discard() noexcept;

private:
    HRESULT StartDocument();
    static int WriteCallback(void* self, const char* data, int size);
    static int CloseCallback(void* self);
    HRESULT Check(int rc);
    void CloseFile() noexcept;

    void* m_writer = nullptr;  // xmlTextWriterPtr
    int m_fd = -1;
    bool m_created = false;
    bool m_done = false;
    bool m_failed = false;
    std::string m_path;
    std::string m_memory;
    bool m_inMemory = false;
};

// The text form XML can carry: false when the text holds a unit XML 1.0 cannot (control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF, unpaired
// surrogates).
QUORVEL_API bool IsXmlText(std::u16string_view text);

struct Limits {
    size_t maxBytes = size_t{1} << 30;
    int maxDepth = 32;
};

class QUORVEL_API XmlElement {
public:
    XmlElement() = default;
    explicit XmlElement(void* node) : m_node(node) {}
    explicit operator bool() const { return m_node != nullptr; }
    // The element's local name (UTF-8) and its namespace (empty for none).
    std::string_view Name() const;
    std::string_view NamespaceUri() const;
    // The first child element, the next sibling element; null when there is none.
    XmlElement FirstChild() const;
    XmlElement Next() const;
    // The attribute's value; false when the element has none of that name.
    bool Attribute(const char* name, std::u16string& value) const;
    bool Attribute(const char* name, std::string& value) const;
    // The text content (the element's text children joined).
    std::string TextUtf8() const;

private:
    void* m_node = nullptr;
};

class QUORVEL_API XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    // Reads a UTF-8 document: E_INVALIDARG, with what was wrong in *detail, for a document
    // that is larger than the cap, holds a NUL, a document type declaration, an entity of
    // its own or any error, or is nested deeper than the cap.
    HRESULT Parse(std::string_view bytes, const Limits& limits, std::string* detail);
    XmlElement Root() const;

private:
    void* m_doc = nullptr;  // xmlDocPtr
};

}  // namespace XmlUtils
