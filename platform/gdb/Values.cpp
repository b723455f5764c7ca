/*
 * Turns variants into the form a field holds, binds them to SQLite statements and reads columns
 * back into variants. A value goes through ConvertToField first, which refuses what the field
 * cannot store; BindValue then writes the result, and ReadColumn is the way back. Dates travel as
 * fixed-width text through DateToText and TextToDate, GUIDs are brought to one braced uppercase
 * spelling, and StorageDeclaration declares columns to match. Nothing is kept between calls, but
 * BindValue may leave a statement pointing at the caller's text, which must then outlive the
 * statement's run.
 */
#include "platform/gdb/internal/Values.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>

#include "platform/com/CivilDate.h"
#include "platform/com/SafeArray.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/MemoryBlobImpl.h"

namespace gdb {

namespace {

// The OLE days of 0001-01-01 and 9999-12-31.
constexpr int64_t kFirstStorableDay = -693593;
constexpr int64_t kLastStorableDay = 2958465;

// The day and the milliseconds of a date with a stored text; false for any other.
bool StorableParts(DATE date, int64_t& day, int64_t& ms) {
    // A coarse test first (it keeps NaN and huge values away from the split).
    if (!(date > -693595.0 && date < 2958467.0)) return false;
    // The coarse range is a little wider than the storable one, so the day after the split
    // decides: -693594.0 passes the first test and is refused here.
    return com::SplitOleDate(date, com::c_msPerDay, day, ms) && day >= kFirstStorableDay && day <= kLastStorableDay;
}

// Checks the civil parts and joins them to an OLE date; *date is left alone on failure. The
// milliseconds are not checked, so callers must pass 0 to 999, which their parsing of at most
// three digits ensures. 12:30:15.250 becomes 45015250 ms of the day.
bool CivilToDate(unsigned y, unsigned mo, unsigned d, unsigned hh, unsigned mi, unsigned ss, unsigned ms, DATE* date) {
    if (y < 1 || !com::IsCivilDate(y, mo, d) || hh > 23 || mi > 59 || ss > 59) return false;  // 2023-02-30 and the like
    // DaysFromCivil counts from 1970-01-01, so the OLE number of that day is added to reach the
    // OLE count; DateToText subtracts the same constant.
    int64_t day = com::DaysFromCivil(y, mo, d) + com::c_oleDayOf1970;
    *date = com::JoinOleDate(day, ((hh * 60 + mi) * 60 + ss) * 1000 + ms, com::c_msPerDay);
    return true;
}

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Lends the bytes of a blob object or byte array without copying them. The variant must stay alive
// and unchanged while they are used, as the local blob reference ends on return. When *locked
// comes back non-null, the caller must end the access with SafeArrayUnaccessData.
HRESULT BlobBytes(const VARIANT& in, const void** data, ULONG* size, SAFEARRAY** locked) {
    *locked = nullptr;
    if (in.vt == VT_UNKNOWN) {
        ComPtr<IMemoryBlob> blob(in.punkVal);
        if (!blob) return DISP_E_TYPEMISMATCH;
        void* p = nullptr;
        HRESULT hr = blob->GetRawData(&p, size);
        *data = p;
        return hr;
    }
    if (in.vt == (VT_ARRAY | VT_UI1)) {
        SAFEARRAY* sa = in.parray;
        // An array variant without an array counts as zero bytes, not as an error.
        if (!sa) {
            *data = nullptr;
            *size = 0;
            return S_OK;
        }
        // The size is taken from the first bound alone, which is the whole length only for a
        // one-dimensional array.
        if (SafeArrayGetDim(sa) != 1) return DISP_E_TYPEMISMATCH;
        void* p = nullptr;
        HRESULT hr = SafeArrayAccessData(sa, &p);
        // *locked is still null here, so the caller does not unlock an array that was never
        // locked.
        if (FAILED(hr)) return hr;
        *locked = sa;
        *data = p;
        *size = sa->rgsabound[0].cElements;
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

// Copies the bytes into a new array that the variant then owns. The array is complete before the
// variant is cleared, so a failure leaves the old value in place.
HRESULT MakeByteArray(const void* data, ULONG size, VARIANT* out) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, size);
    if (!sa) return E_OUTOFMEMORY;
    // With no bytes the source pointer may be null, so the copy is skipped and the empty array
    // stands as it is.
    if (size) {
        void* p = nullptr;
        HRESULT hr = SafeArrayAccessData(sa, &p);
        if (FAILED(hr)) {
            SafeArrayDestroy(sa);
            return hr;
        }
        std::memcpy(p, data, size);
        SafeArrayUnaccessData(sa);
    }
    VariantClear(out);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = sa;
    return S_OK;
}

// Accepts either byte form for any byte field and gives out the field's own: a byte array for XML,
// a memory blob for the others.
HRESULT ToBytesValue(tavoFieldType type, const VARIANT& in, VARIANT* out) {
    const void* data = nullptr;
    ULONG size = 0;
    SAFEARRAY* locked = nullptr;
    HRESULT hr = BlobBytes(in, &data, &size, &locked);
    if (SUCCEEDED(hr)) {
        if (type == tavoFieldTypeXML) {
            hr = MakeByteArray(data, size, out);
        } else {
            IUnknown* blob = nullptr;
            hr = CreateMemoryBlob(data, size, &blob);
            if (SUCCEEDED(hr)) {
                VariantClear(out);
                out->vt = VT_UNKNOWN;
                // The variant takes over the reference from CreateMemoryBlob, so there is no
                // further AddRef or Release.
                out->punkVal = blob;
            }
        }
    }
    // The access ends only after the bytes were used, and on failure as well; otherwise the
    // caller's array would stay locked.
    if (locked) SafeArrayUnaccessData(locked);
    return hr;
}

}  // namespace

// The variant type a field's values have in memory. ConvertToField uses it as the target of its
// conversion, and ReadColumn gives out the same types.
VARTYPE FieldVarType(tavoFieldType type, bool oid64) {
    switch (type) {
        case tavoFieldTypeSmallInteger: return VT_I2;
        case tavoFieldTypeInteger: return VT_I4;
        case tavoFieldTypeSingle: return VT_R4;
        case tavoFieldTypeDouble: return VT_R8;
        case tavoFieldTypeString:
        case tavoFieldTypeGUID:
        case tavoFieldTypeGlobalID: return VT_BSTR;
        case tavoFieldTypeDate: return VT_DATE;
        case tavoFieldTypeOID: return oid64 ? VT_I8 : VT_I4;
        case tavoFieldTypeGeometry:
        case tavoFieldTypeBlob:
        case tavoFieldTypeRaster: return VT_UNKNOWN;
        case tavoFieldTypeXML: return VT_ARRAY | VT_UI1;
    }
    return VT_EMPTY;
}

// Brings a caller's value to the field's variant type and applies the field's limits. Byte,
// geometry and GUID fields have their own paths; the rest, object IDs included, take the general
// conversion at the end.
HRESULT ConvertToField(const FieldDef& field, bool oid64, const VARIANT& in, VARIANT* out) {
    // Whether the field is nullable is not asked here: an empty or null input gives VT_NULL for
    // any field.
    if (in.vt == VT_EMPTY || in.vt == VT_NULL) {
        VariantClear(out);
        out->vt = VT_NULL;
        return S_OK;
    }
    const VARTYPE target = FieldVarType(field.type, oid64);
    switch (field.type) {
        case tavoFieldTypeGeometry:
            return ConvertToGeometry(field, in, out);
        case tavoFieldTypeBlob:
        case tavoFieldTypeRaster:
        case tavoFieldTypeXML:
            return ToBytesValue(field.type, in, out);
        case tavoFieldTypeGUID:
        case tavoFieldTypeGlobalID: {
            Value text;
            const VARIANT* src = &in;
            // Other types get a chance through their text form; the result must still read as a
            // GUID.
            if (in.vt != VT_BSTR) {
                HRESULT hr = VariantChangeType(&text, &in, 0, VT_BSTR);
                if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
                src = &text.Get();
            }
            char16_t norm[39];
            if (!NormalizeGuidText(src->bstrVal, SysStringLen(src->bstrVal), norm)) return DISP_E_TYPEMISMATCH;
            // 38 is the length with braces and without the terminator. The string is allocated
            // before the old value is cleared, so running out of memory leaves the output as it
            // was.
            BSTR b = SysAllocStringLen(norm, 38);
            if (!b) return E_OUTOFMEMORY;
            VariantClear(out);
            out->vt = VT_BSTR;
            out->bstrVal = b;
            return S_OK;
        }
        default:
            break;
    }
    HRESULT hr = (in.vt == target) ? VariantCopy(out, &in) : VariantChangeType(out, &in, 0, target);
    if (FAILED(hr)) {
        // Overflow and lack of memory keep their own codes; every other conversion failure is
        // reported as a type mismatch.
        if (hr == E_OUTOFMEMORY || hr == DISP_E_OVERFLOW) return hr;
        return DISP_E_TYPEMISMATCH;
    }
    // The length counts UTF-16 units, and a length of 0 or less means no limit. With length 3,
    // "abcd" is refused, not cut.
    if (field.type == tavoFieldTypeString && field.length > 0 &&
        SysStringLen(out->bstrVal) > static_cast<UINT>(field.length)) {
        VariantClear(out);
        return GDB_E_VALUE_TOO_LONG;
    }
    // Tested after the conversion, so a number or text that became a date is covered too.
    // BindValue could not write such a date, as DateToText refuses the same range.
    if (field.type == tavoFieldTypeDate && !IsStorableDate(out->date)) {
        VariantClear(out);
        return DISP_E_OVERFLOW;
    }
    if ((field.type == tavoFieldTypeSingle || field.type == tavoFieldTypeDouble) && out->vt == target) {
        // NaN has no storage form in SQLite (it reads back as NULL).
        double d = field.type == tavoFieldTypeSingle ? out->fltVal : out->dblVal;
        // Only NaN is refused; infinities pass.
        if (std::isnan(d)) {
            VariantClear(out);
            return DISP_E_TYPEMISMATCH;
        }
    }
    return S_OK;
}

// The value a field starts with: its default if it has one, else null if the field allows it, else
// a zero or empty text. A default goes through ConvertToField, so one that does not fit the field
// returns that error.
HRESULT InitialValue(const FieldDef& field, bool oid64, VARIANT* out) {
    VariantClear(out);
    if (field.defaultValue.Type() != VT_EMPTY && field.defaultValue.Type() != VT_NULL)
        return ConvertToField(field, oid64, field.defaultValue.Get(), out);
    out->vt = VT_NULL;
    if (field.nullable) return S_OK;
    switch (field.type) {
        case tavoFieldTypeSmallInteger: out->vt = VT_I2; out->iVal = 0; break;
        case tavoFieldTypeInteger: out->vt = VT_I4; out->lVal = 0; break;
        case tavoFieldTypeSingle: out->vt = VT_R4; out->fltVal = 0; break;
        case tavoFieldTypeDouble: out->vt = VT_R8; out->dblVal = 0; break;
        // Zero is the OLE day 1899-12-30 at midnight.
        case tavoFieldTypeDate: out->vt = VT_DATE; out->date = 0; break;
        case tavoFieldTypeString: {
            BSTR b = SysAllocStringLen(u"", 0);
            if (!b) return E_OUTOFMEMORY;
            out->vt = VT_BSTR;
            out->bstrVal = b;
            break;
        }
        default: break;  // ids are given at insert; byte values have no zero
    }
    return S_OK;
}

// Binds by the variant's own type, except for geometry, and returns an SQLite code. Text is bound
// without a copy, so the variant, and scratch when given, must stay unchanged until the statement
// has run or the parameter is bound again.
int BindValue(sqlite3_stmt* stmt, int index, const FieldDef& field, const VARIANT& v, DateText* scratch) {
    if (field.type == tavoFieldTypeGeometry && v.vt == VT_UNKNOWN) return BindGeometry(stmt, index, v);
    switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL: return sqlite3_bind_null(stmt, index);
        case VT_I2: return sqlite3_bind_int(stmt, index, v.iVal);
        case VT_I4: return sqlite3_bind_int(stmt, index, v.lVal);
        case VT_I8: return sqlite3_bind_int64(stmt, index, v.llVal);
        case VT_R4: return sqlite3_bind_double(stmt, index, v.fltVal);
        case VT_R8: return sqlite3_bind_double(stmt, index, v.dblVal);
        case VT_BSTR:
            // SQLite binds NULL for a null pointer, so a null BSTR is given the address of an
            // empty text and is stored as empty text. The length is in bytes, not characters.
            return sqlite3_bind_text16(stmt, index, v.bstrVal ? v.bstrVal : u"",
                                       static_cast<int>(SysStringByteLen(v.bstrVal)), SQLITE_STATIC);
        case VT_DATE: {
            DateText own;
            DateText& text = scratch ? *scratch : own;
            if (!DateToText(v.date, text.text)) return SQLITE_RANGE;
            // The 23 characters take 46 bytes, without the terminator. Text in the caller's
            // scratch outlives this call and is not copied; the local one ends on return, so
            // SQLite must copy it.
            return sqlite3_bind_text16(stmt, index, text.text, 23 * 2, scratch ? SQLITE_STATIC : SQLITE_TRANSIENT);
        }
        default: break;
    }
    if (v.vt == VT_UNKNOWN || v.vt == (VT_ARRAY | VT_UI1)) {
        const void* data = nullptr;
        ULONG size = 0;
        SAFEARRAY* locked = nullptr;
        if (FAILED(BlobBytes(v, &data, &size, &locked))) return SQLITE_MISMATCH;
        // An empty value may come with a null pointer, which sqlite3_bind_blob would store as
        // NULL; the zeroblob keeps it an empty value. Other bytes are copied, because the array's
        // lock ends before the statement runs.
        int rc = size ? sqlite3_bind_blob(stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT)
                      : sqlite3_bind_zeroblob(stmt, index, 0);
        if (locked) SafeArrayUnaccessData(locked);
        return rc;
    }
    return SQLITE_MISMATCH;
}

