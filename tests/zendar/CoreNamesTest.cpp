// The workspace kind and the unqualified names of the core utilities.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdb/WorkspaceKinds.h"
#include "platform/ulmix/Text.h"
#include "platform/zendar/GdbCoreUtil.h"
#include "tests/support/GdbFixture.h"

namespace {

class CoreNames : public gdbtest::GdbTest {};

TEST_F(CoreNames, OnlyAMobileGeodatabaseIsASqliteWorkspace) {
    for (const gdb::WorkspaceKind& kind : gdb::kWorkspaceKinds) {
        std::string name = "ws" + Utf16ToUtf8(kind.extension);
        // This kind gets a fixed name in place of one built from its extension; it cannot collide
        // with the others, which begin with "ws".
        if (kind.factory == CLSID_FileLikeWorkspaceFactory) name = "other.gdb";
        ComPtr<IWorkspace> ws = NewWorkspace(name, kind.factory);
        ASSERT_TRUE(ws) << name;
        // The expected answer comes from the factory class of the table row, so a kind added to
        // the table is checked here without further edits.
        EXPECT_EQ(GdbCoreUtil::IsSqliteGDBWorkspace(ws), kind.factory == CLSID_SqliteWorkspaceFactory) << name;
    }
    EXPECT_FALSE(GdbCoreUtil::IsSqliteGDBWorkspace(nullptr));
}

// The result is what follows the last dot: "db.owner.Parcels.NAME" gives "NAME", "owner." gives an
// empty text, and a name without a dot comes back whole. Null counts as empty.
TEST(CoreNamesText, TheUnqualifiedNameIsTheLastPart) {
    struct Case {
        const char16_t* name;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"gis.owner.Parcels", u"Parcels"},
        {u"owner.Parcels.NAME", u"NAME"},
        {u"db.owner.Parcels.NAME", u"NAME"},
        {u"NAME", u"NAME"},
        {u"owner.", u""},
        {u".NAME", u"NAME"},
        {u"", u""},
        {nullptr, u""},
    };
    for (const Case& c : cases) {
        String got = GdbCoreUtil::GetUnQualifiedNameForServer(c.name);
        EXPECT_EQ(std::u16string(got.GetString()), c.expected) << Utf16ToUtf8(c.name ? c.name : u"(null)");
    }
}

}  // namespace
