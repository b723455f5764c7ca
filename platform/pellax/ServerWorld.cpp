/*
 * Plays the hosting server from the settings: the environment of the request, the chain of objects
 * that leads to the server's administration, and helper functions over them. A client goes from
 * ServerObjectEnvironment to ServerName, opens that to get a ServerConnection and asks it for a
 * ServerObjectAdmin; SelfConnectAsPSA goes straight to the connection and its administration
 * object. Both routes pass through ConnectToServer, which decides whether a connection can be had.
 * The settings are the shared state: the environment copies them once in Init, while the
 * privilege, URL and store lookups read them at each call.
 */
#include "platform/pellax/ServerWorld.h"

#include <optional>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/pellax/ServerAdmin.h"
#include "platform/pellax/ServiceUtilities.h"
#include "platform/pellax/WebRequest.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/ServerLogger.h"
#include "platform/ulmix/Settings.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/ServerEnvironment.h"

namespace {

constexpr const OLECHAR* c_server = u"Server";
constexpr const OLECHAR* c_store = u"ManagedObjectStore";

std::optional<std::u16string> ServerSetting(const OLECHAR* key) { return Settings::Get(c_server, key); }

// An empty text comes out as a BSTR of length 0, not as null, so null after the call means that
// the allocation failed.
HRESULT OutText(std::u16string_view text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Passes the reference held by object on to the caller and leaves object null. A null object is
// taken as a failed allocation, and then *out is not written. The out pointer itself is not
// tested, so callers must check it first.
template <typename I, typename T>
HRESULT HandOutNew(ComPtr<T>& object, I** out) {
    if (!object) return E_OUTOFMEMORY;
    *out = object.Detach();
    return S_OK;
}

// The environment of the request being served, as the settings describe it.
class ServerEnvironment final : public com::Object<IServerEnvironment> {
public:
    HRESULT Init() {
        HRESULT hr = CreatePropertySet(nullptr, IPropertySet::iid, reinterpret_cast<void**>(&m_properties));
        const std::pair<const OLECHAR*, const OLECHAR*> texts[] = {
            {u"User", ServerEnvironmentProperty::c_userName},
            {u"Token", ServerEnvironmentProperty::c_token},
            {u"Referer", ServerEnvironmentProperty::c_referer},
            {u"AdminUrl", ServerEnvironmentProperty::c_adminUrl},
            {u"ServiceName", ServerEnvironmentProperty::c_serviceName},
            {u"ServiceType", ServerEnvironmentProperty::c_serviceType},
            {u"RequestProperties", ServerEnvironmentProperty::c_requestProperties},
        };
        for (const auto& [key, name] : texts) {
            // Tested at the top so that a failed CreatePropertySet is caught before m_properties
            // is used and a failed SetProperty stops the loop. A failure in the last pass is
            // caught by the SUCCEEDED test below.
            if (FAILED(hr)) return hr;
            if (auto value = ServerSetting(key)) hr = m_properties->SetProperty(name, Variant(value->c_str()));
        }
        // Decided only by a value that reads as a flag either way.
        const bool owner = Settings::GetFlag(c_server, u"ServiceOwner", false);
        // Two reads with opposite defaults agree only when the setting itself decides. An absent
        // setting gives false and true, so nothing is set; ServiceOwner = false gives false twice,
        // so the property is set to false.
        if (SUCCEEDED(hr) && owner == Settings::GetFlag(c_server, u"ServiceOwner", true))
            hr = m_properties->SetProperty(ServerEnvironmentProperty::c_isServiceOwner, Variant(owner));
        return hr;
    }
    HRESULT get_Properties(IPropertySet** properties) override { return com::HandOut(m_properties.Get(), properties); }

private:
    ComPtr<IPropertySet> m_properties;
};

class ConnectionName final : public com::Object<IZRVConnectionName> {
public:
    HRESULT get_ServerUrl(BSTR* url) override { return OutText(ServerSetting(u"ServerUrl").value_or(u""), url); }
};

class DataSpaceItem final : public com::Object<IDiscoveryDataSpaceItem> {
public:
    DataSpaceItem(std::u16string path, std::u16string info) : m_path(std::move(path)), m_info(std::move(info)) {}
    HRESULT get_Path(BSTR* path) override { return OutText(m_path, path); }
    HRESULT get_Info(BSTR* info) override { return OutText(m_info, info); }

private:
    std::u16string m_path;
    std::u16string m_info;
};

class ServerObjectAdmin final : public com::Object<IDiscoveryServerObjectAdmin> {
public:
    HRESULT GetUserPrivilege(LPCOLESTR user, tavoDiscoveryUserPrivilege* privilege) override {
        if (!privilege) return E_POINTER;
        *privilege = tavoDiscoveryUserPrivilegeNone;
        if (!user || !*user) return S_OK;
        // Kept as LONGLONG so that a large number cannot wrap into the range tested below:
        // 4294967298 would become 2 as a 32-bit LONG, but here it is out of range and leaves None,
        // as -1 and 4 do.
        const LONGLONG value = Settings::GetInteger(u"Privileges", user).value_or(0);
        if (value >= tavoDiscoveryUserPrivilegeNone && value <= tavoDiscoveryUserPrivilegePublish)
            *privilege = static_cast<tavoDiscoveryUserPrivilege>(value);
        return S_OK;
    }
    HRESULT GetDataItem(LPCOLESTR path, IPropertySet* properties, IDiscoveryDataSpaceItem** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        const auto storePath = Settings::Get(c_store, u"Path");
        const auto info = Settings::Get(c_store, u"Info");
        // The path must equal the setting exactly, case included. A store without Info fails here
        // too, even when the caller did not ask for the information in the clear.
        if (!path || !storePath || TextView(path) != *storePath || !info)
            return FdaCoreUtil::ChainError(E_FAIL, IDiscoveryServerObjectAdmin::iid,
                                           u"No data item is registered at the path.");
        Variant decrypt;
        // Only a Boolean VARIANT_TRUE opens the information. No property set, no such property, or
        // a number such as 1 (VT_I4) gives an item whose information is empty.
        const bool clear = properties && SUCCEEDED(properties->GetProperty(u"decrypt", &decrypt)) &&
                           decrypt.vt == VT_BOOL && decrypt.boolVal == VARIANT_TRUE;
        auto found = com::MakeObject<DataSpaceItem>(*storePath, clear ? *info : std::u16string());
        return HandOutNew(found, item);
    }
};

class ServerConnection final : public com::Object<IZRVServerConnection, IServerObjectAdminAccess> {
public:
    HRESULT get_ConnectionName(IUnknown** name) override {
        if (!name) return E_POINTER;
        auto made = com::MakeObject<ConnectionName>();
        return HandOutNew(made, name);
    }
    HRESULT get_ServerObjectAdmin(IUnknown** admin) override {
        if (!admin) return E_POINTER;
        auto made = com::MakeObject<ServerObjectAdmin>();
        return HandOutNew(made, admin);
    }
};

// The connection to the hosting server, as its administrator. Outside a server there is no
// server to connect to; the settings may say that the connection cannot be made.
HRESULT ConnectToServer(ComPtr<IZRVServerConnection>& connection) {
    // Cleared first so that a failure below leaves the caller with null and not with an earlier
    // connection.
    connection = nullptr;
    if (!ServerLogger::IsRunningInServer())
        return FdaCoreUtil::ChainError(E_FAIL, IZRVServerConnection::iid, u"The process is not a server process.");
    if (!Settings::GetFlag(c_server, u"AdminConnection", true))
        return FdaCoreUtil::ChainError(E_FAIL, IZRVServerConnection::iid,
                                       u"The administration connection to the server cannot be made.");
    connection.Attach(new (std::nothrow) ServerConnection());
    return connection ? S_OK : E_OUTOFMEMORY;
}

class ServerName final : public com::Object<IName> {
public:
    HRESULT get_NameString(BSTR* text) override { return OutText(ServerSetting(u"ServerUrl").value_or(u""), text); }
    // The connection is made here and not when the name is created, so a name can be had although
    // AdminConnection = false makes Open fail.
    HRESULT Open(IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        ComPtr<IZRVServerConnection> connection;
        HRESULT hr = ConnectToServer(connection);
        if (FAILED(hr)) return hr;
        *object = connection.Detach();
        return S_OK;
    }
};

class ServerObjectEnvironment final : public com::Object<IServerObjectEnvironment> {
public:
    HRESULT get_ServerName(IName** name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        if (!ServerLogger::IsRunningInServer())
            return FdaCoreUtil::ChainError(E_FAIL, IServerObjectEnvironment::iid,
                                           u"The process is not a server process.");
        auto made = com::MakeObject<ServerName>();
        return HandOutNew(made, name);
    }
};

HRESULT CreateServerEnvironment(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto environment = com::MakeObject<ServerEnvironment>();
    if (!environment) return E_OUTOFMEMORY;
    // The local pointer holds its own reference: when Init or QueryInterface fails, its release on
    // return frees the object, and on success the reference from QueryInterface keeps it alive.
    HRESULT hr = environment->Init();
    return FAILED(hr) ? hr : environment->QueryInterface(riid, ppv);
}

}  // namespace

namespace pellax {
// Factories of the web request classes (WebRequest.cpp).
HRESULT CreateWebRequest(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateRequestParameters(IUnknown* outer, REFIID riid, void** ppv);
}  // namespace pellax

void RegisterPellaxClasses(ClassRegistry& registry) {
    // Has its own factory because Init must run, and may fail, before anyone gets the object;
    // ServerObjectEnvironment needs no such step.
    registry.Register(CLSID_ServerEnvironment, u"Pellax.ServerEnvironment", CreateServerEnvironment);
    registry.Register(CLSID_ServerObjectEnvironment, u"Pellax.ServerObjectEnvironment",
                      MakeFactory<ServerObjectEnvironment>());
    registry.Register(CLSID_WebRequest, u"Pellax.WebRequest", pellax::CreateWebRequest);
    registry.Register(CLSID_RequestParameters, u"Pellax.RequestParameters", pellax::CreateRequestParameters);
}

namespace ServiceUtilities {

bool RunningInAFederatedServer() {
    return ServerLogger::IsRunningInServer() && Settings::GetFlag(c_server, u"Federated", false);
}

// The name is tested only for null; the answer comes from the settings of the hosting server. A
// caller that needs only the yes or no may pass a null portalUrl.
bool GetOwningSystemUrl(IZRVConnectionName* connectionName, BSTR* portalUrl) {
    if (portalUrl) *portalUrl = nullptr;
    if (!connectionName || !RunningInAFederatedServer()) return false;
    if (portalUrl) OutText(ServerSetting(u"PortalUrl").value_or(u""), portalUrl);
    return true;
}

HRESULT SelfConnectAsPSA(ComPtr<IZRVServerConnection>& connection, ComPtr<IDiscoveryServerObjectAdmin>& admin) {
    admin = nullptr;
    HRESULT hr = ConnectToServer(connection);
    if (FAILED(hr)) return hr;
    ComPtr<IServerObjectAdminAccess> access(connection.Get());
    ComPtr<IUnknown> object;
    // When access is null, hr still holds the success of ConnectToServer, hence the E_FAIL in its
    // place below. The connection is dropped as well, so callers get both objects or neither.
    if (!access || FAILED(hr = access->get_ServerObjectAdmin(&object)) || !(admin = object.Get())) {
        connection = nullptr;
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

HRESULT GetManagedObjectStore4Tiles(IDiscoveryServerObjectAdmin* admin, ComPtr<IDiscoveryDataSpaceItem>& store) {
    store = nullptr;
    if (!admin) return E_POINTER;
    const auto path = Settings::Get(c_store, u"Path");
    if (!path || path->empty())
        return FdaCoreUtil::ChainError(E_FAIL, IDiscoveryServerObjectAdmin::iid,
                                       u"The server has no managed object store.");
    // Carries the path only. To read the information, pass this path to GetDataItem of the
    // administration object with decrypt set to VARIANT_TRUE.
    store.Attach(new (std::nothrow) DataSpaceItem(*path, u""));
    return store ? S_OK : E_OUTOFMEMORY;
}

}  // namespace ServiceUtilities
