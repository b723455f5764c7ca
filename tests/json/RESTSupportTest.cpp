/*
 * Checks the JSON error answers built for REST calls, both the plain error object and the status
 * object of an asynchronous job. Each call returns its text in a variant, which is parsed with
 * nlohmann::json and compared by content. The last test makes the JSON object class unavailable
 * and checks what the outputs hold after the failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/com/Heap.h"
#include "platform/json/RESTSupport.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

// Parsing the text means that the comparisons ignore member order and spacing. Text that isn't
// valid JSON makes the parse throw, which gtest reports as a failure.
nlohmann::json Parse(const VARIANT& v) {
    EXPECT_EQ(v.vt, VT_BSTR);
    return nlohmann::json::parse(Utf16ToUtf8(TextView(v.bstrVal)));
}

// Works on a copy of the generic error, so the changes made here don't reach other users of it.
// The message in the expected text comes from that generic error, since the test sets only the
// code and the details.
TEST(RESTSupport, ErrorObject) {
    RESTSupport::RESTError error = RESTSupport::RESTError::GenericError;
    error.m_code = 400;
    error.m_details.Add(u"Layer not found.");
    error.m_details.Add(u"Second \"quoted\" line");
    VARIANT v;
    VariantInit(&v);
    ComPtr<IJSONObject> out;
    ASSERT_EQ(RESTSupport::HandleError(error, &out, v), S_OK);
    ASSERT_TRUE(out);
    auto j = Parse(v);
    EXPECT_EQ(j, nlohmann::json::parse(R"({"error":{"code":400,"message":"Unable to complete operation.",
                                           "details":["Layer not found.","Second \"quoted\" line"]}})"));
    // Frees the string of the first answer before the variant is used for the next one.
    VariantClear(&v);

    // The extended code goes with a separate flag that marks it as present. The emptied details
    // are still written, as an empty array, and not left out.
    error.m_extendedCode = -2147467259;
    error.m_hasExtendedCode = true;
    error.m_details.RemoveAll();
    ASSERT_EQ(AfCreateInstance(CLSID_JSONArray, error.m_infos), S_OK);
    error.m_infos->AddString(u"info");
    // The object output is optional: null is accepted when only the text is wanted.
    ASSERT_EQ(RESTSupport::HandleError(error, nullptr, v), S_OK);
    j = Parse(v);
    EXPECT_EQ(j["error"]["extendedCode"], -2147467259);
    EXPECT_EQ(j["error"]["details"], nlohmann::json::array());
    EXPECT_EQ(j["error"]["infos"], nlohmann::json::array({"info"}));
    VariantClear(&v);
}

// A null status is written as "Failed", while a given one is used as it is. An empty job id leaves
// the member out altogether, so clients don't see an empty string.
TEST(RESTSupport, AsyncStatus) {
    RESTSupport::RESTError error(500, u"Failed to synchronize.");
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(RESTSupport::HandleErrorAsync(error, nullptr, u"job42", nullptr, v), S_OK);
    auto j = Parse(v);
    EXPECT_EQ(j["status"], "Failed");
    EXPECT_EQ(j["jobId"], "job42");
    EXPECT_EQ(j["error"]["message"], "Failed to synchronize.");
    VariantClear(&v);
    ASSERT_EQ(RESTSupport::HandleErrorAsync(error, u"Cancelled", u"", nullptr, v), S_OK);
    j = Parse(v);
    EXPECT_EQ(j["status"], "Cancelled");
    EXPECT_FALSE(j.contains("jobId"));
    VariantClear(&v);
}

// The override holds for this scope and makes creating a JSON object fail. The variant starts as a
// number and the object pointer as a non-null dummy: the variant must keep its content, while the
// pointer must be set to null so that a caller can't use it.
TEST(RESTSupport, FailureWritesNothing) {
    ScopedClassOverride noJson(CLSID_JSONObject, nullptr);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 7;
    IJSONObject* out = reinterpret_cast<IJSONObject*>(0x1);
    EXPECT_EQ(RESTSupport::HandleError(RESTSupport::RESTError::GenericError, &out, v), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(v.vt, VT_I4);
}

}  // namespace
