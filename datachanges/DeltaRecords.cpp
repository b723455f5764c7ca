/*
 * Turns the caller's values into rows of a delta database's system tables. The values pass as
 * variants through Puts into a row buffer at schema positions fixed at build time, and the insert
 * that follows goes ahead only if all puts succeeded. Four of the writers do nothing but insert
 * through a cursor and buffer the caller keeps open. The dataset writer and the two data-change
 * writers can first try to update the generations of an existing row, and go on to insert when
 * none matches. The two data-change writers open their own cursor and therefore flush it
 * themselves.
 */
#include "datachanges/DeltaRecords.h"

#include "datachanges/DeltaSchema.h"
#include "platform/com/Guard.h"

#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/SqlQuote.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/String.h"
#include "platform/ulmix/Variant.h"
#include "platform/zendar/ConnectionInfo.h"
#include "platform/zendar/DeltaNames.h"
#include "platform/zendar/GDBReplicationUtil.h"

namespace DataChangesExporterUtil {

namespace {

// Field positions, taken from the schema of the system tables by name.
using schema::FieldPosition;
// Position 0 of this table is the object id, which no writer sets, so these run from 1 (parent
// connection) to 15 (sibling generation). Inserting a field into the schema moves them along
// without an edit here.
constexpr LONG dcParentConnectionInfo = FieldPosition(SysTableDataChanges, c_fnDataChangesParentConnectionInfo);
constexpr LONG dcParentReplicaID = FieldPosition(SysTableDataChanges, c_fnDataChangesParentReplicaID);
constexpr LONG dcReplicaGUID = FieldPosition(SysTableDataChanges, c_fnDataChangesReplicaGUID);
constexpr LONG dcReplicaModelType = FieldPosition(SysTableDataChanges, c_fnDataChangesReplicaModelType);
constexpr LONG dcReleaseMajor = FieldPosition(SysTableDataChanges, c_fnDataChangesReleaseMajor);
constexpr LONG dcReleaseMinor = FieldPosition(SysTableDataChanges, c_fnDataChangesReleaseMinor);
constexpr LONG dcReleaseBugfix = FieldPosition(SysTableDataChanges, c_fnDataChangesReleaseBugfix);
constexpr LONG dcSourceGenStart = FieldPosition(SysTableDataChanges, c_fnDataChangesSourceGenStart);
constexpr LONG dcSourceGenEnd = FieldPosition(SysTableDataChanges, c_fnDataChangesSourceGenEnd);
constexpr LONG dcTargetGeneration = FieldPosition(SysTableDataChanges, c_fnDataChangesTargetGeneration);
constexpr LONG dcReplicaState = FieldPosition(SysTableDataChanges, c_fnDataChangesReplicaState);
constexpr LONG dcReplicaMessageType = FieldPosition(SysTableDataChanges, c_fnDataChangesReplicaMessageType);
constexpr LONG dcSourceMyTime = FieldPosition(SysTableDataChanges, c_fnDataChangesSourceMyTime);
constexpr LONG dcServerGen = FieldPosition(SysTableDataChanges, c_fnDataChangesServerGen);
constexpr LONG dcServerSibGen = FieldPosition(SysTableDataChanges, c_fnDataChangesServerSibGen);
// The fields dataset and related-dataset records share lie in the related-datasets table.
constexpr LONG dsParentDB = FieldPosition(SysTableRelatedDatasets, c_fnDataChangesDatasetsParentDB);
constexpr LONG dsParentOwner = FieldPosition(SysTableRelatedDatasets, c_fnDataChangesDatasetsParentOwner);
constexpr LONG dsName = FieldPosition(SysTableRelatedDatasets, c_fnDataChangesDatasetsName);
constexpr LONG dsType = FieldPosition(SysTableRelatedDatasets, c_fnDataChangesDatasetsType);
// PutDatasetFields fills rows of both tables with one set of constants, so the four positions must
// agree. If the two tables are ever given separate field lists that differ here, the build stops
// instead of values landing in the wrong column.
static_assert(dsName == FieldPosition(SysTableDataChangesDatasets, c_fnDataChangesDatasetsName) &&
              dsType == FieldPosition(SysTableDataChangesDatasets, c_fnDataChangesDatasetsType) &&
              dsParentDB == FieldPosition(SysTableDataChangesDatasets, c_fnDataChangesDatasetsParentDB) &&
              dsParentOwner == FieldPosition(SysTableDataChangesDatasets, c_fnDataChangesDatasetsParentOwner));
// These four lie at positions 5 to 8, past the five fields of the related-datasets table. They
// must be looked up in the datasets table; asking for them in the other one would not build.
constexpr LONG dsTopoID = FieldPosition(SysTableDataChangesDatasets, c_fnDataChangesDatasetsTopoID);
constexpr LONG dsLayerId = FieldPosition(SysTableDataChangesDatasets, c_fnDataChangesDatasetsLayerId);
constexpr LONG dsLayerServerGen = FieldPosition(SysTableDataChangesDatasets, c_fnDataChangesDatasetsLayerServerGen);
constexpr LONG dsLayerServerSibGen = FieldPosition(SysTableDataChangesDatasets, c_fnDataChangesDatasetsLayerServerSibGen);
constexpr LONG deRecordsetClassID = FieldPosition(SysTableDataChangesDeltas, c_fnDataChangesDeltasRecordsetClassID);
constexpr LONG deChangeType = FieldPosition(SysTableDataChangesDeltas, c_fnDataChangesDeltasChangeType);
constexpr LONG deChangedDatasetID = FieldPosition(SysTableDataChangesDeltas, c_fnDataChangesDeltasChangedDatasetID);
// Position 0, which in the other system tables is the object id. Here it is an ordinary field, so
// it has a constant and WriteDataChangesTopologyRec must fill it.
constexpr LONG toID = FieldPosition(SysTableDataChangesTopologies, c_fnDataChangesTopologiesID);
constexpr LONG toDBName = FieldPosition(SysTableDataChangesTopologies, c_fnDataChangesTopologiesDBName);
constexpr LONG toOwner = FieldPosition(SysTableDataChangesTopologies, c_fnDataChangesTopologiesOwner);
constexpr LONG toName = FieldPosition(SysTableDataChangesTopologies, c_fnDataChangesTopologiesName);
constexpr LONG erObjectId = FieldPosition(SysTableDataChangesEditResults, c_fnDataChangesEditResultsObjectId);
constexpr LONG erObjectGuid = FieldPosition(SysTableDataChangesEditResults, c_fnDataChangesEditResultsObjectGuid);
constexpr LONG erObjectType = FieldPosition(SysTableDataChangesEditResults, c_fnDataChangesEditResultsObjectType);
constexpr LONG erSuccess = FieldPosition(SysTableDataChangesEditResults, c_fnDataChangesEditResultsSuccess);
constexpr LONG erCode = FieldPosition(SysTableDataChangesEditResults, c_fnDataChangesEditResultsCode);
constexpr LONG erDesc = FieldPosition(SysTableDataChangesEditResults, c_fnDataChangesEditResultsDesc);
constexpr LONG erChangeType = FieldPosition(SysTableDataChangesEditResults, c_fnDataChangesEditResultsChangeType);
constexpr LONG erSyncedDatasetId = FieldPosition(SysTableDataChangesEditResults, c_fnDataChangesEditResultsSyncedDatasetId);

// Equals the length the schema gives the description field of the edit-results table. Nothing ties
// the two numbers together, so change them together.
constexpr int c_descriptionLength = 255;
constexpr tavoReplicaMessageType c_messageTypeThatWaits = static_cast<tavoReplicaMessageType>(3);

// VT_NULL is the variant type for a database null; a variant that is merely empty (VT_EMPTY) is a
// different thing.
Variant Null() {
    Variant v;
    v.vt = VT_NULL;
    return v;
}

// For fields the schema declares as small integers. A value outside -32768 to 32767 does not fit
// VT_I2 and is turned down when Puts sees it, so callers need no range check of their own.
Variant SmallInteger(LONG value) { return Variant(value, VT_I2); }

// A text, or null for a null pointer.
Variant TextOrNull(const OLECHAR* text) { return text ? Variant(text) : Null(); }

// The decimal digits of a generation.
HRESULT GenerationText(LONGLONG generation, Variant& text) {
    // A 64-bit number takes at most 20 characters with its sign, so the text fits the 38 units the
    // schema gives generation fields.
    Variant value(generation);
    return text.ChangeType(VT_BSTR, &value);
}

// A generation as text, or null below 0.
HRESULT GenerationTextOrNull(LONGLONG generation, Variant& value) {
    // 0 is a real generation: 0 gives the text "0", while -1 gives null. Null counts as success,
    // so callers can put the result without a further test.
    if (generation < 0) {
        value = Null();
        return S_OK;
    }
    return GenerationText(generation, value);
}

// Puts values into a buffer in order; the first failing put ends the run.
class Puts {
public:
    // Keeps a plain pointer without a reference, so the buffer must outlive this object.
    explicit Puts(IRowBuffer* buffer) : m_buffer(buffer) {}
    // A VT_ERROR value (a number that did not fit its VARIANT type) fails with its code.
    Puts& operator()(LONG position, const VARIANT& value) {
        // Once m_hr holds a failure, later calls leave the buffer alone and the first code is
        // kept. That lets the writers list their puts without checking each one, as long as Result
        // is read before the row is used; InsertBuffer does that.
        if (SUCCEEDED(m_hr)) m_hr = value.vt == VT_ERROR ? value.scode : m_buffer->put_Value(position, value);
        return *this;
    }
    HRESULT Result() const { return m_hr; }

private:
    IRowBuffer* m_buffer;
    HRESULT m_hr = S_OK;
};

// The fields that dataset and related-dataset records share (the first five).
void PutDatasetFields(Puts& puts, const OLECHAR* parentDB, const OLECHAR* parentOwner, const OLECHAR* name,
                      int type) {
    // The caller's Puts is taken by reference, so a failure in here also stops the puts the caller
    // adds afterwards. Parent database and owner may be null in the schema and go through
    // TextOrNull; the name may not.
    puts(dsName, Variant(name));
    puts(dsParentDB, TextOrNull(parentDB));
    puts(dsParentOwner, TextOrNull(parentOwner));
    puts(dsType, Variant(static_cast<LONG>(type)));
}

// Shared last step of the writers. It is the one place where a failed put comes to light, and it
// returns before InsertRow, so a partly filled buffer does not become a row.
HRESULT InsertBuffer(ICursor* cursor, IRowBuffer* buffer, const Puts& puts, LONGLONG* newId) {
    if (FAILED(puts.Result())) return puts.Result();
    Variant id;
    HRESULT hr = cursor->InsertRow(buffer, &id);
    if (FAILED(hr)) return hr;
    // The id is optional. The row is already inserted at this point, so the conversion of its id
    // does not affect the result; -1 is set beforehand as the value for no id.
    if (newId) {
        *newId = -1;
        id.ToInt64(*newId);
    }
    return S_OK;
}

// The first `length` units of a text, one less where the cut would split a surrogate pair.
String CutText(const OLECHAR* text, int length) {
    String s(text);
    if (s.GetLength() <= length) return s;
    // For a 300-unit text and length 255 this looks at unit 254, the last one kept. If that is a
    // high surrogate (0xD800 to 0xDBFF), its partner would be cut off, so only 254 units are kept.
    // The length must be at least 1.
    const OLECHAR last = s.GetAt(length - 1);
    if (last >= 0xD800 && last <= 0xDBFF) --length;
    return s.Left(length);
}

// Updates the two generation fields of the first row of the table that matches the where
// clause. *updated becomes true when a row was found (and stays so when its update
// fails), false when none matched; *updatedOid gets the found row's object id.
HRESULT UpdateGenerationFields(IWorkspace* workspace, const OLECHAR* tableName, const OLECHAR* whereClause,
                               const OLECHAR* firstField, LONGLONG firstValue, const OLECHAR* secondField,
                               LONGLONG secondValue, bool* updated, LONGLONG* updatedOid) {
    ComPtr<IQueryFilter> filter;
    HRESULT hr = AfCreateInstance(CLSID_QueryFilter, filter);
    if (FAILED(hr)) return hr;
    // Asks the workspace for its table-opening interface; the pointer stays null when the
    // workspace does not offer it.
    ComPtr<IFeatureWorkspace> featureWorkspace(workspace);
    if (!featureWorkspace) return E_FAIL;
    ComPtr<ITable> table;
    if (FAILED(hr = featureWorkspace->OpenTable(tableName, &table))) return hr;
    if (FAILED(hr = filter->put_SubFields(u"*"))) return hr;
    if (FAILED(hr = filter->put_WhereClause(whereClause))) return hr;
    // Both texts are made before the update cursor is opened, so a failed conversion returns
    // without having touched the table.
    Variant firstText, secondText;
    if (FAILED(hr = GenerationText(firstValue, firstText))) return hr;
    if (FAILED(hr = GenerationText(secondValue, secondText))) return hr;

    ComPtr<ICursor> cursor;
    if (FAILED(hr = table->Update(filter, VARIANT_FALSE, &cursor))) return hr;
    // The fields are looked up by name in the cursor because this function serves two tables with
    // different layouts. An index still at -1 makes the matching put below be skipped.
    LONG firstIndex = -1, secondIndex = -1;
    cursor->FindField(firstField, &firstIndex);
    cursor->FindField(secondField, &secondIndex);

    ComPtr<IRow> row;
    hr = cursor->NextRow(&row);
    if (FAILED(hr)) return hr;
    // Running out of rows is a success code other than S_OK, which the FAILED test above lets
    // through. It is reported as "not updated" rather than as an error, because the callers answer
    // it by inserting a new record.
    if (hr != S_OK || !row) {
        *updated = false;
        return S_OK;
    }
    row->get_OID(updatedOid);
    if (firstIndex >= 0 && FAILED(hr = row->put_Value(firstIndex, firstText))) return hr;
    if (secondIndex >= 0 && FAILED(hr = row->put_Value(secondIndex, secondText))) return hr;
    *updated = true;
    return cursor->UpdateRow(row);
}

// "<GUID field> = '{<guid>}'", braces added only where missing, the text quoted as a literal.
HRESULT ReplicaGuidWhereClause(const OLECHAR* replicaGuid, String& where) {
    // Works on a copy, so the caller's text keeps its form. A GUID given with or without braces
    // leads to the same clause.
    String braced(replicaGuid);
    HRESULT hr = GDBReplicationUtil::AddGUIDBraces(braced);
    if (FAILED(hr)) return hr;
    where.Format(u"%s = %s", c_fnDataChangesReplicaGUID, gdb::QuoteLiteral(braced.view()));
    return S_OK;
}

// Update mode of the two data-change writers: *updated false when no record of the
// replica GUID was there to update.
HRESULT UpdateDataChangesRec(IWorkspace* workspace, const OLECHAR* replicaGuid, LONGLONG serverGen,
                             LONGLONG serverSibGen, bool* updated) {
    if (!workspace) return E_INVALIDARG;
    String where;
    HRESULT hr = ReplicaGuidWhereClause(replicaGuid, where);
    if (FAILED(hr)) return hr;
    // UpdateGenerationFields needs somewhere to put the row id, but data-change records hand none
    // back, so it is dropped here.
    LONGLONG oid = -1;
    return UpdateGenerationFields(workspace, c_tnDataChanges, where, c_fnDataChangesServerGen, serverGen,
                                  c_fnDataChangesServerSibGen, serverSibGen, updated, &oid);
}

// The insert cursor and a row buffer of a table, for a writer that opens the table itself.
HRESULT OpenInsert(ITable* table, ComPtr<ICursor>& cursor, ComPtr<IRowBuffer>& buffer) {
    if (!table) return E_POINTER;
    ComPtr<ITableWrite> write(table);
    if (!write) return E_NOINTERFACE;
    HRESULT hr = write->InsertCursor(VARIANT_TRUE, &cursor);
    if (FAILED(hr)) return hr;
    // A call that succeeds but yields no cursor or no buffer is turned into E_FAIL. After S_OK
    // both are set, which is why the two data-change writers use them without a test.
    if (!cursor) return E_FAIL;
    hr = table->CreateRowBuffer(&buffer);
    if (FAILED(hr)) return hr;
    return buffer ? S_OK : E_FAIL;
}

// The start of the two data-change writers: the update of an existing record in update
// mode (S_FALSE: done, nothing to insert), else the insert cursor and row buffer.
HRESULT BeginDataChangesRec(IWorkspace* workspace, ITable* table, const OLECHAR* replicaGuid, LONGLONG serverGen,
                            LONGLONG serverSibGen, bool update, ComPtr<ICursor>& cursor, ComPtr<IRowBuffer>& buffer) {
    if (update) {
        // The by-value flag changes its meaning here: it goes in as "update wanted" and comes back
        // as "a row was updated". When it comes back false, control falls through to OpenInsert.
        // The table is not looked at before that, so an update that finds its record also works
        // without one.
        HRESULT hr = UpdateDataChangesRec(workspace, replicaGuid, serverGen, serverSibGen, &update);
        if (FAILED(hr)) return hr;
        if (update) return S_FALSE;
    }
    return OpenInsert(table, cursor, buffer);
}

// Inserts the buffer and writes it out: the writer owns the cursor, so a failure to write
// is still the writer's to report.
HRESULT InsertAndFlush(ICursor* cursor, IRowBuffer* buffer, const Puts& puts) {
    HRESULT hr = InsertBuffer(cursor, buffer, puts, nullptr);
    return FAILED(hr) ? hr : cursor->Flush();
}

// The 8-byte value of a source time as a date; VT_DATE and VT_R8 as they are, other types
// converted, so that no pointer or partial value is read as a date.
HRESULT SourceTime(const VARIANT& time, Variant& date) {
    // A VT_DATE is itself a double counting days from 30 December 1899, so a VT_R8 can be taken
    // over unchanged: 2.5 means noon on 1 January 1900.
    if (time.vt == VT_DATE || time.vt == VT_R8) {
        // Frees whatever the variant held before; setting vt directly would lose track of it.
        date.Clear();
        date.vt = VT_DATE;
        date.date = time.vt == VT_DATE ? time.date : time.dblVal;
        return S_OK;
    }
    return date.ChangeType(VT_DATE, &time);
}

}  // namespace

// The error value is returned as a plain int, -2147467259, so a caller has to test for it. If it
// is passed on as a change type, it does not fit a small integer and the record writer fails
// instead of storing it.
int MapDataChangeTypeToValue(tavoDataChangeType changeType) {
    switch (changeType) {
        case tavoDataChangeTypeInsert: return 1;
        case tavoDataChangeTypeUpdate: return 2;
        case tavoDataChangeTypeDelete: return 3;
    }
    return E_FAIL;
}

// 0 is an ordinary result here, not an error code; it can be stored in a dataset record like 1 or
// 2.
int MapDatasetType(tavoDatasetType datasetType) {
    switch (datasetType) {
        case tavoDTFeatureClass: return 2;
        case tavoDTTable: return 1;
        default: return 0;
    }
}

// Update mode looks for a row by dataset type and layer id only; names, parents and topology id
// play no part in the match and stay as they are in a row that is found. They are used only when a
// row is inserted.
HRESULT WriteDataChangesDatasetsRec(ICursor* cursor, IRowBuffer* buffer, const OLECHAR* parentDB,
                                    const OLECHAR* parentOwner, const OLECHAR* name, int type, LONG topologyId,
                                    LONG layerId, LONGLONG layerServerGen, LONGLONG layerServerSibGen, bool update,
                                    IWorkspace* workspace, LONGLONG* newRecordId) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        if (update) {
            if (!workspace) return E_INVALIDARG;
            // Both values are numbers and need no quoting. Type 2 with layer 5 selects rows whose
            // type is 2 and whose layer id is 5.
            String where;
            where.Format(u"%s = %d AND %s = %d", c_fnDataChangesDatasetsType, type, c_fnDataChangesDatasetsLayerId,
                         layerId);
            LONGLONG id = -1;
            // The flag is overwritten with whether a row was found, as in BeginDataChangesRec;
            // false leads on to the insert below.
            HRESULT hr = UpdateGenerationFields(workspace, c_tnDataChangesDatasets, where,
                                                c_fnDataChangesDatasetsLayerServerGen, layerServerGen,
                                                c_fnDataChangesDatasetsLayerServerSibGen, layerServerSibGen, &update, &id);
            if (FAILED(hr)) return hr;
            if (update) {
                if (newRecordId) *newRecordId = id;
                return S_OK;
            }
        }
        // Checked only now because an update that found its row needs neither of them. A caller in
        // update mode should still pass both, since a missing row ends up here.
        if (!cursor || !buffer) return E_POINTER;
        Variant gen, sibGen;
        // Converted before the first put, so a failure here leaves the caller's buffer unchanged.
        HRESULT hr = GenerationTextOrNull(layerServerGen, gen);
        if (SUCCEEDED(hr)) hr = GenerationTextOrNull(layerServerSibGen, sibGen);
        if (FAILED(hr)) return hr;
        Puts puts(buffer);
        PutDatasetFields(puts, parentDB, parentOwner, name, type);
        // Nulls are put explicitly rather than skipped: the buffer may still hold the previous
        // record's values, and a skipped field would carry an old topology or layer id into this
        // row. Only -1 stands for "none"; other negative ids are stored as given.
        puts(dsTopoID, topologyId == -1 ? Null() : Variant(topologyId));
        puts(dsLayerId, layerId == -1 ? Null() : Variant(layerId));
        puts(dsLayerServerGen, gen);
        puts(dsLayerServerSibGen, sibGen);
        return InsertBuffer(cursor, buffer, puts, newRecordId);
    });
}

