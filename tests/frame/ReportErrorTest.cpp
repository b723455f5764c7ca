/*
 * Tests the calls that turn an error into a JSON response, and the one that turns the thread's COM
 * error info into a single message and a server-log line. A report hands back the response twice,
 * as text in a VARIANT and as a JSON object; Read checks that the two agree, parses the text and
 * returns an ErrorReply for the tests to compare. The COM error info is state shared by whatever
 * runs on the thread, so the base fixture clears it around each test. Several tests chain errors
 * first and then check whether the call consumed or kept them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/ReportError.h"
#include "platform/com/Heap.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/zendar/ErrorDescription.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "tests/frame/PendingError.h"
#include "tests/support/SettingsScope.h"

namespace {

using RESTSupport::RESTError;
using testing_support::PendingDescription;
using testing_support::SetPendingError;
using Texts = std::vector<std::u16string>;

// The interface id that errors are chained under. No expectation here reads it back.
constexpr IID kService = MakeGuid("{D5A1B2C3-0000-4000-8000-000000000002}");

// A response VARIANT that clears itself.
struct Response {
    // Owned by this struct. A copy would free the same BSTR a second time, so pass a Response by
    // reference, as Read does.
    VARIANT v;
    // Starts at VT_EMPTY, which the failure tests look for to see that a failed report wrote
    // nothing, and which keeps the VariantClear below valid when no report ran.
    Response() { VariantInit(&v); }
    ~Response() { VariantClear(&v); }
};

// What a client reads back from an error response, through the platform's JSON parser.
struct ErrorReply {
    Texts topKeys;    // names of the response's members, in order
    Texts errorKeys;  // names of the members of "error", in order
    LONG code = 0;
    // nullopt when the member is absent, which the tests keep apart from a reported 0.
    std::optional<LONG> extendedCode;
    std::u16string message;
    Texts details;
    // nullopt when there is no "infos" member; an empty list when the member is an empty array.
    std::optional<Texts> infos;
    std::optional<std::u16string> status, jobId;
};

// Collects the names by index, in the object's own member order, so that comparing the result also
// checks the order in which a report writes its members.
Texts Keys(IJSONObject* object) {
    Texts keys;
    LONG count = 0;
    object->get_MemberCount(&count);
    for (LONG i = 0; i < count; ++i) {
        BString name;
        // Only the name is wanted, so no place is given for the value.
        object->GetMember(i, &name, nullptr);
        keys.emplace_back(name.view());
    }
    return keys;
}

// An element that GetString can't return as a string fails the test but still adds an entry, so
// the result has as many entries as the array.
Texts Strings(IJSONArray* array) {
    Texts texts;
    LONG count = 0;
    array->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        BString text;
        EXPECT_EQ(array->GetString(i, &text), S_OK);
        texts.emplace_back(text.view());
    }
    return texts;
}

// Any result but S_OK counts as absent, while a member that holds an empty string comes back as an
// empty string.
std::optional<std::u16string> OptionalString(IJSONObject* object, LPCOLESTR name) {
    BString text;
    if (object->GetString(name, &text) != S_OK) return std::nullopt;
    return std::u16string(text.view());
}

// Works from the response text, as a client would, and uses the object handed out just to check
// that it serialises to the same text. The checks are EXPECTs because a function that returns a
// value can't use ASSERT, so each check that later lines depend on is followed by its own early
// return.
ErrorReply Read(const Response& response, IJSONObject* out) {
    ErrorReply reply;
    EXPECT_EQ(response.v.vt, VT_BSTR);
    // bstrVal is meaningful only for VT_BSTR, so stop before reading it.
    if (response.v.vt != VT_BSTR) return reply;
    // The object handed out is the response the text was made from.
    BString outText;
    EXPECT_EQ(out->ToJSONString(&outText), S_OK);
    EXPECT_EQ(outText, response.v.bstrVal);

    ComPtr<IJSONObject> top;
    EXPECT_EQ(CreateJSONObject(nullptr, IJSONObject::iid, reinterpret_cast<void**>(&top)), S_OK);
    EXPECT_EQ(top->ParseString(response.v.bstrVal), S_OK);
    reply.topKeys = Keys(top);
    reply.status = OptionalString(top, u"status");
    reply.jobId = OptionalString(top, u"jobId");

    ComPtr<IJSONObject> error;
    EXPECT_EQ(top->GetJSONObject(u"error", &error), S_OK);
    // Without an "error" object the remaining fields keep their defaults, and the caller's
    // comparisons report the rest.
    if (!error) return reply;
    reply.errorKeys = Keys(error);
    EXPECT_EQ(error->GetLong(u"code", &reply.code), S_OK);
    LONG extended = 0;
    // No expectation here: the member is optional, and the caller decides whether it should be
    // present.
    if (error->GetLong(u"extendedCode", &extended) == S_OK) reply.extendedCode = extended;
    // The placeholder makes a missing message differ from an empty one and from the generic text.
    reply.message = OptionalString(error, u"message").value_or(u"<missing>");
    ComPtr<IJSONArray> details;
    EXPECT_EQ(error->GetJSONArray(u"details", &details), S_OK);
    if (details) reply.details = Strings(details);
    ComPtr<IJSONArray> infos;
    if (error->GetJSONArray(u"infos", &infos) == S_OK) reply.infos = Strings(infos);
    return reply;
}

ComPtr<IJSONArray> MakeArray(const Texts& texts) {
    ComPtr<IJSONArray> array;
    EXPECT_EQ(CreateJSONArray(nullptr, IJSONArray::iid, reinterpret_cast<void**>(&array)), S_OK);
    for (const auto& text : texts) array->AddString(text.c_str());
    return array;
}

class ReportErrorTest : public ::testing::Test {
protected:
    // An error left on the thread by earlier code would otherwise turn up in the details of the
    // first report.
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }

    // The text expected as "message" in a report made from bare codes. Tests that need a RESTError
    // of their own change a local copy of GenericError, so this shared value stays as it is.
    const std::u16string m_generic = std::u16string(RESTError::GenericError.m_message.view());
};

// Runs the overloads through one table, with no error pending, so that the details hold just what
// the caller passed.
TEST_F(ReportErrorTest, EachFormFillsCodeExtendedCodeAndDetails) {
    const StringArray list{u"first", u"second"};
    struct Case {
        const char* name;
        // Wraps one overload so that the loop can call them all alike; the lambda supplies the
        // code and details, and the loop the two outputs.
        std::function<HRESULT(IJSONObject**, VARIANT&)> report;
        LONG code;
        std::optional<LONG> extendedCode;
        Texts details;
    };
    // Null and empty differ: a null detail gives an empty list, while u"" gives a list with one
    // empty string. Likewise an extended code of 0 is still reported, and the member is left out
    // only by the forms that take no extended code.
    const Case cases[] = {
        {"no detail", [](auto out, auto& v) { return SynchronizeUtil::ReportError(400, nullptr, out, v); }, 400,
         std::nullopt, {}},
        {"empty detail", [](auto out, auto& v) { return SynchronizeUtil::ReportError(400, u"", out, v); }, 400,
         std::nullopt, {u""}},
        {"detail", [](auto out, auto& v) { return SynchronizeUtil::ReportError(498, u"Invalid token.", out, v); },
         498, std::nullopt, {u"Invalid token."}},
        {"extended, detail",
         [](auto out, auto& v) { return SynchronizeUtil::ReportError(500, 1234, u"d", out, v); }, 500, 1234, {u"d"}},
        {"extended 0, no detail",
         [](auto out, auto& v) { return SynchronizeUtil::ReportError(500, 0, nullptr, out, v); }, 500, 0, {}},
        {"list", [&](auto out, auto& v) { return SynchronizeUtil::ReportError(403, list, out, v); }, 403,
         std::nullopt, {u"first", u"second"}},
        {"extended, list", [&](auto out, auto& v) { return SynchronizeUtil::ReportError(403, -7, list, out, v); },
         403, -7, {u"first", u"second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh outputs for each case, so that nothing from the previous report can satisfy the
        // checks.
        Response response;
        ComPtr<IJSONObject> out;
        ASSERT_EQ(c.report(&out, response.v), S_OK);
        const ErrorReply reply = Read(response, out);
        EXPECT_EQ(reply.topKeys, Texts{u"error"});
        // When present, extendedCode stands between code and message.
        EXPECT_EQ(reply.errorKeys, c.extendedCode ? (Texts{u"code", u"extendedCode", u"message", u"details"})
                                                  : (Texts{u"code", u"message", u"details"}));
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.extendedCode, c.extendedCode);
        EXPECT_EQ(reply.message, m_generic);
        EXPECT_EQ(reply.details, c.details);
    }
    EXPECT_EQ(list.GetCount(), 2) << "the caller's list is not changed";
}

// The caller's detail comes first, then the chained texts from the newest to the oldest. Of the
// three errors chained here, the middle one has no text and adds no line, so one detail and three
// errors give three lines.
TEST_F(ReportErrorTest, ChainedErrorTextsFollowTheDetailsNewestFirst) {
    FdaCoreUtil::ChainError(E_FAIL, kService, u"The row is locked.");
    FdaCoreUtil::ChainError(E_FAIL, kService, u"");
    FdaCoreUtil::ChainError(E_FAIL, kService, u"Applying edits failed");
    Response response;
    ComPtr<IJSONObject> out;
    ASSERT_EQ(SynchronizeUtil::ReportError(500, u"Unable to apply edits.", &out, response.v), S_OK);
    EXPECT_EQ(Read(response, out).details,
              (Texts{u"Unable to apply edits.", u"Applying edits failed", u"The row is locked."}));
    EXPECT_EQ(PendingDescription(), std::nullopt) << "the error is consumed";

    // An unchained error adds its own description.
    SetPendingError(u"Disk full");
    // Null detail this time, so the pending error's description is the only line.
    Response again;
    ASSERT_EQ(SynchronizeUtil::ReportError(500, nullptr, &out, again.v), S_OK);
    EXPECT_EQ(Read(again, out).details, Texts{u"Disk full"});
}

// The list passed in takes the place of the lines already held, so "old" goes and "new" stays. The
// pending error is consumed even though its empty description adds nothing.
TEST_F(ReportErrorTest, AppendChainedErrorDescriptionsReplacesTheDetailLines) {
    RESTError error = RESTError::GenericError;
    error.m_details.Add(u"old");
    SetPendingError(u"");
    SynchronizeUtil::AppendChainedErrorDescriptions(error, StringArray{u"new"});
    EXPECT_EQ(error.m_details, StringArray{u"new"}) << "an empty description adds nothing";
    EXPECT_EQ(PendingDescription(), std::nullopt);
}

// The async forms wrap the same error object in a job status, with status and jobId written ahead
// of error.
TEST_F(ReportErrorTest, AsyncFormsAnswerWithTheJobStatus) {
    Response response;
    ComPtr<IJSONObject> out;
    FdaCoreUtil::ChainError(E_FAIL, kService, u"Timed out");
    ASSERT_EQ(SynchronizeUtil::ReportErrorAsync(500, 17, u"Sync failed.", u"Cancelled", u"j1", &out, response.v),
              S_OK);
    ErrorReply reply = Read(response, out);
    EXPECT_EQ(reply.topKeys, (Texts{u"status", u"jobId", u"error"}));
    EXPECT_EQ(reply.status, u"Cancelled");
    EXPECT_EQ(reply.jobId, u"j1");
    EXPECT_EQ(reply.code, 500);
    EXPECT_EQ(reply.extendedCode, 17);
    EXPECT_EQ(reply.details, (Texts{u"Sync failed.", u"Timed out"}));

    const StringArray list{u"a"};
    struct Case {
        const char* name;
        std::function<HRESULT(IJSONObject**, VARIANT&)> report;
        std::optional<LONG> extendedCode;
    };
    // Null and empty strings mean the same for the status and the job id: the status becomes
    // "Failed" and jobId is left out. The cases mix the two spellings across both arguments.
    const Case cases[] = {
        {"detail", [](auto o, auto& v) { return SynchronizeUtil::ReportErrorAsync(400, u"a", u"", nullptr, o, v); },
         std::nullopt},
        {"list", [&](auto o, auto& v) { return SynchronizeUtil::ReportErrorAsync(400, list, nullptr, u"", o, v); },
         std::nullopt},
        {"extended, list",
         [&](auto o, auto& v) { return SynchronizeUtil::ReportErrorAsync(400, 3, list, u"", u"", o, v); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Response r;
        ASSERT_EQ(c.report(&out, r.v), S_OK);
        reply = Read(r, out);
        EXPECT_EQ(reply.topKeys, (Texts{u"status", u"error"})) << "no job id when it is empty";
        EXPECT_EQ(reply.status, u"Failed");
        EXPECT_EQ(reply.code, 400);
        EXPECT_EQ(reply.extendedCode, c.extendedCode);
        // Holds because the first report above consumed "Timed out"; had it stayed on the thread,
        // it would follow "a" here.
        EXPECT_EQ(reply.details, Texts{u"a"});
    }
}

// Unlike ReportError, these forms leave the thread's error alone. They also write to the RESTError
// passed in, which holds the reported infos array afterwards.
TEST_F(ReportErrorTest, WithInfosKeepsTheErrorInfoAndHoldsTheInfos) {
    SetPendingError(u"not reported");
    RESTError error = RESTError::GenericError;
    error.m_code = 409;
    ComPtr<IJSONArray> infos = MakeArray({u"layer 3 skipped"});

    Response response;
    ComPtr<IJSONObject> out;
    ASSERT_EQ(SynchronizeUtil::ReportErrorWithInfos(error, u"Conflict.", infos, &out, response.v), S_OK);
    ErrorReply reply = Read(response, out);
    EXPECT_EQ(reply.errorKeys, (Texts{u"code", u"message", u"details", u"infos"}));
    EXPECT_EQ(reply.code, 409);
    EXPECT_EQ(reply.details, Texts{u"Conflict."}) << "the chained error is not added";
    EXPECT_EQ(reply.infos, Texts{u"layer 3 skipped"});
    // The same array object, not a copy: the error now shares ownership of it.
    EXPECT_EQ(error.m_infos.Get(), infos.Get());
    EXPECT_EQ(PendingDescription(), u"not reported");

    // No infos: a new empty array replaces the one held, which is released.
    IJSONArray* old = infos.Get();
    // A counted raw reference, so that the array outlives the error's hold on it and the final
    // Release can tell how many holders are left.
    old->AddRef();
    infos = nullptr;  // the error and `old` hold it now
    Response second;
    ASSERT_EQ(SynchronizeUtil::ReportErrorWithInfos(error, StringArray{u"x", u"y"}, nullptr, &out, second.v), S_OK);
    reply = Read(second, out);
    EXPECT_EQ(reply.details, (Texts{u"x", u"y"}));
    // Matches only a member that is present and empty; nullopt would not compare equal.
    EXPECT_EQ(reply.infos, Texts{});
    EXPECT_NE(error.m_infos.Get(), old);
    // Zero means this was the last reference, so neither the error nor the first response still
    // holds the array.
    EXPECT_EQ(old->Release(), 0u) << "the error let the old infos go";
}

// Failing to make the empty infos array does not fail the report. The response goes out without an
// "infos" member, and the old array is dropped rather than reported again.
TEST_F(ReportErrorTest, WithInfosWithoutANewArrayReportsNoInfos) {
    RESTError error = RESTError::GenericError;
    error.m_infos = MakeArray({u"old"});
    // The first JSON array asked for (the report's empty infos) cannot be made.
    int made = 0;
    // made++ gives 0 for the first request, which fails, and 1 or more for later ones, which get a
    // real array. That lets the report's details array still be made.
    ScopedClassOverride first(CLSID_JSONArray, [&](IUnknown* outer, REFIID riid, void** ppv) {
        return made++ == 0 ? E_OUTOFMEMORY : CreateJSONArray(outer, riid, ppv);
    });
    Response response;
    ComPtr<IJSONObject> out;
    ASSERT_EQ(SynchronizeUtil::ReportErrorWithInfos(error, nullptr, nullptr, &out, response.v), S_OK);
    const ErrorReply reply = Read(response, out);
    EXPECT_EQ(reply.infos, std::nullopt);
    EXPECT_EQ(reply.details, Texts{});
    EXPECT_FALSE(error.m_infos);
}

// The single-detail form takes status, job id and then infos; the list form takes infos first,
// then status and job id. Distinct values in each place show that none are swapped.
TEST_F(ReportErrorTest, WithInfosAsyncTakesItsTwoArgumentOrders) {
    RESTError error = RESTError::GenericError;
    error.m_code = 400;
    error.m_extendedCode = 9;
    // The code and its flag are set together; the flag is separate because 0 is a code that can be
    // reported.
    error.m_hasExtendedCode = true;
    ComPtr<IJSONArray> infos = MakeArray({u"i"});
    Response first, second;
    ComPtr<IJSONObject> out;
    ASSERT_EQ(SynchronizeUtil::ReportErrorWithInfosAsync(error, u"d", u"Failed", u"job", infos, &out, first.v), S_OK);
    ErrorReply reply = Read(first, out);
    EXPECT_EQ(reply.status, u"Failed");
    EXPECT_EQ(reply.jobId, u"job");
    EXPECT_EQ(reply.extendedCode, 9);
    EXPECT_EQ(reply.details, Texts{u"d"});
    EXPECT_EQ(reply.infos, Texts{u"i"});

    ASSERT_EQ(SynchronizeUtil::ReportErrorWithInfosAsync(error, StringArray{u"e"}, infos, u"Cancelled", u"job2", &out,
                                                         second.v),
              S_OK);
    reply = Read(second, out);
    EXPECT_EQ(reply.status, u"Cancelled");
    EXPECT_EQ(reply.jobId, u"job2");
    // The same error is reused, yet "d" from the first report is gone: each report sets the
    // details afresh.
    EXPECT_EQ(reply.details, Texts{u"e"});
    EXPECT_EQ(reply.infos, Texts{u"i"});
}

// A failure must reach the caller with both outputs untouched: the VARIANT still empty and no
// object handed out.
TEST_F(ReportErrorTest, AFailingHandlerIsReturned) {
    {
        // With no factory the class counts as unregistered, hence the expected code. The block
        // ends the override before the allocation runs below, which need JSON objects again.
        ScopedClassOverride noObjects(CLSID_JSONObject, nullptr);
        Response response;
        ComPtr<IJSONObject> out;
        EXPECT_EQ(SynchronizeUtil::ReportError(400, u"d", &out, response.v), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(response.v.vt, VT_EMPTY);
        EXPECT_FALSE(out);
    }

    // Memory running out at any allocation of a report: either a whole response, or the
    // failure with no response and nothing left behind.
    bool failed = false;
    // Makes the nth allocation fail, one position further on each pass. Early positions hit the
    // report itself; a pass may also succeed, when the failure is tolerated or falls after the
    // last allocation.
    for (int nth = 1; nth <= 40; ++nth) {
        SCOPED_TRACE(nth);
        FdaCoreUtil::ChainError(E_FAIL, kService, u"cause");
        // Counted after chaining, so the figure includes the pending error. The report may consume
        // that error and end below this figure, so the check at the end is "at most", not "equal".
        const int64_t live = com::LiveBlocks();
        HRESULT hr;
        Response r;
        ComPtr<IJSONObject> out;
        {
            // Covers just the call, so that the checks and the clean-up run with allocation
            // working.
            com::ScopedAllocationFailure failure(nth);
            hr = SynchronizeUtil::ReportError(500, 7, u"detail", &out, r.v);
        }
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(r.v.vt, VT_BSTR);
            ASSERT_TRUE(out);
        } else {
            failed = true;
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_EQ(r.v.vt, VT_EMPTY);
            EXPECT_FALSE(out);
        }
        // Everything the pass still owns is released before the count: the object, the response
        // text and any error left on the thread. Otherwise they would look like leaks.
        out = nullptr;
        VariantClear(&r.v);
        SetErrorInfo(0, nullptr);
        EXPECT_LE(com::LiveBlocks(), live);
    }
    // Keeps the loop from passing without having tested a single failure.
    EXPECT_TRUE(failed) << "some allocation of a report goes through the hook";
}

// Extended error messages ----------------------------------------------------------------

class ExtendedErrorMessageTest : public ReportErrorTest {
protected:
    // Lives as long as the test, like the log capture beside it.
    ScopedSettings m_settings;
    ServerLogCapture m_capture{1};

    // The one server-log line written, checked for level, code and source.
    std::u16string LoggedLine(LONG code, const char16_t* source) {
        // Emptying the capture at the end lets a loop call this once per case and still expect
        // exactly one line.
        const auto lines = m_capture.Lines();
        EXPECT_EQ(lines.size(), 1u);
        // Indexing an empty list would be undefined, so return an empty text and let the caller's
        // comparison fail as well.
        if (lines.size() != 1) return {};
        EXPECT_EQ(lines[0].level, 1);
        EXPECT_EQ(lines[0].code, code);
        EXPECT_EQ(lines[0].source, source);
        m_capture.Clear();
        return lines[0].text;
    }
};

// Chained texts are joined newest first after "Error: ", two spaces apart. Each gets a full stop
// unless it already ends in one, and empty texts are skipped: "C", "", "A" becomes "Error: A.  C."
TEST_F(ExtendedErrorMessageTest, ChainedTextsEndInFullStops) {
    struct Case {
        Texts chain;  // oldest first, as chained
        const char16_t* expected;
    };
    const Case cases[] = {
        {{u"The value is too long.", u"Setting the field failed"},
         u"Error: Setting the field failed.  The value is too long."},
        {{u"C", u"", u"A"}, u"Error: A.  C."},
        {{u"", u"Only"}, u"Error: Only."},
        {{u"Single."}, u"Error: Single."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chain.size() << " errors");
        for (const auto& text : c.chain) FdaCoreUtil::ChainError(E_FAIL, kService, text.c_str());
        // Filled beforehand to show that the call replaces the text and does not append to it.
        String out(u"left over");
        EXPECT_EQ(GeoDataServerUtil::ExtendedErrorMessage(E_INVALIDARG, 102000, u"FSGraphicFeature::PopulateBuffer3",
                                                          &out),
                  E_INVALIDARG);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(LoggedLine(102000, u"FSGraphicFeature::PopulateBuffer3"), c.expected);
        EXPECT_EQ(PendingDescription(), std::nullopt);
    }
}

// With no text on the thread the message comes from a lookup of the HRESULT, without the "Error: "
// prefix. An unknown code, or a lookup object that can't be made, gives the general sentence
// instead.
TEST_F(ExtendedErrorMessageTest, WithoutErrorTextTheCodeIsLookedUp) {
    const HRESULT unknown = MakeHResult(0x80049999);
    struct Case {
        const char* name;
        HRESULT hr;
        bool removeDescriptions;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"known code", E_FAIL, false, u"The operation failed."},
        {"unknown code", unknown, false, u"An error occurred."},
        {"no description object", E_FAIL, true, u"An error occurred."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Optional, so that the override is in force for one case only and ends with that pass of
        // the loop.
        std::optional<ScopedClassOverride> missing;
        if (c.removeDescriptions) missing.emplace(CLSID_ErrorDescription, nullptr);
        String out;
        EXPECT_EQ(GeoDataServerUtil::ExtendedErrorMessage(c.hr, 90012, u"S", &out), c.hr);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(LoggedLine(90012, u"S"), c.expected);
    }
    // An error info without a description counts as no text.
    SetPendingError(u"");
    // The output is optional: with null the HRESULT is still returned and the line still logged.
    EXPECT_EQ(GeoDataServerUtil::ExtendedErrorMessage(unknown, 90012, u"S", nullptr), unknown);
    EXPECT_EQ(LoggedLine(90012, u"S"), u"An error occurred.");
}

// For the first two codes a single, unchained error stays on the thread after its text is used;
// E_FAIL shows the usual behaviour, where it is consumed. The unchained text also gets no added
// full stop.
TEST_F(ExtendedErrorMessageTest, StorageFailuresKeepTheirSingleError) {
    for (HRESULT hr : {MakeHResult(0x80040207), MakeHResult(0x8004022B), E_FAIL}) {
        SCOPED_TRACE(hr);
        SetPendingError(u"Cannot write the table");
        String out;
        GeoDataServerUtil::ExtendedErrorMessage(hr, 102000, u"S", &out);
        EXPECT_EQ(out, u"Error: Cannot write the table");
        const bool kept = hr != E_FAIL;
        EXPECT_EQ(PendingDescription(), kept ? std::optional<std::u16string>(u"Cannot write the table") : std::nullopt);
        // Two of the passes leave the error in place, so clear it before the next one and before
        // the chained case below.
        SetErrorInfo(0, nullptr);
        m_capture.Clear();
    }
    // A chained error is consumed even for those codes.
    FdaCoreUtil::ChainError(MakeHResult(0x80040207), kService, u"Cannot write the table");
    GeoDataServerUtil::ExtendedErrorMessage(MakeHResult(0x80040207), 102000, u"S", nullptr);
    EXPECT_EQ(PendingDescription(), std::nullopt);
}

}  // namespace
