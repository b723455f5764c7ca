/*
 * Tests how sync error values become the codes, message ids and texts reported to a client, and
 * how an error pending on the thread is merged into the text. A table of expected rows drives a
 * sweep over the values, while the other tests first put an error on the thread and then compare
 * the combined description. Error info belongs to the thread and outlives a call, so the fixture
 * clears it around each test. The last tests look up the platform's description of an HRESULT,
 * including the cases where the description object cannot be created or lacks the interface.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frame/SyncErrorManager.h"
#include "platform/ulmix/ClassRegistry.h"
#include "platform/zendar/ErrorDescription.h"
#include "platform/zendar/FdaCoreUtil.h"
#include "tests/frame/PendingError.h"
#include "tests/support/CountingUnknown.h"

namespace {

using testing_support::PendingDescription;
using testing_support::SetPendingError;

// Source id for the chained errors; no expectation depends on its value.
constexpr IID kEditor = MakeGuid("{D5A1B2C3-0000-4000-8000-000000000001}");

// What one value must produce: the code and message id from the first lookup, the code and text
// from the second. Value 23, for example, gives code 2000, id 135 and "Edits to layer rolled
// back."
struct Expected {
    LONG code;
    LONG messageId;
    // A %s stays in the expected text as it is, because the lookup takes no field name to put
    // there.
    const char16_t* message;
};

// Every value with a row of its own.
const std::map<LONG, Expected> kRows = {
    {0, {1000, 112, u"Non-specific edit content error."}},
    {1, {1001, 113, u"Field: %s is not nullable, cannot set null value."}},
    {2, {1002, 114, u"Geometry does not have m-values."}},
    {3, {1014, 117, u"Geometry does not have z-values or has null values."}},
    {4, {1003, 123, u"Operation rolled back."}},
    {5, {1004, 115, u"Geometry update not allowed."}},
    {6, {1005, 116, u"True curve update not allowed."}},
    {7, {1006, 121, u"Invalid untrusted Html content detected in field: %s."}},
    {8, {1007, 124, u"Edit denied due to ownership-based access control."}},
    {9, {1008, 125, u"Adding of attachment failed."}},
    {10, {1009, 126, u"Attachment update failed."}},
    {11, {1010, 127, u"Attachment delete failed."}},
    {12, {1011, 128, u"Object is missing."}},
    {13, {1013, 129, u"Object is missing or edit denied due to ownership-based access control."}},
    {14, {1015, 118, u"Geometry could not be set."}},
    {15, {1016, 122, u"Setting of value for %s failed."}},
    {16, {1017, 130, u"Internal error during object insert."}},
    {17, {1018, 131, u"Internal error during object delete."}},
    {18, {1019, 132, u"Internal error during object update."}},
    {19, {1020, 119, u"GlobalId field is missing."}},
    {20, {1021, 120, u"GlobalId field is empty."}},
    {21, {1022, 133, u"Unique constraint violation error."}},
    {22, {1023, 134, u"Field: %s is not editable."}},
    {23, {2000, 135, u"Edits to layer rolled back."}},
    {24, {2001, 136, u"Layer not found."}},
    {25, {2002, 137, u"Service capabilities deny this type of change."}},
    {26, {1024, 138, u"ObjectId field is missing."}},
    {28, {1025, 139, u"Downloading attachment data failed."}},
    {29, {1026, 140, u"Invalid parent globalId."}},
    {30, {1027, 141, u"Internal error while processing the inserts."}},
    {31, {1028, 151, u"The object has no attributes."}},
    {32, {1100, 152, u"Invalid value for association type."}},
    {33, {1101, 153, u"Invalid value(s) for the attribute(s)."}},
    {34, {1102, 154, u"Internal error while adding connectivity association."}},
    {35, {1103, 155, u"Internal error while adding containment association."}},
    {36, {1104, 156, u"Internal error while adding structural attachment association."}},
    {37, {1105, 157, u"Internal error while adding subnetwork source."}},
    {38, {1106, 160, u"Internal error while deleting association."}},
    {39, {1107, 161, u"Internal error while deleting subnetwork source."}},
    {40, {1108, 162, u"Internal error while updating association."}},
    {41, {2003, 164, u"Failure in starting edit session."}},
    {42, {2004, 165, u"Failure in stopping edit session."}},
    {43, {2005, 166, u"Data transfer to the dataset failed."}},
    {44, {2006, 167, u"Transferring deletes to the dataset failed."}},
    {45, {2007, 168, u"Transferring inserts to the dataset failed."}},
    {46, {2008, 169, u"Transferring updates to the dataset failed."}},
    {47, {2009, 170, u"Skipped edits to validation dataset."}},
    {48, {1200, 171, u"Not a 3D Object Feature Class"}},
    {49, {1201, 172, u"Failed to add assets"}},
    {56, {1202, 173, u"Failed to compute hash"}},
    {57, {1203, 174, u"Failed to create asset"}},
    {58, {1204, 175, u"Failed to load item"}},
    {59, {1205, 176, u"Missing assetData or assetUploadId"}},
    {60, {1206, 177, u"Missing asset object"}},
    {61, {1207, 178, u"Missing asset type"}},
    {62, {1029, 179, u"Attachment is missing."}},
    {63, {1030, 180, u"Attachment is missing or edit denied due to ownership-based access control."}},
    {64, {1031, 182, u"Edit denied due to ownership-based access control or layer Definition query."}},
};

// The descriptions pick up whatever error is pending on the thread, so a leftover from another
// test would change the texts expected here.
class SyncErrorTest : public ::testing::Test {
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

// Sweeps past both ends of the table and calls both lookups for each value, which must agree
// except for value 27.
TEST_F(SyncErrorTest, EveryValueHasItsCodeAndMessage) {
    // Guards the table itself: std::map drops a duplicate key silently, and a row left out would
    // be expected to act like value 0.
    ASSERT_EQ(kRows.size(), 58u);
    // Values past both ends and the gaps (27, 50 to 55) take the row of value 0.
    for (LONG value = -2; value <= 70; ++value) {
        SCOPED_TRACE(value);
        const auto row = kRows.find(value);
        const Expected& expected = row != kRows.end() ? row->second : kRows.at(0);
        const auto errorValue = static_cast<tavoFSBaseClassErrors>(value);

        // No row holds -1, so a lookup that leaves its outputs alone is noticed.
        LONG code = -1;
        LONG messageId = -1;
        EXPECT_TRUE(SyncErrorManager::GetErrorCodeAndResourceId(errorValue, code, messageId));
        EXPECT_EQ(code, expected.code);
        EXPECT_EQ(messageId, expected.messageId);

        // Starts with text so that the empty result expected for value 27 proves that the old
        // content was replaced.
        BString description(u"left over");
        code = -1;
        EXPECT_TRUE(SyncErrorManager::GetErrorCodeAndErrorDesc(errorValue, code, description));
        // The lookups part ways here. By id, value 27 falls back to 1000 and 112; by text, it
        // reports the pending error alone, and with none pending that is code 0 and an empty
        // string.
        if (value == tavoFSErrorFromErrorInfo) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(description, u"");
        } else {
            EXPECT_EQ(code, expected.code);
            EXPECT_EQ(description, expected.message);
        }
    }
}

TEST_F(SyncErrorTest, MessageIsFollowedByTheChainedError) {
    // The order matters: the error chained last is the outer one and is read first.
    FdaCoreUtil::ChainError(E_FAIL, kEditor, u"The row is locked");
    FdaCoreUtil::ChainError(E_FAIL, kEditor, u"Storing the row failed");
    LONG code = 0;
    BString description;
    SyncErrorManager::GetErrorCodeAndErrorDesc(tavoFSErrorLayerNotFound, code, description);
    EXPECT_EQ(code, 2001);
    // One space follows the message, two separate the chained texts, and each chained text gets
    // the full stop it lacks.
    EXPECT_EQ(description, u"Layer not found. Storing the row failed.  The row is locked.");
    // The description of the pending object holds the outer text alone. The lookup has read the
    // chain without taking it, which the next call depends on.
    EXPECT_EQ(PendingDescription(), u"Storing the row failed") << "the error stays on the thread";

    // Value 27 reports the chained error alone, with code 0.
    SyncErrorManager::GetErrorCodeAndErrorDesc(tavoFSErrorFromErrorInfo, code, description);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(description, u"Storing the row failed.  The row is locked.");

    // An unchained error reads the same way.
    SetPendingError(u"Disk full");
    // The new error has taken the place of the two chained ones, so neither of their texts
    // appears.
    SyncErrorManager::GetErrorCodeAndErrorDesc(tavoFSErrorOperationRolledBack, code, description);
    EXPECT_EQ(code, 1003);
    EXPECT_EQ(description, u"Operation rolled back. Disk full.");
}

// Unlike the lookup above, this one takes the description as input and consumes the pending error.
// Value 0 replaces the caller's text with a fixed one, values 1 and 5 keep it, and the code is
// 1060 throughout.
TEST_F(SyncErrorTest, InternalErrors) {
    struct Case {
        LONG value;
        const char16_t* callerText;
        const char16_t* pending;  // null: no error info
        const char16_t* expected;
    };
    // The joining space appears when both sides have text: "T" and "X" give "T X", while an empty
    // caller text gives "X". An empty pending text differs from null, as error info then exists,
    // but it must add no trailing space.
    const Case cases[] = {
        {0, u"", nullptr, u"Rowbuffer creation failed."},
        {0, u"ignored", u"X", u"Rowbuffer creation failed. X"},
        {0, u"", u"", u"Rowbuffer creation failed."},
        {1, u"T", nullptr, u"T"},
        {1, u"", u"X", u"X"},
        {1, u"T", u"X", u"T X"},
        {5, u"T", u"", u"T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << (c.pending ? "pending" : "none"));
        SetErrorInfo(0, nullptr);
        if (c.pending) SetPendingError(c.pending);
        LONG code = 0;
        // Carries the caller's text in and the result out.
        BString description(c.callerText);
        EXPECT_TRUE(SyncErrorManager::GetInternalErrorCodeAndDescription(
            static_cast<tavoFSBaseClassInternalEditError>(c.value), code, description));
        EXPECT_EQ(code, 1060);
        EXPECT_EQ(description, c.expected);
        EXPECT_EQ(PendingDescription(), std::nullopt) << "the error is consumed";
    }
}

// Assignment must return the left-hand object itself and not a copy, hence the comparison of
// addresses.
TEST_F(SyncErrorTest, AssignmentLeavesTheObject) {
    SyncErrorManager a;
    const SyncErrorManager b;
    EXPECT_EQ(&(a = b), &a);
}

TEST_F(SyncErrorTest, SyncErrorDescriptionComesFromThePlatform) {
    BSTR text = nullptr;
    // On success the caller owns the string and frees it with SysFreeString.
    EXPECT_EQ(SynchronizeUtil::GetSyncErrorDesc(E_FAIL, &text), S_OK);
    EXPECT_EQ(BString(text), u"The operation failed.");
    SysFreeString(text);

    text = nullptr;
    // A code without a platform text fails and leaves no string to free.
    EXPECT_EQ(SynchronizeUtil::GetSyncErrorDesc(MakeHResult(0x80049999), &text), E_FAIL);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(SynchronizeUtil::GetSyncErrorDesc(E_FAIL, nullptr), E_POINTER);
}

TEST_F(SyncErrorTest, SyncErrorDescriptionWithoutTheDescriptionObject) {
    BSTR text = nullptr;
    {
        // Leaves the class without a factory for this scope; the error of the failed creation must
        // come back unchanged.
        ScopedClassOverride missing(CLSID_ErrorDescription, nullptr);
        EXPECT_EQ(SynchronizeUtil::GetSyncErrorDesc(E_FAIL, &text), REGDB_E_CLASSNOTREG);
    }
    // An object that does not answer the interface is never called.
    testing_support::CountingUnknown stranger;
    // Creation goes through the test object's own QueryInterface, so references taken on the way
    // show in its count.
    ScopedClassOverride wrong(CLSID_ErrorDescription, [&](IUnknown*, REFIID riid, void** ppv) {
        return stranger.QueryInterface(riid, ppv);
    });
    EXPECT_EQ(SynchronizeUtil::GetSyncErrorDesc(E_FAIL, &text), E_NOINTERFACE);
    EXPECT_EQ(text, nullptr);
    // References taken during creation have to be given back even though the call fails.
    EXPECT_EQ(stranger.Refs(), 1) << "the created object was released";
    EXPECT_FALSE(stranger.Misused());
}

}  // namespace
