#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/FidSetPrinter.h"
#include "frame/LogChannels.h"
#include "platform/ulmix/Clock.h"
#include "platform/ulmix/ServerLogger.h"
#include "tests/frame/PendingError.h"
#include "tests/support/RecordingReplicaLog.h"
#include "tests/support/SettingsScope.h"

namespace {

using testing_support::RecordingReplicaLog;
using testing_support::ReplicaLogCall;
using Kind = ReplicaLogCall::Kind;
// Builds the record of a plain message, in the order source, second text, third text, message,
// level, code, for comparison with the recorded calls.
constexpr auto Line = ReplicaLogCall::Line;
using testing_support::PendingDescription;
using testing_support::SetPendingError;

// The pending COM error belongs to the thread, not to the fixture. It is cleared on both sides of
// a test because LogErrorInfo and LogReplicaInfo would otherwise write the text of an earlier
// error.
class LogChannelsTest : public ::testing::Test {
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }

    ComPtr<IReplicaFileLog> m_log = RecordingReplicaLog::Create();
    // Gives access to the recording behind m_log, so a test can read or clear calls and set which
    // levels are accepted.
    testing_support::ReplicaLogRecord& Record() { return testing_support::Recording(m_log).Record(); }
};

TEST_F(LogChannelsTest, LogErrorInfoWritesThePendingErrorAndLeavesIt) {
    DataExtractionUtil::LogErrorInfo(m_log, u"Src::Method", 1, 90012);
    EXPECT_TRUE(Record().calls.empty()) << "no error info, no line";

    SetPendingError(u"The table is locked");
    // The error is written at level 2 too; the limit to level 1 belongs to LogReplicaInfo.
    DataExtractionUtil::LogErrorInfo(m_log, u"Src::Method", 2, 90120);
    EXPECT_EQ(Record().calls, std::vector{Line(u"Src::Method", u"", u"", u"The table is locked", 2, 90120)});
    // GetErrorInfo takes the error off the thread when it reads it, so leaving the error pending
    // means putting it back. A caller further up can then still report it.
    EXPECT_EQ(PendingDescription(), u"The table is locked");

    // Without a log nothing can be written, and the pending error must not be lost on the way
    // either.
    DataExtractionUtil::LogErrorInfo(nullptr, u"Src::Method", 1, 90012);
    EXPECT_EQ(PendingDescription(), u"The table is locked");
}

