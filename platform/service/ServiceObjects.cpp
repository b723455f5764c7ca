/*
 * Implements an ordered array of object references and a record of a sync layer's values, and
 * registers the service classes. Both objects keep other objects through ComPtr, so what they hold
 * lives at least as long as their reference to it. RegisterServiceClasses is the entry point: it
 * registers these two and the field-index map, then calls the registration functions for the layer
 * and time classes. Neither object takes a lock, so callers must not change one while another
 * thread uses it.
 */
#include <new>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/service/Array.h"
#include "platform/service/FieldsIndexes.h"
#include "platform/service/ServiceRegistration.h"
#include "platform/service/SyncLayer.h"
#include "platform/service/internal/Registrations.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

class ArrayObject final : public com::Object<IArray> {
public:
    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(m_elements.size());
        return S_OK;
    }

    HRESULT get_Element(LONG index, IUnknown** element) override {
        if (!element) return E_POINTER;
        *element = nullptr;
        if (!Valid(index)) return E_INVALIDARG;
        return m_elements[static_cast<size_t>(index)].CopyTo(element);
    }

    // Goes through Insert, so the guard against running out of memory stands in one place.
    HRESULT Add(IUnknown* element) override { return Insert(static_cast<LONG>(m_elements.size()), element); }

    HRESULT Insert(LONG index, IUnknown* element) override {
        // The test allows one index more than Valid does: with two elements, 0 to 2 may be
        // inserted at, but only 0 and 1 can be read or removed.
        if (index < 0 || static_cast<size_t>(index) > m_elements.size()) return E_INVALIDARG;
        return com::Guard(IArray::iid, [&]() -> HRESULT {
            // The ComPtr takes its reference before the vector grows; if the growth throws, the
            // temporary gives it back and the count is unchanged.
            m_elements.insert(m_elements.begin() + index, ComPtr<IUnknown>(element));
            return S_OK;
        });
    }

    HRESULT Remove(LONG index) override {
        if (!Valid(index)) return E_INVALIDARG;
        // Later elements move down by one: removing index 1 of A, B, C puts C at 1. A loop that
        // removes several should run from the end. The element's last reference may go here, so
        // its destructor can run inside this call.
        m_elements.erase(m_elements.begin() + index);
        return S_OK;
    }

    HRESULT RemoveAll() override {
        m_elements.clear();
        return S_OK;
    }

private:
    ~ArrayObject() override = default;
    bool Valid(LONG index) const { return index >= 0 && static_cast<size_t>(index) < m_elements.size(); }

    std::vector<ComPtr<IUnknown>> m_elements;
};

// A plain record: the setters store what they are given without a range check, so checking ids,
// generations and kinds is up to the callers.
class SyncLayerObject final : public com::Object<ISyncLayer> {
public:
    HRESULT get_ID(LONG* id) override { return Out(m_id, id); }
    HRESULT put_ID(LONG id) override {
        m_id = id;
        return S_OK;
    }
    HRESULT get_ServerGen(LONGLONG* generation) override { return Out(m_serverGen, generation); }
    HRESULT put_ServerGen(LONGLONG generation) override {
        m_serverGen = generation;
        return S_OK;
    }
    HRESULT get_ServerSibGen(LONGLONG* generation) override { return Out(m_serverSibGen, generation); }
    HRESULT put_ServerSibGen(LONGLONG generation) override {
        m_serverSibGen = generation;
        return S_OK;
    }
    HRESULT get_Flag(VARIANT_BOOL* flag) override { return Out(m_flag, flag); }
    HRESULT put_Flag(VARIANT_BOOL flag) override {
        m_flag = flag;
        return S_OK;
    }
    HRESULT get_Kind(LONG* kind) override { return Out(m_kind, kind); }
    HRESULT put_Kind(LONG kind) override {
        m_kind = kind;
        return S_OK;
    }
    HRESULT get_Description(IUnknown** carrier) override { return OutReference(m_description, carrier); }
    HRESULT putref_Description(IUnknown* carrier) override {
        // Replaces the earlier carrier and releases it; null clears the member, after which
        // get_Description answers S_FALSE.
        m_description = carrier;
        return S_OK;
    }
    HRESULT get_OwnershipBasedAccessControl(IOwnershipBasedAccessControl** accessControl) override {
        return OutReference(m_accessControl, accessControl);
    }
    HRESULT putref_OwnershipBasedAccessControl(IOwnershipBasedAccessControl* accessControl) override {
        m_accessControl = accessControl;
        return S_OK;
    }

private:
    ~SyncLayerObject() override = default;
    template <typename T>
    static HRESULT Out(T value, T* out) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    // The object with a reference for the caller; S_FALSE with null when there is none.
    template <typename T>
    static HRESULT OutReference(const ComPtr<T>& object, T** out) {
        // The result of HandOut is looked at first, so an error keeps its own code. S_FALSE passes
        // SUCCEEDED, so callers must also test the pointer before they use it.
        HRESULT hr = com::HandOut(object.Get(), out);
        return SUCCEEDED(hr) && !object ? S_FALSE : hr;
    }

    // A new object reads -1 for the id and both generations, so a stored 0 can be told from a
    // value that was not set.
    LONG m_id = -1;
    LONGLONG m_serverGen = -1;
    LONGLONG m_serverSibGen = -1;
    VARIANT_BOOL m_flag = 0;
    LONG m_kind = 0;
    // Holds the carrier and not the bare description: where the carrier has a deleter, this
    // reference also keeps the description alive.
    ComPtr<IUnknown> m_description;
    ComPtr<IOwnershipBasedAccessControl> m_accessControl;
};

}  // namespace

void RegisterServiceClasses(ClassRegistry& registry) {
    registry.Register(CLSID_Array, u"tavoSystem.Array", MakeFactory<ArrayObject>());
    registry.Register(CLSID_SyncLayer, u"tavoServer.SyncLayer", MakeFactory<SyncLayerObject>());
    registry.Register(CLSID_FSFieldsIndexes, u"tavoServer.FSFieldsIndexes", CreateFSFieldsIndexes);
    RegisterLayerServiceClasses(registry);
    RegisterTimeClasses(registry);
}
