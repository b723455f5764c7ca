/*
 * Implements JSON objects and arrays as COM objects, with a parser that builds them from UTF-16
 * text and writing back to text. Both classes hold their content as Value variants. A read turns a
 * name or index into a Slot, and Read functions shared by both classes convert what it points at.
 * Child nodes added through the interfaces pass ChildNode, which refuses one that already contains
 * its new parent, so the graph has no cycles and the recursive writing ends. Parsing fills a fresh
 * node and swaps its content into the target after the whole text proved valid.
 */
#include "platform/json/JSONObject.h"

#include <charconv>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/json/JSONText.h"
#include "platform/json/JSONWriter.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

// Serves both as the registered class name and as the source named in error reports; the array's
// constant is used the same way.
constexpr OLECHAR c_objectSource[] = u"tavoSystem.JSONObject";
constexpr OLECHAR c_arraySource[] = u"tavoSystem.JSONArray";

class JSONObjectImpl;
class JSONArrayImpl;

// The alternatives are in the order of tavoJSONValueType.
using Value = std::variant<std::monostate, bool, LONGLONG, double, std::u16string, ComPtr<JSONObjectImpl>,
                           ComPtr<JSONArrayImpl>>;

// Casts the variant index straight to the public type, so reordering the alternatives of Value
// would change what callers see. WriteValue and ReadVariant switch on the same index.
tavoJSONValueType TypeOf(const Value& v) { return static_cast<tavoJSONValueType>(v.index()); }

// What an object or array shares: its children, for the containment test, and the text.
class Container {
public:
    // Appends the child objects and arrays.
    virtual void Children(std::vector<const Container*>& out) const = 0;
    // Appends the JSON text; false when the nesting is deeper than c_maxDepth.
    virtual bool Write(std::u16string& out, int depth) const = 0;

protected:
    // Protected and not virtual: nodes are not deleted through a Container pointer, which is a
    // borrowed reference. Their lifetime follows the COM reference count.
    ~Container() = default;
};

// Null for plain values. Defined after both node classes, because turning a node pointer into a
// Container pointer needs the complete types.
const Container* AsContainer(const Value& v);

// True when target is root or lies somewhere below it. Shared children are visited once.
bool Reaches(const Container* root, const Container* target) {
    // A container counts as reaching itself, which is what refuses adding an object directly to
    // itself.
    if (root == target) return true;
    std::vector<const Container*> pending, children;
    root->Children(pending);
    // A node without children ends the search before the set is built, so adding an empty object
    // or one with plain values stays cheap.
    if (pending.empty()) return false;
    std::unordered_set<const Container*> seen;
    // Depth-first with an explicit stack instead of recursion, because children added through the
    // interfaces are not held to c_maxDepth.
    while (!pending.empty()) {
        const Container* c = pending.back();
        pending.pop_back();
        if (c == target) return true;
        // A node stored in two places is pushed twice but expanded once. Without this test,
        // objects that share children on many levels would take exponential time.
        if (!seen.insert(c).second) continue;
        children.clear();
        c->Children(children);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return false;
}

// The depth passed in is that of the enclosing container; a nested one is written at depth + 1,
// and its own Write checks the limit.
bool WriteValue(const Value& v, std::u16string& out, int depth) {
    switch (v.index()) {
        case tavoJSONNull: out.append(u"null"); return true;
        case tavoJSONBoolean: out.append(std::get<bool>(v) ? u"true" : u"false"); return true;
        case tavoJSONInteger: json::AppendInteger(out, std::get<LONGLONG>(v)); return true;
        case tavoJSONDouble: return json::AppendDouble(out, std::get<double>(v));
        case tavoJSONString: json::AppendString(out, std::get<std::u16string>(v)); return true;
        // Just the object and array alternatives are left here, so AsContainer cannot return null.
        default: return AsContainer(v)->Write(out, depth + 1);
    }
}

// Where a read looks: the value found (null when there is none) and what to answer then.
struct Slot {
    // Borrowed from the container's vector, so it must be used before the container changes.
    const Value* value;
    // Ignored when value is set.
    HRESULT absent;
};

HRESULT ReadLongLong(Slot s, LONGLONG* out) {
    if (!out) return E_POINTER;
    *out = 0;
    if (!s.value) return s.absent;
    if (auto* i = std::get_if<LONGLONG>(s.value)) {
        *out = *i;
        return S_OK;
    }
    auto* d = std::get_if<double>(s.value);
    if (!d || std::trunc(*d) != *d) return DISP_E_TYPEMISMATCH;
    // Both bounds are powers of two that a double holds exactly. The lower one is a valid LONGLONG
    // and is let through; the upper one is one more than the largest LONGLONG, hence >=. The cast
    // below would be undefined outside this range.
    if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0) return DISP_E_OVERFLOW;
    *out = static_cast<LONGLONG>(*d);
    return S_OK;
}

HRESULT ReadLong(Slot s, LONG* out) {
    if (!out) return E_POINTER;
    *out = 0;
    LONGLONG v = 0;
    // Reads into a wide local first, so that whole doubles are handled alike and *out stays 0 when
    // the value needs more than 32 bits: 2147483648 gives DISP_E_OVERFLOW.
    HRESULT hr = ReadLongLong(s, &v);
    if (FAILED(hr)) return hr;
    if (v < INT32_MIN || v > INT32_MAX) return DISP_E_OVERFLOW;
    *out = static_cast<LONG>(v);
    return S_OK;
}

