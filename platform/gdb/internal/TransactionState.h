// The transaction state of a workspace: the caller's engine transaction (which SQLite may
// have rolled back by itself after a failure), the edit session on top of it, the open
// edit operation, and the rows of buffered insert cursors still pending. The workspace
// runs the SQL; this type records what it did through named transitions and, in debug
// builds, asserts the invariants after each:
//   an edit operation lies in an edit session, an edit session in an engine transaction;
//   an edit operation ends with a lost transaction.
#pragma once

#include <cstdint>

namespace gdb {

class TransactionState {
public:
    enum class Transaction : uint8_t {
        None,
        Open,
        // SQLite rolled the transaction back after a failure. The caller's further writes go
        // into a transaction of the engine's that commit rolls back; commit then fails.
        Lost,
    };

    Transaction GetTransaction() const noexcept { return m_transaction; }
    bool InTransaction() const noexcept { return m_transaction != Transaction::None; }
    bool TransactionLost() const noexcept { return m_transaction == Transaction::Lost; }
    bool Editing() const noexcept { return m_editing; }
    bool OperationOpen() const noexcept { return m_operation; }
    // Buffered rows are being written, not yet flushed.
    bool RowsPending() const noexcept { return m_pending; }
    // The pending rows lie in a savepoint of their own, which the flush releases. Inside a
    // transaction that SQLite holds they need none: nothing ever rolls back to it, and each
    // row is one insert statement, which SQLite undoes by itself when it fails (or it ends
    // the whole transaction, which RolledBackBySqlite records). Outside one the savepoint
    // holds the rows until the flush commits them.
    bool PendingRowsSavepoint() const noexcept { return m_pending && m_pendingSavepoint; }
    // Pending rows went with a failure since the last flush; the next flush reports it.
    bool PendingRowsLost() const noexcept { return m_pendingLost; }

    void TransactionStarted() noexcept;
    // An edit session is an engine transaction of its own.
    void EditSessionStarted() noexcept;
    // The session is left; its transaction ends next (committed or rolled back).
    void EditSessionEnded() noexcept;
    // Committed or rolled back: nothing is open any more, nothing is pending.
    void TransactionEnded() noexcept;
    void OperationStarted() noexcept;
    void OperationEnded() noexcept;
    // The operation was undone; rows pending inside it went with it.
    void OperationUndone() noexcept;
    void RowsPendingStarted(bool inSavepoint) noexcept;
    // The pending rows were written (or their savepoint could not be released).
    void PendingRowsWritten() noexcept;
    void PendingRowsLossReported() noexcept;
    // SQLite ended the transaction and the savepoints inside it after a failed statement.
    void RolledBackBySqlite() noexcept;
    // The connection closed: pending rows were written at the close.
    void Closed() noexcept;

private:
    void CheckInvariants() const noexcept;

    Transaction m_transaction = Transaction::None;
    bool m_editing = false;
    bool m_operation = false;
    bool m_pending = false;
    bool m_pendingLost = false;
    bool m_pendingSavepoint = false;
};

}  // namespace gdb
