// What a feature service keeps for the registration of one table's data (the table, for
// now); the registration queries come with the operations that need them.
#pragma once

#include "platform/com/Unknown.h"

struct ITable;

class QUORVEL_API DataRegistrationHelper {
public:
    // The table may be null (a layer whose attachment table could not be found).
    explicit DataRegistrationHelper(ITable* table);
    ~DataRegistrationHelper();
    DataRegistrationHelper(const DataRegistrationHelper&) = delete;
    DataRegistrationHelper& operator=(const DataRegistrationHelper&) = delete;

    // The table with a reference for the caller; S_FALSE with null when there is none.
    HRESULT GetTable(ITable** table) const;

private:
    ITable* m_table;
};
