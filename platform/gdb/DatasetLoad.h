// What a bulk load (the record copier and loader of replica creation) asks of its target
// class. Every table, feature class and relationship class with a table of the engine
// answers these interfaces.
//   - Load-only mode {C3BFF943}: a flag of the open class object that a loader sets while
//     it writes and clears when it ends; the engine writes the same way in both modes (it
//     has no index or check to suspend), so the flag only tells that a load is running.
//   - Load session {564C2F7D}: a begin/end pair around one load. Ending a session that is
//     not open does nothing (S_FALSE), so a loader may end twice.
//   - Row conversion {C5BBE252}: whether the class asks loaders to pass its rows through a
//     row converter; a flag of the catalog, VARIANT_FALSE until set.
//   - Row converter {CC3350AA}: what a loader passes the rows of such a class through. The
//     engine has no converter of its own (the class is not registered); a module that
//     converts rows registers one.
//   - Can edit {2840C37D} and can load {448C5D21}: whether the class's rows can be written
//     now. Both are VARIANT_FALSE for a class of a read-only workspace (one whose database
//     file grants no write permission, which the engine then opens read-only) and for a
//     deleted class.
#pragma once

#include "platform/com/Unknown.h"

struct ITable;
struct IRowBuffer;
struct IEnumNameMapping;

struct QUORVEL_API ILoadOnlyMode : IUnknown {
    static constexpr IID iid = MakeGuid("{C3BFF943-E069-11D1-AA82-00C04FA37585}");
    virtual HRESULT get_LoadOnlyMode(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_LoadOnlyMode(VARIANT_BOOL on) = 0;
};

struct QUORVEL_API ILoadSession : IUnknown {
    static constexpr IID iid = MakeGuid("{564C2F7D-7BD3-4CE0-BEA2-2379CBB3F948}");
    // S_FALSE when a session is open already (it stays the one session).
    virtual HRESULT BeginLoad() = 0;
    // S_FALSE when no session is open.
    virtual HRESULT EndLoad() = 0;
    virtual HRESULT get_IsLoading(VARIANT_BOOL* loading) = 0;
};

struct QUORVEL_API IRowConversionRequest : IUnknown {
    static constexpr IID iid = MakeGuid("{C5BBE252-8284-4D1C-A344-E39441305360}");
    virtual HRESULT get_RequiresRowConversion(VARIANT_BOOL* required) = 0;
    virtual HRESULT put_RequiresRowConversion(VARIANT_BOOL required) = 0;
};

struct QUORVEL_API IDatasetEditInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{2840C37D-0513-11D4-9FA7-00C04F6BDF0C}");
    // Whether an edit session of the class's workspace is open.
    virtual HRESULT get_IsBeingEdited(VARIANT_BOOL* edited) = 0;
    virtual HRESULT get_CanEdit(VARIANT_BOOL* canEdit) = 0;
};

struct QUORVEL_API IDatasetLoadInfo : IUnknown {
    static constexpr IID iid = MakeGuid("{448C5D21-9746-11D1-89E2-006097AFF44E}");
    virtual HRESULT get_CanLoad(VARIANT_BOOL* canLoad) = 0;
};

QUORVEL_API inline constexpr CLSID CLSID_DataConvertProcess = MakeGuid("{CC3350AA-C78A-4018-BC88-3192EB310C38}");

// A row converter: told the table it writes into, then handed each filled row buffer
// before the buffer is inserted, which it may change.
struct QUORVEL_API IDataConvertProcess : IUnknown {
    static constexpr IID iid = MakeGuid("{5E0C8A4B-2F61-4D7A-9B3E-8C14D2A7F605}");
    virtual HRESULT putref_TargetTable(ITable* target) = 0;
    virtual HRESULT ProcessBuffer(IRowBuffer* buffer) = 0;
};

// The name mappings of the replica a converter's rows belong to.
struct QUORVEL_API IDataConvertNameMappings : IUnknown {
    static constexpr IID iid = MakeGuid("{1DD0C4E2-6B18-4869-B403-3A44205F600C}");
    virtual HRESULT putref_NameMappings(IEnumNameMapping* mappings) = 0;
};
