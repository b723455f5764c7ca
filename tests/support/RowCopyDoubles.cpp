/*
 * Records what row-copying code does to its progressor, callback and target rows, and lets a test
 * inject a cancellation or a failure at a chosen point. The progressor and the row append text
 * lines to public vectors, in call order, which a test can compare as a whole. The row's indexed
 * writes go through Record, which logs first and then looks for an injected failure; only when
 * none is found does the write go on to the wrapped row. Which write interfaces the row answers
 * depends on its options, checked in QueryInterface.
 */
#include "tests/support/RowCopyDoubles.h"

#include <algorithm>

#include "platform/ulmix/Text.h"

namespace testing_support {

HRESULT RecordingStepProgressor::put_Message(LPCOLESTR message) {
    calls.push_back("Message " + Utf16ToUtf8(message ? message : u""));
    return S_OK;
}

// Shared by the four getters; reads leave no line in calls, so only changes, steps and
// cancellation questions show up there.
HRESULT RecordingStepProgressor::Read(LONG* out, LONG value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// The slot is a reference to the member behind the setter, so one body serves all four:
// put_MaxRange(10) adds "MaxRange 10" and sets m_max to 10.
HRESULT RecordingStepProgressor::Write(const char* what, LONG& slot, LONG value) {
    calls.push_back(std::string(what) + " " + std::to_string(value));
    slot = value;
    return S_OK;
}

// The position moves by the step value and is not held to the maximum: from 0 with a step value of
// 5, two steps give 10.
HRESULT RecordingStepProgressor::Step() {
    calls.push_back("Step");
    m_position += m_step;
    return S_OK;
}

// With cancelFrom = 3 the first two questions answer false, the third and later ones true. A call
// with a null argument is neither logged nor counted.
HRESULT RecordingStepProgressor::get_Cancelled(VARIANT_BOOL* cancelled) {
    if (!cancelled) return E_POINTER;
    calls.push_back("Cancelled?");
    ++m_questions;
    *cancelled = cancelFrom > 0 && m_questions >= cancelFrom ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT RecordingRowBufferCallback::Prepare(ITable* target) {
    prepared.emplace_back(target);
    return S_OK;
}

// The buffer is counted before the failure test, so failAt = 2 fails the second one, without
// running onBuffer for it. The test is for equality: a third buffer would be handled normally
// again.
HRESULT RecordingRowBufferCallback::HandleBuffer(IRowBuffer* buffer) {
    ++buffers;
    if (failAt > 0 && buffers == failAt) return failure;
    return onBuffer ? onBuffer(buffer) : S_OK;
}

// A new row starts with a count of 1, so Attach takes over that reference; adding another would
// keep the row from ever being deleted.
ComPtr<WriterRow> WriterRow::Make(IRow* inner, Options options) {
    ComPtr<WriterRow> row;
    row.Attach(new WriterRow(inner, std::move(options)));
    return row;
}

// Entries are searched in the order they were added, so for a repeated path and index the first
// HRESULT stays in force.
void WriterRow::FailWrite(const std::string& path, LONG index, HRESULT hr) { m_failures.push_back({{path, index}, hr}); }

// The bases each bring their own IUnknown, so identity requests are answered through IRow every
// time to give one stable pointer. IFeature depends on the wrapped row rather than on an option,
// because the shape methods forward to it.
HRESULT WriterRow::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IUnknown::iid || riid == IRow::iid || riid == IRowBuffer::iid) *ppv = static_cast<IRow*>(this);
    else if (riid == IFeature::iid && ComPtr<IFeature>(m_inner.Get())) *ppv = static_cast<IFeature*>(this);
    else if (riid == IRowBufferImpl::iid && m_options.impl) *ppv = static_cast<IRowBufferImpl*>(this);
    else if (riid == IAlternativeRow::iid && m_options.alternative) *ppv = static_cast<IAlternativeRow*>(this);
    else if (riid == IKeyFieldRow::iid && m_options.keyField) *ppv = static_cast<IKeyFieldRow*>(this);
    else if (riid == INullShapeMarker::iid && m_options.nullShape) *ppv = static_cast<INullShapeMarker*>(this);
    else if (riid == INullShapeWriter::iid && m_options.nullShape) *ppv = static_cast<INullShapeWriter*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG WriterRow::Release() {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
}

// The line is added before the failures are searched, so a refused write still appears in writes.
HRESULT WriterRow::Record(const std::string& path, LONG index) {
    writes.push_back(path + " " + std::to_string(index));
    for (const auto& [where, hr] : m_failures)
        if (where.first == path && where.second == index) return hr;
    return S_OK;
}

// Falls back to put_Value when the wrapped row has no IRowBufferImpl. It does not record, so each
// caller leaves just the line of the interface it was called through.
HRESULT WriterRow::ImplWrite(LONG index, const VARIANT& value) {
    ComPtr<IRowBufferImpl> impl(m_inner.Get());
    return impl ? impl->SetValue(index, value) : m_inner->put_Value(index, value);
}

HRESULT WriterRow::put_Value(LONG index, const VARIANT& value) {
    HRESULT hr = Record("put", index);
    return FAILED(hr) ? hr : m_inner->put_Value(index, value);
}

HRESULT WriterRow::SetValue(LONG index, const VARIANT& value) {
    HRESULT hr = Record("impl", index);
    return FAILED(hr) ? hr : ImplWrite(index, value);
}

// The line carries the id instead of a field index, so it is added directly and the failures set
// with FailWrite are not consulted.
HRESULT WriterRow::SetOID(LONGLONG oid) {
    writes.push_back("oid " + std::to_string(oid));
    ComPtr<IRowBufferImpl> impl(m_inner.Get());
    return impl ? impl->SetOID(oid) : E_NOINTERFACE;
}

HRESULT WriterRow::SetGlobalID(LPCOLESTR globalId) {
    writes.push_back("globalid " + Utf16ToUtf8(globalId ? globalId : u""));
    ComPtr<IRowBufferImpl> impl(m_inner.Get());
    return impl ? impl->SetGlobalID(globalId) : E_NOINTERFACE;
}

HRESULT WriterRow::PutValue(LONG index, const VARIANT& value) {
    HRESULT hr = Record("alternative", index);
    return FAILED(hr) ? hr : ImplWrite(index, value);
}

HRESULT WriterRow::PutKeyValue(LONG index, const VARIANT& value) {
    HRESULT hr = Record("key", index);
    return FAILED(hr) ? hr : ImplWrite(index, value);
}

// Gives -1 when the row has no table, the table is not a feature class or the shape field's name
// cannot be read. Freeing the name is harmless when it is still null.
LONG WriterRow::ShapeIndex() const {
    LONG index = -1;
    ComPtr<ITable> table;
    if (SUCCEEDED(m_inner->get_Table(&table)) && table) {
        BSTR name = nullptr;
        if (ComPtr<IFeatureClass> fc(table.Get()); fc && SUCCEEDED(fc->get_ShapeFieldName(&name)))
            table->FindField(name, &index);
        SysFreeString(name);
    }
    return index;
}

// The interface passes no index, so the shape field's is looked up; a failure set for "nullshape"
// must name that same index to match.
HRESULT WriterRow::SetNullShape(IGeometry* nullShape) {
    HRESULT hr = Record("nullshape", ShapeIndex());
    if (FAILED(hr)) return hr;
    ComPtr<INullShapeWriter> writer(m_inner.Get());
    return writer ? writer->SetNullShape(nullShape) : E_NOINTERFACE;
}

// The shape methods use the wrapped row's IFeature without a null test. They rely on callers
// arriving through QueryInterface, which grants IFeature only when the wrapped row has it.
HRESULT WriterRow::get_Shape(IGeometry** shape) { return ComPtr<IFeature>(m_inner.Get())->get_Shape(shape); }
HRESULT WriterRow::putref_Shape(IGeometry* shape) {
    HRESULT hr = Record("shape", ShapeIndex());
    return FAILED(hr) ? hr : ComPtr<IFeature>(m_inner.Get())->putref_Shape(shape);
}
HRESULT WriterRow::get_ShapeCopy(IGeometry** shape) { return ComPtr<IFeature>(m_inner.Get())->get_ShapeCopy(shape); }
HRESULT WriterRow::get_Extent(IEnvelope** extent) { return ComPtr<IFeature>(m_inner.Get())->get_Extent(extent); }
HRESULT WriterRow::get_FeatureType(tavoFeatureType* type) { return ComPtr<IFeature>(m_inner.Get())->get_FeatureType(type); }

HRESULT ConvertingValue::ConvertValue(VARIANT* value) {
    ++calls;
    if (!value) return E_POINTER;
    VARIANT copy;
    VariantInit(&copy);
    // The copy has to come first: clearing the VARIANT may drop the last reference to this object
    // and destroy converted with it. No member may be touched after that. The plain assignment
    // then hands the copy's contents to the caller, so the copy itself is not cleared.
    HRESULT hr = VariantCopy(&copy, &converted);
    if (FAILED(hr)) return hr;
    VariantClear(value);  // releases the reference the VARIANT held on this object
    *value = copy;
    return S_OK;
}

}  // namespace testing_support
