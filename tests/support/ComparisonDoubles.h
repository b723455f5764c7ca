// Doubles of the value comparisons: a row held in memory, for values that the engine's
// tables do not hold yet (geometry objects), and a geometry whose equality answer and flag
// word are set by the test.
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/Row.h"
#include "platform/geometry/Geometry.h"
#include "platform/ulmix/Variant.h"

namespace testing_support {

// Real field objects and values of any kind. It notes every field it is asked for and can
// fail the read of one field.
class MemoryRow final : public com::Object<IRow> {
public:
    MemoryRow(ComPtr<IFields> fields, std::vector<Variant> values)
        : m_fields(std::move(fields)), m_values(std::move(values)) {}

    HRESULT get_Value(LONG index, VARIANT* value) override {
        m_reads.push_back(index);
        if (!value) return E_POINTER;
        if (index == m_failingField) return m_failure;
        if (index < 0 || static_cast<size_t>(index) >= m_values.size()) return E_INVALIDARG;
        return VariantCopy(value, &m_values[static_cast<size_t>(index)]);
    }
    HRESULT put_Value(LONG index, const VARIANT& value) override {
        if (index < 0 || static_cast<size_t>(index) >= m_values.size()) return E_INVALIDARG;
        return m_values[static_cast<size_t>(index)].Copy(&value);
    }
    HRESULT get_Fields(IFields** fields) override { return m_fields.CopyTo(fields); }
    HRESULT get_HasOID(VARIANT_BOOL* hasOID) override {
        if (!hasOID) return E_POINTER;
        *hasOID = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_OID(LONGLONG* oid) override {
        if (!oid) return E_POINTER;
        *oid = -1;
        return S_OK;
    }
    HRESULT get_Table(ITable** table) override {
        if (table) *table = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Store() override { return E_NOTIMPL; }
    HRESULT Delete() override { return E_NOTIMPL; }

    // The indexes asked for, in order.
    const std::vector<LONG>& Reads() const { return m_reads; }
    // Makes the read of one field fail with `failure`.
    void FailRead(LONG index, HRESULT failure) {
        m_failingField = index;
        m_failure = failure;
    }

private:
    ComPtr<IFields> m_fields;
    std::vector<Variant> m_values;
    std::vector<LONG> m_reads;
    LONG m_failingField = -1;
    HRESULT m_failure = S_OK;
};

// Answers value equality with a fixed VARIANT_BOOL (whatever the other object) and a
// fixed flag word, so that a comparison's use of each can be seen on its own.
class GeometryDouble final : public com::Object<IClone, IGeometryFlags> {
public:
    GeometryDouble(VARIANT_BOOL equalAnswer, LONG flags)
        : m_equalAnswer(equalAnswer), m_flags(flags) {}

    HRESULT Clone(IClone** copy) override {
        if (copy) *copy = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Assign(IClone*) override { return E_NOTIMPL; }
    HRESULT IsEqual(IClone*, VARIANT_BOOL* equal) override {
        if (!equal) return E_POINTER;
        *equal = m_equalAnswer;
        return S_OK;
    }
    HRESULT IsIdentical(IClone*, VARIANT_BOOL* identical) override {
        if (identical) *identical = VARIANT_FALSE;
        return E_NOTIMPL;
    }
    HRESULT get_Flags(LONG* flags) override {
        if (!flags) return E_POINTER;
        *flags = m_flags;
        return S_OK;
    }

private:
    VARIANT_BOOL m_equalAnswer;
    LONG m_flags;
};

}  // namespace testing_support
