// Geodatabase documents: the schema of a replica's datasets (domains, feature datasets,
// tables and feature classes with their fields in order and their spatial references,
// relationship classes), the child replica, and optionally every row, in an XML vocabulary
// of this platform (namespace "urn:quorvel:geodatabase-document:1"), plain or zipped as the
// one entry "<base name>.xml" of a zip archive. The exporter writes the document of a
// replica description into the description's output file; the importer reads one back as a
// workspace definition and makes its schema, rows and child replica in an empty workspace.
#pragma once

#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/Replica.h"
#include "platform/gdb/ReplicaDescription.h"

// The exporter. It is a connection-point container with three outgoing interfaces:
// IStepProgressor (the range is the number of datasets; one step per dataset written; a
// sink that reports VARIANT_TRUE from get_Cancelled stops the export with E_ABORT),
// IGdbXmlExportEvents (before and after each of the document's elements named under
// IGdbXmlExportEvents) and IGdbXmlExportStatus (once per dataset written).
QUORVEL_API inline constexpr CLSID CLSID_GdbXmlExporter = MakeGuid("{B3A78A01-20AA-4B53-A098-17CDD7096EE8}");

struct QUORVEL_API IGdbXmlExport : IUnknown {
    static constexpr IID iid = MakeGuid("{E9B16E65-47A5-4845-BDE6-2B8D38783DC5}");
    // Writes the document of the description's datasets (its name mappings; the names in
    // the document are the mappings' target names) into the description's output file,
    // which the export creates: option 0 the schema and the replica, 1 every row too
    // (geometries and blobs in base64). reserved: -1. E_INVALIDARG for a null description,
    // another option, a description without an output file or mappings; XML_E_FILE_EXISTS
    // when the output path names anything already (it is left untouched). On failure the
    // file the export created is removed.
    virtual HRESULT ExportReplica(IReplicaDescription* description, SHORT option, LONG reserved) = 0;
    // The same document with every row, zipped: the output file is a zip archive with the
    // one entry "<base name of the output file>.xml".
    virtual HRESULT ExportReplicaZipped(IReplicaDescription* description, LONG reserved) = 0;
};

// What the last export made: the path of the output file it created, so that a caller
// undoing a replica's creation removes that file and never one it did not make.
struct QUORVEL_API IGdbXmlExportOutput : IUnknown {
    static constexpr IID iid = MakeGuid("{4E8B2C66-93A7-4F0D-B5E2-7C1A9D3F6B20}");
    // The file the last export created and wrote whole; S_FALSE with null when the last
    // export created none (it failed, or found the path taken).
    virtual HRESULT get_CreatedOutputFile(BSTR* path) = 0;
};

// Lets an event sink write beside an element: what it writes goes into the document where
// the exporter stands when it calls the sink (before an element starts, after one ended).
// Valid only during the call.
struct QUORVEL_API IXMLWriter : IUnknown {
    static constexpr IID iid = MakeGuid("{4E8B2C61-93A7-4F0D-B5E2-7C1A9D3F6B20}");
    // An element holding the text.
    virtual HRESULT WriteElement(LPCOLESTR name, LPCOLESTR text) = 0;
};

// The elements the exporter tells its sinks about: "WorkspaceDefinition", "Domains",
// "Datasets", each dataset's element ("FeatureDataset", "Table", "RelationshipClass"; the
// object is the dataset), "Replica" (the object answers IReplicaElement: the child replica
// handed to it is what the element is written with; without one the document has no
// replica element), "Data" and each table's "Records". namespaceUri is the vocabulary's.
// A failing sink stops the export with its HRESULT.
struct QUORVEL_API IGdbXmlExportEvents : IUnknown {
    static constexpr IID iid = MakeGuid("{7E1F4A6F-A857-475F-82EA-A089122DBDD4}");
    virtual HRESULT BeforeStartElement(LPCOLESTR name, LPCOLESTR namespaceUri, IUnknown* object, IXMLWriter* writer) = 0;
    virtual HRESULT AfterEndElement(LPCOLESTR name, LPCOLESTR namespaceUri, IUnknown* object, IXMLWriter* writer) = 0;
};

