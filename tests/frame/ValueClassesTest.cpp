/*
 * Checks the small value and guard classes by what is left after a scope ends: files and folders
 * on disk, live SAFEARRAY blocks, array lock counts and COM reference counts. The guards act in
 * their destructors, so the tests put them in an inner block and look at the result after its
 * closing brace. The folder and file tests share a fixture that points TEMP at a folder inside a
 * sandbox and keeps a second folder beside it, whose file must survive. The remaining tests cover
 * copying, moving, self-assignment and ordering without regard to case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frame/ReplicationValues.h"
#include "frame/ServiceValues.h"
#include "platform/com/Heap.h"
#include "tests/support/CountingUnknown.h"
#include "tests/support/SettingsScope.h"

namespace {

namespace fs = std::filesystem;

// A sandbox with a temporary folder (TEMP points at it) and a folder outside it.
class TemporaryFolders : public ::testing::Test {
protected:
    // The initializers run in the order of the member declarations, so m_sandbox already has its
    // folder when the other paths are built from it.
    TemporaryFolders()
        : m_root(fs::path(m_sandbox.Folder()) / "tmp"),
          m_outside(fs::path(m_sandbox.Folder()) / "outside"),
          m_temp("TEMP", (fs::path(m_sandbox.Folder()) / "tmp").string()) {
        fs::create_directories(m_root);
        fs::create_directories(m_outside);
        Touch(m_outside / "keep.txt");
    }
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the next line runs. The parent folder has to exist already, because ofstream does not
    // create it.
    static void Touch(const fs::path& file) { std::ofstream(file) << "x"; }
    static String Of(const fs::path& path) { return String::FromUtf8(path.string()); }
    // A folder with a file and a link to the outside folder's file inside.
    fs::path Filled(const fs::path& folder) {
        fs::create_directories(folder / "sub");
        Touch(folder / "sub" / "data.bin");
        // A removal that followed this link would take keep.txt with it, which OutsideIntact()
        // then reports.
        fs::create_symlink(m_outside / "keep.txt", folder / "link.txt");
        return folder;
    }
    bool OutsideIntact() const { return fs::exists(m_outside / "keep.txt"); }

    // Has to stay the first member: the others take their paths from it, and as the first declared
    // it is also the last destroyed.
    ScopedSettings m_sandbox;
    fs::path m_root;
    fs::path m_outside;
    ScopedEnvironment m_temp;
};

TEST_F(TemporaryFolders, AFolderBelowTheTemporaryFolderGoesWithItsContentButNotWhatLinksLeadTo) {
    const fs::path folder = Filled(m_root / "job-1");
    { ServiceUtilities::AutoDeleteFolder scope(Of(folder)); }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(OutsideIntact());

    // With the separator added, the guard gets ".../tmp/job-2/" and must still see a folder below
    // TEMP, not an empty last name.
    const fs::path trailing = Filled(m_root / "job-2");
    { ServiceUtilities::AutoDeleteFolder scope(Of(trailing) + u"/"); }
    EXPECT_FALSE(fs::exists(trailing));
}

TEST_F(TemporaryFolders, AFolderIsKeptWhenDetachedOrNamedNot) {
    const fs::path folder = Filled(m_root / "job");
    {
        ServiceUtilities::AutoDeleteFolder scope(Of(folder));
        // Both guards name the same folder and both destructors run at the end of this block, so
        // both are detached.
        ServiceUtilities::AutoDeleteFolder copy(scope);
        EXPECT_EQ(copy.GetFolder(), scope.GetFolder());
        scope.DetachFromFolder();
        copy.DetachFromFolder();
    }
    { ServiceUtilities::AutoDeleteFolder none; }
    { ServiceUtilities::AutoDeleteFolder empty(u""); }
    // Looks at the deepest file, so a deletion that only got part of the way would show as well.
    EXPECT_TRUE(fs::exists(folder / "sub" / "data.bin"));
    ServiceUtilities::AutoDeleteFolder later;
    later.SetFolder(Of(folder));
    // Without this the guard would delete the folder when the test body ends, while TEMP still
    // points at its parent.
    later.DetachFromFolder();
}

TEST_F(TemporaryFolders, NothingOutsideTheTemporaryFolderIsEverDeleted) {
    fs::create_directories(m_root / "a");
    fs::create_symlink(m_outside, m_root / "to-outside");
    // Joining paths with / does not resolve "..", so the guard receives these as written.
    // "tmp/a/../../outside" begins with the temporary folder's own path, yet climbs from a to tmp,
    // then to the sandbox, and ends in outside. Comparing only the beginnings of the paths would
    // accept it.
    const String refused[] = {
        Of(m_outside),                                // outside
        Of(m_root),                                   // the temporary folder itself
        Of(m_root) + u"/",                            //
        Of(m_root / "a" / ".." / ".." / "outside"),   // climbing out
        Of(m_root / "a" / ".."),                      // back to the root
        Of(m_root / "to-outside"),                    // a link to a folder outside
        Of(m_root / "to-outside" / "."),              // through that link
        u"/",
    };
    for (const String& path : refused) { ServiceUtilities::AutoDeleteFolder scope(path); }
    EXPECT_TRUE(OutsideIntact());
    // is_symlink looks at the link itself, where exists would follow it and report on the target.
    EXPECT_TRUE(fs::is_symlink(m_root / "to-outside"));
    EXPECT_TRUE(fs::exists(m_root / "a"));

    // A folder reached through a link among the folders above it is outside too.
    fs::create_directories(m_outside / "victim");
    { ServiceUtilities::AutoDeleteFolder scope(Of(m_root / "to-outside" / "victim")); }
    // The path given lies below TEMP by its text, but resolves to outside/victim.
    EXPECT_TRUE(fs::exists(m_outside / "victim"));
}

TEST_F(TemporaryFolders, AFileIsUnlinkedOnlyWhenItIsAFileOrALink) {
    Touch(m_root / "a.tmp");
    { ServiceUtilities::AutoDeleteFile scope(Of(m_root / "a.tmp")); }
    EXPECT_FALSE(fs::exists(m_root / "a.tmp"));

    fs::create_symlink(m_outside / "keep.txt", m_root / "link");
    { ServiceUtilities::AutoDeleteFile scope(Of(m_root / "link")); }
    // The link has to go and its target has to stay, so both are checked.
    EXPECT_FALSE(fs::is_symlink(m_root / "link"));
    EXPECT_TRUE(OutsideIntact());

    // Also a file of its own outside the temporary folder (an output the caller made).
    Touch(m_outside / "out.tmp");
    { ServiceUtilities::AutoDeleteFile scope(Of(m_outside / "out.tmp")); }
    EXPECT_FALSE(fs::exists(m_outside / "out.tmp"));

    // The folder and the file must be there before the loop, otherwise their survival would prove
    // nothing.
    fs::create_directories(m_root / "dir");
    Touch(m_root / "b.tmp");
    // "dir/../b.tmp" leads to a real file in the temporary folder and is refused all the same
    // because of its form; the plain path a.tmp above was deleted. The missing file shows that the
    // destructor copes with nothing to delete.
    const String refused[] = {u"", u"/", Of(m_root), Of(m_root) + u"/", Of(m_root / "dir"),
                              Of(m_root / "dir" / ".." / "b.tmp"), Of(m_root / "missing")};
    for (const String& path : refused) { ServiceUtilities::AutoDeleteFile scope(path); }
    EXPECT_TRUE(fs::exists(m_root / "dir"));
    EXPECT_TRUE(fs::exists(m_root / "b.tmp"));
    EXPECT_TRUE(fs::exists(m_root));
}

TEST(AutoSafeArray, DestroysUnlessReleased) {
    // Later counts are compared with this starting value instead of zero, so arrays alive
    // elsewhere in the process do not matter.
    const auto live = com::LiveBlocks(com::AllocationKind::SafeArray);
    { ServiceUtilities::AutoSafeArray scope(SafeArrayCreateVector(VT_I4, 0, 4)); }
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::SafeArray), live);
    SAFEARRAY* kept = nullptr;
    {
        ServiceUtilities::AutoSafeArray scope(SafeArrayCreateVector(VT_I4, 0, 4));
        // release() hands the array to the caller and empties the guard, so the test has to
        // destroy it itself below.
        kept = scope.release();
        EXPECT_EQ(scope.get(), nullptr);
    }
    ASSERT_NE(kept, nullptr);
    // Only "more than before" is asked, which holds however many blocks one array takes.
    EXPECT_GT(com::LiveBlocks(com::AllocationKind::SafeArray), live);
    EXPECT_EQ(SafeArrayDestroy(kept), S_OK);
    EXPECT_EQ(com::LiveBlocks(com::AllocationKind::SafeArray), live);
    { ServiceUtilities::AutoSafeArray none; }
}

TEST(SafeArrayView, LocksWhileItLivesAndEndsItsDataAccess) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 3);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    // From here the VARIANT owns the array and `array` is a second pointer to it. It must not be
    // destroyed separately, since VariantClear at the end does that.
    v.parray = array;
    {
        SafeArray view(v);
        EXPECT_TRUE(view.IsArray());
        EXPECT_EQ(view.Count(), 3);
        EXPECT_EQ(view.ElementType(), VT_I4);
        // SafeArrayDestroy refuses a locked array and leaves it whole. If the view held no lock,
        // the array would be freed here and the lines below would use freed memory.
        EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
        ASSERT_EQ(view.AccessData(), S_OK);
        // Writes the last of the three elements through the view into the array itself; the second
        // view reads the 42 back.
        view.Data<LONG>()[2] = 42;
    }
    EXPECT_EQ(array->cLocks, 0u);  // access ended and lock released
    {
        VARIANT byRef;
        VariantInit(&byRef);
        byRef.vt = VT_ARRAY | VT_I4 | VT_BYREF;
        // The VARIANT holds the address of the local pointer, so the view has one more level to
        // follow to reach the same array.
        byRef.pparray = &array;
        SafeArray view(byRef);
        EXPECT_EQ(view.Count(), 3);
        ASSERT_EQ(view.AccessData(), S_OK);
        EXPECT_EQ(view.Data<LONG>()[2], 42);
        // One lock belongs to the view and one to AccessData; the view's destructor has to undo
        // both.
        EXPECT_EQ(array->cLocks, 2u);
    }
    EXPECT_EQ(array->cLocks, 0u);
    {
        VARIANT number;
        VariantInit(&number);
        number.vt = VT_I4;
        SafeArray view(number);
        EXPECT_FALSE(view.IsArray());
        // Building a view on a VARIANT without an array is allowed; the error comes only when its
        // data is asked for.
        EXPECT_EQ(view.AccessData(), E_INVALIDARG);
    }
    EXPECT_EQ(VariantClear(&v), S_OK);  // the VARIANT still owns and frees its array
}

TEST(ServerObjectNameItem, CopiesHoldTheirOwnReference) {
    testing_support::CountingUnknown name;
    {
        ServiceUtilities::sServerObjectNameItem empty;
        EXPECT_EQ(empty.pServerObjectName, nullptr);
        EXPECT_TRUE(empty.name.IsEmpty());
        EXPECT_EQ(empty.index, -1);

        ServiceUtilities::sServerObjectNameItem item;
        // The item stores a plain pointer and releases it when destroyed, so the reference it will
        // give up is added by hand.
        name.AddRef();
        item.pServerObjectName = &name;
        item.name = u"Parcels";
        item.index = 3;
        ServiceUtilities::sServerObjectNameItem copy(item);
        // The three references are the test's own, the item's and the copy's.
        EXPECT_EQ(name.Refs(), 3);
        EXPECT_EQ(copy.name, u"Parcels");
        copy = copy;  // self-assignment keeps the object alive
        EXPECT_EQ(name.Refs(), 3);
        empty = item;
        EXPECT_EQ(name.Refs(), 4);
        // A move takes over the copy's reference without adding one, so the count stays at 4 and
        // the source is left null.
        ServiceUtilities::sServerObjectNameItem moved(std::move(copy));
        EXPECT_EQ(copy.pServerObjectName, nullptr);
        EXPECT_TRUE(copy.name.IsEmpty());
        EXPECT_EQ(name.Refs(), 4);
        empty = std::move(moved);  // the old reference of the target goes
        EXPECT_EQ(name.Refs(), 3);
    }
    // item and empty gave up one reference each at the end of the block, 3 down to 1; the items
    // moved from held null and released nothing.
    EXPECT_EQ(name.Refs(), 1);
    EXPECT_FALSE(name.Misused());
}

TEST(InternetConnectionInfo, TheLineNeverShowsThePassword) {
    ZRVClientUtils::INTERNET_CONNECTION_INFO info;
    info.URL = u"https://gis.example.com/server";
    info.UserName = u"publisher";
    info.Password = u"hunter2";
    info.HideUserProp = true;
    info.AnonymousGiven = true;
    String line;
    info.GetString(line);
    EXPECT_EQ(line,
              u"URL: https://gis.example.com/server Username: publisher Password: ******** HideUserProp: 1 Anonymous: 0");
    // States the rule directly, so it still holds if the expected line above is ever rewritten.
    EXPECT_EQ(line.view().find(u"hunter2"), std::u16string_view::npos);

    ZRVClientUtils::INTERNET_CONNECTION_INFO copy = info;
    copy.Password.Empty();  // the same placeholder with or without one
    copy.AnonymousGiven = false;
    copy.HideUserProp = false;
    copy.GetString(line);
    EXPECT_EQ(line, u"URL: https://gis.example.com/server Username: publisher Password: ******** HideUserProp: 0 "
                    u"Anonymous is missing.");
    // info still has its password, because only the copy was emptied. Moving has to leave the
    // source without it.
    ZRVClientUtils::INTERNET_CONNECTION_INFO moved = std::move(info);
    EXPECT_EQ(moved.Password, u"hunter2");
    EXPECT_TRUE(info.Password.IsEmpty());
}

TEST(ValueClasses, VersionsNamesAndPaths) {
    // The first argument is the minor version and the second the major one, so (2, 5) reads as
    // 5.2.
    const ServiceUtilities::CExtVersion version(2, 5);
    ServiceUtilities::CExtVersion copy;
    copy = version;
    EXPECT_EQ(copy.GetMajorVersion(), 5);
    EXPECT_EQ(copy.GetMinorVersion(), 2);
    EXPECT_EQ(ServiceUtilities::CompareNoCase(u"Parcels", u"PARCELS"), 0);
    // By character code "a" (0x61) would come after "B" (0x42); without case it is a before b.
    EXPECT_LT(ServiceUtilities::CompareNoCase(u"a", u"B"), 0);

    BlobPath path(u"/blobs/1");
    BlobPath& same = path;
    // This is self-assignment through a reference. Emptying the target before copying would lose
    // the path.
    path = same;
    EXPECT_EQ(path.GetPath(), u"/blobs/1");
    BlobPath moved(std::move(path));
    EXPECT_EQ(moved.GetPath(), u"/blobs/1");
    EXPECT_TRUE(path.GetPath().empty());

    MultiPartStringList list;
    list.SetValue(7);
    list.SetText(u"parts");
    list.Add(u"a");
    list.Add(u"b");
    MultiPartStringList& self = list;
    list = self;
    // Still the two parts: self-assignment neither empties the list nor appends it to itself.
    EXPECT_EQ(list.GetList().size(), 2u);
    MultiPartStringList other(list);
    EXPECT_EQ(other.GetValue(), 7);
    EXPECT_EQ(other.GetText(), u"parts");
    EXPECT_EQ(other.GetList().back(), u"b");

    const ServiceUtilities::sFieldDefinition field(u"NAME", u"esriFieldTypeString", u"Name");
    const ServiceUtilities::PortalItemInfo item(u"a1b2", u"https://portal/items/a1b2");
    EXPECT_EQ(ServiceUtilities::sFieldDefinition(field).alias, u"Name");
    EXPECT_EQ(ServiceUtilities::PortalItemInfo(item).url, u"https://portal/items/a1b2");
}

TEST(ValueClasses, DatasetKeysAndTheirMaps) {
    using GDBReplicationUtil::DatasetKey;
    EXPECT_FALSE(DatasetKey(u"Parcels", 5) < DatasetKey(u"PARCELS", 5));  // names without case
    EXPECT_FALSE(DatasetKey(u"PARCELS", 5) < DatasetKey(u"Parcels", 5));
    EXPECT_TRUE(DatasetKey(u"Parcels", 5) < DatasetKey(u"Parcels", 10));
    // The name decides first and the number only between equal names, so 10 against 5 does not
    // matter here.
    EXPECT_TRUE(DatasetKey(u"a", 10) < DatasetKey(u"B", 5));
    DatasetKey key(u"Roads", 5);
    DatasetKey moved(std::move(key));
    EXPECT_EQ(moved.GetName(), u"Roads");
    EXPECT_TRUE(key.GetName().IsEmpty());

    GDBReplicationUtil::DatasetKeyToRelatedDatasetKeysMap related;
    related.Add(DatasetKey(u"Parcels", 5), DatasetKey(u"Owners", 10));
    // Key and related key both equal the earlier ones when case is ignored, so neither the map nor
    // the related set grows.
    related.Add(DatasetKey(u"PARCELS", 5), DatasetKey(u"Owners", 10));
    auto map = related.GetMap();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second.size(), 1u);
    map.clear();  // a copy: the helper keeps its own
    EXPECT_EQ(related.GetMap().size(), 1u);

    GDBReplicationUtil::GPReplicaDatasetsHelper helper({{DatasetKey(u"Parcels", 5), 2}});
    // The lookup in lower case succeeds because the map orders its keys with the same comparison;
    // at() would throw otherwise.
    EXPECT_EQ(helper.GetDatasetKeyToExtractInputType().at(DatasetKey(u"parcels", 5)), 2);
    GDBReplicationUtil::RelationshipClassPropertyHelper names(u"db.owner.Parcels", u"db.owner.Owners");
    EXPECT_EQ(names.GetOriginFullName(), u"db.owner.Parcels");
    EXPECT_EQ(names.GetDestinationFullName(), u"db.owner.Owners");
}

}  // namespace
