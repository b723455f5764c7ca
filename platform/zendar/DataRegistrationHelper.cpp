/*
 * Holds one counted reference to a table, which may be null, for the object's whole life and gives
 * each GetTable caller another to release.
 */
#include "platform/zendar/DataRegistrationHelper.h"

#include "platform/gdb/Table.h"

DataRegistrationHelper::DataRegistrationHelper(ITable* table) : m_table(table) {
    if (m_table) m_table->AddRef();
}

DataRegistrationHelper::~DataRegistrationHelper() {
    if (m_table) m_table->Release();
}

HRESULT DataRegistrationHelper::GetTable(ITable** table) const {
    if (!table) return E_POINTER;
    *table = m_table;
    if (!m_table) return S_FALSE;
    m_table->AddRef();
    return S_OK;
}