TEST_F(LogChannelsTest, LogReplicaInfoAddsTheErrorOnlyAtLevelOne) {
    struct Case {
        LONG level;
        const char16_t* pending;  // null: no error info
        const char16_t* expected;
    };
    // Only a level of exactly 1 adds the description, after one space. An empty description adds
    // nothing, not even the space, so the text is "M" and not "M ".
    const Case cases[] = {
        {5, u"D", u"M"},       {1, u"D", u"M D"},     {1, nullptr, u"M"},
        {1, u"", u"M"},        {2, u"D", u"M"},       {100, u"D", u"M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Record().calls.clear();
        // The error of the previous row is still pending at this point, as the check at the end of
        // the loop expects, so it has to be cleared first.
        SetErrorInfo(0, nullptr);
        if (c.pending) SetPendingError(c.pending);
        DataExtractionUtil::LogReplicaInfo(m_log, u"S", u"two", u"three", u"M", c.level, 90014, -1);
        EXPECT_EQ(Record().calls, std::vector{Line(u"S", u"two", u"three", c.expected, c.level, 90014)});
        if (c.pending)
            EXPECT_EQ(PendingDescription(), c.pending) << "the error stays on the thread";
        else
            EXPECT_EQ(PendingDescription(), std::nullopt);
    }
}

TEST_F(LogChannelsTest, LogReplicaInfoChoosesTheWriteBySeconds) {
    // The sign alone decides: a negative value means there is no time to write, even at -0.001,
    // while 0.0 is a real time and goes out through LogMessageWithTime.
    for (double seconds : {-1.0, -0.001, 0.0, 2.5}) {
        Record().calls.clear();
        DataExtractionUtil::LogReplicaInfo(m_log, u"S", u"", u"", u"M", 4, 90057, seconds);
        ASSERT_EQ(Record().calls.size(), 1u);
        const ReplicaLogCall& call = Record().calls[0];
        if (seconds < 0) {
            EXPECT_EQ(call.kind, Kind::LogMessage) << seconds;
            EXPECT_FALSE(call.seconds.has_value());
        } else {
            EXPECT_EQ(call.kind, Kind::LogMessageWithTime) << seconds;
            EXPECT_EQ(call.seconds, seconds);
        }
    }
    DataExtractionUtil::LogReplicaInfo(nullptr, u"S", u"", u"", u"M", 1, 90012, 0);  // nothing, no crash
}

TEST_F(LogChannelsTest, FormattingLoggerFormatsOnlyWhenTheLevelIsOn) {
    // The recording accepts levels up to 5, so the logger at 100 is off and the one at 5 is on.
    Record().willLogUpTo = 5;
    DataExtractionUtil::FormattingReplicaFileLogger quiet(100, m_log, u"second", u"Src::Quiet", 90015);
    EXPECT_FALSE(quiet.WillLog());
    // AddMessage returns the HRESULT it was given whether or not it logs, so a caller can log and
    // return in one statement. The empty text below shows that nothing was formatted.
    EXPECT_EQ(quiet.AddMessage(E_FAIL, 90015, u"%s has %d rows", u"Parcels", 3), E_FAIL);
    EXPECT_EQ(quiet.GetMessageW(), u"");

    DataExtractionUtil::FormattingReplicaFileLogger loud(5, m_log, u"second", u"Src::Loud", 90014);
    EXPECT_TRUE(loud.WillLog());
    EXPECT_EQ(loud.AddMessage(S_OK, 90120, u"%s has %d rows", u"Parcels", 3), S_OK);
    EXPECT_EQ(loud.GetMessageW(), u"Parcels has 3 rows");

    // One question per logger, at construction; one line, with the code of AddMessage.
    const auto& calls = Record().calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::WillLog);
    EXPECT_EQ(calls[0].level, 100);
    EXPECT_EQ(calls[1].kind, Kind::WillLog);
    EXPECT_EQ(calls[1].level, 5);
    EXPECT_EQ(calls[2], Line(u"Src::Loud", u"second", u"", u"Parcels has 3 rows", 5, 90120));

    // A copy writes into the same log with the same settings, without asking again.
    DataExtractionUtil::FormattingReplicaFileLogger copy(loud);
    EXPECT_EQ(copy.GetMessageW(), u"Parcels has 3 rows");
    copy.AddMessage(S_OK, 90014, u"again");
    // Three calls came before, and the copy adds just its line; a WillLog question of its own
    // would have made five.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3], Line(u"Src::Loud", u"second", u"", u"again", 5, 90014));
}

TEST_F(LogChannelsTest, FormattingLoggerWithoutALogTakesNothing) {
    ComPtr<IReplicaFileLog> none;
    DataExtractionUtil::FormattingReplicaFileLogger logger(1, none, u"", u"Src", 90012);
    EXPECT_FALSE(logger.WillLog());
    // With no log the logger counts as off, and the HRESULT still passes through unchanged.
    EXPECT_EQ(logger.AddMessage(E_INVALIDARG, 90012, u"bad %d", 1), E_INVALIDARG);
    EXPECT_EQ(logger.GetMessageW(), u"");
}

