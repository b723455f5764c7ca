#include "frame/StaticBSTR.h"

#include <new>

StaticBSTR::~StaticBSTR() { SysFreeString(m_cached.load(std::memory_order_acquire)); }

BSTR StaticBSTR::GetBSTR() const {
    if (BSTR cached = m_cached.load(std::memory_order_acquire)) return cached;

    BSTR fresh = nullptr;
    if (m_literal) {
        fresh = SysAllocString(m_literal);
    } else {
        HMODULE module = m_module ? *m_module : nullptr;
        const char16_t* text = u"";
        if (module)
            if (auto it = module->strings.find(static_cast<UINT>(m_resourceId)); it != module->strings.end())
                text = it->second.c_str();
        fresh = SysAllocString(text);
    }

    // Publish without a lock: exactly one copy becomes visible, every losing copy is freed.
    BSTR expected = nullptr;
    if (!m_cached.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
        SysFreeString(fresh);
        return expected;
    }
    if (!fresh) throw std::bad_alloc();
    return fresh;
}