// Integers are converted too, and those beyond 2^53 may be rounded to the nearest double.
HRESULT ReadDouble(Slot s, DOUBLE* out) {
    if (!out) return E_POINTER;
    *out = 0;
    if (!s.value) return s.absent;
    if (auto* i = std::get_if<LONGLONG>(s.value))
        *out = static_cast<double>(*i);
    else if (auto* d = std::get_if<double>(s.value))
        *out = *d;
    else
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

// Accepts just a JSON boolean: the numbers 0 and 1 and the string "true" are type mismatches.
HRESULT ReadBoolean(Slot s, VARIANT_BOOL* out) {
    if (!out) return E_POINTER;
    *out = VARIANT_FALSE;
    if (!s.value) return s.absent;
    auto* b = std::get_if<bool>(s.value);
    if (!b) return DISP_E_TYPEMISMATCH;
    *out = *b ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// No conversion to text takes place: a number or null is a type mismatch. The caller owns the
// returned BSTR.
HRESULT ReadString(Slot s, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!s.value) return s.absent;
    auto* text = std::get_if<std::u16string>(s.value);
    if (!text) return DISP_E_TYPEMISMATCH;
    *out = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Hands out the stored node itself with a reference for the caller, not a copy, so changes made
// through it show in the parent. A JSON null is a type mismatch. Stored child pointers are never
// null, because ParseValue and ChildNode reject null before storing.
template <typename Impl, typename I>
HRESULT ReadChild(Slot s, I** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!s.value) return s.absent;
    auto* child = std::get_if<ComPtr<Impl>>(s.value);
    if (!child) return DISP_E_TYPEMISMATCH;
    *out = child->Get();
    (*out)->AddRef();
    return S_OK;
}

// A missing value also leaves tavoJSONNull in *out, so only the HRESULT tells it from a member
// that holds null.
HRESULT ReadType(Slot s, tavoJSONValueType* out) {
    if (!out) return E_POINTER;
    *out = tavoJSONNull;
    if (!s.value) return s.absent;
    *out = TypeOf(*s.value);
    return S_OK;
}

// *out must hold a valid VARIANT; it is cleared first.
HRESULT ReadVariant(Slot s, VARIANT* out);

// Values that are refused with E_INVALIDARG carry error info.
HRESULT Refuse(REFIID iid, LPCOLESTR source, std::u16string_view why) {
    return json::ReportError(E_INVALIDARG, iid, source, why);
}

// The text parser. It works on UTF-16 directly, so that every unit of a string, a lone
// surrogate escape included, arrives unchanged. Objects and arrays nest at most
// c_maxDepth deep, which also bounds the recursion.
class Parser {
public:
    // Keeps a view, so the text must outlive the parser.
    explicit Parser(std::u16string_view text) : m_text(text) {}

    // Parses text holding one object (or one array) into target.
    bool ParseObjectText(JSONObjectImpl& target);
    bool ParseArrayText(JSONArrayImpl& target);

    const std::u16string& Error() const { return m_error; }
    // Lets ParseInto answer E_OUTOFMEMORY for a node that could not be created, instead of blaming
    // the text.
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    // Records the message and returns false, so that callers can write return Fail(...). The first
    // error is kept. Positions are counted in UTF-16 units from 1, so a fault at index 0 is
    // reported as character 1. The messages must be ASCII, as they are widened char by char.
    bool Fail(const char* what, size_t at) {
        if (!m_error.empty()) return false;
        m_error = u"Invalid JSON at character ";
        json::AppendInteger(m_error, static_cast<LONGLONG>(at + 1));
        m_error.append(u": ");
        for (const char* p = what; *p; ++p) m_error.push_back(static_cast<char16_t>(*p));
        m_error.push_back(u'.');
        return false;
    }
    bool Fail(const char* what) { return Fail(what, m_pos); }

    bool AtEnd() const { return m_pos >= m_text.size(); }
    // Zero means the end of the text. It cannot be confused with content, since ParseInto builds
    // the view from a null-terminated string.
    char16_t Peek() const { return AtEnd() ? 0 : m_text[m_pos]; }

    // These four are the blanks JSON allows; other Unicode spaces are left in place and fail as
    // unexpected characters.
    void SkipBlanks() {
        while (!AtEnd()) {
            char16_t c = m_text[m_pos];
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') break;
            ++m_pos;
        }
    }

    // Rejects trailing content such as the second object in {} {}.
    bool Finish() {
        SkipBlanks();
        return AtEnd() || Fail("unexpected text after the end of the JSON value");
    }

    bool ParseValue(Value& out, int depth);
    bool ParseObject(JSONObjectImpl& target, int depth);
    bool ParseArray(JSONArrayImpl& target, int depth);
    bool ParseString(std::u16string& out);
    bool ParseNumber(Value& out);
    bool ParseHex4(char16_t& unit);

    // Matches just the word itself; in truex the x is left for the caller, which fails because it
    // expects a comma or a closing bracket. substr shortens itself near the end of the text, so a
    // cut-off tru simply compares unequal.
    bool ParseLiteral(std::u16string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) return Fail("invalid literal");
        m_pos += word.size();
        return true;
    }

    std::u16string_view m_text;
    // The next unit to read. ParseObject and ParseArray can move it one past the end, but then
    // fail at once.
    size_t m_pos = 0;
    // Empty until something fails; Fail uses that to keep the first message.
    std::u16string m_error;
    bool m_outOfMemory = false;
};

// Returns null when the node cannot be allocated, so callers must test the result.
template <typename Impl>
ComPtr<Impl> MakeNode() {
    ComPtr<Impl> p;
    p.Attach(new (std::nothrow) Impl());
    return p;
}

