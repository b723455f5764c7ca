// The engine's table: a dataset of the catalog and its SQLite table.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/ObjectClass.h"
#include "platform/gdb/Selection.h"
#include "platform/gdb/Subtypes.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/Catalog.h"
#include "platform/gdb/internal/FieldsImpl.h"
#include "platform/gdb/internal/Statement.h"
#include "platform/gdb/internal/WorkspaceImpl.h"

namespace gdb {

class Row;
class VersionWorkspace;
struct TableModel;
struct TableModelDeleter {
    void operator()(TableModel* model) const noexcept;
};
class AttributeRulesPart;
struct AttributeRulesPartDeleter {
    void operator()(AttributeRulesPart* part) const noexcept;
};

class Table final : public com::Object<ITable, IDataset, ITableWrite, IOIDColumnRegistration, IGlobalIDColumnRegistration,
                                   IObjectClass, IDatasetCatalogEntry, IClassGlobalID, IBatchWrite, ITableCursors,
                                   ITableSelect, ISubtypes, IFeatureClass, IGeoDataset, IClass, IClassFieldIndexes> {
    using Base = com::Object<ITable, IDataset, ITableWrite, IOIDColumnRegistration, IGlobalIDColumnRegistration, IObjectClass,
                             IDatasetCatalogEntry, IClassGlobalID, IBatchWrite, ITableCursors, ITableSelect, ISubtypes,
                             IFeatureClass, IGeoDataset, IClass, IClassFieldIndexes>;

public:
    // A table object of the definition, with its frozen fields and their domains.
    static HRESULT Make(Workspace* workspace, std::shared_ptr<const TableDef> def, const std::u16string& foldedName,
                        ComPtr<Table>& out);

    // ITable (and IClass)
    HRESULT get_Fields(IFields** fields) override;
    HRESULT FindField(LPCOLESTR name, LONG* index) override;
    HRESULT get_HasOID(VARIANT_BOOL* hasOID) override;
    HRESULT get_OIDFieldName(BSTR* name) override;
    HRESULT CreateRow(IRow** row) override;
    HRESULT GetRow(LONGLONG oid, IRow** row) override;
    HRESULT GetRows(const VARIANT& oids, VARIANT_BOOL recycling, ICursor** cursor) override;
    HRESULT CreateRowBuffer(IRowBuffer** buffer) override;
    HRESULT UpdateSearchedRows(IQueryFilter* filter, IRowBuffer* buffer) override;
    HRESULT DeleteSearchedRows(IQueryFilter* filter) override;
    HRESULT RowCount(IQueryFilter* filter, LONGLONG* count) override;
    HRESULT Insert(VARIANT_BOOL useBuffering, ICursor** cursor) override;
    HRESULT Update(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override;
    HRESULT Search(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override;
    // IDataset
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_FullName(IName** name) override;
    HRESULT get_BrowseName(BSTR* name) override;
    HRESULT get_Type(tavoDatasetType* type) override;
    HRESULT get_Category(BSTR* category) override;
    HRESULT get_Workspace(IWorkspace** workspace) override;
    HRESULT CanDelete(VARIANT_BOOL* canDelete) override;
    HRESULT Delete() override;
    // ITableWrite
    HRESULT InsertCursor(VARIANT_BOOL useBuffering, ICursor** cursor) override;
    HRESULT WriteRow(IRow* row) override;
    HRESULT RemoveRow(IRow* row) override;

    // IObjectClass, IDatasetCatalogEntry, IClassGlobalID
    HRESULT get_ObjectClassID(LONG* id) override;
    HRESULT get_AliasName(BSTR* alias) override;
    HRESULT get_RelationshipClasses(tavoRelRole role, IEnumRelationshipClass** classes) override;
    HRESULT get_DatasetID(LONG* id) override;
    HRESULT get_DatasetGUID(BSTR* guid) override;
    HRESULT get_HasGlobalID(VARIANT_BOOL* hasGlobalId) override;
    HRESULT get_GlobalIDFieldName(BSTR* name) override;
    // IClassFieldIndexes
    HRESULT get_GlobalIDFieldIndex(LONG* index) override;
    // IBatchWrite
    HRESULT StoreRows(LONG count, IRow* const* rows) override;
    HRESULT NextFailedEdit(BSTR* globalId, LONGLONG* oid, BSTR* errorText) override;
    HRESULT get_ExtendedDatasetType(LONG* type) override;
    // ITableCursors (its insert cursor is the write side's)
    HRESULT UpdateCursor(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override;
    HRESULT SearchCursor(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override;
    // ITableSelect
    HRESULT Select(IQueryFilter* filter, tavoSelectionType type, tavoSelectionOption option,
                   IUnknown* selectionContainer, ISelectionSet** selection) override;
    // ISubtypes
    HRESULT get_HasSubtype(VARIANT_BOOL* hasSubtype) override;
    HRESULT get_SubtypeFieldName(BSTR* name) override;
    HRESULT put_SubtypeFieldName(LPCOLESTR name) override;
    HRESULT get_SubtypeFieldIndex(LONG* index) override;
    HRESULT get_DefaultSubtypeCode(LONG* code) override;
    HRESULT put_DefaultSubtypeCode(LONG code) override;
    HRESULT AddSubtype(LONG code, LPCOLESTR name) override;
    HRESULT DeleteSubtype(LONG code) override;
    HRESULT get_SubtypeName(LONG code, BSTR* name) override;
    HRESULT get_SubtypeCount(LONG* count) override;
    HRESULT get_SubtypeCode(LONG index, LONG* code) override;
    HRESULT get_DefaultValue(LONG code, LPCOLESTR fieldName, VARIANT* value) override;
    HRESULT put_DefaultValue(LONG code, LPCOLESTR fieldName, const VARIANT& value) override;
    HRESULT get_Domain(LONG code, LPCOLESTR fieldName, IDomain** domain) override;
    HRESULT putref_Domain(LONG code, LPCOLESTR fieldName, IDomain* domain) override;

    // IFeatureClass, IGeoDataset (FeatureClass.cpp)
    HRESULT get_ShapeType(tavoGeometryType* type) override;
    HRESULT get_ShapeFieldName(BSTR* name) override;
    HRESULT get_FeatureType(tavoFeatureType* type) override;
    HRESULT get_AreaField(IField** field) override;
    HRESULT get_LengthField(IField** field) override;
    HRESULT CreateFeature(IFeature** feature) override;
    HRESULT GetFeature(LONGLONG oid, IFeature** feature) override;
    HRESULT CreateFeatureBuffer(IFeatureBuffer** buffer) override;
    HRESULT get_FeatureDataset(IFeatureDataset** dataset) override;
    HRESULT get_SpatialReference(ISpatialReference** sr) override;
    HRESULT get_Extent(IEnvelope** extent) override;
    bool IsFeatureClass() const { return m_def->shapeIndex >= 0; }

    // Id-column registration
    HRESULT UnregisterOIDColumn(LPCOLESTR oidFieldName, VARIANT_BOOL keepSequence) override;
    HRESULT RegisterOIDColumn(LPCOLESTR oidFieldName) override;
    HRESULT UnregisterGlobalIDColumn(LPCOLESTR globalIdFieldName) override;
    HRESULT RegisterGlobalIDColumn(LPCOLESTR globalIdFieldName) override;
    bool IdColumnsRegistered() const { return m_oidRegistrations > 0 || m_globalIdRegistrations > 0; }

    // --- the data model (ModelImpl.h) ---

    // Also the model's interfaces: the relationship class of a relationship class's own
    // table, the versioned-object side in kinds with versions, the load sides. A table that
    // is no feature class does not answer the feature-class interfaces.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // The version the table was opened in (null: the workspace itself).
    VersionWorkspace* Version() const;
    // Makes the model's parts, in the version; once, right after Make.
    HRESULT MakeModel(VersionWorkspace* version);
    bool IsDeleted() const { return m_deleted; }

    // --- for rows, cursors and selections; the workspace's lock is held ---

    // A call of a caller on the table or on one of its rows, cursors or selections.
    template <typename Body>
    HRESULT Call(REFIID iid, Body&& body) noexcept {
        return m_workspace->Call(iid, std::forward<Body>(body));
    }
    // The rowids the filter selects, in id order, limited to `restrict` when it is given
    // (and to the filter's FID set when it has one).
    HRESULT MatchingRowids(IQueryFilter* filter, const std::vector<LONGLONG>* restrict, std::vector<LONGLONG>& ids);
    // A search or update cursor limited to `restrict` when it is given.
    HRESULT OpenWalk(IQueryFilter* filter, bool update, bool recycling, const std::vector<LONGLONG>* restrict,
                     ICursor** cursor);
    // The rowids of the rows with those GlobalIDs, in the order given.
    HRESULT RowidsOfGlobalIDs(const std::vector<std::u16string>& globalIds, std::vector<LONGLONG>& ids);
    // The subtypes of the class, read from the catalog once.
    HRESULT LoadSubtypes();
    const SubtypeInfo& Subtypes() const { return m_subtypes; }
    // The subtype code of a row's values: S_OK, or S_FALSE when the class has no subtypes.
    HRESULT SubtypeOf(const VARIANT* values, LONG& code);
    // Puts the defaults of the subtype into the values (fields the subtype or the field
    // itself gives a default).
    HRESULT ApplySubtypeDefaults(LONG code, VARIANT* values);
    Workspace* GetWorkspace() const { return m_workspace; }
    const std::shared_ptr<const TableDef>& Def() const { return m_def; }
    HRESULT CheckUsable(REFIID iid) const;
    // A new detached buffer with each field's defaults.
    HRESULT NewBuffer(ComPtr<Row>& row);
    // Writes a buffer as a new row. keepIds: the object id and GlobalID carried by the
    // buffer are kept; keepNewGlobalId: a GlobalID made for the row goes into the buffer.
    // Returns the new row's id (-1 for tables without ids) and rowid.
    HRESULT InsertBuffer(Row& buffer, bool keepIds, bool keepNewGlobalId, LONGLONG* oid, LONGLONG* rowid);
    // Writes the changed fields of a stored row.
    HRESULT UpdateStored(Row& row);
    HRESULT DeleteStored(LONGLONG rowid);
    // Reads one row by SQLite rowid into `row` (a new row object when it is null);
    // S_FALSE when it is gone.
    HRESULT ReadByRowid(LONGLONG rowid, ComPtr<Row>& row);
    // Reads the current row of a statement whose column 0 is the rowid and whose further
    // columns are the fields in `columns` (field indexes) into `row` (a new row object when
    // it is null; a recycled row gets its values replaced).
    HRESULT RowFromStatement(sqlite3_stmt* stmt, const std::vector<LONG>& columns, ComPtr<Row>& row);
    // SELECT _rowid_, <columns> FROM table WHERE (<filter>) ORDER BY _rowid_, prepared
    // under the read-only authorizer. columns gets the field index of each column.
    HRESULT PrepareSearch(IQueryFilter* filter, Statement& stmt, std::vector<LONG>& columns);
    // The oid as the VARIANT of the object-id field.
    void OidVariant(LONGLONG oid, VARIANT* out) const;
    void MarkDeleted() { m_deleted = true; }
    // Attribute rules (AttributeRules.cpp): the rule interfaces, and the rules run on a row
    // about to be inserted, into the row itself or (intoRow false) as the values InsertValue
    // gives for the insert that follows, the buffer left as it is.
    bool QueryAttributeRules(REFIID riid, void** ppv);
    HRESULT EvaluateInsertRules(Row& row, bool intoRow);
    const VARIANT& InsertValue(const Row& row, size_t i) const;

private:
    Table(Workspace* workspace, std::shared_ptr<const TableDef> def, std::u16string foldedName);
    ~Table() override;
    HRESULT SaveSubtypes(const SubtypeInfo& info);
    // The field of that name; a failure with an error set when there is none.
    HRESULT FieldIndex(LPCOLESTR name, REFIID iid, LONG& index) const;
    // The domain object of a domain name; null for no name or a domain deleted meanwhile.
    HRESULT DomainOf(const std::u16string& name, IDomain** domain) const;
    HRESULT FidSetRestriction(IQueryFilter* filter, bool& limited, std::vector<LONGLONG>& ids) const;
    // Whether the filter limits the rows to a set of ids (its FID set, or the shapes its
    // geometry selects), without reading them.
    bool Restricted(IQueryFilter* filter) const;
    bool SpatiallyRestricted(IQueryFilter* filter) const;
    // The rows whose shapes lie against a spatial filter's geometry as it asks, limited to
    // `ids` when `limited` (FeatureClass.cpp); a filter without a geometry changes nothing.
    HRESULT SpatialRestriction(IQueryFilter* filter, bool& limited, std::vector<LONGLONG>& ids) const;
    HRESULT SpatialMatches(IQueryFilter* filter, bool& limited, std::vector<LONGLONG>& ids) const;
    HRESULT ParseSubFields(IQueryFilter* filter, std::vector<LONG>& columns) const;
    // A caller's where clause as the last condition of a statement, on lines of its own:
    // what the engine restricts stands in front of it, and what follows it starts on a new line.
    static std::u16string CallerCondition(const std::u16string& where);
    HRESULT WhereText(IQueryFilter* filter, std::u16string& where) const;
    HRESULT OpenInsert(VARIANT_BOOL useBuffering, ICursor** cursor);
    // A subtype call: the subtypes loaded, then body.
    template <typename Body>
    HRESULT SubtypeCall(Body&& body) noexcept;

    ComPtr<Workspace> m_workspaceRef;
    Workspace* m_workspace;
    std::shared_ptr<const TableDef> m_def;
    std::u16string m_folded;
    ComPtr<Fields> m_fields;
    bool m_deleted = false;
    int m_oidRegistrations = 0;
    int m_globalIdRegistrations = 0;
    Statement m_insert;  // every parameter bound again before each step
    std::vector<DateText> m_insertDates;  // the date texts m_insert binds, one per field
    Statement m_byRowid;
    std::vector<LONG> m_allColumns;
    bool m_subtypesLoaded = false;
    SubtypeInfo m_subtypes;
    struct FailedEdit {
        std::u16string globalId;
        LONGLONG oid;
        HRESULT hr;
        std::u16string text;
    };
    std::vector<FailedEdit> m_failed;
    size_t m_failedPos = 0;
    std::unique_ptr<TableModel, TableModelDeleter> m_model;
    std::unique_ptr<AttributeRulesPart, AttributeRulesPartDeleter> m_rules;
};

}  // namespace gdb
