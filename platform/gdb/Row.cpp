/*
 * Holds one row in memory as an array of VARIANTs, one for each field of the table's definition,
 * and leaves the reading and writing of the database to the Table. Single values are set through
 * PutChecked, which checks and converts them and marks the field dirty; put_Value respects
 * editability there, while the internal setters pass over it. An object id goes through SetOID
 * instead, which works only until the row is stored. Store inserts a new row and calls SetStored,
 * and from then on it updates. After a successful Delete, PutChecked, Store and Delete refuse the
 * row.
 */
#include "platform/gdb/internal/RowImpl.h"

#include <cmath>
#include <new>
#include <vector>

#include "platform/com/Guard.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/Text.h"

namespace gdb {

// Tells the engine's own rows from buffers of another make, for which it returns null. The raw
// pointer carries no reference, so the caller must keep the buffer alive while using it.
Row* EngineRow(IUnknown* buffer) {
    ComPtr<IEngineRow> engineRow(buffer);
    return engineRow ? engineRow->Self() : nullptr;
}

// Up to kInline values live inside the object itself, and a longer row takes a heap block. That
// block comes uninitialized, so each element is initialized before use, then set to VT_NULL, since
// VariantInit leaves VT_EMPTY and a field without a value reads as null.
ValueArray::ValueArray(size_t n) : m_data(n <= kInline ? m_inline : new VARIANT[n]), m_count(n) {
    for (size_t i = 0; i < n; ++i) {
        VariantInit(&m_data[i]);
        m_data[i].vt = VT_NULL;
    }
}

ValueArray::~ValueArray() {
    // The values are cleared first, to free their texts and release their objects. The array
    // itself is deleted only when it came from the heap.
    for (size_t i = 0; i < m_count; ++i) VariantClear(&m_data[i]);
    if (m_data != m_inline) delete[] m_data;
}

// The array is sized from the definition once, so value i belongs to field i for the life of the
// row. The definition is held by pointer and must outlive the row.
Row::Row(Table* table, const TableDef* def)
    : m_values(def->fields.size()), m_tableRef(static_cast<ITable*>(table)), m_table(table), m_def(def) {}

Row::~Row() = default;

namespace {
// Raw memory of destroyed rows, kept for the next ones. No Row lives in these blocks, so at the
// end of the thread they are freed without running a destructor.
struct RowBlocks {
    std::vector<void*> free;
    ~RowBlocks() {
        for (void* b : free) ::operator delete(b);
    }
};
// One list for each thread, so it needs no lock. A row destroyed on another thread than the one
// that made it leaves its block with the destroying thread.
thread_local RowBlocks t_rowBlocks;
// A limit for each thread: with 64 blocks kept, the next one released goes back to the heap.
constexpr size_t kKeptRowBlocks = 64;
}  // namespace

// Under AddressSanitizer every row gets a block of its own, so that a use after release
// is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseRowBlocks = false;
#else
constexpr bool kReuseRowBlocks = true;
#endif

void* Row::operator new(size_t size, const std::nothrow_t&) noexcept {
    auto& blocks = t_rowBlocks.free;
    // The kept blocks serve requests of exactly sizeof(Row); another size goes to the heap. The
    // block released last is used first.
    if (kReuseRowBlocks && size == sizeof(Row) && !blocks.empty()) {
        void* b = blocks.back();
        blocks.pop_back();
        return b;
    }
    return ::operator new(size, std::nothrow);
}

void Row::operator delete(void* block) noexcept {
    auto& blocks = t_rowBlocks.free;
    // Runs after the destructor, so the values have been cleared and just the memory is kept.
    if (kReuseRowBlocks && block && blocks.size() < kKeptRowBlocks) {
        blocks.push_back(block);
        return;
    }
    ::operator delete(block);
}

HRESULT Row::get_Value(LONG index, VARIANT* value) {
    if (!value) return E_POINTER;
    // The old content of *value is overwritten, not freed, so the caller must pass a VARIANT that
    // owns nothing. A refused index leaves it VT_EMPTY.
    VariantInit(value);
    if (index < 0 || static_cast<size_t>(index) >= m_values.size())
        return Fail(E_INVALIDARG, IRowBuffer::iid, u"The field index is out of range.");
    const VARIANT& v = m_values[static_cast<size_t>(index)];
    switch (v.vt) {
        // The values of a scan: plain values are copied as they are, texts by their bytes
        // (as VariantCopy copies them).
        case VT_NULL:
        // These types hold no pointer, so a plain assignment shares nothing with the row.
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_R4:
        case VT_R8:
        case VT_DATE:
            *value = v;
            return S_OK;
        case VT_BSTR:
            // Copying by byte length keeps embedded nulls and an odd last byte. A null BSTR stays
            // null but still reads as VT_BSTR.
            value->bstrVal = v.bstrVal ? SysAllocStringByteLen(reinterpret_cast<const char*>(v.bstrVal), SysStringByteLen(v.bstrVal))
                                       : nullptr;
            if (v.bstrVal && !value->bstrVal) return E_OUTOFMEMORY;
            // Set after the allocation is known to have worked, so a failure leaves the caller an
            // empty VARIANT and not a text without storage.
            value->vt = VT_BSTR;
            return S_OK;
        default:
            // Values that own more than a text, such as objects and arrays, need VariantCopy to
            // add a reference or copy their data.
            return VariantCopy(value, &v);
    }
}

HRESULT Row::put_Value(LONG index, const VARIANT& value) {
    return com::Guard(IRowBuffer::iid, [&] { return PutChecked(index, value, false); });
}

// Tries the cheapest way first: a plain copy, then writing into the existing text, then a full
// conversion. Each way checks and converts before it changes the stored value, so a refused value
// leaves the old one in place.
HRESULT Row::PutChecked(LONG index, const VARIANT& value, bool bypassEditable) {
    if (index < 0 || static_cast<size_t>(index) >= m_values.size())
        return Fail(E_INVALIDARG, IRowBuffer::iid, u"The field index is out of range.");
    if (m_deleted) return Fail(GDB_E_ROW_NOT_FOUND, IRowBuffer::iid, u"The row was deleted.");
    const size_t i = static_cast<size_t>(index);
    const FieldDef& f = m_def->fields[i];
    if (!bypassEditable && !f.editable)
        return Fail(GDB_E_FIELD_NOT_EDITABLE, IRowBuffer::iid, u"The field is not editable.");
    // An object id is brought to 64 bits first, so the text "42" becomes 42, and SetOID then
    // decides whether the row may still take it.
    if (f.type == tavoFieldTypeOID) {
        Value id;
        HRESULT hr = VariantChangeType(&id, &value, 0, VT_I8);
        if (FAILED(hr)) return Fail(DISP_E_TYPEMISMATCH, IRowBuffer::iid, u"An object id must be an integer.");
        return SetOID(id.Get().llVal);
    }
    // A value already of the field's type that needs no conversion is stored as it is (a
    // buffer filled row after row).
    const bool plain = (f.type == tavoFieldTypeInteger && value.vt == VT_I4) ||
                       (f.type == tavoFieldTypeSmallInteger && value.vt == VT_I2) ||
                       (f.type == tavoFieldTypeDouble && value.vt == VT_R8 && !std::isnan(value.dblVal)) ||
                       (f.type == tavoFieldTypeSingle && value.vt == VT_R4 && !std::isnan(value.fltVal)) ||
                       (f.type == tavoFieldTypeDate && value.vt == VT_DATE && IsStorableDate(value.date));
    // A NaN, or a date that IsStorableDate rejects, does not count as plain and goes on to
    // ConvertToField, which decides about it.
    if (plain) {
        // The old value has to go first, or what it owns would leak. The new one owns nothing, so
        // assignment is enough.
        ReleaseValue(&m_values[i]);
        m_values[i] = value;
        MarkDirty(i);
        return S_OK;
    }
    // A text put over itself must not take this way, as source and target would be the same
    // memory. Nor may an odd byte count: 5 bytes count as 2 characters, and the last byte would be
    // lost.
    if (f.type == tavoFieldTypeString && value.vt == VT_BSTR && m_values[i].vt == VT_BSTR &&
        value.bstrVal != m_values[i].bstrVal && SysStringByteLen(value.bstrVal) % 2 == 0) {
        // A text put over a text takes its storage when it fits (a buffer filled row after row).
        const UINT length = SysStringLen(value.bstrVal);
        // This way does not reach ConvertToField, so the length is checked here. With a length of
        // 50, 50 characters pass and 51 are refused; a length of 0 sets no limit.
        if (f.length > 0 && length > static_cast<UINT>(f.length))
            return Fail(GDB_E_VALUE_TOO_LONG, IRowBuffer::iid, u"The text is longer than the field allows.");
        if (com::OverwriteBstr(m_values[i].bstrVal, value.bstrVal, length)) {
            MarkDirty(i);
            return S_OK;
        }
    }
    // Converting into a local variable keeps the old value intact when the conversion fails.
    VARIANT converted;
    VariantInit(&converted);
    HRESULT hr = ConvertToField(f, m_def->oid64, value, &converted);
    if (FAILED(hr) && f.type == tavoFieldTypeGeometry) return hr;  // its error tells why already
    if (FAILED(hr)) {
        const char16_t* text = u"The value cannot be converted to the field's type.";
        if (hr == DISP_E_OVERFLOW) text = u"The value is out of the range of the field's type.";
        else if (hr == GDB_E_VALUE_TOO_LONG) text = u"The text is longer than the field allows.";
        else if (hr == E_OUTOFMEMORY) text = u"Out of memory.";
        return Fail(hr, IRowBuffer::iid, text);
    }
    VariantClear(&m_values[i]);
    // The row takes over what converted owns, so converted must not be cleared afterwards.
    m_values[i] = converted;
    MarkDirty(i);
    // A GlobalID field takes neither shortcut above, so the flag is kept up to date here: a text
    // sets it, and a null put later clears it again.
    if (f.type == tavoFieldTypeGlobalID) m_globalIdCarried = converted.vt == VT_BSTR;
    return S_OK;
}

HRESULT Row::get_Fields(IFields** fields) { return m_table->get_Fields(fields); }

HRESULT Row::get_HasOID(VARIANT_BOOL* hasOID) {
    if (!hasOID) return E_POINTER;
    *hasOID = m_def->oidIndex >= 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Row::get_OID(LONGLONG* oid) {
    if (!oid) return E_POINTER;
    *oid = m_oid;
    return S_OK;
}

HRESULT Row::get_Table(ITable** table) { return com::HandOut(static_cast<ITable*>(m_table), table); }

// Inserts a row that is not stored yet and updates one that is. Insert rules still pending on a
// stored row are evaluated before its update.
HRESULT Row::Store() {
    return m_table->Call(IRow::iid, [&]() -> HRESULT {
        if (m_deleted) return Fail(GDB_E_ROW_NOT_FOUND, IRow::iid, u"The row was deleted.");
        if (m_stored && m_insertRulesPending) {
            if (HRESULT hr = m_table->EvaluateInsertRules(*this, true); FAILED(hr)) return hr;
            // Cleared only after the rules succeeded, so a failed evaluation is repeated at the
            // next Store.
            m_insertRulesPending = false;
        }
        if (m_stored) return m_table->UpdateStored(*this);
        LONGLONG oid = -1, rowid = 0;
        HRESULT hr = m_table->InsertBuffer(*this, m_table->IdColumnsRegistered(), true, &oid, &rowid);
        if (FAILED(hr)) return hr;
        SetStored(oid, rowid);
        // Written straight into the values, because SetOID refuses a row that is already stored.
        if (m_def->oidIndex >= 0) m_table->OidVariant(oid, &m_values[static_cast<size_t>(m_def->oidIndex)]);
        // The values now match the database, so the next Store must not take them for changes.
        m_dirty.clear();
        return S_OK;
    });
}

HRESULT Row::Delete() {
    return m_table->Call(IRow::iid, [&]() -> HRESULT {
        if (m_deleted || !m_stored) return Fail(GDB_E_ROW_NOT_FOUND, IRow::iid, u"The row is not stored.");
        HRESULT hr = m_table->DeleteStored(m_rowid);
        if (FAILED(hr)) return hr;
        // Set only once the table has deleted the row, so after a failure the row remains usable
        // and Delete can be tried again.
        m_deleted = true;
        return S_OK;
    });
}

HRESULT Row::SetValue(LONG index, const VARIANT& value) {
    return com::Guard(IRowBufferImpl::iid, [&] { return PutChecked(index, value, true); });
}

// Keeps m_oid and the value of the id field in step, and marks the id as carried. It does not mark
// the field dirty.
HRESULT Row::SetOID(LONGLONG oid) {
    if (m_def->oidIndex < 0) return Fail(GDB_E_NO_OID, IRowBufferImpl::iid, u"The table has no object ids.");
    if (m_stored) return Fail(GDB_E_FIELD_NOT_EDITABLE, IRowBufferImpl::iid, u"A stored row keeps its object id.");
    m_oid = oid;
    m_oidCarried = true;
    m_table->OidVariant(oid, &m_values[static_cast<size_t>(m_def->oidIndex)]);
    return S_OK;
}

// Goes through PutChecked, so the text is converted as for any other write to the field, and
// m_globalIdCarried is set there.
HRESULT Row::SetGlobalID(LPCOLESTR globalId) {
    return com::Guard(IRowBufferImpl::iid, [&]() -> HRESULT {
        if (m_def->globalIdIndex < 0) return Fail(GDB_E_FIELD_NOT_FOUND, IRowBufferImpl::iid, u"The table has no GlobalID field.");
        Value v;
        v.Get().bstrVal = SysAllocString(globalId ? globalId : u"");
        if (!v.Get().bstrVal) return com::OutOfMemory(IRowBufferImpl::iid);
        v.Get().vt = VT_BSTR;
        return PutChecked(m_def->globalIdIndex, v.Get(), true);
    });
}

HRESULT Row::get_SubtypeCode(LONG* code) {
    if (!code) return E_POINTER;
    *code = 0;
    return m_table->Call(IRowSubtypes::iid, [&]() -> HRESULT {
        HRESULT hr = m_table->SubtypeOf(m_values.begin(), *code);
        if (hr == S_FALSE) return Fail(GDB_E_FIELD_NOT_FOUND, IRowSubtypes::iid, u"The class has no subtypes.");
        return hr;
    });
}

HRESULT Row::put_SubtypeCode(LONG code) {
    return m_table->Call(IRowSubtypes::iid, [&]() -> HRESULT {
        // The index of the subtype field is known only after the subtypes are loaded, so this has
        // to come first.
        if (HRESULT hr = m_table->LoadSubtypes(); FAILED(hr)) return hr;
        LONG index = m_table->Subtypes().fieldIndex;
        if (index < 0) return Fail(GDB_E_FIELD_NOT_FOUND, IRowSubtypes::iid, u"The class has no subtypes.");
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = code;
        // The code goes in as VT_I4. An integer field takes it as it is, while a small integer
        // field has it converted, since only VT_I2 counts as plain there.
        return PutChecked(index, v, true);
    });
}

HRESULT Row::InitDefaultValues() {
    return m_table->Call(IRowSubtypes::iid, [&]() -> HRESULT {
        LONG code = 0;
        HRESULT hr = m_table->SubtypeOf(m_values.begin(), code);
        // S_FALSE, for a class without subtypes, counts as success here, so defaults are applied
        // to such a class too.
        if (SUCCEEDED(hr)) hr = m_table->ApplySubtypeDefaults(code, m_values.begin());
        if (FAILED(hr)) return Fail(hr, IRowSubtypes::iid, u"The defaults could not be set.");
        // The defaults were written straight into the array, past PutChecked, so the fields are
        // marked here. The object id and the GlobalID are left out, as they identify the row and
        // are not defaults.
        for (size_t i = 0; i < m_values.size(); ++i)
            if (static_cast<LONG>(i) != m_def->oidIndex && static_cast<LONG>(i) != m_def->globalIdIndex) MarkDirty(i);
        return S_OK;
    });
}

// Copies by position without checks, so both rows must share one definition, as CopyFromBuffer
// makes sure. A failure midway leaves the fields before it already copied.
HRESULT Row::CopyFrom(const Row& other) {
    for (size_t i = 0; i < m_values.size(); ++i) {
        HRESULT hr = VariantCopy(&m_values[i], &other.m_values[i]);
        if (FAILED(hr)) return hr;
        MarkDirty(i);
    }
    m_oidCarried = other.m_oidCarried;
    m_globalIdCarried = other.m_globalIdCarried;
    // Without a carried id the row keeps its own m_oid, even though the value in the id field was
    // copied.
    if (m_oidCarried) m_oid = other.m_oid;
    return S_OK;
}

HRESULT Row::CopyFromBuffer(IRowBuffer* buffer) {
    Row* other = EngineRow(buffer);
    if (other && other->m_def == m_def) return CopyFrom(*other);
    ComPtr<IFields> fields;
    HRESULT hr = buffer->get_Fields(&fields);
    LONG n = 0;
    if (SUCCEEDED(hr) && fields) hr = fields->get_FieldCount(&n);
    if (FAILED(hr)) return hr;
    // Fields of a foreign buffer are matched by position, not by name, and a surplus on either
    // side is ignored: from 5 fields into a row of 3, the first 3 are copied. Each value is
    // converted to this row's field type.
    for (LONG i = 0; i < n && static_cast<size_t>(i) < m_values.size(); ++i) {
        if (i == m_def->oidIndex) continue;
        Value v;
        HRESULT hr = buffer->get_Value(i, &v);
        if (FAILED(hr)) return hr;
        hr = PutChecked(i, v.Get(), true);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Empties the values for reuse, but leaves the ids, the stored state and the carried flags as they
// are.
void Row::ClearValues() {
    for (VARIANT& v : m_values) {
        VariantClear(&v);
        // VariantClear leaves VT_EMPTY, while a field without a value has to read as VT_NULL.
        v.vt = VT_NULL;
    }
    m_dirty.clear();
}

// From here on Store updates instead of inserting and SetOID refuses. The carried flags are
// dropped, because the ids are now the stored row's own.
void Row::SetStored(LONGLONG oid, LONGLONG rowid) {
    m_oid = oid;
    m_rowid = rowid;
    m_stored = true;
    m_oidCarried = false;
    m_globalIdCarried = false;
}

}  // namespace gdb