// Reads one column into a variant that may still hold the value of an earlier row. Null is
// accepted for any field, nullable or not; a value that does not fit the field gives
// GDB_E_BAD_STORED_VALUE.
HRESULT ReadColumn(sqlite3_stmt* stmt, int col, const FieldDef& field, bool oid64, VARIANT* out) {
    // One look-up of the column; the value functions then read it directly, under the
    // workspace's lock.
    sqlite3_value* value = sqlite3_column_value(stmt, col);
    // Taken before any of the value functions, since SQLite leaves the type undefined once a value
    // has been converted.
    const int ctype = sqlite3_value_type(value);
    const bool isText =
        field.type == tavoFieldTypeString || field.type == tavoFieldTypeGUID || field.type == tavoFieldTypeGlobalID;
    if (ctype == SQLITE_TEXT && out->vt == VT_BSTR && isText) {
        // A recycled row's text takes the next text into its own storage when it fits.
        const void* text = sqlite3_value_text16(value);
        // The byte count is asked after the text, so it measures the UTF-16 form; half of it is
        // the number of characters.
        const UINT length = static_cast<UINT>(sqlite3_value_bytes16(value) / 2);
        if (text && com::OverwriteBstr(out->bstrVal, static_cast<const OLECHAR*>(text), length)) return S_OK;
    }
    // The branches below set the variant without freeing what it held, so its old content has to
    // go first. A failure from here on does not bring it back.
    ReleaseValue(out);
    if (ctype == SQLITE_NULL) {
        out->vt = VT_NULL;
        return S_OK;
    }
    // Each type reads only the storage class it is stored in: a value of another class was
    // not written by the engine (a damaged file, or caller SQL), and it is never read as
    // some value of the field's type that it is not.
    switch (field.type) {
        case tavoFieldTypeSmallInteger: {
            if (ctype != SQLITE_INTEGER) return GDB_E_BAD_STORED_VALUE;
            sqlite3_int64 v = sqlite3_value_int64(value);
            // A stored 40000 is refused here; the cast alone would turn it into -25536.
            if (v < -32768 || v > 32767) return GDB_E_BAD_STORED_VALUE;
            out->vt = VT_I2;
            out->iVal = static_cast<SHORT>(v);
            return S_OK;
        }
        case tavoFieldTypeOID:
            if (oid64) {
                if (ctype != SQLITE_INTEGER) return GDB_E_BAD_STORED_VALUE;
                out->vt = VT_I8;
                out->llVal = sqlite3_value_int64(value);
                return S_OK;
            }
            // A 32-bit object ID is read as an integer, with the same range check, so a larger ID
            // fails and is not cut.
            [[fallthrough]];
        case tavoFieldTypeInteger: {
            if (ctype != SQLITE_INTEGER) return GDB_E_BAD_STORED_VALUE;
            sqlite3_int64 v = sqlite3_value_int64(value);
            if (v < INT32_MIN || v > INT32_MAX) return GDB_E_BAD_STORED_VALUE;
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(v);
            return S_OK;
        }
        case tavoFieldTypeSingle:
        case tavoFieldTypeDouble: {
            // A REAL column may hand back a whole number it stored compactly as an integer.
            if (ctype != SQLITE_FLOAT && ctype != SQLITE_INTEGER) return GDB_E_BAD_STORED_VALUE;
            const double d = sqlite3_value_double(value);
            if (field.type == tavoFieldTypeDouble) {
                out->vt = VT_R8;
                out->dblVal = d;
            } else {
                out->vt = VT_R4;
                out->fltVal = static_cast<FLOAT>(d);
            }
            return S_OK;
        }
        case tavoFieldTypeString:
        case tavoFieldTypeGUID:
        case tavoFieldTypeGlobalID: {
            if (ctype != SQLITE_TEXT) return GDB_E_BAD_STORED_VALUE;
            const void* text = sqlite3_value_text16(value);
            int bytes = sqlite3_value_bytes16(value);
            BSTR b = SysAllocStringLen(static_cast<const OLECHAR*>(text ? text : u""), static_cast<UINT>(bytes / 2));
            if (!b) return E_OUTOFMEMORY;
            out->vt = VT_BSTR;
            out->bstrVal = b;
            return S_OK;
        }
        case tavoFieldTypeDate: {
            if (ctype != SQLITE_TEXT) return GDB_E_BAD_STORED_VALUE;
            const void* text = sqlite3_value_text16(value);
            int bytes = sqlite3_value_bytes16(value);
            DATE d = 0;
            // TextToDate also takes the shorter forms, so a stored date without a time or fraction
            // still reads.
            if (!text || !TextToDate(static_cast<const char16_t*>(text), static_cast<size_t>(bytes / 2), &d))
                return GDB_E_BAD_STORED_VALUE;
            out->vt = VT_DATE;
            out->date = d;
            return S_OK;
        }
        case tavoFieldTypeGeometry:
            return ReadGeometry(value, field, out);
        case tavoFieldTypeBlob:
        case tavoFieldTypeRaster: {
            // A zero-length blob passes this test and becomes an empty memory blob, so it stays
            // distinct from null.
            if (ctype != SQLITE_BLOB) return GDB_E_BAD_STORED_VALUE;
            const void* data = sqlite3_value_blob(value);
            int bytes = sqlite3_value_bytes(value);
            IUnknown* blob = nullptr;
            HRESULT hr = CreateMemoryBlob(data, static_cast<ULONG>(bytes), &blob);
            if (FAILED(hr)) return hr;
            out->vt = VT_UNKNOWN;
            out->punkVal = blob;
            return S_OK;
        }
        case tavoFieldTypeXML: {
            if (ctype != SQLITE_BLOB) return GDB_E_BAD_STORED_VALUE;
            const void* data = sqlite3_value_blob(value);
            int bytes = sqlite3_value_bytes(value);
            return MakeByteArray(data, static_cast<ULONG>(bytes), out);
        }
    }
    // Reached only for a field type that none of the cases names.
    return GDB_E_BAD_STORED_VALUE;
}

