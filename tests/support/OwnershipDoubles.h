// A dataset name whose class carries the ownership-based access control that a test
// chooses. The class stands in a real workspace, so the clause built for it can be run
// against the workspace's tables.
#pragma once

#include <string>

#include "platform/gdb/Names.h"
#include "platform/gdb/Workspace.h"

namespace testing_support {

struct OwnershipSetup {
    enum class Extension { None, WithoutControl, ControlOff, ControlOn };
    bool answersName = true;  // the dataset name answers IName
    bool isClass = true;      // the opened dataset answers the class catalog entry
    Extension extension = Extension::ControlOn;
    std::u16string ownerField = u"NAME";
    std::u16string realm;
};

ComPtr<IDatasetName> MakeOwnershipDatasetName(IWorkspace* workspace, const OwnershipSetup& setup);

}  // namespace testing_support
