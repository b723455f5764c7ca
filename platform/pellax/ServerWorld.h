// The simulated server world: the server process the library runs in, the request it
// serves, its administration, its portal and its web requests. Nothing here reaches a
// network; everything is read from the settings file (platform/ulmix/Settings.h) when it is
// asked for, so a test or the demo sets the world per run:
//
//   [Server]
//   RunningInServer = true     the process is a server process (default: not)
//   User = alice               the user who sent the request being served (default: none)
//   Token = ...                the token and referer the request came with
//   Referer = ...
//   AdminUrl = https://host:6443/server/admin   the server's administration URL
//   ServiceName = Parcels      the service serving the request, and its type
//   ServiceType = FeatureServer
//   ServiceOwner = true        the server has decided that the user owns (or, false, does
//                              not own) the service; absent: not decided
//   RequestProperties = {...}  the JSON text of the request's properties
//   Federated = true           the server is federated with a portal (default: not)
//   PortalUrl = https://host/portal
//   ServerUrl = https://host:6443/server        the server's own URL
//   AdminConnection = false    the administration connection cannot be made (default: it can)
//
//   [Privileges]               the privilege (tavoDiscoveryUserPrivilege) of each user;
//   alice = 2                  names compare without case, users not listed have none (0)
//
//   [ManagedObjectStore]
//   Path = /cloudStores/tiles  the server's managed object store (absent: it has none)
//   Info = {...}               the store's information in the clear (absent: its data item
//                              cannot be had)
//
//   [WebResponse <any name>]   one section per answer of a web request
//   Url = https://...          the URL it answers, exactly as sent
//   Status = 200               (default 200)
//   Body = {...}
//
// A web request that no section answers cannot reach its server.
#pragma once

class ClassRegistry;

// Registers the classes of the server world: the server environment, the server-object
// environment, web requests and their parameters.
void RegisterPellaxClasses(ClassRegistry& registry);
