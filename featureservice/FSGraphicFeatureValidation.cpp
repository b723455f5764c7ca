// Checking a client's feature against its layer before it is written: M values, the
// true-curve rules, nulls, and the script-injection (XSS) rule for untrusted text.
#include "featureservice/FSGraphicFeature.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "featureservice/internal/FeatureEditTexts.h"
#include "frame/LogChannels.h"
#include "platform/com/Guard.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/PropertySet.h"
#include "platform/geometry/Geometry.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ReplicaFileLog.h"

namespace {

// Refusals logged by ScreenUntrustedText carry this source too, even when PopulateBuffer3 made the
// call.
constexpr const OLECHAR* c_validateSource = u"FSGraphicFeature::ValidateContent";
constexpr const OLECHAR* c_updateableSource = u"SynchronizeUtil::IsGeometryUpdateable";

// Whether the shape holds circular arcs or other true curves.
HRESULT HasTrueCurves(IGeometry* shape, bool& curves) {
    // A shape without ISegmentCollection, such as a point, has no segments to test and counts as
    // free of curves. The flag is cleared first, so it is also false when the query fails.
    curves = false;
    ComPtr<ISegmentCollection> segments(shape);
    if (!segments) return S_OK;
    VARIANT_BOOL nonLinear = VARIANT_FALSE;
    if (HRESULT hr = segments->HasNonLinearSegments(&nonLinear); FAILED(hr)) return hr;
    curves = nonLinear != VARIANT_FALSE;
    return S_OK;
}

}  // namespace

// Untrusted means a string value, in a string field, where neither the layer as a whole nor the
// property itself is marked trusted. The cheap tests on the value and the layer come before the
// property lookup. A VT_BSTR sent for a date field, for example, gives false.
bool FSGraphicFeature::IsUntrustedText(FSGraphicFeatureClass* layer, LONG propertyIndex, const VARIANT& value) {
    if (value.vt != VT_BSTR) return false;
    SHORT allTrusted = 0;
    layer->GetAllFieldsTrusted(&allTrusted);
    if (allTrusted) return false;
    FSPropertyInfo* info = nullptr;
    if (FAILED(layer->GetPropertyInfo(propertyIndex, info)) || !info) return false;
    tavoFieldType type = tavoFieldTypeInteger;
    info->GetType(&type);
    SHORT trusted = 0;
    info->GetIsTrusted(&trusted);
    return type == tavoFieldTypeString && !trusted;
}

// Works in one of two ways, chosen by the layer: it refuses text that fails validation and leaves
// good text as it was, or it replaces the text with its encoded form. The value must already be a
// VT_BSTR, because bstrVal is read without a test; callers make sure of that with IsUntrustedText.
HRESULT FSGraphicFeature::ScreenUntrustedText(FSGraphicFeatureClass* layer, ComPtr<IXssPrevention>& xss,
                                              const OLECHAR* name, const OLECHAR* placeText, Variant& value,
                                              bool* changed, LONG* errorCode, BSTR* errorDescription) {
    if (changed) *changed = false;
    // The caller owns the pointer and passes the same one for each field, so the layer is asked
    // for the checker once, at the first untrusted text.
    if (!xss) {
        layer->GetXssPrevention(&xss);
        if (!xss) return E_POINTER;
    }
    SHORT reject = 0;
    layer->GetXSSRejectInvalidInput(&reject);
    if (reject == VARIANT_TRUE) {
        // Fails closed: only a validation that succeeds and answers exactly "valid" passes.
        VARIANT_BOOL valid = VARIANT_FALSE;
        if (SUCCEEDED(xss->Validate(value.bstrVal, &valid)) && valid == VARIANT_TRUE) return S_OK;
        String logged;
        logged.Format(u"Error: XSS Prevention check failed for field: %s in %s.", name, placeText);
        SynchronizeUtil::LogMessageIntoServer(100, c_validateSource, 90015, logged);
        return FeatureEditTexts::Reject(tavoFSErrorUntrustedHtmlContent, name, errorCode, errorDescription);
    }
    BSTR encoded = nullptr;
    if (HRESULT hr = xss->Encode(value.bstrVal, 0, &encoded); FAILED(hr)) return hr;
    // An encoder that loses a non-empty text has failed; the raw text must not stay.
    if (!encoded && SysStringLen(value.bstrVal) != 0) return E_UNEXPECTED;
    // Reached with no output only for empty text, since SysStringLen is 0 for both a null and a
    // zero-length BSTR. The value then becomes an allocated empty string, not a null pointer.
    if (!encoded) encoded = SysAllocString(u"");
    if (!encoded) return E_OUTOFMEMORY;
    // Clearing frees the old text, so it must come after Encode has read it. From here the variant
    // owns the encoded string.
    value.Clear();
    value.vt = VT_BSTR;
    value.bstrVal = encoded;
    if (changed) *changed = true;
    return S_OK;
}