// Uses the same test as DateToText, so a date accepted here has a stored text.
bool IsStorableDate(DATE date) {
    int64_t day, ms;
    return StorableParts(date, day, ms);
}

// Writes 23 characters, as in 1899-12-31 12:00:00.000 for the date 1.5, and a terminator. The
// fixed width and leading zeros make the order of the texts the order of the moments. On false
// nothing is written.
bool DateToText(DATE date, char16_t out[24]) {
    int64_t day, ms;
    if (!StorableParts(date, day, ms)) return false;
    const com::CivilDay civil = com::CivilFromDays(day - com::c_oleDayOf1970);
    const int64_t y = civil.year;
    const unsigned m = static_cast<unsigned>(civil.month), d = static_cast<unsigned>(civil.day);
    // The milliseconds of the day are split by division: 45015250 gives 12 hours, 30 minutes, 15
    // seconds and 250 ms.
    unsigned hh = static_cast<unsigned>(ms / 3600000), mi = static_cast<unsigned>(ms / 60000 % 60);
    unsigned ss = static_cast<unsigned>(ms / 1000 % 60), mss = static_cast<unsigned>(ms % 1000);
    // Fills the digits from the right and pads with zeros, so 7 in three digits becomes 007.
    auto put = [&](int pos, unsigned value, int digits) {
        for (int k = digits - 1; k >= 0; --k) {
            out[pos + k] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        }
    };
    put(0, static_cast<unsigned>(y), 4);
    out[4] = u'-';
    put(5, m, 2);
    out[7] = u'-';
    put(8, d, 2);
    out[10] = u' ';
    put(11, hh, 2);
    out[13] = u':';
    put(14, mi, 2);
    out[16] = u':';
    put(17, ss, 2);
    out[19] = u'.';
    put(20, mss, 3);
    out[23] = 0;
    return true;
}

