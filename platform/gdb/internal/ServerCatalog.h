// A geodatabase on a database server: its schema, the catalog inside it (the same tables
// and rows as the catalog of a SQLite workspace), its tables and the storage form of each
// field type on PostgreSQL:
//   object ids   bigint GENERATED ALWAYS AS IDENTITY (a sequence: ids are never reused)
//   GlobalIDs    uuid (16 bytes, compared without case; read back braced upper case)
//   GUIDs        uuid as well
//   dates        timestamp(3) without time zone (rounded to the millisecond, no time zone)
//   blobs, XML   bytea
//   geometries   ISO WKB in bytea
//   text         text, checked for its length in UTF-16 units by the engine
// Tables and columns on the server carry the engine's name with A-Z folded to a-z, the form
// PostgreSQL gives unquoted names, so that a caller's clause names fields without regard to
// case as on SQLite; the catalog keeps each name as it was given.
#pragma once

#include <string>
#include <string_view>

#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/Catalog.h"
#include "platform/gdb/internal/ServerConnection.h"

namespace gdb::server {

// True when the connection properties name a database server ("SERVER" or "INSTANCE"
// given and not blank): the database-server kind then opens on PostgreSQL.
bool NamesServer(IPropertySet* connection);

// The address the properties give: "SERVER" (a host, or the folder of the server's socket),
// "INSTANCE" (the port, digits only), "DATABASE", "USER", "PASSWORD", and "GEODATABASE" (the
// geodatabase's schema; the database's name when absent, else `geodatabase` when given).
// E_INVALIDARG with error info for a property of the wrong form.
HRESULT ReadAddress(IPropertySet* connection, std::u16string_view geodatabase, ServerAddress& out);

// The connection properties a workspace keeps and hands out: the caller's, without a
// password or any other secret.
HRESULT PublicProperties(IPropertySet* connection, IPropertySet** out);

// The name a dataset or field has on the server.
std::u16string StorageName(std::u16string_view name);

// Creates the geodatabase's schema with its catalog, all or nothing; GDB_E_WORKSPACE_EXISTS
// when the schema exists. Error info set.
HRESULT CreateGeodatabase(ServerConnection& db, const std::string& geodatabase);
// S_OK when the schema holds a geodatabase; GDB_E_NOT_A_WORKSPACE (error info set) when not.
HRESULT VerifyGeodatabase(ServerConnection& db, const std::string& geodatabase);
// Drops the geodatabase's schema and everything in it.
HRESULT DropGeodatabase(ServerConnection& db, const std::string& geodatabase);

// The server's name of a dataset's table: owner-qualified names live in the owner's schema
// ("owner"."table"), the others in the geodatabase's own (on the connection's path).
std::u16string TableName(const TableDef& def);
// The statement that makes the server table of a dataset, its fields in order; the schema of
// an owner is made first with CreateOwnerSchema.
std::u16string CreateTableSql(const TableDef& def);
HRESULT CreateOwnerSchema(ServerConnection& db, std::u16string_view owner);
// The schemas a caller's clause may read: the geodatabase's and those of the owners of its
// datasets.
HRESULT ReadableSchemas(ServerConnection& db, const std::string& geodatabase, std::vector<std::string>& out);
// Writes a new dataset and its fields into the catalog; sets def.id.
HRESULT Insert(ServerConnection& db, TableDef& def);
// Reads the dataset of that name (without case); S_FALSE when there is none.
HRESULT Load(ServerConnection& db, std::u16string_view name, TableDef& def);

// Adds a value in field form (or VT_NULL) as the next parameter, in its server storage form.
// E_INVALIDARG with error info for a value the server cannot hold (text with a lone
// surrogate or U+0000), DISP_E_TYPEMISMATCH for a value of another kind.
HRESULT BindValue(ServerParameters& parameters, const FieldDef& field, const VARIANT& value);
// Reads a stored value into *out in field form; GDB_E_BAD_STORED_VALUE for one the engine
// did not write.
HRESULT ReadValue(const ServerResult& result, int row, int col, const FieldDef& field, bool oid64, VARIANT* out);

}  // namespace gdb::server

namespace gdb::server {

// The database-server kind's factory on a server. Create makes the geodatabase `name` (else
// the one the properties name) and hands back its name with the properties less their
// secrets; Open connects and checks that the properties name a geodatabase.
HRESULT CreateWorkspace(REFCLSID factory, IPropertySet* connection, std::u16string_view name, IWorkspaceName** out);
HRESULT OpenWorkspace(IPropertySet* connection, IWorkspace** out);

}  // namespace gdb::server
