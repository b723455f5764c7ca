/*
 * Writes records one by one into a target table through a reused row buffer and an insert cursor.
 * RecordCopier is set up with the target, the source fields and the progress sinks, builds an
 * array that gives for each target field its source position, and then copies, converts and
 * inserts each record; CleanUp flushes and takes back the load state that Init set. RecordLoader
 * shares this state but maps chosen field pairs and wraps the load in an edit session where the
 * target is versioned. In both, Init has to succeed before InsertRecord, and CleanUp comes last.
 */
#include "extraction/RecordCopier.h"

#include <cstring>

#include "extraction/RecordCopy.h"
#include "extraction/internal/NewestRow.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Guard.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/SqlSyntax.h"
#include "platform/gdb/Version.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/Geometry.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/FdaCoreUtil.h"

namespace {

constexpr REFIID c_iid = IRecord::iid;

HRESULT WorkspaceOf(ITable* table, ComPtr<IWorkspace>& workspace) {
    ComPtr<IDataset> dataset(table);
    if (!dataset) return E_NOINTERFACE;
    if (HRESULT hr = dataset->get_Workspace(&workspace); FAILED(hr)) return hr;
    // A call that succeeds without giving a workspace counts as a failure, so callers may use the
    // pointer after S_OK.
    return workspace ? S_OK : E_NOINTERFACE;
}

// The class id of the factory behind the table's workspace.
HRESULT FactoryClassOf(ITable* table, CLSID& clsid) {
    ComPtr<IWorkspace> workspace;
    if (HRESULT hr = WorkspaceOf(table, workspace); FAILED(hr)) return hr;
    ComPtr<IWorkspaceFactory> factory;
    if (HRESULT hr = workspace->get_WorkspaceFactory(&factory); FAILED(hr)) return hr;
    ComPtr<IClassIDValue> classId(factory.Get());
    if (!classId) return E_NOINTERFACE;
    return classId->GetClassID(&clsid);
}

bool SameClass(const CLSID& a, const CLSID& b) { return std::memcmp(&a, &b, sizeof(CLSID)) == 0; }

HRESULT FieldPosition(ITable* table, const BString& name, LONG* position) {
    *position = -1;
    // A class that names no such field is no error: the position stays -1 and the result is S_OK.
    if (name.view().empty()) return S_OK;
    return table->FindField(name, position);
}

// Refills the array with -1 for each of count positions.
HRESULT Unmapped(BaseArray<LONG>& indexes, LONG count) {
    indexes = BaseArray<LONG>();
    for (LONG i = 0; i < count; ++i)
        if (!indexes.Add(-1)) return com::OutOfMemory(c_iid);
    return S_OK;
}

// Sets the buffer's shape again (after signalling it changed), for one more insert; false
// when the buffer has no shape to set.
bool ReapplyShape(IRowBuffer* buffer) {
    ComPtr<IFeatureBuffer> feature(buffer);
    ComPtr<IFeatureShapeSetter> setter(buffer);
    if (!feature || !setter) return false;
    ComPtr<IGeometry> shape;
    if (FAILED(feature->get_Shape(&shape))) return false;
    if (ComPtr<IGeometryChanged> changed(shape.Get()); changed) changed->Changed();
    return SUCCEEDED(setter->SetShape(shape));
}

// The array holds bare pointers, so a copy of it needs a reference per entry, which ReleaseSinks
// gives back.
void AddRefAll(BaseArray<IStepProgressor*>& sinks) {
    for (IStepProgressor* sink : sinks) sink->AddRef();
}

}  // namespace

// --- RecordCopier ---

RecordCopier::RecordCopier(IEnumNameMapping* nameMappings) : m_nameMappings(nameMappings) {}

// Every member is copied by the assignment.
RecordCopier::RecordCopier(const RecordCopier& other) : RecordCopier(nullptr) { *this = other; }

