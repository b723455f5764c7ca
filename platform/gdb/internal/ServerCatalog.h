// A geodatabase on a database server: where it is (the connection properties), its schema
// (one per geodatabase, holding the registry of ServerTables.h and, through the engine, the
// catalog and every dataset's table) and the factory's side of creating and opening it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/gdb/PropertySet.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/Workspace.h"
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

// Creates the geodatabase's schema with its registry, all or nothing; GDB_E_WORKSPACE_EXISTS
// when the schema exists. Error info set.
HRESULT CreateGeodatabase(ServerConnection& db, const std::string& geodatabase);
// S_OK when the schema holds a geodatabase; GDB_E_NOT_A_WORKSPACE (error info set) when not.
HRESULT VerifyGeodatabase(ServerConnection& db, const std::string& geodatabase);
// Drops the geodatabase's schema and everything in it.
HRESULT DropGeodatabase(ServerConnection& db, const std::string& geodatabase);

// The database-server kind's factory on a server. Create makes the geodatabase `name` (else
// the one the properties name) with its registry, has `setUp` make the catalog (the schema
// is dropped again when it fails), and hands back its name with the properties less their
// secrets; Open reads the address and has `open` open it.
HRESULT CreateWorkspace(REFCLSID factory, IPropertySet* connection, std::u16string_view name,
                        const std::function<HRESULT(const ServerAddress&)>& setUp, IWorkspaceName** out);
HRESULT OpenWorkspace(IPropertySet* connection, const std::function<HRESULT(const ServerAddress&)>& open);

}  // namespace gdb::server