// Parses text into a new node and, when it is valid, gives its content to target, which is
// left as it was otherwise.
template <typename Impl>
HRESULT ParseInto(Impl& target, LPCOLESTR text, bool (Parser::*parse)(Impl&), REFIID iid, LPCOLESTR source) {
    if (!text) return E_POINTER;
    return com::Guard(iid, [&] {
        ComPtr<Impl> parsed = MakeNode<Impl>();
        if (!parsed) return E_OUTOFMEMORY;
        Parser parser(text);
        // A failed parse returns here, before the target is touched; the partly filled node goes
        // away with its ComPtr.
        if (!(parser.*parse)(*parsed)) return parser.OutOfMemory() ? E_OUTOFMEMORY : Refuse(iid, source, parser.Error());
        // The swap leaves the target's former content in the temporary node, which releases it
        // when it goes out of scope.
        target.TakeContent(*parsed);
        return S_OK;
    });
}

class JSONObjectImpl final : public com::Object<IJSONObject3>, public Container {
public:
    HRESULT ParseString(LPCOLESTR text) override {
        return ParseInto(*this, text, &Parser::ParseObjectText, IJSONObject::iid, c_objectSource);
    }

    HRESULT ToJSONString(BSTR* text) override { return ToText(*this, IJSONObject::iid, c_objectSource, text); }

