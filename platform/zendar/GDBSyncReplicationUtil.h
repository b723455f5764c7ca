// Synchronisation helpers of the geodatabase core: the sync-data option flags of a replica
// and turning a table's attribute rules off for a scope.
#pragma once

#include "platform/gdb/AttributeRules.h"
#include "platform/gdb/Table.h"

namespace GDBSyncReplicationUtil {

// Flags of the 64-bit sync-data option word that this platform gives a meaning.
enum syncDataOptionEnum : LONGLONG {
    // Rows copied into a replica do not run the target's attribute rules.
    syncDataOptionDisableAttributeRules = 0x8,
    // True curves are kept as they are instead of being densified.
    syncDataOptionPreserveTrueCurves = 0x100,
};

// A set of sync-data option flags.
class SyncDataOptions {
public:
    SyncDataOptions() = default;
    explicit SyncDataOptions(LONGLONG flags) : m_flags(flags) {}
    void SetBitFlags(LONGLONG flags) { m_flags = flags; }
    LONGLONG GetBitFlags() const { return m_flags; }
    // True when every bit of `flag` is set (false for 0).
    bool IsFlagSet(LONGLONG flag) const { return flag != 0 && (m_flags & flag) == flag; }
    void SetFlag(LONGLONG flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }

private:
    LONGLONG m_flags = 0;
};

// Turns the evaluation of a table's attribute rules off from Disable to the end of the
// scope (or to Enable). A table without attribute rules (no IAttributeRuleEvaluation), or a
// null table, makes both calls S_FALSE and the scope does nothing.
class QUORVEL_API AutoAttributeRulesEvaluation {
public:
    explicit AutoAttributeRulesEvaluation(ITable* table);
    ~AutoAttributeRulesEvaluation();
    AutoAttributeRulesEvaluation(const AutoAttributeRulesEvaluation&) = delete;
    AutoAttributeRulesEvaluation& operator=(const AutoAttributeRulesEvaluation&) = delete;

    // S_FALSE when this scope has disabled evaluation already, or cannot.
    HRESULT Disable();
    // Turns evaluation back on, as far as this scope turned it off; S_FALSE when it did not.
    HRESULT Enable();
    bool IsDisabled() const { return m_disabled; }

private:
    ComPtr<IAttributeRuleEvaluation> m_evaluation;
    bool m_disabled = false;
};

}  // namespace GDBSyncReplicationUtil
