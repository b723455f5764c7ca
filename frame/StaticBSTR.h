// String constants fixed at build time whose BSTR is made on first use. Instances are
// constant-initialised (no code runs to build them), so they can be used from any
// initialiser and any thread.
#pragma once

#include <atomic>

#include "platform/com/Bstr.h"
#include "platform/com/Module.h"

class QUORVEL_API StaticBSTR {
public:
    // A literal constant.
    constexpr explicit StaticBSTR(const OLECHAR* literal) noexcept : m_literal(literal) {}
    // A string-table entry of the module that *module holds when the text is first asked for
    // (a null pointer means no module).
    constexpr StaticBSTR(LONG resourceId, const HMODULE* module) noexcept
        : m_resourceId(resourceId), m_module(module) {}
    ~StaticBSTR();
    StaticBSTR(const StaticBSTR&) = delete;
    StaticBSTR& operator=(const StaticBSTR&) = delete;

    // The constant's BSTR, never null; it stays owned by the constant (callers pass it on or
    // copy it, and never free it). Throws std::bad_alloc when it cannot be made; a later
    // call tries again.
    BSTR GetBSTR() const;
    operator BSTR() const { return GetBSTR(); }

private:
    mutable std::atomic<BSTR> m_cached{nullptr};
    const OLECHAR* m_literal = nullptr;
    LONG m_resourceId = 0;
    const HMODULE* m_module = nullptr;
};
