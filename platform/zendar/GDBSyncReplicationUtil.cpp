/*
 * Keeps a table's attribute rules switched off while a scope object lives. m_disabled is set only
 * when this object's own Disable succeeded, and Enable acts only when it is set.
 */
#include "platform/zendar/GDBSyncReplicationUtil.h"

namespace GDBSyncReplicationUtil {

AutoAttributeRulesEvaluation::AutoAttributeRulesEvaluation(ITable* table) {
    if (table) m_evaluation = ComPtr<IAttributeRuleEvaluation>(table);
}

// The result of Enable is dropped here; a caller that must know of a failure has to call Enable
// itself.
AutoAttributeRulesEvaluation::~AutoAttributeRulesEvaluation() { Enable(); }

HRESULT AutoAttributeRulesEvaluation::Disable() {
    if (!m_evaluation || m_disabled) return S_FALSE;
    HRESULT hr = m_evaluation->DisableEvaluation();
    if (FAILED(hr)) return hr;
    m_disabled = true;
    return S_OK;
}

HRESULT AutoAttributeRulesEvaluation::Enable() {
    if (!m_evaluation || !m_disabled) return S_FALSE;
    HRESULT hr = m_evaluation->EnableEvaluation();
    // m_disabled stays set, so a later call or the destructor tries again.
    if (FAILED(hr)) return hr;
    m_disabled = false;
    return S_OK;
}

}  // namespace GDBSyncReplicationUtil
