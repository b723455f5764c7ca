// Feature classes for tests: a class OBJECTID, SHAPE (of the type, Z and M asked, in a
// spatial reference), NAME (text 20).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gdb/FeatureClass.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/Workspace.h"
#include "platform/geometry/SpatialReference.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {

// The spatial reference of an EPSG code (null when the environment does not know it).
inline ComPtr<ISpatialReference> SpatialReferenceOf(LONG code) {
    ComPtr<ISpatialReferenceFactory> factory;
    AfCreateInstance(CLSID_SpatialReferenceEnvironment, factory);
    ComPtr<ISpatialReference> sr;
    if (factory) factory->CreateSpatialReference(code, &sr);
    return sr;
}

struct ShapeSpec {
    tavoGeometryType type = tavoGeometryPoint;
    bool hasZ = false;
    bool hasM = false;
    ISpatialReference* sr = nullptr;  // null: an unknown coordinate system
};

inline ComPtr<IField> MakeShapeField(const ShapeSpec& spec, const std::u16string& name = u"SHAPE") {
    ComPtr<IGeometryDefEdit> def;
    EXPECT_EQ(AfCreateInstance(CLSID_GeometryDef, def), S_OK);
    def->put_GeometryType(spec.type);
    def->put_HasZ(spec.hasZ ? VARIANT_TRUE : VARIANT_FALSE);
    def->put_HasM(spec.hasM ? VARIANT_TRUE : VARIANT_FALSE);
    def->putref_SpatialReference(spec.sr);
    ComPtr<IField> field = MakeField({name, tavoFieldTypeGeometry});
    ComPtr<IFieldEdit>(field.Get())->putref_GeometryDef(ComPtr<IGeometryDef>(def.Get()));
    return field;
}

inline ComPtr<IFields> FeatureFields(const ShapeSpec& spec) {
    ComPtr<IFields> fields = MakeFields({{u"OBJECTID", tavoFieldTypeOID}, {u"NAME", tavoFieldTypeString, 20}});
    ComPtr<IFieldsEdit>(fields.Get())->AddField(MakeShapeField(spec));
    return fields;
}

// A feature class of the fields, whose shape field is "SHAPE".
inline ComPtr<IFeatureClass> NewFeatureClassOf(IWorkspace* ws, const std::u16string& name, IFields* fields,
                                               LONG featureType = tavoFTSimple) {
    ComPtr<IFeatureClass> fc;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureClass(name.c_str(), fields, nullptr, nullptr, featureType,
                                                                u"SHAPE", u"", &fc),
              S_OK)
        << Utf16ToUtf8(ErrorText());
    return fc;
}

inline ComPtr<IFeatureClass> NewFeatureClass(IWorkspace* ws, const std::u16string& name, const ShapeSpec& spec,
                                             LONG featureType = tavoFTSimple) {
    return NewFeatureClassOf(ws, name, FeatureFields(spec), featureType);
}

// A new feature dataset (unknown coordinate system) holding a new feature class.
inline ComPtr<IFeatureClass> NewFeatureClassInDataset(IWorkspace* ws, const std::u16string& datasetName,
                                                      const std::u16string& name, const ShapeSpec& spec) {
    ComPtr<IFeatureDataset> fd;
    EXPECT_EQ(ComPtr<IFeatureWorkspace>(ws)->CreateFeatureDataset(datasetName.c_str(), nullptr, &fd), S_OK);
    ComPtr<IFeatureClass> fc;
    if (!fd) return fc;
    EXPECT_EQ(fd->CreateFeatureClass(name.c_str(), FeatureFields(spec), nullptr, nullptr, tavoFTSimple, u"SHAPE", u"", &fc),
              S_OK)
        << Utf16ToUtf8(ErrorText());
    return fc;
}

// Stores a new feature with the shape and name; its object id.
inline LONGLONG StoreFeature(IFeatureClass* fc, IGeometry* shape, const std::u16string& name = u"") {
    ComPtr<IFeature> feature;
    EXPECT_EQ(fc->CreateFeature(&feature), S_OK);
    if (!feature) return -1;
    EXPECT_EQ(feature->putref_Shape(shape), S_OK) << Utf16ToUtf8(ErrorText());
    Var n(name);
    EXPECT_EQ(feature->put_Value(1, n.v), S_OK);
    EXPECT_EQ(feature->Store(), S_OK) << Utf16ToUtf8(ErrorText());
    LONGLONG oid = -1;
    feature->get_OID(&oid);
    return oid;
}

}  // namespace gdbtest
