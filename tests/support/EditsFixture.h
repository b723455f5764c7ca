// A feature class that clients edit, described as a feature-service layer: OBJECTID, NAME
// (text 50, not nullable, default "unnamed"), NOTE (text 50), LANES (integer, default 2),
// LENGTH (double), BUILT (date), CREATOR, EDITOR (text 30), CREATED, EDITED (dates),
// SHAPE (polyline with the Z and M asked), and features as clients send them.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "featureservice/FSGraphicFeature.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/gdb/PropertySet.h"
#include "platform/service/AccessControl.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/LayerFixture.h"
#include "tests/support/RoadsFixture.h"

namespace gdbtest {

inline ComPtr<IFeatureClass> NewEditsClass(IWorkspace* ws, const ShapeSpec& shape, const std::u16string& name = u"Edits",
                                           LONG featureType = tavoFTSimple) {
    const Variant unnamed(u"unnamed");
    ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID},
                                         {u"NAME", tavoFieldTypeString, 50, false, unnamed},
                                         {u"NOTE", tavoFieldTypeString, 50},
                                         {u"LANES", tavoFieldTypeInteger, 0, true, I4(2)},
                                         {u"LENGTH", tavoFieldTypeDouble},
                                         {u"BUILT", tavoFieldTypeDate},
                                         {u"CREATOR", tavoFieldTypeString, 30},
                                         {u"EDITOR", tavoFieldTypeString, 30},
                                         {u"CREATED", tavoFieldTypeDate},
                                         {u"EDITED", tavoFieldTypeDate}});
    ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField(shape));
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(name.c_str(), fields, nullptr, nullptr, featureType,
                                                                u"SHAPE", u"", &fc),
              S_OK)
        << Utf16ToUtf8(ErrorText());
    return fc;
}

// A client's feature: the values by name (VT_EMPTY values are sent as empty) and a geometry.
inline FSGraphicFeature ClientFeature(std::initializer_list<std::pair<std::u16string, Variant>> values,
                                      IGeometry* geometry = nullptr,
                                      tavoGFSObjectState state = tavoGFSObjectStateFeature) {
    FSGraphicFeature feature(state);
    ComPtr<IPropertySet> properties;
    EXPECT_EQ(AfCreateInstance(CLSID_PropertySet, properties), S_OK);
    for (const auto& [name, value] : values) properties->SetProperty(name.c_str(), value);
    feature.SetProperties(properties.Get());
    if (geometry) feature.SetGeometry(geometry);
    return feature;
}

// A property of the feature; VT_EMPTY when the set has none.
inline Variant ClientValue(const FSGraphicFeature& feature, const char16_t* name) {
    ComPtr<IPropertySet> properties;
    Variant value;
    if (feature.GetProperties(&properties) == S_OK) properties->GetProperty(name, &value);
    return value;
}

inline std::u16string TextOf(const VARIANT& v) {
    return v.vt == VT_BSTR ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"<not text>";
}

// Binds the layer to the class; the editor-tracking fields are CREATOR, CREATED, EDITOR, EDITED.
class EditsTest : public LayerTest {
protected:
    HRESULT DescribeEdits(FSGraphicFeatureClass& layer, IFeatureClass* fc, SHORT allowGeometryUpdates = VARIANT_TRUE,
                          SHORT allowTrueCurves = VARIANT_FALSE, SHORT onlyTrueCurveClients = VARIANT_TRUE) {
        HRESULT hr = layer.InitTableOrFClass(3, ComPtr<ITable>(fc).Get(), m_obac.Get(), nullptr, nullptr, u"",
                                             allowGeometryUpdates, allowTrueCurves, onlyTrueCurveClients, m_xss.Get(),
                                             nullptr, nullptr);
        layer.SetName(u"Edits");
        ComPtr<IEditorTrackingInfo> tracking;
        layer.GetEditorTrackingInfo(&tracking);
        if (tracking) {
            tracking->put_CreatorFieldName(u"CREATOR");
            tracking->put_CreationDateFieldName(u"CREATED");
            tracking->put_EditorFieldName(u"EDITOR");
            tracking->put_EditDateFieldName(u"EDITED");
        }
        return hr;
    }
};

}  // namespace gdbtest
