/*
 * Keeps the outcome of one edit and renders it as JSON, either into an existing JSON object or
 * through a streaming writer. Both routes first obtain the interfaces they need, then wrap their
 * target in a local sink and hand it to WriteMembers, which alone decides which members appear and
 * in what order. The stored id and success flag therefore steer both the preparation and the
 * writing, and the two must test them alike.
 */
#include "featureservice/FSEditResult.h"

#include <new>

#include "frame/Constants.h"
#include "platform/json/JSONObject.h"
#include "platform/json/JSONWriter.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

HRESULT CopyText(const String& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = text.MakeBSTR();
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT FSEditResult::Init(LONG code, const OLECHAR* description, const OLECHAR* globalId, LONGLONG oid,
                           VARIANT_BOOL succeeded) {
    m_code = code;
    m_description = description;
    m_globalId = globalId;
    m_oid = oid;
    m_succeeded = succeeded == VARIANT_TRUE;
    // Clearing the mark keeps a reused result from reporting the extended code of an earlier edit;
    // the number itself stays stored but is not written.
    m_extendedCodeSet = VARIANT_FALSE;
    return S_OK;
}

HRESULT FSEditResult::InitEx(LONG code, LONG extendedCode, const OLECHAR* description, const OLECHAR* globalId,
                             LONGLONG oid, VARIANT_BOOL succeeded) {
    // Init has to run first: it clears the extended-code mark, which SetExtendedCode then sets. In
    // the other order the code would be stored but never reported.
    Init(code, description, globalId, oid, succeeded);
    return SetExtendedCode(extendedCode);
}

HRESULT FSEditResult::InitWithSyncResult(LONG code, const OLECHAR* description, const OLECHAR* globalId,
                                         LONGLONG oid, VARIANT_BOOL succeeded, int changeType) {
    Init(code, description, globalId, oid, succeeded);
    // The change type is available through GetChangeType only; WriteMembers does not put it into
    // the JSON.
    m_changeType = changeType;
    return S_OK;
}

HRESULT FSEditResult::GetCode(LONG* code) const {
    if (!code) return E_POINTER;
    *code = m_code;
    return S_OK;
}

HRESULT FSEditResult::GetDescription(BSTR* description) const { return CopyText(m_description, description); }

HRESULT FSEditResult::GetGlobalID(BSTR* globalId) const { return CopyText(m_globalId, globalId); }

HRESULT FSEditResult::GetOID(LONGLONG* oid) const {
    if (!oid) return E_POINTER;
    *oid = m_oid;
    return S_OK;
}

HRESULT FSEditResult::GetSucceeded(VARIANT_BOOL* succeeded) const {
    if (!succeeded) return E_POINTER;
    *succeeded = m_succeeded ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT FSEditResult::GetChangeType(int* changeType) const {
    if (!changeType) return E_POINTER;
    *changeType = m_changeType;
    return S_OK;
}

HRESULT FSEditResult::GetExtendedCode(LONG* extendedCode) const {
    if (!extendedCode) return E_POINTER;
    *extendedCode = m_extendedCode;
    return S_OK;
}

HRESULT FSEditResult::IsExtendedCodeSet(VARIANT_BOOL* isSet) const {
    if (!isSet) return E_POINTER;
    *isSet = m_extendedCodeSet;
    return S_OK;
}

HRESULT FSEditResult::SetGlobalID(const OLECHAR* globalId) {
    m_globalId = globalId;
    return S_OK;
}

HRESULT FSEditResult::SetDescription(const OLECHAR* description) {
    m_description = description;
    return S_OK;
}

HRESULT FSEditResult::SetObjectID(LONGLONG oid) {
    m_oid = oid;
    return S_OK;
}

HRESULT FSEditResult::SetCode(LONG code) {
    m_code = code;
    return S_OK;
}

HRESULT FSEditResult::SetSucceeded(VARIANT_BOOL succeeded) {
    // Compares with VARIANT_TRUE instead of testing for non-zero, so passing 1 records a failed
    // edit, and the JSON then gains an error object.
    m_succeeded = succeeded == VARIANT_TRUE;
    return S_OK;
}

HRESULT FSEditResult::SetExtendedCode(LONG extendedCode) {
    m_extendedCode = extendedCode;
    m_extendedCodeSet = VARIANT_TRUE;
    return S_OK;
}

// Lets WriteMembers produce the same members for both targets. Implementations are stack objects
// of the two public JSON methods, and the protected non-virtual destructor prevents deletion
// through this base.
class FSEditResult::JSONSink {
public:
    virtual HRESULT AddLongLong(LPCOLESTR name, LONGLONG value) = 0;
    virtual HRESULT AddLong(LPCOLESTR name, LONG value) = 0;
    virtual HRESULT AddString(LPCOLESTR name, LPCOLESTR value) = 0;
    virtual HRESULT AddBoolean(LPCOLESTR name, VARIANT_BOOL value) = 0;
    // The members between these two belong to the "error" object.
    virtual HRESULT StartError() = 0;
    virtual HRESULT EndError() = 0;

protected:
    ~JSONSink() = default;
};

// Stops at the first failed addition and returns its code. For an id of -1, a failed edit, code 5
// and no extended-code mark, it writes success as false and then an error object with code 5 and
// the description; the id and the extended code are left out.
HRESULT FSEditResult::WriteMembers(bool withGlobalId, JSONSink& sink) const {
    HRESULT hr = S_OK;
    // A negative id means there is none, while 0 is written. The callers fetch the 64-bit
    // interface under this same condition, so changing it here alone would make the sink call
    // through a null pointer.
    if (m_oid >= 0 && FAILED(hr = sink.AddLongLong(c_objectId, m_oid))) return hr;
    if (withGlobalId && !m_globalId.IsEmpty() && FAILED(hr = sink.AddString(c_globalId, m_globalId))) return hr;
    // true goes out as 1; both JSON sides take any non-zero value as true.
    if (FAILED(hr = sink.AddBoolean(c_success, static_cast<VARIANT_BOOL>(m_succeeded)))) return hr;
    // A successful edit ends here, which is why QueryJSONObject may leave the error object null in
    // that case.
    if (m_succeeded) return S_OK;
    // From here to EndError the additions go into the error object. An early return skips
    // EndError, so the JSON object never receives a partly filled error.
    if (FAILED(hr = sink.StartError())) return hr;
    if (FAILED(hr = sink.AddLong(c_code, m_code))) return hr;
    if (m_extendedCodeSet != VARIANT_FALSE && FAILED(hr = sink.AddLong(c_extendedCode, m_extendedCode))) return hr;
    if (FAILED(hr = sink.AddString(c_description, m_description))) return hr;
    return sink.EndError();
}

HRESULT FSEditResult::QueryJSONObject(VARIANT_BOOL includeGlobalId, IJSONObject* json) const {
    if (!json) return E_POINTER;

    // Sends additions to whichever object m_target names: the caller's object at first, the error
    // object between StartError and EndError. The pointers are borrowed, so the ComPtrs in the
    // enclosing method must outlive the sink.
    class ObjectSink final : public JSONSink {
    public:
        ObjectSink(IJSONObject* json, IJSONObject2* json64, IJSONObject* error)
            : m_json(json), m_json64(json64), m_error(error), m_target(json) {}
        // Goes to the outer object whatever m_target is; this fits because WriteMembers adds the
        // id before it starts the error. A 64-bit member inside the error object would need an
        // interface of its own.
        HRESULT AddLongLong(LPCOLESTR name, LONGLONG value) override { return m_json64->AddLongLong(name, value); }
        HRESULT AddLong(LPCOLESTR name, LONG value) override { return m_target->AddLong(name, value); }
        HRESULT AddString(LPCOLESTR name, LPCOLESTR value) override { return m_target->AddString(name, value); }
        HRESULT AddBoolean(LPCOLESTR name, VARIANT_BOOL value) override { return m_target->AddBoolean(name, value); }
        HRESULT StartError() override {
            m_target = m_error;
            return S_OK;
        }
        HRESULT EndError() override {
            // The error object is attached only now, once its members are complete, and later
            // additions would go to the outer object again.
            m_target = m_json;
            return m_json->AddJSONObject(c_error, m_error);
        }

    private:
        IJSONObject* m_json;
        IJSONObject2* m_json64;
        IJSONObject* m_error;
        IJSONObject* m_target;
    };

    try {
        // Everything that can be missing is had first, so that a failure adds nothing.
        ComPtr<IJSONObject2> json64;
        // The 64-bit interface is required only when an id will be written, so a result without an
        // id also works with an object that lacks it.
        if (m_oid >= 0) {
            const HRESULT hr = json->QueryInterface(IJSONObject2::iid, json64.ReleaseAndGetVoidAddress());
            if (FAILED(hr)) return hr;
        }
        ComPtr<IJSONObject> error;
        if (!m_succeeded) {
            const HRESULT hr = AfCreateInstance(CLSID_JSONObject, error);
            if (FAILED(hr)) return hr;
        }
        ObjectSink sink(json, json64.Get(), error.Get());
        return WriteMembers(includeGlobalId == VARIANT_TRUE, sink);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;  // a key constant could not be made
    }
}

HRESULT FSEditResult::AddToJSONWriter(IJSONWriter* writer) const {
    if (!writer) return E_POINTER;

    // Needs no current target as the object sink does, because the writer itself tracks which
    // object is open between StartObject and EndObject.
    class WriterSink final : public JSONSink {
    public:
        WriterSink(IJSONWriter* writer, IJSONWriter2* writer64) : m_writer(writer), m_writer64(writer64) {}
        HRESULT AddLongLong(LPCOLESTR name, LONGLONG value) override { return m_writer64->WriteLongLong(name, value); }
        HRESULT AddLong(LPCOLESTR name, LONG value) override { return m_writer->WriteLong(name, value); }
        HRESULT AddString(LPCOLESTR name, LPCOLESTR value) override { return m_writer->WriteString(name, value); }
        HRESULT AddBoolean(LPCOLESTR name, VARIANT_BOOL value) override {
            return m_writer->WriteBoolean(name, value);
        }
        HRESULT StartError() override { return m_writer->StartObject(c_error); }
        HRESULT EndError() override { return m_writer->EndObject(); }

    private:
        IJSONWriter* m_writer;
        IJSONWriter2* m_writer64;
    };

    try {
        ComPtr<IJSONWriter2> writer64;
        // Must come before StartObject, since an opening already written to the stream could not
        // be taken back if the interface were missing.
        if (m_oid >= 0) {
            const HRESULT hr = writer->QueryInterface(IJSONWriter2::iid, writer64.ReleaseAndGetVoidAddress());
            if (FAILED(hr)) return hr;
        }
        HRESULT hr = writer->StartObject(nullptr);
        if (FAILED(hr)) return hr;
        WriterSink sink(writer, writer64.Get());
        // The global id is always asked for here, yet WriteMembers still leaves out an empty one.
        if (FAILED(hr = WriteMembers(true, sink))) return hr;
        return writer->EndObject();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;  // a key constant could not be made
    }
}
