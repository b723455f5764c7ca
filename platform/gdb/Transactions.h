// Workspace transactions.
#pragma once

#include "platform/com/Unknown.h"

// Control of a workspace's transaction: start one, commit or abort it, and ask whether one is
// open.
struct QUORVEL_API ITransactions : IUnknown {
    static constexpr IID iid = MakeGuid("{F05D9BC1-D03C-11D1-887F-0000F877762D}");
    virtual HRESULT StartTransaction() = 0;
    virtual HRESULT CommitTransaction() = 0;
    virtual HRESULT AbortTransaction() = 0;
    virtual HRESULT InTransaction(VARIANT_BOOL* inTransaction) = 0;
};
