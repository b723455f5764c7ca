// The step progressor that writes to the console.
#include "platform/gdb/StepProgressor.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Clock.h"
#include "platform/ulmix/Text.h"

namespace gdb {

namespace {

// At most one line in this many milliseconds, the first and the last step aside.
constexpr LONGLONG kLineInterval = 250;

// The setters only store state and Step decides whether a line is due; the destructor writes the
// line still owed. m_fresh lets the next step past the time limit, m_unshown records that a step
// printed nothing, and Show clears both.
class ConsoleStepProgressor final : public com::Object<IStepProgressor> {
public:
    ~ConsoleStepProgressor() override {
        // The last position reached is shown even when no later step showed it.
        if (m_unshown) Show();
    }

    HRESULT put_Message(LPCOLESTR message) override {
        return com::Guard(IStepProgressor::iid, [&] {
            m_message = message ? Utf16ToUtf8(message) : std::string();
            m_fresh = true;
            return S_OK;
        });
    }
    HRESULT get_MinRange(LONG* value) override { return Out(value, m_min); }
    HRESULT put_MinRange(LONG value) override { return Reset(m_min, value); }
    HRESULT get_MaxRange(LONG* value) override { return Out(value, m_max); }
    HRESULT put_MaxRange(LONG value) override { return Reset(m_max, value); }
    HRESULT get_Position(LONG* value) override { return Out(value, m_position); }
    // Neither flag changes here, so setting a position prints nothing by itself; it shows with the
    // next line written.
    HRESULT put_Position(LONG value) override {
        m_position = value;
        return S_OK;
    }
    HRESULT get_StepValue(LONG* value) override { return Out(value, m_step); }
    HRESULT put_StepValue(LONG value) override {
        m_step = value;
        return S_OK;
    }
    HRESULT Step() override {
        // Taken before the move, so the end is reported once: with a maximum of 10 and steps of 4,
        // position 12 forces a line, while 16 waits for the interval again.
        const bool wasShort = m_position < m_max;
        // The sum is made in 64 bits and clamped, because adding two LONG values near the limits
        // would overflow.
        const LONGLONG next = static_cast<LONGLONG>(m_position) + m_step;
        m_position = static_cast<LONG>(next > INT32_MAX ? INT32_MAX : next < INT32_MIN ? INT32_MIN : next);
        const bool reachesEnd = m_max > m_min && wasShort && m_position >= m_max;
        const LONGLONG now = TavoClockMilliseconds();
        if (m_fresh || reachesEnd || now - m_lastLine >= kLineInterval) {
            m_lastLine = now;
            Show();
        } else {
            m_unshown = true;
        }
        return S_OK;
    }
    HRESULT get_Cancelled(VARIANT_BOOL* cancelled) override { return Out(cancelled, static_cast<VARIANT_BOOL>(VARIANT_FALSE)); }

private:
    template <typename T>
    static HRESULT Out(T* out, T value) {
        if (!out) return E_POINTER;
        *out = value;
        return S_OK;
    }
    // Both bounds share this. The position stays where it is; only the next step's line is forced.
    HRESULT Reset(LONG& bound, LONG value) {
        bound = value;
        m_fresh = true;
        return S_OK;
    }

    void Show() {
        m_fresh = false;
        m_unshown = false;
        char line[96];
        if (m_max > m_min) {
            // Differences in 64 bits hold even a range from INT32_MIN to INT32_MAX. The percentage
            // rounds down and stays within 0 and 100: position 15 in 10 to 19 is 5 * 100 / 9 = 55,
            // and a position past the maximum shows 100.
            const LONGLONG done = static_cast<LONGLONG>(m_position) - m_min;
            const LONGLONG extent = static_cast<LONGLONG>(m_max) - m_min;
            const LONGLONG percent = done <= 0 ? 0 : done >= extent ? 100 : done * 100 / extent;
            std::snprintf(line, sizeof line, "%d of %d (%d%%)\n", static_cast<int>(m_position), static_cast<int>(m_max),
                          static_cast<int>(percent));
        } else {
            std::snprintf(line, sizeof line, "%d\n", static_cast<int>(m_position));
        }
        // Written apart from the line buffer, so a message of any length fits.
        if (!m_message.empty()) {
            std::fputs(m_message.c_str(), stderr);
            std::fputs(": ", stderr);
        }
        std::fputs(line, stderr);
        std::fflush(stderr);
    }

    std::string m_message;  // UTF-8
    LONG m_min = 0, m_max = 0, m_position = 0, m_step = 1;
    LONGLONG m_lastLine = 0;
    bool m_fresh = true;    // the next step shows its line whatever the time
    bool m_unshown = false;  // a step moved the position since the last line
};

}  // namespace

void RegisterConsoleStepProgressor(ClassRegistry& registry) {
    registry.Register(CLSID_ConsoleStepProgressor, u"tavoFramework.ConsoleStepProgressor",
                      MakeFactory<ConsoleStepProgressor>());
}

}  // namespace gdb