TEST_F(LogChannelsTest, ServerLogOperationsPassTheirArgumentsOn) {
    ScopedSettings settings;
    // The capture takes levels up to 5, so of the three messages below the one at level 100 is
    // dropped.
    ServerLogCapture capture(5);
    EXPECT_TRUE(SynchronizeUtil::WillLogIntoServer(5));
    EXPECT_FALSE(SynchronizeUtil::WillLogIntoServer(100));

    SynchronizeUtil::LogMessageIntoServer(1, u"Src::A", 90012, u"failed");
    // This overload takes the seconds between the code and the text; the one without them leaves
    // the seconds of the captured line unset.
    SynchronizeUtil::LogMessageIntoServer(4, u"Src::B", 90057, 0.25, u"took");
    SynchronizeUtil::LogMessageIntoServer(100, u"Src::C", 90015, u"not taken");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].source, u"Src::A");
    EXPECT_EQ(lines[0].code, 90012);
    EXPECT_FALSE(lines[0].seconds.has_value());
    EXPECT_EQ(lines[0].text, u"failed");
    EXPECT_EQ(lines[1].level, 4);
    EXPECT_EQ(lines[1].seconds, 0.25);
    EXPECT_EQ(lines[1].text, u"took");
}

TEST_F(LogChannelsTest, ProfileTimeWritesElapsedSeconds) {
    // A null log is an error here, while LogReplicaInfo and PrintFidSet quietly do nothing with
    // one.
    EXPECT_EQ(SynchronizeUtil::ProfileTime(nullptr, 0, u"", u"M", u"S", 4, tavoGDSMessageTiming), E_POINTER);

    ScopedClockOverride clock(10'000);
    const LONG start = TavoClock();
    // The clock counts milliseconds, so 1500 ticks come out as 1.5 seconds.
    clock.Advance(1500);
    EXPECT_EQ(SynchronizeUtil::ProfileTime(m_log, start, u"second", u"Copied rows", u"Src::Copy", 4,
                                           tavoGDSMessageTiming),
              S_OK);
    // The 32-bit clock wraps; the elapsed time does not.
    clock.Set(0xFFFFFFFFLL - 249);
    const LONG beforeWrap = TavoClock();
    // As a LONG the start is -250 and the end is 750, so the difference is 1000 ticks, or 1.0
    // seconds, although the counter passed through zero.
    clock.Advance(1000);
    SynchronizeUtil::ProfileTime(m_log, beforeWrap, u"", u"M", u"S", 4, tavoGDSMessageTiming);

    const auto& calls = Record().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (ReplicaLogCall{Kind::LogMessageWithTime, u"Src::Copy", u"second", u"", u"Copied rows", 4,
                                        90057, 1.5}));
    EXPECT_EQ(calls[1].seconds, 1.0);
}

// FID-set printing ---------------------------------------------------------------------

ComPtr<IFIDSet> MakeSet(const std::vector<LONGLONG>& ids) {
    ComPtr<IFIDSet> set;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a set.
    EXPECT_EQ(CreateFIDSet(nullptr, IFIDSet::iid, reinterpret_cast<void**>(&set)), S_OK);
    for (LONGLONG id : ids) set->Add(id);
    return set;
}

std::vector<LONGLONG> Ids(LONGLONG first, int count) {
    std::vector<LONGLONG> ids;
    for (int i = 0; i < count; ++i) ids.push_back(first + i);
    return ids;
}

// The expected batch line of ids [first, first + count).
std::u16string BatchLine(const std::u16string& prefix, int batch, LONGLONG first, int count) {
    // The list is built as narrow text and converted at the end. For example, prefix P, batch 2,
    // first 1100 and count 1 give "P Print batch: 2. [1100]".
    std::string line = "[";
    for (int i = 0; i < count; ++i) line += (i ? ", " : "") + std::to_string(first + i);
    line += "]";
    return prefix + u" Print batch: " + std::u16string(String::FromUtf8(std::to_string(batch)).view()) + u". " +
           std::u16string(String::FromUtf8(line).view());
}

// The current printer is shared by the whole process and keeps its settings from one use to the
// next. It is released before and after each test, so a batch size set in one test cannot change
// the lines of another.
class FidSetPrinterTest : public LogChannelsTest {
protected:
    void SetUp() override {
        LogChannelsTest::SetUp();
        SynchronizeUtil::FidSetPrinter::ReleaseFidSetPrinter();
    }
    void TearDown() override {
        SynchronizeUtil::FidSetPrinter::ReleaseFidSetPrinter();
        LogChannelsTest::TearDown();
    }
};

