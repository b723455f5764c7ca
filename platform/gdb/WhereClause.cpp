/*
 * Reduces JudgeClause's verdict on a clause to a yes or no; no parsing happens here.
 */
#include "platform/gdb/WhereClause.h"

#include "platform/gdb/internal/SqlSafety.h"

namespace gdb {

bool IsSafeOutsideWhereClause(std::u16string_view clause) {
    const ClauseJudgement verdict = JudgeClause(clause);
    return verdict.blank || (verdict.oneExpression && !verdict.hasSelect);
}

}  // namespace gdb