RecordCopier& RecordCopier::operator=(const RecordCopier& other) {
    // Without this test, self-assignment would release the sinks before new references to them are
    // taken.
    if (this == &other) return *this;
    // Both arrays are copied first, so that a copy that runs out of memory changes nothing.
    BaseArray<IStepProgressor*> sinks(other.m_progressSinks);
    BaseArray<LONG> indexes(other.m_fieldIndexes);
    ReleaseSinks();
    m_progressSinks = sinks;
    AddRefAll(m_progressSinks);
    m_fieldIndexes = indexes;
    // The pointers are shared, not duplicated: both objects then write through the same cursor and
    // the same row buffer.
    m_targetTable = other.m_targetTable;
    m_insertCursor = other.m_insertCursor;
    m_rowBuffer = other.m_rowBuffer;
    m_keptRecord = other.m_keptRecord;
    m_maxObjectId = other.m_maxObjectId;
    m_oidFieldName = other.m_oidFieldName;
    m_globalIdFieldName = other.m_globalIdFieldName;
    m_oidPosition = other.m_oidPosition;
    m_globalIdPosition = other.m_globalIdPosition;
    m_firstKeyPosition = other.m_firstKeyPosition;
    m_secondKeyPosition = other.m_secondKeyPosition;
    m_insertCount = other.m_insertCount;
    m_shapePosition = other.m_shapePosition;
    m_spatialReference = other.m_spatialReference;
    m_convertPositions = other.m_convertPositions;
    m_nameMappings = other.m_nameMappings;
    m_swizzler = other.m_swizzler;
    m_serverOrMobileTarget = other.m_serverOrMobileTarget;
    m_fileLikeTarget = other.m_fileLikeTarget;
    m_fieldMap = other.m_fieldMap;
    return *this;
}

RecordCopier::~RecordCopier() {
    ReleaseSinks();
    // The qualified name picks this class's CleanUp, as a derived part is already gone by now. Its
    // result is lost here, so a caller who needs to know of a failed last flush calls CleanUp
    // before.
    RecordCopier::CleanUp(false);
}

void RecordCopier::ReleaseSinks() {
    for (IStepProgressor* sink : m_progressSinks) sink->Release();
    m_progressSinks = BaseArray<IStepProgressor*>();
}

// Only the pointer is stored, so the map has to outlive its use. BuildFieldIndexes reads it, so it
// must be set before Init or SetSourceFields to have an effect.
HRESULT RecordCopier::SetFieldMap(const RecordFieldMap* fieldMap) {
    m_fieldMap = fieldMap;
    return S_OK;
}

// To be called before the three-argument Init, which gives the converter its target table. For a
// target that requires row conversion that Init replaces or drops it, and CleanUp lets go of it.
void RecordCopier::SetSwizzler(IDataConvertProcess* swizzler) { m_swizzler = swizzler; }

// Failures to find a column are not reported; they leave -1, which the rest of the class reads as
// a target without that column.
HRESULT RecordCopier::InitIDColumns(ITable* target) {
    if (!target) return E_POINTER;
    return com::Guard(c_iid, [&]() -> HRESULT {
        m_oidFieldName = BString();
        m_globalIdFieldName = BString();
        m_oidPosition = m_globalIdPosition = -1;
        if (SUCCEEDED(target->get_OIDFieldName(&m_oidFieldName))) FieldPosition(target, m_oidFieldName, &m_oidPosition);
        if (ComPtr<IClassGlobalID> globalId(target); globalId) {
            VARIANT_BOOL has = VARIANT_TRUE;  // unwritten counts as having one
            globalId->get_HasGlobalID(&has);
            if (has == VARIANT_TRUE && SUCCEEDED(globalId->get_GlobalIDFieldName(&m_globalIdFieldName)))
                FieldPosition(target, m_globalIdFieldName, &m_globalIdPosition);
        }
        return S_OK;
    });
}

HRESULT RecordCopier::Init(ITable* target) {
    if (!target) return E_POINTER;
    return com::Guard(c_iid, [&]() -> HRESULT {
        // Set first, since BuildFieldIndexes and CleanUp reach the target through this member.
        m_targetTable = target;
        if (HRESULT hr = target->CreateRowBuffer(&m_rowBuffer); FAILED(hr)) return hr;
        m_firstKeyPosition = m_secondKeyPosition = -1;
        // A target that is itself a relationship class gets the positions of its two foreign keys;
        // with any other target CopyRecord receives -1 for both.
        if (ComPtr<IRelationshipClass> relationship(target); relationship) {
            BString first, second;
            if (HRESULT hr = relationship->get_OriginForeignKey(&first); FAILED(hr)) return hr;
            if (HRESULT hr = relationship->get_DestinationForeignKey(&second); FAILED(hr)) return hr;
            if (HRESULT hr = FieldPosition(target, first, &m_firstKeyPosition); FAILED(hr)) return hr;
            if (HRESULT hr = FieldPosition(target, second, &m_secondKeyPosition); FAILED(hr)) return hr;
        }
        // Paired with EndLoad in CleanUp; a target without the interface is loaded without a
        // session.
        if (ComPtr<ILoadSession> session(target); session) session->BeginLoad();
        return S_OK;
    });
}

