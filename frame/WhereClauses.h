// Where clauses of replica queries: combining two clauses, and the clause that limits a
// dataset to the rows a user owns.
#pragma once

#include "platform/gdb/Names.h"

namespace DataExtractionUtil {

// Both combinations check each side as a clause from outside (gdb::IsSafeOutsideWhereClause:
// one balanced expression without ';', comments, bind parameters or SELECT, in SQLite's own
// tokens) and refuse a side that fails
// with E_INVALIDARG, so that no clause can leave its parentheses and widen what the other
// side limits. An empty (or null) clause means no filter. *out is a new BSTR the caller
// frees; E_POINTER for a null out pointer.

// An empty side gives the other side; two clauses equal without regard to case give the
// first; else "(a) AND (b)".
QUORVEL_API HRESULT CombineWhereClausesByANDCondition(const OLECHAR* a, const OLECHAR* b, BSTR* out);
// An empty side gives the empty clause (no filter); two clauses equal without regard to
// case give the first; else "(a) OR (b)".
QUORVEL_API HRESULT CombineWhereClausesByORCondition(const OLECHAR* a, const OLECHAR* b, BSTR* out);

// The where clause that limits the dataset to the rows that belong to user, under the
// ownership-based access control of its class: S_OK with the clause, S_FALSE (out left
// untouched) when the class has no such control or it is off. qualifyWithRealm names the
// user with the control's realm (GdbCoreUtil::GetOwnershipClause). E_INVALIDARG for a null
// dataset; E_POINTER when the opened dataset is not a class of the geodatabase.
QUORVEL_API HRESULT GetDatasetOwnershipClause(IDatasetName* dataset, const OLECHAR* user, bool qualifyWithRealm, BSTR* out);

}  // namespace DataExtractionUtil
