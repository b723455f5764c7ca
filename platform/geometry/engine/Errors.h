// Failures of the geometry engine: each one puts a fresh error object with its reason on
// the thread.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "platform/com/ErrorInfo.h"
#include "platform/com/HResult.h"

namespace geometry {

// Replaces the thread's error with one for hr (on the interface iid) and returns hr.
HRESULT Fail(HRESULT hr, REFIID iid, std::u16string_view text);
// The same with a UTF-8 text (messages of PROJ and GEOS).
HRESULT FailUtf8(HRESULT hr, REFIID iid, std::u16string_view text, const std::string& detail);

// Runs an operation, turning a failed allocation into E_OUTOFMEMORY.
template <typename F>
HRESULT Guard(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        SetErrorInfo(0, nullptr);
        return E_OUTOFMEMORY;
    }
}

}  // namespace geometry
