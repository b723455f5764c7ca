/*
 * Exercises a scope guard that starts a transaction and aborts it on destruction unless a commit
 * succeeded. The double counts starts, commits, aborts and references; where the destructor's
 * effect matters, the guard lives in an inner block and the counters are read after it. Start
 * reports S_OK when the guard takes charge of a transaction and S_FALSE when it does not, and that
 * decides whether Commit and the destructor act at all.
 */
#include <gtest/gtest.h>

#include "platform/com/Bstr.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "platform/zendar/GdbCoreUtil.h"
#include "tests/support/TransactionsDouble.h"

namespace {

using GdbCoreUtil::AutoTransaction;
using testing_support::TransactionsDouble;

TEST(AutoTransaction, CommittedTransactionIsNotRolledBack) {
    TransactionsDouble tx;
    {
        AutoTransaction scope(&tx);
        // The double begins with one reference and the guard adds its own; the count of 1 after
        // the block shows that the destructor gives it back.
        EXPECT_EQ(tx.refs, 2u);
        ASSERT_EQ(scope.Start(), S_OK);
        EXPECT_TRUE(tx.open);
        EXPECT_EQ(scope.Commit(), S_OK);
        EXPECT_FALSE(tx.open);
        EXPECT_EQ(scope.Commit(), S_FALSE) << "nothing left to commit";
    }
    EXPECT_EQ(tx.starts, 1);
    EXPECT_EQ(tx.commits, 1);
    EXPECT_EQ(tx.aborts, 0);
    EXPECT_EQ(tx.refs, 1u);
}

TEST(AutoTransaction, UncommittedTransactionIsRolledBackKeepingTheError) {
    TransactionsDouble tx;
    {
        AutoTransaction scope(&tx);
        ASSERT_EQ(scope.Start(), S_OK);
        EXPECT_EQ(scope.Start(), S_FALSE) << "one transaction per scope";
        // The error is pending while the destructor aborts, so the text read after the block
        // proves that the rollback leaves it on the thread.
        FdaCoreUtil::ChainError(E_FAIL, ITransactions::iid, u"Copying rows failed.");
    }
    EXPECT_EQ(tx.starts, 1);
    EXPECT_EQ(tx.commits, 0);
    EXPECT_EQ(tx.aborts, 1);
    EXPECT_FALSE(tx.open);

    BSTR text = nullptr;
    EXPECT_EQ(GdbCoreUtil::GetChainedErrorDescription(&text, VARIANT_TRUE, VARIANT_TRUE), S_OK);
    EXPECT_EQ(std::u16string(text), u"Copying rows failed.");
    SysFreeString(text);
    SetErrorInfo(0, nullptr);
}

TEST(AutoTransaction, FailedCommitIsRolledBackAtScopeEnd) {
    TransactionsDouble tx;
    tx.failCommit = E_ACCESSDENIED;
    {
        AutoTransaction scope(&tx);
        ASSERT_EQ(scope.Start(), S_OK);
        EXPECT_EQ(scope.Commit(), E_ACCESSDENIED);
        // The guard has to stay started after a failed commit, since that state makes the
        // destructor abort.
        EXPECT_TRUE(scope.IsStarted());
    }
    EXPECT_EQ(tx.aborts, 1);
    EXPECT_FALSE(tx.open);
}

TEST(AutoTransaction, NullTransactionsDoNothing) {
    AutoTransaction scope(nullptr);
    EXPECT_EQ(scope.Start(), S_FALSE);
    EXPECT_FALSE(scope.IsStarted());
    EXPECT_EQ(scope.Commit(), S_FALSE);
}

TEST(AutoTransaction, NeverTouchesATransactionItDidNotStart) {
    TransactionsDouble tx;
    tx.open = true;  // the caller's own transaction
    {
        AutoTransaction scope(&tx);
        // A transaction is already open, so Start declines ownership with S_FALSE and the
        // destructor must leave it open.
        EXPECT_EQ(scope.Start(), S_FALSE);
        EXPECT_EQ(scope.Commit(), S_FALSE);
    }
    EXPECT_TRUE(tx.open);
    EXPECT_EQ(tx.starts + tx.commits + tx.aborts, 0);

    tx.open = false;
    tx.failStart = E_UNEXPECTED;
    {
        AutoTransaction scope(&tx);
        EXPECT_EQ(scope.Start(), E_UNEXPECTED);
        EXPECT_FALSE(scope.IsStarted());
    }
    EXPECT_EQ(tx.aborts, 0) << "a failed start leaves nothing to roll back";
}

}  // namespace