// None of the three fields may be null in the schema, so all are put for each record, which also
// replaces whatever a reused buffer held.
HRESULT WriteDataChangesDeltasRec(ICursor* cursor, IRowBuffer* buffer, LONG recordsetClassId, int changeType,
                                  LONGLONG changedDatasetId) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        if (!cursor || !buffer) return E_POINTER;
        Puts puts(buffer);
        puts(deRecordsetClassID, Variant(recordsetClassId));
        puts(deChangeType, SmallInteger(changeType));
        puts(deChangedDatasetID, Variant(changedDatasetId));
        return InsertBuffer(cursor, buffer, puts, nullptr);
    });
}

// The caller numbers the topologies itself; nothing here checks whether an id is already in the
// table.
HRESULT WriteDataChangesTopologyRec(ICursor* cursor, IRowBuffer* buffer, IRow*, const OLECHAR* dbName,
                                    const OLECHAR* owner, const OLECHAR* name, LONG id) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        if (!cursor || !buffer) return E_POINTER;
        Puts puts(buffer);
        puts(toName, Variant(name));
        puts(toDBName, TextOrNull(dbName));
        puts(toOwner, TextOrNull(owner));
        puts(toID, Variant(id));
        return InsertBuffer(cursor, buffer, puts, nullptr);
    });
}

