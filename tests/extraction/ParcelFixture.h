// Parcel fabrics for the extraction tests: a feature dataset in a spatial reference holding
// a fabric of a schema version, and member classes of a kind with extra double fields.
#pragma once

#include <string>
#include <vector>

#include "platform/gdb/ControllerDataset.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {

struct FabricPlace {
    ComPtr<IFeatureDataset> dataset;
    ComPtr<IDataset> fabric;
};

// A feature dataset of that name in the spatial reference (an EPSG code), with a fabric
// "Fabric" of the schema version.
inline FabricPlace NewFabric(IWorkspace* ws, const char16_t* datasetName, LONG srCode, LONG version) {
    FabricPlace place;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureDataset(datasetName, geomtest::SR(srCode), &place.dataset), S_OK)
        << Utf16ToUtf8(ErrorText());
    if (!place.dataset) return place;
    ComPtr<IUnknown> found;
    EXPECT_EQ(ComPtr<IDatasetExtensionContainer>(place.dataset.Get())->get_DatasetExtension(tavoDTParcelFabric, &found),
              S_OK);
    ComPtr<IParcelFabricExtension> maker(found.Get());
    EXPECT_EQ(maker->CreateParcelFabric(u"Fabric", version, &place.fabric), S_OK) << Utf16ToUtf8(ErrorText());
    return place;
}

// A feature class OBJECTID, NAME, SHAPE and the double fields, in the place's dataset;
// a member of its fabric of the kind unless the kind is 0.
inline ComPtr<IFeatureClass> NewMember(const FabricPlace& place, const std::u16string& name, tavoGeometryType type,
                                       LONG kind, const std::vector<std::u16string>& doubles, bool hasZ = false) {
    ComPtr<IFields> fields = FeatureFields({type, hasZ, false, nullptr});
    for (const std::u16string& d : doubles)
        ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeField({d, tavoFieldTypeDouble}));
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(place.dataset->CreateFeatureClass(name.c_str(), fields, nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &fc),
              S_OK)
        << Utf16ToUtf8(ErrorText());
    if (fc && kind) {
        EXPECT_EQ(ComPtr<IParcelFabricClasses>(place.fabric.Get())->AddClass(ComPtr<IDataset>(fc.Get()), kind), S_OK)
            << Utf16ToUtf8(ErrorText());
    }
    return fc;
}

inline LONG FieldIndex(IUnknown* table, const char16_t* name) {
    LONG index = -1;
    ComPtr<ITable>(table)->FindField(name, &index);
    return index;
}

}  // namespace gdbtest