    HRESULT get_MemberCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_members.size());
        return S_OK;
    }

    HRESULT GetMember(LONG index, BSTR* name, VARIANT* value) override {
        if (!name && !value) return E_POINTER;
        if (name) *name = nullptr;
        // Cleared before the index is checked, so that a bad index leaves an empty VARIANT instead
        // of the caller's old content.
        if (value) {
            HRESULT hr = VariantClear(value);
            if (FAILED(hr)) return hr;
        }
        if (index < 0 || static_cast<size_t>(index) >= m_members.size()) return DISP_E_BADINDEX;
        const Member& m = m_members[static_cast<size_t>(index)];
        // The value is read before the name is allocated, so a failure here has no BSTR to free.
        // If the name then fails, the value is cleared and the caller gets neither.
        if (value) {
            HRESULT hr = ReadVariant(Slot{&m.value, DISP_E_BADINDEX}, value);
            if (FAILED(hr)) return hr;
        }
        if (name) {
            *name = SysAllocStringLen(m.name.data(), static_cast<UINT>(m.name.size()));
            if (!*name) {
                if (value) VariantClear(value);
                return E_OUTOFMEMORY;
            }
        }
        return S_OK;
    }

    // A member whose value is JSON null counts as present, because Find returns the address of the
    // value and not its content.
    HRESULT HasMember(LPCOLESTR name, VARIANT_BOOL* has) override {
        if (!name || !has) return E_POINTER;
        *has = Find(name) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT GetMemberType(LPCOLESTR name, tavoJSONValueType* type) override { return ReadType(At(name), type); }

    HRESULT AddString(LPCOLESTR name, LPCOLESTR value) override {
        // The string is built inside the guard: as a plain argument to Put it would be constructed
        // before Put enters its own.
        return com::Guard(IJSONObject::iid, [&] { return Put(name, Value(std::u16string(TextView(value)))); });
    }
    // Stored as a LONGLONG like the other integers, so the original width is not remembered.
    HRESULT AddLong(LPCOLESTR name, LONG value) override { return Put(name, Value(static_cast<LONGLONG>(value))); }
    HRESULT AddLongLong(LPCOLESTR name, LONGLONG value) override { return Put(name, Value(value)); }
    HRESULT AddDouble(LPCOLESTR name, DOUBLE value) override {
        // JSON has no notation for NaN or infinity, so they are refused on entry rather than when
        // the text is written.
        if (!std::isfinite(value)) return Refuse(IJSONObject::iid, c_objectSource, c_notFinite);
        return Put(name, Value(value));
    }
    HRESULT AddBoolean(LPCOLESTR name, VARIANT_BOOL value) override { return Put(name, Value(value != 0)); }
    HRESULT AddNull(LPCOLESTR name) override { return Put(name, Value()); }
    HRESULT AddJSONObject(LPCOLESTR name, IJSONObject* value) override { return PutChild(name, value); }
    HRESULT AddJSONArray(LPCOLESTR name, IJSONArray* value) override { return PutChild(name, value); }
    HRESULT AddVariant(LPCOLESTR name, const VARIANT& value) override {
        return com::Guard(IJSONObject::iid, [&] {
            Value v;
            HRESULT hr = FromVariant(value, v);
            return FAILED(hr) ? hr : Put(name, std::move(v));
        });
    }

    HRESULT GetString(LPCOLESTR name, BSTR* value) override { return ReadString(At(name), value); }
    HRESULT GetLong(LPCOLESTR name, LONG* value) override { return ReadLong(At(name), value); }
    HRESULT GetLongLong(LPCOLESTR name, LONGLONG* value) override { return ReadLongLong(At(name), value); }
    HRESULT GetDouble(LPCOLESTR name, DOUBLE* value) override { return ReadDouble(At(name), value); }
    HRESULT GetBoolean(LPCOLESTR name, VARIANT_BOOL* value) override { return ReadBoolean(At(name), value); }
    HRESULT GetJSONObject(LPCOLESTR name, IJSONObject** value) override {
        return ReadChild<JSONObjectImpl>(At(name), value);
    }
    HRESULT GetJSONArray(LPCOLESTR name, IJSONArray** value) override {
        return ReadChild<JSONArrayImpl>(At(name), value);
    }
    HRESULT GetVariant(LPCOLESTR name, VARIANT* value) override {
        return ReadVariant(At(name), value);
    }

    // Container
    void Children(std::vector<const Container*>& out) const override {
        for (const Member& m : m_members)
            if (const Container* c = AsContainer(m.value)) out.push_back(c);
    }

    bool Write(std::u16string& out, int depth) const override {
        // The outermost container is at depth 1. On false, out holds partial text, which ToText
        // discards.
        if (depth > json::c_maxDepth) return false;
        out.push_back(u'{');
        bool first = true;
        for (const Member& m : m_members) {
            if (!first) out.push_back(u',');
            first = false;
            json::AppendString(out, m.name);
            out.push_back(u':');
            if (!WriteValue(m.value, out, depth)) return false;
        }
        out.push_back(u'}');
        return true;
    }

    // Members and index must be swapped together, since the index holds positions in the member
    // vector.
    void TakeContent(JSONObjectImpl& from) noexcept {
        m_members.swap(from.m_members);
        m_index.swap(from.m_index);
    }

    // Puts a parsed member: a repeated name keeps its first place and its last value.
    void PutParsed(std::u16string name, Value value) {
        // Replacing in place keeps the position, so the index needs no update: {"a":1,"b":2,"a":3}
        // is written back as {"a":3,"b":2}. Put uses this as well, so adding an existing name
        // through the interface replaces its value.
        if (Value* existing = Find(name)) {
            *existing = std::move(value);
            return;
        }
        Append(std::move(name), std::move(value));
    }

    // The text of an object or array, handed out as a new BSTR.
    template <typename Node>
    static HRESULT ToText(const Node& node, REFIID iid, LPCOLESTR source, BSTR* text) {
        if (!text) return E_POINTER;
        *text = nullptr;
        return com::Guard(iid, [&]() -> HRESULT {
            std::u16string out;
            // Counts from 1 as the parser does, so nesting that was accepted when parsing is not
            // too deep here. Adding children does not check the depth, so a tree built through the
            // interfaces can first be refused at this point.
            if (!node.Write(out, 1)) return Refuse(iid, source, c_tooDeep);
            *text = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
            return *text ? S_OK : E_OUTOFMEMORY;
        });
    }

    // Turns a VARIANT into a value; E_INVALIDARG and DISP_E_* as AddVariant documents.
    HRESULT FromVariant(const VARIANT& in, Value& out) const;

    // The node behind a child interface, refused when it is not one of ours or when it
    // would contain parent.
    template <typename Impl, typename I>
    static HRESULT ChildNode(I* child, const Container* parent, REFIID iid, LPCOLESTR source, Value& out) {
        if (!child) return E_POINTER;
        // Another implementation of the interface could not be searched by Reaches or written by
        // Write, which both need Container.
        Impl* node = dynamic_cast<Impl*>(child);
        if (!node) return Refuse(iid, source, u"The value is not a JSON object or array of this platform.");
        // Example: A holds B, and A is now added to B. Starting from A, the search finds B, the
        // parent, and refuses. Without this, Write would go round until the depth limit and the
        // two nodes would keep each other alive.
        if (Reaches(node, parent)) return Refuse(iid, source, u"A JSON object or array cannot contain itself.");
        // Stores a reference to the caller's node, not a copy; the same node may sit in several
        // containers.
        out = ComPtr<Impl>(node);
        return S_OK;
    }

    static constexpr std::u16string_view c_notFinite = u"A JSON number cannot be NaN or infinite.";
    static constexpr std::u16string_view c_tooDeep = u"The JSON value is nested too deeply.";

private:
    struct Member {
        std::u16string name;
        Value value;
    };

    // Names are looked up through a hash index once an object has this many members.
    static constexpr size_t c_indexFrom = 16;

    // is_transparent, together with std::equal_to<>, lets Find look up a string_view without
    // building a std::u16string.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const noexcept { return std::hash<std::u16string_view>{}(s); }
    };

    // Private, so that other code cannot delete a node or put one on the stack.
    ~JSONObjectImpl() = default;

    // A null name and an unknown one both give no value, but answer E_POINTER and
    // DISP_E_MEMBERNOTFOUND.
    Slot At(LPCOLESTR name) const { return Slot{name ? Find(name) : nullptr, name ? DISP_E_MEMBERNOTFOUND : E_POINTER}; }

    // Uses the index when it has entries and walks the members otherwise. This is correct only
    // while the index is either empty or complete, which Append ensures.
    const Value* Find(std::u16string_view name) const {
        if (!m_index.empty()) {
            auto it = m_index.find(name);
            return it == m_index.end() ? nullptr : &m_members[it->second].value;
        }
        for (const Member& m : m_members)
            if (m.name == name) return &m.value;
        return nullptr;
    }
    Value* Find(std::u16string_view name) { return const_cast<Value*>(std::as_const(*this).Find(name)); }

    // Throws std::bad_alloc, leaving the members as they were.
    void Append(std::u16string name, Value value) {
        // The name is moved into the vector first; the index then makes its own copy from there,
        // since the parameter is empty by now.
        m_members.push_back(Member{std::move(name), std::move(value)});
        try {
            // The 16th member builds the index for positions 0 to 15 in one go; the 17th is then
            // entered alone with position 16. Positions stay valid because members are appended or
            // replaced in place, not removed one by one.
            if (!m_index.empty())
                m_index.emplace(m_members.back().name, m_members.size() - 1);
            else if (m_members.size() >= c_indexFrom)
                for (size_t i = 0; i < m_members.size(); ++i) m_index.emplace(m_members[i].name, i);
        } catch (const std::bad_alloc&) {
            // The index only speeds lookups up; without it they walk the members.
            m_index.clear();
        }
    }

    // The common end of the Add methods. The null check comes first because the name is turned
    // into a string below.
    HRESULT Put(LPCOLESTR name, Value value) {
        if (!name) return E_POINTER;
        return com::Guard(IJSONObject::iid, [&] {
            PutParsed(name, std::move(value));
            return S_OK;
        });
    }

    // The interface type picks the node class to cast to. Passing this as the parent is what lets
    // ChildNode detect a cycle.
    template <typename I>
    HRESULT PutChild(LPCOLESTR name, I* child) {
        if (!name) return E_POINTER;
        return com::Guard(IJSONObject::iid, [&] {
            Value v;
            HRESULT hr;
            if constexpr (std::is_same_v<I, IJSONObject>)
                hr = ChildNode<JSONObjectImpl>(child, this, IJSONObject::iid, c_objectSource, v);
            else
                hr = ChildNode<JSONArrayImpl>(child, this, IJSONObject::iid, c_objectSource, v);
            return FAILED(hr) ? hr : Put(name, std::move(v));
        });
    }

    std::vector<Member> m_members;  // in the order they were added
    // Maps a name to its position in m_members rather than to a pointer, which would dangle when
    // the vector grows. Empty for small objects.
    std::unordered_map<std::u16string, size_t, NameHash, std::equal_to<>> m_index;
};