// After each dataset: its name in the document and the number of rows written (0 without
// rows).
struct QUORVEL_API IGdbXmlExportStatus : IUnknown {
    static constexpr IID iid = MakeGuid("{17CE60D7-24F8-49CC-8FC4-94471DBAF723}");
    virtual HRESULT DatasetExported(LPCOLESTR name, LONGLONG rows) = 0;
};

// --- workspace definitions, as the importer reads a document ---

// One dataset of a definition; a feature dataset's children are its members.
struct QUORVEL_API IDataElement : IUnknown {
    static constexpr IID iid = MakeGuid("{4E8B2C62-93A7-4F0D-B5E2-7C1A9D3F6B20}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_ChildCount(LONG* count) = 0;
    virtual HRESULT get_Child(LONG index, IDataElement** child) = 0;
};

// The dataset type of an element and its id in the definition (its position, from 1).
struct QUORVEL_API IDataElementType : IUnknown {
    static constexpr IID iid = MakeGuid("{29FBED10-A332-11D5-931B-0080C71A3226}");
    virtual HRESULT get_DatasetType(tavoDatasetType* type) = 0;
    virtual HRESULT get_DatasetID(LONG* id) = 0;
};

// Answered by the elements of feature datasets.
struct QUORVEL_API IDEFeatureDataset : IUnknown {
    static constexpr IID iid = MakeGuid("{0111D945-785C-4E4D-88FB-BF925644A959}");
    virtual HRESULT get_MemberCount(LONG* count) = 0;
};

// Answered by the elements that are one object each: tables and feature classes.
struct QUORVEL_API IDESingleObject : IUnknown {
    static constexpr IID iid = MakeGuid("{D7FCBB04-8E59-4FFB-9EE5-EC670AA892E0}");
    // The number of rows the document holds for it.
    virtual HRESULT get_RowCount(LONGLONG* rows) = 0;
};

struct QUORVEL_API IDERelationshipClass : IUnknown {
    static constexpr IID iid = MakeGuid("{DA5F6014-AFE5-4F1B-9E9C-BA117CD4E594}");
    virtual HRESULT get_Cardinality(tavoRelCardinality* cardinality) = 0;
    virtual HRESULT get_IsAttributed(VARIANT_BOOL* attributed) = 0;
};

struct QUORVEL_API IWorkspaceDefinition : IUnknown {
    static constexpr IID iid = MakeGuid("{4E8B2C63-93A7-4F0D-B5E2-7C1A9D3F6B20}");
    virtual HRESULT get_DomainCount(LONG* count) = 0;
    virtual HRESULT get_DomainName(LONG index, BSTR* name) = 0;
    // The top-level elements (feature datasets hold their members).
    virtual HRESULT get_DataElementCount(LONG* count) = 0;
    virtual HRESULT get_DataElement(LONG index, IDataElement** element) = 0;
    // The child replica the document carries; S_FALSE with null when it has none.
    virtual HRESULT get_Replica(IGPReplica** replica) = 0;
};

QUORVEL_API inline constexpr CLSID CLSID_GdbXmlImporter = MakeGuid("{4E8B2C64-93A7-4F0D-B5E2-7C1A9D3F6B20}");

// Reads documents of the exporter, plain or zipped. A document that is malformed,
// truncated, declares a document type or entities, is larger than the cap (1 GiB) or nested
// deeper, holds an unknown element or value, or names a dataset, field or domain the engine
// refuses: E_INVALIDARG (what was wrong goes to the server log), nothing made.
struct QUORVEL_API IGdbXmlImport : IUnknown {
    static constexpr IID iid = MakeGuid("{4E8B2C65-93A7-4F0D-B5E2-7C1A9D3F6B20}");
    virtual HRESULT ReadDefinition(LPCOLESTR path, IWorkspaceDefinition** definition) = 0;
    // Makes the document's domains, datasets, rows (with their object ids) and child
    // replica in the workspace, inside one transaction: all of it or, on failure, nothing.
    // The workspace must hold no dataset of the document's names.
    virtual HRESULT ImportWorkspace(LPCOLESTR path, IWorkspace* workspace) = 0;
};
