/*
 * Keeps the nesting of transaction, edit session, operation and pending rows as plain flags; no
 * SQL runs here. Each method records one event, asserts the state it expects and rechecks the
 * nesting. An edit session starts its own transaction and must end before TransactionEnded.
 */
#include "platform/gdb/internal/TransactionState.h"

#include <cassert>

namespace gdb {

// A session accepts a Lost transaction but an operation needs an Open one, so a session can
// outlive a rollback while its operation cannot.
void TransactionState::CheckInvariants() const noexcept {
    assert(!m_operation || m_editing);
    assert(!m_editing || m_transaction != Transaction::None);
    assert(!m_operation || m_transaction == Transaction::Open);
}

void TransactionState::TransactionStarted() noexcept {
    assert(m_transaction == Transaction::None && !m_pending);
    m_transaction = Transaction::Open;
    CheckInvariants();
}

void TransactionState::EditSessionStarted() noexcept {
    assert(!m_editing);
    TransactionStarted();
    m_editing = true;
    CheckInvariants();
}

void TransactionState::EditSessionEnded() noexcept {
    assert(m_editing);
    m_operation = false;
    m_editing = false;
    CheckInvariants();
}

void TransactionState::TransactionEnded() noexcept {
    assert(!m_editing);
    m_transaction = Transaction::None;
    m_operation = false;
    m_pending = false;
    m_pendingLost = false;
    CheckInvariants();
}

void TransactionState::OperationStarted() noexcept {
    assert(m_editing && !m_operation && m_transaction == Transaction::Open && !m_pending);
    m_operation = true;
    CheckInvariants();
}

// Pending rows must be written first, unlike in OperationUndone, which drops them without marking
// a loss.
void TransactionState::OperationEnded() noexcept {
    assert(!m_pending);
    m_operation = false;
    CheckInvariants();
}

void TransactionState::OperationUndone() noexcept {
    m_operation = false;
    m_pending = false;  // the pending-rows savepoint lay inside the operation's
    CheckInvariants();
}

void TransactionState::RowsPendingStarted(bool inSavepoint) noexcept {
    assert(!m_pending);
    m_pending = true;
    m_pendingSavepoint = inSavepoint;
    CheckInvariants();
}

void TransactionState::PendingRowsWritten() noexcept {
    m_pending = false;
    CheckInvariants();
}

void TransactionState::PendingRowsLossReported() noexcept {
    m_pendingLost = false;
    CheckInvariants();
}

void TransactionState::RolledBackBySqlite() noexcept {
    // Read before the flag is cleared below, or the loss of unwritten rows would go unnoticed.
    if (m_pending) m_pendingLost = true;
    m_pending = false;
    m_operation = false;
    // Lost, not None, keeps the session invariant true; a new transaction can start only after
    // TransactionEnded resets it.
    if (m_transaction == Transaction::Open) m_transaction = Transaction::Lost;
    CheckInvariants();
}

void TransactionState::Closed() noexcept {
    m_pending = false;
    CheckInvariants();
}

}  // namespace gdb
