// Description carriers: objects that hand a description the platform does not know (such
// as a layer's description, made by the code that builds a service) to the code that reads
// it back. A carrier answers IMemoryBlob: its raw data is the description's address with
// size 0 (there are no bytes to read), and it takes no bytes (ImportFromMemory answers
// E_NOTIMPL).
#pragma once

#include "platform/gdb/MemoryBlob.h"

// Frees a carried description; it must not throw.
using DescriptionDeleter = void (*)(void* description);

// A new carrier of description. When the carrier's last reference goes, deleter frees the
// description; with a null deleter the description stays its builder's, who keeps it alive
// while the carrier is in use. On failure nothing is carried and the description stays the
// caller's. E_POINTER for a null description or out pointer.
QUORVEL_API HRESULT CreateDescriptionCarrier(void* description, DescriptionDeleter deleter, IUnknown** carrier);
