// Workspaces of related classes for the tests of the relationship graph and of the
// ordering of related sources: tables (OBJECTID, NAME, VALUE, AMOUNT, WHEN) whose class ids
// follow their creation order from 1, relationship classes between them (keyed on VALUE of
// the destination), feature datasets of point feature classes, and replica descriptions of
// those datasets with an entry for each relationship class between described classes.
#pragma once

#include <string>
#include <vector>

#include "frame/BaseArray.h"
#include "platform/gdb/FeatureDataset.h"
#include "platform/gdb/RelationshipClass.h"
#include "platform/gdb/ReplicaDescription.h"
#include "tests/support/GdbFixture.h"

namespace testing_support {

class RelatedClassesTest : public gdbtest::GdbTest {
protected:
    void SetUp() override;

    // A new table of the name; its class id is one more than that of the dataset made before.
    ComPtr<IUnknown> Class(const std::u16string& name);
    // Tables named prefix1 to prefixN, with ids 1 to N in a fresh workspace.
    std::vector<ComPtr<IUnknown>> Classes(const std::u16string& prefix, int count);
    // A relationship class from origin to destination: one-to-many, or with a table of its
    // own (many-to-many) when ownTable is set.
    ComPtr<IUnknown> Relate(const std::u16string& name, IUnknown* origin, IUnknown* destination, bool ownTable = false);
    // A feature dataset and point feature classes made in it.
    ComPtr<IFeatureDataset> FeatureDataset(const std::u16string& name);
    ComPtr<IUnknown> FeatureClassIn(IFeatureDataset* dataset, const std::u16string& name);

    // A description of the datasets (every relationship class between them has an entry,
    // not excluded, direction 0).
    ComPtr<IReplicaDescription> Describe(const std::vector<IUnknown*>& datasets);
    // The description's entry for the relationship class (null when none).
    static ComPtr<IRelationshipClassEntry> Entry(IReplicaDescription* description, IUnknown* relationshipClass);

    static LONG ClassId(IUnknown* dataset);
    static std::u16string Name(IUnknown* dataset);
    static std::vector<std::u16string> Names(const BaseArray<IUnknown*>& datasets);
    // Raw pointers of the objects, for the input lists of the operations (the caller keeps
    // its references).
    static BaseArray<IUnknown*> List(const std::vector<IUnknown*>& datasets);

    ComPtr<IWorkspace> m_ws;
};

}  // namespace testing_support
