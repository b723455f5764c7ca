/*
 * Makes the text of a constant on first request and keeps it in one atomic pointer, so that later
 * calls from any thread share it until the destructor frees it.
 */
#include "frame/StaticBSTR.h"

#include <new>

#include "platform/ulmix/String.h"

StaticBSTR::~StaticBSTR() { SysFreeString(m_cached.load(std::memory_order_acquire)); }

BSTR StaticBSTR::GetBSTR() const {
    if (BSTR cached = m_cached.load(std::memory_order_acquire)) return cached;

    BSTR fresh = nullptr;
    if (m_literal) {
        fresh = SysAllocString(m_literal);
    } else {
        String text(static_cast<UINT>(m_resourceId), m_module ? *m_module : nullptr);
        fresh = text.MakeBSTR();
    }

    // Publish without a lock: exactly one copy becomes visible, every losing copy is freed.
    BSTR expected = nullptr;
    if (!m_cached.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
        SysFreeString(fresh);
        // The failed exchange has loaded the winner's BSTR into expected.
        return expected;
    }
    if (!fresh) throw std::bad_alloc();
    return fresh;
}