TEST_F(FidSetPrinterTest, PrintsBatchesOfIds) {
    struct Case {
        int ids;
        LONG batchSize;
        std::vector<int> perLine;
    };
    // The last batch holds what is left over, so 250 ids at 100 give 100, 100 and 50. Sizes of 0
    // and -7 fall back to 100, and a set without ids writes no line.
    const Case cases[] = {
        {0, 100, {}},          {1, 100, {1}},         {100, 100, {100}},        {101, 100, {100, 1}},
        {250, 100, {100, 100, 50}}, {250, 0, {100, 100, 50}}, {150, -7, {100, 50}}, {7, 3, {3, 3, 1}},
        {3, 1, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ids << " ids, batch size " << c.batchSize);
        Record().calls.clear();
        SynchronizeUtil::FidSetPrinter printer;
        printer.SetBatchSize(c.batchSize);
        ComPtr<IFIDSet> set = MakeSet(Ids(1000, c.ids));
        EXPECT_EQ(printer.PrintFidSet(set, m_log, u"P", u"Src::Print", u"third", u"second"), S_OK);

        const auto& calls = Record().calls;
        // This has to be fatal, because the loop below uses the index of a call to read perLine.
        ASSERT_EQ(calls.size(), c.perLine.size());
        // Holds the first id of the next line: with 101 ids the lines start at 1000 and 1100.
        LONGLONG next = 1000;
        for (size_t i = 0; i < calls.size(); ++i) {
            // Passed as (third, second), written as (second, third).
            EXPECT_EQ(calls[i], Line(u"Src::Print", u"second", u"third",
                                     BatchLine(u"P", static_cast<int>(i) + 1, next, c.perLine[i]), 100, 90015));
            next += c.perLine[i];
        }
    }
}