HRESULT RecordCopier::Init(IUnknown* connections) {
    ReleaseSinks();
    ComPtr<IEnumConnections> list(connections);
    if (!list) return S_OK;
    CONNECTDATA data{};
    ULONG fetched = 0;
    // Next hands over a reference with each sink. Attach takes it without adding one, so a sink
    // that is no IStepProgressor is released at the end of the turn.
    while (list->Next(1, &data, &fetched) == S_OK && fetched == 1) {
        ComPtr<IUnknown> sink;
        sink.Attach(data.pUnk);
        ComPtr<IStepProgressor> progress(sink.Get());
        // Added before Detach, so that a failed Add still leaves the reference with the smart
        // pointer.
        if (progress && !m_progressSinks.Add(progress.Get())) return com::OutOfMemory(c_iid);
        if (progress) progress.Detach();  // the array holds the reference now
    }
    return S_OK;
}

// The order of the steps counts: the id columns are needed for registration, the target member for
// the field mapping, and load-only mode is set before the cursor is opened.
HRESULT RecordCopier::Init(ITable* target, IFields* sourceFields, IUnknown* connections) {
    if (!target) return E_POINTER;
    return com::Guard(c_iid, [&]() -> HRESULT {
        if (HRESULT hr = InitIDColumns(target); FAILED(hr)) return hr;
        CLSID factory{};
        if (HRESULT hr = FactoryClassOf(target, factory); FAILED(hr)) return hr;
        // The two flags choose the later path: server and mobile targets insert through the
        // ordinary cursor call, the others through InsertRowKeepingIds. File-like targets are
        // among the others but skip the rewriting of the newest row in CleanUp.
        m_serverOrMobileTarget = SameClass(factory, CLSID_SdeWorkspaceFactory) || SameClass(factory, CLSID_SqliteWorkspaceFactory);
        m_fileLikeTarget = SameClass(factory, CLSID_FileGDBWorkspaceFactory) || SameClass(factory, CLSID_FileLikeWorkspaceFactory);
        m_maxObjectId = -1;
        m_keptRecord = nullptr;
        m_insertCount = 0;
        // Registration happens only with an object id column, and CleanUp tests the same
        // conditions to undo it; change both together.
        if (m_serverOrMobileTarget && m_oidPosition >= 0) {
            ComPtr<IOIDColumnRegistration> oidRegistration(target);
            if (!oidRegistration) return E_NOINTERFACE;
            if (HRESULT hr = oidRegistration->RegisterOIDColumn(m_oidFieldName); FAILED(hr)) return hr;
            if (m_globalIdPosition >= 0) {
                ComPtr<IGlobalIDColumnRegistration> globalIdRegistration(target);
                if (!globalIdRegistration) return E_NOINTERFACE;
                if (HRESULT hr = globalIdRegistration->RegisterGlobalIDColumn(m_globalIdFieldName); FAILED(hr)) return hr;
            }
        }
        if (HRESULT hr = Init(target); FAILED(hr)) return hr;
        if (HRESULT hr = Init(connections); FAILED(hr)) return hr;
        if (m_fileLikeTarget || m_serverOrMobileTarget)
            if (ComPtr<ILoadOnlyMode> mode(target); mode)
                if (HRESULT hr = mode->put_LoadOnlyMode(VARIANT_TRUE); FAILED(hr)) return hr;
        ComPtr<ITableCursors> cursors(target);
        if (!cursors) return E_NOINTERFACE;
        if (HRESULT hr = cursors->InsertCursor(VARIANT_TRUE, &m_insertCursor); FAILED(hr)) return hr;
        ComPtr<IFields> targetFields;
        if (HRESULT hr = target->get_Fields(&targetFields); FAILED(hr)) return hr;
        // Without source fields the mapping is left for SetSourceFields, and the target's own
        // shape field supplies the spatial reference.
        if (sourceFields)
            if (HRESULT hr = BuildFieldIndexes(targetFields, sourceFields); FAILED(hr)) return hr;
        if (HRESULT hr = ReadShape(targetFields, sourceFields ? sourceFields : targetFields.Get()); FAILED(hr)) return hr;
        if (ComPtr<IRowConversionRequest> conversion(ComPtr<IFeatureClass>(target).Get()); conversion) {
            VARIANT_BOOL required = VARIANT_FALSE;
            if (SUCCEEDED(conversion->get_RequiresRowConversion(&required)) && required == VARIANT_TRUE) {
                ComPtr<IDataConvertProcess> created;
                AfCreateInstance(CLSID_DataConvertProcess, created);
                // A converter that cannot take the replica's name mappings is left out.
                ComPtr<IDataConvertNameMappings> mappings(created.Get());
                if (mappings && FAILED(mappings->putref_NameMappings(m_nameMappings))) mappings = nullptr;
                m_swizzler = mappings ? created : nullptr;
            }
        }
        if (m_swizzler)
            if (HRESULT hr = m_swizzler->putref_TargetTable(target); FAILED(hr)) return hr;
        return S_OK;
    });
}

