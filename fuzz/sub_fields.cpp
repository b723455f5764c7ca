// libFuzzer target of the sub-fields text a client sends (the fields it asks for), read
// into a field-index map of a layer (SynchronizeUtil::GetFieldsIndexes) of a feature class
// OBJECTID, NAME, SHAPE. Whatever the text, the map is made; it holds only properties of
// the layer, each at its own field, named as the property without regard to case, at most
// once each, and the geometry index is the shape field's or -1; the same with the
// workspace's SQL syntax, through which names the row lacks are parsed.
#include <cstdlib>
#include <string>

#include "featureservice/FSFieldsIndexes.h"
#include "featureservice/FSGraphicFeatureClass.h"
#include "fuzz/FuzzInput.h"
#include "tests/support/TempFeatureClass.h"
#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/Fields.h"
#include "platform/gdb/Names.h"
#include "platform/gdb/StringArray.h"
#include "platform/gdb/Workspace.h"
#include "platform/service/AccessControl.h"
#include "platform/service/XssPrevention.h"
#include "platform/ulmix/BString.h"
#include "platform/ulmix/ClassRegistry.h"

namespace {

struct Layer {
    ComPtr<IWorkspace> ws;
    ComPtr<IFeature> row;
    FSGraphicFeatureClass layer;

    Layer() {
        ws = fixture::NewTempWorkspace("fuzz-sub-fields");
        ComPtr<IFeatureClass> fc = fixture::NewFeatureClass(
            ws, u"Parcels",
            {{u"OBJECTID", tavoFieldTypeOID}, {u"NAME", tavoFieldTypeString}, {u"SHAPE", tavoFieldTypeGeometry}},
            tavoGeometryPoint);
        ComPtr<IOwnershipBasedAccessControl> obac;
        ComPtr<IXssPrevention> xss;
        AfCreateInstance(CLSID_OwnershipBasedAccessControl, obac);
        AfCreateInstance(CLSID_XssPrevention, xss);
        if (fc->CreateFeature(&row) != S_OK ||
            layer.InitTableOrFClass(0, ComPtr<ITable>(fc.Get()), obac, nullptr, nullptr, u"", -1, 0, -1, xss, nullptr,
                                    nullptr) != S_OK)
            std::abort();
        // Nothing is stored: the file goes at once, and the open workspace still serves its schema.
        if (ComPtr<IDataset> ds(ws.Get()); ds) ds->Delete();
    }
};

void Check(Layer& l, ISQLSyntax* syntax, const std::u16string& text) {
    ComPtr<IFSFieldsIndexes> map;
    if (SynchronizeUtil::GetFieldsIndexes(l.row.Get(), syntax, &l.layer, text.c_str(), &map) != S_OK || !map)
        std::abort();
    LONG geometry = 0;
    map->get_GeometryFieldIndex(&geometry);
    if (geometry != -1 && geometry != 2) std::abort();
    ComPtr<IStringArray> names;
    map->get_FieldNames(&names);
    LONG count = 0;
    names->get_Count(&count);
    if (count > 2) std::abort();
    bool seen[2] = {false, false};
    for (LONG i = 0; i < count; ++i) {
        BString name, property;
        names->get_Element(i, &name);
        LONG field = -1, index = -1;
        if (map->GetFieldIndex(name, &field, &index) != S_OK || index < 0 || index > 1 || field != index || seen[index])
            std::abort();
        seen[index] = true;
        l.layer.GetPropertyName(index, &property);
        if (name.CompareNoCase(property) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Layer* layer = new Layer();
    static ComPtr<ISQLSyntax> syntax(layer->ws.Get());
    const std::u16string text = fuzzing::TextOf(data, size);
    Check(*layer, nullptr, text);
    Check(*layer, syntax.Get(), text);
    return 0;
}