class JSONArrayImpl final : public com::Object<IJSONArray2>, public Container {
public:
    HRESULT ParseString(LPCOLESTR text) override {
        return ParseInto(*this, text, &Parser::ParseArrayText, IJSONArray::iid, c_arraySource);
    }

    HRESULT ToJSONString(BSTR* text) override {
        return JSONObjectImpl::ToText(*this, IJSONArray::iid, c_arraySource, text);
    }

    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_values.size());
        return S_OK;
    }

    HRESULT GetValueType(LONG index, tavoJSONValueType* type) override { return ReadType(At(index), type); }

    HRESULT AddString(LPCOLESTR value) override {
        // Built inside the guard for the same reason as in the object's AddString.
        return com::Guard(IJSONArray::iid, [&] { return Append(Value(std::u16string(TextView(value)))); });
    }
    HRESULT AddLong(LONG value) override { return Append(Value(static_cast<LONGLONG>(value))); }
    HRESULT AddLongLong(LONGLONG value) override { return Append(Value(value)); }
    HRESULT AddDouble(DOUBLE value) override {
        if (!std::isfinite(value)) return Refuse(IJSONArray::iid, c_arraySource, JSONObjectImpl::c_notFinite);
        return Append(Value(value));
    }
    HRESULT AddBoolean(VARIANT_BOOL value) override { return Append(Value(value != 0)); }
    HRESULT AddNull() override { return Append(Value()); }
    HRESULT AddJSONObject(IJSONObject* value) override {
        return com::Guard(IJSONArray::iid, [&] {
            Value v;
            HRESULT hr = JSONObjectImpl::ChildNode<JSONObjectImpl>(value, this, IJSONArray::iid, c_arraySource, v);
            return FAILED(hr) ? hr : Append(std::move(v));
        });
    }
    HRESULT AddJSONArray(IJSONArray* value) override {
        return com::Guard(IJSONArray::iid, [&] {
            Value v;
            HRESULT hr = JSONObjectImpl::ChildNode<JSONArrayImpl>(value, this, IJSONArray::iid, c_arraySource, v);
            return FAILED(hr) ? hr : Append(std::move(v));
        });
    }
    HRESULT AddVariant(const VARIANT& value) override;

    HRESULT GetString(LONG index, BSTR* value) override { return ReadString(At(index), value); }
    HRESULT GetLong(LONG index, LONG* value) override { return ReadLong(At(index), value); }
    HRESULT GetLongLong(LONG index, LONGLONG* value) override { return ReadLongLong(At(index), value); }
    HRESULT GetDouble(LONG index, DOUBLE* value) override { return ReadDouble(At(index), value); }
    HRESULT GetBoolean(LONG index, VARIANT_BOOL* value) override { return ReadBoolean(At(index), value); }
    HRESULT GetJSONObject(LONG index, IJSONObject** value) override {
        return ReadChild<JSONObjectImpl>(At(index), value);
    }
    HRESULT GetJSONArray(LONG index, IJSONArray** value) override {
        return ReadChild<JSONArrayImpl>(At(index), value);
    }
    HRESULT GetVariant(LONG index, VARIANT* value) override {
        return ReadVariant(At(index), value);
    }

    // Container
    void Children(std::vector<const Container*>& out) const override {
        for (const Value& v : m_values)
            if (const Container* c = AsContainer(v)) out.push_back(c);
    }

    bool Write(std::u16string& out, int depth) const override {
        if (depth > json::c_maxDepth) return false;
        out.push_back(u'[');
        for (size_t i = 0; i < m_values.size(); ++i) {
            if (i) out.push_back(u',');
            if (!WriteValue(m_values[i], out, depth)) return false;
        }
        out.push_back(u']');
        return true;
    }

    // Throws std::bad_alloc, leaving the elements as they were.
    void PutParsed(Value value) { m_values.push_back(std::move(value)); }

    void TakeContent(JSONArrayImpl& from) noexcept { m_values.swap(from.m_values); }

private:
    ~JSONArrayImpl() = default;

    // The sign is tested before the cast, as a negative index would turn into a huge size_t.
    Slot At(LONG index) const {
        bool inside = index >= 0 && static_cast<size_t>(index) < m_values.size();
        return Slot{inside ? &m_values[static_cast<size_t>(index)] : nullptr, DISP_E_BADINDEX};
    }

    // Used by the Add methods and guarded itself, while PutParsed is called by the parser, which
    // already runs inside the guard of ParseInto.
    HRESULT Append(Value value) {
        return com::Guard(IJSONArray::iid, [&] {
            m_values.push_back(std::move(value));
            return S_OK;
        });
    }

    std::vector<Value> m_values;
};