TEST_F(FidSetPrinterTest, ExactLinesWithSizeLine) {
    SynchronizeUtil::FidSetPrinter printer;
    printer.SetOutputCount(true);
    printer.SetBatchSize(2);
    // The ids include one too large for 32 bits and a negative one, and are printed in full and in
    // the order they were added.
    ComPtr<IFIDSet> set = MakeSet({5'000'000'000LL, 7, -3});
    LONGLONG id = 0;
    set->Next(&id);  // the printer starts the walk again
    printer.PrintFidSet(set, m_log, u"ocId=3", u"S", u"", u"");
    EXPECT_EQ(Record().Messages(), (std::vector<std::u16string>{u"ocId=3 FID set size: 3. ",
                                                                 u"ocId=3 Print batch: 1. [5000000000, 7]",
                                                                 u"ocId=3 Print batch: 2. [-3]"}));
}

TEST_F(FidSetPrinterTest, EmptySets) {
    ComPtr<IFIDSet> empty = MakeSet({});
    SynchronizeUtil::FidSetPrinter printer;
    printer.PrintFidSet(empty, m_log, u"P", u"S", u"", u"");
    // Asking for the size line is not enough for an empty set; SetOutputEmptyFidSets must be on as
    // well.
    printer.SetOutputCount(true);
    printer.PrintFidSet(empty, m_log, u"P", u"S", u"", u"");
    EXPECT_TRUE(Record().calls.empty()) << "an empty set is not printed by default";

    printer.SetOutputEmptyFidSets(true);
    printer.PrintFidSet(empty, m_log, u"P", u"S", u"3rd", u"2nd");
    EXPECT_EQ(Record().calls, std::vector{Line(u"S", u"2nd", u"3rd", u"P FID set size: 0. ", 100, 90015)});

    Record().calls.clear();
    printer.SetOutputCount(false);
    printer.PrintFidSet(empty, m_log, u"P", u"S", u"", u"");
    EXPECT_TRUE(Record().calls.empty()) << "no ids, no batch line";

    // A missing set or a missing log counts as success with nothing to write.
    EXPECT_EQ(printer.PrintFidSet(nullptr, m_log, u"P", u"S", u"", u""), S_OK);
    EXPECT_EQ(printer.PrintFidSet(MakeSet({1}), nullptr, u"P", u"S", u"", u""), S_OK);
    EXPECT_TRUE(Record().calls.empty());

    printer.ResetToDefaults();
    printer.PrintFidSet(empty, m_log, u"P", u"S", u"", u"");
    EXPECT_TRUE(Record().calls.empty());
}

TEST_F(FidSetPrinterTest, CopyAssignmentCopiesTheSettings) {
    SynchronizeUtil::FidSetPrinter source;
    source.SetOutputCount(true);
    source.SetOutputEmptyFidSets(true);
    source.SetBatchSize(1);
    SynchronizeUtil::FidSetPrinter target;
    // Assignment carries over all three settings, seen below as a size line and batches of one id,
    // but not the role of current printer.
    target = source;
    target.PrintFidSet(MakeSet({1, 2}), m_log, u"P", u"S", u"", u"");
    EXPECT_EQ(Record().Messages(), (std::vector<std::u16string>{u"P FID set size: 2. ", u"P Print batch: 1. [1]",
                                                                 u"P Print batch: 2. [2]"}));
    EXPECT_EQ(&SynchronizeUtil::FidSetPrinter::GetFidSetPrinter(), &source) << "the first printer stays current";
}

TEST_F(FidSetPrinterTest, TheCurrentPrinterKeepsItsSettingsUntilReleased) {
    // SetUp released any earlier printer, so this call makes one, and the next call must return
    // the same one.
    SynchronizeUtil::FidSetPrinter& current = SynchronizeUtil::FidSetPrinter::GetFidSetPrinter();
    EXPECT_EQ(&SynchronizeUtil::FidSetPrinter::GetFidSetPrinter(), &current);
    current.SetBatchSize(2);
    // The free function prints through the current printer, so the batch size of 2 set above
    // applies to it.
    SynchronizeUtil::PrintFidSet(MakeSet({1, 2, 3}), m_log, u"P", u"S", u"", u"");
    EXPECT_EQ(Record().Messages(), (std::vector<std::u16string>{u"P Print batch: 1. [1, 2]", u"P Print batch: 2. [3]"}));

    // Released (and deleted): the next use makes a printer with the defaults.
    SynchronizeUtil::FidSetPrinter::ReleaseFidSetPrinter();
    Record().calls.clear();
    SynchronizeUtil::PrintFidSet(MakeSet({1, 2, 3}), m_log, u"P", u"S", u"", u"");
    EXPECT_EQ(Record().Messages(), std::vector<std::u16string>{u"P Print batch: 1. [1, 2, 3]"});
}

TEST_F(FidSetPrinterTest, ReleaseNeverDeletesAPrinterItDidNotMake) {
    {
        SynchronizeUtil::FidSetPrinter own;  // current, as none was
        EXPECT_EQ(&SynchronizeUtil::FidSetPrinter::GetFidSetPrinter(), &own);
        SynchronizeUtil::FidSetPrinter::ReleaseFidSetPrinter();  // stops being current, is not deleted
        // Asking for the current printer makes a new one, since own no longer has that role; the
        // release after it deletes the new one.
        EXPECT_NE(&SynchronizeUtil::FidSetPrinter::GetFidSetPrinter(), &own);
        SynchronizeUtil::FidSetPrinter::ReleaseFidSetPrinter();
    }
    {
        auto own = std::make_unique<SynchronizeUtil::FidSetPrinter>();
        own->SetBatchSize(1);
        // The destructor has to clear the current printer, or the call below would print through a
        // deleted object. That call makes a new printer with the default batch size, so both ids
        // land on one line.
        own.reset();  // the current printer goes: it is no longer current
        SynchronizeUtil::PrintFidSet(MakeSet({1, 2}), m_log, u"P", u"S", u"", u"");
        EXPECT_EQ(Record().Messages(), std::vector<std::u16string>{u"P Print batch: 1. [1, 2]"});
    }
}

}  // namespace
