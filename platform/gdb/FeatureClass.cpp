// The feature-class side of the engine's tables, and the spatial restriction of searches.
#include <sqlite3.h>

#include <algorithm>

#include "platform/com/Guard.h"
#include "platform/gdb/internal/Features.h"
#include "platform/gdb/internal/GdbError.h"
#include "platform/gdb/internal/RowImpl.h"
#include "platform/gdb/internal/SqlSafety.h"
#include "platform/gdb/internal/TableImpl.h"
#include "platform/gdb/internal/Text.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace gdb {

namespace {


// Answers the shape side of a table: facts about its shape field, rows handed out as features, the
// extent of the stored shapes, and the search step that turns a spatial filter into row ids. The
// getters read the class definition by field index, and the feature methods call the plain row
// methods and convert the result through AsFeature. A spatial search runs from SpatialRestriction
// into SpatialMatches, which checks the filter, brings its geometry into the class's coordinates
// and hands the shapes that the SQL leaves to Relate. The caller's limited flag and id list carry
// the result from one restriction to the next.
struct Box {
    double xMin, yMin, xMax, yMax;
};

// The flag starts as true, so a failed call reports empty as well as the error. The box is written
// only for a geometry that is not empty; callers look at empty before they read it.
HRESULT BoxOf(IGeometry* geometry, Box& box, bool& empty) {
    ComPtr<IEnvelope> env;
    HRESULT hr = geometry->get_Envelope(&env);
    VARIANT_BOOL isEmpty = VARIANT_TRUE;
    if (SUCCEEDED(hr)) hr = env->get_IsEmpty(&isEmpty);
    if (SUCCEEDED(hr) && !isEmpty) hr = env->QueryCoords(&box.xMin, &box.yMin, &box.xMax, &box.yMax);
    empty = isEmpty != VARIANT_FALSE;
    return hr;
}

// Edges count as shared: x ranges 0 to 10 and 10 to 20 pass, since 0 <= 20 and 10 <= 10. With
// strict comparisons, shapes that merely touch would be dropped before the exact test.
bool Overlap(const Box& a, const Box& b) {
    return a.xMin <= b.xMax && b.xMin <= a.xMax && a.yMin <= b.yMax && b.yMin <= a.yMax;
}

// The relation of a filter to one shape: the filter's geometry is the query geometry.
HRESULT Relate(IRelationalOperator* query, const Box& queryBox, IGeometry* shape, tavoSpatialRelEnum rel,
               LPCOLESTR pattern, bool& match) {
    match = false;
    Box box;
    bool empty = true;
    HRESULT hr = BoxOf(shape, box, empty);
    // An empty shape matches no relation, not even a pattern, and is not an error.
    if (FAILED(hr) || empty) return hr;
    // Every relation but a pattern needs the two to share a point, so their envelopes too.
    if (rel != tavoSpatialRelRelation && !Overlap(queryBox, box)) return S_OK;
    VARIANT_BOOL result = VARIANT_FALSE;
    switch (rel) {
        case tavoSpatialRelEnvelopeIntersects:
        // The envelope test above has already decided these two, so no exact relation is asked
        // for.
        case tavoSpatialRelIndexIntersects: match = true; return S_OK;
        case tavoSpatialRelIntersects: hr = query->Intersects(shape, &result); break;
        case tavoSpatialRelTouches: hr = query->Touches(shape, &result); break;
        case tavoSpatialRelOverlaps: hr = query->Overlaps(shape, &result); break;
        case tavoSpatialRelCrosses: hr = query->Crosses(shape, &result); break;
        case tavoSpatialRelWithin: hr = query->Within(shape, &result); break;
        case tavoSpatialRelContains: hr = query->Contains(shape, &result); break;
        case tavoSpatialRelRelation: hr = query->Relation(shape, pattern, &result); break;
        default: return E_INVALIDARG;
    }
    // A failed relation gives no match, and the error still goes back to end the search.
    match = SUCCEEDED(hr) && result != VARIANT_FALSE;
    return hr;
}

}  // namespace

