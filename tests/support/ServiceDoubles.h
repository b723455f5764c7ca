// Feature-service objects that fail where tests need them to: a sync layer whose id, flag
// or kind cannot be read (after writing a value into the out-parameter, as a careless
// implementation would), and an XSS prevention object whose encoding fails.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/service/SyncLayer.h"
#include "platform/service/XssPrevention.h"

namespace testing_support {

class FailingSyncLayer final : public com::Object<ISyncLayer> {
public:
    enum class Fails { ID, Flag, Kind };
    // A layer that answers like `layer` but for the failing query, which writes `stale`.
    static ComPtr<ISyncLayer> Create(ISyncLayer* layer, Fails fails, LONG stale) {
        ComPtr<ISyncLayer> out;
        out.Attach(new FailingSyncLayer(layer, fails, stale));
        return out;
    }
    HRESULT get_ID(LONG* id) override { return Read(Fails::ID, id, &ISyncLayer::get_ID); }
    HRESULT put_ID(LONG id) override { return m_layer->put_ID(id); }
    HRESULT get_ServerGen(LONGLONG* g) override { return m_layer->get_ServerGen(g); }
    HRESULT put_ServerGen(LONGLONG g) override { return m_layer->put_ServerGen(g); }
    HRESULT get_ServerSibGen(LONGLONG* g) override { return m_layer->get_ServerSibGen(g); }
    HRESULT put_ServerSibGen(LONGLONG g) override { return m_layer->put_ServerSibGen(g); }
    HRESULT get_Flag(VARIANT_BOOL* flag) override { return Read(Fails::Flag, flag, &ISyncLayer::get_Flag); }
    HRESULT put_Flag(VARIANT_BOOL flag) override { return m_layer->put_Flag(flag); }
    HRESULT get_Kind(LONG* kind) override { return Read(Fails::Kind, kind, &ISyncLayer::get_Kind); }
    HRESULT put_Kind(LONG kind) override { return m_layer->put_Kind(kind); }
    HRESULT get_Description(IUnknown** carrier) override { return m_layer->get_Description(carrier); }
    HRESULT putref_Description(IUnknown* carrier) override { return m_layer->putref_Description(carrier); }
    HRESULT get_OwnershipBasedAccessControl(IOwnershipBasedAccessControl** obac) override {
        return m_layer->get_OwnershipBasedAccessControl(obac);
    }
    HRESULT putref_OwnershipBasedAccessControl(IOwnershipBasedAccessControl* obac) override {
        return m_layer->putref_OwnershipBasedAccessControl(obac);
    }

private:
    FailingSyncLayer(ISyncLayer* layer, Fails fails, LONG stale) : m_layer(layer), m_fails(fails), m_stale(stale) {}
    template <typename T>
    HRESULT Read(Fails which, T* out, HRESULT (ISyncLayer::*get)(T*)) {
        if (which != m_fails) return (m_layer.Get()->*get)(out);
        *out = static_cast<T>(m_stale);
        return E_FAIL;
    }
    ComPtr<ISyncLayer> m_layer;
    Fails m_fails;
    LONG m_stale;
};

class FailingXssPrevention final : public com::Object<IXssPrevention> {
public:
    static ComPtr<IXssPrevention> Create() {
        ComPtr<IXssPrevention> out;
        out.Attach(new FailingXssPrevention);
        return out;
    }
    HRESULT Validate(BSTR, VARIANT_BOOL* valid) override {
        *valid = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Encode(BSTR, LONG, BSTR*) override { return E_FAIL; }
};

}  // namespace testing_support
