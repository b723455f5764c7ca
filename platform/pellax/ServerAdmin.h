// The server's administration objects: the connection to the server that hosts the
// process, its administration object (users' privileges, data items of its data stores)
// and the name objects that lead to them.
#pragma once

#include "platform/gdb/Names.h"
#include "platform/gdb/PropertySet.h"

// What a user may do with the services of a server. Administer makes a user the owner of a
// service.
enum tavoDiscoveryUserPrivilege : LONG {
    tavoDiscoveryUserPrivilegeNone = 0,
    tavoDiscoveryUserPrivilegeAccess = 1,
    tavoDiscoveryUserPrivilegeAdminister = 2,
    tavoDiscoveryUserPrivilegePublish = 3,
};

// The server-object environment of a server process.
QUORVEL_API inline constexpr CLSID CLSID_ServerObjectEnvironment = MakeGuid("{7932A86E-F371-4C64-AB84-9E83DDA2581B}");

struct QUORVEL_API IServerObjectEnvironment : IUnknown {
    static constexpr IID iid = MakeGuid("{02D56C6D-9134-42C7-B6B0-6804A125B7A9}");
    // The name object of the server that hosts the process; opening it (IName::Open) gives
    // the connection to that server (IZRVServerConnection).
    virtual HRESULT get_ServerName(IName** name) = 0;
};

// A connection to a server.
struct QUORVEL_API IZRVServerConnection : IUnknown {
    static constexpr IID iid = MakeGuid("{657F65FD-9795-40B4-B1CE-E235EF08614C}");
    // The connection's name object (it answers IZRVConnectionName).
    virtual HRESULT get_ConnectionName(IUnknown** name) = 0;
};

// The name of a connection to a server.
struct QUORVEL_API IZRVConnectionName : IUnknown {
    static constexpr IID iid = MakeGuid("{298CCE6A-4D86-40EE-8F4A-BEBC419B9A4D}");
    // The URL of the server.
    virtual HRESULT get_ServerUrl(BSTR* url) = 0;
};

// The side of a connection that gives the server's administration object.
struct QUORVEL_API IServerObjectAdminAccess : IUnknown {
    static constexpr IID iid = MakeGuid("{2609D396-4C06-4C35-9AE3-DF690ED88506}");
    // An object that answers IDiscoveryServerObjectAdmin.
    virtual HRESULT get_ServerObjectAdmin(IUnknown** admin) = 0;
};

struct IDiscoveryDataSpaceItem;

// The administration of a server.
struct QUORVEL_API IDiscoveryServerObjectAdmin : IUnknown {
    static constexpr IID iid = MakeGuid("{2E0AAB50-42F9-4893-AFF1-1EABF14FF405}");
    // The privilege of a user; tavoDiscoveryUserPrivilegeNone for a user the server does
    // not know.
    virtual HRESULT GetUserPrivilege(LPCOLESTR user, tavoDiscoveryUserPrivilege* privilege) = 0;
    // The data item registered at path. Properties: "decrypt" VARIANT_TRUE hands out the
    // item's information in the clear (without it the information is empty), "useHttps".
    virtual HRESULT GetDataItem(LPCOLESTR path, IPropertySet* properties, IDiscoveryDataSpaceItem** item) = 0;
};

// A data item of a server's data stores (a managed object store, a database).
struct QUORVEL_API IDiscoveryDataSpaceItem : IUnknown {
    static constexpr IID iid = MakeGuid("{68C49AD8-4FC1-4E7F-B42E-C56897C543E8}");
    virtual HRESULT get_Path(BSTR* path) = 0;
    // The item's information (JSON text): its connection and credentials when it was asked
    // for decrypted, else empty. Never to be logged or sent back.
    virtual HRESULT get_Info(BSTR* info) = 0;
};
