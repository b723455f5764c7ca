// The connection text of a workspace, as a delta database records the workspace its
// changes come from.
#pragma once

#include "platform/com/Types.h"
#include "platform/ulmix/String.h"

struct IWorkspaceName;

namespace GDBReplicationUtil {

// The workspace's connection properties as "NAME=value" pairs joined by ";", in the order
// of its property set; withFactory VARIANT_TRUE puts "PROGID=<program id of the workspace
// factory>" first. Delta databases travel to other replicas and clients, so properties
// that hold secrets (a name containing PASSWORD, TOKEN or SECRET, in any case) are never
// part of the text, and neither are values without a text form. *info is a new BSTR the
// caller frees. E_POINTER for a null name or out pointer.
QUORVEL_API HRESULT GetConnectionInfo(IWorkspaceName* name, VARIANT_BOOL withFactory, BSTR* info);

// A connection string ("NAME=value" pairs joined by ";") without the pairs whose names hold
// PASSWORD, TOKEN or SECRET (in any case); blank pairs go too, the others keep their order
// and text.
QUORVEL_API String WithoutSecrets(const String& connection);

}  // namespace GDBReplicationUtil
