/*
 * Checks a string constant that makes its BSTR on first use, hands the same one to every later
 * caller and frees it when destroyed. The tests watch the heap's counters around each step, since
 * an extra or lost allocation doesn't show in the text returned. They also cover two threads
 * racing for the first use, a failed allocation, texts taken from a module's string table, and the
 * library's own constants.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/Constants.h"
#include "frame/StaticBSTR.h"
#include "platform/com/Heap.h"

namespace {

// Built without running code: this line only compiles when the constructor is constant.
constinit StaticBSTR s_constantInitialised{u"built at compile time"};

// Other strings may be alive already, so tests compare this with a count taken at their start.
int64_t LiveStrings() { return com::LiveBlocks(com::AllocationKind::String); }

TEST(StaticBSTR, MadeOnFirstUseThenShared) {
    const int64_t strings = LiveStrings();
    {
        StaticBSTR local{u"SynchronizeUtil::GetServerEnvironmentRequestProperties"};
        EXPECT_EQ(LiveStrings(), strings) << "nothing is made before the first use";
        BSTR first = local.GetBSTR();
        EXPECT_EQ(std::u16string(first), u"SynchronizeUtil::GetServerEnvironmentRequestProperties");
        EXPECT_EQ(SysStringLen(first), 54u);
        EXPECT_EQ(LiveStrings(), strings + 1);
        // Counts attempts, because a string made and freed again would leave the live count
        // unchanged.
        const int64_t attempts = com::AllocationAttempts();
        EXPECT_EQ(local.GetBSTR(), first);
        EXPECT_EQ(static_cast<BSTR>(local), first);
        EXPECT_EQ(com::AllocationAttempts(), attempts) << "the second use allocates nothing";
    }
    EXPECT_EQ(LiveStrings(), strings) << "the constant frees its BSTR when it goes";

    EXPECT_EQ(std::u16string(s_constantInitialised.GetBSTR()), u"built at compile time");
}

TEST(StaticBSTRThreads, RacersSeeOneBstrAndTheLoserIsFreed) {
    const int64_t strings = LiveStrings();
    // Whether the two threads really collide depends on timing, so the race is repeated with a
    // fresh constant each round.
    for (int round = 0; round < 200; ++round) {
        StaticBSTR fresh{u"replicaOwner"};
        std::atomic<int> ready{0};
        BSTR seen[2] = {nullptr, nullptr};
        auto ask = [&](int i) {
            ready.fetch_add(1);
            // Spins until both threads have arrived, so that they ask at nearly the same moment.
            while (ready.load() < 2) {
            }
            seen[i] = fresh.GetBSTR();
        };
        std::thread a(ask, 0), b(ask, 1);
        a.join();
        b.join();
        ASSERT_NE(seen[0], nullptr);
        ASSERT_EQ(seen[0], seen[1]);
        // The constant is still alive here, so exactly one string above the start is right; a
        // second would be the loser's copy.
        ASSERT_EQ(LiveStrings(), strings + 1) << "round " << round << ": a losing copy was kept";
    }
    EXPECT_EQ(LiveStrings(), strings);
}

TEST(StaticBSTR, FailedAllocationThrowsAndLeavesItUnmade) {
    StaticBSTR local{u"layers"};
    {
        // The block ends the forced failure, so the call after it can allocate.
        com::ScopedAllocationFailure fail(1);
        EXPECT_THROW(local.GetBSTR(), std::bad_alloc);
    }
    EXPECT_EQ(std::u16string(local.GetBSTR()), u"layers") << "a later call tries again";
}

TEST(StaticBSTR, StringTableEntryOfItsModule) {
    HMODULE module = CreateModuleRecord("messages", "");
    module->strings[105] = u"Included topplogy class '%s'.";
    // The constant is given the address of this variable, not the handle itself.
    HMODULE variable = module;
    StaticBSTR fromTable{105, &variable};
    StaticBSTR missing{999, &variable};
    StaticBSTR noModule{105, nullptr};
    EXPECT_EQ(std::u16string(fromTable.GetBSTR()), u"Included topplogy class '%s'.");
    // An id that isn't in the table, or a null module, gives an empty BSTR rather than null, so
    // callers can use the result unchecked.
    EXPECT_EQ(SysStringLen(missing.GetBSTR()), 0u);
    EXPECT_NE(missing.GetBSTR(), nullptr);
    EXPECT_EQ(SysStringLen(noModule.GetBSTR()), 0u);
    FreeLibrary(module);
    variable = nullptr;
}

TEST(StaticBSTR, LibraryConstants) {
    const std::pair<const StaticBSTR*, std::u16string> constants[] = {
        {&c_replicaOwner, u"replicaOwner"},
        {&c_serviceName, u"serviceName"},
        {&c_code, u"code"},
        {&c_extendedCode, u"extendedCode"},
        {&c_globalId, u"globalId"},
        {&c_objectId, u"objectId"},
        {&c_replicaID, u"replicaID"},
        {&c_serverSibGen, u"serverSibGen"},
        {&c_attachmentsSyncDirection, u"attachmentsSyncDirection"},
        {&c_returnsAttachments, u"returnsAttachments"},
        {&c_returnAttachments, u"returnAttachments"},
        {&c_arrayOfGeoTransformation, u"arrayOfGeoTransformation"},
        {&c_fieldObjectID, u"ObjectID"},
        {&c_fieldOldObjectOID, u"OldObjectOID"},
        {&c_fieldNewObjectOID, u"NewObjectOID"},
        {&c_FSWebhookEvents, u"FSWebhookEvents"},
        {&c_FeatureServer, u"FeatureServer"},
        {&c_webContextURL, u"webContextURL"},
        {&c_sourceGetTimeAwareProp, u"SynchronizeUtil::GetTimeAwareProp"},
    };
    for (const auto& [constant, text] : constants) {
        EXPECT_EQ(std::u16string(constant->GetBSTR()), text);
        // Two calls must return the same pointer, not just equal text.
        EXPECT_EQ(constant->GetBSTR(), constant->GetBSTR());
    }
}

}  // namespace
