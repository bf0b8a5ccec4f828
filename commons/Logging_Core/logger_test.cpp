/*
 * Checks the module loggers through what they leave behind: the files under data/logs and the
 * captured standard output. Apart from the format test, the tests run inside a temporary working
 * directory, because start-up works with relative paths. The file sink is state of the whole
 * process, so the fixture clears it after each test. A test that needs the normal log file calls
 * Intialization first, which itself writes the first line. Where a time stamp cannot be known
 * beforehand, it is cut off before the text is compared.
 */
#include "Logging_Core/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Logging_Core/logger_internal.h"
#include "Logging_Core/rotating_file_sink.h"
#include "support/temp_dir.h"
#include "support/text_mask.h"

namespace vantrel::logging {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::ScopedEnv;
using vantrel::testing::ScopedWorkingDir;
using vantrel::testing::TempDir;

// A missing file reads as empty text, so a log that was not created shows up as a wrong line count
// and not as an exception.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The line without its time stamp, or "<no time stamp>: " + line.
std::string unstamped(const std::string& line) {
  std::string_view rest;
  return vantrel::testing::splitLogStamp(line, rest) ? std::string(rest) : "<no time stamp>: " + line;
}

// Runs each test in <temp>/agent so that the "..//data" fallback lands inside the temp dir.
class LoggerTest : public ::testing::Test {
 protected:
  // The destructor body runs before the members go, so the sink is dropped while its directory
  // still exists. Without this the next test would start with a file sink set, and the test of
  // logging before start counts on having none.
  ~LoggerTest() override { setModuleFileSink(nullptr); }

  std::vector<std::string> logLines(const std::string& file) {
    return lines(readFile(agent_ / "data/logs" / file));
  }

