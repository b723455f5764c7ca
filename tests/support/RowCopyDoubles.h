// Doubles for tests of row copies: a step progressor and a row-buffer callback that record
// their calls, a row that answers the write interfaces the engine's rows do not (and
// records which one each write took), and a value that converts itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/RowWriters.h"
#include "platform/gdb/StepProgressor.h"

namespace testing_support {

// Records each call as a line: "Message <text>", "MinRange <n>", "MaxRange <n>",
// "Position <n>", "StepValue <n>", "Step", "Cancelled?". From the cancelFrom-th question
// on (counting from 1; 0: never) it answers that the operation was cancelled.
class RecordingStepProgressor final : public com::Object<IStepProgressor> {
public:
    std::vector<std::string> calls;
    int cancelFrom = 0;

    HRESULT put_Message(LPCOLESTR message) override;
    HRESULT get_MinRange(LONG* value) override { return Read(value, m_min); }
    HRESULT put_MinRange(LONG value) override { return Write("MinRange", m_min, value); }
    HRESULT get_MaxRange(LONG* value) override { return Read(value, m_max); }
    HRESULT put_MaxRange(LONG value) override { return Write("MaxRange", m_max, value); }
    HRESULT get_Position(LONG* value) override { return Read(value, m_position); }
    HRESULT put_Position(LONG value) override { return Write("Position", m_position, value); }
    HRESULT get_StepValue(LONG* value) override { return Read(value, m_step); }
    HRESULT put_StepValue(LONG value) override { return Write("StepValue", m_step, value); }
    HRESULT Step() override;
    HRESULT get_Cancelled(VARIANT_BOOL* cancelled) override;

private:
    static HRESULT Read(LONG* out, LONG value);
    HRESULT Write(const char* what, LONG& slot, LONG value);
    LONG m_min = 0, m_max = 0, m_position = 0, m_step = 1;
    int m_questions = 0;
};

// Keeps the tables it was prepared with and counts the buffers; fails the failAt-th buffer
// (counting from 1; 0: never) with `failure`. onBuffer, when set, runs for every buffer
// handed in (and its failure is the callback's).
class RecordingRowBufferCallback final : public com::Object<IRowBufferCallback> {
public:
    std::vector<ComPtr<ITable>> prepared;
    int buffers = 0;
    int failAt = 0;
    HRESULT failure = E_FAIL;
    std::function<HRESULT(IRowBuffer*)> onBuffer;

    HRESULT Prepare(ITable* target) override;
    HRESULT HandleBuffer(IRowBuffer* buffer) override;
};

// A row over an engine row (a buffer or a stored row) that answers the interfaces its
// options name and records every write as "<path> <index>": "put", "impl", "alternative",
// "key", "shape" (IFeature's setter), "nullshape", and "oid <id>", "globalid <text>". Each
// write reaches the engine row (the alternative and key-field writes through its
// implementation-side setter), unless a failure is set for that path and index.
class WriterRow final : public IFeature,
                        public IRowBufferImpl,
                        public IAlternativeRow,
                        public IKeyFieldRow,
                        public INullShapeMarker,
                        public INullShapeWriter {
public:
    struct Options {
        bool impl = true;          // IRowBufferImpl
        bool alternative = false;  // IAlternativeRow
        bool keyField = false;     // IKeyFieldRow
        bool nullShape = false;    // the null-shape marker and writer
        ComPtr<ITable> alternativeTable;  // what IAlternativeRow hands out
    };
    // A new row with one reference.
    static ComPtr<WriterRow> Make(IRow* inner, Options options);

    std::vector<std::string> writes;
    // Fails the write of that path ("put", "impl", ...) at that index with the HRESULT.
    void FailWrite(const std::string& path, LONG index, HRESULT hr);
    IRow* Inner() const { return m_inner.Get(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
    // IRowBuffer, IRow
    HRESULT get_Value(LONG index, VARIANT* value) override { return m_inner->get_Value(index, value); }
    HRESULT put_Value(LONG index, const VARIANT& value) override;
    HRESULT get_Fields(IFields** fields) override { return m_inner->get_Fields(fields); }
    HRESULT get_HasOID(VARIANT_BOOL* hasOID) override { return m_inner->get_HasOID(hasOID); }
    HRESULT get_OID(LONGLONG* oid) override { return m_inner->get_OID(oid); }
    HRESULT get_Table(ITable** table) override { return m_inner->get_Table(table); }
    HRESULT Store() override { return m_inner->Store(); }
    HRESULT Delete() override { return m_inner->Delete(); }
    // IFeature: answered when the engine row is a feature.
    HRESULT get_Shape(IGeometry** shape) override;
    HRESULT putref_Shape(IGeometry* shape) override;
    HRESULT get_ShapeCopy(IGeometry** shape) override;
    HRESULT get_Extent(IEnvelope** extent) override;
    HRESULT get_FeatureType(tavoFeatureType* type) override;
    // IRowBufferImpl
    HRESULT SetValue(LONG index, const VARIANT& value) override;
    HRESULT SetOID(LONGLONG oid) override;
    HRESULT SetGlobalID(LPCOLESTR globalId) override;
    // IAlternativeRow
    HRESULT PutValue(LONG index, const VARIANT& value) override;
    HRESULT get_RowTable(ITable** table) override { return m_options.alternativeTable.CopyTo(table); }
    // IKeyFieldRow
    HRESULT PutKeyValue(LONG index, const VARIANT& value) override;
    // INullShapeWriter
    HRESULT SetNullShape(IGeometry* nullShape) override;

private:
    WriterRow(IRow* inner, Options options) : m_inner(inner), m_options(std::move(options)) {}
    HRESULT Record(const std::string& path, LONG index);
    LONG ShapeIndex() const;
    HRESULT ImplWrite(LONG index, const VARIANT& value);
    ComPtr<IRow> m_inner;
    Options m_options;
    std::vector<std::pair<std::pair<std::string, LONG>, HRESULT>> m_failures;
    ULONG m_refs = 1;
};

// A value object that rewrites the VARIANT holding it into `converted`, counting the calls.
class ConvertingValue final : public com::Object<ISelfConvertingValue> {
public:
    VARIANT converted{};
    int calls = 0;
    ConvertingValue() { VariantInit(&converted); }
    ~ConvertingValue() override { VariantClear(&converted); }
    HRESULT ConvertValue(VARIANT* value) override;
};

}  // namespace testing_support
