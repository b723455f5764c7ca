// What the extensions of a workspace (Replica.h: the extensions a caller added to the open
// workspace) say about the datasets they own, and the workspace side that finds the owner
// of a dataset type.
#pragma once

#include "platform/gdb/GdbTypes.h"
#include "platform/gdb/NameMapping.h"

// Answered by an extension that owns datasets of some types.
struct QUORVEL_API IWorkspaceExtensionDatasetTypes : IUnknown {
    static constexpr IID iid = MakeGuid("{52469F9D-77E1-459F-89D0-D400B2E2495D}");
    virtual HRESULT OwnsDatasetType(tavoDatasetType type, VARIANT_BOOL* owns) = 0;
};

// Answered by an extension that counts the objects a name mapping of its datasets stands
// for (for progress).
struct QUORVEL_API IWorkspaceExtensionObjectCount : IUnknown {
    static constexpr IID iid = MakeGuid("{E2799535-5CC6-444A-A4A6-7E5ACFFC6614}");
    virtual HRESULT GetObjectCount(INameMapping* mapping, LONG* count) = 0;
};

// Answered by every workspace.
struct QUORVEL_API IWorkspaceExtensionContainer : IUnknown {
    static constexpr IID iid = MakeGuid("{5449C17C-F08A-4A7C-8BB3-554CDE0DDC4F}");
    // The first extension, in the order added, that owns the dataset type (any non-zero
    // answer of OwnsDatasetType; extensions that fail or do not answer are passed over),
    // with a reference; S_FALSE with null when none does. reserved: -1.
    virtual HRESULT FindExtensionByDatasetType(tavoDatasetType type, LONG reserved, IUnknown** extension) = 0;
};
