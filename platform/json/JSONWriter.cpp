/*
 * Builds one JSON text front to back in a single string, with a stack of the objects and arrays
 * still open. Scalars and opening brackets all pass through Write, which checks that the value may
 * stand here, adds the comma and the name, and undoes its work if memory runs out. Closing
 * brackets go through Close, which must match the innermost open level. Once the top value is
 * finished the text can be fetched but not extended, and nothing resets it, so one writer makes
 * one text.
 */
#include "platform/json/JSONWriter.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/json/JSONText.h"
#include "platform/com/Guard.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

constexpr OLECHAR c_source[] = u"tavoSystem.JSONWriter";

class JSONWriter final : public com::Object<IJSONWriter2> {
public:
    HRESULT StartObject(LPCOLESTR name) override { return Open(name, true); }
    HRESULT EndObject() override { return Close(true); }
    HRESULT StartArray(LPCOLESTR name) override { return Open(name, false); }
    HRESULT EndArray() override { return Close(false); }

    HRESULT WriteString(LPCOLESTR name, LPCOLESTR value) override {
        return Write(name, [&](std::u16string& out) { json::AppendString(out, TextView(value)); });
    }
    HRESULT WriteLong(LPCOLESTR name, LONG value) override { return WriteLongLong(name, value); }
    HRESULT WriteLongLong(LPCOLESTR name, LONGLONG value) override {
        return Write(name, [&](std::u16string& out) { json::AppendInteger(out, value); });
    }
    HRESULT WriteDouble(LPCOLESTR name, DOUBLE value) override {
        // Checked before Write because the result of AppendDouble is ignored there: a refused
        // number would leave its name and colon in the text without a value.
        if (!std::isfinite(value)) return Misuse(E_INVALIDARG, u"A JSON number cannot be NaN or infinite.");
        return Write(name, [&](std::u16string& out) { json::AppendDouble(out, value); });
    }
    HRESULT WriteBoolean(LPCOLESTR name, VARIANT_BOOL value) override {
        return Write(name, [&](std::u16string& out) { out.append(value ? u"true" : u"false"); });
    }
    HRESULT WriteNull(LPCOLESTR name) override {
        return Write(name, [&](std::u16string& out) { out.append(u"null"); });
    }

    // Fails with E_UNEXPECTED while a level is open or nothing has been written. The text is kept,
    // so it can be fetched repeatedly.
    HRESULT ToJSONString(BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (!m_complete) return Misuse(E_UNEXPECTED, u"The JSON text is not complete.");
        *text = SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~JSONWriter() = default;

    HRESULT Misuse(HRESULT hr, std::u16string_view why) { return json::ReportError(hr, IJSONWriter::iid, c_source, why); }

    // Writes a value (and its name, inside an object) with append, or nothing when the
    // value does not belong here. A value that fails half-way is taken back out.
    template <typename Append>
    HRESULT Write(LPCOLESTR name, Append append) {
        HRESULT hr = CheckPlace(name);
        if (FAILED(hr)) return hr;
        size_t mark = m_text.size();
        try {
            // The count goes up before anything is appended, so the first value gets no comma and
            // later ones do. Every append that can throw comes after it, which lets the handler
            // below take back exactly one.
            if (!m_open.empty() && m_open.back().count++ > 0) m_text.push_back(u',');
            if (name) {
                json::AppendString(m_text, TextView(name));
                m_text.push_back(u':');
            }
            append(m_text);
        } catch (const std::exception&) {  // out of memory: the value is taken back out
            if (!m_open.empty()) --m_open.back().count;
            m_text.resize(mark);
            return com::OutOfMemory(IJSONWriter::iid);
        }
        // With no level open this was the top value. That holds for a scalar; Open clears the flag
        // again for a bracket.
        if (m_open.empty()) m_complete = true;
        return S_OK;
    }

    // Only a null pointer means no name; an empty string is a valid member name. Names are not
    // compared with earlier ones.
    HRESULT CheckPlace(LPCOLESTR name) {
        if (m_open.empty()) {
            if (m_complete) return Misuse(E_UNEXPECTED, u"The JSON text is already complete.");
            if (name) return Misuse(E_INVALIDARG, u"The top value of a JSON text has no name.");
            return S_OK;
        }
        if (m_open.back().object && !name) return Misuse(E_INVALIDARG, u"A value inside a JSON object needs a name.");
        if (!m_open.back().object && name) return Misuse(E_INVALIDARG, u"A value inside a JSON array has no name.");
        return S_OK;
    }

    HRESULT Open(LPCOLESTR name, bool object) {
        // With 256 levels open, a further object or array is refused, but scalars may still be
        // written.
        if (m_open.size() >= static_cast<size_t>(json::c_maxDepth))
            return Misuse(E_INVALIDARG, u"The JSON value is nested too deeply.");
        if (HRESULT hr = com::Guard(IJSONWriter::iid, [&] {
                // Room for the new level is made before the bracket is written, so the push_back
                // below cannot fail and leave a bracket in the text that no level accounts for.
                m_open.reserve(m_open.size() + 1);
                return S_OK;
            });
            FAILED(hr))
            return hr;
        HRESULT hr = Write(name, [&](std::u16string& out) { out.push_back(object ? u'{' : u'['); });
        if (FAILED(hr)) return hr;
        // Write has just set this for a top-level bracket, whose value is only beginning.
        m_complete = false;
        m_open.push_back(Level{object, 0});
        return S_OK;
    }

    HRESULT Close(bool object) {
        if (m_open.empty() || m_open.back().object != object)
            return Misuse(E_UNEXPECTED, object ? u"EndObject has no open object to end."
                                               : u"EndArray has no open array to end.");
        if (HRESULT hr = com::Guard(IJSONWriter::iid, [&] {
                // The bracket is appended before the level is popped: if memory runs out, the
                // level stays open and the call can be repeated.
                m_text.push_back(object ? u'}' : u']');
                return S_OK;
            });
            FAILED(hr))
            return hr;
        m_open.pop_back();
        if (m_open.empty()) m_complete = true;
        return S_OK;
    }

    // A nested object or array counts as one value of its parent. In [1,{"a":2}] the array ends
    // with count 2 and the inner object with 1.
    struct Level {
        bool object;
        size_t count;  // values written so far
    };

    std::u16string m_text;
    std::vector<Level> m_open;  // the objects and arrays started and not yet ended
    bool m_complete = false;    // the top value is written and closed
};

}  // namespace

HRESULT CreateJSONWriter(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeFactory<JSONWriter>()(outer, riid, ppv);
}
