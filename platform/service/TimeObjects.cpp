// Time references over the system's time-zone database (the date library's tz, which reads
// the zone files of the system), the time extent and the time-value transformer.
#include <date/tz.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/CivilDate.h"
#include "platform/com/ComObject.h"
#include "platform/com/Guard.h"
#include "platform/com/Variant.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/StringArray.h"
#include "platform/service/Time.h"
#include "platform/service/internal/Registrations.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Text.h"

namespace {

using Millis = std::chrono::milliseconds;
using SysMillis = std::chrono::sys_time<Millis>;

// OLE days of 1 January 100 and of the day after 31 December 9999.
constexpr int64_t c_firstOleDay = -657434;
constexpr int64_t c_endOleDay = 2958466;

// Splits an OLE date into whole days and milliseconds of the day, then counts them from 1 January
// 1970. With 25569 as the OLE day of that date, 25570.5 splits into day 25570 and 43,200,000 ms
// and gives 86,400,000 + 43,200,000 = 129,600,000. False, with `ms` untouched, for a date that
// cannot be split or is out of range; callers turn that into E_INVALIDARG.
bool ToMillis(DATE date, int64_t& ms) {
    int64_t day = 0, units = 0;
    if (!com::SplitOleDate(date, com::c_msPerDay, day, units)) return false;
    // The end is exclusive, so the last millisecond of 31 December 9999 still passes.
    if (day < c_firstOleDay || day >= c_endOleDay) return false;
    ms = (day - com::c_oleDayOf1970) * com::c_msPerDay + units;
    return true;
}

DATE FromMillis(int64_t ms) {
    int64_t days = ms / com::c_msPerDay, units = ms % com::c_msPerDay;
    // The division truncates towards zero, but the time of day must count forward from midnight.
    // For -1 it gives day 0 and -1 ms, which become day -1 and 86,399,999 ms: 31 December 1969,
    // 23:59:59.999.
    if (units < 0) {
        units += com::c_msPerDay;
        --days;
    }
    return com::JoinOleDate(days + com::c_oleDayOf1970, units, com::c_msPerDay);
}

// Both conversions and get_UTCOffset take their offset from OffsetMillis, the one place that
// applies the two settings, so a changed setting counts from the next call on.
class TimeReference final : public com::Object<ITimeReference, IClone> {
public:
    // zone null: UTC.
    TimeReference(std::u16string name, const date::time_zone* zone) : m_name(std::move(name)), m_zone(zone) {}

    HRESULT get_TimeZoneName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = SysAllocStringLen(m_name.data(), static_cast<UINT>(m_name.size()));
        return *name ? S_OK : com::OutOfMemory(ITimeReference::iid);
    }

    // The offset depends on the UTC time, which is what is being sought, so two candidates are
    // tried against the zone. Berlin, 27 October 2024, 02:30 occurs twice: `before` is +2 h,
    // `after` is +1 h, and the candidate 01:30 UTC does have +1 h, so the second occurrence is the
    // result. `utc` is not written on failure.
    HRESULT ToUTC(DATE local, DATE* utc) override {
        if (!utc) return E_POINTER;
        int64_t ms = 0;
        if (!ToMillis(local, ms)) return E_INVALIDARG;
        // The offsets in force a day before and a day after hold on either side of any
        // change of offset near the time; a local time that a change skips, or repeats,
        // takes the offset in force after the change.
        int64_t before = 0, after = 0, check = 0;
        // The local time stands in for a UTC time here. Offsets are smaller than a day, so the two
        // probes still fall on either side of the true UTC time.
        if (HRESULT hr = OffsetMillis(ms - com::c_msPerDay, before); FAILED(hr)) return hr;
        if (HRESULT hr = OffsetMillis(ms + com::c_msPerDay, after); FAILED(hr)) return hr;
        int64_t guess = ms - after;
        if (before != after) {
            // A candidate holds only if the offset used to compute it is in force at that very
            // time.
            if (HRESULT hr = OffsetMillis(ms - after, check); FAILED(hr)) return hr;
            if (check != after) {
                int64_t earlier = 0;
                if (HRESULT hr = OffsetMillis(ms - before, earlier); FAILED(hr)) return hr;
                // Berlin, 31 March 2024, `before` +1 h and `after` +2 h. For 01:30 the first
                // candidate, 23:30 UTC of the day before, has +1 h, so 00:30 UTC is tried, fits
                // and is taken. For 02:30, which the clocks skip, 00:30 UTC has +1 h and 01:30 UTC
                // has +2 h; neither fits, and the first one, 00:30 UTC, stays.
                if (earlier == before) guess = ms - before;
            }
        }
        *utc = FromMillis(guess);
        return S_OK;
    }