// The two results may come from different lists: the spatial reference is that of the shape field
// in shapeSource, while the position is that of the target's shape field. A list without a shape
// field is no error and leaves null or -1.
HRESULT RecordCopier::ReadShape(IFields* targetFields, IFields* shapeSource) {
    m_spatialReference = nullptr;
    m_shapePosition = -1;
    ComPtr<IField> shape;
    LONG position = -1;
    HRESULT hr = GetShapeField(shapeSource, &shape, &position);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
        ComPtr<IGeometryDef> definition;
        if (SUCCEEDED(shape->get_GeometryDef(&definition)) && definition)
            definition->get_SpatialReference(&m_spatialReference);
    }
    hr = GetShapeField(targetFields, &shape, &m_shapePosition);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RecordCopier::SetSourceFields(IFields* sourceFields) {
    if (!sourceFields) return E_POINTER;
    // The target is known only after Init. Just the field positions are rebuilt here; the shape
    // position and spatial reference stay as Init read them.
    if (!m_targetTable) return E_UNEXPECTED;
    return com::Guard(c_iid, [&]() -> HRESULT {
        ComPtr<IFields> targetFields;
        if (HRESULT hr = m_targetTable->get_Fields(&targetFields); FAILED(hr)) return hr;
        return BuildFieldIndexes(targetFields, sourceFields);
    });
}

HRESULT RecordCopier::GetShapeField(IFields* fields, IField** field, LONG* position) {
    if (!fields || !field || !position) return E_POINTER;
    *field = nullptr;
    *position = -1;
    LONG count = 0;
    if (HRESULT hr = fields->get_FieldCount(&count); FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> candidate;
        if (HRESULT hr = fields->get_Field(i, &candidate); FAILED(hr)) return hr;
        // The first geometry field wins, and the caller owns the reference handed out. A field
        // whose type cannot be read is passed over, and S_FALSE says there was none.
        tavoFieldType type{};
        if (candidate && SUCCEEDED(candidate->get_Type(&type)) && type == tavoFieldTypeGeometry) {
            *field = candidate.Detach();
            *position = i;
            return S_OK;
        }
    }
    return S_FALSE;
}

// Goes through the target's fields and looks up each in the source, so the array is indexed by
// target position: a value of 2 at index 4 means that target field 4 takes source field 2.
HRESULT RecordCopier::BuildFieldIndexes(IFields* targetFields, IFields* sourceFields) {
    m_convertPositions = nullptr;
    LONG count = 0;
    if (HRESULT hr = targetFields->get_FieldCount(&count); FAILED(hr)) return hr;
    if (HRESULT hr = Unmapped(m_fieldIndexes, count); FAILED(hr)) return hr;
    ComPtr<IWorkspace> workspace;
    if (HRESULT hr = WorkspaceOf(m_targetTable, workspace); FAILED(hr)) return hr;
    ComPtr<ISQLSyntax> syntax(workspace.Get());
    if (!syntax) return E_NOINTERFACE;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (HRESULT hr = targetFields->get_Field(i, &field); FAILED(hr)) return hr;
        tavoFieldType type{};
        if (HRESULT hr = field->get_Type(&type); FAILED(hr)) return hr;
        // The FIDSet serves as a plain set of field positions. It is made at the first XML field
        // and stays null when there is none.
        if (type == tavoFieldTypeXML) {
            if (!m_convertPositions)
                if (HRESULT hr = AfCreateInstance(CLSID_FIDSet, m_convertPositions); FAILED(hr)) return hr;
            if (HRESULT hr = m_convertPositions->Add(i); FAILED(hr)) return hr;
        }
        BString name, column;
        if (HRESULT hr = field->get_Name(&name); FAILED(hr)) return hr;
        // Names may come qualified, and the source is searched by the bare column: owner.ZONE is
        // looked up as ZONE.
        if (HRESULT hr = syntax->ParseColumnName(name, nullptr, nullptr, nullptr, &column); FAILED(hr)) return hr;
        std::u16string lookup(column.view());
        // The map pairs source names with target names and is searched by the target's; the first
        // match ends the search. With the pair OLD_ZONE and ZONE, target field ZONE is looked up
        // as OLD_ZONE.
        if (m_fieldMap)
            for (const auto& [sourceName, targetName] : *m_fieldMap)
                if (targetName == lookup) {
                    lookup = sourceName;
                    break;
                }
        LONG position = -1;
        if (HRESULT hr = sourceFields->FindField(lookup.c_str(), &position); FAILED(hr)) return hr;
        m_fieldIndexes[i] = position;
    }
    return S_OK;
}