// Runs the geometry rules, then the null rule over all properties, then the text rule. It is not
// read-only: encoded text is stored back into m_properties. As the null pass is finished before
// any text is touched, a refused null leaves the properties unchanged, while a refusal in the text
// pass keeps the fields already encoded.
HRESULT FSGraphicFeature::ValidateContent(FSGraphicFeatureClass* layer, IRow* storedRow, LONG* errorCode,
                                          BSTR* errorDescription, SHORT trueCurveClient, IReplicaFileLog* /*log*/) {
    if (!layer) return E_INVALIDARG;
    if (!errorCode || !errorDescription) return E_POINTER;
    return com::Guard(IUnknown::iid, [&]() -> HRESULT {
        const String place = FeatureEditTexts::PlaceText(m_objectState, layer->GetName());
        const bool isLayer = layer->GetTableState() != tavoGFSTable;

        if (m_geometry && !m_skipGeometryUpdate) {
            VARIANT_BOOL mAware = VARIANT_FALSE;
            // A geometry without IMAware counts as having no M values.
            if (ComPtr<IMAware> m(m_geometry.Get()); m) m->get_MAware(&mAware);
            SHORT allowWithoutM = 0, hasM = 0, allowGeometryUpdates = 0;
            layer->GetAllowUpdateWithoutMValues(&allowWithoutM);
            layer->GetHasM(&hasM);
            layer->GetAllowGeometryUpdates(&allowGeometryUpdates);
            ComPtr<IFeature> storedFeature(storedRow);
            // The M rule needs a stored row, so it concerns updates only. With hasM 1,
            // allowWithoutM 0 and a geometry that is not M-aware, an update is refused, but the
            // same geometry passes when storedRow is null.
            if (isLayer && !allowWithoutM && hasM && !mAware && storedRow) {
                return FeatureEditTexts::Reject(tavoFSErrorGeometryMissingM, nullptr, errorCode, errorDescription);
            }
            // IsGeometryUpdateable also answers 0 for tables and for layers that forbid geometry
            // updates. Testing both here first means that a 0 below can only come from the
            // true-curve rule, which is what the error reports.
            if (storedFeature && isLayer && allowGeometryUpdates) {
                SHORT updateable = 0;
                if (HRESULT hr = IsGeometryUpdateable(layer, storedRow, trueCurveClient, updateable); FAILED(hr))
                    return hr;
                if (!updateable)
                    return FeatureEditTexts::Reject(tavoFSErrorTrueCurveUpdateNotAllowed, nullptr, errorCode,
                                                    errorDescription);
            }
        }
        if (!m_properties) return S_OK;

        LONG count = 0;
        layer->GetPropertyCount(&count);
        for (LONG i = 0; i < count; ++i) {
            FSPropertyInfo* info = nullptr;
            layer->GetPropertyInfo(i, info);
            if (!info) return E_POINTER;
            BString name;
            info->GetName(&name);
            Variant value;
            // A property the client did not send is not checked, so a partial update may leave out
            // non-nullable fields.
            if (FAILED(m_properties->GetProperty(name, &value))) continue;
            SHORT editable = 0, nullable = 0;
            info->GetEditable(&editable);
            info->GetIsNullable(&nullable);
            // Only an explicit VT_NULL is refused. VT_EMPTY passes, and PopulateBuffer3 later
            // decides whether a default takes its place.
            if (editable && !nullable && value.vt == VT_NULL) {
                String logged;
                logged.Format(u"Error: Value for field: %s in %s is null.", name.view(), place.view());
                SynchronizeUtil::LogMessageIntoServer(100, c_validateSource, 90015, logged);
                return FeatureEditTexts::Reject(tavoFSErrorFieldNotNullable, name, errorCode, errorDescription);
            }
        }

        SHORT allTrusted = 0;
        layer->GetAllFieldsTrusted(&allTrusted);
        if (allTrusted) return S_OK;
        ComPtr<IXssPrevention> xss;
        for (LONG i = 0; i < count; ++i) {
            FSPropertyInfo* info = nullptr;
            layer->GetPropertyInfo(i, info);
            if (!info) return E_POINTER;
            SHORT editable = 0;
            info->GetEditable(&editable);
            if (!editable) continue;
            BString name;
            info->GetName(&name);
            Variant value;
            if (FAILED(m_properties->GetProperty(name, &value)) || !IsUntrustedText(layer, i, value)) continue;
            bool changed = false;
            if (HRESULT hr = ScreenUntrustedText(layer, xss, name, place, value, &changed, errorCode, errorDescription);
                FAILED(hr))
                return hr;
            if (changed) {
                // PopulateBuffer3 reads the same property set, so the encoded text must be stored
                // back to reach the row.
                if (HRESULT hr = m_properties->SetProperty(name, value); FAILED(hr)) return hr;
            }
        }
        return S_OK;
    });
}

