// Tests over layer descriptions of real engine tables: a workspace, the XSS prevention and
// access control objects a service hands to its descriptions, and the binding of a
// description to a table.
#pragma once

#include "featureservice/FSGraphicFeatureClass.h"
#include "platform/service/AccessControl.h"
#include "platform/service/XssPrevention.h"
#include "tests/support/GdbFixture.h"

namespace gdbtest {

class LayerTest : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        ASSERT_EQ(AfCreateInstance(CLSID_XssPrevention, m_xss), S_OK);
        ASSERT_EQ(AfCreateInstance(CLSID_OwnershipBasedAccessControl, m_obac), S_OK);
        m_ws = NewWorkspace();
    }
    // Binds the layer to the table with the fixture's objects, every geometry update
    // allowed but true curves.
    HRESULT Describe(FSGraphicFeatureClass& layer, ITable* table, LONG id = 3,
                     const OLECHAR* definitionExpression = u"VALUE > 0") {
        return layer.InitTableOrFClass(id, table, m_obac.Get(), nullptr, nullptr, definitionExpression, VARIANT_TRUE,
                                       VARIANT_FALSE, VARIANT_TRUE, m_xss.Get(), nullptr, nullptr);
    }

    ComPtr<IXssPrevention> m_xss;
    ComPtr<IOwnershipBasedAccessControl> m_obac;
    ComPtr<IWorkspace> m_ws;
};

}  // namespace gdbtest
