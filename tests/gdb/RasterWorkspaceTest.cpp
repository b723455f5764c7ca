/*
 * Tests plain folders used as raster workspaces, reached from two sides. One test starts from a
 * workspace name, which picks its factory by ProgID and opens the folder; the other starts from
 * the factory, which creates a folder and returns a name that opens it. In both, a path that is no
 * folder must be refused with GDB_E_NOT_A_WORKSPACE.
 */
#include "platform/gdb/RasterWorkspace.h"

#include <sys/stat.h>

#include <fstream>

#include "platform/gdb/Names.h"
#include "platform/ulmix/BString.h"
#include "tests/support/GdbFixture.h"

namespace {

using namespace gdbtest;

using RasterWorkspaces = GdbTest;

constexpr const char16_t* kRasterProgId = u"tavoDataSourcesRaster.RasterWorkspaceFactory";

TEST_F(RasterWorkspaces, AWorkspaceNamePicksItsFactoryByProgId) {
    std::filesystem::create_directory(m_dir / "images");
    ComPtr<IWorkspaceName> name;
    ASSERT_EQ(AfCreateInstance(CLSID_WorkspaceNameByProgID, name), S_OK);
    ASSERT_EQ(name->put_PathName(Path("images").c_str()), S_OK);
    ASSERT_EQ(name->put_WorkspaceFactoryProgID(kRasterProgId), S_OK);
    BString progId;
    name->get_WorkspaceFactoryProgID(&progId);
    EXPECT_EQ(progId.view(), kRasterProgId);
    ComPtr<IUnknown> opened;
    ASSERT_EQ(ComPtr<IName>(name.Get())->Open(&opened), S_OK);
    ComPtr<IWorkspace> ws(opened.Get());
    ASSERT_TRUE(ws);
    BString path;
    ws->get_PathName(&path);
    EXPECT_EQ(path.view(), Path("images"));
    // Set to a wrong value first, here and before the factory is asked, so that a getter that
    // writes nothing fails the check.
    tavoWorkspaceType type = tavoRemoteDatabaseWorkspace;
    ws->get_Type(&type);
    EXPECT_EQ(type, tavoFileSystemWorkspace);
    ComPtr<IWorkspaceFactory> factory;
    ASSERT_EQ(ws->get_WorkspaceFactory(&factory), S_OK);
    type = tavoRemoteDatabaseWorkspace;
    factory->get_WorkspaceType(&type);
    EXPECT_EQ(type, tavoFileSystemWorkspace);

    // The geodatabase kinds are still found by theirs; a name of no factory is refused.
    struct Case {
        const char16_t* progId;
        HRESULT result;
    } cases[] = {
        {u"tavoDataSourcesGDB.SqliteWorkspaceFactory", S_OK},
        {u"TAVODATASOURCESRASTER.RASTERWORKSPACEFACTORY", S_OK},
        {u"tavoGeodatabase.Field", E_INVALIDARG},  // a class, but no workspace factory
        {u"tavoDataSourcesRaster.None", E_INVALIDARG},
        {u"", E_INVALIDARG},
    };
    // The second row shows that a ProgID is matched without regard to case, and the third that
    // being a creatable class is not enough.
    for (const Case& c : cases) EXPECT_EQ(name->put_WorkspaceFactoryProgID(c.progId), c.result) << Utf16ToUtf8(c.progId);

    // The folder must be there.
    name->put_WorkspaceFactoryProgID(kRasterProgId);
    // The loop changed the ProgID, so the raster one has been set again and only the missing
    // folder is left to make Open fail.
    name->put_PathName(Path("none").c_str());
    opened = nullptr;
    EXPECT_EQ(ComPtr<IName>(name.Get())->Open(&opened), GDB_E_NOT_A_WORKSPACE);
    EXPECT_FALSE(opened);
}

TEST_F(RasterWorkspaces, TheFactoryCreatesOneFolder) {
    ComPtr<IWorkspaceFactory> factory;
    ASSERT_EQ(AfCreateInstance(CLSID_RasterWorkspaceFactory, factory), S_OK);
    ComPtr<IWorkspaceName> name;
    ASSERT_EQ(factory->Create(m_dir.u16string().c_str(), u"tiles", nullptr, 0, &name), S_OK);
    struct stat st;
    ASSERT_EQ(::stat((m_dir / "tiles").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 0777 & ~0755 is 0022, so the folder may not be writable by group or others. Tighter modes
    // such as 0700 pass as well, which keeps the test independent of the umask.
    EXPECT_EQ(st.st_mode & 0777 & ~0755, 0u);
    std::ofstream(m_dir / "plain.tif") << "x";
    // The name must be one new path component. An existing folder and an existing plain file both
    // count as taken, while "..", a name with a slash and an empty name are invalid.
    struct Case {
        const char16_t* name;
        HRESULT result;
    } cases[] = {
        {u"tiles", GDB_E_WORKSPACE_EXISTS}, {u"plain.tif", GDB_E_WORKSPACE_EXISTS}, {u"..", E_INVALIDARG},
        {u"a/b", E_INVALIDARG},             {u"", E_INVALIDARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(factory->Create(m_dir.u16string().c_str(), c.name, nullptr, 0, nullptr), c.result) << Utf16ToUtf8(c.name);
    // Refusing "a/b" must not leave its first part behind as a folder.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "a"));

    ComPtr<IWorkspace> ws;
    EXPECT_EQ(factory->OpenFromFile(Path("plain.tif").c_str(), 0, &ws), GDB_E_NOT_A_WORKSPACE);
    VARIANT_BOOL is = VARIANT_TRUE;
    factory->IsWorkspace(Path("plain.tif").c_str(), &is);
    EXPECT_EQ(is, VARIANT_FALSE);
    ComPtr<IUnknown> opened;
    // The name handed out by Create is complete: it opens the new folder without further settings.
    ASSERT_EQ(ComPtr<IName>(name.Get())->Open(&opened), S_OK);
    ws = opened;
    ASSERT_TRUE(ws);
    VARIANT_BOOL exists = VARIANT_FALSE;
    ws->Exists(&exists);
    EXPECT_EQ(exists, VARIANT_TRUE);
    EXPECT_EQ(ws->ExecuteSQL(u"SELECT 1"), E_NOTIMPL);
}

}  // namespace
