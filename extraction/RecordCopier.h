// Streaming records into one table of a replica. A replica-creation engine initialises a
// RecordCopier (or a RecordLoader) for a target table, hands it every record through
// InsertRecord and ends with CleanUp.
//
// RecordCopier maps target fields to source fields by name (an optional field map renames
// them), keeps object ids and GlobalIDs where the target's kind allows it, passes each row
// through an optional row converter, flushes its buffered insert cursor at the 1st, 1001st,
// 2001st... record, steps the progress sinks it was given (IStepProgressor sinks of a
// connection enumeration) after each record and stops with E_ABORT when one of them asks
// to, the record just inserted staying inserted.
//
// How ids travel, by the kind of the target's workspace:
//   - database server and mobile (".geodatabase"): the object-id and GlobalID columns are
//     registered for the load (where the kind registers id columns, their values are
//     kept), the ids are written as ordinary values, and the rows go through the cursor's
//     ordinary insert (one retry after the buffer's shape was set again); the registration
//     is undone at CleanUp.
//   - every other kind: the ids are set as the rows' identity and the rows inserted through
//     the direct insert. For the kinds that are not file-like (".mdb"), CleanUp writes the
//     row of the largest id loaded once more (delete, then insert the kept record), and only
//     when that row is still the table's newest: a row with a larger id that was there
//     before the load is never touched.
//
// Copies hold their own references to everything they share; the destructor releases the
// sinks and runs RecordCopier::CleanUp once more, which after a CleanUp does nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/BaseArray.h"
#include "platform/gdb/DatasetLoad.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/NameMapping.h"
#include "platform/gdb/Record.h"
#include "platform/gdb/StepProgressor.h"
#include "platform/gdb/Table.h"
#include "platform/ulmix/BString.h"

// RecordLoader::Init: the target can be neither edited nor loaded.
inline constexpr HRESULT LOAD_E_TARGET_NOT_WRITABLE = MakeHResult(0x80041354);

// (source field name, target field name) pairs.
using RecordFieldMap = std::vector<std::pair<std::u16string, std::u16string>>;

class QUORVEL_API RecordCopier {
public:
    // nameMappings (may be null) are handed to a row converter that Init creates.
    // std::bad_alloc when the sink array cannot be made.
    explicit RecordCopier(IEnumNameMapping* nameMappings = nullptr);
    RecordCopier(const RecordCopier& other);
    RecordCopier& operator=(const RecordCopier& other);
    virtual ~RecordCopier();

    // Copies the record into the target's row buffer and inserts it. E_POINTER for a null
    // record, E_UNEXPECTED before Init; E_ABORT when a progress sink asks to stop.
    virtual HRESULT InsertRecord(IRecord* record);
    // Flushes, rewrites the newest row where the kind needs it, undoes the id-column
    // registration and the load modes, and releases the cursor, buffer and kept record.
    // The argument is not used. A second CleanUp does nothing more.
    virtual HRESULT CleanUp(bool save);

    // Renaming used by the field matching: a target column found as the second text of a
    // pair (exactly, with case) is looked up in the source by the pair's first text. The
    // caller keeps the vector alive while the copier is initialised. S_OK.
    HRESULT SetFieldMap(const RecordFieldMap* fieldMap);
    // Replaces the held row converter (null: none).
    void SetSwizzler(IDataConvertProcess* swizzler);