// The row is already inserted when this runs, so a cancel stops the load after it. Sinks behind
// the one that cancelled are not stepped, and one that gives no answer counts as going on.
HRESULT RecordCopier::StepSinks() {
    for (IStepProgressor* sink : m_progressSinks) {
        sink->Step();
        VARIANT_BOOL stop = VARIANT_FALSE;
        sink->get_Cancelled(&stop);
        if (stop == VARIANT_TRUE) return FdaCoreUtil::ChainError(E_ABORT, c_iid, nullptr);
    }
    return S_OK;
}

// The ordinary insert, once more after the buffer's shape was set again.
HRESULT RecordCopier::InsertThroughCursor() {
    HRESULT hr = m_insertCursor->InsertRow(m_rowBuffer, nullptr);
    if (SUCCEEDED(hr) || !ReapplyShape(m_rowBuffer)) return hr;
    return m_insertCursor->InsertRow(m_rowBuffer, nullptr);
}

HRESULT RecordCopier::InsertRecord(IRecord* record) {
    if (!record) return E_POINTER;
    if (!m_rowBuffer || !m_insertCursor) return E_UNEXPECTED;
    return com::Guard(c_iid, [&]() -> HRESULT {
        ComPtr<IRow> row(m_rowBuffer.Get());
        if (!row) return E_NOINTERFACE;
        // The third argument is true for the targets that are inserted with InsertRowKeepingIds
        // below, and false for those that go through the ordinary cursor call.
        if (HRESULT hr = DataExtractionUtil::CopyRecord(row, record, !m_serverOrMobileTarget, m_oidPosition,
                                                        m_globalIdPosition, m_fieldIndexes, m_convertPositions,
                                                        m_firstKeyPosition, m_secondKeyPosition, m_shapePosition,
                                                        m_spatialReference);
            FAILED(hr))
            return hr;
        if (m_swizzler)
            if (HRESULT hr = m_swizzler->ProcessBuffer(m_rowBuffer); FAILED(hr)) return hr;
        if (m_serverOrMobileTarget) {
            if (HRESULT hr = InsertThroughCursor(); FAILED(hr)) return hr;
        } else {
            // Ids travel as 64-bit values: a 32-bit reading would keep the wrong record.
            Variant oid;
            LONGLONG id = -1;
            // For ids 5, 9 and 7 the record with 9 is kept, and of equal ids the first. CleanUp
            // reads the record again, so it must still hold the same values then.
            if (m_oidPosition >= 0 && SUCCEEDED(m_rowBuffer->get_Value(m_oidPosition, &oid)) &&
                SUCCEEDED(oid.ToInt64(id)) && id > m_maxObjectId) {
                m_maxObjectId = id;
                m_keptRecord = record;
            }
            ComPtr<ICursorDirectInsert> direct(m_insertCursor.Get());
            if (!direct) return E_NOINTERFACE;
            if (HRESULT hr = direct->InsertRowKeepingIds(m_rowBuffer, nullptr); FAILED(hr)) return hr;
        }
        // The count is tested before it grows: flushes follow the first row, the 1001st, the
        // 2001st and so on.
        if (m_insertCount++ % 1000 == 0)
            if (HRESULT hr = m_insertCursor->Flush(); FAILED(hr)) return hr;
        return StepSinks();
    });
}