// Reads the storage form by fixed positions and other texts by the general parser below: a date
// alone or with hours and minutes, then optionally seconds and a fraction of one to three digits.
// Text left over at the end, such as a zone letter, is refused.
bool TextToDate(const char16_t* s, size_t n, DATE* date) {
    if (n == 23 && s[4] == u'-' && s[7] == u'-' && s[10] == u' ' && s[13] == u':' && s[16] == u':' && s[19] == u'.') {
        // The storage form: fixed positions.
        unsigned d[17];
        static const int kPos[17] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22};
        bool digits = true;
        for (int k = 0; k < 17; ++k) {
            char16_t c = s[kPos[k]];
            digits = digits && c >= u'0' && c <= u'9';
            // For a character that is no digit this value is meaningless, but it is used only when
            // all 17 were digits.
            d[k] = static_cast<unsigned>(c - u'0');
        }
        if (digits) {
            unsigned y = d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3], mo = d[4] * 10 + d[5], dd = d[6] * 10 + d[7];
            unsigned hh = d[8] * 10 + d[9], mi = d[10] * 10 + d[11], ss = d[12] * 10 + d[13];
            unsigned ms = d[14] * 100 + d[15] * 10 + d[16];
            return CivilToDate(y, mo, dd, hh, mi, ss, ms, date);
        }
    }
    // Checks its own bounds and fails on any character that is no digit; v may then hold a partial
    // number, so callers must give up.
    auto num = [&](size_t pos, size_t len, unsigned& v) {
        if (pos + len > n) return false;
        v = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (s[i] < u'0' || s[i] > u'9') return false;
            v = v * 10 + (s[i] - u'0');
        }
        return true;
    };
    unsigned y, mo, d, hh = 0, mi = 0, ss = 0, ms = 0;
    // The length test stands before the first direct look at a separator, so a short text is never
    // read past its end.
    if (!num(0, 4, y) || n < 10 || s[4] != u'-' || !num(5, 2, mo) || s[7] != u'-' || !num(8, 2, d)) return false;
    size_t pos = 10;
    if (pos < n) {
        // After a space or T both hours and minutes are required. The test of pos + 3 against n
        // comes before the colon is read.
        if ((s[pos] != u' ' && s[pos] != u'T') || !num(pos + 1, 2, hh) || pos + 3 >= n || s[pos + 3] != u':' ||
            !num(pos + 4, 2, mi))
            return false;
        pos += 6;
        if (pos < n) {
            if (s[pos] != u':' || !num(pos + 1, 2, ss)) return false;
            pos += 3;
            if (pos < n) {
                if (s[pos] != u'.') return false;
                size_t digits = n - pos - 1;
                if (digits == 0 || digits > 3 || !num(pos + 1, digits, ms)) return false;
                // The digits are a decimal fraction, so missing places are filled: ".5" is read as
                // 5 and becomes 500 ms, ".25" becomes 250.
                for (size_t i = digits; i < 3; ++i) ms *= 10;
            }
        }
    }
    return CivilToDate(y, mo, d, hh, mi, ss, ms, date);
}

