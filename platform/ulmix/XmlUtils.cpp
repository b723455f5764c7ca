/*
 * Writes XML to a new file or to memory through libxml2's text writer, and reads XML into a tree
 * under limits on size and depth. To write, CreateFile or CreateInMemory comes first, then
 * elements, attributes and text, then Finish; a failed libxml2 call makes later ones fail, and a
 * file that was not finished is deleted with the writer. To read, Parse refuses unwanted input
 * both before and after the parser runs, and Root leads to elements that point into the tree the
 * XmlDocument owns.
 */
#include "platform/ulmix/XmlUtils.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/ulmix/Text.h"

namespace XmlUtils {

namespace {

// Changes the pointer type only; the text must already be UTF-8.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

}  // namespace

XmlWriter::XmlWriter() = default;

XmlWriter::~XmlWriter() {
    // m_done is set by a successful Finish or WriteRaw; without it the file is incomplete and is
    // removed.
    if (!m_done) Discard();
    if (m_writer) xmlFreeTextWriter(static_cast<xmlTextWriterPtr>(m_writer));
    CloseFile();
}

// write may take only part of the data, so the loop goes on from `done`: of 10 bytes, 4 may go
// first and 6 next. A signal that interrupts the call is no failure. The -1 tells libxml2, or
// WriteRaw, that the output is broken.
int XmlWriter::WriteCallback(void* self, const char* data, int size) {
    auto* w = static_cast<XmlWriter*>(self);
    if (w->m_inMemory) {
        w->m_memory.append(data, static_cast<size_t>(size));
        return size;
    }
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(w->m_fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<int>(n);
    }
    return size;
}

// Leaves the descriptor open on purpose: Finish still has to fsync it after libxml2 has closed its
// buffer.
int XmlWriter::CloseCallback(void*) { return 0; }

void XmlWriter::CloseFile() noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

HRESULT XmlWriter::CreateFile(const std::u16string& path, bool startDocument) {
    // One writer serves one document; a second create call is refused.
    if (m_writer || m_fd >= 0 || m_inMemory) return E_UNEXPECTED;
    m_path = Utf16ToUtf8(path);
    if (m_path.empty()) return E_INVALIDARG;
    // O_EXCL makes the call fail when the path exists, so an existing file is neither overwritten
    // nor, as m_created stays false, deleted by Discard.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_fd < 0) return errno == EEXIST || errno == ELOOP ? XML_E_FILE_EXISTS : E_ACCESSDENIED;
    m_created = true;
    // Without StartDocument m_writer stays null, which is the state WriteRaw requires.
    return startDocument ? StartDocument() : S_OK;
}

HRESULT XmlWriter::StartDocument() {
    // libxml2 keeps `this` for its callbacks, so the object must stay at its address until the
    // text writer is freed.
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(WriteCallback, CloseCallback, this, nullptr);
    if (!out) return E_OUTOFMEMORY;
    m_writer = xmlNewTextWriter(out);
    if (!m_writer) {
        // xmlNewTextWriter takes over the buffer only on success, so here it is still ours to
        // close.
        xmlOutputBufferClose(out);
        return E_OUTOFMEMORY;
    }
    return Check(xmlTextWriterStartDocument(static_cast<xmlTextWriterPtr>(m_writer), "1.0", "UTF-8", nullptr));
}

HRESULT XmlWriter::CreateInMemory() {
    if (m_writer || m_fd >= 0 || m_inMemory) return E_UNEXPECTED;
    m_inMemory = true;
    return StartDocument();
}

// The failure sticks: once m_failed is set, the write calls and Finish answer E_FAIL without
// reaching libxml2.
HRESULT XmlWriter::Check(int rc) {
    if (rc < 0) m_failed = true;
    return rc < 0 ? E_FAIL : S_OK;
}

HRESULT XmlWriter::StartElement(const char* name) {
    if (!m_writer || m_failed) return E_FAIL;
    return Check(xmlTextWriterStartElement(static_cast<xmlTextWriterPtr>(m_writer), X(name)));
}

HRESULT XmlWriter::Attribute(const char* name, std::u16string_view value) {
    return Attribute(name, Utf16ToUtf8(value).c_str());
}

HRESULT XmlWriter::Attribute(const char* name, const char* value) {
    if (!m_writer || m_failed) return E_FAIL;
    return Check(xmlTextWriterWriteAttribute(static_cast<xmlTextWriterPtr>(m_writer), X(name), X(value)));
}

HRESULT XmlWriter::Text(std::u16string_view text) {
    if (!m_writer || m_failed) return E_FAIL;
    return Check(xmlTextWriterWriteString(static_cast<xmlTextWriterPtr>(m_writer), X(Utf16ToUtf8(text).c_str())));
}

HRESULT XmlWriter::Base64(const uint8_t* data, size_t size) {
    if (!m_writer || m_failed) return E_FAIL;
    // libxml2 takes the length as an int. This refusal does not set m_failed, so the writer can go
    // on.
    if (size > 0x7FFFFFFF) return E_INVALIDARG;
    return Check(xmlTextWriterWriteBase64(static_cast<xmlTextWriterPtr>(m_writer), reinterpret_cast<const char*>(data), 0,
                                          static_cast<int>(size)));
}

HRESULT XmlWriter::EndElement() {
    if (!m_writer || m_failed) return E_FAIL;
    return Check(xmlTextWriterEndElement(static_cast<xmlTextWriterPtr>(m_writer)));
}

// The order matters: EndDocument closes the elements still open, the flush hands the buffered
// bytes to WriteCallback, and only then can fsync cover the whole document. The descriptor is
// closed even after a failure, and an error from close counts too. On failure m_done stays false
// and the destructor deletes the file.
HRESULT XmlWriter::Finish() {
    if (!m_writer || m_failed) return E_FAIL;
    auto* w = static_cast<xmlTextWriterPtr>(m_writer);
    HRESULT hr = Check(xmlTextWriterEndDocument(w));
    if (SUCCEEDED(hr)) hr = Check(xmlTextWriterFlush(w));
    xmlFreeTextWriter(w);
    m_writer = nullptr;
    if (m_fd >= 0) {
        if (SUCCEEDED(hr) && ::fsync(m_fd) != 0) hr = E_FAIL;
        if (::close(m_fd) != 0 && SUCCEEDED(hr)) hr = E_FAIL;
        m_fd = -1;
    }
    m_done = SUCCEEDED(hr);
    return hr;
}

HRESULT XmlWriter::WriteRaw(const std::string& bytes) {
    // Needs CreateFile with startDocument false: a file is open and no text writer exists.
    if (m_fd < 0 || m_writer) return E_UNEXPECTED;
    // The document this writer started is not used: only the bytes given go to the file.
    if (WriteCallback(this, bytes.data(), static_cast<int>(bytes.size())) < 0) return E_FAIL;
    HRESULT hr = ::fsync(m_fd) == 0 ? S_OK : E_FAIL;
    if (::close(m_fd) != 0 && SUCCEEDED(hr)) hr = E_FAIL;
    m_fd = -1;
    m_done = SUCCEEDED(hr);
    return hr;
}

// The text writer is freed first because that may still push buffered bytes through WriteCallback,
// which needs the open descriptor. m_created stays true after Finish, so calling this on a
// finished file deletes it; the destructor checks m_done for that reason.
void XmlWriter::Discard() noexcept {
    if (m_writer) {
        xmlFreeTextWriter(static_cast<xmlTextWriterPtr>(m_writer));
        m_writer = nullptr;
    }
    CloseFile();
    if (m_created) ::unlink(m_path.c_str());
    m_created = false;
}

bool IsXmlText(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
        if (c == 0xFFFE || c == 0xFFFF) return false;
        // A high surrogate must have its low one next, and both are stepped over together: D83D
        // DE00 passes, D83D alone does not.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    // A carriage return does not survive a reader's line-end handling.
    return text.find(u'\r') == std::u16string_view::npos;
}

// --- reading ---

namespace {

// Starts with `n` itself and steps over text, comments and other nodes; null when no element
// follows.
xmlNodePtr ElementFrom(xmlNodePtr n) {
    while (n && n->type != XML_ELEMENT_NODE) n = n->next;
    return n;
}

// Stops at the first element past `max`, which also bounds the recursion. With max 2, the root is
// at 1, its child at 2, and a grandchild at 3 answers true.
bool Deeper(xmlNodePtr n, int depth, int max) {
    if (depth > max) return true;
    for (xmlNodePtr c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && Deeper(c, depth + 1, max)) return true;
    return false;
}

void IgnoreErrors(void*, xmlErrorPtr) {}

}  // namespace

// The view points into the tree, so it must not outlive the XmlDocument.
std::string_view XmlElement::Name() const {
    auto* n = static_cast<xmlNodePtr>(m_node);
    return n && n->name ? std::string_view(reinterpret_cast<const char*>(n->name)) : std::string_view();
}

std::string_view XmlElement::NamespaceUri() const {
    auto* n = static_cast<xmlNodePtr>(m_node);
    return n && n->ns && n->ns->href ? std::string_view(reinterpret_cast<const char*>(n->ns->href)) : std::string_view();
}

XmlElement XmlElement::FirstChild() const {
    auto* n = static_cast<xmlNodePtr>(m_node);
    return XmlElement(n ? ElementFrom(n->children) : nullptr);
}

// After the last sibling this wraps null, and a null element answers empty or false to every call.
XmlElement XmlElement::Next() const {
    auto* n = static_cast<xmlNodePtr>(m_node);
    return XmlElement(n ? ElementFrom(n->next) : nullptr);
}

bool XmlElement::Attribute(const char* name, std::string& value) const {
    auto* n = static_cast<xmlNodePtr>(m_node);
    if (!n) return false;
    xmlAttrPtr a = xmlHasProp(n, X(name));
    if (!a) return false;
    // Freed also when the copy below throws.
    std::unique_ptr<xmlChar, void (*)(xmlChar*)> v(xmlNodeListGetString(n->doc, a->children, 1),
                                                   [](xmlChar* p) { xmlFree(p); });
    // libxml2 gives null for an attribute without content, so a present but empty one yields ""
    // and true; a missing one yields false and leaves `value` alone.
    value = v ? reinterpret_cast<const char*>(v.get()) : "";
    return true;
}

bool XmlElement::Attribute(const char* name, std::u16string& value) const {
    std::string utf8;
    if (!Attribute(name, utf8)) return false;
    value = Utf8ToUtf16(utf8);
    return true;
}

// Joins the element's own text only: x, a child holding y, then z gives "xz".
std::string XmlElement::TextUtf8() const {
    auto* n = static_cast<xmlNodePtr>(m_node);
    std::string text;
    if (!n) return text;
    for (xmlNodePtr c = n->children; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            text += reinterpret_cast<const char*>(c->content);
    return text;
}

XmlDocument::XmlDocument() = default;

XmlDocument::~XmlDocument() {
    if (m_doc) xmlFreeDoc(static_cast<xmlDocPtr>(m_doc));
}

HRESULT XmlDocument::Parse(std::string_view bytes, const Limits& limits, std::string* detail) {
    auto refuse = [&](const char* why) {
        if (detail) *detail = why;
        return E_INVALIDARG;
    };
    // An object parses one document; the tree is never replaced.
    if (m_doc) return E_UNEXPECTED;
    if (bytes.size() > limits.maxBytes) return refuse("the document is larger than the limit");
    // Applies whatever maxBytes allows, since the parser takes the size as an int.
    if (bytes.size() > 0x7FFFFFFF) return refuse("the document is too large");
    // This also refuses UTF-16 input, whose ASCII markup contains zero bytes.
    if (bytes.find('\0') != std::string_view::npos) return refuse("the document holds a NUL byte");
    // Read as UTF-8 whatever it declares, so that no declaration can hide from this scan: a
    // document type (and with it every entity and external subset) never reaches the parser.
    if (bytes.find("<!DOCTYPE") != std::string_view::npos || bytes.find("<!ENTITY") != std::string_view::npos)
        return refuse("the document declares a document type or an entity");
    // Freed also when a copy below throws.
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!ctxt) return E_OUTOFMEMORY;
    // Keeps messages from being printed; the context still records the last error, which is read
    // below for `detail`.
    ctxt->sax->serror = IgnoreErrors;
    // No network, no DTD loading, no entity substitution, no DTD attributes, no huge input.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
        xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options), xmlFreeDoc);
    if (!doc || ctxt->wellFormed == 0) {
        xmlErrorPtr e = xmlCtxtGetLastError(ctxt.get());
        std::string message = e && e->message ? e->message : "the document is not well formed";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        if (detail) *detail = std::move(message);
        return E_INVALIDARG;
    }
    // From here the destructor frees the tree, also when a check below refuses it; the object
    // cannot parse again.
    m_doc = doc.release();
    xmlDocPtr parsed = static_cast<xmlDocPtr>(m_doc);
    if (parsed->intSubset || parsed->extSubset) return refuse("the document declares a document type");
    xmlNodePtr root = xmlDocGetRootElement(parsed);
    if (!root) return refuse("the document has no root element");
    if (Deeper(root, 1, limits.maxDepth)) return refuse("the document is nested deeper than the limit");
    return S_OK;
}

XmlElement XmlDocument::Root() const {
    return XmlElement(m_doc ? xmlDocGetRootElement(static_cast<xmlDocPtr>(m_doc)) : nullptr);
}

}  // namespace XmlUtils
