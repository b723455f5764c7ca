// Failures of the geometry engine: each one puts a fresh error object with its reason on
// the thread (com::SetError, source "Geometry"). Running out of memory inside a method is
// com::Guard's.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/ErrorInfo.h"
#include "platform/com/Guard.h"
#include "platform/com/HResult.h"

namespace geometry {

// Replaces the thread's error with one for hr (on the interface iid) and returns hr.
HRESULT Fail(HRESULT hr, REFIID iid, std::u16string_view text);
// The same with a UTF-8 text (messages of PROJ and GEOS).
HRESULT FailUtf8(HRESULT hr, REFIID iid, std::u16string_view text, const std::string& detail);

}  // namespace geometry