// Accepts a GUID with or without braces, in either case, and writes it braced and in uppercase, so
// equal GUIDs get equal text. The buffer may be partly written when it returns false.
bool NormalizeGuidText(const char16_t* text, size_t n, char16_t out[39]) {
    if (!text) return false;
    if (n == 38) {
        if (text[0] != u'{' || text[37] != u'}') return false;
        // Past the opening brace, both forms have their hyphens at positions 8, 13, 18 and 23.
        ++text;
    } else if (n != 36) {
        return false;
    }
    out[0] = u'{';
    for (int i = 0; i < 36; ++i) {
        char16_t c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
        } else {
            if (!IsHex(c)) return false;
            if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - u'a' + u'A');
        }
        out[i + 1] = c;
    }
    out[37] = u'}';
    out[38] = 0;
    return true;
}

HRESULT NewGuidText(char16_t out[39]) {
    GUID g;
    HRESULT hr = CoCreateGuid(&g);
    if (FAILED(hr)) return hr;
    // The count includes the terminator: 38 characters and one more. Any other result means the
    // text was not written in full.
    return StringFromGUID2(g, out, 39) == 39 ? S_OK : E_FAIL;
}

// The declared type sets the column's affinity, which must agree with the storage classes
// ReadColumn accepts for the field.
const char16_t* StorageDeclaration(tavoFieldType type) {
    switch (type) {
        case tavoFieldTypeSmallInteger:
        case tavoFieldTypeInteger:
        case tavoFieldTypeOID: return u"INTEGER";
        case tavoFieldTypeSingle:
        case tavoFieldTypeDouble: return u"REAL";
        case tavoFieldTypeString:
        case tavoFieldTypeDate: return u"TEXT";
        case tavoFieldTypeGUID:
        // NOCASE lets a lowercase GUID in a query match the uppercase text that ConvertToField
        // produces.
        case tavoFieldTypeGlobalID: return u"TEXT COLLATE NOCASE";
        default: return u"BLOB";
    }
}

}  // namespace gdb
