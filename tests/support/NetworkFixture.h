// A utility network for tests: "ElectricNetwork" in the feature dataset "Electric" of a new
// mobile geodatabase ("network.geodatabase"), with the point class "Devices" as source 5 and the line class "Lines"
// as source 6; and tables of the workspace that hold rows as a replica or a client sends
// them (an OBJECTID, a GlobalID field when asked, and the fields given).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/gdb/UtilityNetwork.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/FeatureFixture.h"

namespace gdbtest {

class NetworkTest : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        m_ws = NewWorkspace("network.geodatabase");
        ComPtr<IFeatureDataset> electric;
        ASSERT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())->CreateFeatureDataset(u"Electric", nullptr, &electric), S_OK);
        ComPtr<IFeatureClass> devices, lines;
        ASSERT_EQ(electric->CreateFeatureClass(u"Devices", FeatureFields({tavoGeometryPoint}), nullptr, nullptr, tavoFTSimple,
                                               u"SHAPE", u"", &devices),
                  S_OK);
        ASSERT_EQ(electric->CreateFeatureClass(u"Lines", FeatureFields({tavoGeometryPolyline}), nullptr, nullptr, tavoFTSimple,
                                               u"SHAPE", u"", &lines),
                  S_OK);
        ComPtr<IDatasetExtensionContainer> container(electric.Get());
        ComPtr<IUnknown> extension;
        ASSERT_EQ(container->get_DatasetExtension(tavoDTUtilityNetwork, &extension), S_OK);
        ComPtr<IDataset> network;
        ASSERT_EQ(ComPtr<IUtilityNetworkExtension>(extension.Get())->CreateUtilityNetwork(u"ElectricNetwork", &network), S_OK);
        ComPtr<IUtilityNetworkSources> sources(network.Get());
        ASSERT_EQ(sources->AddSource(ComPtr<IDataset>(devices.Get()), 5), S_OK);
        ASSERT_EQ(sources->AddSource(ComPtr<IDataset>(lines.Get()), 6), S_OK);
        m_network = ComPtr<IUtilityNetworkCore>(network.Get());
        ASSERT_TRUE(m_network);
    }

    // A new table of the workspace: OBJECTID, GlobalID (when withGlobalId), then the fields.
    ComPtr<ITable> RecordTable(const std::u16string& name, const std::vector<FieldSpec>& fields, bool withGlobalId = true) {
        std::vector<FieldSpec> all{{u"OBJECTID", tavoFieldTypeOID}};
        if (withGlobalId) all.push_back({u"GlobalID", tavoFieldTypeGlobalID});
        all.insert(all.end(), fields.begin(), fields.end());
        ComPtr<ITable> table;
        EXPECT_EQ(ComPtr<IFeatureWorkspace>(m_ws.Get())->CreateTable(name.c_str(), MakeFields(all), nullptr, nullptr, u"", &table),
                  S_OK)
            << Utf16ToUtf8(ErrorText());
        return table;
    }
    // A stored row of the table with the values by field name (a field not named stays null)
    // and, when given, that global ID in place of a new one.
    static ComPtr<IRow> StoreRow(ITable* table, const std::vector<std::pair<std::u16string, Variant>>& values,
                                 const char16_t* globalId = nullptr) {
        ComPtr<IRow> row;
        EXPECT_EQ(table->CreateRow(&row), S_OK);
        if (!row) return row;
        if (globalId) {
            EXPECT_EQ(ComPtr<IRowBufferImpl>(row.Get())->SetGlobalID(globalId), S_OK);
        }
        for (const auto& [name, value] : values) {
            LONG index = -1;
            table->FindField(name.c_str(), &index);
            EXPECT_GE(index, 0) << Utf16ToUtf8(name);
            EXPECT_EQ(row->put_Value(index, value), S_OK) << Utf16ToUtf8(name);
        }
        EXPECT_EQ(row->Store(), S_OK) << Utf16ToUtf8(ErrorText());
        return row;
    }
    // The text of a property (empty when absent) and its integer (-1 unless VT_I4).
    static std::u16string Text(IPropertySet* set, const char16_t* name) {
        Variant v;
        set->GetProperty(name, &v);
        return v.vt == VT_BSTR ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
    }
    static LONG Integer(IPropertySet* set, const char16_t* name) {
        Variant v;
        set->GetProperty(name, &v);
        return v.vt == VT_I4 ? v.lVal : -1;
    }

    ComPtr<IWorkspace> m_ws;
    ComPtr<IUtilityNetworkCore> m_network;
};

}  // namespace gdbtest
