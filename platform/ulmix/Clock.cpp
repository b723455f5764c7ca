/*
 * Converts between OLE dates and milliseconds since 1970, and supplies the count behind the tick
 * functions. The count is steady time since loading, unless a ScopedClockOverride is alive.
 * Overrides are linked from the innermost outwards and changed under a mutex, while the value in
 * force sits in atomics that readers load without locking.
 */
#include "platform/ulmix/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/com/CivilDate.h"
#include "platform/com/Variant.h"

namespace {

constexpr double kMsPerDay = static_cast<double>(com::c_msPerDay);
constexpr double kDaysTo1970 = static_cast<double>(com::c_oleDayOf1970);

std::chrono::steady_clock::time_point StartTime() {
    static const auto start = std::chrono::steady_clock::now();
    return start;
}
// Fixes the start when the platform is loaded, before anything asks for the time.
const auto g_loaded = StartTime();

std::mutex g_overrideMutex;
ScopedClockOverride* g_innermost = nullptr;
std::atomic<bool> g_overridden{false};
std::atomic<LONGLONG> g_overrideNow{0};

}  // namespace

double ConvertToJStime(DATE date) {
    // A fraction of a day is seldom exact in a double, hence the rounding. Noon on 1970-01-01 is
    // half a day, which gives 43200000.
    return std::round((com::OleDateToLinearDays(date) - kDaysTo1970) * kMsPerDay);
}

DATE ConvertFromJStime(double milliseconds) { return com::LinearDaysToOleDate(milliseconds / kMsPerDay + kDaysTo1970); }

LONGLONG TavoClockMilliseconds() {
    if (g_overridden.load(std::memory_order_acquire)) return g_overrideNow.load(std::memory_order_acquire);
    auto elapsed = std::chrono::steady_clock::now() - StartTime();
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// Passing through ULONG keeps the low 32 bits: 3000000000 becomes -1294967296.
LONG TavoClock() { return static_cast<LONG>(static_cast<ULONG>(TavoClockMilliseconds())); }

DWORD GetTickCount() { return static_cast<DWORD>(TavoClockMilliseconds()); }

ScopedClockOverride::ScopedClockOverride(LONGLONG milliseconds) : m_now(milliseconds) {
    std::lock_guard lock(g_overrideMutex);
    m_outer = g_innermost;
    g_innermost = this;
    // The value is stored before the flag, so a reader that sees the flag also finds a value.
    g_overrideNow.store(m_now);
    g_overridden.store(true);
}

ScopedClockOverride::~ScopedClockOverride() {
    std::lock_guard lock(g_overrideMutex);
    g_innermost = m_outer;
    if (m_outer) {
        g_overrideNow.store(m_outer->m_now);
    } else {
        g_overridden.store(false);
    }
}

void ScopedClockOverride::Set(LONGLONG milliseconds) {
    std::lock_guard lock(g_overrideMutex);
    m_now = milliseconds;
    // An outer override only remembers its new value, which takes effect when the inner one ends.
    if (g_innermost == this) g_overrideNow.store(m_now);
}

namespace DatetimeFormat {

String VariantDateToDateString(DATE date) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DATE;
    v.date = date;
    VARIANT text;
    VariantInit(&text);
    String out;
    if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR))) out = String(TextView(text.bstrVal));
    VariantClear(&text);
    return out;
}

}  // namespace DatetimeFormat