// Settles the rows first and the table's load state afterwards: flush, rewrite of the newest row,
// unregistering, load-only mode off, end of the session. The pointers and positions are cleared
// last because these steps use them; after that a further call finds no cursor to flush and no
// columns to unregister. The argument has no effect here.
HRESULT RecordCopier::CleanUp(bool) {
    return com::Guard(c_iid, [&]() -> HRESULT {
        // Rows still held by the cursor must reach the table before ReadMaxOID looks for the
        // largest id.
        if (m_insertCursor)
            if (HRESULT hr = m_insertCursor->Flush(); FAILED(hr)) return hr;
        if (!m_serverOrMobileTarget && !m_fileLikeTarget && m_keptRecord && m_rowBuffer && m_insertCursor) {
            // The newest row is written once more only while it is the kept record's: a row
            // with a larger id that was in the table before the load stays as it was.
            LONGLONG newest = -1;
            HRESULT hr = extraction::ReadMaxOID(m_targetTable, &newest);
            if (FAILED(hr)) return hr;
            // With 9 as the kept id, a table whose largest id is 9 gets that row again; if an
            // older row has 20, nothing is touched.
            if (hr == S_OK && newest == m_maxObjectId) {
                LONGLONG deleted = -1;
                // The old row goes before the same id is inserted again, otherwise two rows would
                // claim it.
                if (hr = DataExtractionUtil::DeleteMaxOIDRow(m_targetTable, &deleted); FAILED(hr)) return hr;
                ComPtr<IRow> row(m_rowBuffer.Get());
                if (!row) return E_NOINTERFACE;
                // Later records may have overwritten the buffer, so the kept one has to be copied
                // and converted anew.
                if (hr = DataExtractionUtil::CopyRecord(row, m_keptRecord, true, m_oidPosition, m_globalIdPosition,
                                                        m_fieldIndexes, m_convertPositions, m_firstKeyPosition,
                                                        m_secondKeyPosition, m_shapePosition, m_spatialReference);
                    FAILED(hr))
                    return hr;
                if (m_swizzler)
                    if (hr = m_swizzler->ProcessBuffer(m_rowBuffer); FAILED(hr)) return hr;
                ComPtr<ICursorDirectInsert> direct(m_insertCursor.Get());
                if (!direct) return E_NOINTERFACE;
                if (hr = direct->InsertRowKeepingIds(m_rowBuffer, nullptr); FAILED(hr)) return hr;
                // Written now, so that a failure is seen here and not lost when the cursor goes.
                if (hr = m_insertCursor->Flush(); FAILED(hr)) return hr;
            }
        }
        if (m_serverOrMobileTarget && m_oidPosition >= 0 && m_targetTable) {
            ComPtr<IOIDColumnRegistration> oidRegistration(m_targetTable.Get());
            if (!oidRegistration) return E_NOINTERFACE;
            if (HRESULT hr = oidRegistration->UnregisterOIDColumn(m_oidFieldName, VARIANT_FALSE); FAILED(hr)) return hr;
            if (m_globalIdPosition >= 0) {
                ComPtr<IGlobalIDColumnRegistration> globalIdRegistration(m_targetTable.Get());
                if (!globalIdRegistration) return E_NOINTERFACE;
                if (HRESULT hr = globalIdRegistration->UnregisterGlobalIDColumn(m_globalIdFieldName); FAILED(hr)) return hr;
            }
        }
        if ((m_fileLikeTarget || m_serverOrMobileTarget) && m_targetTable)
            if (ComPtr<ILoadOnlyMode> mode(m_targetTable.Get()); mode) mode->put_LoadOnlyMode(VARIANT_FALSE);
        if (ComPtr<ILoadSession> session(m_targetTable.Get()); session) session->EndLoad();
        m_rowBuffer = nullptr;
        m_keptRecord = nullptr;
        m_maxObjectId = -1;
        m_oidPosition = m_globalIdPosition = -1;
        m_swizzler = nullptr;
        m_insertCursor = nullptr;
        return S_OK;
    });
}

// --- RecordLoader ---

RecordLoader::RecordLoader() : RecordCopier(nullptr) {}
RecordLoader::RecordLoader(const RecordLoader& other) = default;
// Moving copies: the other object keeps its state.
RecordLoader::RecordLoader(RecordLoader&& other) : RecordLoader(static_cast<const RecordLoader&>(other)) {}
RecordLoader& RecordLoader::operator=(const RecordLoader& other) = default;
RecordLoader& RecordLoader::operator=(RecordLoader&& other) { return *this = static_cast<const RecordLoader&>(other); }
RecordLoader::~RecordLoader() = default;