    HRESULT FromUTC(DATE utc, DATE* local) override {
        if (!local) return E_POINTER;
        int64_t ms = 0, offset = 0;
        if (!ToMillis(utc, ms)) return E_INVALIDARG;
        if (HRESULT hr = OffsetMillis(ms, offset); FAILED(hr)) return hr;
        *local = FromMillis(ms + offset);
        return S_OK;
    }

    // Seconds of an offset are dropped: under historical rules Berlin in 1890 is 53 min 28 s
    // ahead, 3,208,000 ms, and gives 53. The conversions use the full milliseconds.
    HRESULT get_UTCOffset(DATE utc, LONG* minutes) override {
        if (!minutes) return E_POINTER;
        int64_t ms = 0, offset = 0;
        if (!ToMillis(utc, ms)) return E_INVALIDARG;
        if (HRESULT hr = OffsetMillis(ms, offset); FAILED(hr)) return hr;
        *minutes = static_cast<LONG>(offset / 60000);
        return S_OK;
    }

    HRESULT get_RespectsDaylightSaving(VARIANT_BOOL* respects) override { return OutBool(m_daylightSaving, respects); }
    HRESULT put_RespectsDaylightSaving(VARIANT_BOOL respects) override {
        // Any nonzero value switches the setting on and reads back as VARIANT_TRUE.
        m_daylightSaving = respects != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_RespectsHistoricalRules(VARIANT_BOOL* respects) override { return OutBool(m_historical, respects); }
    HRESULT put_RespectsHistoricalRules(VARIANT_BOOL respects) override {
        m_historical = respects != VARIANT_FALSE;
        return S_OK;
    }

    // IClone
    HRESULT Clone(IClone** copy) override {
        if (!copy) return E_POINTER;
        *copy = nullptr;
        return com::Guard(IClone::iid, [&]() -> HRESULT {
            auto c = com::MakeObject<TimeReference>(m_name, m_zone);
            if (!c) return com::OutOfMemory(IClone::iid);
            // The constructor leaves both settings on, so they have to be carried over separately.
            c->m_daylightSaving = m_daylightSaving;
            c->m_historical = m_historical;
            *copy = static_cast<IClone*>(c.Detach());
            return S_OK;
        });
    }
    HRESULT Assign(IClone* src) override {
        TimeReference* other = From(src);
        if (!other) return E_INVALIDARG;
        return com::Guard(IClone::iid, [&] {
            // The name is the one member whose copy can throw. Being assigned first, it leaves the
            // whole reference unchanged if it fails.
            m_name = other->m_name;
            m_zone = other->m_zone;
            m_daylightSaving = other->m_daylightSaving;
            m_historical = other->m_historical;
            return S_OK;
        });
    }
    HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
        if (!equal) return E_POINTER;
        // Null or another implementation's object is not an error here: it compares as unequal
        // with S_OK. As the name counts beside the zone, two names that lead to the same zone are
        // unequal too.
        TimeReference* o = From(other);
        // The settings change nothing in UTC.
        const bool same = o && o->m_zone == m_zone && o->m_name == m_name &&
                          (!m_zone || (o->m_daylightSaving == m_daylightSaving && o->m_historical == m_historical));
        *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
        // Compares object addresses, so a fresh clone is equal but not identical.
        if (!identical) return E_POINTER;
        *identical = other == static_cast<IClone*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    ~TimeReference() override = default;

    static HRESULT OutBool(bool value, VARIANT_BOOL* out) {
        if (!out) return E_POINTER;
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // A time reference of this module, or null (another kind of object, or none).
    static TimeReference* From(IClone* other) {
        if (!other) return nullptr;
        // The reference taken here ends with this function. The returned pointer is borrowed and
        // holds for as long as the caller keeps `other` alive.
        ComPtr<ITimeReference> ref;
        if (FAILED(other->QueryInterface(ITimeReference::iid, reinterpret_cast<void**>(&ref))) || !ref) return nullptr;
        // Another implementation may answer ITimeReference as well; the cast gives null for it,
        // since its members cannot be read.
        return dynamic_cast<TimeReference*>(ref.Get());
    }

    // The standard offset of the period that holds the time: the offset of the nearest
    // period before it that is not a seasonal one. (The zone files tell only whether a
    // period is seasonal, not by how much.)
    std::chrono::seconds StandardOffset(date::sys_seconds at) const {
        date::sys_info info = m_zone->get_info(at);
        // Steps to the second before the period begins until the saving is zero. For Berlin in
        // July 2024 one step from 31 March, 01:00 UTC, reaches winter time and its 3,600 s.
        // Seasonal periods can follow one another directly, hence a loop; after four steps the
        // offset reached by then is used.
        for (int i = 0; i < 4 && info.save != std::chrono::minutes(0); ++i)
            info = m_zone->get_info(info.begin - std::chrono::seconds(1));
        return info.offset;
    }

    // The offset (local minus UTC) at a UTC time under the two settings.
    HRESULT OffsetMillis(int64_t utcMs, int64_t& offset) const {
        offset = 0;
        if (!m_zone) return S_OK;
        try {
            // Zone periods are looked up by whole seconds. Rounding down keeps times before 1970
            // in their own second: -1 ms becomes second -1, where truncation would give second 0.
            auto at = std::chrono::floor<std::chrono::seconds>(SysMillis(Millis(utcMs)));
            const std::chrono::seconds total = m_zone->get_info(at).offset;
            const std::chrono::seconds standard = StandardOffset(at);
            // With historical rules off the clock is read at each call. Moscow in 2012 had a
            // standard offset of +4 h; with +3 h as its present one, a date of that year gets +3
            // h.
            std::chrono::seconds result =
                m_historical ? standard
                             : StandardOffset(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
            // The seasonal part is the difference at the date itself, whichever standard offset
            // was chosen. Berlin in July: total 7,200 s, standard 3,600 s, so 3,600 + 3,600 =
            // 7,200 s, or 3,600 s with daylight saving off.
            if (m_daylightSaving) result += total - standard;
            offset = static_cast<int64_t>(result.count()) * 1000;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return com::OutOfMemory(ITimeReference::iid);
        } catch (const std::exception&) {
            return E_INVALIDARG;
        }
    }

    std::u16string m_name;
    // Borrowed from the date library, whose zone database owns it; clones and assigned references
    // share the pointer.
    const date::time_zone* m_zone;
    bool m_daylightSaving = true;
    bool m_historical = true;
};

class TimeReferenceFactory final : public com::Object<ITimeReferenceFactory> {
public:
    HRESULT CreateTimeReference(LPCOLESTR timeZoneName, ITimeReference** reference) override {
        if (!reference) return E_POINTER;
        *reference = nullptr;
        std::u16string_view name = TextView(timeZoneName);
        if (name.empty()) return E_INVALIDARG;
        return com::Guard(ITimeReferenceFactory::iid, [&]() -> HRESULT {
            const date::time_zone* zone = nullptr;
            // The match is exact. Any other name, "Etc/UTC" included, goes through the database
            // and gives a reference that does not equal a "UTC" one.
            if (name != u"UTC") {
                try {
                    zone = date::locate_zone(Utf16ToUtf8(name));
                } catch (const std::bad_alloc&) {
                    // Passed on to the guard, so that lack of memory is not reported as an unknown
                    // zone; this handler must stand before the one for its base class.
                    throw;
                } catch (const std::exception&) {
                    return E_INVALIDARG;
                }
            }
            auto ref = com::MakeObject<TimeReference>(std::u16string(name), zone);
            if (!ref) return com::OutOfMemory(ITimeReferenceFactory::iid);
            *reference = static_cast<ITimeReference*>(ref.Detach());
            return S_OK;
        });
    }

private:
    ~TimeReferenceFactory() override = default;
};

// Keeps its own copies of the two ends. Neither their types nor their order is checked.
class TimeExtent final : public com::Object<ITimeExtent> {
public:
    TimeExtent() {
        VariantInit(&m_start);
        VariantInit(&m_end);
    }
    HRESULT get_StartTime(VARIANT* start) override { return Get(m_start, start); }
    HRESULT put_StartTime(const VARIANT& start) override { return Put(m_start, start); }
    HRESULT get_EndTime(VARIANT* end) override { return Get(m_end, end); }
    HRESULT put_EndTime(const VARIANT& end) override { return Put(m_end, end); }

private:
    ~TimeExtent() override {
        VariantClear(&m_start);
        VariantClear(&m_end);
    }
    static HRESULT Get(const VARIANT& member, VARIANT* out) {
        if (!out) return E_POINTER;
        // `out` is taken as uninitialised: what it held is not released, and the caller clears the
        // copy it receives.
        VariantInit(out);
        return VariantCopy(out, &member);
    }
    static HRESULT Put(VARIANT& member, const VARIANT& value) {
        VARIANT copy;
        VariantInit(&copy);
        // Copying before the old value is cleared leaves the member as it was when the copy fails.
        if (HRESULT hr = VariantCopy(&copy, &value); FAILED(hr)) return hr;
        VariantClear(&member);
        // A bitwise move: the member now owns whatever the copy held, so `copy` must not be
        // cleared.
        member = copy;
        return S_OK;
    }
    VARIANT m_start, m_end;
};

// Either preparation fills the same members, which TransformRow and ConvertValue then read. The
// two references are kept, not cloned, so a setting changed on one of them later affects the
// conversions that follow.
class TimeValueTransformer final : public com::Object<ITimeValueTransformer, ITimeValueConversion> {
public:
    HRESULT PrepareForTimeAwareFields(LPCOLESTR startTimeField, LPCOLESTR endTimeField, ITimeReference* from,
                                      ITimeReference* to, LPCOLESTR timeValueFormat) override {
        if (!from || !to) return E_INVALIDARG;
        return com::Guard(ITimeValueTransformer::iid, [&] {
            // Everything that can throw is built before Prepared is called, so a failure leaves
            // the earlier preparation in force. With both names empty TransformRow changes
            // nothing, while ConvertValue still works.
            std::vector<std::u16string> fields;
            for (LPCOLESTR name : {startTimeField, endTimeField})
                if (!TextView(name).empty()) fields.emplace_back(TextView(name));
            std::u16string format(TextView(timeValueFormat));
            Prepared(std::move(fields), from, to, std::move(format));
            return S_OK;
        });
    }

    HRESULT PrepareForDateFields(IStringArray* dateFields, ITimeReference* from, ITimeReference* to) override {
        if (!dateFields || !from || !to) return E_INVALIDARG;
        return com::Guard(ITimeValueTransformer::iid, [&]() -> HRESULT {
            LONG count = 0;
            if (HRESULT hr = dateFields->get_Count(&count); FAILED(hr)) return hr;
            std::vector<std::u16string> fields;
            for (LONG i = 0; i < count; ++i) {
                BSTR name = nullptr;
                if (HRESULT hr = dateFields->get_Element(i, &name); FAILED(hr)) return hr;
                fields.emplace_back(TextView(name));
                SysFreeString(name);
            }
            // The empty format replaces one left by an earlier preparation.
            Prepared(std::move(fields), from, to, u"");
            return S_OK;
        });
    }

    HRESULT TransformRow(IRow* row) override {
        if (!row) return E_POINTER;
        // m_from doubles as the mark of a prepared transformer, since both preparations refuse
        // null references.
        if (!m_from) return E_UNEXPECTED;
        ComPtr<IFields> fields;
        if (HRESULT hr = row->get_Fields(&fields); FAILED(hr)) return hr;
        if (!fields) return E_POINTER;
        for (const std::u16string& name : m_fields) {
            LONG index = -1;
            // A field the row lacks is passed over, so one preparation serves rows with different
            // sets of fields.
            if (FAILED(fields->FindField(name.c_str(), &index)) || index < 0) continue;
            VARIANT value;
            VariantInit(&value);
            if (HRESULT hr = row->get_Value(index, &value); FAILED(hr)) return hr;
            HRESULT hr = S_OK;
            if (value.vt == VT_DATE) {
                DATE converted = 0;
                hr = Convert(value.date, converted);
                if (SUCCEEDED(hr)) {
                    value.date = converted;
                    hr = row->put_Value(index, value);
                }
            }
            // Cleared before the result is tested, so that text or an object in the value is
            // released on either outcome.
            VariantClear(&value);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // Works before any preparation too and then gives an empty text. An empty BSTR is still
    // allocated, so null means lack of memory.
    HRESULT get_TimeValueFormat(BSTR* format) override {
        if (!format) return E_POINTER;
        *format = SysAllocStringLen(m_format.data(), static_cast<UINT>(m_format.size()));
        return *format ? S_OK : com::OutOfMemory(ITimeValueTransformer::iid);
    }

    HRESULT ConvertValue(const VARIANT& value, VARIANT* converted) override {
        if (!converted) return E_POINTER;
        if (!m_from) return E_UNEXPECTED;
        if (value.vt != VT_DATE) {
            VARIANT copy;
            VariantInit(&copy);
            if (HRESULT hr = VariantCopy(&copy, &value); FAILED(hr)) return hr;
            // `converted` is cleared, so it must be an initialised VARIANT. The copy is complete
            // by then: a failure leaves `converted` as it was, and it may be the same VARIANT as
            // `value`.
            VariantClear(converted);
            *converted = copy;
            return S_OK;
        }
        DATE out = 0;
        if (HRESULT hr = Convert(value.date, out); FAILED(hr)) return hr;
        VariantClear(converted);
        converted->vt = VT_DATE;
        converted->date = out;
        return S_OK;
    }

private:
    ~TimeValueTransformer() override = default;

    void Prepared(std::vector<std::u16string> fields, ITimeReference* from, ITimeReference* to, std::u16string format) {
        m_fields = std::move(fields);
        m_format = std::move(format);
        m_from = from;
        m_to = to;
    }

    // Goes through UTC. From Berlin to New York, 15 July 2024, 12:00 becomes 10:00 UTC and then
    // 06:00.
    HRESULT Convert(DATE in, DATE& out) const {
        DATE utc = 0;
        if (HRESULT hr = m_from->ToUTC(in, &utc); FAILED(hr)) return hr;
        return m_to->FromUTC(utc, &out);
    }

    std::vector<std::u16string> m_fields;
    std::u16string m_format;
    ComPtr<ITimeReference> m_from, m_to;
};

}  // namespace

// TimeReference has no entry here, as it needs a zone: it comes from the factory or from Clone.
void RegisterTimeClasses(ClassRegistry& registry) {
    registry.Register(CLSID_TimeReferenceFactory, u"tavoSystem.TimeReferenceFactory", MakeFactory<TimeReferenceFactory>());
    registry.Register(CLSID_TimeValueTransformer, u"tavoSystem.TimeValueTransformer", MakeFactory<TimeValueTransformer>());
    registry.Register(CLSID_TimeExtent, u"tavoSystem.TimeExtent", MakeFactory<TimeExtent>());
}