HRESULT WriteRelatedDatasetRecord(ICursor* cursor, IRowBuffer* buffer, const OLECHAR* parentDB,
                                  const OLECHAR* parentOwner, const OLECHAR* name, int type, LONG* newRecordId) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        if (!cursor || !buffer) return E_POINTER;
        Puts puts(buffer);
        PutDatasetFields(puts, parentDB, parentOwner, name, type);
        LONGLONG id = -1;
        HRESULT hr = InsertBuffer(cursor, buffer, puts, &id);
        // InsertBuffer delivers a 64-bit id, which is narrowed to the 32 bits this interface
        // offers. The output is left untouched when the insert fails.
        if (SUCCEEDED(hr) && newRecordId) *newRecordId = static_cast<LONG>(id);
        return hr;
    });
}

HRESULT WriteDataChangesEditResultsRec(ICursor* cursor, IRowBuffer* buffer, LONGLONG objectId,
                                       const OLECHAR* objectGlobalId, LONG objectType, int success, LONG code,
                                       const OLECHAR* description, int changeType, LONG syncedDatasetId) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        if (!cursor || !buffer) return E_POINTER;
        Puts puts(buffer);
        puts(erObjectId, Variant(objectId));
        puts(erObjectGuid, Variant(objectGlobalId));
        puts(erObjectType, Variant(objectType));
        puts(erSuccess, SmallInteger(success));
        puts(erCode, Variant(code));
        // Cut to what the field can hold, so a long message does not stand in the way of recording
        // the result.
        puts(erDesc, Variant(CutText(description, c_descriptionLength)));
        puts(erChangeType, SmallInteger(changeType));
        puts(erSyncedDatasetId, Variant(syncedDatasetId));
        return InsertBuffer(cursor, buffer, puts, nullptr);
    });
}

