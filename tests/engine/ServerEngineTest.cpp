// The engine on a geodatabase of a database server, against the throwaway cluster of the
// test command (skipped without one).
#include <atomic>

#include <unistd.h>

#include "platform/gdb/PropertySet.h"
#include "platform/ulmix/Variant.h"
#include "tests/support/GdbFixture.h"
#include "tests/support/ServerCluster.h"

namespace gdbtest {
namespace {

class ServerEngine : public GdbTest {
protected:
    void SetUp() override {
        GdbTest::SetUp();
        QUORVEL_NEED_SERVER(m_cluster);
        static std::atomic<int> counter{0};
        m_gdb = u"engine_" + Utf8ToUtf16(std::to_string(::getpid()) + "_" + std::to_string(counter++));
        ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, m_properties), S_OK);
        m_properties->SetProperty(u"SERVER", Variant(Utf8ToUtf16(m_cluster.socket).c_str()));
        m_properties->SetProperty(u"INSTANCE", Variant(Utf8ToUtf16(m_cluster.port).c_str()));
        m_properties->SetProperty(u"DATABASE", Variant(u"postgres"));
        m_properties->SetProperty(u"USER", Variant(Utf8ToUtf16(m_cluster.user).c_str()));
        m_properties->SetProperty(u"GEODATABASE", Variant(m_gdb.c_str()));
        ComPtr<IWorkspaceName> name;
        ASSERT_EQ(Factory(CLSID_SdeWorkspaceFactory)->Create(nullptr, m_gdb.c_str(), m_properties, 0, &name), S_OK)
            << Utf16ToUtf8(ErrorText());
    }
    void TearDown() override {
        if (m_cluster.socket.size()) {
            ComPtr<IWorkspace> ws;
            if (SUCCEEDED(Factory(CLSID_SdeWorkspaceFactory)->Open(m_properties, 0, &ws))) {
                ComPtr<IDataset> d;
                ws->QueryInterface(IDataset::iid, reinterpret_cast<void**>(d.GetAddressOf()));
                if (d) d->Delete();
            }
        }
        GdbTest::TearDown();
    }
    ComPtr<IWorkspace> Open() {
        ComPtr<IWorkspace> ws;
        EXPECT_EQ(Factory(CLSID_SdeWorkspaceFactory)->Open(m_properties, 0, &ws), S_OK) << Utf16ToUtf8(ErrorText());
        return ws;
    }

    ServerCluster m_cluster;
    std::u16string m_gdb;
    ComPtr<IPropertySet> m_properties;
};

TEST_F(ServerEngine, TablesRowsAndSearches) {
    ComPtr<IWorkspace> ws = Open();
    ASSERT_TRUE(ws);
    ComPtr<ITable> table = NewTable(ws.Get());
    ASSERT_TRUE(table);
    EXPECT_EQ(InsertRow(table.Get(), u"a", 1), 1);
    EXPECT_EQ(InsertRow(table.Get(), u"b", 2), 2);
    EXPECT_EQ(InsertRow(table.Get(), u"c", 3), 3);
    EXPECT_EQ(Ids(table.Get()), (std::vector<LONGLONG>{1, 2, 3}));
    EXPECT_EQ(Ids(table.Get(), u"VALUE > 1"), (std::vector<LONGLONG>{2, 3}));
    EXPECT_EQ(Ids(table.Get(), u"name = 'b'"), (std::vector<LONGLONG>{2}));
}

}  // namespace
}  // namespace gdbtest
