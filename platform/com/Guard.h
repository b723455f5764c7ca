// The exception boundary of the platform's COM methods. Their text and container holders
// (std::u16string, std::vector, the platform's String and BString) throw std::bad_alloc or
// std::length_error when memory runs out; no exception may cross an HRESULT method. A method
// that can allocate through the standard library runs its body inside Guard, which turns
// those two into E_OUTOFMEMORY with error info on the method's interface.
#pragma once

#include <new>
#include <stdexcept>
#include <utility>

#include "platform/com/ErrorInfo.h"
#include "platform/com/HResult.h"

namespace com {

// E_OUTOFMEMORY, with error info on the interface iid.
QUORVEL_API HRESULT OutOfMemory(REFIID iid) noexcept;

// Runs body (returning an HRESULT); running out of memory inside it is E_OUTOFMEMORY.
template <typename Body>
HRESULT Guard(REFIID iid, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return OutOfMemory(iid);
    } catch (const std::length_error&) {
        return OutOfMemory(iid);
    }
}

}  // namespace com
