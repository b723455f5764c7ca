// The engine's side of controller datasets (ControllerDataset.h): the feature dataset's
// extension container, opening a controller dataset member, and the extended dataset type
// of a class.
#pragma once

#include <string>

#include "platform/gdb/ControllerDataset.h"
#include "platform/gdb/internal/ModelImpl.h"

namespace gdb {

// Answers IDatasetExtensionContainer for the feature dataset `outer` at `place`.
bool QueryDatasetExtensionContainer(IUnknown* outer, const DatasetPlace& place, REFIID riid, void** ppv);
// The controller dataset of that catalog name, opened in place's version (place.id is the
// feature dataset's id).
HRESULT OpenControllerDataset(const DatasetPlace& place, const std::u16string& name, IDataset** dataset);
// The type a class reports as its extended dataset type: tavoDTParcelFabric for a member
// class of a parcel fabric, else `type`.
HRESULT ExtendedDatasetType(Connection& db, LONGLONG classId, LONG& type);

}  // namespace gdb