  // Declaration order matters: agent_ is built from temp_, and cwd_ needs the directory that
  // agent_ has just made.
  TempDir temp_;
  fs::path agent_ = [this] {
    fs::create_directories(temp_.path() / "agent");
    return temp_.path() / "agent";
  }();
  ScopedWorkingDir cwd_{agent_};
};

TEST(LogLineFormat, LocalDateTimeMicrosecondsPrefixMessage) {
  struct ZoneReset {
    ~ZoneReset() { tzset(); } // runs after `zone` has put TZ back
  } reset;
  // A POSIX TZ value states what to add to local time to reach UTC, hence the minus sign for a
  // zone ahead of it. 1,700,000,000 s is 2023-11-14 22:13:20 UTC, so 03:43:20 on the next day
  // here.
  ScopedEnv zone("TZ", "IST-5:30"); // UTC+05:30, so local time differs from UTC in date and minute
  // localtime_r need not look at TZ again by itself, so the change is announced here, and once
  // more in ZoneReset.
  tzset();
  const auto time = LogClock::time_point(std::chrono::microseconds(1'700'000'000'000'042));
  struct Case {
    bool microseconds;
    const char* expected;
  };
  for (const Case& c : {Case{true, "2023/11/15 03:43:20.000042 [INFO]: hello world\n"},
                        Case{false, "2023/11/15 03:43:20 [INFO]: hello world\n"}}) {
    std::string line;
    formatLogLine(line, time, "[INFO]: ", "hello world", c.microseconds);
    EXPECT_EQ(line, c.expected);
  }
  // Microseconds are cut off: 123.042 ms past the second gives .123. The extension moves behind
  // the time.
  EXPECT_EQ(
      RotatingFileSink::backupPath("data/logs/vantrel_apmfeed.log", time + std::chrono::milliseconds(123)),
      fs::path("data/logs/vantrel_apmfeed-2023-11-15T03-43-20.123.log"));
}

TEST_F(LoggerTest, StartRemovesPreviousRunAndFirstLineNamesTheLog) {
  TempDir& t = temp_;
  // CleanUp cuts the name at its first dot, which gives the stem vantrel_apmfeed. The first two
  // files contain it, the third goes only because it ends in .gz, and the fourth matches neither
  // rule.
  t.write("agent/data/logs/vantrel_apmfeed.log", "previous run\n");
  t.write("agent/data/logs/vantrel_apmfeed-2024-01-02T03-04-05.678.log.gz", "gz");
  t.write("agent/data/logs/other-program.log.gz", "gz");
  t.write("agent/data/logs/vantrel_apmalert.log", "kept\n");

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(Intialization("apmfeed.log", 2, 1));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  std::vector<std::string> remaining;
  for (const auto& entry : fs::directory_iterator(agent_ / "data/logs")) {
    remaining.push_back(entry.path().filename().string());
  }
  std::sort(remaining.begin(), remaining.end());
  EXPECT_EQ(remaining, (std::vector<std::string>{"vantrel_apmalert.log", "vantrel_apmfeed.log"}));
  EXPECT_EQ(readFile(agent_ / "data/logs/vantrel_apmalert.log"), "kept\n");

  const auto log = logLines("vantrel_apmfeed.log");
  // The sink appends, so a single line also proves that the old content was removed.
  ASSERT_EQ(log.size(), 1u);
  // Two blanks, because the first piece ends in one and println joins the pieces with another.
  EXPECT_EQ(unstamped(log[0]), "[INFO]Logging directory:  data/logs/vantrel_apmfeed.log");
}

TEST_F(LoggerTest, FreshDirectoryGetsItsLogDirectoryAndTheFirstLineNamesTheRealFile) {
  EXPECT_TRUE(Intialization("apmalert.log", 10, 10));
  EXPECT_TRUE(fs::is_directory(agent_ / "data/logs"));
  // CleanUp does create data/logs one level up when it cannot list the log directory, so only a
  // data entry below that would betray the fallback probe, whose path starts with
  // ..//data/logs/data/logs.
  EXPECT_FALSE(fs::exists(temp_.path() / "data/logs/data")); // no probe file under the fallback
  const auto log = logLines("vantrel_apmalert.log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(unstamped(log[0]), "[INFO]Logging directory:  data/logs/vantrel_apmalert.log");
}

TEST_F(LoggerTest, FailedCleanUpIsReportedAndStartGoesOn) {
  temp_.write("agent/data/logs/vantrel_apmfeed.log.d/inside", "x"); // a directory that is not empty
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(Intialization("apmfeed.log", 2, 1));
  // The double slash arises because kLogDirectory ends in a slash and CleanUp adds its own.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to clean up previous session files: remove data/logs//vantrel_apmfeed.log.d: "
            "Directory not empty\n");
  EXPECT_EQ(logLines("vantrel_apmfeed.log").size(), 1u);
}

TEST_F(LoggerTest, SixLoggersWriteTheirPrefixToTheirDestinations) {
  ASSERT_TRUE(Intialization("apmfeed.log", 2, 1));
  struct Case {
    const Logger& logger;
    const char* prefix;
    bool console;
  };
  const Case cases[] = {{InfoLogger, "[INFO]: ", true},       {WarningLogger, "[WARNING]: ", true},
                        {ErrorLogger, "[ERROR]: ", true},     {InfoLogOnly, "[INFO]", false},
                        {WarningLogOnly, "[Warning]", false}, {ErrorLogOnly, "[ERROR]", false}};
  ::testing::internal::CaptureStdout();
  for (const Case& c : cases) c.logger.println("pieces", 3, "and", 2.5, c.prefix);
  const auto console = lines(::testing::internal::GetCapturedStdout());
  const auto file = logLines("vantrel_apmfeed.log");

  // One more than the cases, for the line Intialization wrote; hence file[i + 1] below.
  ASSERT_EQ(file.size(), 1u + std::size(cases));
  std::size_t consoleIndex = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(unstamped(file[i + 1]), std::string(cases[i].prefix) + "pieces 3 and 2.5 " + cases[i].prefix);
    if (cases[i].console) {
      ASSERT_LT(consoleIndex, console.size());
      // Equal including the stamps, because Logger::write reads the clock once and hands the same
      // time to both sinks.
      EXPECT_EQ(console[consoleIndex++], file[i + 1]);
    }
  }
  EXPECT_EQ(consoleIndex, console.size()) << "file-only loggers must stay off the console";
}

// A task's lines about one message wait in its MessageLog and reach the file and the console
// together when it is flushed (or ends), each with its level and the time it was logged.
TEST_F(LoggerTest, MessageLogWritesTheLinesOfAMessageTogetherWithTheirOwnTimes) {
  ASSERT_TRUE(Intialization("apmfeed.log", 2, 1));
  ModuleTaskLog moduleLog;
  ::testing::internal::CaptureStdout();
  {
    MessageLog messageLog(moduleLog);
    messageLog.info("first");
    messageLog.warning("second");
    // Taken after both calls and before the flush, so it is an upper limit for their stamps.
    const auto loggedBefore = LogClock::now();
    EXPECT_EQ(logLines("vantrel_apmfeed.log").size(), 1u); // nothing written yet
    messageLog.flush();
    messageLog.flush(); // nothing left to write twice
    messageLog.error("third, written when the log ends");
    const auto file = logLines("vantrel_apmfeed.log");
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(unstamped(file[1]), "[INFO]: first");
    EXPECT_EQ(unstamped(file[2]), "[WARNING]: second");
    // The stamp is the time of logging, not of writing.
    std::string_view rest;
    ASSERT_TRUE(vantrel::testing::splitLogStamp(file[2], rest));
    std::string written;
    formatLogLine(written, loggedBefore, "", "", true);
    // The first 26 characters are the date and time down to the microsecond, zero-padded to a
    // fixed width, so comparing the text compares the times. Equality is allowed, since the clock
    // may not have moved on.
    EXPECT_LE(file[2].substr(0, 26), written.substr(0, 26));
  }
  const auto file = logLines("vantrel_apmfeed.log");
  ASSERT_EQ(file.size(), 4u);
  EXPECT_EQ(unstamped(file[3]), "[ERROR]: third, written when the log ends");
  const auto console = lines(::testing::internal::GetCapturedStdout());
  // The first line of the file came from InfoLogOnly during start-up, so the console has no
  // counterpart for it.
  EXPECT_EQ(console, std::vector<std::string>(file.begin() + 1, file.end()));
}

TEST_F(LoggerTest, ConsoleOnlyBeforeStartAndNeverWhenTheFileFails) {
  ::testing::internal::CaptureStdout();
  // With no file sink set, Logger::write goes straight on to the console for InfoLogger, while
  // InfoLogOnly drops its line.
  InfoLogger.write("before start");
  InfoLogOnly.write("nowhere to go");
  const auto early = lines(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(unstamped(early[0]), "[INFO]: before start");
  EXPECT_FALSE(fs::exists(agent_ / "data"));

  temp_.write("agent/blocker", "a file where the log directory should be");
  // Opening a path below a plain file fails with ENOTDIR, not ENOENT, so openFile does not try to
  // create directories and the line is refused. Logger::write then returns before it reaches the
  // console.
  setModuleFileSink(std::make_shared<RotatingFileSink>("blocker/vantrel_x.log", 1 << 20, 1));
  ::testing::internal::CaptureStdout();
  ErrorLogger.write("cannot be stored");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

} // namespace
} // namespace vantrel::logging
