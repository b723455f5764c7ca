/*
 * Tests which user a synchronisation runs as on a server and when ownership-based access control
 * may be ignored, together with the helpers for privileges, service ownership, request properties,
 * durable URLs and the managed object store. Most tests write settings text that describes the
 * server, set up replica doubles or web answers, call a helper and compare results, log lines and
 * sent requests. A later entry for the same key overrides an earlier one, so tests vary a base
 * configuration by appending to it. Settings, class overrides and responders act through objects
 * in scope, so they must exist before the call they influence.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/UserIdentity.h"
#include "platform/pellax/WebRequest.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "tests/support/CountingUnknown.h"
#include "tests/support/ReplicaDoubles.h"
#include "tests/support/SettingsScope.h"

namespace {

using namespace SynchronizeUtil;
using testing_support::ReplicaDouble;
using testing_support::SyncReplicaDouble;

// A server without a portal. The logged-in alice holds privilege 2, which reads as administer and
// makes her the service owner; bob's 1 reads as access and does not.
constexpr const char* kStandalone =
    "[Server]\n"
    "RunningInServer = true\n"
    "User = alice\n"
    "Token = secret-token-1\n"
    "Referer = https://app.example.com\n"
    "AdminUrl = https://gis.example.com:6443/server/admin\n"
    "ServiceName = Parcels\n"
    "ServiceType = FeatureServer\n"
    "[Privileges]\n"
    "alice = 2\n"
    "bob = 1\n";

// Here alice's privilege does not settle ownership, which is asked of the services administration
// over the web. There is no Referer, so requests carry none unless a test adds it.
constexpr const char* kFederated =
    "[Server]\n"
    "RunningInServer = true\n"
    "Federated = true\n"
    "PortalUrl = https://gis.example.com/portal\n"
    "User = alice\n"
    "Token = secret-token-1\n"
    "AdminUrl = https://gis.example.com:6443/server/admin\n"
    "ServiceName = Parcels\n"
    "ServiceType = FeatureServer\n"
    "[Privileges]\n"
    "alice = 2\n";

// AdminUrl followed by the services path, then the service name and type joined by a dot.
constexpr const char16_t* kParcelsAdminUrl =
    u"https://gis.example.com:6443/server/admin/services/Parcels.FeatureServer?f=json";

std::u16string Text(const BString& s) { return std::u16string(s.view()); }

// Records the requests sent and answers each with the answer set, or not at all.
struct Responder {
    std::vector<pellax::WebRequest> requests;
    // Empty at first: a request is then recorded but gets no answer.
    std::optional<pellax::WebAnswer> answer;
    // Declared last so that it is destroyed first, while the members its callback uses still
    // exist. The callback holds this, so a Responder must stay where it was built.
    pellax::ScopedWebResponder scope{[this](const pellax::WebRequest& r) {
        requests.push_back(r);
        return answer;
    }};
    void Answer(LONG status, std::u16string body) { answer = pellax::WebAnswer{status, std::move(body)}; }
};

struct SyncUser {
    HRESULT hr;
    std::u16string user;
    SHORT ignore;
};

SyncUser SyncUserOf(IUnknown* replica) {
    BString user;
    // Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an output that was never written stands
    // out.
    SHORT ignore = 7;
    HRESULT hr = GetSyncUserAndIgnoreOBAC(replica, &user, &ignore);
    return {hr, Text(user), ignore};
}

TEST(ServerIdentity, OutsideAServerThereIsNoServerToAsk) {
    // Settings of a server that this process is not.
    ScopedSettings settings(std::string(kStandalone).replace(std::string(kStandalone).find("true"), 4, "false"));
    ServerLogCapture log;
    SyncReplicaDouble replica(u"bob");

    // Only RunningInServer has been changed, as it holds the first "true" in the text. Outside a
    // server no user is named and the control may be ignored, although the settings name alice and
    // the replica belongs to bob.
    SyncUser sync = SyncUserOf(&replica);
    EXPECT_EQ(sync.hr, S_OK);
    EXPECT_EQ(sync.user, u"");
    EXPECT_EQ(sync.ignore, VARIANT_TRUE);

    BString user;
    // This failure still hands back an allocated empty string rather than a null one.
    EXPECT_EQ(GetLoggedInUsername(&user), E_POINTER);
    ASSERT_NE(user.Get(), nullptr);
    EXPECT_EQ(Text(user), u"");
    tavoDiscoveryUserPrivilege privilege = tavoDiscoveryUserPrivilegePublish;
    // The settings give alice privilege 2, but outside a server they do not count: the call
    // succeeds and overwrites the starting value with none.
    EXPECT_EQ(GetUserPrivilege(u"alice", &privilege), S_OK);
    EXPECT_EQ(privilege, tavoDiscoveryUserPrivilegeNone);
    // Starting values opposite to the expected ones prove that both outputs are written.
    bool inServer = true, federated = true;
    BString portal;
    DoServerAndPortalCheck(&inServer, &federated, &portal);
    EXPECT_FALSE(inServer);
    EXPECT_FALSE(federated);
    EXPECT_FALSE(IsLoggedInUserServiceOwnerForPortalAndStandaloneServer());
    ComPtr<IJSONObject> properties;
    EXPECT_EQ(GetServerEnvironmentRequestProperties(&properties), E_UNEXPECTED);
    ComPtr<IZRVServerConnection> connection;
    EXPECT_EQ(GetAdminConnToTheServer(&connection), E_FAIL);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ServerIdentity, AServerWhoseEnvironmentCannotBeHadKeepsOwnershipAccessControlOn) {
    ScopedSettings settings(kStandalone);
    // The process still counts as a server, but its environment object cannot be created; that
    // error is what the calls below return.
    ScopedClassOverride noEnvironment(CLSID_ServerEnvironment, nullptr);
    // The replica belongs to the logged-in user's own name as far as anyone can tell: an
    // empty one. Nothing may conclude that the control can be ignored.
    for (const char16_t* owner : {u"", u"alice"}) {
        SyncReplicaDouble replica(owner);
        SyncUser sync = SyncUserOf(&replica);
        EXPECT_EQ(sync.hr, REGDB_E_CLASSNOTREG);
        // The flag is set to the strict value even on failure, so a caller that overlooks the
        // result code keeps the control on.
        EXPECT_EQ(sync.ignore, VARIANT_FALSE);
        EXPECT_EQ(sync.user, u"");
    }
    BString user;
    EXPECT_EQ(GetLoggedInUsername(&user), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(Text(user), u"");
    EXPECT_FALSE(IsLoggedInUserServiceOwnerForPortalAndStandaloneServer());
    bool inServer = false;
    // Outputs that are not wanted may be null. Running in a server is known without the
    // environment object.
    DoServerAndPortalCheck(&inServer, nullptr, nullptr);
    EXPECT_TRUE(inServer);
}

TEST(ServerIdentity, AServiceOwnerSynchronisesAsTheReplicasOwner) {
    ScopedSettings settings(kStandalone);
    ServerLogCapture log;
    // As service owner alice acts for the owner of the replica, whose name is returned as the
    // replica spells it.
    SyncReplicaDouble bobs(u"Bob");
    SyncUser sync = SyncUserOf(&bobs);
    EXPECT_EQ(sync.hr, S_OK);
    EXPECT_EQ(sync.user, u"Bob");
    EXPECT_EQ(sync.ignore, VARIANT_FALSE);  // someone else's replica: the control applies

    SyncReplicaDouble own(u"ALICE");
    // Owner and logged-in user are compared without regard to case, so ALICE is alice's own
    // replica and the control may be ignored.
    sync = SyncUserOf(&own);
    EXPECT_EQ(sync.user, u"ALICE");
    EXPECT_EQ(sync.ignore, VARIANT_TRUE);

    ReplicaDouble plain(u"carol");  // a replica of a geodatabase tells its owner too
    sync = SyncUserOf(&plain);
    EXPECT_EQ(sync.user, u"carol");
    EXPECT_EQ(sync.ignore, VARIANT_FALSE);

    testing_support::CountingUnknown noOwner;
    // A replica that can tell no owner is an error; the call does not fall back to the logged-in
    // user.
    EXPECT_EQ(SyncUserOf(&noOwner).hr, E_POINTER);
    EXPECT_TRUE(log.Lines().empty());  // not federated: nothing to say
}

TEST(ServerIdentity, AnyoneElseSynchronisesAsThemselvesUnderTheControl) {
    // The appended section replaces User, so bob with privilege 1 is logged in.
    ScopedSettings settings(std::string(kStandalone) + "[Server]\nUser = bob\n");
    SyncReplicaDouble alices(u"alice");
    SyncUser sync = SyncUserOf(&alices);
    EXPECT_EQ(sync.hr, S_OK);
    // Since bob does not own the service, the owner of the replica plays no part in the name.
    EXPECT_EQ(sync.user, u"bob");
    EXPECT_EQ(sync.ignore, VARIANT_FALSE);
    SyncReplicaDouble own(u"bob");  // even their own replica: only owners may ignore the control
    EXPECT_EQ(SyncUserOf(&own).ignore, VARIANT_FALSE);

    BString user;
    SHORT ignore = 0;
    // A missing replica or output gives E_INVALIDARG here, not the E_POINTER of GetUserPrivilege.
    EXPECT_EQ(GetSyncUserAndIgnoreOBAC(nullptr, &user, &ignore), E_INVALIDARG);
    EXPECT_EQ(GetSyncUserAndIgnoreOBAC(&own, &user, nullptr), E_INVALIDARG);
}

TEST(ServerIdentity, TheEnvironmentsDecisionOnOwnershipComesFirst) {
    SyncReplicaDouble bobs(u"bob");
    {
        // Privilege 2 would make alice the owner, but the environment's explicit no wins and she
        // synchronises as herself.
        ScopedSettings settings(std::string(kStandalone) + "[Server]\nServiceOwner = false\n");
        EXPECT_FALSE(IsLoggedInUserServiceOwnerForPortalAndStandaloneServer());
        EXPECT_EQ(SyncUserOf(&bobs).user, u"alice");
    }
    // The reverse case: privilege 1 would not be enough, but the environment's yes is.
    ScopedSettings settings(std::string(kStandalone) + "[Privileges]\nalice = 1\n[Server]\nServiceOwner = yes\n");
    EXPECT_TRUE(IsLoggedInUserServiceOwnerForPortalAndStandaloneServer());
    EXPECT_EQ(SyncUserOf(&bobs).user, u"bob");
}

TEST(ServerIdentity, AFederatedServerAsksTheServicesAdministrationWithTheRequestsIdentity) {
    ScopedSettings settings(kFederated);
    ServerLogCapture log;
    Responder responder;
    // The answer names no owner and alice still counts as one: for the logged-in user it is enough
    // that the administration answers a request made with her token. UserPriviledgeHelper, tested
    // further down, asks for more.
    responder.Answer(200, u"{\"serviceName\":\"Parcels\",\"type\":\"FeatureServer\"}");
    SyncReplicaDouble bobs(u"bob");

    SyncUser sync = SyncUserOf(&bobs);
    EXPECT_EQ(sync.hr, S_OK);
    EXPECT_EQ(sync.user, u"bob");
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 100);
    EXPECT_EQ(lines[0].code, 90015);
    EXPECT_EQ(lines[0].source, u"SynchronizeUtil::GetSyncUserAndIgnoreOBAC");
    EXPECT_EQ(lines[0].text, u"The server is federated with https://gis.example.com/portal.");

    ASSERT_EQ(responder.requests.size(), 1u);
    // Refers into the recorded vector, so it must not be used once another request has been
    // recorded, which may move the elements.
    const pellax::WebRequest& sent = responder.requests[0];
    EXPECT_EQ(sent.url, kParcelsAdminUrl);
    EXPECT_EQ(sent.timeoutMilliseconds, 60000);
    using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(sent.parameters, (Pairs{{u"f", u"json"}}));
    // The token travels as a request property and appears neither in the URL nor among the
    // parameters.
    EXPECT_EQ(sent.properties, (Pairs{{u"externalToken", u"secret-token-1"}}));  // no referer: none sent

    // The server's refusal, an error answer or no answer at all is no ownership.
    const std::optional<pellax::WebAnswer> refusals[] = {
        pellax::WebAnswer{403, u"{}"},
        pellax::WebAnswer{200, u"{\"error\":{\"code\":403,\"message\":\"denied\"}}"},
        pellax::WebAnswer{200, u"<html>sign in</html>"},
        std::nullopt,
    };
    // A status of 200 is not enough: a body with an error member or one that is not JSON refuses
    // as well, and alice then synchronises as herself.
    for (const auto& answer : refusals) {
        responder.answer = answer;
        EXPECT_FALSE(IsLoggedInUserServiceOwnerForPortalAndStandaloneServer());
        EXPECT_EQ(SyncUserOf(&bobs).user, u"alice");
    }
}

TEST(ServerIdentity, PrivilegesOfUsers) {
    ScopedSettings settings(kStandalone);
    tavoDiscoveryUserPrivilege privilege = tavoDiscoveryUserPrivilegeNone;
    // User names are matched without regard to case.
    EXPECT_EQ(GetUserPrivilege(u"ALICE", &privilege), S_OK);
    EXPECT_EQ(privilege, tavoDiscoveryUserPrivilegeAdminister);
    EXPECT_EQ(GetDiscoveryUserPrivilege(u"bob", &privilege), S_OK);
    EXPECT_EQ(privilege, tavoDiscoveryUserPrivilegeAccess);
    // A user without an entry is no error; the call succeeds with no privilege.
    EXPECT_EQ(GetUserPrivilege(u"dave", &privilege), S_OK);
    EXPECT_EQ(privilege, tavoDiscoveryUserPrivilegeNone);
    EXPECT_EQ(GetUserPrivilege(u"alice", nullptr), E_POINTER);
    EXPECT_TRUE(IsLoggedInUserServiceOwnerForPortalAndStandaloneServer());

    // Without an administration connection only anonymous users get an answer: theirs is
    // known without asking.
    settings.Write(std::string(kStandalone) + "[Server]\nAdminConnection = false\n");
    privilege = tavoDiscoveryUserPrivilegePublish;
    EXPECT_EQ(GetUserPrivilege(u"Anonymous", &privilege), S_OK);
    EXPECT_EQ(privilege, tavoDiscoveryUserPrivilegeNone);
    EXPECT_EQ(GetUserPrivilege(u"", &privilege), S_OK);
    // A named user has to be looked up, so here the missing connection shows as a failure.
    EXPECT_EQ(GetUserPrivilege(u"alice", &privilege), E_FAIL);
    EXPECT_EQ(privilege, tavoDiscoveryUserPrivilegeNone);
    EXPECT_FALSE(IsLoggedInUserServiceOwnerForPortalAndStandaloneServer());
    ComPtr<IZRVServerConnection> connection;
    EXPECT_EQ(GetAdminConnToTheServer(&connection), E_FAIL);

    settings.Write(kFederated);
    // On a federated server GetUserPrivilege declines to answer, while GetDiscoveryUserPrivilege
    // still asks and finds the 2 from the settings.
    EXPECT_EQ(GetUserPrivilege(u"alice", &privilege), E_UNEXPECTED);
    EXPECT_EQ(GetDiscoveryUserPrivilege(u"alice", &privilege), S_OK);
    EXPECT_EQ(privilege, tavoDiscoveryUserPrivilegeAdminister);
    EXPECT_EQ(GetAdminConnToTheServer(&connection), S_OK);
    EXPECT_NE(connection.Get(), nullptr);
}

TEST(ServerIdentity, DoServerAndPortalCheckLeavesTheCallersError) {
    ScopedSettings settings(std::string(kFederated) + "[Server]\nAdminConnection = false\n");
    // The check runs into a connection that cannot be made; whatever error that raises must not
    // replace the one already pending.
    FdaCoreUtil::ChainError(E_ABORT, IUnknown::iid, u"the caller's own error");
    bool inServer = false, federated = true;
    BString portal;
    DoServerAndPortalCheck(&inServer, &federated, &portal);
    EXPECT_TRUE(inServer);
    EXPECT_FALSE(federated);  // unknown: the connection that would tell cannot be made
    EXPECT_EQ(portal.Get(), nullptr);
    ComPtr<IErrorInfo> error;
    // Taking the error also removes it from the thread, so it does not reach a later test.
    ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
    BString description;
    error->GetDescription(&description);
    EXPECT_EQ(Text(description), u"the caller's own error");
}

// A federated server with a recording responder. Each test gets a new fixture, so settings changed
// through Write do not carry over.
class OwnershipByAdminRequest : public ::testing::Test {
protected:
    ScopedSettings m_settings{kFederated};
    Responder m_responder;
};

TEST_F(OwnershipByAdminRequest, OnlyAnAnswerThatNamesTheUserAsOwnerGrantsOwnership) {
    struct AnswerCase {
        std::optional<pellax::WebAnswer> answer;
        bool owner;
    };
    // Ownership takes a 200 answer whose body is a complete JSON object without an error member
    // and with the user named as owner, case ignored. A body that lacks its closing brace fails
    // although the name is readable in it, and so does a 401 that names alice.
    const AnswerCase cases[] = {
        {pellax::WebAnswer{200, u"{\"owner\":\"ALICE\"}"}, true},
        {pellax::WebAnswer{200, u"{\"owner\":\"alice\",\"serviceName\":\"Parcels\"}"}, true},
        {pellax::WebAnswer{200, u"{\"owner\":\"bob\"}"}, false},
        {pellax::WebAnswer{200, u"{\"owner\":\"\"}"}, false},
        {pellax::WebAnswer{200, u"{}"}, false},  // sent and answered, but nobody is named
        {pellax::WebAnswer{200, u"{\"error\":{\"code\":498},\"owner\":\"alice\"}"}, false},
        {pellax::WebAnswer{200, u"{\"owner\":\"alice\""}, false},
        {pellax::WebAnswer{200, u"[\"alice\"]"}, false},
        {pellax::WebAnswer{401, u"{\"owner\":\"alice\"}"}, false},
        {pellax::WebAnswer{500, u"{\"owner\":\"alice\"}"}, false},
        {std::nullopt, false},
    };
    // One helper serves all the cases, so a yes from the first must not be remembered for those
    // that follow.
    UserPriviledgeHelper helper(BString(u"alice"));
    for (const auto& c : cases) {
        m_responder.answer = c.answer;
        EXPECT_EQ(helper.IsOwnerByAdminRequest(BString(u"Parcels"), BString(u"FeatureServer")), c.owner)
            << (c.answer ? Utf16ToUtf8(c.answer->body) : "no answer");
        // On a federated server this question must come out the same as the direct request.
        EXPECT_EQ(helper.IsUserServiceOwner(BString(u"Parcels"), BString(u"FeatureServer")), c.owner);
    }
    EXPECT_EQ(m_responder.requests.back().url, kParcelsAdminUrl);
    EXPECT_EQ(m_responder.requests.back().method, tavoWebRequestGet);
}

TEST_F(OwnershipByAdminRequest, TheServiceNameAndTypeStayOnePathOfTheService) {
    UserPriviledgeHelper helper(BString(u"alice"));
    m_responder.Answer(200, u"{\"owner\":\"alice\"}");
    // The slash in the name separates folders and stays as it is, while the space becomes %20.
    EXPECT_TRUE(helper.IsOwnerByAdminRequest(BString(u"Utilities/Water Mains"), BString(u"FeatureServer")));
    EXPECT_EQ(m_responder.requests.back().url,
              u"https://gis.example.com:6443/server/admin/services/Utilities/Water%20Mains.FeatureServer?f=json");
    // Characters that mean something in a URL are escaped, so the name cannot start a query or
    // fragment of its own: ? becomes %3F, = becomes %3D, & becomes %26 and # becomes %23.
    EXPECT_TRUE(helper.IsOwnerByAdminRequest(BString(u"a?b=1&c#d"), BString(u"Map Server")));
    EXPECT_EQ(m_responder.requests.back().url,
              u"https://gis.example.com:6443/server/admin/services/a%3Fb%3D1%26c%23d.Map%20Server?f=json");

    // Names that would climb out of the services or lead to another endpoint send nothing.
    m_responder.requests.clear();
    // Parent steps, empty segments, a leading slash and an empty name or type are refused. The
    // responder would still name alice as owner, so a request that got through would turn the
    // result to true.
    const std::pair<const char16_t*, const char16_t*> refused[] = {
        {u"../security/users", u"FeatureServer"}, {u"a/../../security", u"x"}, {u"a//b", u"FeatureServer"},
        {u"/Parcels", u"FeatureServer"},          {u"Parcels", u"../x"},       {u"", u"FeatureServer"},
        {u"Parcels", u""},
    };
    for (const auto& [name, type] : refused)
        EXPECT_FALSE(helper.IsOwnerByAdminRequest(BString(name), BString(type))) << Utf16ToUtf8(name);
    EXPECT_TRUE(m_responder.requests.empty());
}

TEST_F(OwnershipByAdminRequest, TheRequestCarriesTheIdentityOfTheRequestBeingServed) {
    m_settings.Write(std::string(kFederated) + "[Server]\nReferer = https://app.example.com\n");
    m_responder.Answer(200, u"{\"owner\":\"alice\"}");
    UserPriviledgeHelper helper(BString(u"alice"));
    EXPECT_EQ(Text(helper.GetAdminUrl()), u"https://gis.example.com:6443/server/admin");
    EXPECT_TRUE(helper.IsOwnerByAdminRequest(BString(u"Parcels"), BString(u"FeatureServer")));
    using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
    // With a Referer in the settings it goes along with the token; without one the token goes
    // alone.
    EXPECT_EQ(m_responder.requests.back().properties,
              (Pairs{{u"externalToken", u"secret-token-1"}, {u"externalReferer", u"https://app.example.com"}}));

    // Renaming the key leaves the environment without a token. The request is still sent, only
    // without identity properties, and the answer alone decides.
    m_settings.Write(std::string(kFederated).replace(std::string(kFederated).find("Token"), 5, "Unused"));
    UserPriviledgeHelper anonymous(BString(u"alice"));
    EXPECT_TRUE(anonymous.IsOwnerByAdminRequest(BString(u"Parcels"), BString(u"FeatureServer")));
    EXPECT_TRUE(m_responder.requests.back().properties.empty());
}

TEST_F(OwnershipByAdminRequest, FailuresAnswerNoAndKeepTheCallersError) {
    m_responder.answer = std::nullopt;
    UserPriviledgeHelper helper(BString(u"alice"));
    // Set before the failing request to show that the helper leaves the pending error as it found
    // it.
    FdaCoreUtil::ChainError(E_ABORT, IUnknown::iid, u"the caller's own error");
    EXPECT_FALSE(helper.IsOwnerByAdminRequest(BString(u"Parcels"), BString(u"FeatureServer")));
    ComPtr<IErrorInfo> error;
    ASSERT_EQ(GetErrorInfo(0, &error), S_OK);
    BString description;
    error->GetDescription(&description);
    EXPECT_EQ(Text(description), u"the caller's own error");

    // Without an administration URL, or outside a server, nothing is sent.
    m_responder.requests.clear();
    // This answer would grant ownership, so a false result below has to come from not asking.
    m_responder.Answer(200, u"{\"owner\":\"alice\"}");
    m_settings.Write(std::string(kFederated).replace(std::string(kFederated).find("AdminUrl"), 8, "Unused"));
    UserPriviledgeHelper noUrl(BString(u"alice"));
    EXPECT_EQ(Text(noUrl.GetAdminUrl()), u"");
    EXPECT_FALSE(noUrl.IsOwnerByAdminRequest(BString(u"Parcels"), BString(u"FeatureServer")));
    // RunningInServer is absent here, and an administration URL alone does not make the process a
    // server.
    m_settings.Write("[Server]\nAdminUrl = https://gis.example.com/admin\n");
    UserPriviledgeHelper outside(BString(u"alice"));
    EXPECT_FALSE(outside.IsOwnerByAdminRequest(BString(u"Parcels"), BString(u"FeatureServer")));
    EXPECT_TRUE(m_responder.requests.empty());
}

TEST(UserPriviledgeHelper, AStandaloneServerAsksForTheUsersPrivilege) {
    ScopedSettings settings(kStandalone);
    Responder responder;
    // Without a portal the privilege decides, 2 for alice and 1 for bob, and no web request is
    // sent.
    EXPECT_TRUE(UserPriviledgeHelper(BString(u"alice")).IsUserServiceOwner(BString(u"Parcels"), BString(u"FeatureServer")));
    EXPECT_FALSE(UserPriviledgeHelper(BString(u"bob")).IsUserServiceOwner(BString(u"Parcels"), BString(u"FeatureServer")));
    EXPECT_TRUE(responder.requests.empty());
}

TEST(RequestProperties, TheDebugLineMasksTokensAndTheCallerGetsThemAll) {
    // The token appears both as a member of its own and inside the query of a URL, so masking by
    // member name alone would miss the second.
    ScopedSettings settings(std::string(kStandalone) +
                            "[Server]\nRequestProperties = {\"computeETag\":true,\"token\":\"tok-77\","
                            "\"headers\":{\"Referer\":\"https://app.example.com\",\"Accept\":\"json\"},"
                            "\"url\":\"https://gis.example.com/rest?token=tok-77&f=json\"}\n");
    ServerLogCapture log;
    ComPtr<IJSONObject> properties;
    ASSERT_EQ(GetServerEnvironmentRequestProperties(&properties), S_OK);
    BString token;
    // Masking applies to the logged text; the object returned must keep the real token, since the
    // caller needs it for requests.
    ASSERT_EQ(properties->GetString(u"token", &token), S_OK);
    EXPECT_EQ(Text(token), u"tok-77");

    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 100);
    EXPECT_EQ(lines[0].code, 90015);
    EXPECT_EQ(lines[0].source, u"SynchronizeUtil::GetServerEnvironmentRequestProperties");
    // Masking reaches the nested Referer header too, but leaves its neighbours readable, such as
    // Accept and the f=json after the token.
    EXPECT_EQ(lines[0].text,
              u"requestProperties = {\"computeETag\":true,\"token\":\"********\",\"headers\":{\"Referer\":"
              u"\"********\",\"Accept\":\"json\"},\"url\":\"https://gis.example.com/rest?token=********&f=json\"}");
    EXPECT_EQ(lines[0].text.find(u"tok-77"), std::u16string::npos);
}

TEST(RequestProperties, MissingOrUnreadablePropertiesFail) {
    ScopedSettings settings(kStandalone);
    ComPtr<IJSONObject> properties;
    // The base settings have no RequestProperties entry, which is a failure and not an empty
    // object.
    EXPECT_EQ(GetServerEnvironmentRequestProperties(&properties), E_FAIL);
    EXPECT_EQ(GetServerEnvironmentRequestProperties(nullptr), E_POINTER);

    settings.Write(std::string(kStandalone) + "[Server]\nRequestProperties = token=tok-77 and more\n");
    {
        ServerLogCapture log;
        EXPECT_EQ(GetServerEnvironmentRequestProperties(&properties), E_INVALIDARG);
        EXPECT_EQ(properties.Get(), nullptr);
        auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        // Text that is not a JSON object cannot be masked by member, so a fixed sentence is logged
        // in its place and the token in the raw text stays out of the log.
        EXPECT_EQ(lines[0].text, u"requestProperties = (request properties that are not a JSON object)");
    }
    settings.Write("[ServerLog]\nLevel = 1\n" + std::string(kStandalone) + "[Server]\nRequestProperties = {}\n");
    // With the level at 1 the debug line, which has level 100, is dropped while the call itself
    // succeeds.
    ServerLogCapture errorsOnly(1);
    EXPECT_EQ(GetServerEnvironmentRequestProperties(&properties), S_OK);
    EXPECT_TRUE(errorsOnly.Lines().empty());
}

TEST(DurableUrls, RequestsAndServices) {
    const std::pair<const char16_t*, bool> requests[] = {
        {u"{\"replicaOptions\":{\"returnDurableUrl\":true}}", true},
        {u"{\"replicaOptions\":{\"returnDurableUrl\":false}}", false},
        {u"{\"replicaOptions\":{}}", false},
        {u"{\"replicaOptions\":true}", false},
        {u"{\"returnDurableUrl\":true}", false},
        {u"{\"replicaOptions\":{\"returnDurableUrl\":\"true\"}}", false},
        {u"{\"replicaOptions\":{\"returnDurableUrl\":true}", false},
        {u"", false},
    };
    // What counts is a JSON true at returnDurableUrl inside replicaOptions. The string "true", the
    // flag at the top level and text cut short all give false without an error.
    for (const auto& [json, durable] : requests) EXPECT_EQ(IsUrlDurableRequest(BString(json)), durable) << Utf16ToUtf8(json);
    EXPECT_FALSE(IsUrlDurableRequest(BString()));

    ComPtr<IPropertySet> service;
    // A null service and one without the property both mean no support.
    EXPECT_FALSE(DoesServiceSupportDurableUrl(service));
    ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, service), S_OK);
    EXPECT_FALSE(DoesServiceSupportDurableUrl(service));
    // The opposite of the request flag: the service property must be the text "true", in either
    // case, and a boolean true is not accepted.
    const std::pair<::Variant, bool> values[] = {
        {::Variant(u"TRUE"), true}, {::Variant(u"true"), true}, {::Variant(u"yes"), false},
        {::Variant(u"1"), false},   {::Variant(true), false},
    };
    for (const auto& [value, supported] : values) {
        // Overwrites the same property each round, so the result must follow its current value.
        service->SetProperty(u"enableDurableUrl", value);
        EXPECT_EQ(DoesServiceSupportDurableUrl(service), supported);
    }
}

TEST(ManagedObjectStore, EachStepWithItsMessage) {
    // The complete configuration; the failing steps below start from it or from the base settings.
    const std::string store =
        std::string(kStandalone) +
        "[ManagedObjectStore]\nPath = /cloudStores/tiles\nInfo = {\"secretKey\":\"s3cr3t\"}\n";
    ScopedSettings settings(store);
    ServerLogCapture log;
    ComPtr<IDiscoveryDataSpaceItem> item;
    // The result pairs a code with a message, and success has a message as well.
    auto [hr, message] = GetManagedObjectStore(&item);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(message, u"Managed Object Store fetch successful.");
    BString info, path;
    ASSERT_NE(item.Get(), nullptr);
    item->get_Info(&info);
    item->get_Path(&path);
    EXPECT_EQ(Text(info), u"{\"secretKey\":\"s3cr3t\"}");  // decrypted, as asked for
    EXPECT_EQ(Text(path), u"/cloudStores/tiles");
    EXPECT_TRUE(log.Lines().empty());

    struct StepCase {
        std::string settings;
        HRESULT hr;
        const char16_t* message;
    };
    // Each row breaks one step in the order they are taken: no server, no administration
    // connection, no store, and a store without Info. The message tells which step failed, as the
    // code is E_FAIL for all of them.
    const StepCase steps[] = {
        {store + "[Server]\nRunningInServer = false\n", E_FAIL, u"ERROR: Failed to connect to server as admin."},
        {store + "[Server]\nAdminConnection = false\n", E_FAIL, u"ERROR: Failed to connect to server as admin."},
        {kStandalone, E_FAIL, u"ERROR: Failed to get managed objectstore."},
        {std::string(kStandalone) + "[ManagedObjectStore]\nPath = /cloudStores/tiles\n", E_FAIL,
         u"ERROR: Failed to get decrypted info for managed objectstore."},
    };
    for (const auto& step : steps) {
        settings.Write(step.settings);
        // The first round starts with item still holding the store fetched above; after each
        // failure it must read null.
        auto [stepHr, stepMessage] = GetManagedObjectStore(&item);
        EXPECT_EQ(stepHr, step.hr);
        EXPECT_EQ(stepMessage, step.message);
        EXPECT_EQ(item.Get(), nullptr);
    }
    // A null output has its own code and message, although the settings at this point would fail
    // in a later step anyway.
    auto [nullHr, nullMessage] = GetManagedObjectStore(nullptr);
    EXPECT_EQ(nullHr, E_UNEXPECTED);
    EXPECT_EQ(nullMessage, u"ERROR: Invalid pointer");
}

}  // namespace