const Container* AsContainer(const Value& v) {
    if (auto* o = std::get_if<ComPtr<JSONObjectImpl>>(&v)) return o->Get();
    if (auto* a = std::get_if<ComPtr<JSONArrayImpl>>(&v)) return a->Get();
    return nullptr;
}

HRESULT ReadVariant(Slot s, VARIANT* out) {
    if (!out) return E_POINTER;
    // Leaves VT_EMPTY behind, so a missing value or a failed allocation below returns an empty
    // VARIANT.
    HRESULT hr = VariantClear(out);
    if (FAILED(hr)) return hr;
    if (!s.value) return s.absent;
    const Value& v = *s.value;
    switch (v.index()) {
        case tavoJSONNull:
            out->vt = VT_NULL;
            return S_OK;
        case tavoJSONBoolean:
            out->vt = VT_BOOL;
            out->boolVal = std::get<bool>(v) ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case tavoJSONInteger: {
            LONGLONG i = std::get<LONGLONG>(v);
            // The smallest fitting type is chosen by value, not by how it was added: 5 added with
            // AddLongLong comes back as VT_I4, while 2147483648 comes back as VT_I8.
            if (i >= INT32_MIN && i <= INT32_MAX) {
                out->vt = VT_I4;
                out->lVal = static_cast<LONG>(i);
            } else {
                out->vt = VT_I8;
                out->llVal = i;
            }
            return S_OK;
        }
        case tavoJSONDouble:
            out->vt = VT_R8;
            out->dblVal = std::get<double>(v);
            return S_OK;
        case tavoJSONString: {
            const std::u16string& text = std::get<std::u16string>(v);
            // The type is set only once the string exists; otherwise a failed allocation would
            // leave a VT_BSTR without a valid pointer.
            BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!b) return E_OUTOFMEMORY;
            out->vt = VT_BSTR;
            out->bstrVal = b;
            return S_OK;
        }
        case tavoJSONObject:
            out->vt = VT_UNKNOWN;
            out->punkVal = static_cast<IJSONObject*>(std::get<ComPtr<JSONObjectImpl>>(v).Get());
            // This reference belongs to the VARIANT and is released when the caller clears it.
            out->punkVal->AddRef();
            return S_OK;
        default:
            out->vt = VT_UNKNOWN;
            out->punkVal = static_cast<IJSONArray*>(std::get<ComPtr<JSONArrayImpl>>(v).Get());
            out->punkVal->AddRef();
            return S_OK;
    }
}

// Shared by objects and arrays: parent is the container the value goes into.
HRESULT ValueFromVariant(const VARIANT& in, const Container* parent, REFIID iid, LPCOLESTR source, Value& out) {
    // Compares the whole type, so arrays and VT_BYREF variants match no case and end in
    // DISP_E_BADVARTYPE.
    switch (in.vt) {
        case VT_EMPTY:
        case VT_NULL: out = Value(); return S_OK;
        case VT_I1: out = static_cast<LONGLONG>(in.cVal); return S_OK;
        case VT_UI1: out = static_cast<LONGLONG>(in.bVal); return S_OK;
        case VT_I2: out = static_cast<LONGLONG>(in.iVal); return S_OK;
        case VT_UI2: out = static_cast<LONGLONG>(in.uiVal); return S_OK;
        case VT_I4:
        case VT_INT: out = static_cast<LONGLONG>(in.lVal); return S_OK;
        case VT_UI4:
        case VT_UINT: out = static_cast<LONGLONG>(in.ulVal); return S_OK;
        case VT_I8: out = in.llVal; return S_OK;
        case VT_UI8:
            // Integers are kept signed, so the upper half of the unsigned range is refused rather
            // than wrapped to negative or rounded to a double.
            if (in.ullVal > static_cast<ULONGLONG>(INT64_MAX)) return DISP_E_OVERFLOW;
            out = static_cast<LONGLONG>(in.ullVal);
            return S_OK;
        case VT_R4:
        case VT_R8: {
            double d = in.vt == VT_R4 ? static_cast<double>(in.fltVal) : in.dblVal;
            if (!std::isfinite(d)) return Refuse(iid, source, JSONObjectImpl::c_notFinite);
            out = d;
            return S_OK;
        }
        case VT_BOOL: out = in.boolVal != 0; return S_OK;
        // The length comes from the BSTR, so embedded null characters are kept. A null BSTR is an
        // empty string, with SysStringLen giving 0, and not a JSON null.
        case VT_BSTR: out = std::u16string(in.bstrVal ? in.bstrVal : u"", SysStringLen(in.bstrVal)); return S_OK;
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            // A null interface pointer becomes JSON null here, whereas AddJSONObject and
            // AddJSONArray answer E_POINTER for it.
            if (!in.punkVal) {
                out = Value();
                return S_OK;
            }
            // The object interface is tried before the array one. A pointer with neither is a type
            // mismatch; one that has the interface but is not a node of this code is refused by
            // ChildNode.
            if (ComPtr<IJSONObject> object(in.punkVal); object)
                return JSONObjectImpl::ChildNode<JSONObjectImpl>(object.Get(), parent, iid, source, out);
            if (ComPtr<IJSONArray> array(in.punkVal); array)
                return JSONObjectImpl::ChildNode<JSONArrayImpl>(array.Get(), parent, iid, source, out);
            return DISP_E_TYPEMISMATCH;
        }
        default: return DISP_E_BADVARTYPE;
    }
}

HRESULT JSONObjectImpl::FromVariant(const VARIANT& in, Value& out) const {
    return ValueFromVariant(in, this, IJSONObject::iid, c_objectSource, out);
}

