// What the engines that create replicas answer and call: the settings a caller gives an
// engine, the events an engine sends its own sinks while it creates a replica, and the
// name of a mosaic dataset (the engine has no mosaic datasets; only the interface exists,
// so that a name can say it is one).
#pragma once

#include "platform/com/Unknown.h"

// The settings of a replica creation. The connection strings are held as given; a replica
// drops their secrets when they are put into it (platform/gdb/Replica.h).
struct QUORVEL_API IReplicaCreateImpl : IUnknown {
    static constexpr IID iid = MakeGuid("{0B7C52E1-6A4D-4F38-9D21-C53E8F07A914}");
    virtual HRESULT put_IsOutputTransportFile(VARIANT_BOOL transportFile) = 0;
    virtual HRESULT get_IsOutputTransportFile(VARIANT_BOOL* transportFile) = 0;
    virtual HRESULT put_ParentConnectionString(LPCOLESTR connection) = 0;
    // A new BSTR the caller frees.
    virtual HRESULT get_ParentConnectionString(BSTR* connection) = 0;
    virtual HRESULT put_ChildConnectionString(LPCOLESTR connection) = 0;
    virtual HRESULT get_ChildConnectionString(BSTR* connection) = 0;
    virtual HRESULT put_ResolveDatasetNameConflicts(VARIANT_BOOL resolve) = 0;
    virtual HRESULT get_ResolveDatasetNameConflicts(VARIANT_BOOL* resolve) = 0;
};

// The outgoing interface of a replica-creation engine: a status code, and an operation the
// engine has reached (0x40000: the child replica's document was written).
struct QUORVEL_API IReplicaCreationEvents : IUnknown {
    static constexpr IID iid = MakeGuid("{5435D16A-5AA0-427F-BDAD-24BD6AABF858}");
    virtual HRESULT OnStatus(LONG status) = 0;
    virtual HRESULT OnOperation(LONG operation) = 0;
};
inline constexpr LONG tavoReplicaOperationDataExported = 0x40000;

// Answered by the names of mosaic datasets.
struct QUORVEL_API IMosaicDatasetName : IUnknown {
    static constexpr IID iid = MakeGuid("{8911E302-D22B-42CB-B994-D3774B276460}");
};
