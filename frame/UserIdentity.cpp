/*
 * Finds out which user a server request runs as, what that user may do, and under which name a
 * replica synchronises. Whether the process runs in a server, and whether that server is
 * federated, decides the path: a standalone server is asked for the user's privilege over an
 * administration connection, a federated one through its service administration URL.
 * GetSyncUserAndIgnoreOBAC combines these answers with the owner of the replica.
 * UserPriviledgeHelper does the ownership check for one given user and reads the environment once,
 * in its constructor. The other functions read request and service properties and fetch the
 * managed object store.
 */
#include "frame/UserIdentity.h"

#include "frame/LogChannels.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/Enums.h"
#include "platform/gdb/Replica.h"
#include "platform/pellax/ServiceUtilities.h"
#include "platform/pellax/WebRequest.h"
#include "platform/pellax/ZRVClientUtils.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/ServerIdentity.h"

namespace {

// The administration object a connection leads to; E_FAIL when it leads to none.
HRESULT AdminOf(IZRVServerConnection* connection, ComPtr<IDiscoveryServerObjectAdmin>& admin) {
    admin = nullptr;
    ComPtr<IServerObjectAdminAccess> access(connection);
    ComPtr<IUnknown> object;
    if (!access || FAILED(access->get_ServerObjectAdmin(&object)) || !object) return E_FAIL;
    admin = object.Get();
    return admin ? S_OK : E_FAIL;
}

// The first failure stops the filling: later values are skipped and its result is returned, so the
// set is complete only on success.
HRESULT PropertySetWith(std::initializer_list<std::pair<const OLECHAR*, Variant>> values,
                        ComPtr<IPropertySet>& properties) {
    HRESULT hr = AfCreateInstance(CLSID_PropertySet, properties);
    for (const auto& [name, value] : values)
        if (SUCCEEDED(hr)) hr = properties->SetProperty(name, value);
    return hr;
}

}  // namespace