// Indexes the fields with shapeIndex unchecked, as the other shape getters do, so the definition
// must be that of a feature class.
HRESULT Table::get_ShapeType(tavoGeometryType* type) {
    if (!type) return E_POINTER;
    *type = m_def->fields[static_cast<size_t>(m_def->shapeIndex)].geometryType;
    return S_OK;
}

HRESULT Table::get_ShapeFieldName(BSTR* name) { return OutText(m_def->fields[static_cast<size_t>(m_def->shapeIndex)].name, name); }

HRESULT Table::get_FeatureType(tavoFeatureType* type) {
    if (!type) return E_POINTER;
    *type = static_cast<tavoFeatureType>(m_def->featureType);
    return S_OK;
}

namespace {
// A field of ShapeMeasures.cpp, as the class's field collection holds it.
HRESULT MeasureField(IFields* fields, LONG index, IField** field) {
    if (!field) return E_POINTER;
    *field = nullptr;
    // A negative index means that the class has no such measure field: the caller gets null with
    // S_OK, not an error.
    return index < 0 ? S_OK : fields->get_Field(index, field);
}
}  // namespace

HRESULT Table::get_AreaField(IField** field) { return MeasureField(m_fields.Get(), m_def->areaIndex, field); }
HRESULT Table::get_LengthField(IField** field) { return MeasureField(m_fields.Get(), m_def->lengthIndex, field); }

namespace {
// A row handed out by a table call as the feature interface the caller asked for.
template <typename I, typename Get>
HRESULT AsFeature(I** out, Get&& get) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IRow> row;
    HRESULT hr = get(&row);
    if (FAILED(hr)) return hr;
    ComPtr<I> feature(row.Get());
    if (!feature) return E_NOINTERFACE;
    *out = feature.Detach();
    return S_OK;
}
}  // namespace

HRESULT Table::CreateFeature(IFeature** feature) {
    return AsFeature(feature, [&](IRow** row) { return CreateRow(row); });
}
HRESULT Table::GetFeature(LONGLONG oid, IFeature** feature) {
    return AsFeature(feature, [&](IRow** row) { return GetRow(oid, row); });
}
HRESULT Table::CreateFeatureBuffer(IFeatureBuffer** buffer) {
    // AsFeature works on an IRow, so the new buffer is first asked for that interface and then for
    // IFeatureBuffer. The object behind CreateRowBuffer has to answer both.
    return AsFeature(buffer, [&](IRow** row) {
        ComPtr<IRowBuffer> b;
        HRESULT hr = CreateRowBuffer(&b);
        if (SUCCEEDED(hr)) hr = b->QueryInterface(IRow::iid, reinterpret_cast<void**>(row));
        return hr;
    });
}

HRESULT Table::get_SpatialReference(ISpatialReference** sr) {
    return com::HandOut(m_def->fields[static_cast<size_t>(m_def->shapeIndex)].spatialReference.Get(), sr);
}

HRESULT Table::get_FeatureDataset(IFeatureDataset** dataset) {
    if (!dataset) return E_POINTER;
    *dataset = nullptr;
    return Call(IFeatureClass::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(IFeatureClass::iid); FAILED(hr)) return hr;
        // Passing the table's own version opens the dataset in the same version as the class.
        return m_workspace->FeatureDatasetOfIn(Version(), m_def->id, IFeatureClass::iid, dataset);
    });
}

