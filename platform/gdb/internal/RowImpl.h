// The engine's row and row buffer: one class, a row being a buffer that is stored.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureProject.h"
#include "platform/gdb/internal/Catalog.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/RowWriters.h"
#include "platform/gdb/Subtypes.h"

namespace gdb {

class Table;

// Lets the engine find its own row objects behind an IRowBuffer.
struct IEngineRow : IUnknown {
    static constexpr IID iid = MakeGuid("{C6FA0101-3F68-4190-982C-E8F707B6C2F7}");
    virtual class Row* Self() = 0;
};

// The values of a row: held inline for tables of a few fields, so that a row read by a
// cursor costs one allocation.
class ValueArray {
public:
    explicit ValueArray(size_t n);
    ~ValueArray();
    ValueArray(const ValueArray&) = delete;
    ValueArray& operator=(const ValueArray&) = delete;
    size_t size() const { return m_count; }
    VARIANT& operator[](size_t i) { return m_data[i]; }
    const VARIANT& operator[](size_t i) const { return m_data[i]; }
    VARIANT* begin() { return m_data; }
    VARIANT* end() { return m_data + m_count; }

private:
    static constexpr size_t kInline = 8;
    VARIANT m_inline[kInline];
    VARIANT* m_data;
    size_t m_count;
};

// A row of a feature class is a feature: it answers IFeature, IFeatureBuffer, the shape
// setter and the null-shape marker and writer (and IFeatureProject in annotation and
// dimension classes); a row of any other table does not.
class Row final : public com::Object<IFeature, IFeatureBuffer, IFeatureShapeSetter, IRowBufferImpl, IRowSubtypes,
                                     IEngineRow, IFeatureProject, INullShapeMarker, INullShapeWriter> {
    using Base = com::Object<IFeature, IFeatureBuffer, IFeatureShapeSetter, IRowBufferImpl, IRowSubtypes, IEngineRow,
                             IFeatureProject, INullShapeMarker, INullShapeWriter>;

public:
    // The table keeps `def` alive while the row holds the table.
    Row(Table* table, const TableDef* def);
    // Cursors make a row per row read: blocks of released rows are kept for the next ones.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;

    // IRowBuffer
    HRESULT get_Value(LONG index, VARIANT* value) override;
    HRESULT put_Value(LONG index, const VARIANT& value) override;
    HRESULT get_Fields(IFields** fields) override;
    // IRow
    HRESULT get_HasOID(VARIANT_BOOL* hasOID) override;
    HRESULT get_OID(LONGLONG* oid) override;
    HRESULT get_Table(ITable** table) override;
    HRESULT Store() override;
    HRESULT Delete() override;
    // IRowBufferImpl
    HRESULT SetValue(LONG index, const VARIANT& value) override;
    HRESULT SetOID(LONGLONG oid) override;
    HRESULT SetGlobalID(LPCOLESTR globalId) override;
    // IRowSubtypes
    HRESULT get_SubtypeCode(LONG* code) override;
    HRESULT put_SubtypeCode(LONG code) override;
    HRESULT InitDefaultValues() override;
    // IFeature, IFeatureBuffer, IFeatureShapeSetter (Feature.cpp)
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT get_Shape(IGeometry** shape) override;
    HRESULT putref_Shape(IGeometry* shape) override;
    HRESULT get_ShapeCopy(IGeometry** shape) override;
    HRESULT get_Extent(IEnvelope** extent) override;
    HRESULT get_FeatureType(tavoFeatureType* type) override;
    HRESULT SetShape(IGeometry* shape) override;
    // INullShapeWriter (Feature.cpp)
    HRESULT SetNullShape(IGeometry* nullShape) override;
    // IFeatureProject, of annotation and dimension features (FeatureProject.cpp)
    HRESULT Project(ISpatialReference* sr) override;
    // IEngineRow
    Row* Self() override { return this; }

    // State the table reads and writes.
    ValueArray m_values;  // owned; field form or VT_NULL
    std::vector<bool> m_dirty;  // empty while nothing was changed
    void MarkDirty(size_t i) {
        if (m_dirty.empty()) m_dirty.assign(m_values.size(), false);
        m_dirty[i] = true;
    }
    bool IsDirty(size_t i) const { return !m_dirty.empty() && m_dirty[i]; }
    LONGLONG m_oid = -1;
    LONGLONG m_rowid = 0;
    bool m_stored = false;
    bool m_deleted = false;
    bool m_oidCarried = false;
    bool m_globalIdCarried = false;
    // Made by CreateRow (stored at once): its first Store is the caller's insert, which
    // runs the table's attribute rules once more.
    bool m_insertRulesPending = false;
    Table* GetTableObject() const { return m_table; }
    const TableDef& Def() const { return *m_def; }
    // Copies the values and carried ids of another buffer of the same table.
    HRESULT CopyFrom(const Row& other);
    // Values of any IRowBuffer into this row, field by field.
    HRESULT CopyFromBuffer(IRowBuffer* buffer);
    void SetStored(LONGLONG oid, LONGLONG rowid);
    // Every value back to VT_NULL, nothing changed (a recycled row before its next values).
    void ClearValues();

private:
    ~Row() override;
    HRESULT PutChecked(LONG index, const VARIANT& value, bool bypassEditable);

    ComPtr<ITable> m_tableRef;
    Table* m_table;
    const TableDef* m_def;
};

// The engine row behind a buffer; null for buffers of other implementations.
Row* EngineRow(IUnknown* buffer);

}  // namespace gdb