// Takes back only what this load began, the operation before the session that contains it;
// VARIANT_FALSE drops the edits. Without an edit interface just the flags are cleared.
void RecordLoader::UndoEditing() {
    ComPtr<IWorkspace> workspace;
    WorkspaceOf(m_targetTable, workspace);
    if (ComPtr<IWorkspaceEdit> edit(workspace.Get()); edit) {
        if (m_startedEditOperation == VARIANT_TRUE) edit->AbortEditOperation();
        if (m_startedEditing == VARIANT_TRUE) edit->StopEditing(VARIANT_FALSE);
    }
    m_startedEditOperation = m_startedEditing = VARIANT_FALSE;
}

HRESULT RecordLoader::Init(IFields* inputFields, IFields* outputFields, IFields* sourceFields, ITable* target,
                           IUnknown* connections) {
    if (!target || !inputFields || !outputFields || !sourceFields) return E_POINTER;
    return com::Guard(c_iid, [&]() -> HRESULT {
        if (HRESULT hr = InitIDColumns(target); FAILED(hr)) return hr;
        if (HRESULT hr = RecordCopier::Init(target); FAILED(hr)) return hr;
        if (HRESULT hr = RecordCopier::Init(connections); FAILED(hr)) return hr;
        ComPtr<IWorkspace> workspace;
        if (HRESULT hr = WorkspaceOf(target, workspace); FAILED(hr)) return hr;
        ComPtr<IWorkspaceEdit> edit(workspace.Get());
        if (!edit) return E_NOINTERFACE;
        if (ComPtr<IVersionedObject> versioned(target); versioned) {
            VARIANT_BOOL registered = VARIANT_FALSE;
            if (SUCCEEDED(versioned->get_IsRegisteredAsVersioned(&registered)) && registered == VARIANT_TRUE) {
                // Starts as TRUE so that an unanswered question does not open a session. In a
                // session opened by someone else only the edit operation belongs to this load, and
                // m_startedEditing stays false.
                VARIANT_BOOL editing = VARIANT_TRUE;
                if (SUCCEEDED(edit->IsBeingEdited(&editing)) && editing == VARIANT_FALSE &&
                    edit->StartEditing(VARIANT_TRUE) == S_OK)
                    m_startedEditing = VARIANT_TRUE;
                if (edit->StartEditOperation() == S_OK) m_startedEditOperation = VARIANT_TRUE;
            }
        }
        // Whatever fails from here on leaves no edit session of this load open.
        HRESULT hr = [&]() -> HRESULT {
            // A target that offers no edit information counts as editable, one without load
            // information as not loadable; the load is refused only when both answers are no.
            VARIANT_BOOL canEdit = VARIANT_TRUE, canLoad = VARIANT_FALSE;
            if (ComPtr<IDatasetEditInfo> info(target); info) info->get_CanEdit(&canEdit);
            if (ComPtr<IDatasetLoadInfo> info(target); info) info->get_CanLoad(&canLoad);
            if (canEdit == VARIANT_FALSE && canLoad == VARIANT_FALSE)
                return FdaCoreUtil::ChainError(LOAD_E_TARGET_NOT_WRITABLE, c_iid, nullptr);
            if (HRESULT hr = target->Insert(VARIANT_TRUE, &m_insertCursor); FAILED(hr)) return hr;
            ComPtr<IFields> targetFields;
            if (HRESULT hr = target->get_Fields(&targetFields); FAILED(hr)) return hr;
            if (HRESULT hr = BuildLoaderFieldIndexes(sourceFields, inputFields, outputFields, targetFields); FAILED(hr))
                return hr;
            return ReadShape(targetFields, sourceFields);
        }();
        if (FAILED(hr)) {
            // The cursor is let go before the edit is undone, and InsertRecord then answers
            // E_UNEXPECTED for want of it.
            m_insertCursor = nullptr;
            UndoEditing();
        }
        return hr;
    });
}