    // Binds the copier to the target: id columns, kind, id-column registration, load
    // session and mode, the buffered insert cursor, the field matching (when sourceFields
    // are given; else SetSourceFields does it), the shape position and spatial reference,
    // and the row converter (a feature class that asks for row conversion gets a new one,
    // left out when it cannot be made or does not take name mappings). connections: an
    // IEnumConnections of progress sinks, or null. E_POINTER for a null target; a target
    // or workspace without a side this needs: E_NOINTERFACE; else the first failure.
    HRESULT Init(ITable* target, IFields* sourceFields, IUnknown* connections);
    // The object-id and GlobalID field names and positions of the target. E_POINTER for
    // a null target, else S_OK.
    HRESULT InitIDColumns(ITable* target);
    // Holds the target and its row buffer, the key positions of a relationship table, and
    // begins the load session.
    HRESULT Init(ITable* target);
    // Replaces the progress sinks by the IStepProgressor sinks of the connections (an
    // IEnumConnections; anything else gives none). S_OK.
    HRESULT Init(IUnknown* connections);
    // Matches the target's fields to these. E_POINTER for null; E_UNEXPECTED before Init.
    HRESULT SetSourceFields(IFields* sourceFields);
    // The first geometry field and its position: S_OK; S_FALSE with null and -1 when there
    // is none. E_POINTER for null arguments.
    HRESULT GetShapeField(IFields* fields, IField** field, LONG* position);

protected:
    HRESULT BuildFieldIndexes(IFields* targetFields, IFields* sourceFields);
    // The spatial reference given to copied shapes (that of the shape field of
    // shapeSource) and the target's shape position.
    HRESULT ReadShape(IFields* targetFields, IFields* shapeSource);
    // Steps every sink; E_ABORT when one asks to stop.
    HRESULT StepSinks();
    void ReleaseSinks();
    HRESULT InsertThroughCursor();

    ComPtr<ITable> m_targetTable;
    ComPtr<ICursor> m_insertCursor;
    ComPtr<IRowBuffer> m_rowBuffer;
    ComPtr<IRecord> m_keptRecord;
    LONGLONG m_maxObjectId = -1;
    BString m_oidFieldName;
    BString m_globalIdFieldName;
    LONG m_oidPosition = -1;
    LONG m_globalIdPosition = -1;
    LONG m_firstKeyPosition = -1;
    LONG m_secondKeyPosition = -1;
    LONG m_insertCount = 0;
    LONG m_shapePosition = -1;
    ComPtr<ISpatialReference> m_spatialReference;
    BaseArray<IStepProgressor*> m_progressSinks;  // each holds a reference
    BaseArray<LONG> m_fieldIndexes;
    ComPtr<IFIDSet> m_convertPositions;
    ComPtr<IEnumNameMapping> m_nameMappings;
    ComPtr<IDataConvertProcess> m_swizzler;
    bool m_serverOrMobileTarget = false;
    bool m_fileLikeTarget = false;
    const RecordFieldMap* m_fieldMap = nullptr;
};

// Loads records through explicit lists of input (source) and output (target) fields,
// inside an edit session of the target's workspace when the target is registered as
// versioned. Ids are never carried.
class QUORVEL_API RecordLoader : public RecordCopier {
public:
    RecordLoader();
    RecordLoader(const RecordLoader& other);
    RecordLoader(RecordLoader&& other);
    RecordLoader& operator=(const RecordLoader& other);
    RecordLoader& operator=(RecordLoader&& other);
    ~RecordLoader() override;

    // inputFields[i] (a source field) is loaded into outputFields[i] (a target field), for
    // each editable output field. A versioned target gets an edit session and an edit
    // operation when none is open. E_POINTER for null lists or target; E_FAIL when the two
    // lists differ in length; E_INVALIDARG when an output field is not in the target;
    // LOAD_E_TARGET_NOT_WRITABLE when the target can be neither edited nor loaded. On any
    // failure the edit operation and session Init started are undone.
    HRESULT Init(IFields* inputFields, IFields* outputFields, IFields* sourceFields, ITable* target,
                 IUnknown* connections);
    // A failing copy or insert ends the load: CleanUp(false) discards everything loaded.
    HRESULT InsertRecord(IRecord* record) override;
    // Ends the edit operation and session Init started, saving the edits when asked. The
    // first failure of either is returned (a save that failed is no success).
    HRESULT CleanUp(bool save) override;

protected:
    HRESULT BuildLoaderFieldIndexes(IFields* sourceFields, IFields* inputFields, IFields* outputFields,
                                    IFields* targetFields);
    // Aborts the edit operation and stops the edit session (without saving) that Init
    // started.
    void UndoEditing();

    VARIANT_BOOL m_startedEditing = VARIANT_FALSE;
    VARIANT_BOOL m_startedEditOperation = VARIANT_FALSE;
};
