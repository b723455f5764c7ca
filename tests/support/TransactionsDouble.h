// A workspace's transactions in memory: it records the calls, keeps whether a transaction is
// open, and can be told to fail a call, so that scoped-transaction code is tested on every
// path.
#pragma once

#include <atomic>

#include "platform/gdb/Transactions.h"

namespace testing_support {

class TransactionsDouble final : public ITransactions {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid != IUnknown::iid && riid != ITransactions::iid) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ITransactions*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Lives on the test's stack: the last release does not free it.
    ULONG Release() override { return --refs; }

    HRESULT StartTransaction() override {
        ++starts;
        if (FAILED(failStart)) return failStart;
        if (open) return E_FAIL;
        open = true;
        return S_OK;
    }
    HRESULT CommitTransaction() override {
        ++commits;
        if (FAILED(failCommit)) return failCommit;
        if (!open) return E_FAIL;
        open = false;
        return S_OK;
    }
    HRESULT AbortTransaction() override {
        ++aborts;
        if (!open) return E_FAIL;
        open = false;
        return S_OK;
    }
    HRESULT InTransaction(VARIANT_BOOL* inTransaction) override {
        if (!inTransaction) return E_POINTER;
        *inTransaction = open ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    std::atomic<ULONG> refs{1};
    bool open = false;
    int starts = 0, commits = 0, aborts = 0;
    HRESULT failStart = S_OK, failCommit = S_OK;
};

}  // namespace testing_support