HRESULT RecordLoader::BuildLoaderFieldIndexes(IFields* sourceFields, IFields* inputFields, IFields* outputFields,
                                              IFields* targetFields) {
    LONG inputs = 0, outputs = 0, count = 0;
    if (HRESULT hr = inputFields->get_FieldCount(&inputs); FAILED(hr)) return hr;
    if (HRESULT hr = outputFields->get_FieldCount(&outputs); FAILED(hr)) return hr;
    // The two lists are read in parallel, entry i of one belonging to entry i of the other, so
    // their lengths have to agree.
    if (inputs != outputs)
        return FdaCoreUtil::ChainError(E_FAIL, c_iid, u"The input and output field lists differ in length.");
    if (HRESULT hr = targetFields->get_FieldCount(&count); FAILED(hr)) return hr;
    if (HRESULT hr = Unmapped(m_fieldIndexes, count); FAILED(hr)) return hr;
    for (LONG i = 0; i < inputs; ++i) {
        ComPtr<IField> input, output;
        BString inputName, outputName;
        if (HRESULT hr = inputFields->get_Field(i, &input); FAILED(hr)) return hr;
        if (HRESULT hr = outputFields->get_Field(i, &output); FAILED(hr)) return hr;
        if (HRESULT hr = input->get_Name(&inputName); FAILED(hr)) return hr;
        if (HRESULT hr = output->get_Name(&outputName); FAILED(hr)) return hr;
        LONG sourcePosition = -1, targetPosition = -1;
        if (HRESULT hr = sourceFields->FindField(inputName, &sourcePosition); FAILED(hr)) return hr;
        if (HRESULT hr = targetFields->FindField(outputName, &targetPosition); FAILED(hr)) return hr;
        // The sides are treated differently: an unknown output field is an error, an unknown input
        // field just leaves -1.
        if (targetPosition < 0)
            return FdaCoreUtil::ChainError(E_INVALIDARG, c_iid, u"An output field is not a field of the target.");
        // Only the fields a load may write take values.
        VARIANT_BOOL editable = VARIANT_FALSE;
        if (HRESULT hr = output->get_Editable(&editable); FAILED(hr)) return hr;
        // If the input is field 2 of the source and the output is field 4 of the target, index 4
        // receives 2; a field that is not editable keeps -1.
        if (editable != VARIANT_FALSE) m_fieldIndexes[targetPosition] = sourcePosition;
    }
    return S_OK;
}

// A failed copy or insert gives up the load: CleanUp(false) ends a session begun by Init without
// saving. A cancel from StepSinks does not do this and leaves CleanUp to the caller.
HRESULT RecordLoader::InsertRecord(IRecord* record) {
    if (!record) return E_POINTER;
    if (!m_rowBuffer || !m_insertCursor) return E_UNEXPECTED;
    return com::Guard(c_iid, [&]() -> HRESULT {
        ComPtr<IRow> row(m_rowBuffer.Get());
        HRESULT hr = row ? DataExtractionUtil::CopyRecord(row, record, false, m_oidPosition, m_globalIdPosition,
                                                          m_fieldIndexes, m_convertPositions, m_firstKeyPosition,
                                                          m_secondKeyPosition, m_shapePosition, m_spatialReference)
                         : E_NOINTERFACE;
        if (SUCCEEDED(hr)) hr = m_insertCursor->InsertRow(m_rowBuffer, nullptr);
        if (FAILED(hr)) {
            CleanUp(false);
            return hr;
        }
        return StepSinks();
    });
}

HRESULT RecordLoader::CleanUp(bool save) {
    // Ends only the edit operation and session; flushing the cursor and EndLoad are left to the
    // base class's destructor.
    if (m_startedEditOperation != VARIANT_TRUE && m_startedEditing != VARIANT_TRUE) return S_OK;
    ComPtr<IWorkspace> workspace;
    if (HRESULT hr = WorkspaceOf(m_targetTable, workspace); FAILED(hr)) return hr;
    ComPtr<IWorkspaceEdit> edit(workspace.Get());
    if (!edit) return E_NOINTERFACE;
    HRESULT result = S_OK;
    // The operation must be closed before its session. A failure here does not keep the session
    // open: both steps are tried and the first error is returned.
    if (m_startedEditOperation == VARIANT_TRUE)
        if (HRESULT hr = edit->StopEditOperation(); FAILED(hr)) result = hr;
    if (m_startedEditing == VARIANT_TRUE)
        if (HRESULT hr = edit->StopEditing(save ? VARIANT_TRUE : VARIANT_FALSE); FAILED(hr) && SUCCEEDED(result))
            result = hr;
    return result;
}
