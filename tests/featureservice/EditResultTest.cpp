/*
 * Tests how an edit result turns into JSON, both by filling an IJSONObject and by streaming into
 * an IJSONWriter, and then its getters, init forms, copies and behaviour when memory runs out. In
 * the table-driven JSON test a lambda fills a default result, the result is serialised to text,
 * and the text is parsed again and flattened to "name=value" strings. Both forms are held against
 * one expected list, so they must agree in member order, value kind and nesting. Where the exact
 * text or the state of the target matters, the serialised string is compared directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "featureservice/FSEditResult.h"
#include "platform/com/Heap.h"
#include "platform/com/Variant.h"
#include "platform/json/JSONObject.h"
#include "platform/json/JSONWriter.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

constexpr const OLECHAR* c_gid = u"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";

// The members of a parsed JSON object in order, as "name=value" with the kind of the
// value visible: integers bare, strings quoted, booleans true/false; members of a child
// object as "parent.name=value".
void Flatten(IJSONObject* json, const std::string& prefix, std::vector<std::string>& out) {
    // The assertions here return from Flatten alone, which is why it is void and hands its list
    // back through a parameter. After such a failure the caller goes on with the members gathered
    // so far.
    LONG count = 0;
    ASSERT_EQ(json->get_MemberCount(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
        BString name;
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(json->GetMember(i, &name, &value), S_OK);
        const std::string key = prefix + String(name).ToUtf8();
        switch (value.vt) {
        // 32-bit and 64-bit integers print alike, so an expected list states the number and not
        // the width the parser chose for it: 17 and 2147483648 both come out bare.
        case VT_I4: out.push_back(key + "=" + std::to_string(value.lVal)); break;
        case VT_I8: out.push_back(key + "=" + std::to_string(value.llVal)); break;
        case VT_BOOL: out.push_back(key + (value.boolVal ? "=true" : "=false")); break;
        // Quotes inside the text are not escaped again, so an expected string holds them raw, as
        // the "setters" case does with "NAME".
        case VT_BSTR: out.push_back(key + "=\"" + String(value.bstrVal).ToUtf8() + "\""); break;
        case VT_UNKNOWN: {
            ComPtr<IJSONObject> child(value.punkVal);
            ASSERT_TRUE(child) << key;
            // The child gets no entry of its own, only its members do: an object "error" holding
            // code 1000 gives "error.code=1000". An empty child object would therefore leave no
            // trace in the list.
            Flatten(child, key + ".", out);
            break;
        }
        // A kind that no case expects still leaves an entry, so the comparison fails with the type
        // number in view instead of the member going missing.
        default: out.push_back(key + "=<type " + std::to_string(value.vt) + ">");
        }
        // Frees the string or releases the object the VARIANT holds before the next turn declares
        // a new one. The child pointer above has its own reference, which ended with its block.
        VariantClear(&value);
    }
}

// Uses EXPECT and not ASSERT because a function that returns a value cannot use googletest's fatal
// assertions.
ComPtr<IJSONObject> NewObject() {
    ComPtr<IJSONObject> json;
    EXPECT_EQ(AfCreateInstance(CLSID_JSONObject, json), S_OK);
    return json;
}

// Gives the object's exact JSON text. The characters are copied into a std::u16string because the
// BString ends with this function.
std::u16string Text(IJSONObject* json) {
    BString text;
    EXPECT_EQ(json->ToJSONString(&text), S_OK);
    return std::u16string(text.view());
}

// Parses the text with the platform's parser and flattens it.
std::vector<std::string> Parse(const std::u16string& text) {
    auto json = NewObject();
    EXPECT_EQ(json->ParseString(text.c_str()), S_OK) << String(text).ToUtf8();
    std::vector<std::string> members;
    Flatten(json, "", members);
    return members;
}

// The result as the JSON object form gives it, serialised and read back.
std::vector<std::string> ObjectForm(const FSEditResult& result, VARIANT_BOOL includeGlobalId = VARIANT_TRUE) {
    auto json = NewObject();
    // The flag is passed on as it came, so a test can hand in 1 and tell "non-zero" from
    // VARIANT_TRUE, which is -1.
    EXPECT_EQ(result.QueryJSONObject(includeGlobalId, json), S_OK);
    return Parse(Text(json));
}

// The result as the streaming writer gives it, read back.
std::vector<std::string> WriterForm(const FSEditResult& result) {
    ComPtr<IJSONWriter> writer;
    EXPECT_EQ(AfCreateInstance(CLSID_JSONWriter, writer), S_OK);
    // No StartObject comes first: the result opens and closes the outer object itself. This
    // differs from QueryJSONObject, which adds to an object the caller already has.
    EXPECT_EQ(result.AddToJSONWriter(writer), S_OK);
    BString text;
    EXPECT_EQ(writer->ToJSONString(&text), S_OK);
    return Parse(std::u16string(text.view()));
}

using Members = std::vector<std::string>;

// One row of the table: make receives a default-constructed result, so whatever it does not set
// keeps its default, such as code -1 and success false.
struct JSONCase {
    const char* name;
    std::function<void(FSEditResult&)> make;
    Members members;  // both forms, the object form with the global id included
};

// c_gid as Flatten prints it, with the braces kept and quotes around it to mark a text. It has to
// change together with c_gid. Being a std::string, it lets the lists below join it to a literal
// with +.
const std::string c_gidText = "\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\"";

// The lists spell out the order and the conditions of the members: objectId unless it is -1,
// globalId unless it is empty, success, and an error object only when success is false. Inside the
// error object, extendedCode stands between code and description, and only when it has been set.
std::vector<JSONCase> JSONCases() {
    // The object ids sit at number limits. 2147483648 is one more than a LONG can hold.
    // 9007199254740993 is 2^53 + 1, which a double cannot represent, so a detour through floating
    // point on either path would bring back a different last digit.
    return {
        {"default result", [](FSEditResult&) {}, {"success=false", "error.code=-1", "error.description=\"\""}},
        {"succeeded edit",
         [](FSEditResult& r) { r.Init(0, u"", c_gid, 17, VARIANT_TRUE); },
         {"objectId=17", "globalId=" + c_gidText, "success=true"}},
        {"failed edit with extended code",
         [](FSEditResult& r) { r.InitEx(1000, 5, u"Non-specific edit content error.", c_gid, 17, VARIANT_FALSE); },
         {"objectId=17", "globalId=" + c_gidText, "success=false", "error.code=1000", "error.extendedCode=5",
          "error.description=\"Non-specific edit content error.\""}},
        {"Init after InitEx drops the extended code",
         [](FSEditResult& r) {
             // The first call marks 5 as set. The second must take that mark away as well as
             // replace code and description, or "error.extendedCode=5" would still appear.
             r.InitEx(1000, 5, u"a", c_gid, 17, VARIANT_FALSE);
             r.Init(1001, u"b", c_gid, 17, VARIANT_FALSE);
         },
         {"objectId=17", "globalId=" + c_gidText, "success=false", "error.code=1001", "error.description=\"b\""}},
        {"extended code set after Init",
         [](FSEditResult& r) {
             r.Init(1002, u"c", u"", 3, VARIANT_FALSE);
             // A negative value is written too, so whether the member appears depends on its
             // having been set and not on its sign.
             r.SetExtendedCode(-7);
         },
         {"objectId=3", "success=false", "error.code=1002", "error.extendedCode=-7", "error.description=\"c\""}},
        {"succeeded 1 is not VARIANT_TRUE",
         [](FSEditResult& r) { r.Init(0, u"", u"", 4, 1); },
         {"objectId=4", "success=false", "error.code=0", "error.description=\"\""}},
        {"object id 0 is written", [](FSEditResult& r) { r.Init(0, u"", u"", 0, VARIANT_TRUE); },
         {"objectId=0", "success=true"}},
        {"object id -1 is not written", [](FSEditResult& r) { r.Init(0, u"", u"", -1, VARIANT_TRUE); },
         {"success=true"}},
        {"object id 2^31", [](FSEditResult& r) { r.Init(0, u"", u"", 2147483648LL, VARIANT_TRUE); },
         {"objectId=2147483648", "success=true"}},
        {"object id beyond 32 bits",
         [](FSEditResult& r) { r.Init(0, u"", u"", 9007199254740993LL, VARIANT_TRUE); },
         {"objectId=9007199254740993", "success=true"}},
        {"setters",
         [](FSEditResult& r) {
             // No Init runs here, so success keeps its default of false and the error object is
             // written. The quotes and the line break in the description must survive escaping by
             // each writer and unescaping by the parser.
             r.SetObjectID(5000000000LL);
             r.SetGlobalID(c_gid);
             r.SetCode(1016);
             r.SetDescription(u"Setting of value for \"NAME\" failed.\n");
         },
         {"objectId=5000000000", "globalId=" + c_gidText, "success=false", "error.code=1016",
          "error.description=\"Setting of value for \"NAME\" failed.\n\""}},
        {"sync result", [](FSEditResult& r) { r.InitWithSyncResult(0, u"", c_gid, 12, VARIANT_TRUE, 2); },
         {"objectId=12", "globalId=" + c_gidText, "success=true"}},
    };
}

TEST(FSEditResultJSON, ObjectAndWriterFormsGiveTheMembersInOrder) {
    for (const JSONCase& c : JSONCases()) {
        // Adds the case name to each failure below, since all cases share the same two
        // expectations.
        SCOPED_TRACE(c.name);
        FSEditResult result;
        c.make(result);
        EXPECT_EQ(ObjectForm(result), c.members);
        EXPECT_EQ(WriterForm(result), c.members);
    }
}

TEST(FSEditResultJSON, GlobalIdOnlyWithTheIncludeFlagExactlyTrue) {
    FSEditResult result;
    result.Init(0, u"", c_gid, 17, VARIANT_TRUE);
    // The extra parentheses around Members{...} are needed: the preprocessor does not see braces
    // as grouping and would split the macro's arguments at the commas of the list.
    EXPECT_EQ(ObjectForm(result, VARIANT_TRUE), (Members{"objectId=17", "globalId=" + c_gidText, "success=true"}));
    EXPECT_EQ(ObjectForm(result, VARIANT_FALSE), (Members{"objectId=17", "success=true"}));
    EXPECT_EQ(ObjectForm(result, 1), (Members{"objectId=17", "success=true"}));
    // The writer has no such flag.
    EXPECT_EQ(WriterForm(result), (Members{"objectId=17", "globalId=" + c_gidText, "success=true"}));

    // The flag alone is not enough. With an empty id the member is left out of both forms, even
    // when VARIANT_TRUE is passed.
    result.SetGlobalID(u"");
    EXPECT_EQ(ObjectForm(result, VARIANT_TRUE), (Members{"objectId=17", "success=true"}));
    EXPECT_EQ(WriterForm(result), (Members{"objectId=17", "success=true"}));
}

TEST(FSEditResultJSON, ObjectFormAddsToTheMembersAlreadyThere) {
    auto json = NewObject();
    ASSERT_EQ(json->AddString(u"layer", u"Parcels"), S_OK);
    FSEditResult result;
    result.Init(1000, u"d", u"", 8, VARIANT_FALSE);
    ASSERT_EQ(result.QueryJSONObject(VARIANT_TRUE, json), S_OK);
    // Compares the raw text, because it shows that the earlier member stays in front and the error
    // object is nested last. The empty global id leaves no member although the flag asks for it.
    EXPECT_EQ(Text(json), u"{\"layer\":\"Parcels\",\"objectId\":8,\"success\":false,\"error\":{\"code\":1000,"
                          u"\"description\":\"d\"}}");
}

TEST(FSEditResultJSON, NullTargetsAreRefused) {
    FSEditResult result;
    EXPECT_EQ(result.QueryJSONObject(VARIANT_TRUE, nullptr), E_POINTER);
    EXPECT_EQ(result.AddToJSONWriter(nullptr), E_POINTER);
}

TEST(FSEditResultJSON, MissingErrorObjectClassAddsNothing) {
    // The target has to exist before the override below, which makes creating any further JSON
    // object fail.
    auto json = NewObject();
    FSEditResult failed;
    failed.Init(1000, u"d", c_gid, 8, VARIANT_FALSE);
    FSEditResult succeeded;
    succeeded.Init(0, u"", c_gid, 8, VARIANT_TRUE);
    {
        ScopedClassOverride noJSONObjects(CLSID_JSONObject, nullptr);
        EXPECT_EQ(failed.QueryJSONObject(VARIANT_TRUE, json), REGDB_E_CLASSNOTREG);
        // Although objectId and success come before error in the text, neither was added. A caller
        // whose call fails this way can go on using its object as it was.
        EXPECT_EQ(Text(json), u"{}");
        // A succeeded edit has no error object to make.
        EXPECT_EQ(succeeded.QueryJSONObject(VARIANT_FALSE, json), S_OK);
    }
    // Only the succeeded result shows, without its global id because that call passed
    // VARIANT_FALSE. The refused call before it left nothing behind in the same object.
    EXPECT_EQ(Text(json), u"{\"objectId\":8,\"success\":true}");
}

// A writer that hides its 64-bit side.
class PlainWriter final : public IJSONWriter {
public:
    PlainWriter() { AfCreateInstance(CLSID_JSONWriter, m_inner); }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // For any other id the caller gets a null pointer together with the error, as COM
        // requires, because *ppv was cleared just before.
        if (riid != IUnknown::iid && riid != IJSONWriter::iid) return E_NOINTERFACE;
        *ppv = static_cast<IJSONWriter*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }  // lives on the test's stack
    HRESULT StartObject(LPCOLESTR n) override { return m_inner->StartObject(n); }
    HRESULT EndObject() override { return m_inner->EndObject(); }
    HRESULT StartArray(LPCOLESTR n) override { return m_inner->StartArray(n); }
    HRESULT EndArray() override { return m_inner->EndArray(); }
    HRESULT WriteString(LPCOLESTR n, LPCOLESTR v) override { return m_inner->WriteString(n, v); }
    HRESULT WriteLong(LPCOLESTR n, LONG v) override { return m_inner->WriteLong(n, v); }
    HRESULT WriteDouble(LPCOLESTR n, DOUBLE v) override { return m_inner->WriteDouble(n, v); }
    HRESULT WriteBoolean(LPCOLESTR n, VARIANT_BOOL v) override { return m_inner->WriteBoolean(n, v); }
    HRESULT WriteNull(LPCOLESTR n) override { return m_inner->WriteNull(n); }
    HRESULT ToJSONString(BSTR* t) override { return m_inner->ToJSONString(t); }

private:
    ComPtr<IJSONWriter> m_inner;
    // Starts at 1 for the variable on the stack, so balanced AddRef and Release calls by the code
    // under test never reach 0. Release deletes nothing in any case.
    ULONG m_refs = 1;
};

TEST(FSEditResultJSON, WriterWithoutItsSixtyFourBitSide) {
    FSEditResult withId;
    withId.Init(0, u"", u"", 8, VARIANT_TRUE);
    PlainWriter writer;
    // The id 8 would fit in 32 bits, yet the call still fails: any id that is to be written needs
    // the 64-bit interface.
    EXPECT_EQ(withId.AddToJSONWriter(&writer), E_NOINTERFACE);
    // Nothing was written: the writer still takes a whole result.
    FSEditResult withoutId;
    // An id of -1 is not written, so this result does without the 64-bit interface and the same
    // writer accepts it.
    withoutId.Init(0, u"", c_gid, -1, VARIANT_TRUE);
    ASSERT_EQ(withoutId.AddToJSONWriter(&writer), S_OK);
    BString text;
    ASSERT_EQ(writer.ToJSONString(&text), S_OK);
    // One whole object and nothing else. Had the refused call opened an object before it failed,
    // this result would have landed inside that one.
    EXPECT_EQ(std::u16string(text.view()), u"{\"globalId\":\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\",\"success\":true}");
}

TEST(FSEditResultJSON, WriterRefusesAResultOutsideAnObject) {
    ComPtr<IJSONWriter> writer;
    ASSERT_EQ(AfCreateInstance(CLSID_JSONWriter, writer), S_OK);
    // The outermost object may go without a name, hence the null. The result's own object then
    // becomes an unnamed value inside it.
    ASSERT_EQ(writer->StartObject(nullptr), S_OK);
    FSEditResult result;
    // Inside an object every value needs a name: the writer's refusal comes back.
    EXPECT_TRUE(FAILED(result.AddToJSONWriter(writer)));
}

TEST(FSEditResult, DefaultsAndGetters) {
    FSEditResult r;
    // The start values differ from the expected defaults, so a getter that returns S_OK without
    // writing is caught: code begins at 0 and must become -1, ok begins true and must become
    // false.
    LONG code = 0, ext = 0;
    LONGLONG oid = 0;
    int change = 0;
    VARIANT_BOOL ok = VARIANT_TRUE, extSet = VARIANT_TRUE;
    BString description, gid;
    EXPECT_EQ(r.GetCode(&code), S_OK);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(r.GetOID(&oid), S_OK);
    EXPECT_EQ(oid, -1);
    EXPECT_EQ(r.GetSucceeded(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(r.GetChangeType(&change), S_OK);
    EXPECT_EQ(change, -1);
    EXPECT_EQ(r.GetExtendedCode(&ext), S_OK);
    EXPECT_EQ(ext, -1);
    EXPECT_EQ(r.IsExtendedCodeSet(&extSet), S_OK);
    EXPECT_EQ(extSet, VARIANT_FALSE);
    // Empty texts come out as new, empty BSTRs.
    EXPECT_EQ(r.GetDescription(&description), S_OK);
    // A null BSTR also counts as an empty string and would pass a length check, so the pointer is
    // tested separately.
    EXPECT_NE(description.Get(), nullptr);
    EXPECT_EQ(description.Length(), 0u);
    EXPECT_EQ(r.GetGlobalID(&gid), S_OK);
    EXPECT_NE(gid.Get(), nullptr);

    EXPECT_EQ(r.GetCode(nullptr), E_POINTER);
    EXPECT_EQ(r.GetDescription(nullptr), E_POINTER);
    EXPECT_EQ(r.GetGlobalID(nullptr), E_POINTER);
    EXPECT_EQ(r.GetOID(nullptr), E_POINTER);
    EXPECT_EQ(r.GetSucceeded(nullptr), E_POINTER);
    EXPECT_EQ(r.GetChangeType(nullptr), E_POINTER);
    EXPECT_EQ(r.GetExtendedCode(nullptr), E_POINTER);
    EXPECT_EQ(r.IsExtendedCodeSet(nullptr), E_POINTER);
}

TEST(FSEditResult, InitFormsKeepOrClearWhatTheySay) {
    FSEditResult r;
    LONG ext = 0;
    VARIANT_BOOL extSet = 0, ok = 0;
    int change = 0;

    // Only the sync form takes a change type. The 3 set here is what the later InitEx and Init
    // calls must leave alone.
    ASSERT_EQ(r.InitWithSyncResult(1000, u"x", c_gid, 9, VARIANT_TRUE, 3), S_OK);
    ASSERT_EQ(r.InitEx(1001, 5, u"y", c_gid, 9, VARIANT_FALSE), S_OK);
    r.GetChangeType(&change);
    EXPECT_EQ(change, 3);  // InitEx keeps the change type
    r.IsExtendedCodeSet(&extSet);
    EXPECT_EQ(extSet, VARIANT_TRUE);

    ASSERT_EQ(r.Init(1002, u"z", c_gid, 9, VARIANT_TRUE), S_OK);
    r.IsExtendedCodeSet(&extSet);
    EXPECT_EQ(extSet, VARIANT_FALSE);
    r.GetExtendedCode(&ext);
    EXPECT_EQ(ext, 5);  // the old value stays, unmarked
    r.GetChangeType(&change);
    EXPECT_EQ(change, 3);
    r.GetSucceeded(&ok);
    EXPECT_EQ(ok, VARIANT_TRUE);

    // Sets the mark again, because Init has already cleared it. Otherwise the next check could not
    // show that the sync form clears it too.
    r.SetExtendedCode(6);
    // Null texts are accepted and read back as empty strings, replacing "z" and the id from the
    // call before.
    ASSERT_EQ(r.InitWithSyncResult(1003, nullptr, nullptr, 10, VARIANT_FALSE, 1), S_OK);
    r.IsExtendedCodeSet(&extSet);
    EXPECT_EQ(extSet, VARIANT_FALSE);
    BString description, gid;
    r.GetDescription(&description);
    r.GetGlobalID(&gid);
    EXPECT_EQ(description.Length(), 0u);
    EXPECT_EQ(gid.Length(), 0u);

    r.SetSucceeded(1);  // only -1 is true
    r.GetSucceeded(&ok);
    EXPECT_EQ(ok, VARIANT_FALSE);
    r.SetSucceeded(VARIANT_TRUE);
    r.GetSucceeded(&ok);
    EXPECT_EQ(ok, VARIANT_TRUE);
}

TEST(FSEditResult, CopiesCopyEveryMember) {
    FSEditResult source;
    source.InitWithSyncResult(1000, u"desc", c_gid, 5000000000LL, VARIANT_FALSE, 2);
    source.SetExtendedCode(4);
    FSEditResult copy(source);
    // Default-constructed first and assigned on the next line, so the assignment operator runs and
    // not the copy constructor a second time.
    FSEditResult assigned;
    assigned = source;
    source.Init(0, u"", u"", 1, VARIANT_TRUE);  // copies are independent of their source
    for (const FSEditResult* r : {&copy, &assigned}) {
        EXPECT_EQ(WriterForm(*r), (Members{"objectId=5000000000", "globalId=" + c_gidText, "success=false",
                                           "error.code=1000", "error.extendedCode=4", "error.description=\"desc\""}));
        // The change type has no member in the JSON, so the comparison above cannot show whether
        // it was copied.
        int change = 0;
        r->GetChangeType(&change);
        EXPECT_EQ(change, 2);
    }
}

TEST(FSEditResult, TextGettersReportAFailedAllocation) {
    FSEditResult r;
    // Set before the failure is armed, so the allocation that fails is the one GetDescription
    // makes for its copy.
    r.SetDescription(u"text");
    // A non-null marker that is never followed or freed. It shows that the getter clears the
    // caller's pointer on failure and does not leave an old value to be released by mistake.
    BSTR out = reinterpret_cast<BSTR>(1);
    {
        com::ScopedAllocationFailure fail(1);
        EXPECT_EQ(r.GetDescription(&out), E_OUTOFMEMORY);
    }
    EXPECT_EQ(out, nullptr);
}

}  // namespace