// Judges the stored shape, not the incoming one: the question is whether an edit may replace
// curves that already exist. The answer comes back in updateable, and S_OK alone does not mean
// yes.
HRESULT FSGraphicFeature::IsGeometryUpdateable(FSGraphicFeatureClass* layer, IRow* storedRow, SHORT trueCurveClient,
                                               SHORT& updateable) const {
    if (!layer) return E_INVALIDARG;
    updateable = 0;
    ComPtr<IFeature> stored(storedRow);
    if (!stored) return S_OK;
    return com::Guard(IUnknown::iid, [&]() -> HRESULT {
        ComPtr<IGeometry> shape;
        stored->get_Shape(&shape);
        // With no stored shape there are no curves to lose, so the layer's flags are not
        // consulted.
        if (!shape) {
            updateable = VARIANT_TRUE;
            return S_OK;
        }
        ComPtr<IReplicaFileLog> log;
        VARIANT_BOOL willLog = VARIANT_FALSE;
        // Logging is optional: if the log cannot be created, willLog stays false and write does
        // nothing.
        if (SUCCEEDED(AfCreateInstance(CLSID_ReplicaFileLog, log)) && log) log->WillLog(100, &willLog);
        auto write = [&](const String& message) {
            if (willLog) log->LogMessage(c_updateableSource, nullptr, nullptr, message, 100, 90015);
        };
        BString nameText;
        layer->GetDataSourceTypeAndName(&nameText);

        SHORT allowGeometryUpdates = 0, allowTrueCurves = 0, onlyTrueCurveClients = 0;
        layer->GetAllowGeometryUpdates(&allowGeometryUpdates);
        layer->GetAllowTrueCurveUpdates(&allowTrueCurves);
        layer->GetOnlyAllowTrueCurveUpdatesByTrueCurveClients(&onlyTrueCurveClients);
        if (layer->GetTableState() != tavoGFSTable && allowGeometryUpdates) {
            // With true-curve updates off, a stored curve blocks every client, even one that
            // handles curves. With them on and open to all clients, nothing is tested. With them
            // limited to true-curve clients, other clients may still edit shapes that hold no
            // curves.
            if (!allowTrueCurves) {
                bool curves = false;
                if (HRESULT hr = HasTrueCurves(shape.Get(), curves); FAILED(hr)) return hr;
                String message;
                message.Format(u"originalGeometryContainsTrueCurves=%s in %s", curves ? u"true" : u"false",
                               nameText.view());
                write(message);
                updateable = curves ? 0 : VARIANT_TRUE;
            } else if (!onlyTrueCurveClients) {
                updateable = VARIANT_TRUE;
            } else {
                String message;
                message.Format(u"trueCurveClient=%s in %s", trueCurveClient ? u"true" : u"false", nameText.view());
                write(message);
                if (trueCurveClient) {
                    updateable = VARIANT_TRUE;
                } else {
                    bool curves = false;
                    if (HRESULT hr = HasTrueCurves(shape.Get(), curves); FAILED(hr)) return hr;
                    updateable = curves ? 0 : VARIANT_TRUE;
                }
            }
        }
        String message;
        // A yes is logged as -1, the numeric value of VARIANT_TRUE, and a no as 0.
        message.Format(u"IsGeometryUpdateable=%d", static_cast<LONG>(updateable));
        write(message);
        return S_OK;
    });
}
