/*
 * Runs the server helpers against a settings file in place of a real server: the admin URL
 * builder, web requests, the server environment, and the data items of the server administration.
 * Apart from the URL test, each test writes an ini text through ScopedSettings, calls the
 * platform, and compares the HRESULT and the out-values. Settings have to be written before the
 * call that depends on them, and a later Write changes what the following calls see. Objects are
 * created by class id, so the tests reach them only through their interfaces.
 */
#include <gtest/gtest.h>

#include "platform/com/ErrorInfo.h"
#include "platform/pellax/ServerAdmin.h"
#include "platform/pellax/ServiceUtilities.h"
#include "platform/pellax/WebRequest.h"
#include "platform/pellax/ZRVClientUtils.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/ServerIdentity.h"
#include "tests/support/SettingsScope.h"

namespace {

// Copies the characters out so that gtest compares by content with a UTF-16 literal.
std::u16string Text(const BString& s) { return std::u16string(s.view()); }

TEST(ServiceAdminUrl, BuiltFromTheAdministrationUrlWithEncodedParts) {
    struct UrlCase {
        const char16_t* admin;
        const char16_t* name;
        const char16_t* type;
        const char16_t* url;  // null: refused
    };
    // Rows with a URL fix how it is put together: a trailing slash is not doubled, the query and
    // fragment of the admin URL are dropped, and slashes in the name stay as folder separators.
    // Other characters are escaped from UTF-8, so ß, the bytes C3 9F, becomes %C3%9F. A dot inside
    // a segment is fine (a.b), but a segment that is only dots or is empty (the end of "a/") is
    // refused, as are a slash in the type and a scheme other than http or https.
    const UrlCase cases[] = {
        {u"https://h:6443/server/admin", u"Parcels", u"FeatureServer",
         u"https://h:6443/server/admin/services/Parcels.FeatureServer?f=json"},
        {u"https://h/server/admin/", u"Parcels", u"MapServer", u"https://h/server/admin/services/Parcels.MapServer?f=json"},
        {u"https://h/admin?token=abc#x", u"P", u"MapServer", u"https://h/admin/services/P.MapServer?f=json"},
        {u"http://h/admin", u"Folder/Sub/P", u"MapServer", u"http://h/admin/services/Folder/Sub/P.MapServer?f=json"},
        {u"https://h/admin", u"Straße", u"MapServer", u"https://h/admin/services/Stra%C3%9Fe.MapServer?f=json"},
        {u"https://h/admin", u"a.b", u"MapServer", u"https://h/admin/services/a.b.MapServer?f=json"},
        {u"https://h/admin", u"..", u"MapServer", nullptr},
        {u"https://h/admin", u"a/./b", u"MapServer", nullptr},
        {u"https://h/admin", u"a/", u"MapServer", nullptr},
        {u"https://h/admin", u"a", u"Map/Server", nullptr},
        {u"ftp://h/admin", u"a", u"MapServer", nullptr},
        {u"file:///etc/passwd", u"a", u"MapServer", nullptr},
        {u"not a url", u"a", u"MapServer", nullptr},
        {u"", u"a", u"MapServer", nullptr},
    };
    for (const auto& c : cases) {
        // Starts non-empty, so the refused rows prove that a failure clears the output.
        BString url(u"before");
        const HRESULT hr = ZRVClientUtils::MakeServiceAdminUrl(c.admin, c.name, c.type, url);
        if (c.url) {
            EXPECT_EQ(hr, S_OK) << Utf16ToUtf8(c.admin);
            EXPECT_EQ(Text(url), c.url);
        } else {
            EXPECT_EQ(hr, E_INVALIDARG) << Utf16ToUtf8(c.admin) << " " << Utf16ToUtf8(c.name);
            EXPECT_TRUE(url.IsEmpty());
        }
    }
}

TEST(WebRequests, AnsweredByTheSettingsThroughTheRequestObjects) {
    ScopedSettings settings(
        "[WebResponse owner]\nUrl = https://h/admin/services/P.MapServer?f=json\nBody = {\"owner\":\"alice\"}\n"
        "[WebResponse denied]\nUrl = https://h/admin/services/Q.MapServer?f=json\nStatus = 403\nBody = {}\n"
        "[WebResponse broken]\nUrl = https://h/admin/services/R.MapServer?f=json\nStatus = 502\n");
    ComPtr<IWebRequestSender> sender;
    ASSERT_EQ(AfCreateInstance(CLSID_WebRequest, sender), S_OK);
    // The timeout is a second interface of the same sender object, and the assert fails if the
    // sender does not offer it.
    ComPtr<IWebRequestTimeout> timeout(sender.Get());
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->put_Timeout(0), E_INVALIDARG);
    ComPtr<IRequestParameters> parameters;
    ASSERT_EQ(AfCreateInstance(CLSID_RequestParameters, parameters), S_OK);
    // The URLs below already carry f=json. The sections still match them when the same parameter
    // is passed as well.
    parameters->Add(u"f", u"json");