HRESULT JSONArrayImpl::AddVariant(const VARIANT& value) {
    return com::Guard(IJSONArray::iid, [&] {
        Value v;
        HRESULT hr = ValueFromVariant(value, this, IJSONArray::iid, c_arraySource, v);
        return FAILED(hr) ? hr : Append(std::move(v));
    });
}

bool Parser::ParseObjectText(JSONObjectImpl& target) {
    SkipBlanks();
    // The brace is consumed here because ParseObject starts after it, as ParseValue also arranges
    // for nested objects.
    if (Peek() != u'{') return Fail(AtEnd() ? "the text is empty, a JSON object was expected" : "a JSON object was expected");
    ++m_pos;
    return ParseObject(target, 1) && Finish();
}

bool Parser::ParseArrayText(JSONArrayImpl& target) {
    SkipBlanks();
    if (Peek() != u'[') return Fail(AtEnd() ? "the text is empty, a JSON array was expected" : "a JSON array was expected");
    ++m_pos;
    return ParseArray(target, 1) && Finish();
}

// Called after the opening brace.
bool Parser::ParseObject(JSONObjectImpl& target, int depth) {
    // The position is that of the brace just consumed, hence m_pos - 1.
    if (depth > json::c_maxDepth) return Fail("objects and arrays nest too deeply", m_pos - 1);
    SkipBlanks();
    if (Peek() == u'}') {
        ++m_pos;
        return true;
    }
    for (;;) {
        SkipBlanks();
        // Reached again after a comma, so a trailing comma as in {"a":1,} fails here at the
        // closing brace.
        if (Peek() != u'"') return Fail(AtEnd() ? "the object is not closed" : "a member name in quotes was expected");
        ++m_pos;
        std::u16string name;
        if (!ParseString(name)) return false;
        SkipBlanks();
        if (Peek() != u':') return Fail("':' was expected after the member name");
        ++m_pos;
        SkipBlanks();
        Value value;
        if (!ParseValue(value, depth)) return false;
        // No containment test is needed: parsed children are new nodes that nothing else refers to
        // yet.
        target.PutParsed(std::move(name), std::move(value));
        SkipBlanks();
        char16_t c = Peek();
        // Steps on before the character is judged, so the failure below reports m_pos - 1.
        ++m_pos;
        if (c == u'}') return true;
        if (c != u',') return Fail(c ? "',' or '}' was expected in the object" : "the object is not closed", m_pos - 1);
    }
}

// Called after the opening bracket.
bool Parser::ParseArray(JSONArrayImpl& target, int depth) {
    if (depth > json::c_maxDepth) return Fail("objects and arrays nest too deeply", m_pos - 1);
    SkipBlanks();
    if (Peek() == u']') {
        ++m_pos;
        return true;
    }
    for (;;) {
        SkipBlanks();
        Value value;
        // After a comma a value must follow, so [1,] fails at the bracket with "a value was
        // expected".
        if (!ParseValue(value, depth)) return false;
        target.PutParsed(std::move(value));
        SkipBlanks();
        char16_t c = Peek();
        ++m_pos;
        if (c == u']') return true;
        if (c != u',') return Fail(c ? "',' or ']' was expected in the array" : "the array is not closed", m_pos - 1);
    }
}

// Expects blanks to be skipped already and picks the parser by the first character. depth is that
// of the enclosing container.
bool Parser::ParseValue(Value& out, int depth) {
    switch (Peek()) {
        case u'{': {
            ++m_pos;
            ComPtr<JSONObjectImpl> child = MakeNode<JSONObjectImpl>();
            if (!child) {
                m_outOfMemory = true;
                return Fail("out of memory");
            }
            if (!ParseObject(*child, depth + 1)) return false;
            out = std::move(child);
            return true;
        }
        case u'[': {
            ++m_pos;
            ComPtr<JSONArrayImpl> child = MakeNode<JSONArrayImpl>();
            if (!child) {
                m_outOfMemory = true;
                return Fail("out of memory");
            }
            if (!ParseArray(*child, depth + 1)) return false;
            out = std::move(child);
            return true;
        }
        case u'"': {
            ++m_pos;
            std::u16string text;
            if (!ParseString(text)) return false;
            out = std::move(text);
            return true;
        }
        // The value is set before the word is checked; on a mismatch the whole parse fails and the
        // value is dropped.
        case u't': out = true; return ParseLiteral(u"true");
        case u'f': out = false; return ParseLiteral(u"false");
        case u'n': out = Value(); return ParseLiteral(u"null");
        default:
            if (Peek() == u'-' || (Peek() >= u'0' && Peek() <= u'9')) return ParseNumber(out);
            return Fail(AtEnd() ? "the text ends where a value was expected" : "a value was expected");
    }
}

// Called after the u. The digits are folded in from the left: for 00e9 unit goes 0, 0, 14 and then
// 14 * 16 + 9 = 233. m_pos moves only when all four are valid.
bool Parser::ParseHex4(char16_t& unit) {
    if (m_pos + 4 > m_text.size()) return Fail("a \\u escape needs four hex digits");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        char16_t c = m_text[m_pos + i];
        int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
        if (digit < 0) return Fail("a \\u escape needs four hex digits", m_pos + i);
        unit = static_cast<char16_t>(unit * 16 + digit);
    }
    m_pos += 4;
    return true;
}