// Reads and decodes each stored shape on every call, so the cost grows with the table. The result
// is handed out only after the last row; a shape that cannot be read fails the whole call.
HRESULT Table::get_Extent(IEnvelope** extent) {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    HRESULT hr = Call(IGeoDataset::iid, [&]() -> HRESULT {
        if (HRESULT hr = CheckUsable(IGeoDataset::iid); FAILED(hr)) return hr;
        const FieldDef& shape = m_def->fields[static_cast<size_t>(m_def->shapeIndex)];
        ComPtr<IEnvelope> all;
        HRESULT hr = AfCreateInstance(CLSID_Envelope, all);
        if (SUCCEEDED(hr)) hr = all->putref_SpatialReference(shape.spatialReference);
        if (FAILED(hr)) return Fail(hr, IGeoDataset::iid, u"The extent could not be made.");
        Connection& db = m_workspace->Db();
        Statement stmt;
        std::u16string column = QuoteIdentifier(shape.name);
        int rc = db.Prepare(u"SELECT " + column + u" FROM " + QuoteIdentifier(m_def->name) + u" WHERE " + column +
                                u" IS NOT NULL",
                            stmt);
        // A failed prepare skips both the step and the loop, and its code reaches the same error
        // exit as a failed read.
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt.Get());
        for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt.Get())) {
            Value v;
            hr = ReadGeometry(sqlite3_column_value(stmt.Get(), 0), shape, &v);
            if (FAILED(hr)) return hr;
            ComPtr<IGeometry> g(v.Get().punkVal);
            ComPtr<IEnvelope> env;
            hr = g->get_Envelope(&env);
            if (SUCCEEDED(hr)) hr = all->Union(env);
            if (FAILED(hr)) return hr;
        }
        if (rc != SQLITE_DONE) return SqlFail(db, rc, IGeoDataset::iid, "Table::get_Extent", u"The shapes could not be read.");
        *extent = all.Detach();
        return S_OK;
    });
    return hr == E_OUTOFMEMORY ? com::OutOfMemory(IGeoDataset::iid) : hr;
}

// Tells whether SpatialRestriction has a geometry to apply, without checking the rest of the
// filter.
bool Table::SpatiallyRestricted(IQueryFilter* filter) const {
    ComPtr<ISpatialFilter> spatial(filter);
    ComPtr<IGeometry> geometry;
    // A geometry that cannot be read shows when the restriction is read.
    return spatial && (FAILED(spatial->get_Geometry(&geometry)) || geometry);
}

HRESULT Table::SpatialRestriction(IQueryFilter* filter, bool& limited, std::vector<LONGLONG>& ids) const {
    // The geometry platform may run out of memory without saying so on the thread.
    HRESULT hr = SpatialMatches(filter, limited, ids);
    return hr == E_OUTOFMEMORY ? com::OutOfMemory(ISpatialFilter::iid) : hr;
}