    BString body;
    // The owner section gives no Status, and its answer counts as a success.
    EXPECT_EQ(sender->SendRequest(u"https://h/admin/services/P.MapServer?f=json", tavoWebRequestGet, parameters, &body),
              S_OK);
    EXPECT_EQ(Text(body), u"{\"owner\":\"alice\"}");
    // A 403 has an error code of its own. The body is null afterwards, although it held the
    // previous answer and the section gives a Body.
    EXPECT_EQ(sender->SendRequest(u"https://h/admin/services/Q.MapServer?f=json", tavoWebRequestGet, parameters, &body),
              E_ACCESSDENIED);
    EXPECT_EQ(body.Get(), nullptr);
    EXPECT_EQ(sender->SendRequest(u"https://h/admin/services/R.MapServer?f=json", tavoWebRequestGet, parameters, &body),
              E_FAIL);
    // No section has this URL. The result is the same E_FAIL as for status 502, so only the error
    // description read next tells that the server was not reached.
    EXPECT_EQ(sender->SendRequest(u"https://h/admin/services/S.MapServer?f=json", tavoWebRequestGet, parameters, &body),
              E_FAIL);
    ComPtr<IErrorInfo> error;
    // GetErrorInfo takes the error object off the thread, so it has to be read right after the
    // call that failed.
    ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
    BString description;
    error->GetDescription(&description);
    EXPECT_EQ(Text(description), u"The server could not be reached.");
    EXPECT_EQ(sender->SendRequest(u"", tavoWebRequestGet, parameters, &body), E_INVALIDARG);

    // A responder in place answers instead of the settings; the innermost one of two.
    pellax::ScopedWebResponder outer([](const pellax::WebRequest&) { return pellax::WebAnswer{200, u"outer"}; });
    {
        // Lasts to the end of the block, after which the outer responder answers again. The URL
        // also has a section in the settings, so "inner" shows that a responder goes first.
        pellax::ScopedWebResponder inner([](const pellax::WebRequest&) { return pellax::WebAnswer{200, u"inner"}; });
        EXPECT_EQ(sender->SendRequest(u"https://h/admin/services/P.MapServer?f=json", tavoWebRequestGet, nullptr, &body),
                  S_OK);
        EXPECT_EQ(Text(body), u"inner");
    }
    // No section has this URL, so only the responder can have answered.
    EXPECT_EQ(sender->SendRequest(u"https://h/x", tavoWebRequestGet, nullptr, &body), S_OK);
    EXPECT_EQ(Text(body), u"outer");
}

TEST(ServerEnvironment, ReadFromTheSettingsOnlyInsideAServer) {
    ScopedSettings settings("[Server]\nUser = alice\nToken = t1\n");
    ComPtr<IServerEnvironment> environment;
    // A user and a token do not make a server: without RunningInServer the answer is S_FALSE and
    // no object.
    EXPECT_EQ(GdbCoreUtil::GetServerEnvironment(&environment), S_FALSE);
    EXPECT_EQ(environment.Get(), nullptr);

    settings.Write("[Server]\nRunningInServer = true\nUser = alice\nToken = t1\nServiceOwner = maybe\n");
    ASSERT_EQ(GdbCoreUtil::GetServerEnvironment(&environment), S_OK);
    BString user, token, referer;
    EXPECT_EQ(GdbCoreUtil::GetLoggedInServerUsername(environment, &user), S_OK);
    EXPECT_EQ(Text(user), u"alice");
    EXPECT_EQ(GdbCoreUtil::GetCurrRequestIdentity(environment, token, referer), S_OK);
    EXPECT_EQ(Text(token), u"t1");
    EXPECT_TRUE(referer.IsEmpty());
    // Both start as true, so a false decided must have been written by the call.
    bool decided = true, owner = true;
    GdbCoreUtil::IsServiceOwnerBasedOnEnvironmentProperties(decided, owner);
    EXPECT_FALSE(decided);  // "maybe" decides nothing

    settings.Write("[Server]\nRunningInServer = true\n");
    ASSERT_EQ(GdbCoreUtil::GetServerEnvironment(&environment), S_OK);
    EXPECT_EQ(GdbCoreUtil::GetLoggedInServerUsername(environment, &user), S_OK);
    // With no User set the call still succeeds and gives an empty string, not a null one.
    EXPECT_NE(user.Get(), nullptr);
    EXPECT_TRUE(user.IsEmpty());
    EXPECT_EQ(GdbCoreUtil::GetLoggedInServerUsername(nullptr, &user), E_POINTER);

    // No name, an empty name and "anonymous" in any case are the same user. The whole name has to
    // match, so "anonymous2" is a real one.
    for (const char16_t* anonymous : {u"", u"anonymous", u"ANONYMOUS"}) EXPECT_TRUE(GdbCoreUtil::IsUserAnonymous(anonymous));
    EXPECT_TRUE(GdbCoreUtil::IsUserAnonymous(nullptr));
    EXPECT_FALSE(GdbCoreUtil::IsUserAnonymous(u"anonymous2"));
}

TEST(ServerAdministration, ADataItemIsInTheClearOnlyWhenAskedForDecrypted) {
    ScopedSettings settings("[Server]\nRunningInServer = true\n[ManagedObjectStore]\nPath = /s\nInfo = secret\n");
    ComPtr<IZRVServerConnection> connection;
    ComPtr<IDiscoveryServerObjectAdmin> admin;
    ASSERT_EQ(ServiceUtilities::SelfConnectAsPSA(connection, admin), S_OK);
    ComPtr<IPropertySet> properties;
    ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, properties), S_OK);
    ComPtr<IDiscoveryDataSpaceItem> item;
    ASSERT_EQ(admin->GetDataItem(u"/s", properties, &item), S_OK);
    BString info;
    item->get_Info(&info);
    // Without the decrypt property the item is still found, but its Info comes back empty and no
    // error says so.
    EXPECT_TRUE(info.IsEmpty());
    // Changes the set that was already passed once. The item has to be fetched again to get the
    // text.
    properties->SetProperty(u"decrypt", Variant(true));
    ASSERT_EQ(admin->GetDataItem(u"/s", properties, &item), S_OK);
    item->get_Info(&info);
    EXPECT_EQ(Text(info), u"secret");
    // A path other than the store's fails and also clears the item still held from the call
    // before.
    EXPECT_EQ(admin->GetDataItem(u"/other", properties, &item), E_FAIL);
    EXPECT_EQ(item.Get(), nullptr);
}

}  // namespace
