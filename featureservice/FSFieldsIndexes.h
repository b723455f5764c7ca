// Field-index maps of layer rows: for each property of a layer's description, where it
// lies in the fields of a row, and where the geometry field lies. A map is computed once
// per row layout and read for every row of a cursor (platform/service/FieldsIndexes.h).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/service/FieldsIndexes.h"

struct IRow;
struct IRowBuffer;
struct ISQLSyntax;
struct IReplicaFileLog;
class FSGraphicFeatureClass;

namespace SynchronizeUtil {

// A new map of the description's properties in the buffer's fields. With the sub-fields
// text null, empty or "*", every property the row has (in property order; a property the
// row lacks is logged and left out) and the geometry field, which must be there (E_FAIL
// otherwise); else the properties and the geometry field named in the comma-separated
// list, in list order (an item in double quotes loses them; items that name no property,
// or a field the row lacks, are left out). A name that is not a field of the row is parsed
// as a qualified column name when a SQL syntax is given, falling back to the syntax of the
// description's workspace; a name neither parses fails with the parser's failure.
// E_POINTER for a null buffer, description or out-parameter, and for a description
// without table, workspace or workspace syntax. On failure the out-parameter is null.
QUORVEL_API HRESULT GetFieldsIndexes(IRowBuffer* rowBuffer, ISQLSyntax* sqlSyntax, FSGraphicFeatureClass* layer,
                                     const OLECHAR* subFields, IFSFieldsIndexes** fieldsIndexes);
// The same for a row (a row without its buffer side counts as none).
QUORVEL_API HRESULT GetFieldsIndexes(IRow* row, ISQLSyntax* sqlSyntax, FSGraphicFeatureClass* layer,
                                     const OLECHAR* subFields, IFSFieldsIndexes** fieldsIndexes);

// The column of a qualified field name under the syntax, else under the fallback syntax
// (the failures are written to the log, with the table name as third text). E_POINTER for
// a null syntax, fallback, name, log or out-parameter.
QUORVEL_API HRESULT ParseColumnNameUsingFallbackSqlSyntax(ISQLSyntax* sqlSyntax, ISQLSyntax* fallbackSqlSyntax,
                                                          BSTR fieldName, BSTR tableName, IReplicaFileLog* log,
                                                          BSTR* columnName);

}  // namespace SynchronizeUtil

// The maps of a copy from a source row to a destination row of one layer.
class QUORVEL_API FSFieldsIndexesPair {
public:
    FSFieldsIndexesPair() = default;
    // Copies share the maps; a move takes them over and leaves the source without.
    FSFieldsIndexesPair(const FSFieldsIndexesPair& other) = default;
    FSFieldsIndexesPair& operator=(const FSFieldsIndexesPair& other) = default;
    FSFieldsIndexesPair(FSFieldsIndexesPair&& other) noexcept = default;
    FSFieldsIndexesPair& operator=(FSFieldsIndexesPair&& other) noexcept = default;
    ~FSFieldsIndexesPair() = default;

    // Computes each map not yet there from its row (all fields); a map computed once stays.
    HRESULT Initialize(FSGraphicFeatureClass* layer, ISQLSyntax* destinationSqlSyntax, ISQLSyntax* sourceSqlSyntax,
                       IRow* destinationRow, IRow* sourceRow);
    // The maps themselves (no reference added); null until computed.
    IFSFieldsIndexes* GetDstFieldsIndexes() const { return m_destination.Get(); }
    IFSFieldsIndexes* GetSrcFieldsIndexes() const { return m_source.Get(); }

private:
    ComPtr<IFSFieldsIndexes> m_destination;
    ComPtr<IFSFieldsIndexes> m_source;
};
