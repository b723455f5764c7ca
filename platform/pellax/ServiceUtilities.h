// The server-client services of the hosting server: federation with a portal, the
// connection as the server's own administrator and its managed object store.
#pragma once

#include "platform/pellax/ServerAdmin.h"

namespace ServiceUtilities {

// True when the process is a server process federated with a portal.
QUORVEL_API bool RunningInAFederatedServer();

// True when the server that the connection name names is federated; *portalUrl gets the
// URL of its portal (a new BSTR the caller frees; null when not federated). False for a
// null name.
QUORVEL_API bool GetOwningSystemUrl(IZRVConnectionName* connectionName, BSTR* portalUrl);

// Connects to the hosting server as its primary site administrator: the connection and
// its administration object. A failure (outside a server, or when the connection cannot
// be made) leaves both null, with error info.
QUORVEL_API HRESULT SelfConnectAsPSA(ComPtr<IZRVServerConnection>& connection, ComPtr<IDiscoveryServerObjectAdmin>& admin);

// The data item of the server's managed object store (its path; its information is read
// through the administration object). A failure with error info when there is none.
QUORVEL_API HRESULT GetManagedObjectStore4Tiles(IDiscoveryServerObjectAdmin* admin, ComPtr<IDiscoveryDataSpaceItem>& store);

}  // namespace ServiceUtilities
