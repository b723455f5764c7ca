/*
 * Reads the thread's error as one text and holds a transaction for a scope. GetErrorInfo takes the
 * error off the thread, so both the text reader and the destructor of AutoTransaction put it back
 * when they are done. Start, Commit and the destructor work together through m_started: it is set
 * only after StartTransaction succeeded and cleared only after a successful commit, so the
 * destructor acts only on a transaction this object began.
 */
#include "platform/zendar/GdbCoreUtil.h"

#include <string>

#include "platform/com/Guard.h"
#include "platform/ulmix/BString.h"
#include "platform/zendar/FdaCoreUtil.h"

namespace {

// Joins "Open failed" and "No disk." with full stops to "Open failed.  No disk.": the blanks go
// before each description but the first, and a stop that is there already is not doubled. A null
// BSTR has length 0 and adds nothing.
void AppendDescription(std::u16string& text, BSTR description, bool fullStop) {
    UINT length = SysStringLen(description);
    if (length == 0) return;
    if (!text.empty()) text += u"  ";
    text.append(description, length);
    if (fullStop && text.back() != u'.') text += u'.';
}

}  // namespace

namespace GdbCoreUtil {

HRESULT GetChainedErrorDescription(BSTR* description, VARIANT_BOOL wholeChain, VARIANT_BOOL fullStops) {
    if (!description) return E_POINTER;
    *description = nullptr;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return S_FALSE;

    const bool fullStop = fullStops == VARIANT_TRUE;
    std::u16string text;
    // A description that cannot be read or joined for lack of memory must not read as "no
    // error".
    const HRESULT joined = com::Guard(IErrorInfo::iid, [&]() -> HRESULT {
        ComPtr<IErrorChain> chain(info.Get());
        LONG count = 0;
        // When only the newest error is wanted, the object is no chain or its count cannot be
        // read, the single description below is used; for a chain that is its newest error.
        if (wholeChain == VARIANT_TRUE && chain && SUCCEEDED(chain->GetCount(&count))) {
            for (LONG i = 0; i < count; ++i) {
                BString one;
                HRESULT read = chain->GetDescription(i, &one);
                // Lack of memory ends the reading, while a description that fails for another
                // reason is just left out.
                if (read == E_OUTOFMEMORY) return read;
                if (SUCCEEDED(read)) AppendDescription(text, one.Get(), fullStop);
            }
            return S_OK;
        }
        BString one;
        HRESULT read = info->GetDescription(&one);
        if (read == E_OUTOFMEMORY) return read;
        if (SUCCEEDED(read)) AppendDescription(text, one.Get(), fullStop);
        return S_OK;
    });
    // Reading the error does not consume it: only GetErrorInfo itself does.
    SetErrorInfo(0, info);

    // Tested only after the error is back on the thread, so an early return here does not lose it.
    if (FAILED(joined)) return joined;
    if (text.empty()) return S_FALSE;
    *description = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *description ? S_OK : E_OUTOFMEMORY;
}

AutoTransaction::AutoTransaction(ITransactions* transactions) : m_transactions(transactions) {}

AutoTransaction::~AutoTransaction() {
    if (!m_started) return;
    // The scope usually ends on a failure path: the caller's error must survive the rollback.
    ComPtr<IErrorInfo> pending;
    GetErrorInfo(0, &pending);
    // The transaction may have been ended by other code since Start, so it is aborted only if the
    // workspace still reports one.
    VARIANT_BOOL inTransaction = VARIANT_FALSE;
    if (SUCCEEDED(m_transactions->InTransaction(&inTransaction)) && inTransaction == VARIANT_TRUE)
        m_transactions->AbortTransaction();
    // With no pending error this sets null, which also clears an error that the rollback itself
    // left behind.
    SetErrorInfo(0, pending);
}

bool IsRelationshipClassInTable(IRelationshipClass* relationshipClass) {
    if (!relationshipClass) return false;
    VARIANT_BOOL attributed = VARIANT_FALSE;
    tavoRelCardinality cardinality = tavoRelCardinalityOneToOne;
    if (FAILED(relationshipClass->get_IsAttributed(&attributed)) || FAILED(relationshipClass->get_Cardinality(&cardinality)))
        return false;
    // An attributed one-to-many class gives true, a plain one-to-many class false.
    return attributed != VARIANT_FALSE || cardinality == tavoRelCardinalityManyToMany;
}

HRESULT AutoTransaction::Start() {
    if (!m_transactions || m_started) return S_FALSE;
    VARIANT_BOOL inTransaction = VARIANT_FALSE;
    HRESULT hr = m_transactions->InTransaction(&inTransaction);
    if (FAILED(hr)) return hr;
    // With nested scopes only the outermost one starts a transaction; the inner ones get S_FALSE,
    // and their Commit and destructor then do nothing.
    if (inTransaction == VARIANT_TRUE) return S_FALSE;
    hr = m_transactions->StartTransaction();
    if (FAILED(hr)) return hr;
    m_started = true;
    return S_OK;
}

HRESULT AutoTransaction::Commit() {
    if (!m_started) return S_FALSE;
    HRESULT hr = m_transactions->CommitTransaction();
    if (FAILED(hr)) return hr;
    m_started = false;
    return S_OK;
}

}  // namespace GdbCoreUtil
