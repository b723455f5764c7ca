/*
 * Registers a table's object-id and GlobalID columns and undoes this when the object dies. Init
 * first ends any earlier registration, then tries each kind of column for which the table offers
 * an interface; End unregisters what was taken. A non-null m_oid or m_globalId means that the name
 * beside it is registered and owned here.
 */
#include "platform/zendar/AutoIDColumnsRegistration.h"

#include "platform/gdb/Fields.h"

namespace GDBReplicationUtil {

AutoIDColumnsRegistration::~AutoIDColumnsRegistration() { End(); }

void AutoIDColumnsRegistration::End() {
    // Unregistering needs the names, so they are freed only afterwards. Resetting all four members
    // lets End run again without effect.
    if (m_oid) m_oid->UnregisterOIDColumn(m_oidName, VARIANT_FALSE);
    if (m_globalId) m_globalId->UnregisterGlobalIDColumn(m_globalIdName);
    m_oid = nullptr;
    m_globalId = nullptr;
    SysFreeString(m_oidName);
    SysFreeString(m_globalIdName);
    m_oidName = nullptr;
    m_globalIdName = nullptr;
}

HRESULT AutoIDColumnsRegistration::Init(ITable* table) {
    End();
    if (!table) return E_POINTER;
    HRESULT result = S_FALSE;
    VARIANT_BOOL hasOid = VARIANT_FALSE;
    table->get_HasOID(&hasOid);
    ComPtr<IOIDColumnRegistration> oid(table);
    if (hasOid && oid) {
        BSTR name = nullptr;
        HRESULT hr = table->get_OIDFieldName(&name);
        if (SUCCEEDED(hr)) hr = oid->RegisterOIDColumn(name);
        if (FAILED(hr)) {
            SysFreeString(name);
            return hr;
        }
        // Only S_OK keeps the interface and the name for End; any other success leaves nothing to
        // undo, so the name is freed.
        if (hr == S_OK) {
            m_oid = oid;
            m_oidName = name;
            result = S_OK;
        } else {
            SysFreeString(name);
        }
    }
    ComPtr<IGlobalIDColumnRegistration> gid(table);
    ComPtr<IFields> fields;
    table->get_Fields(&fields);
    LONG count = 0;
    if (fields) fields->get_FieldCount(&count);
    for (LONG i = 0; gid && i < count; ++i) {
        ComPtr<IField> f;
        fields->get_Field(i, &f);
        tavoFieldType type;
        if (!f || FAILED(f->get_Type(&type)) || type != tavoFieldTypeGlobalID) continue;
        BSTR name = nullptr;
        HRESULT hr = f->get_Name(&name);
        if (SUCCEEDED(hr)) hr = gid->RegisterGlobalIDColumn(name);
        if (FAILED(hr)) {
            SysFreeString(name);
            // Takes back the object-id registration made above, so a failed Init holds none.
            End();
            return hr;
        }
        if (hr == S_OK) {
            m_globalId = gid;
            m_globalIdName = name;
            result = S_OK;
        } else {
            SysFreeString(name);
        }
        // Only the first GlobalID field is tried.
        break;
    }
    return result;
}

}  // namespace GDBReplicationUtil
