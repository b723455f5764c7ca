// The newest row of a table: what deleting it and the record copier's last rewrite both
// need to know.
#pragma once

#include "platform/gdb/Table.h"

namespace extraction {

// The largest object id of the table's rows (read with the same where clause that deletes
// the newest row). S_FALSE with *oid untouched when the table has no row; a failing fetch
// is returned as it came.
HRESULT ReadMaxOID(ITable* table, LONGLONG* oid);

}  // namespace extraction
