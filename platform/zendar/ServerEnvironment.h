// The environment of the server process that hosts the library: who sent the request being
// served, with what identity, to which service, and what the server was told about it.
// Inside a server the hosting server provides the environment object (by class id); outside
// one there is none.
#pragma once

#include "platform/gdb/PropertySet.h"

// The environment of the current request.
QUORVEL_API inline constexpr CLSID CLSID_ServerEnvironment = MakeGuid("{A9DA2885-83D4-4B6B-AA9B-7155F56D071A}");

struct QUORVEL_API IServerEnvironment : IUnknown {
    static constexpr IID iid = MakeGuid("{36E5CF15-BE9A-49AD-94F5-6F2C89D33CD6}");
    // The environment's properties (names below), with a reference for the caller.
    virtual HRESULT get_Properties(IPropertySet** properties) = 0;
};

// Properties of the environment. Each is there only when the server knows it.
namespace ServerEnvironmentProperty {
// VT_BSTR: the user who sent the request.
inline constexpr const OLECHAR* c_userName = u"userName";
// VT_BSTR: the token and referer the request came with.
inline constexpr const OLECHAR* c_token = u"token";
inline constexpr const OLECHAR* c_referer = u"referer";
// VT_BSTR: the administration URL of the server.
inline constexpr const OLECHAR* c_adminUrl = u"adminUrl";
// VT_BSTR: the name and type of the service serving the request ("Parcels", "FeatureServer").
inline constexpr const OLECHAR* c_serviceName = u"serviceName";
inline constexpr const OLECHAR* c_serviceType = u"serviceType";
// VT_BSTR: the JSON text of the request's properties.
inline constexpr const OLECHAR* c_requestProperties = u"requestProperties";
// VT_BOOL: whether the user owns the service, when the server has decided it already.
inline constexpr const OLECHAR* c_isServiceOwner = u"isServiceOwner";
}  // namespace ServerEnvironmentProperty
