/*
 * Fills a class registry with the geodatabase classes, pairing class ids and ProgIDs with the
 * factories that create the objects. One entry point passes the caller's registry by reference
 * through several group functions and registers the remaining classes directly. It returns
 * nothing, so a caller gets no result to check from it.
 */
#include "platform/gdb/GdbRegistration.h"

#include "platform/gdb/IndexedFidSets.h"
#include "platform/gdb/RasterWorkspace.h"
#include "platform/gdb/internal/DomainsImpl.h"
#include "platform/gdb/internal/FieldsImpl.h"
#include "platform/gdb/internal/MemoryBlobImpl.h"
#include "platform/gdb/internal/NamesImpl.h"
#include "platform/gdb/internal/QueryFilterImpl.h"
#include "platform/gdb/internal/SpatialFilterImpl.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {
// These are declared here and not through an included header, so a changed name, namespace or
// parameter list in a definition shows up only as an unresolved symbol at link time.
void RegisterWorkspaceFactories(ClassRegistry& registry);
void RegisterModelClasses(ClassRegistry& registry);
void RegisterRowCopyClasses(ClassRegistry& registry);
void RegisterGuidSetClasses(ClassRegistry& registry);
void RegisterGdbXmlClasses(ClassRegistry& registry);
}

void RegisterGdbClasses(ClassRegistry& registry) {
    gdb::RegisterWorkspaceFactories(registry);
    gdb::RegisterModelClasses(registry);
    gdb::RegisterRowCopyClasses(registry);
    gdb::RegisterGuidSetClasses(registry);
    gdb::RegisterGdbXmlClasses(registry);
    // The factory's template argument is the concrete class from an internal header, so adding a
    // class here also means including its header above.
    registry.Register(CLSID_Field, u"tavoGeodatabase.Field", MakeFactory<gdb::Field>());
    registry.Register(CLSID_Fields, u"tavoGeodatabase.Fields", MakeFactory<gdb::Fields>());
    registry.Register(CLSID_GeometryDef, u"tavoGeodatabase.GeometryDef", MakeFactory<gdb::GeometryDef>());
    registry.Register(CLSID_UID, u"tavoSystem.UID", MakeFactory<gdb::UID>());
    registry.Register(CLSID_QueryFilter, u"tavoGeodatabase.QueryFilter", MakeFactory<gdb::QueryFilter>());
    registry.Register(CLSID_SpatialFilter, u"tavoGeodatabase.SpatialFilter", MakeFactory<gdb::SpatialFilter>());
    registry.Register(CLSID_MemoryBlob, u"tavoSystem.MemoryBlobStream", MakeFactory<gdb::MemoryBlob>());
    registry.Register(CLSID_CodedValueDomain, u"tavoGeodatabase.CodedValueDomain", MakeFactory<gdb::CodedValueDomain>());
    registry.Register(CLSID_RangeDomain, u"tavoGeodatabase.RangeDomain", MakeFactory<gdb::RangeDomain>());
    registry.Register(CLSID_WorkspaceName, u"tavoGeodatabase.WorkspaceName", MakeFactory<gdb::WorkspaceName>());
    // Second class id and ProgID for the same implementation; a change to gdb::WorkspaceName
    // affects objects created through either.
    registry.Register(CLSID_WorkspaceNameByProgID, u"tavoGeodatabase.WorkspaceName.2", MakeFactory<gdb::WorkspaceName>());
    RegisterRasterClasses(registry);
    registry.Register(CLSID_TableName, u"tavoGeodatabase.TableName", MakeFactory<gdb::TableName>());
    // Passes a creation function instead of MakeFactory, so no implementation class is named here.
    registry.Register(CLSID_IndexedFIDSets, u"tavoGeodatabase.IndexedFIDSets", CreateIndexedFIDSets);
}