// Called after the opening quote; consumes the closing one.
bool Parser::ParseString(std::u16string& out) {
    for (;;) {
        // Copies the stretch up to the next quote, backslash or control character in one append
        // rather than unit by unit.
        size_t run = m_pos;
        while (run < m_text.size() && m_text[run] != u'"' && m_text[run] != u'\\' && m_text[run] >= 0x20) ++run;
        out.append(m_text.substr(m_pos, run - m_pos));
        m_pos = run;
        if (AtEnd()) return Fail("the string is not closed");
        char16_t c = m_text[m_pos++];
        if (c == u'"') return true;
        if (c != u'\\') return Fail("a control character must be escaped in a string", m_pos - 1);
        if (AtEnd()) return Fail("the string is not closed");
        char16_t e = m_text[m_pos++];
        switch (e) {
            case u'"':
            case u'\\':
            case u'/': out.push_back(e); break;
            case u'b': out.push_back(u'\b'); break;
            case u'f': out.push_back(u'\f'); break;
            case u'n': out.push_back(u'\n'); break;
            case u'r': out.push_back(u'\r'); break;
            case u't': out.push_back(u'\t'); break;
            case u'u': {
                char16_t unit = 0;
                if (!ParseHex4(unit)) return false;
                out.push_back(unit);  // a surrogate, paired or not, is kept as it is
                break;
            }
            // Two units, the backslash and the letter, are consumed by now; the error points at
            // the backslash.
            default: return Fail("invalid escape sequence", m_pos - 2);
        }
    }
}

// Scans by the JSON grammar first and converts afterwards, since from_chars alone would accept
// forms JSON forbids, such as leading zeros.
bool Parser::ParseNumber(Value& out) {
    size_t start = m_pos;
    auto digits = [&] {
        size_t from = m_pos;
        while (!AtEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') ++m_pos;
        return m_pos - from;
    };
    bool negative = Peek() == u'-';
    if (negative) ++m_pos;
    size_t intStart = m_pos;
    // A leading zero stands alone: 007 stops after the first 0, and the caller fails on the next
    // one.
    if (Peek() == u'0') {
        ++m_pos;
    } else if (digits() == 0) {
        return Fail("a number needs digits");
    }
    size_t intEnd = m_pos;
    // A fraction or exponent makes the value a double even when it is whole: 1e2 is stored as
    // 100.0, which ReadLongLong still returns as 100.
    bool integral = true;
    if (Peek() == u'.') {
        ++m_pos;
        integral = false;
        if (digits() == 0) return Fail("a number needs digits after its decimal point");
    }
    size_t mantissaEnd = m_pos;
    if (Peek() == u'e' || Peek() == u'E') {
        ++m_pos;
        integral = false;
        if (Peek() == u'+' || Peek() == u'-') ++m_pos;
        if (digits() == 0) return Fail("a number needs digits in its exponent");
    }
    // from_chars takes char, not UTF-16. The scan let through only ASCII digits, signs, points and
    // exponent letters, so narrowing loses nothing.
    std::string token;
    token.reserve(m_pos - start);
    for (size_t i = start; i < m_pos; ++i) token.push_back(static_cast<char>(m_text[i]));
    const char* first = token.data();
    const char* last = first + token.size();
    if (integral) {
        LONGLONG i = 0;
        auto r = std::from_chars(first, last, i);
        if (r.ec == std::errc() && r.ptr == last) {
            out = i;
            return true;
        }
        // Beyond 64 bits: kept as the nearest double.
    }
    double d = 0;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range either way: find the decimal magnitude to tell a value too large
        // (refused) from one too small (it becomes zero).
        LONGLONG exponent = 0;
        if (mantissaEnd < m_pos) {
            // Index in token of the unit after the e. The scan made sure that at least one digit
            // follows the optional sign.
            size_t e = mantissaEnd + 1 - start;
            bool minus = token[e] == '-';
            if (token[e] == '+' || token[e] == '-') ++e;
            // Stops once the exponent has six digits, so a very long one cannot overflow; it is
            // already far beyond the range of a double.
            for (; e < token.size() && exponent < 100000; ++e) exponent = exponent * 10 + (token[e] - '0');
            if (minus) exponent = -exponent;
        }
        size_t firstDigit = intStart;
        while (firstDigit < intEnd && m_text[firstDigit] == u'0') ++firstDigit;
        LONGLONG magnitude;
        if (firstDigit < intEnd) {
            // Digits before the point plus the exponent: 1e400 gives 1 + 400 = 401, too large;
            // 1e-400 gives 1 - 400 = -399, which becomes zero.
            magnitude = static_cast<LONGLONG>(intEnd - firstDigit) + exponent;
        } else {
            // With no non-zero digit before the point, the zeros right after it are subtracted:
            // 0.001e500 has two of them, so the magnitude is 500 - 2 = 498.
            size_t f = intEnd + 1;
            while (f < mantissaEnd && m_text[f] == u'0') ++f;
            magnitude = exponent - static_cast<LONGLONG>(f - intEnd - 1);
        }
        if (magnitude > 0) return Fail("the number is too large", start);
        // The sign survives the underflow, so -1e-400 becomes -0.0.
        out = negative ? -0.0 : 0.0;
        return true;
    }
    if (r.ec != std::errc() || r.ptr != last) return Fail("invalid number", start);
    out = d;
    return true;
}

}  // namespace

// Clears *ppv before the factory runs, so a failure in it does not leave the caller's old pointer
// there.
HRESULT CreateJSONObject(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<JSONObjectImpl>()(outer, riid, ppv);
}

HRESULT CreateJSONArray(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<JSONArrayImpl>()(outer, riid, ppv);
}

// Registers the writer along with objects and arrays, so one call makes all three classes
// available by CLSID and name.
void RegisterJSONClasses(ClassRegistry& registry) {
    registry.Register(CLSID_JSONObject, c_objectSource, CreateJSONObject);
    registry.Register(CLSID_JSONArray, c_arraySource, CreateJSONArray);
    registry.Register(CLSID_JSONWriter, u"tavoSystem.JSONWriter", CreateJSONWriter);
}
