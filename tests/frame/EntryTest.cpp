/*
 * Checks the library's entry point and its messages by calling DllMain directly and looking at
 * what GetResourceModule then returns. An attach uses the current settings to choose between the
 * library's own module and a localized one; a detach frees the localized one and goes back to the
 * own module. That choice is state shared by the whole process, so the tests call Reattach under
 * their own settings before checking, and those that detach later finish with another attach.
 * Texts are compared whole with the table, so spacing, punctuation and spelling all count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "frame/Entry.h"
#include "platform/ulmix/String.h"
#include "tests/support/SettingsScope.h"

namespace {

// The released U.S. English texts, exactly as users and other modules see them.
const std::map<UINT, std::u16string> kExpectedMessages = {
        {101, u"The value of the gml:id attribute is invalid: %s."},
        {102, u"The spatial reference cannot be represented with an EPSG code."},
        {103, u"The value of the srsName attribute is invalid."},
        {104, u"Creating versions and registering the data"},
        {105, u"Included topplogy class '%s'."},
        {106, u"Included relationship class '%s'."},
        {107, u"Included network class '%s'."},
        {108, u"Excluded object class '%s'."},
        {109, u"Excluded relationship class '%s'"},
        {110, u"Included object class '%s'"},
        {111, u"Unauthorized to download %s. If using a LAN or LAN (Admin) connection, attempt the operation using an internet connection to the Korvex Server, or enable anonymous access on the virtual directory."},
        {112, u"Non-specific edit content error."},
        {113, u"Field: %s is not nullable, cannot set null value."},
        {114, u"Geometry does not have m-values."},
        {115, u"Geometry update not allowed."},
        {116, u"True curve update not allowed."},
        {117, u"Geometry does not have z-values or has null values."},
        {118, u"Geometry could not be set."},
        {119, u"GlobalId field is missing."},
        {120, u"GlobalId field is empty."},
        {121, u"Invalid untrusted Html content detected in field: %s."},
        {122, u"Setting of value for %s failed."},
        {123, u"Operation rolled back."},
        {124, u"Edit denied due to ownership-based access control."},
        {125, u"Adding of attachment failed."},
        {126, u"Attachment update failed."},
        {127, u"Attachment delete failed."},
        {128, u"Object is missing."},
        {129, u"Object is missing or edit denied due to ownership-based access control."},
        {130, u"Internal error during object insert."},
        {131, u"Internal error during object delete."},
        {132, u"Internal error during object update."},
        {133, u"Unique constraint violation error."},
        {134, u"Field: %s is not editable."},
        {135, u"Edits to layer rolled back."},
        {136, u"Layer not found."},
        {137, u"Service capabilities deny this type of change."},
        {138, u"ObjectId field is missing."},
        {139, u"Downloading attachment data failed."},
        {140, u"Invalid parent globalId."},
        {141, u"Internal error while processing the inserts."},
        {142, u"Rebuild connectivity failed for Geometric Network: %1."},
        {143, u"Rebuild connectivity using envelope failed for Geometric Network: %1."},
        {144, u"Error while getting dangling relationships for Dataset: %1 Foreign Key: %2 Relationship(s): %3."},
        {145, u"Error while nullifying keys for %1!d! filtered relationships for %2."},
        {146, u"Error while Filtering dangling relationships for RelationshipClass: %1 using Origin and Destination Keys."},
        {147, u"Error while Filtering dangling relationships for RelationshipClass: %1 using Origin Keys."},
        {148, u"Error while Filtering dangling relationships for RelationshipClass: %1 using Destination Keys."},
        {149, u"Error while deleting rows for %1!d! filtered relationships for %2."},
        {150, u"Error while filtering dangling relationships for modified class: %1."},
        {151, u"The object has no attributes."},
        {152, u"Invalid value for association type."},
        {153, u"Invalid value(s) for the attribute(s)."},
        {154, u"Internal error while adding connectivity association."},
        {155, u"Internal error while adding containment association."},
        {156, u"Internal error while adding structural attachment association."},
        {157, u"Internal error while adding subnetwork source."},
        {158, u"Parsing of field: %1 failed."},
        {159, u"Parsing of field: %1 failed using the fallback SqlSyntax."},
        {160, u"Internal error while deleting association."},
        {161, u"Internal error while deleting subnetwork source."},
        {162, u"Internal error while updating association."},
        {163, u"The datasets in the replica have relationship cycle(s). The first detected cycle is: %1"},
        {164, u"Failure in starting edit session."},
        {165, u"Failure in stopping edit session."},
        {166, u"Data transfer to the dataset failed."},
        {167, u"Transferring deletes to the dataset failed."},
        {168, u"Transferring inserts to the dataset failed."},
        {169, u"Transferring updates to the dataset failed."},
        {170, u"Skipped edits to validation dataset."},
        {171, u"Not a 3D Object Feature Class"},
        {172, u"Failed to add assets"},
        {173, u"Failed to compute hash"},
        {174, u"Failed to create asset"},
        {175, u"Failed to load item"},
        {176, u"Missing assetData or assetUploadId"},
        {177, u"Missing asset object"},
        {178, u"Missing asset type"},
        {179, u"Attachment is missing."},
        {180, u"Attachment is missing or edit denied due to ownership-based access control."},
        {181, u"Layer %1 (id:  %2!d!) is time aware, but does not have a time reference."},
        {182, u"Edit denied due to ownership-based access control or layer Definition query."},
        {183, u"Update to attachment: %1 was not applied as its parent feature  is inaccessible."},
        {184, u"Delete to attachment: %1 was not applied as its parent feature  is inaccessible."},
};

// Runs the entry's detach and attach again under the given settings; returns the library's
// own module.
HMODULE Reattach(const ScopedSettings&) {
    // The module in use may be a localized one from an earlier attach. Detaching first puts the
    // library's own module back, which the next line relies on.
    DllMain(GetResourceModule(), DLL_PROCESS_DETACH, nullptr);
    // Must be read between detach and attach: after the attach, GetResourceModule may return a
    // localized module instead.
    HMODULE own = GetResourceModule();
    // The attach picks the module from the settings in force at this moment. The parameter is
    // unnamed because only its existence matters: the caller must have set up and written its
    // settings before calling.
    DllMain(own, DLL_PROCESS_ATTACH, nullptr);
    return own;
}

TEST(Entry, OwnModuleHoldsEveryMessageExactly) {
    // Nothing is written to these settings, so no locale folder is given and the attach stays with
    // the own module.
    ScopedSettings noLocale;
    HMODULE own = Reattach(noLocale);
    HMODULE module = GetResourceModule();
    ASSERT_EQ(module, own);
    EXPECT_FALSE(module->freeable);
    EXPECT_TRUE(module->threadCallsDisabled);
    // 84 is 184 - 101 + 1, so a table of this size in which the loop finds each id has no extra
    // entry. For a missing id, at() would throw std::out_of_range.
    ASSERT_EQ(kExpectedMessages.size(), 84u);
    for (UINT id = 101; id <= 184; ++id) {
        String text;
        ASSERT_TRUE(text.LoadStringW(id, GetResourceModule())) << id;
        // Loading fills in no arguments: markers such as %s in 101 and %2!d! in 181 must come back
        // as they stand.
        EXPECT_EQ(text.str(), kExpectedMessages.at(id)) << id;
    }
    EXPECT_EQ(module->strings.size(), 84u);
    String none;
    // 100 and 185 are the neighbours of the valid range 101 to 184. A missing id has to be
    // reported as false.
    EXPECT_FALSE(none.LoadStringW(100, module));
    EXPECT_FALSE(none.LoadStringW(185, module));
}

TEST(Entry, LocalizedModuleIsUsedAndFreedAtDetach) {
    ScopedSettings settings;
    const std::string folder = settings.Folder() + "/de";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the attach needs it. A line holds the id, a tab and the text.
    std::ofstream(folder + "/messages.txt", std::ios::binary) << "136\tEbene nicht gefunden.\n";
    settings.Write("[Locale]\nFolder = " + folder + "\n");

    // Taken before the localized module is loaded, so the attach must add exactly one record and
    // the detach below must remove it.
    const int64_t modules = LiveModuleRecords();
    HMODULE own = Reattach(settings);
    HMODULE localized = GetResourceModule();
    ASSERT_NE(localized, own);
    EXPECT_EQ(LiveModuleRecords(), modules + 1);
    EXPECT_EQ(String(136, GetResourceModule()), u"Ebene nicht gefunden.");

    // From here on localized refers to a freed module and must not be used; GetResourceModule has
    // to have switched back to the own one.
    EXPECT_EQ(DllMain(own, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(LiveModuleRecords(), modules) << "the localized module is freed";
    EXPECT_EQ(GetResourceModule(), own);

    // Attaching again with empty settings brings back the English text of 136 and leaves the
    // library on its own module for later tests.
    settings.Write("");
    EXPECT_EQ(DllMain(own, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(GetResourceModule(), own);
    EXPECT_EQ(String(136, GetResourceModule()), u"Layer not found.");
}

TEST(Entry, EveryReasonReturnsTrueAndDetachKeepsTheOwnModule) {
    ScopedSettings noLocale;
    HMODULE own = Reattach(noLocale);
    const int64_t modules = LiveModuleRecords();
    EXPECT_EQ(DllMain(own, DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(DllMain(own, DLL_THREAD_DETACH, nullptr), TRUE);
    // The reasons defined for DllMain are 0 to 3, so 7 stands for an unknown one. It must succeed
    // and leave the module in use alone.
    EXPECT_EQ(DllMain(own, 7, nullptr), TRUE);
    EXPECT_EQ(GetResourceModule(), own);

    EXPECT_EQ(DllMain(own, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(LiveModuleRecords(), modules) << "the library's own module is never freed";
    // Reads through own after the detach, so the record must still exist and its strings must not
    // have been cleared.
    EXPECT_EQ(own->strings.size(), 84u);
    // Attaches again so that the library is not left detached for the next test.
    EXPECT_EQ(DllMain(own, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(GetResourceModule(), own);
}

}  // namespace
