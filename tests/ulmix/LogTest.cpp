/*
 * Checks the server log and the replica log, which write tab-separated lines to a file named in
 * the settings, up to a level also set there. A higher level means more detail, so a message is
 * written when its level is not above the threshold. ScopedSettings supplies the settings for each
 * test, and the lines are read back and compared field by field. A capture collects server
 * messages in memory, so those tests need no file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/ulmix/ReplicaFileLog.h"
#include "platform/ulmix/ServerLogger.h"
#include "tests/support/SettingsScope.h"
#include "tests/ulmix/Printers.h"

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The fields after the time stamp.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
    // getline gives no field after a closing tab, so the empty last one is added here.
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    // The time stamp changes with each run and would spoil an exact comparison.
    if (!fields.empty()) fields.erase(fields.begin());
    return fields;
}

TEST(ServerLogger, RunningInServerIsAPositiveSetting) {
    {
        ScopedSettings settings("");
        EXPECT_FALSE(ServerLogger::IsRunningInServer());
    }
    {
        // A value that cannot be read as true or false counts as false.
        ScopedSettings settings("[Server]\nRunningInServer = garbage\n");
        EXPECT_FALSE(ServerLogger::IsRunningInServer());
    }
    ScopedSettings settings("[Server]\nRunningInServer = true\n");
    EXPECT_TRUE(ServerLogger::IsRunningInServer());
}

TEST(ServerLogger, ThresholdAndFile) {
    ScopedSettings settings;
    std::string log = settings.Folder() + "/server.log";
    settings.Write("[ServerLog]\nFile = " + log + "\nLevel = 4\n");
    ServerLogger logger;
    EXPECT_TRUE(logger.WillLog(1));
    EXPECT_TRUE(logger.WillLog(4));
    EXPECT_FALSE(logger.WillLog(5));
    EXPECT_FALSE(logger.WillLog(100));
    // The tab and the line break are written as \t and \n in two characters each, so the message
    // stays one field of one line.
    logger.LogMessage(1, u"SynchronizeUtil::Something", 90012, u"Failed:\tbadly\nforged line");
    // The seconds fill the fourth field with three decimals; the call without them leaves that
    // field empty.
    logger.LogMessage(4, u"SynchronizeUtil::ProfileTime", 90057, 1.5, u"took");
    logger.LogMessage(5, u"SynchronizeUtil::Quiet", 90014, u"not written");
    auto lines = ReadLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields(lines[0]), (std::vector<std::string>{"1", "90012", "SynchronizeUtil::Something", "",
                                                          "Failed:\\tbadly\\nforged line"}));
    EXPECT_EQ(Fields(lines[1]), (std::vector<std::string>{"4", "90057", "SynchronizeUtil::ProfileTime", "1.500", "took"}));
    // Ten characters of date, the T and twelve of time put the Z at index 23.
    EXPECT_EQ(lines[0].size() > 24 && lines[0][23] == 'Z', true);  // yyyy-mm-ddThh:mm:ss.fffZ
}

TEST(ServerLogger, NoDestinationWritesNothing) {
    ScopedSettings settings("[ServerLog]\nLevel = 100\n");
    EXPECT_FALSE(ServerLogger().WillLog(1));
    ServerLogger().LogMessage(1, u"x", 1, u"y");  // goes nowhere, and does not fail
}

TEST(ServerLogger, CaptureRecordsEveryLine) {
    ScopedSettings settings("");
    // A capture is a destination of its own: messages up to level 100 are wanted although the
    // settings name no file.
    ServerLogCapture capture;
    EXPECT_TRUE(ServerLogger().WillLog(100));
    EXPECT_FALSE(ServerLogger().WillLog(101));
    ServerLogger().LogMessage(100, u"Src", 90015, u"debug");
    {
        // Captures nest, and each one takes the messages up to its own level. The info line at
        // level 5 therefore reaches only the outer capture, the error at level 1 both.
        ServerLogCapture errorsOnly(1);
        EXPECT_TRUE(ServerLogger().WillLog(5));  // the outer capture still wants it
        ServerLogger().LogMessage(5, u"Src", 90014, 0.0, u"info");
        ServerLogger().LogMessage(1, u"Src", 90012, u"error");
        ASSERT_EQ(errorsOnly.Lines().size(), 1u);
        EXPECT_EQ(errorsOnly.Lines()[0].text, u"error");
    }
    auto lines = capture.Lines();
    // The debug line from before the inner capture and both lines from within it, in the order
    // they were logged.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, 100);
    EXPECT_EQ(lines[0].source, u"Src");
    EXPECT_EQ(lines[0].code, 90015);
    EXPECT_FALSE(lines[0].seconds.has_value());
    // A measured time of zero is still a time, unlike the missing one in the first line.
    EXPECT_EQ(lines[1].seconds, 0.0);
    EXPECT_EQ(lines[1].text, u"info");
    capture.Clear();
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(ServerLogger, ConversionErrors) {
    ScopedSettings settings("");
    ServerLogCapture capture;
    // 2^33 is 8589934592, beyond even an unsigned 32-bit number, as is the count of 5000000000.
    LogOIDConversionError(LONGLONG{1} << 33);
    LogCountConversionError(5000000000LL);
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].code, 90012);
    EXPECT_EQ(lines[0].text, u"The object id 8589934592 does not fit into 32 bits.");
    EXPECT_EQ(lines[1].text, u"The count 5000000000 does not fit into 32 bits.");
}

TEST(ReplicaFileLog, CreatedByClassIdWritesAtItsLevel) {
    ScopedSettings settings;
    std::string log = settings.Folder() + "/replica.log";
    settings.Write("[ReplicaLog]\nFile = " + log + "\nLevel = 5\n");
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(AfCreateInstance(CLSID_ReplicaFileLog, nullptr, CLSCTX_ALL, IUnknown::iid,
                               reinterpret_cast<void**>(&unknown)),
              S_OK);
    ComPtr<IReplicaFileLog> rlog(unknown.Get());
    ASSERT_TRUE(rlog);
    VARIANT_BOOL on = 0;
    EXPECT_EQ(rlog->WillLog(5, &on), S_OK);
    // VARIANT_TRUE is -1, so an output of plain 1 would fail here.
    EXPECT_EQ(on, VARIANT_TRUE);
    EXPECT_EQ(rlog->WillLog(100, &on), S_OK);
    EXPECT_EQ(on, VARIANT_FALSE);
    EXPECT_EQ(rlog->WillLog(1, nullptr), E_POINTER);

    BSTR second = SysAllocString(u"second");
    EXPECT_EQ(rlog->LogMessage(u"DataExtractionUtil::LogReplicaInfo", second, nullptr, u"message", 1, 90012), S_OK);
    EXPECT_EQ(rlog->LogMessageWithTime(u"SynchronizeUtil::ProfileTime", u"", u"", u"took", 4, 90057, 0.25), S_OK);
    // A message above the level is dropped, but the call still succeeds.
    EXPECT_EQ(rlog->LogMessage(u"Src", u"", u"", u"too detailed", 100, 90015), S_OK);
    // The caller keeps ownership of the string it passed and frees it itself.
    SysFreeString(second);

    auto lines = ReadLines(log);
    ASSERT_EQ(lines.size(), 2u);
    // The null third text and the missing seconds both appear as empty fields, which keeps the
    // message in seventh place.
    EXPECT_EQ(Fields(lines[0]), (std::vector<std::string>{"1", "90012", "DataExtractionUtil::LogReplicaInfo", "second",
                                                          "", "", "message"}));
    EXPECT_EQ(Fields(lines[1]),
              (std::vector<std::string>{"4", "90057", "SynchronizeUtil::ProfileTime", "", "", "0.250", "took"}));
}

TEST(ReplicaFileLog, WithoutFileNothingIsEnabled) {
    ScopedSettings settings("[ReplicaLog]\nLevel = 100\n");
    ComPtr<IReplicaFileLog> rlog;
    ASSERT_EQ(AfCreateInstance(CLSID_ReplicaFileLog, rlog), S_OK);
    // Starts as true, so that false below must have been written by the call.
    VARIANT_BOOL on = VARIANT_TRUE;
    EXPECT_EQ(rlog->WillLog(1, &on), S_OK);
    EXPECT_EQ(on, VARIANT_FALSE);
    EXPECT_EQ(rlog->LogMessage(u"a", u"b", u"c", u"d", 1, 1), S_OK);
    void* out = nullptr;
    // The id that creates the object is not the id of an interface, so asking for it fails and
    // clears the output.
    EXPECT_EQ(rlog->QueryInterface(CLSID_ReplicaFileLog, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
