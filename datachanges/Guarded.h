// The library's operations report failures as HRESULTs; the text and value holders they
// use throw std::bad_alloc when memory runs out. Guarded turns that into E_OUTOFMEMORY.
#pragma once

#include <new>

#include "platform/com/HResult.h"

namespace DataChangesExporterUtil::detail {

template <typename Operation>
HRESULT Guarded(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace DataChangesExporterUtil::detail
