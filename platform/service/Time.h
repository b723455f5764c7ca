// Time references (time zones), the time extent of a layer, and the transformers that move
// the dates of rows from one time reference to another.
//
// A time reference is "UTC" or a zone of the system's time-zone database ("Europe/Berlin",
// "America/New_York", ...), named exactly as there. Its dates are local times of the zone
// (OLE dates, to the millisecond). Two settings, both on when the reference is made, say
// which of the zone's rules apply:
// - daylight saving: on, a date in the zone's summer (or other seasonal) period has the
//   seasonal offset; off, every date has the zone's standard offset of its time;
// - historical rules: on, each date has the standard offset the zone had at that time; off,
//   every date has the standard offset the zone has now.
// UTC has offset 0 under any setting. Two references are equal (IClone::IsEqual) when they
// name the same zone with the same two settings (any two UTC references are equal).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

struct IRow;
struct IStringArray;

QUORVEL_API inline constexpr CLSID CLSID_TimeReferenceFactory = MakeGuid("{C559680F-9FAE-4967-938A-33548BC5EBA0}");
QUORVEL_API inline constexpr CLSID CLSID_TimeValueTransformer = MakeGuid("{11027C06-1962-40AC-A855-23EF2B55F7AB}");
QUORVEL_API inline constexpr CLSID CLSID_TimeExtent = MakeGuid("{E1F37C90-5B0A-4F6E-8C3D-2A7B9D4E6F21}");

// Also answers IClone (platform/gdb/FidSet.h): Clone, Assign, IsEqual, IsIdentical.
struct QUORVEL_API ITimeReference : IUnknown {
    static constexpr IID iid = MakeGuid("{6B8E2F14-9C3A-4D57-A1E0-3F5D7C2B9A46}");
    virtual HRESULT get_TimeZoneName(BSTR* name) = 0;
    // A local date of the zone as UTC, and back. A date outside 1 January 100 ..
    // 31 December 9999 is E_INVALIDARG.
    virtual HRESULT ToUTC(DATE local, DATE* utc) = 0;
    virtual HRESULT FromUTC(DATE utc, DATE* local) = 0;
    // The offset from UTC in minutes (local = UTC + offset) at a UTC date.
    virtual HRESULT get_UTCOffset(DATE utc, LONG* minutes) = 0;
    virtual HRESULT get_RespectsDaylightSaving(VARIANT_BOOL* respects) = 0;
    virtual HRESULT put_RespectsDaylightSaving(VARIANT_BOOL respects) = 0;
    virtual HRESULT get_RespectsHistoricalRules(VARIANT_BOOL* respects) = 0;
    virtual HRESULT put_RespectsHistoricalRules(VARIANT_BOOL respects) = 0;
};

struct QUORVEL_API ITimeReferenceFactory : IUnknown {
    static constexpr IID iid = MakeGuid("{13A006D4-C2E5-44AF-B641-A09DB8216761}");
    // A new reference for the zone; E_INVALIDARG for a name the database does not know.
    virtual HRESULT CreateTimeReference(LPCOLESTR timeZoneName, ITimeReference** reference) = 0;
};

// A span of time; a VT_EMPTY end is open.
struct QUORVEL_API ITimeExtent : IUnknown {
    static constexpr IID iid = MakeGuid("{8D4A1C37-2E6B-4F90-B5C8-71E3A9D0F462}");
    virtual HRESULT get_StartTime(VARIANT* start) = 0;
    virtual HRESULT put_StartTime(const VARIANT& start) = 0;
    virtual HRESULT get_EndTime(VARIANT* end) = 0;
    virtual HRESULT put_EndTime(const VARIANT& end) = 0;
};

// Moves dates from one time reference to another. It is prepared once, for the start and
// end fields of a time-aware layer or for a layer's date fields; a later preparation
// replaces the earlier one. A missing reference is E_INVALIDARG and leaves the transformer
// as it was; an unprepared transformer converts nothing (E_UNEXPECTED).
struct QUORVEL_API ITimeValueTransformer : IUnknown {
    static constexpr IID iid = MakeGuid("{42CD17E3-08E1-4F81-AF98-5BEAB4CB2ABC}");
    // Either field name may be empty (no such field); the format is kept for callers that
    // write times as text.
    virtual HRESULT PrepareForTimeAwareFields(LPCOLESTR startTimeField, LPCOLESTR endTimeField, ITimeReference* from,
                                              ITimeReference* to, LPCOLESTR timeValueFormat) = 0;
    virtual HRESULT PrepareForDateFields(IStringArray* dateFields, ITimeReference* from, ITimeReference* to) = 0;
    // Converts, in place, the VT_DATE values of the prepared fields that the row has (names
    // without case); nulls and values of other types stay as they are. The row is only
    // written in its buffer, not stored.
    virtual HRESULT TransformRow(IRow* row) = 0;
    virtual HRESULT get_TimeValueFormat(BSTR* format) = 0;
};

// The value side of a prepared transformer: one value from the "from" reference to the
// "to" reference. VT_DATE values are converted; every other value is copied unchanged.
struct QUORVEL_API ITimeValueConversion : IUnknown {
    static constexpr IID iid = MakeGuid("{7F27DB7C-2113-4D56-BC39-F318C75C8A30}");
    virtual HRESULT ConvertValue(const VARIANT& value, VARIANT* converted) = 0;
};
