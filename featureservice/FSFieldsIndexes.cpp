/*
 * Finds out where a layer's properties and its geometry field lie among the fields of a row, and
 * stores the positions in a new map. GetFieldsIndexes collects what the search needs in a
 * FieldSearch and hands it to MapAllFields or MapListedFields, depending on the sub-fields text.
 * Both look a name up directly first and parse it as a qualified name only when that finds
 * nothing. The pair at the end keeps one map for the destination row and one for the source row,
 * and computes each only while it is missing.
 */
#include "featureservice/FSFieldsIndexes.h"

#include "featureservice/FSGraphicFeatureClass.h"
#include "frame/Entry.h"
#include "frame/LogChannels.h"
#include "platform/com/Guard.h"
#include "platform/gdb/Row.h"
#include "platform/gdb/Table.h"
#include "platform/gdb/Workspace.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/ulmix/Clock.h"
#include "platform/ulmix/DelimitedList.h"
#include "platform/ulmix/ServerLogger.h"

namespace SynchronizeUtil {

namespace {

constexpr const OLECHAR* c_getFieldsIndexes = u"SynchronizeUtil::GetFieldsIndexes";
constexpr const OLECHAR* c_parseColumnName = u"SynchronizeUtil::ParseColumnNameUsingFallbackSqlSyntax";

// What the search for one name in the row's fields needs.
struct FieldSearch {
    // The three raw pointers are borrowed. GetFieldsIndexes holds the references or has them from
    // its caller, so a search must not outlive that call.
    IFields* fields;
    ISQLSyntax* syntax;          // the caller's, may be null
    ISQLSyntax* fallbackSyntax;  // the workspace's
    BString datasetName;
    // Used only when a property name has to be parsed. Without a log the parsing helper returns
    // E_POINTER, while names found directly are not affected.
    ComPtr<IReplicaFileLog> log;
};

// The index of a property's field, -1 when the row has none. A name that is not a field is
// parsed as a qualified name, through the fallback syntax when the caller's fails.
HRESULT FindPropertyField(const FieldSearch& search, const OLECHAR* name, LONG& index) {
    index = -1;
    if (HRESULT hr = search.fields->FindField(name, &index); FAILED(hr)) return hr;
    // Without a syntax from the caller nothing is parsed: a negative index with S_OK then means
    // that the row lacks the field.
    if (index >= 0 || !search.syntax) return S_OK;
    BString fieldName(name), column;
    HRESULT hr = ParseColumnNameUsingFallbackSqlSyntax(search.syntax, search.fallbackSyntax, fieldName,
                                                       search.datasetName, search.log.Get(), &column);
    if (FAILED(hr)) return hr;
    // The column is looked up with the caller's syntax even when the fallback did the parsing.
    return search.fields->FindFieldWithSyntax(search.syntax, column, &index);
}

// The same for the geometry field, parsed with the caller's syntax alone.
HRESULT FindGeometryField(const FieldSearch& search, const OLECHAR* name, LONG& index) {
    index = -1;
    if (HRESULT hr = search.fields->FindField(name, &index); FAILED(hr)) return hr;
    if (index >= 0 || !search.syntax) return S_OK;
    BString column;
    // The three nulls stand for the database, owner and table parts, which are not wanted here.
    HRESULT hr = search.syntax->ParseColumnName(name, nullptr, nullptr, nullptr, &column);
    if (FAILED(hr)) return hr;
    return search.fields->FindFieldWithSyntax(search.syntax, column, &index);
}

// Each entry ties a row position to a property position: property 2 found at row field 5 is added
// as (name, 5, 2).
HRESULT MapAllFields(FSGraphicFeatureClass& layer, const FieldSearch& search, const String& geometryField,
                     IFSFieldsIndexes* map) {
    LONG count = 0;
    layer.GetPropertyCount(&count);
    for (LONG i = 0; i < count; ++i) {
        BString name;
        if (HRESULT hr = layer.GetPropertyName(i, &name); FAILED(hr)) return hr;
        LONG index = -1;
        if (HRESULT hr = FindPropertyField(search, name, index); FAILED(hr)) return hr;
        if (index >= 0) {
            if (HRESULT hr = map->AddFieldIndex(name, index, i); FAILED(hr)) return hr;
        } else {
            ServerLogger logger;
            // The level is asked first, so the text is built only when it will be written.
            if (logger.WillLog(5)) {
                String message;
                message.Format(u"Row does not have field: %s, ignoring it.", name.view());
                logger.LogMessage(5, c_getFieldsIndexes, 90014, message);
            }
        }
    }
    // A layer that names no geometry field is finished here, and the map's geometry index is not
    // touched.
    if (geometryField.IsEmpty()) return S_OK;
    LONG index = -1;
    if (HRESULT hr = FindGeometryField(search, geometryField, index); FAILED(hr)) return hr;
    // A missing geometry field ends the call, unlike a missing property above. MapListedFields is
    // more lenient and passes over both.
    if (index < 0) {
        String message;
        message.Format(u"Geometry field: %s not found in the row.", geometryField.GetString());
        LogMessageIntoServer(1, c_getFieldsIndexes, 90012, message);
        return E_FAIL;
    }
    return map->put_GeometryFieldIndex(index);
}

HRESULT MapListedFields(FSGraphicFeatureClass& layer, const FieldSearch& search, const String& geometryField,
                        const OLECHAR* subFields, IFSFieldsIndexes* map) {
    for (const String& listed : DelimitedList(subFields)) {
        String item = listed;
        const int length = item.GetLength();
        // One pair of quotes is removed: an item of 6 characters such as "NAME" with its quotes
        // becomes Mid(1, 4), the bare name. The minimum of 3 leaves a lone pair of quotes as it
        // is, since nothing would remain between them.
        if (length >= 3 && item.GetAt(0) == u'"' && item.GetAt(length - 1) == u'"') item = item.Mid(1, length - 2);
        LONG index = -1;
        // The geometry field is tested before the properties because it has its own slot in the
        // map. The continue below keeps it out of the name entries even when the row lacks it.
        if (!geometryField.IsEmpty() && geometryField.CompareNoCase(item) == 0) {
            if (HRESULT hr = FindGeometryField(search, item, index); FAILED(hr)) return hr;
            if (index >= 0) {
                if (HRESULT hr = map->put_GeometryFieldIndex(index); FAILED(hr)) return hr;
            }
            continue;
        }
        LONG propertyIndex = -1;
        // Any answer but S_OK counts as an unknown name and skips the item, whereas a failed
        // search in the row's fields ends the whole call.
        if (layer.GetPropertyIndex(item, &propertyIndex) != S_OK || propertyIndex < 0) continue;
        if (HRESULT hr = FindPropertyField(search, item, index); FAILED(hr)) return hr;
        if (index < 0) continue;
        if (HRESULT hr = map->AddFieldIndex(item, index, propertyIndex); FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

HRESULT GetFieldsIndexes(IRowBuffer* rowBuffer, ISQLSyntax* sqlSyntax, FSGraphicFeatureClass* layer,
                         const OLECHAR* subFields, IFSFieldsIndexes** fieldsIndexes) {
    // Cleared before the arguments are checked, so that a call refused for another null argument
    // also leaves null behind.
    if (fieldsIndexes) *fieldsIndexes = nullptr;
    if (!rowBuffer || !layer || !fieldsIndexes) return E_POINTER;
    const LONG start = TavoClock();
    return com::Guard(IFSFieldsIndexes::iid, [&]() -> HRESULT {
        const std::u16string_view text = TextView(subFields);
        // Only the whole text "*" asks for all fields. A list such as "*,NAME" goes to
        // MapListedFields, which treats "*" as an ordinary name.
        const bool allFields = text.empty() || CompareNoCase(text, u"*") == 0;

        ComPtr<IFields> fields;
        rowBuffer->get_Fields(&fields);
        if (!fields) return E_POINTER;
        ComPtr<IFSFieldsIndexes> map;
        // The map stays in this local until everything has succeeded, so a failure on the way
        // releases it and the caller never sees a half-filled one.
        if (FAILED(AfCreateInstance(CLSID_FSFieldsIndexes, map)) || !map) return E_POINTER;

        BString geometryName;
        layer->GetGeometryFieldName(&geometryName);
        const String geometryField(geometryName.view());
        ComPtr<ITable> table;
        layer->GetTable(&table);
        if (!table) return E_POINTER;
        FieldSearch search{fields.Get(), sqlSyntax, nullptr, {}, {}};
        // The name serves only as log text, so a table without a dataset side is accepted and the
        // name stays empty.
        if (ComPtr<IDataset> dataset(table.Get()); dataset) dataset->get_Name(&search.datasetName);
        ComPtr<IWorkspace> workspace;
        layer->GetWorkspace(&workspace);
        if (!workspace) return E_POINTER;
        // The workspace itself supplies the fallback syntax. It is required even when the caller
        // passes no syntax and nothing will be parsed.
        ComPtr<ISQLSyntax> fallback(workspace.Get());
        if (!fallback) return E_POINTER;
        search.fallbackSyntax = fallback.Get();
        AfCreateInstance(CLSID_ReplicaFileLog, search.log);

        HRESULT hr = allFields ? MapAllFields(*layer, search, geometryField, map.Get())
                               : MapListedFields(*layer, search, geometryField, subFields, map.Get());
        if (FAILED(hr)) return hr;

        if (WillLogIntoServer(100)) {
            // The subtraction is done unsigned so that a clock that wraps between the two readings
            // still gives the true span: from 2147483640 to -2147483640 it yields 16, where a
            // signed subtraction would overflow.
            const double elapsed = static_cast<double>(static_cast<LONG>(static_cast<ULONG>(TavoClock()) -
                                                                         static_cast<ULONG>(start)));
            String message;
            message.Format(u"SubFields: %s. Fields Indexes Computation Time : %f Millisecond(s).", text,
                           elapsed);
            LogMessageIntoServer(100, c_getFieldsIndexes, 90015, message);
        }
        *fieldsIndexes = map.Detach();
        return S_OK;
    });
}

HRESULT GetFieldsIndexes(IRow* row, ISQLSyntax* sqlSyntax, FSGraphicFeatureClass* layer, const OLECHAR* subFields,
                         IFSFieldsIndexes** fieldsIndexes) {
    // A null row, or one without a buffer side, gives a null buffer here. The other overload then
    // clears the out-parameter and returns E_POINTER.
    ComPtr<IRowBuffer> buffer(row);
    return GetFieldsIndexes(buffer.Get(), sqlSyntax, layer, subFields, fieldsIndexes);
}

HRESULT ParseColumnNameUsingFallbackSqlSyntax(ISQLSyntax* sqlSyntax, ISQLSyntax* fallbackSqlSyntax, BSTR fieldName,
                                              BSTR tableName, IReplicaFileLog* log, BSTR* columnName) {
    // The table name is not checked because it is only passed on to the log.
    if (!sqlSyntax || !fallbackSqlSyntax || !fieldName || !log || !columnName) return E_POINTER;
    return com::Guard(ISQLSyntax::iid, [&]() -> HRESULT {
        const HRESULT parsed = sqlSyntax->ParseColumnName(fieldName, nullptr, nullptr, nullptr, columnName);
        if (SUCCEEDED(parsed)) return S_OK;
        String message;
        // When both syntaxes are the same object, a second attempt would only repeat the first, so
        // the failure is logged once and returned.
        if (IsSameObject(sqlSyntax, fallbackSqlSyntax)) {
            message.FormatMessageW(158, GetResourceModule(), fieldName);
            log->LogMessage(c_parseColumnName, u"", tableName, message, 1, 90134);
            return parsed;
        }
        const HRESULT fallback = fallbackSqlSyntax->ParseColumnName(fieldName, nullptr, nullptr, nullptr, columnName);
        // When both attempts fail, the caller gets the failure of the fallback, not that of its
        // own syntax.
        if (FAILED(fallback)) {
            message.FormatMessageW(159, GetResourceModule(), fieldName);
            log->LogMessage(c_parseColumnName, u"", tableName, message, 1, 90135);
            return fallback;
        }
        VARIANT_BOOL enabled = VARIANT_FALSE;
        // A log that cannot say whether it would write counts as one that does not.
        if (SUCCEEDED(log->WillLog(100, &enabled)) && enabled) {
            message.Format(u"Parsing of field: %s succeeded with the fallback SqlSyntax.", fieldName);
            log->LogMessage(c_parseColumnName, u"", tableName, message, 100, 90015);
        }
        return S_OK;
    });
}

}  // namespace SynchronizeUtil

HRESULT FSFieldsIndexesPair::Initialize(FSGraphicFeatureClass* layer, ISQLSyntax* destinationSqlSyntax,
                                        ISQLSyntax* sourceSqlSyntax, IRow* destinationRow, IRow* sourceRow) {
    // The two maps are tested separately. If the source fails after the destination succeeded, the
    // destination map stays and the next call computes only the source. Once both exist the
    // arguments are no longer looked at, so a pair must not be reused for another layer or row
    // layout.
    if (!m_destination) {
        ComPtr<IRowBuffer> buffer(destinationRow);
        // The empty sub-fields text asks for all fields. On failure the member stays null, so a
        // later call tries again.
        HRESULT hr = SynchronizeUtil::GetFieldsIndexes(buffer.Get(), destinationSqlSyntax, layer, u"", &m_destination);
        if (FAILED(hr)) return hr;
    }
    if (!m_source) {
        ComPtr<IRowBuffer> buffer(sourceRow);
        HRESULT hr = SynchronizeUtil::GetFieldsIndexes(buffer.Get(), sourceSqlSyntax, layer, u"", &m_source);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
