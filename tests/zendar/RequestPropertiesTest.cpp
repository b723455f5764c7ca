#include <gtest/gtest.h>

#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/ServerIdentity.h"

namespace {

std::u16string Render(const char16_t* json, bool redact) {
    return std::u16string(RequestPropertiesHelper(json).ToString(redact).view());
}

TEST(RequestPropertiesHelper, MasksEverySecretAtAnyDepth) {
    const char16_t* json =
        u"{\"user\":\"alice\",\"accessToken\":\"t1\",\"Password\":\"p1\",\"count\":3,\"ratio\":0.5,\"none\":null,"
        u"\"headers\":{\"Cookie\":\"c1\",\"X-Authorization\":\"Bearer b1\",\"Accept\":\"json\"},"
        u"\"history\":[{\"client_secret\":\"s1\",\"at\":1},\"https://h/x?f=json&token=t2#top\",[\"apiKey=k1\"],true],"
        u"\"credentials\":{\"user\":\"u\",\"pass\":\"x\"},\"referer\":\"https://app\"}";
    EXPECT_EQ(Render(json, true),
              u"{\"user\":\"alice\",\"accessToken\":\"********\",\"Password\":\"********\",\"count\":3,\"ratio\":0.5,"
              u"\"none\":null,\"headers\":{\"Cookie\":\"********\",\"X-Authorization\":\"********\",\"Accept\":\"json\"},"
              u"\"history\":[{\"client_secret\":\"********\",\"at\":1},\"https://h/x?f=json&token=********#top\","
              u"[\"apiKey=********\"],true],\"credentials\":\"********\",\"referer\":\"********\"}");
    // Without masking the same members, in the same order, compact.
    EXPECT_EQ(Render(u"{ \"token\" : \"t1\", \"n\" : [1, 2] }", false), u"{\"token\":\"t1\",\"n\":[1,2]}");
}

// A text holding a NUL (\u0000) is shown whole, masked behind it as before it.
TEST(RequestPropertiesHelper, TextsHoldingANulAreShownWhole) {
    const char16_t* json = u"{\"note\":\"a\\u0000b\",\"list\":[\"c\\u0000token=t1&x=1\"]}";
    EXPECT_EQ(Render(json, false), u"{\"note\":\"a\\u0000b\",\"list\":[\"c\\u0000token=t1&x=1\"]}");
    EXPECT_EQ(Render(json, true), u"{\"note\":\"a\\u0000b\",\"list\":[\"c\\u0000token=********&x=1\"]}");
    // A member name holding a NUL: shown whole, and its secret masked when the name tells of
    // one behind the NUL.
    const char16_t* named = u"{\"a\\u0000token\":\"t1\",\"b\":1}";
    EXPECT_EQ(Render(named, false), u"{\"a\\u0000token\":\"t1\",\"b\":1}");
    EXPECT_EQ(Render(named, true).find(u"t1"), std::u16string::npos);
}

TEST(RequestPropertiesHelper, TextThatIsNoObjectIsNeverShown) {
    FdaCoreUtil::ChainError(E_ABORT, IUnknown::iid, u"pending");
    for (const char16_t* text : {u"token=t1", u"[\"token\",\"t1\"]", u"{\"token\":\"t1\"", u""})
        EXPECT_EQ(Render(text, true), u"(request properties that are not a JSON object)");
    ComPtr<IErrorInfo> error;
    ASSERT_EQ(GetErrorInfo(0, &error), S_OK);  // the caller's error is still there
    BSTR description = nullptr;
    error->GetDescription(&description);
    EXPECT_EQ(std::u16string_view(description), u"pending");
    SysFreeString(description);
}

}  // namespace
