// A scope in which a table keeps the object ids and GlobalIDs that copied rows carry.
#pragma once

#include "platform/gdb/Table.h"

namespace GDBReplicationUtil {

class QUORVEL_API AutoIDColumnsRegistration {
public:
    AutoIDColumnsRegistration() = default;
    ~AutoIDColumnsRegistration();
    AutoIDColumnsRegistration(const AutoIDColumnsRegistration&) = delete;
    AutoIDColumnsRegistration& operator=(const AutoIDColumnsRegistration&) = delete;

    // Registers the object-id and GlobalID columns of the table. S_FALSE when the table's
    // workspace has no id-column registration (nothing is registered). The registration
    // ends with the scope, or at the next Init.
    HRESULT Init(ITable* table);

private:
    void End();
    ComPtr<IOIDColumnRegistration> m_oid;
    ComPtr<IGlobalIDColumnRegistration> m_globalId;
    BSTR m_oidName = nullptr;
    BSTR m_globalIdName = nullptr;
};

}  // namespace GDBReplicationUtil
