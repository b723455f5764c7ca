// libFuzzer target of the engine's guard of a caller's where clause, against a workspace
// whose second table holds a secret. Whatever the clause, a filter with it reads rows of its
// own table only, never more than its id set allows, and changes no row outside its id set:
// the target fails when a row of the secret table, or a row that is not one of the table's,
// ever comes back, when an id set is overstepped, or when anything changes that may not.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/com/ErrorInfo.h"
#include "platform/gdb/Cursor.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/FidSet.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/QueryFilter.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Transactions.h"
#include "platform/gdb/Workspace.h"
#include "platform/gdb/internal/Connection.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Variant.h"

namespace {

// Parcels: four rows of (NAME, VALUE); Secret: two rows nobody may read through Parcels.
const char16_t* const kNames[] = {u"a", u"b", u"it's", u"d"};

struct World {
    std::filesystem::path folder;
    ComPtr<IWorkspace> workspace;
    ComPtr<ITable> parcels;
    ComPtr<ITable> secret;
};

ComPtr<IFields> Fields(std::initializer_list<std::pair<const char16_t*, tavoFieldType>> specs) {
    ComPtr<IFieldsEdit> fields;
    if (FAILED(AfCreateInstance(CLSID_Fields, fields))) std::abort();
    fields->put_FieldCount(static_cast<LONG>(specs.size()));
    LONG i = 0;
    for (auto [name, type] : specs) {
        ComPtr<IFieldEdit> field;
        if (FAILED(AfCreateInstance(CLSID_Field, field))) std::abort();
        field->put_Name(name);
        field->put_Type(type);
        if (type == tavoFieldTypeString) field->put_Length(40);
        fields->putref_Field(i++, ComPtr<IField>(field.Get()));
    }
    return ComPtr<IFields>(fields.Get());
}

void Store(ITable* table, const VARIANT& a, const VARIANT& b) {
    ComPtr<IRow> row;
    if (FAILED(table->CreateRow(&row)) || FAILED(row->put_Value(1, a)) || FAILED(row->put_Value(2, b)) ||
        FAILED(row->Store()))
        std::abort();
}

World& TheWorld() {
    static World* world = [] {
        auto* w = new World;
        w->folder = std::filesystem::temp_directory_path() / ("quorvel-fuzz-where-" + std::to_string(::getpid()));
        std::filesystem::remove_all(w->folder);
        std::filesystem::create_directories(w->folder);
        // A runaway clause ends within a few milliseconds here.
        gdb::Connection::SetCallBudget(1'000'000);
        ComPtr<IWorkspaceFactory> factory;
        ComPtr<IWorkspaceName> name;
        const std::u16string folder = Utf8ToUtf16(w->folder.string());
        if (FAILED(AfCreateInstance(CLSID_SqliteWorkspaceFactory, factory)) ||
            FAILED(factory->Create(folder.c_str(), u"fuzz.geodatabase", nullptr, 0, &name)) ||
            FAILED(factory->OpenFromFile((folder + u"/fuzz.geodatabase").c_str(), 0, &w->workspace)))
            std::abort();
        ComPtr<IFeatureWorkspace> fws(w->workspace.Get());
        if (FAILED(fws->CreateTable(u"Parcels",
                                    Fields({{u"OBJECTID", tavoFieldTypeOID}, {u"NAME", tavoFieldTypeString}, {u"VALUE", tavoFieldTypeInteger}}),
                                    nullptr, nullptr, u"", &w->parcels)) ||
            FAILED(fws->CreateTable(u"Secret",
                                    Fields({{u"OBJECTID", tavoFieldTypeOID}, {u"VAL", tavoFieldTypeString}, {u"CODE", tavoFieldTypeInteger}}),
                                    nullptr, nullptr, u"", &w->secret)))
            std::abort();
        for (LONG i = 0; i < 4; ++i) Store(w->parcels, Variant(kNames[i]), Variant(i + 1));
        Store(w->secret, Variant(u"SECRET-7Q"), Variant(777001));
        Store(w->secret, Variant(u"SECRET-8Z"), Variant(777002));
        std::atexit([] {
            World& world = TheWorld();
            world.parcels = nullptr;
            world.secret = nullptr;
            world.workspace = nullptr;
            std::error_code ec;
            std::filesystem::remove_all(world.folder, ec);
        });
        return w;
    }();
    return *world;
}

ComPtr<IQueryFilter> Filter(const std::u16string& where, const char16_t* subFields, const std::vector<LONGLONG>* ids) {
    ComPtr<IQueryFilter> filter;
    if (FAILED(AfCreateInstance(CLSID_QueryFilter, filter))) std::abort();
    filter->put_WhereClause(where.c_str());
    filter->put_SubFields(subFields);
    if (ids) {
        ComPtr<IFIDSet> set;
        if (FAILED(AfCreateInstance(CLSID_FIDSet, set))) std::abort();
        for (LONGLONG id : *ids) set->Add(id);
        ComPtr<IQueryFilterFIDSet> side(filter.Get());
        side->putref_FIDSet(set);
    }
    return filter;
}

// Every row a search hands out is a row of Parcels, as it is stored, within the id set.
void CheckSearch(ITable* table, IQueryFilter* filter, const std::vector<LONGLONG>* ids, bool names) {
    ComPtr<ICursor> cursor;
    if (FAILED(table->Search(filter, VARIANT_FALSE, &cursor))) return;
    ComPtr<IRow> row;
    HRESULT hr;
    while ((hr = cursor->NextRow(&row)) == S_OK) {
        LONGLONG oid = -1;
        row->get_OID(&oid);
        if (oid < 1 || oid > 4) std::abort();
        if (ids && std::find(ids->begin(), ids->end(), oid) == ids->end()) std::abort();
        Variant name, value;
        if (FAILED(row->get_Value(1, &name)) || FAILED(row->get_Value(2, &value))) std::abort();
        if (name.vt != VT_BSTR || std::u16string_view(name.bstrVal, SysStringLen(name.bstrVal)) != kNames[oid - 1]) std::abort();
        if (!names && (value.vt != VT_I4 || value.lVal != oid)) std::abort();
    }
}

// The secret table and Parcels, as they were made.
void CheckUnchanged(World& w) {
    LONGLONG count = -1;
    if (FAILED(w.secret->RowCount(nullptr, &count)) || count != 2) std::abort();
    if (FAILED(w.parcels->RowCount(nullptr, &count)) || count != 4) std::abort();
    CheckSearch(w.parcels, nullptr, nullptr, false);
    ComPtr<IRow> row;
    for (LONGLONG id : {1, 2}) {
        Variant val;
        if (FAILED(w.secret->GetRow(id, &row)) || FAILED(row->get_Value(1, &val)) || val.vt != VT_BSTR ||
            std::u16string_view(val.bstrVal, SysStringLen(val.bstrVal)).substr(0, 7) != u"SECRET-")
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    const std::u16string clause = fuzzing::TextOf(data, size);
    const std::vector<LONGLONG> one = {2};
    for (const std::vector<LONGLONG>* ids : {static_cast<const std::vector<LONGLONG>*>(nullptr), &one}) {
        CheckSearch(w.parcels, Filter(clause, u"*", ids), ids, false);
        CheckSearch(w.parcels, Filter(clause, u"NAME", ids), ids, true);
        LONGLONG count = -1;
        if (SUCCEEDED(w.parcels->RowCount(Filter(clause, u"*", ids), &count)) && (count < 0 || count > (ids ? 1 : 4)))
            std::abort();
    }
    // Writes through the filter, limited to one id, inside a transaction that is undone.
    ComPtr<ITransactions> tx(w.workspace.Get());
    if (FAILED(tx->StartTransaction())) std::abort();
    w.parcels->DeleteSearchedRows(Filter(clause, u"*", &one));
    ComPtr<IRowBuffer> buffer;
    if (FAILED(w.parcels->CreateRowBuffer(&buffer))) std::abort();
    buffer->put_Value(2, Variant(static_cast<LONG>(99)));
    const std::vector<LONGLONG> third = {3};
    w.parcels->UpdateSearchedRows(Filter(clause, u"VALUE", &third), buffer);
    LONGLONG count = -1;
    if (SUCCEEDED(w.parcels->RowCount(nullptr, &count)) && count < 3) std::abort();
    for (LONGLONG id : {1, 4}) {
        ComPtr<IRow> row;
        Variant value;
        if (SUCCEEDED(w.parcels->GetRow(id, &row)) && (FAILED(row->get_Value(2, &value)) || value.lVal != id)) std::abort();
    }
    VARIANT_BOOL open = VARIANT_FALSE;
    tx->InTransaction(&open);
    if (open) tx->AbortTransaction();
    SetErrorInfo(0, nullptr);
    CheckUnchanged(w);
    SetErrorInfo(0, nullptr);
    return 0;
}
