/*
 * Copies rows between tables at three levels: one value, one row, many rows. CopyRow walks a field
 * map and hands each differing value to WriteValue, which picks the write interface. A bulk copy
 * is one RowsCopy object used for a single Run: Prepare settles the target's kind, map, cursor and
 * buffer, then each row passes through id check, CopyRow, callback, insert and progress. All rows
 * share one buffer, so a row starts from the values its predecessor left. CallIds follows which
 * ids are inserted and flushed, and Fail relies on those counts, so Insert and Flush must report
 * to it in that order.
 */
#include "extraction/RowCopy.h"

#include <memory>
#include <vector>

#include "extraction/FieldMaps.h"
#include "frame/ValueComparison.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/GeometricNetwork.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RowWriters.h"
#include "platform/gdb/StepProgressor.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/AutoIDColumnsRegistration.h"
#include "platform/zendar/GdbCoreUtil.h"

namespace DataExtractionUtil {

// Tries the setter first and reacts to its refusal, whereas SetFieldValueByEditability asks the
// field beforehand. Only the one refusal code leads to the fallback; every other result, success
// or failure, goes back unchanged.
HRESULT SetValueWithFallback(const RowBufferWriters& writers, LONG index, const VARIANT& value) {
    if (!writers.buffer) return E_POINTER;
    const HRESULT hr = writers.buffer->put_Value(index, value);
    if (hr != GDB_E_FIELD_NOT_EDITABLE) return hr;
    if (writers.fallback) writers.fallback->SetValue(index, value);
    SetErrorInfo(0, nullptr);
    return S_OK;
}

HRESULT SetFieldValueByEditability(IFields* fields, LONG index, VARIANT* value, IRowBuffer* buffer,
                                   IRowBufferImpl* fallback) {
    if (!fields || !value || !buffer) return E_POINTER;
    ComPtr<IField> field;
    HRESULT hr = fields->get_Field(index, &field);
    if (FAILED(hr)) return hr;
    if (!field) return E_POINTER;
    // Starts as true and the call's result is not looked at, so a field that cannot answer goes to
    // the ordinary setter.
    VARIANT_BOOL editable = VARIANT_TRUE;
    field->get_Editable(&editable);
    if (editable != VARIANT_FALSE) {
        hr = buffer->put_Value(index, *value);
    } else {
        if (!fallback) return E_POINTER;
        hr = fallback->SetValue(index, *value);
    }
    // Success codes other than S_OK are folded into S_OK, so callers may compare with S_OK
    // directly.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ReapplyBufferShape(IFeatureBuffer* buffer) {
    if (!buffer) return S_FALSE;
    ComPtr<IGeometry> shape;
    buffer->get_Shape(&shape);
    // A buffer without a shape, or a shape without this interface, leaves the buffer as it was;
    // the answer is still S_OK.
    if (ComPtr<IGeometryChanged> changed{shape.Get()}) {
        changed->Changed();
        if (ComPtr<IFeatureShapeSetter> setter{buffer}) setter->SetShape(shape);
    }
    return S_OK;
}

namespace {

// The write interfaces a target row may answer, asked for once per row.
struct TargetWriters {
    // Borrowed from CopyRow's caller, unlike the interfaces below, which hold references while the
    // row is copied.
    IRow* row;
    ComPtr<IRowBufferImpl> impl;
    ComPtr<IAlternativeRow> alternative;
    ComPtr<IKeyFieldRow> keyField;
};

// A copy of the geometry projected into the spatial reference, set as the target's shape.
HRESULT WriteProjectedShape(const TargetWriters& t, IGeometry* geometry, ISpatialReference* sr) {
    ComPtr<IClone> clone(geometry);
    ComPtr<IFeature> feature(t.row);
    if (!clone || !feature) return E_NOINTERFACE;
    ComPtr<IClone> copy;
    // Project changes the geometry it is called on, and this one belongs to the source row, so the
    // work is done on a clone.
    HRESULT hr = clone->Clone(&copy);
    if (FAILED(hr)) return hr;
    ComPtr<IGeometry> projected(copy.Get());
    if (!projected) return E_NOINTERFACE;
    hr = projected->Project(sr);
    if (FAILED(hr)) return hr;
    return feature->putref_Shape(projected);
}

// The order of the tests is the precedence of the paths: the alternative interface wins over
// everything, key fields come before geometry, and the ordinary setter is last. A key position of
// -1 matches no field, since i starts at 0.
HRESULT WriteValue(const TargetWriters& t, LONG i, const Variant& value, LONG firstKey, LONG secondKey,
                   ISpatialReference* sr, LONG oidPosition) {
    if (t.alternative) return t.alternative->PutValue(i, value);
    if (t.keyField && (i == firstKey || i == secondKey)) {
        // Variant types below VT_I2 are VT_EMPTY (0) and VT_NULL (1), so this takes a key without
        // a value past PutKeyValue. Without the implementation interface even such a key goes to
        // PutKeyValue.
        if (value.vt < VT_I2 && t.impl) return t.impl->SetValue(i, value);
        return t.keyField->PutKeyValue(i, value);
    }
    if (sr && value.vt == VT_UNKNOWN)
        if (ComPtr<IGeometry> geometry{value.punkVal}) return WriteProjectedShape(t, geometry, sr);
    // Reached for the object id only when CopyRow was not asked to set it; with setObjectId that
    // field is finished before WriteValue is called.
    if (i == oidPosition) return t.impl ? t.impl->SetValue(i, value) : t.row->put_Value(i, value);
    const HRESULT hr = t.row->put_Value(i, value);
    if (hr == GDB_E_FIELD_NOT_EDITABLE && t.impl) t.impl->SetValue(i, value);
    // Returns the setter's refusal even after the second write, which is how CopyRow learns that
    // an error object has to be cleared before it goes on.
    return hr;
}

// The table a row belongs to: the one IAlternativeRow names, else the row's own.
ComPtr<ITable> TableOf(IRow* row) {
    ComPtr<ITable> table;
    if (ComPtr<IAlternativeRow> alternative{row}) alternative->get_RowTable(&table);
    if (!table) row->get_Table(&table);
    return table;
}

}  // namespace

HRESULT CopyRow(IRow* target, IRow* source, bool setObjectId, const OLECHAR* oidFieldName, bool setGlobalId,
                const OLECHAR* globalIdFieldName, const BaseArray<int>& map, LONG firstKeyPosition,
                LONG secondKeyPosition, ISpatialReference* outputSpatialReference, LONG oidPosition,
                LONG globalIdPosition, LONG fieldCount) {
    if (!target || !source) return E_POINTER;
    // With -1 the positions passed in are discarded and looked up in the target. A null or empty
    // name leaves its position at -1, which no field index equals, so that field gets no special
    // treatment.
    if (fieldCount == -1) {
        ComPtr<IFields> fields;
        HRESULT hr = target->get_Fields(&fields);
        if (FAILED(hr)) return hr;
        if (!fields) return E_POINTER;
        fieldCount = 0;
        fields->get_FieldCount(&fieldCount);
        oidPosition = globalIdPosition = -1;
        if (oidFieldName && *oidFieldName) fields->FindField(oidFieldName, &oidPosition);
        if (globalIdFieldName && *globalIdFieldName) fields->FindField(globalIdFieldName, &globalIdPosition);
    }
    const TargetWriters t{target, ComPtr<IRowBufferImpl>(target), ComPtr<IAlternativeRow>(target),
                          ComPtr<IKeyFieldRow>(target)};
    // The shorter of the two bounds the loop, so the map is never read past its end. With 12
    // fields and a map of 10 entries, fields 10 and 11 keep what the target holds.
    const LONG count = fieldCount < map.Count() ? fieldCount : map.Count();
    for (LONG i = 0; i < count; ++i) {
        const LONG j = map[i];
        if (j < 0) continue;
        Variant value, current;
        source->get_Value(j, &value);
        target->get_Value(i, &current);
        HRESULT hr;
        // Identity fields come before the comparison and do not go through WriteValue: SetOID and
        // SetGlobalID exist only on the implementation interface, so a target without it fails
        // here with E_NOINTERFACE.
        if (setObjectId && i == oidPosition) {
            LONGLONG oid = 0;
            hr = value.ToInt64(oid);
            if (SUCCEEDED(hr)) hr = t.impl ? t.impl->SetOID(oid) : E_NOINTERFACE;
            if (FAILED(hr)) return hr;
            continue;
        }
        if (setGlobalId && i == globalIdPosition) {
            BString text;
            hr = value.ToBString(text);
            if (SUCCEEDED(hr)) hr = t.impl ? t.impl->SetGlobalID(text) : E_NOINTERFACE;
            if (FAILED(hr)) return hr;
            continue;
        }
        // Only S_OK counts as equal; any other answer, a failed comparison included, leads to a
        // write. This also makes a reused buffer work: a value left by the previous row is either
        // already right or overwritten.
        if (SynchronizeUtil::IsFieldEqual(value, current) == S_OK) continue;
        hr = WriteValue(t, i, value, firstKeyPosition, secondKeyPosition, outputSpatialReference, oidPosition);
        if (hr == GDB_E_FIELD_NOT_EDITABLE) {
            SetErrorInfo(0, nullptr);
            continue;
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CopyRow(IRow* target, IRow* source, bool setObjectId, const OLECHAR* oidFieldName, bool setGlobalId,
                const OLECHAR* globalIdFieldName) {
    if (!target || !source) return E_POINTER;
    BaseArray<int> map;
    // The map runs from target position to source position, though the source table is the first
    // of the two passed.
    const HRESULT hr = SetFieldsIndices(map, TableOf(source), TableOf(target));
    if (FAILED(hr)) return hr;
    // The field count of -1 makes the full version look up both id positions itself, so the -1
    // given for each of them is only a filler.
    return CopyRow(target, source, setObjectId, oidFieldName, setGlobalId, globalIdFieldName, map, -1, -1, nullptr, -1, -1,
                   -1);
}

HRESULT CopyRow(IRow* target, IRow* source, bool setIds, const OLECHAR* oidFieldName, const OLECHAR* globalIdFieldName) {
    return CopyRow(target, source, setIds, oidFieldName, setIds, globalIdFieldName);
}

HRESULT CopyRow(IRecord* record, IRow* row, LONG fieldCount, LONG shapePosition) {
    if (!record || !row) return E_POINTER;
    for (LONG i = 0; i < fieldCount; ++i) {
        Variant value;
        HRESULT hr = row->get_Value(i, &value);
        if (FAILED(hr)) return hr;
        // The variant refers to the same geometry object that AddValue receives next, so the
        // reference has to be cleared before the append for the record to get a shape without one.
        if (i == shapePosition && value.vt == VT_UNKNOWN)
            if (ComPtr<IGeometry> geometry{value.punkVal}) geometry->putref_SpatialReference(nullptr);
        hr = record->AddValue(value);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

namespace {

enum class TargetKind { Server, Personal, File, Mobile, Other };

// Tells the kinds apart by the class id of the workspace's factory. A missing factory, or one that
// cannot name its class, counts as Other, which gets new ids and a flush after each row.
TargetKind KindOf(IWorkspace* workspace) {
    ComPtr<IWorkspaceFactory> factory;
    workspace->get_WorkspaceFactory(&factory);
    CLSID clsid{};
    ComPtr<IClassIDValue> classId(factory.Get());
    if (!classId || FAILED(classId->GetClassID(&clsid))) return TargetKind::Other;
    if (clsid == CLSID_SdeWorkspaceFactory) return TargetKind::Server;
    if (clsid == CLSID_AccessWorkspaceFactory) return TargetKind::Personal;
    if (clsid == CLSID_FileGDBWorkspaceFactory) return TargetKind::File;
    if (clsid == CLSID_SqliteWorkspaceFactory) return TargetKind::Mobile;
    return TargetKind::Other;
}

// The ids this call adds to the caller's set, in order, and how many of them reached the
// insert and a flush; on a failure the ids of the rows that no flush wrote are taken out
// again, so that the set names exactly the rows in the target.
class CallIds {
public:
    explicit CallIds(IFIDSet* set) : m_set(set) {}
    // *known: the row was copied before and is passed over; else its id joins the set.
    HRESULT Take(LONGLONG oid, bool* known) {
        *known = false;
        // Without a set nothing is recorded: m_added stays empty, both counters stay 0 and Drop
        // returns at once.
        if (!m_set) return S_OK;
        VARIANT_BOOL found = VARIANT_FALSE;
        HRESULT hr = m_set->Find(oid, &found);
        if (FAILED(hr)) return hr;
        if (found == VARIANT_TRUE) {
            *known = true;
            return S_OK;
        }
        // The id joins the set before the row is copied, so a second row with the same id in this
        // call is passed over too. If the copy of the row then fails, Drop has to take the id out.
        hr = m_set->Add(oid);
        if (FAILED(hr)) return hr;
        m_added.push_back(oid);
        return S_OK;
    }
    // Counts every id taken so far, so it must be called after each successful insert and before
    // the next Take.
    void Inserted() { m_inserted = m_added.size(); }
    void Flushed() { m_written = m_inserted; }
    // Takes out this call's ids: all, or those of the rows no flush wrote.
    void Drop(bool all) {
        if (!m_set) return;
        // Ids are kept in the order taken, so those beyond m_written are the unwritten ones. With
        // ids 7, 8 and 9 taken and two written, Drop(false) deletes 9 alone; Drop(true) deletes
        // all three. Ids the caller put in the set beforehand are not in m_added and stay.
        for (size_t i = all ? 0 : m_written; i < m_added.size(); ++i) m_set->Delete(m_added[i]);
        m_added.resize(all ? 0 : m_written);
    }

private:
    IFIDSet* m_set;
    std::vector<LONGLONG> m_added;
    // Prefix lengths of m_added, with m_written <= m_inserted <= m_added.size().
    size_t m_inserted = 0, m_written = 0;
};

// One copy of rows into a target table; the members live for the one call only. The
// transaction is declared before the insert cursor, so that a cursor going at a failure
// writes what it still holds inside the transaction, which then rolls back.
class RowsCopy {
public:
    RowsCopy(ITable* source, ITable* target, IFIDSet* copiedIds) : m_source(source), m_target(target), m_ids(copiedIds) {}

    HRESULT Run(IUnknown* rows, IUnknown* progressor, IUnknown* rowCallback);

private:
    HRESULT Prepare(IUnknown* rowCallback);
    HRESULT Fetch(IRow** row);
    HRESULT Insert();
    HRESULT InsertOnce();
    HRESULT Flush();
    HRESULT Progress();
    // Leaves the set and the target agreeing after a failure or a cancel, and returns hr.
    HRESULT Fail(HRESULT hr);

    // Both tables are borrowed; the caller keeps them alive during Run.
    ITable* m_source;
    ITable* m_target;
    CallIds m_ids;
    // Exactly one of m_set and m_rows is filled once Run has accepted its input, and Fetch chooses
    // by m_set.
    ComPtr<ISet> m_set;
    ComPtr<ICursor> m_rows;
    ComPtr<IStepProgressor> m_progressor;
    ComPtr<IRowBufferCallback> m_callback;
    // m_expected stays 0 for a cursor, whose length is not known ahead. m_inserted counts inserted
    // rows only, not those passed over.
    LONG m_expected = 0, m_step = 1, m_inserted = 0;
    TargetKind m_kind = TargetKind::Other;
    // True when rows keep their source ids. It decides three things together: whether CopyRow sets
    // the ids, which insert is used, and whether rows are flushed one by one or once at the end.
    bool m_idsCarried = false;
    // Keeps Fail from flushing a second time after a flush has already failed.
    bool m_flushFailed = false;
    BString m_oidName, m_globalIdName;
    GDBReplicationUtil::AutoIDColumnsRegistration m_registration;
    BaseArray<int> m_map;
    LONG m_firstKey = -1, m_secondKey = -1;
    // Null means shapes are written as they come; WriteValue projects only when it is set.
    ComPtr<ISpatialReference> m_projection;
    std::unique_ptr<GdbCoreUtil::AutoTransaction> m_transaction;
    ComPtr<ICursor> m_insert;
    ComPtr<ICursorDirectInsert> m_direct;
    ComPtr<IRow> m_buffer;
};

HRESULT RowsCopy::Run(IUnknown* rows, IUnknown* progressor, IUnknown* rowCallback) {
    // An object that answers both interfaces is treated as a set.
    m_set = ComPtr<ISet>(rows);
    if (!m_set) m_rows = ComPtr<ICursor>(rows);
    if (!m_set && !m_rows) return E_NOINTERFACE;
    if (m_set) {
        HRESULT hr = m_set->get_Count(&m_expected);
        if (FAILED(hr)) return hr;
        // Returns before Prepare, so for an empty set no cursor is opened on the target and the
        // callback is not prepared.
        if (m_expected == 0) return S_OK;
    }
    m_progressor = ComPtr<IStepProgressor>(progressor);
    if (m_progressor) {
        // A tenth of the count, but at least 1, because Progress divides by it: 95 rows give 9,
        // and 7 rows give 1.
        m_step = m_expected / 10 == 0 ? 1 : m_expected / 10;
        m_progressor->put_MinRange(0);
        m_progressor->put_MaxRange(m_expected);
        m_progressor->put_Position(0);
        m_progressor->put_StepValue(m_step);
    }
    HRESULT hr = Prepare(rowCallback);
    // Failures up to the start of the loop return directly, since no id has been taken yet; inside
    // the loop they must go through Fail to put the set right.
    if (FAILED(hr)) return hr;
    if (m_kind == TargetKind::Mobile) {
        hr = m_transaction->Start();
        if (FAILED(hr)) return hr;
    }
    for (;;) {
        ComPtr<IRow> row;
        hr = Fetch(&row);
        if (FAILED(hr)) return Fail(hr);
        if (!row) break;
        LONGLONG oid = -1;
        bool known = false;
        row->get_OID(&oid);
        hr = m_ids.Take(oid, &known);
        if (FAILED(hr)) return Fail(hr);
        if (known) continue;
        // The ids are carried by the same flag as the insert, so they are set in the buffer
        // exactly when InsertRowKeepingIds will use them.
        hr = CopyRow(m_buffer, row, m_idsCarried, m_oidName, m_idsCarried, m_globalIdName, m_map, m_firstKey, m_secondKey,
                     m_projection, -1, -1, -1);
        if (SUCCEEDED(hr) && m_callback) hr = m_callback->HandleBuffer(m_buffer);
        if (SUCCEEDED(hr)) hr = Insert();
        if (SUCCEEDED(hr)) hr = Progress();
        if (FAILED(hr)) return Fail(hr);
    }
    // For targets that keep ids this is the flush that writes the rows. For the others each Insert
    // has flushed already.
    hr = Flush();
    if (FAILED(hr)) return Fail(hr);
    if (m_kind == TargetKind::Mobile) {
        hr = m_transaction->Commit();
        if (FAILED(hr)) return Fail(hr);
    }
    return S_OK;
}

HRESULT RowsCopy::Prepare(IUnknown* rowCallback) {
    ComPtr<IDataset> dataset(m_target);
    ComPtr<IWorkspace> workspace;
    if (dataset) dataset->get_Workspace(&workspace);
    ComPtr<ITableCursors> cursors(m_target);
    if (!workspace || !cursors) return E_NOINTERFACE;
    m_kind = KindOf(workspace);
    m_target->get_OIDFieldName(&m_oidName);
    if (ComPtr<IClassGlobalID> globalId{m_target}) {
        VARIANT_BOOL has = VARIANT_FALSE;
        // Without a GlobalID the name stays empty, and CopyRow then finds no position for it.
        if (SUCCEEDED(globalId->get_HasGlobalID(&has)) && has == VARIANT_TRUE) globalId->get_GlobalIDFieldName(&m_globalIdName);
    }
    HRESULT hr;
    if (m_kind == TargetKind::Server) {
        hr = m_registration.Init(m_target);
        if (FAILED(hr)) return hr;
    }
    hr = SetFieldsIndices(m_map, m_source, m_target);
    if (FAILED(hr)) return hr;
    m_idsCarried = m_kind == TargetKind::Personal || m_kind == TargetKind::File;
    // Created for every kind but started by Run for mobile targets only; Fail asks IsStarted to
    // tell the cases apart.
    m_transaction = std::make_unique<GdbCoreUtil::AutoTransaction>(ComPtr<ITransactions>(workspace.Get()));
    hr = cursors->InsertCursor(VARIANT_TRUE, &m_insert);
    if (FAILED(hr)) return hr;
    if (!m_insert) return E_NOINTERFACE;
    ComPtr<IRowBuffer> buffer;
    hr = m_target->CreateRowBuffer(&buffer);
    if (FAILED(hr)) return hr;
    m_buffer = ComPtr<IRow>(buffer.Get());
    if (!m_buffer) return E_NOINTERFACE;
    if (m_idsCarried) {
        m_direct = ComPtr<ICursorDirectInsert>(m_insert.Get());
        // InsertOnce uses m_direct without a test, so a target that keeps ids but lacks this
        // interface is refused here.
        if (!m_direct) return E_NOINTERFACE;
    }
    // The caller may have walked the set already; without this the copy would begin wherever that
    // walk stopped.
    if (m_set) m_set->Reset();
    if (ComPtr<IRelationshipClass> relationship{m_target}) {
        BString first, second;
        relationship->get_OriginForeignKey(&first);
        relationship->get_DestinationForeignKey(&second);
        if (!first.IsEmpty()) m_target->FindField(first, &m_firstKey);
        if (!second.IsEmpty()) m_target->FindField(second, &m_secondKey);
    }
    m_callback = ComPtr<IRowBufferCallback>(rowCallback);
    if (m_callback) m_callback->Prepare(m_target);
    // The target is asked for INetworkClass first, so targetGeo is null for a class outside a
    // network and the projection stays unset.
    ComPtr<IGeoDataset> targetGeo(ComPtr<INetworkClass>(m_target).Get()), sourceGeo(m_source);
    if (targetGeo && sourceGeo) {
        ComPtr<ISpatialReference> targetSr, sourceSr;
        targetGeo->get_SpatialReference(&targetSr);
        sourceGeo->get_SpatialReference(&sourceSr);
        // Compares object identity, not content: two separate reference objects lead to a
        // projection even if they describe the same system. A source without a reference does too.
        if (targetSr && !(sourceSr && IsSameObject(targetSr.Get(), sourceSr.Get()))) m_projection = targetSr;
    }
    return S_OK;
}

// Success with a null row means the end of the data, for both kinds of input, so Run needs only
// one loop.
HRESULT RowsCopy::Fetch(IRow** row) {
    *row = nullptr;
    if (!m_set) {
        ComPtr<IRow> next;
        const HRESULT hr = m_rows->NextRow(&next);
        if (FAILED(hr)) return hr;
        // Only an S_OK fetch hands out a row to copy; any other answer is the end.
        if (hr == S_OK) *row = next.Detach();
        return S_OK;
    }
    ComPtr<IUnknown> element;
    HRESULT hr = m_set->Next(&element);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || !element) return S_OK;
    ComPtr<IRow> asRow(element.Get());
    if (!asRow) return E_FAIL;
    *row = asRow.Detach();
    return S_OK;
}

HRESULT RowsCopy::InsertOnce() {
    // Takes the ids that CopyRow put into the buffer; the other branch lets the target assign an
    // id, which is not used further.
    if (m_idsCarried) return m_direct->InsertRowKeepingIds(m_buffer, nullptr);
    Variant newId;
    return m_insert->InsertRow(m_buffer, &newId);
}

HRESULT RowsCopy::Insert() {
    HRESULT hr = InsertOnce();
    if (FAILED(hr)) {
        ComPtr<IFeatureBuffer> feature(m_buffer.Get());
        // Only a feature buffer has a shape to set again, so for any other buffer the first
        // failure is final.
        if (!feature) return hr;
        ReapplyBufferShape(feature);
        hr = InsertOnce();
        if (FAILED(hr)) return hr;
    }
    // Must come before the flush: Flushed copies the inserted count, and a row reported later
    // would look unwritten and lose its id although it is in the target.
    m_ids.Inserted();
    if (!m_idsCarried) {
        // A row the flush did not write is not in the target: the copy cannot go on as if.
        hr = Flush();
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT RowsCopy::Flush() {
    const HRESULT hr = m_insert->Flush();
    if (FAILED(hr)) {
        m_flushFailed = true;
        return hr;
    }
    m_ids.Flushed();
    return S_OK;
}

HRESULT RowsCopy::Progress() {
    ++m_inserted;
    if (!m_progressor) return S_OK;
    // With 95 rows and a step of 9 the bar moves on rows 9, 18 and so on up to 90. The cancel
    // button is read at these moments only, after the row has been inserted.
    if (m_inserted % m_step == 0) {
        m_progressor->Step();
        VARIANT_BOOL cancelled = VARIANT_FALSE;
        m_progressor->get_Cancelled(&cancelled);
        if (cancelled == VARIANT_TRUE) return E_ABORT;
    }
    // Covers the remainder in single steps: 95 - 95 % 9 is 90, so rows 91 to 95 add 1 each and the
    // bar ends at 95.
    if (m_inserted > m_expected - m_expected % m_step) {
        m_progressor->put_StepValue(1);
        m_progressor->Step();
    }
    return S_OK;
}

HRESULT RowsCopy::Fail(HRESULT hr) {
    if (m_transaction && m_transaction->IsStarted()) {
        // The transaction rolls back when the copy returns: none of its rows stays.
        m_ids.Drop(true);
        return hr;
    }
    // Writes what is pending (the rows inserted since the last flush), keeping the
    // failure's own error for the caller. After a failed flush nothing is pending: its
    // rows are lost.
    {
        com::ScopedErrorInfo keep;
        if (m_insert && !m_flushFailed && SUCCEEDED(m_insert->Flush())) m_ids.Flushed();
    }
    // Example for a target flushed at the end: five rows are inserted and the sixth fails in
    // CopyRow. If the flush above succeeds, five ids stay and the sixth leaves; if it fails,
    // m_written is still 0 and all six leave.
    m_ids.Drop(false);
    return hr;
}

}  // namespace

HRESULT CopyRowsFromSetOrCursor(IUnknown* rows, ITable* sourceTable, ITable* targetTable, IFIDSet* copiedIds,
                                IUnknown* progressor, IUnknown* rowCallback) {
    if (!rows || !sourceTable || !targetTable) return E_POINTER;
    // Lives on the stack, so the cursor, the transaction and the id column registration are all
    // let go when this returns.
    RowsCopy copy(sourceTable, targetTable, copiedIds);
    return copy.Run(rows, progressor, rowCallback);
}

HRESULT CopyRows(ISet* rows, ITable* sourceTable, ITable* targetTable, IFIDSet* copiedIds, IUnknown* progressor,
                 IUnknown* rowCallback) {
    return CopyRowsFromSetOrCursor(rows, sourceTable, targetTable, copiedIds, progressor, rowCallback);
}

HRESULT CopyRows(ICursor* rows, ITable* sourceTable, ITable* targetTable, IFIDSet* copiedIds, IUnknown* progressor,
                 IUnknown* rowCallback) {
    return CopyRowsFromSetOrCursor(rows, sourceTable, targetTable, copiedIds, progressor, rowCallback);
}

HRESULT AddRow(ITable* sourceTable, LONGLONG oid, ITable* targetTable, IUnknown* rowCallback) {
    if (!sourceTable || !targetTable) return E_POINTER;
    ComPtr<IRow> row;
    HRESULT hr = sourceTable->GetRow(oid, &row);
    if (FAILED(hr)) return hr;
    if (!row) return E_FAIL;
    ComPtr<ISet> set;
    hr = AfCreateInstance(CLSID_Set, set);
    if (FAILED(hr)) return hr;
    hr = set->Add(row);
    if (FAILED(hr)) return hr;
    // No id set is passed, so the row is copied even if an earlier call has copied it.
    hr = CopyRowsFromSetOrCursor(set, sourceTable, targetTable, nullptr, nullptr, rowCallback);
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace DataExtractionUtil