namespace SynchronizeUtil {

// When no environment is available the caller still gets an empty text along with the failure, and
// must free it.
HRESULT GetLoggedInUsername(BSTR* user) {
    if (!user) return E_POINTER;
    *user = nullptr;
    ComPtr<IServerEnvironment> environment;
    const HRESULT hr = GdbCoreUtil::GetServerEnvironment(&environment);
    if (hr == S_OK) return GdbCoreUtil::GetLoggedInServerUsername(environment, user);
    *user = SysAllocString(u"");
    // S_FALSE would pass a FAILED test, so it is turned into an error; callers such as
    // GetSyncUserAndIgnoreOBAC rely on that.
    return hr == S_FALSE ? E_POINTER : hr;
}

// Each out pointer may be null, and those given are reset before the first return. When the
// administration connection fails, the answer stays "in a server, not federated, no portal", which
// callers cannot tell from a standalone server.
void DoServerAndPortalCheck(bool* inServer, bool* federated, BSTR* portalUrl) {
    if (inServer) *inServer = false;
    if (federated) *federated = false;
    if (portalUrl) *portalUrl = nullptr;
    if (!ServerLogger::IsRunningInServer()) return;
    if (inServer) *inServer = true;
    // The probing below may fail and set COM errors of its own; the caller's error is kept across
    // it.
    com::ScopedErrorInfo keep;
    ComPtr<IZRVServerConnection> connection;
    ComPtr<IUnknown> name;
    if (FAILED(GetAdminConnToTheServer(&connection)) || FAILED(connection->get_ConnectionName(&name))) return;
    ComPtr<IZRVConnectionName> connectionName(name.Get());
    BString portal;
    const bool isFederated = ServiceUtilities::GetOwningSystemUrl(connectionName, &portal);
    if (federated) *federated = isFederated;
    // The caller owns this BSTR and frees it.
    if (portalUrl) *portalUrl = portal.Detach();
}

// Opens the server's own name object and hands out the connection only if it leads to an
// administration object. That object is dropped again, so a caller that needs it calls AdminOf on
// the result.
HRESULT GetAdminConnToTheServer(IZRVServerConnection** connection) {
    if (!connection) return E_POINTER;
    *connection = nullptr;
    ComPtr<IServerObjectEnvironment> environment;
    HRESULT hr = AfCreateInstance(CLSID_ServerObjectEnvironment, environment);
    if (FAILED(hr)) return hr;
    ComPtr<IName> serverName;
    hr = environment->get_ServerName(&serverName);
    if (FAILED(hr)) return hr;
    if (!serverName) return E_POINTER;
    ComPtr<IUnknown> opened;
    if (FAILED(serverName->Open(&opened))) return E_FAIL;
    if (!opened) return E_UNEXPECTED;
    ComPtr<IZRVServerConnection> server(opened.Get());
    ComPtr<IDiscoveryServerObjectAdmin> admin;
    if (!server || FAILED(AdminOf(server, admin))) return E_FAIL;
    *connection = server.Detach();
    return S_OK;
}

// Fails with E_UNEXPECTED on a federated server, where GetDiscoveryUserPrivilege goes on and asks.
HRESULT GetUserPrivilege(const OLECHAR* user, tavoDiscoveryUserPrivilege* privilege) {
    return QueryUserPrivilege(true, user, privilege);
}

HRESULT GetDiscoveryUserPrivilege(const OLECHAR* user, tavoDiscoveryUserPrivilege* privilege) {
    return QueryUserPrivilege(false, user, privilege);
}

// Outside a server and for an anonymous user the result is S_OK with no privilege, so callers must
// test the privilege as well as the result.
HRESULT QueryUserPrivilege(bool refuseWhenFederated, const OLECHAR* user, tavoDiscoveryUserPrivilege* privilege) {
    if (!privilege) return E_POINTER;
    *privilege = tavoDiscoveryUserPrivilegeNone;
    bool inServer = false, federated = false;
    BString portal;
    DoServerAndPortalCheck(&inServer, &federated, &portal);
    if (!inServer) return S_OK;
    // Tested before the user is looked at: with refuseWhenFederated set, even an anonymous user
    // gets the error on a federated server.
    if (refuseWhenFederated && federated) return E_UNEXPECTED;
    if (GdbCoreUtil::IsUserAnonymous(user)) return S_OK;
    ComPtr<IZRVServerConnection> connection;
    HRESULT hr = GetAdminConnToTheServer(&connection);
    if (FAILED(hr)) return hr;
    ComPtr<IDiscoveryServerObjectAdmin> admin;
    if (FAILED(AdminOf(connection, admin))) return E_FAIL;
    return admin->GetUserPrivilege(user, privilege);
}

// The environment properties have the first word. Only when they leave it undecided does a
// federated server check the administration URL, and a standalone one require the administer
// privilege. A failure to get the user or the privilege counts as not being the owner.
bool IsLoggedInUserServiceOwnerForPortalAndStandaloneServer() {
    bool decided = false, isOwner = false;
    GdbCoreUtil::IsServiceOwnerBasedOnEnvironmentProperties(decided, isOwner);
    if (decided) return isOwner;
    if (ServiceUtilities::RunningInAFederatedServer()) return ZRVClientUtils::IsServiceAdminUrlAccessible();
    BString user;
    if (FAILED(GetLoggedInUsername(&user))) return false;
    tavoDiscoveryUserPrivilege privilege = tavoDiscoveryUserPrivilegeNone;
    return SUCCEEDED(QueryUserPrivilege(true, user, &privilege)) && privilege == tavoDiscoveryUserPrivilegeAdminister;
}

// There are three outcomes. Outside a server the access control is ignored and the logged-in user
// is returned. In a server, a user who is not the service owner synchronises under their own name
// with the control on. A service owner gets the name of the replica's owner, and the control is
// ignored only when both are the same user.
HRESULT GetSyncUserAndIgnoreOBAC(IUnknown* replica, BSTR* syncUser, SHORT* ignoreOBAC) {
    if (!replica || !ignoreOBAC) return E_INVALIDARG;
    *ignoreOBAC = VARIANT_FALSE;
    if (!syncUser) return E_POINTER;
    *syncUser = nullptr;
    BString user;
    const HRESULT userFound = GetLoggedInUsername(&user);
    bool inServer = false, federated = false;
    BString portal;
    DoServerAndPortalCheck(&inServer, &federated, &portal);
    // A failed user lookup does not matter here, so userFound is tested only after this branch.
    if (!inServer) {
        *ignoreOBAC = VARIANT_TRUE;
        *syncUser = user.Detach();
        return S_OK;
    }
    // Without the identity of the request nothing can be decided for it: the access
    // control stays on.
    if (FAILED(userFound)) return userFound;
    if (federated) {
        String line;
        line.Format(u"The server is federated with %s.", portal.Get());
        LogMessageIntoServer(100, u"SynchronizeUtil::GetSyncUserAndIgnoreOBAC", tavoGDSMessageDebug, line);
    }
    if (!IsLoggedInUserServiceOwnerForPortalAndStandaloneServer()) {
        *syncUser = user.Detach();
        return S_OK;
    }
    BString owner;
    HRESULT hr;
    // The first interface the replica offers decides: an object with both is asked through
    // IGPSyncReplica. With neither, the call fails and syncUser stays null.
    if (ComPtr<IGPSyncReplica> gpReplica(replica); gpReplica) {
        hr = gpReplica->get_ReplicaOwner(&owner);
    } else if (ComPtr<IReplica> plain(replica); plain) {
        hr = plain->get_Owner(&owner);
    } else {
        return E_POINTER;
    }
    if (FAILED(hr)) return hr;
    // Case does not count: owner "EDITOR1" and user "editor1" match. With owner "editor2" the
    // service owner synchronises as "editor2" and the control stays on.
    if (owner.CompareNoCase(user) == 0) *ignoreOBAC = VARIANT_TRUE;
    // A replica without an owner gives an empty text, so that success does not come with a null
    // name.
    if (!owner.Get()) owner = u"";
    *syncUser = owner.Detach();
    return S_OK;
}

UserPriviledgeHelper::UserPriviledgeHelper(const BString& user)
    : m_user(user), m_federated(ServiceUtilities::RunningInAFederatedServer()) {
    com::ScopedErrorInfo keep;
    // Properties that cannot be read stay null, which GetAdminUrl answers with an empty text and
    // IsOwnerByAdminRequest with false.
    if (GdbCoreUtil::GetServerEnvironment(&m_environment) == S_OK && FAILED(m_environment->get_Properties(&m_environmentProperties)))
        m_environmentProperties = nullptr;
}

UserPriviledgeHelper::~UserPriviledgeHelper() = default;

// The service name and type matter only on a federated server; elsewhere the administer privilege
// makes the user the owner of any service.
bool UserPriviledgeHelper::IsUserServiceOwner(const BString& serviceName, const BString& serviceType) const {
    if (m_federated) return IsOwnerByAdminRequest(serviceName, serviceType);
    tavoDiscoveryUserPrivilege privilege = tavoDiscoveryUserPrivilegeNone;
    return SUCCEEDED(QueryUserPrivilege(true, m_user, &privilege)) && privilege == tavoDiscoveryUserPrivilegeAdminister;
}

BString UserPriviledgeHelper::GetAdminUrl() const {
    Variant url;
    // The type is tested before bstrVal is read, because another kind of value keeps different
    // data in the same union.
    if (!m_environmentProperties || FAILED(m_environmentProperties->GetProperty(ServerEnvironmentProperty::c_adminUrl, &url)) ||
        url.vt != VT_BSTR || SysStringLen(url.bstrVal) == 0)
        return BString(u"");
    return BString(url.bstrVal, SysStringLen(url.bstrVal));
}

bool UserPriviledgeHelper::IsOwnerByAdminRequest(const BString& serviceName, const BString& serviceType) const {
    if (!m_environmentProperties) return false;
    // The request's outcome is answered as true or false; the caller's error stays.
    com::ScopedErrorInfo keep;
    BString url, token, referer;
    if (FAILED(ZRVClientUtils::MakeServiceAdminUrl(GetAdminUrl(), serviceName, serviceType, url)) ||
        FAILED(GdbCoreUtil::GetCurrRequestIdentity(m_environment, token, referer)))
        return false;

    ComPtr<IPropertySet> properties;
    if (FAILED(AfCreateInstance(CLSID_PropertySet, properties))) return false;
    // An empty token or referer is left out of the request, but failing to set one that exists
    // ends the check.
    if (!token.IsEmpty() && FAILED(properties->SetProperty(u"externalToken", Variant(token)))) return false;
    if (!referer.IsEmpty() && FAILED(properties->SetProperty(u"externalReferer", Variant(referer)))) return false;
    ComPtr<IWebRequestProperties> request;
    if (FAILED(AfCreateInstance(CLSID_WebRequest, request)) || FAILED(request->putref_Properties(properties)))
        return false;
    ComPtr<IWebRequestTimeout> timeout(request.Get());
    if (!timeout || FAILED(timeout->put_Timeout(60000))) return false;
    ComPtr<IRequestParameters> parameters;
    if (FAILED(AfCreateInstance(CLSID_RequestParameters, parameters)) || FAILED(parameters->Add(u"f", u"json")))
        return false;
    ComPtr<IWebRequestSender> sender(request.Get());
    BString response;
    if (!sender || FAILED(sender->SendRequest(url, tavoWebRequestGet, parameters, &response))) return false;

    // Sending is not owning: only an answer that names the user as the owner is.
    ComPtr<IJSONObject> answer;
    BString owner;
    // An empty owner is refused before the comparison; otherwise it would match an empty m_user.
    return ZRVClientUtils::ReadAdminAnswer(response, answer) && SUCCEEDED(answer->GetString(u"owner", &owner)) &&
           !owner.IsEmpty() && owner.CompareNoCase(m_user) == 0;
}

HRESULT GetServerEnvironmentRequestProperties(IJSONObject** properties) {
    if (!properties) return E_POINTER;
    *properties = nullptr;
    ComPtr<IServerEnvironment> environment;
    if (GdbCoreUtil::GetServerEnvironment(&environment) != S_OK) return E_UNEXPECTED;
    ComPtr<IPropertySet> environmentProperties;
    HRESULT hr = environment->get_Properties(&environmentProperties);
    if (FAILED(hr)) return hr;
    if (!environmentProperties) return E_UNEXPECTED;
    Variant text;
    if (FAILED(environmentProperties->GetProperty(ServerEnvironmentProperty::c_requestProperties, &text)) ||
        text.vt != VT_BSTR || SysStringLen(text.bstrVal) == 0)
        return E_FAIL;
    // Asked first so that the text is built only when it will be logged.
    if (WillLogIntoServer(100)) {
        String line;
        line.Format(u"requestProperties = %s", RequestPropertiesHelper(text.bstrVal).ToString(true));
        LogMessageIntoServer(100, u"SynchronizeUtil::GetServerEnvironmentRequestProperties", tavoGDSMessageDebug,
                             line);
    }
    // Parsed into a local object, so a text that is not valid JSON leaves the caller's pointer
    // null.
    ComPtr<IJSONObject> parsed;
    hr = AfCreateInstance(CLSID_JSONObject, parsed);
    if (SUCCEEDED(hr)) hr = parsed->ParseString(text.bstrVal);
    if (FAILED(hr)) return hr;
    *properties = parsed.Detach();
    return S_OK;
}

bool IsUrlDurableRequest(const BString& request) {
    if (request.IsEmpty()) return false;
    com::ScopedErrorInfo keep;
    ComPtr<IJSONObject> parsed;
    ComPtr<IJSONObject> options;
    VARIANT_BOOL durable = VARIANT_FALSE;
    // The chain stops at the first failure, since each step needs the object of the one before. A
    // missing or false option gives the same answer as a text that cannot be parsed.
    return SUCCEEDED(AfCreateInstance(CLSID_JSONObject, parsed)) && SUCCEEDED(parsed->ParseString(request)) &&
           SUCCEEDED(parsed->GetJSONObject(GdbCoreUtil::c_replicaOptions, &options)) && options &&
           SUCCEEDED(options->GetBoolean(GdbCoreUtil::c_returnDurableUrl, &durable)) && durable == VARIANT_TRUE;
}

// Only a text counts: "TRUE" is accepted, while a boolean true is not.
bool DoesServiceSupportDurableUrl(ComPtr<IPropertySet>& serviceProperties) {
    if (!serviceProperties) return false;
    Variant value;
    return SUCCEEDED(serviceProperties->GetProperty(u"enableDurableUrl", &value)) && value.vt == VT_BSTR &&
           EqualsNoCase(TextView(value.bstrVal), u"true");
}

// The text names the stage that failed, and *item stays null unless every stage worked.
std::pair<HRESULT, String> GetManagedObjectStore(IDiscoveryDataSpaceItem** item) {
    if (!item) return {E_UNEXPECTED, String(u"ERROR: Invalid pointer")};
    *item = nullptr;
    ComPtr<IZRVServerConnection> connection;
    ComPtr<IDiscoveryServerObjectAdmin> admin;
    HRESULT hr = ServiceUtilities::SelfConnectAsPSA(connection, admin);
    if (FAILED(hr)) return {hr, String(u"ERROR: Failed to connect to server as admin.")};
    ComPtr<IDiscoveryDataSpaceItem> store;
    hr = ServiceUtilities::GetManagedObjectStore4Tiles(admin, store);
    // Success without an object becomes an error, so that the code below can use the pointer after
    // testing hr alone.
    if (SUCCEEDED(hr) && !store) hr = E_UNEXPECTED;
    if (FAILED(hr)) return {hr, String(u"ERROR: Failed to get managed objectstore.")};

    BString path;
    ComPtr<IPropertySet> properties;
    ComPtr<IDiscoveryDataSpaceItem> decrypted;
    // The store found first serves only for its path; the item handed out comes from a second
    // lookup that asks for decrypted data over HTTPS.
    hr = store->get_Path(&path);
    if (SUCCEEDED(hr)) hr = PropertySetWith({{u"useHttps", Variant(true)}, {u"decrypt", Variant(true)}}, properties);
    if (SUCCEEDED(hr)) hr = admin->GetDataItem(path, properties, &decrypted);
    if (SUCCEEDED(hr) && !decrypted) hr = E_UNEXPECTED;
    if (FAILED(hr)) return {hr, String(u"ERROR: Failed to get decrypted info for managed objectstore.")};
    *item = decrypted.Detach();
    return {S_OK, String(u"Managed Object Store fetch successful.")};
}

}  // namespace SynchronizeUtil