// When update mode finds the record, only its two server generations change and all other
// arguments apart from the GUID and workspace go unused. Otherwise a full record is built and
// flushed before returning.
HRESULT WriteDataChangesRec(ITable* table, IWorkspaceName* parentWorkspace, LONG parentReplicaId,
                            const OLECHAR* replicaGuid, int modelType, LONG releaseMajor, LONG releaseMinor,
                            LONG releaseBugfix, LONG sourceGenStart, LONG sourceGenEnd, LONG targetGeneration,
                            tavoReplicaState state, tavoReplicaMessageType messageType, VARIANT sourceTime,
                            LONGLONG serverGen, LONGLONG serverSibGen, bool update, IWorkspace* workspace) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        ComPtr<ICursor> cursor;
        ComPtr<IRowBuffer> buffer;
        HRESULT hr =
            BeginDataChangesRec(workspace, table, replicaGuid, serverGen, serverSibGen, update, cursor, buffer);
        // S_FALSE means the update has done the whole job. It is turned into S_OK, so the caller
        // cannot tell an update from an insert by the result.
        if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
        BString connection;
        // Fetched only once an insert is certain. The text is not shortened here; room for one
        // over 255 units has to be made when CreateSystemTables creates the table.
        if (FAILED(hr = GDBReplicationUtil::GetConnectionInfo(parentWorkspace, VARIANT_FALSE, &connection))) return hr;
        // Both conditions must hold: type 3 with any state other than "sending data" keeps its
        // state, and so does "sending data" with any other message type.
        const tavoReplicaState stored =
            messageType == c_messageTypeThatWaits && state == tavoReplicaStateSendingData ? tavoReplicaStateWaitingForData
                                                                                          : state;
        Puts puts(buffer);
        puts(dcParentConnectionInfo, Variant(connection));
        puts(dcParentReplicaID, Variant(parentReplicaId));
        puts(dcReplicaGUID, Variant(replicaGuid));
        puts(dcReplicaModelType, SmallInteger(modelType));
        puts(dcReleaseMajor, Variant(releaseMajor));
        puts(dcReleaseMinor, Variant(releaseMinor));
        puts(dcReleaseBugfix, Variant(releaseBugfix));
        // The start decides for both ends of the range: with -1 neither field is put, otherwise
        // both are. Skipping is enough here, unlike in the dataset writer, because this buffer was
        // just created and holds no earlier record.
        if (sourceGenStart != -1) {
            puts(dcSourceGenStart, Variant(sourceGenStart));
            puts(dcSourceGenEnd, Variant(sourceGenEnd));
        }
        if (targetGeneration != -1) puts(dcTargetGeneration, Variant(targetGeneration));
        puts(dcReplicaState, SmallInteger(stored));
        puts(dcReplicaMessageType, SmallInteger(messageType));
        // The check of the earlier puts keeps the first error: without it, a time that cannot be
        // converted would return its own code and hide the put that failed before it.
        if (sourceTime.vt != VT_NULL && SUCCEEDED(puts.Result())) {
            Variant date;
            if (FAILED(hr = SourceTime(sourceTime, date))) return hr;
            puts(dcSourceMyTime, date);
        }
        Variant gen, sibGen;
        // 0 counts as a generation and is written as "0"; only negative values leave the field
        // unset.
        if (serverGen >= 0) {
            if (FAILED(hr = GenerationText(serverGen, gen))) return hr;
            puts(dcServerGen, gen);
        }
        if (serverSibGen >= 0) {
            if (FAILED(hr = GenerationText(serverSibGen, sibGen))) return hr;
            puts(dcServerSibGen, sibGen);
        }
        return InsertAndFlush(cursor, buffer, puts);
    });
}

// The sibling generation matters only in update mode, where it is passed on to the existing
// record; the insert below leaves it out.
HRESULT WriteDeltaSqliteDataChangesRec(IWorkspace* workspace, ITable* table, const OLECHAR* replicaGuid,
                                       LONGLONG serverGen, LONGLONG serverSibGen, bool update) {
    return com::Guard(c_iidDeltaDatabase, [&]() -> HRESULT {
        ComPtr<ICursor> cursor;
        ComPtr<IRowBuffer> buffer;
        HRESULT hr =
            BeginDataChangesRec(workspace, table, replicaGuid, serverGen, serverSibGen, update, cursor, buffer);
        if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
        // Stored in the braced form that ReplicaGuidWhereClause searches for, so a later update
        // finds this record whichever form of the GUID it is given.
        String braced(replicaGuid);
        if (FAILED(hr = GDBReplicationUtil::AddGUIDBraces(braced))) return hr;
        Variant gen;
        if (FAILED(hr = GenerationText(serverGen, gen))) return hr;
        Puts puts(buffer);
        puts(dcReplicaGUID, Variant(braced));
        puts(dcServerGen, gen);
        return InsertAndFlush(cursor, buffer, puts);
    });
}

}  // namespace DataChangesExporterUtil
