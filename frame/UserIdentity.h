// Who the logged-in user of the server is and what the user may do: the server and its
// federation with a portal, users' privileges, service ownership, the user a
// synchronisation runs as, the request's properties and the managed object store.
//
// Whether the process runs in a server is a setting of the process, never guessed from a
// missing environment: inside a server, a question that cannot be answered (no environment,
// no administration connection, no answer) never grants anything.
#pragma once

#include <utility>

#include "platform/json/JSONObject.h"
#include "platform/pellax/ServerAdmin.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/ServerEnvironment.h"

namespace SynchronizeUtil {

// The user who sent the request being served, a new BSTR the caller frees. Outside a
// server: a new empty text and E_POINTER; inside one whose environment cannot be had: a
// new empty text and the failure of getting it.
QUORVEL_API HRESULT GetLoggedInUsername(BSTR* user);

// inServer: the process is a server process. federated: its server is federated with a
// portal, whose URL goes into *portalUrl (a new BSTR the caller frees; null otherwise).
// Anything that cannot be found out leaves federated false. The thread's error info is
// left as it was.
QUORVEL_API void DoServerAndPortalCheck(bool* inServer, bool* federated, BSTR* portalUrl);

// The connection to the hosting server, checked to lead to its administration object.
QUORVEL_API HRESULT GetAdminConnToTheServer(IZRVServerConnection** connection);

// A user's privilege: tavoDiscoveryUserPrivilegeNone outside a server and for an anonymous
// user (the server is not asked then). GetUserPrivilege refuses a federated server with
// E_UNEXPECTED; GetDiscoveryUserPrivilege asks it all the same.
QUORVEL_API HRESULT GetUserPrivilege(const OLECHAR* user, tavoDiscoveryUserPrivilege* privilege);
QUORVEL_API HRESULT GetDiscoveryUserPrivilege(const OLECHAR* user, tavoDiscoveryUserPrivilege* privilege);
QUORVEL_API HRESULT QueryUserPrivilege(bool refuseWhenFederated, const OLECHAR* user, tavoDiscoveryUserPrivilege* privilege);

// True when the logged-in user owns the service serving the request: as the server's
// environment decided, else (federated) as the service's administration URL answers the
// user, else when the user administers the server.
QUORVEL_API bool IsLoggedInUserServiceOwnerForPortalAndStandaloneServer();

// The user a synchronisation of the replica runs as, and whether ownership-based access
// control is ignored for it (VARIANT_TRUE) or applies (VARIANT_FALSE). Outside a server it
// is ignored and the user is the logged-in one (empty). A service owner synchronises as the
// replica's owner, ignoring the control only for a replica of their own; anyone else as
// themselves, under the control. Inside a server whose request identity cannot be had the
// control stays on and the failure is returned. *syncUser is a new BSTR the caller frees.
// E_INVALIDARG for a null replica or flag; E_POINTER when a service owner's replica tells
// no owner (it answers neither replica interface).
QUORVEL_API HRESULT GetSyncUserAndIgnoreOBAC(IUnknown* replica, BSTR* syncUser, SHORT* ignoreOBAC);

// Answers for one user whether they own a service.
class QUORVEL_API UserPriviledgeHelper {
public:
    explicit UserPriviledgeHelper(const BString& user);
    ~UserPriviledgeHelper();

    // Federated: as the server's administration answers (IsOwnerByAdminRequest); else when
    // the user administers the server.
    bool IsUserServiceOwner(const BString& serviceName, const BString& serviceType) const;
    // The environment's "adminUrl"; empty when it has none.
    BString GetAdminUrl() const;
    // Asks the server's administration for the service, with the identity of the request
    // being served: true only for a success answer, in JSON, without an "error" member,
    // that names the user as the service's "owner" (without regard to case). Every failure
    // answers false; the thread's error info is left as it was.
    bool IsOwnerByAdminRequest(const BString& serviceName, const BString& serviceType) const;

private:
    ComPtr<IServerEnvironment> m_environment;
    ComPtr<IPropertySet> m_environmentProperties;
    BString m_user;
    bool m_federated;
};

// The properties of the request being served, parsed, with a reference for the caller.
// E_UNEXPECTED without a server environment; E_FAIL when the environment holds no
// properties text. The debug line of the server log shows them with their secrets masked.
QUORVEL_API HRESULT GetServerEnvironmentRequestProperties(IJSONObject** properties);

// True when the request's JSON asks for a durable URL ({"replicaOptions":
// {"returnDurableUrl": true}}); false for anything else, unreadable text included.
QUORVEL_API bool IsUrlDurableRequest(const BString& request);

// True when the service's property "enableDurableUrl" is the text true (without regard to
// case).
QUORVEL_API bool DoesServiceSupportDurableUrl(ComPtr<IPropertySet>& serviceProperties);

// The data item of the server's managed object store, its information decrypted, fetched
// as the server's administrator: (S_OK, "Managed Object Store fetch successful.") or the
// failure with its message. The item is never logged.
QUORVEL_API std::pair<HRESULT, String> GetManagedObjectStore(IDiscoveryDataSpaceItem** item);

}  // namespace SynchronizeUtil