// Both limited and ids are read and written. A filter without a spatial side or geometry leaves
// them as they were, and so does a failure, because they are assigned only at the end.
HRESULT Table::SpatialMatches(IQueryFilter* filter, bool& limited, std::vector<LONGLONG>& ids) const {
    ComPtr<ISpatialFilter> spatial(filter);
    if (!spatial) return S_OK;
    constexpr REFIID iid = ISpatialFilter::iid;
    ComPtr<IGeometry> geometry;
    HRESULT hr = spatial->get_Geometry(&geometry);
    if (FAILED(hr)) return Fail(hr, iid, u"The filter's geometry could not be read.");
    if (!geometry) return S_OK;
    if (!IsFeatureClass()) return Fail(E_INVALIDARG, iid, u"A table without shapes has no spatial relation to a geometry.");
    const FieldDef& shape = m_def->fields[static_cast<size_t>(m_def->shapeIndex)];
    BString field, pattern;
    tavoSpatialRelEnum rel = tavoSpatialRelUndefined;
    hr = spatial->get_GeometryField(&field);
    if (SUCCEEDED(hr)) hr = spatial->get_SpatialRel(&rel);
    if (SUCCEEDED(hr)) hr = spatial->get_SpatialRelDescription(&pattern);
    if (FAILED(hr)) return Fail(hr, iid, u"The spatial filter could not be read.");
    // The name is compared trimmed and without regard to case; an empty one stands for the shape
    // field.
    if (field.Length() && !EqualNoCase(Trim(field.view()), shape.name))
        return Fail(E_INVALIDARG, iid, u"The filter's geometry field is not the class's shape field.");
    // The range test relies on intersects being the lowest valid enum value and the pattern
    // relation the highest.
    if (rel < tavoSpatialRelIntersects || rel > tavoSpatialRelRelation)
        return Fail(E_INVALIDARG, iid, u"The filter's spatial relation is not defined.");
    if (rel == tavoSpatialRelRelation && pattern.Length() != 9)
        return Fail(E_INVALIDARG, iid, u"The filter's relation pattern is not nine characters.");

    // The query geometry in the class's coordinate system, so that envelopes compare.
    ComPtr<IGeometry> query = geometry;
    ComPtr<ISpatialReference> querySr;
    // Projects only when both references are known and are different objects. Otherwise the
    // coordinates are compared as they stand.
    if (SUCCEEDED(geometry->get_SpatialReference(&querySr)) && features::IsKnownReference(querySr) && features::IsKnownReference(shape.spatialReference) &&
        !IsSameObject(querySr.Get(), shape.spatialReference.Get())) {
        // Project changes the geometry it is called on, so it runs on a clone and the one the
        // filter handed out keeps its coordinates.
        ComPtr<IClone> source(geometry.Get()), copy;
        if (source) hr = source->Clone(&copy);
        query = ComPtr<IGeometry>(copy.Get());
        if (FAILED(hr) || !query) return Fail(FAILED(hr) ? hr : E_INVALIDARG, iid, u"The filter's geometry cannot be copied.");
        if (FAILED(hr = query->Project(shape.spatialReference))) return hr;
    }
    ComPtr<IRelationalOperator> relation(query.Get());
    if (!relation) return Fail(E_INVALIDARG, iid, u"The filter's geometry is not a geometry of the platform.");
    Box queryBox{};
    bool queryEmpty = true;
    if (FAILED(hr = BoxOf(query, queryBox, queryEmpty))) return hr;

    std::vector<LONGLONG> matched;
    // An empty query geometry skips the scan for every relation but a pattern. The search is still
    // marked limited with no ids, so it selects nothing instead of everything.
    if (!queryEmpty || rel == tavoSpatialRelRelation) {
        std::u16string where;
        if (FAILED(hr = WhereText(filter, where))) return hr;
        std::u16string column = QuoteIdentifier(shape.name);
        std::u16string sql = u"SELECT _rowid_, " + column + u" FROM " + QuoteIdentifier(m_def->name) + u" WHERE " +
                             column + u" IS NOT NULL";
        if (!where.empty()) sql += u" AND " + CallerCondition(where);
        // The line break ends any SQL line comment before the ordering, which also leaves matched
        // in ascending row id order.
        sql += u"\nORDER BY _rowid_";
        Connection& db = m_workspace->Db();
        Statement stmt;
        if (FAILED(hr = db.PrepareQuery(sql, 0, stmt, "Table::SpatialRestriction"))) return hr;
        int rc;
        while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
            Value v;
            hr = ReadGeometry(sqlite3_column_value(stmt.Get(), 1), shape, &v);
            if (FAILED(hr)) return hr;
            bool match = false;
            hr = Relate(relation, queryBox, ComPtr<IGeometry>(v.Get().punkVal), rel, pattern.view().data(), match);
            if (FAILED(hr)) return hr;
            if (match) matched.push_back(sqlite3_column_int64(stmt.Get(), 0));
        }
        if (rc != SQLITE_DONE)
            return SqlFail(db, rc, ITable::iid, "Table::SpatialRestriction", u"The shapes could not be read.");
    }
    if (limited) {
        // Keeps only ids that passed both restrictions. The incoming list is sorted because
        // binary_search needs it: ids 9, 3, 7 become 3, 7, 9, and matched 3, 5, 9 shrinks to 3, 9.
        std::sort(ids.begin(), ids.end());
        std::erase_if(matched, [&](LONGLONG id) { return !std::binary_search(ids.begin(), ids.end(), id); });
    }
    limited = true;
    ids = std::move(matched);
    return S_OK;
}

}  // namespace gdb
